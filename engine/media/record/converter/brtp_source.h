#pragma once

// The recording player: reads one BRTP recording and replays its packets
// into an RTP multi-session of its own on the job's clock; each remote
// source becomes a peer with a sink.

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/media/record/converter/report_log.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/rtp_multisession.h"

struct _HX_tBRTPConverterMapEntry;
class tiAllocator;

enum teMediaKind : uint32_t { kMediaAudio = 0, kMediaVideo = 1, kMediaSharing = 2 };

// What a reader hands the packets of one remote source to.
class tiStreamSink {
 public:
  virtual ~tiStreamSink() = default;
  virtual int Push(uint32_t timeMs, RTP_PacketDesc* packet) = 0;
};

class tBrtpSource;

// The reader's side of the job.
class tiRecordingJob {
 public:
  virtual uint32_t SessionTime() const = 0;
  virtual int Error() const = 0;
  virtual void SetError(int code) = 0;
  // A sink for a new remote source, or null with *code set.
  virtual tiStreamSink* AddParticipant(tBrtpSource* reader, tReportLogClient* peerLog, RTP_Handle peer,
                                       int* code) = 0;
  virtual void RemoveParticipant(tBrtpSource* reader, tReportLogClient* peerLog, tiStreamSink* sink) = 0;

 protected:
  ~tiRecordingJob() = default;
};

struct tBrtpPeer {
  uint32_t ssrc = 0;
  char cname[255] = {};
  RTP_Peer* handle = nullptr;
  tiStreamSink* sink = nullptr;
  uint32_t lastTime = 0;
  std::unique_ptr<tReportLogClient> log;
};

class tBrtpSource {
 public:
  enum : uint32_t { kMaxPacket = 8100, kMinPacket = 12, kDefaultGapMs = 3600000, kSilentMs = 9999 };

  // allocator: the job's, for the packet buffer and the RTP library.
  tBrtpSource(tiRecordingJob* job, tiAllocator* allocator, tReportLog* hub, tReportLogClient* parent);
  ~tBrtpSource();

  int Open(const char* path, uint32_t kind, uint32_t shiftMs, const _HX_tBRTPConverterMapEntry* map,
           uint32_t mapCount, uint32_t gapMs);
  int Play(uint32_t stepMs);
  bool Probe(uint32_t ms);
  int Reopen();
  int DrainToEnd();
  void Close();
  // A packet rebuilt by FEC, made whole by the RTP library at the reader time.
  bool ProcessAfterFec(RTP_PacketDesc* packet);
  // Follow mode: a record not yet whole in the file is waited for, not
  // taken for the end. Ending it takes the next record or the end at once.
  void SetFollow(bool on) { m_follow = on; }
  int EndFollow();

  bool IsOpen() const { return m_file != nullptr; }
  bool AtEnd() const { return m_end; }
  bool Started() const { return m_any; }
  uint32_t Kind() const { return m_kind; }
  uint32_t FirstBts() const { return m_firstBts; }
  void AddRest(uint32_t ticks) { m_rest += ticks; }
  uint64_t Size() const { return m_size; }
  uint64_t Position() const { return m_position; }
  uint32_t PacketCount() const { return m_packets; }
  uint32_t Skipped() const { return m_skipped; }
  tReportLogClient* Log() { return &m_log; }
  const std::vector<std::unique_ptr<tBrtpPeer>>& Peers() const { return m_peers; }

 private:
  static void* Alloc(void* user, int kind, size_t size, size_t count);
  static void Free(void* user, int kind, size_t size, size_t count, void* ptr);
  static void Notify(void* context, int kind, void* data);
  void OnNewSource(RTP_NewSourceRequest* request);
  int ReadNext();
  int WaitAt(uint64_t position);
  int Dispatch();
  void DispatchRtp();
  void DispatchRtcp();
  tBrtpPeer* FindPeer(RTP_Handle handle);
  void RemovePeer(size_t index, const char* reason);
  bool InitMap(const _HX_tBRTPConverterMapEntry* map, uint32_t count);
  static RTP_Address AddressOf(uint32_t ssrc);

  tiRecordingJob* m_job;
  tReportLog* m_hub;
  tReportLogClient m_log;
  uint32_t m_kind = 0;
  FILE* m_file = nullptr;
  std::string m_path;
  uint64_t m_size = 0, m_position = 0;
  uint32_t m_packets = 0, m_skipped = 0;
  bool m_end = false, m_verbose = false, m_any = false, m_follow = false;
  tiAllocator* m_allocator;
  void* m_bufferBlock = nullptr;
  uint8_t* m_buffer = nullptr;
  uint32_t m_pending = 0;
  uint32_t m_firstBts = 0, m_lastBts = 0, m_rest = 0;
  uint32_t m_gapMs = kDefaultGapMs;
  uint32_t m_time = 0;
  uint32_t m_shift = 0;
  RTP_MultiSession* m_session = nullptr;
  RTP_Channel* m_channel = nullptr;
  RTP_PayloadMapEntry m_map[128] = {};
  std::vector<std::unique_ptr<tBrtpPeer>> m_peers;
};
