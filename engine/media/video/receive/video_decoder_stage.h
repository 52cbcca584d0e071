#pragma once

// The receiving half of a video channel: one participant sink per remote
// participant, the packet pool their jitter buffers share, the codec manager
// their decoders come from, the feedback step and the decoded-frame CSV.

#include <stdint.h>

#include <map>

#include "engine/base/containers/memory_pool.h"
#include "engine/base/system/lock_object.h"
#include "engine/media/video/receive/video_jitter_buffer.h"

class tElapsedTimer;
class tLog;
class tParticipantSink;
class tPictureQueue;
class tStatMeter;
class tTraceFile;
class tTraceFileManager;
class tiVideoCodecManager;
class tiParticipantEventSink;
struct tParticipantInfo;
struct tPicture;
struct tPictureFormat;

// Per-participant decode settings as the channel and media manager carry them.
struct tVideoDecodeSettings {
  uint32_t mask;
  uint32_t flags;      // 0x01
  uint32_t flagMask;   // 0x01
  uint32_t JBMinSize;  // 0x10
  uint32_t JBMaxSize;  // 0x20
  uint32_t RtxJBDelay; // 0x40
  uint32_t RtxTime;    // 0x80, channel-level only

  // Applies src's fields of (mask, or all when 0) to dst; answers the bits applied.
  static uint32_t Merge(tVideoDecodeSettings* dst, const tVideoDecodeSettings* src, uint32_t mask);
};
enum : uint32_t {
  kVDS_Flags = 0x01,
  kVDS_JBMinSize = 0x10,
  kVDS_JBMaxSize = 0x20,
  kVDS_RtxJBDelay = 0x40,
  kVDS_RtxTime = 0x80,
};

// Where RTCP feedback of the participants goes (the channel's RTP session).
class tiVideoFeedbackSender {
 public:
  virtual bool SendFeedback(uint64_t participant, RTCP_PacketRecord* requests, uint32_t count) = 0;
  virtual bool IsFeedbackEnabled() = 0;

 protected:
  ~tiVideoFeedbackSender() = default;
};

class tRtpSessionFeedbackSender : public tiVideoFeedbackSender {
 public:
  explicit tRtpSessionFeedbackSender(tRtpSession* session) : m_session(session) {}
  bool SendFeedback(uint64_t participant, RTCP_PacketRecord* requests, uint32_t count) override;
  bool IsFeedbackEnabled() override;

 private:
  tRtpSession* m_session;
};

// The channel's incoming statistics: one receive status per participant and step.
class tiVideoRecvStatusSink {
 public:
  virtual void OnRecvStatus(uint32_t now, const tVideoRecvStatus& status) = 0;

 protected:
  ~tiVideoRecvStatusSink() = default;
};

// What the channel's receive path pushes every video and FEC packet into.
class tiVideoReceivePacketSink {
 public:
  // 0 taken, 1 refused by the participant, 3 not video or FEC, 16 unknown participant.
  virtual int PushPacket(const RTP_PacketDesc* packet) = 0;

 protected:
  virtual ~tiVideoReceivePacketSink() = default;
};

enum : int { kVDecTaken = 0, kVDecRefused = 1, kVDecNotVideo = 3, kVDecUnknownParticipant = 16 };

class tVDec : public tiVideoReceivePacketSink, private tiGrowthListener {
 public:
  enum : uint32_t {
    kBlockSize = 8593,
    kBlocksPerChunk = 16,
    // 16384 blocks (about 140 MB) for every participant of the channel together.
    kChunkLimit = 1024,
    kStackSinks = 50,
  };

  tVDec(tElapsedTimer* clock, tLog* log, tiVideoFecPostProcessor* fecPostProcessor,
        tiVideoFeedbackSender* feedbackSender, tCriticalSection* statisticsLock, tiVideoRecvStatusSink* statisticsSink,
        size_t chunkLimit = kChunkLimit);

  virtual void Destroy() { delete this; }
  tiVideoReceivePacketSink* GetPacketSink() { return this; }
  // The feedback step; true when a jitter buffer holds packets.
  virtual bool ProcessFeedback();
  virtual tParticipantSink* RegisterParticipant(uint64_t id, tStatMeter* peerStatMeter,
                                                tiParticipantEventSink* eventSink, tPictureQueue* pictureProvider);
  virtual tParticipantSink* GetParticipant(uint64_t id);
  virtual uint32_t GetParticipantCount();
  virtual uint32_t EnumParticipants(uint64_t* ids, uint32_t count, uint32_t start);
  virtual void Reset(bool soft);
  virtual tiVideoCodecManager* GetCodecManager() { return m_codecs; }
  virtual uint32_t GetParticipantInfo(uint64_t id, tParticipantInfo* info);
  virtual bool SetStatisticsFile(tTraceFileManager* manager, const char* path);
  int PushPacket(const RTP_PacketDesc* packet) override;

  void DeleteParticipant(uint64_t id);

  // For the sinks.
  tElapsedTimer* Clock() { return m_clock; }
  tLog* Log() { return m_log; }
  tBlockPool* Pool() { return &m_pool; }
  tiVideoFecPostProcessor* FecPostProcessor() { return m_fecPost; }
  tiVideoFeedbackSender* FeedbackSender() { return m_feedback; }
  tiVideoRecvStatusSink* StatisticsSink() { return m_statsSink; }
  tCriticalSection* StatisticsLock() { return m_statsLock; }
  // One CSV row of a shown picture, while the file is open and writable.
  void WriteFrameLine(uint32_t start, const tPictureFormat& picture, const RTP_PacketDesc* packet, uint32_t packets,
                      uint32_t bytes, bool keyFrame);
  bool StatisticsFileOpen();

  tVDec(const tVDec&) = delete;
  tVDec& operator=(const tVDec&) = delete;

 protected:
  ~tVDec() override;

 private:
  void OnPeakGrowth(void* pool, size_t oldBytes, size_t newBytes) override;

  tElapsedTimer* m_clock;
  tLog* m_log;
  tiVideoFecPostProcessor* m_fecPost;
  tiVideoFeedbackSender* m_feedback;
  tCriticalSection* m_statsLock;
  tiVideoRecvStatusSink* m_statsSink;
  tCriticalSection m_participantLock;
  tCriticalSection m_poolLock;
  tBlockPool m_pool;
  std::map<uint64_t, tParticipantSink*> m_participants;
  tiVideoCodecManager* m_codecs;
  tCriticalSection m_traceLock;
  bool m_traceFailed = false;
  tTraceFile* m_trace = nullptr;
};

tVDec* CreateVideoDecoder(tElapsedTimer* clock, tLog* log, tiVideoFecPostProcessor* fecPostProcessor,
                          tiVideoFeedbackSender* feedbackSender, tCriticalSection* statisticsLock,
                          tiVideoRecvStatusSink* statisticsSink);
