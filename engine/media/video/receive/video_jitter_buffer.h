#pragma once

// The jitter buffer of one remote video participant: orders its RTP packets
// across the 16-bit wrap, asks for lost ones by generic NACK, rebuilds them
// from FEC packets, estimates delay and drift, and decides when each packet
// goes to the decoder and when its picture is shown. Keeps the last released
// packets for FEC. No lock of its own: the owner serialises every call.

#include <stdint.h>

#include <vector>

#include "engine/media/rtp/fec/fec_packet_sink.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/rtcp/rtcp_packet.h"

class tBlockPool;
class tElapsedTimer;
class tFECDecoder;
class tLog;
class tStatMeter;
class tRtpSession;

// What the channel's session does to a packet that FEC rebuilt.
class tiVideoFecPostProcessor {
 public:
  // False: the packet must not be stored.
  virtual bool ProcessAfterFEC(RTP_PacketDesc* packet) = 0;
  virtual void OnFecPacketStored(RTP_PacketDesc* /*packet*/) {}
  // True: ProcessAfterFEC takes a lock that the buffer's pusher holds
  // before the buffer's own, so the owner calls it outside the buffer's
  // lock (tVJB::TakeRebuilt, then StoreRebuilt).
  virtual bool ChecksOutsideBuffer() const { return false; }

 protected:
  ~tiVideoFecPostProcessor() = default;
};

class tRtpSessionFecPostProcessor : public tiVideoFecPostProcessor {
 public:
  explicit tRtpSessionFecPostProcessor(tRtpSession* session) : m_session(session) {}
  bool ProcessAfterFEC(RTP_PacketDesc* packet) override;
  bool ChecksOutsideBuffer() const override { return true; }

 private:
  tRtpSession* m_session;
};

// The jitter buffer's part of the receiver status.
struct tVideoRecvStatus {
  uint32_t time;
  uint32_t mask;  // tVideoRecvStatusBits
  uint32_t ssrc;
  uint16_t unused16[2];
  uint32_t unused32[2];
  uint16_t resetSn;
  uint16_t firSn;
  uint16_t intraSn;
  struct {
    uint8_t payloadType;
    uint8_t zero;
    uint16_t sn;
    uint32_t time;
  } processed;
  uint16_t loss;
  uint16_t zero;
};
enum tVideoRecvStatusBits : uint32_t {
  kRecvStatusSsrc = 0x01,
  kRecvStatusResetSn = 0x10,
  kRecvStatusFirSn = 0x20,
  kRecvStatusIntraSn = 0x40,
  kRecvStatusProcessed = 0x80,
  kRecvStatusLoss = 0x100,
};

enum : uint32_t { kVJBEventReset = 1, kVJBEventLoss = 2 };
// (event, context) after a reset; (2, context, playout, lost, delay, now) per loss.
typedef void (*tVJBEventCallback)(uint32_t event, void* context, uint32_t playout, uint32_t lost, uint32_t delay,
                                  uint32_t now);
// Sets *result to 1 when the packet starts a key frame.
typedef void (*tVJBKeyFrameCallback)(void* context, const RTP_PacketDesc* packet, uint32_t* result, uint16_t sn);

// Peer input refused by a bound.
struct tVJBRefusals {
  uint32_t packetSize;  // larger than a pool block, or a payload without bytes
  uint32_t poolBlocks;  // queue or FEC list full, or the pool empty
  uint32_t fecGroup;    // an FEC group word that does not decode
  uint32_t nackEntries; // retransmission requests beyond the list's room
};

class tVJB : private tiFECPacketSink {
 public:
  enum : uint32_t {
    kDefaultMinSize = 10,
    kDefaultMaxSize = 2000,
    kDefaultRtxDelay = 1000,
    kSizeLimit = 3000,
    kHistoryPackets = 16,
    kMaxQueuedPackets = 2048,
    kMaxFecPackets = 64,
    kMaxNackEntries = 256,
    kMaxRequestBlocks = 8,
    kFecWait = 500,
    kMaxRefusedRebuilt = 64,
  };

  tVJB(tElapsedTimer* clock, tLog* log, tBlockPool* allocator, tVJBEventCallback eventCallback, void* context,
       tiVideoFecPostProcessor* fecPostProcessor, tStatMeter* statMeter, tVJBKeyFrameCallback keyFrameCallback);
  ~tVJB();

  // Media packets; false when not stored.
  bool Push(const RTP_PacketDesc* packet);
  bool PushFec(const RTP_PacketDesc* packet);
  // The next due packet and its playout time, or null.
  RTP_PacketDesc* Pop(uint32_t* playoutTime);
  // Gives a popped packet back; kept ones go into the FEC history.
  void ReleaseFrame(RTP_PacketDesc* packet, bool keep);

  // A packet FEC rebuilt, waiting for the post processor's check; Pop gives
  // nothing while one waits.
  struct tRebuilt {
    RTP_PacketDesc desc;
    uint64_t recoverTs;
    uint32_t arrival;
    std::vector<uint8_t> bytes;  // desc's header, payload and padding
  };
  std::vector<tRebuilt> TakeRebuilt();
  // After the check: stored when accepted; a refused one is not rebuilt
  // again until a reset.
  void StoreRebuilt(tRebuilt& packet, bool accepted);

  void Reset() { ResetState(true); }
  void Cleanup();
  // The peer's meter is the session's: it goes with the peer.
  void SetStatMeter(tStatMeter* meter) { m_statMeter = meter; }

  void SetMinSize(uint32_t v);
  void SetMaxSize(uint32_t v);
  void SetRtxDelay(uint32_t v);
  uint32_t MinSize() const { return m_minSize; }
  uint32_t MaxSize() const { return m_maxSize; }
  uint32_t RtxDelay() const { return m_rtxDelay; }

  uint32_t GetDelay() const;
  uint32_t GetQueuedCount() const { return m_queue.count; }
  uint32_t GetHistoryCount() const { return m_history.count; }
  uint32_t GetFecCount() const { return m_fec.count; }
  uint32_t GetTime() const;
  // Frees the previous request (if any); the oldest queued one or null.
  RTCP_PacketRecord* PopFeedbackRequest(RTCP_PacketRecord* previous);

  uint32_t GetCurrentPeak() const { return m_currentPeak; }
  uint32_t GetSmoothedTarget() const { return m_smoothedTarget; }
  uint32_t GetResetCount() const { return m_resets; }
  uint32_t GetLostCount() const { return m_lost; }
  uint32_t GetLastLoss() const { return m_lastLoss; }
  uint32_t GetFecRecoveredCount() const { return m_fecRecovered; }
  uint32_t GetRetransmittedCount() const { return m_rtxReceived; }
  uint32_t GetOutstandingLost() const { return m_outstandingLost; }
  int32_t GetDrift() const { return m_est.drift8 >> 8; }
  void ClearLossCounters() { m_lost = m_fecRecovered = 0; }
  const tVideoRecvStatus& Status() const { return m_status; }
  tVideoRecvStatus& Status() { return m_status; }
  const tVJBRefusals& Refusals() const { return m_refusals; }

  // Set by the owner; 0 = none.
  uint32_t adaptedDelayTarget = 0;

  tVJB(const tVJB&) = delete;
  tVJB& operator=(const tVJB&) = delete;

 private:
  struct tNode;
  struct tRequest;
  struct tList {
    tNode* head = nullptr;
    tNode* tail = nullptr;
    uint32_t count = 0;
  };
  enum : uint32_t { kInitialised = 1, kPrimed = 2, kReady = 4, kGuard = 8 };

  void PushPacket(RTP_PacketDesc* packet, void*) override { OnFecRecovered(packet); }
  // A packet the FEC decoder rebuilt.
  void OnFecRecovered(RTP_PacketDesc* packet);
  // False when the buffer refused the packet.
  bool StoreChecked(RTP_PacketDesc* packet, uint64_t recoverTs, uint32_t arrival);
  void ResetState(bool notify);
  void ResetSoon();
  tNode* Store(uint32_t now, const RTP_PacketDesc* packet, bool fec);
  tNode* PushMedia(uint32_t now, const RTP_PacketDesc* packet);
  tNode* Enqueue(uint32_t now, const RTP_PacketDesc* packet, uint32_t cycle);
  bool InsertOrdered(tNode* node);
  void UpdateDelay(tNode* node);
  void NoteRetransmission(uint32_t now, tNode* node, tNode* following);
  void RequestLost(uint32_t now);
  bool AddNackEntry(uint32_t now, tRequest*& request, uint16_t sn);
  bool TryFecRecovery(uint32_t now, tNode* head);
  void KeepInHistory(tNode* node);
  void FreeList(tList& list);
  void FreeNode(tNode* node);
  void Refuse(uint32_t now, uint32_t& counter, const char* what, const RTP_PacketDesc* packet);

  tElapsedTimer* m_clock;
  tLog* m_log;
  tBlockPool* m_allocator;
  tStatMeter* m_statMeter;
  tVJBEventCallback m_eventCallback;
  void* m_context;
  tVJBKeyFrameCallback m_keyFrameCallback;

  tList m_queue;  // ascending extended SN
  uint32_t m_cycle = 0;
  uint32_t m_flags = 0;
  uint32_t m_farJumps = 0;
  uint16_t m_newestSn = 0;
  uint64_t m_lastReleasedExt = 0;

  uint32_t m_currentPeak = 0;
  uint32_t m_minSize = kDefaultMinSize;
  uint32_t m_maxSize = kDefaultMaxSize;
  int32_t m_snAsked = -1;
  bool m_snAskedKey = false;

  struct {
    bool initialised;
    uint64_t baseTs, lastTs;
    uint32_t baseArrival, lastArrival;
    int32_t drift8;
    uint32_t secondPeak, secondPeakTime, peak, peakTime;
  } m_est = {};

  uint32_t m_heldDelay = 10, m_heldTime = 0;
  uint32_t m_smoothedTarget = 0;
  uint32_t m_adaptedDelay = 0, m_adaptedStepTime = 0;

  uint32_t m_resets = 0, m_lost = 0, m_lastLoss = 0, m_fecRecovered = 0;
  uint32_t m_tsBaseArrival = 0, m_tsBaseTs = 0;
  uint32_t m_lastReleasePlayout = 0, m_lastReleaseArrival = 0;
  uint32_t m_resetTime = 0, m_tsAtReset = 0;
  uint16_t m_guardLow = 0, m_guardHigh = 0;

  tiVideoFecPostProcessor* m_fecPost;
  uint16_t m_lastReturnedSn = 0;
  uint32_t m_fecGroupCount = 0;
  tFECDecoder* m_fecDecoder = nullptr;
  tList m_history;  // at most 16, ascending SN
  tList m_fec;      // ascending SN
  uint32_t m_fecArrival = 0;
  uint32_t m_fecWait = kFecWait;
  uint64_t m_recoverTs = 0;  // extends rebuilt packets' timestamps
  bool m_recovering = false;
  std::vector<tRebuilt> m_rebuilt;
  // Rebuilt packets refused since the last reset, newest last: a round may
  // rebuild several, and any one handed over again would hold Pop.
  std::vector<uint16_t> m_refusedRebuilt;
  bool m_resetPending = false;

  bool m_nackActive = false;
  uint32_t m_outstandingLost = 0, m_nextNackTime = 0, m_rtxReceived = 0;
  uint32_t m_rtxDelay = kDefaultRtxDelay;
  uint32_t m_rtxWait = 0;
  uint32_t m_largestLateness = 0, m_latenessTime = 0;
  uint32_t m_smoothedRtx = 0;
  uint32_t m_largestRtx = 0, m_largestRtxTime = 0;
  tRequest* m_requests = nullptr;  // FIFO
  uint32_t m_requestCount = 0;

  tVideoRecvStatus m_status = {};
  tVJBRefusals m_refusals = {};
  uint32_t m_lastRefusalLog = 0;
  bool m_refusalLogged = false;
};
