/*
 * Declares a reporter that takes in received packets and receiver info and passes reports on
 * through the tiArsSender given at construction. Packets are tracked by stream in m_streams and
 * info in m_infos, while pending counters and the due time tell what is still to be sent. Reports
 * go out from OnTick, with the time supplied by the caller.
 */
#pragma once

// Receiving side of the ARS feedback: lists every received packet and the
// receiver's state and sends them back as packet reports (type 4) and info
// reports (type 5), every 500 ms at most.

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <list>

#include "engine/media/core/ars/ars_trace.h"
#include "engine/media/core/ars/ars_types.h"

class tTraceFileManager;

class tiArsSender {
 public:
  virtual uint32_t GetMaxArsPayload() = 0;
  virtual bool SendArs(void* x, uint32_t tc, uint32_t type, const uint8_t* data, size_t length) = 0;
  virtual ~tiArsSender() = default;
};

class tArsReporter {
 public:
  explicit tArsReporter(tiArsSender* sender);
  virtual int OnPacketReceived(uint32_t tc, const tsArsPacketEvent& event);
  virtual void OnInfo(uint32_t tc, const tsArsInfo& info);
  virtual ~tArsReporter();
  void Reset();
  bool OnTick(void* x, uint32_t tc);
  bool OpenTrace(tTraceFileManager* logObjects, const char* path);
  void CloseTrace(bool wait = false) { m_trace.Close(wait); }

  size_t GetStreamCount() const { return m_streams.size(); }
  size_t GetInfoCount() const { return m_infos.size(); }
  uint32_t GetPendingPackets() const { return m_pendingPackets; }
  uint32_t GetPendingInfos() const { return m_pendingInfos; }

  static const char* const kTraceHeader;

 private:
  struct tStream {
    uint32_t ssrc = 0, type = 0, cls = 0;
    // Unsigned 16 bits wide, so it goes from 65535 back to 0.
    uint16_t counter = 0;
    uint32_t lastReport = 0, lastPacket = 0;
    std::deque<tsArsPacketId> entries;
  };
  struct tInfoRecord {
    uint32_t lastSent = 0, changed = 0, lastChange = 0;
    tsArsInfo info;
  };

  int Receive(uint32_t tc, const tsArsPacketEvent& event);
  void CheckDue(uint32_t tc);
  bool SendPacketReports(void* x, uint32_t tc, uint8_t* buffer, size_t size);
  bool SendInfoReports(void* x, uint32_t tc, uint8_t* buffer, size_t size);

  tiArsSender* m_sender;
  std::list<tStream> m_streams;
  std::list<tInfoRecord> m_infos;
  // Points into m_streams. List nodes do not move when others are added or erased, so it stays
  // valid until its own element goes; clear it before erasing that element or emptying the list.
  // m_infoCache follows the same rule for m_infos.
  tStream* m_streamCache = nullptr;
  tInfoRecord* m_infoCache = nullptr;
  uint32_t m_pendingPackets = 0;
  uint32_t m_pendingInfos = 0;
  uint32_t m_due = 0;
  uint32_t m_lastReport = 0;
  tArsTrace m_trace;
};
