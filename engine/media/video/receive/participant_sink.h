#pragma once

// One remote participant's video: its jitter buffer, the decoder object of
// its codec type, the decode thread "HX:VD:<id>" that shows each picture
// through the participant's video source at its playout time, and the
// key-frame requests (PLI and FIR) toward the sender.

#include <stdarg.h>
#include <stdint.h>

#include <atomic>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/lock_object.h"
#include "engine/base/tasks/thread_base.h"
#include "engine/media/vcodec/colour/picture.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/decoder/video_decoder_object.h"
#include "engine/media/video/receive/receive_statistics.h"
#include "engine/media/video/receive/video_decoder_stage.h"
#include "engine/media/video/receive/video_jitter_buffer.h"

class tCPULoadClient;
class tCPULoadControl;
class tPictureQueue;
class tVideoSource;

// A participant event: 1011 a key frame is wanted, 1012 one was decoded.
struct tParticipantEvent {
  uint32_t size;  // 32
  uint32_t code;
  uint64_t source;
  uint64_t participant;
  uint64_t reserved;
};
enum : uint32_t { kParticipantEventIntraRequest = 1011, kParticipantEventKeyFrame = 1012 };

class tiParticipantEventSink {
 public:
  virtual void OnParticipantEvent(const tParticipantEvent& event) = 0;

 protected:
  ~tiParticipantEventSink() = default;
};

enum : uint32_t { kPP_DestFormat = 0x01, kPP_DelayTarget = 0x02, kPP_DecodeSettings = 0x10 };

struct tParticipantParams {
  uint32_t mask;
  tPictureFormat destFormat;  // width or height 0: the decoder's own
  uint32_t delayTarget;
  tVideoDecodeSettings settings;
};

struct tParticipantInfo {
  uint32_t codecType;
  uint32_t payloadType;
  uint64_t id;
  uint32_t shownTimestamp;
  uint32_t shownTime;
  uint32_t flags;  // bit 0: key frame requested
};

struct tParticipantStatistics {
  uint32_t packets;
  uint32_t lost;
  uint32_t fecRecovered;
  uint32_t retransmitted;
  uint32_t payloadBytes;
  uint32_t bytes;
  uint32_t frames;
  uint32_t keyFrames;
  uint32_t payloadBytesPerSecond;
  uint32_t bytesPerSecond;
  uint32_t framesPer1000s;
  uint32_t packetsPer1000s;
  uint32_t jitterMs;
  uint32_t rtxWait;
  uint32_t delay;
  uint32_t resets;
  // Peer input refused by a bound: packets (jitter buffer), frames, pictures.
  uint32_t refusedPackets;
  uint32_t refusedFrames;
  uint32_t refusedPictures;
};

// The participant's lines through the channel's log, each after "Part0x<id>.".
class tNamedLog : public tLog {
 public:
  enum { kLine = 2000 };
  tNamedLog(tLog* inner, uint64_t id);
  bool IsEnabled(int level) override;
  void VPrint(int level, const char* format, va_list arguments) override __attribute__((format(printf, 3, 0)));
  void Print(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  tLogCallRecord* CallBegin(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  void CallEnd(tLogCallRecord* record) override;

 private:
  tLog* m_inner;
  char m_prefix[32];
};

typedef void (*tFirstFrameCallback)(void* context, uint32_t width, uint32_t height);

class tParticipantSink : private tThread {
 public:
  enum : uint32_t {
    kIntraRepeatMs = 1000,
    kStatWindows = 40,
    kStatWindowMs = 50,
    // Bounds of what one peer can make the decoder take.
    kMaxFramePackets = 4096,
    kMaxFrameBytes = 8u << 20,
    kMaxPictureSide = 8192,
    kMaxPictureArea = 8192u * 4352u,
  };

  tParticipantSink(uint64_t id, tVDec* owner, tStatMeter* statMeter, tiParticipantEventSink* eventSink,
                   tPictureQueue* pictureProvider);

  virtual void Delete();
  virtual uint32_t GetParams(tParticipantParams* params);
  virtual uint32_t SetParams(const tParticipantParams* params);
  virtual bool GetInfo(tParticipantInfo* info);
  // The RTP timestamp of the picture shown last and the ms since; false
  // before the first.
  bool GetShown(uint32_t* timestamp, uint32_t* ageMs);
  // The playout delay in ms the jitter buffer plays with, and the least one
  // asked of it; neither waits for a decode in progress.
  uint32_t PlayoutDelay();
  void SetPlayoutDelay(uint32_t ms);
  virtual tVideoSource* GetVideoSource() { return m_source; }
  virtual void Reset();
  virtual bool Process();
  virtual void SetFirstFrameCallback(tFirstFrameCallback callback, void* context);
  virtual uint32_t GetStatistics(tParticipantStatistics* out);
  virtual void ResetStatistics();
  virtual void RequestIntra();
  virtual void SetCpuLoadClient(tCPULoadClient* client, tCPULoadControl* control);
  virtual tCPULoadClient* GetCpuLoadClient() { return m_cpuClient; }

  void AddRef() { m_refs.fetch_add(1); }
  void Release();
  int PushPacket(const RTP_PacketDesc* packet);
  void SendFeedback();
  bool SetCodecType(uint32_t type);

  // The peer left the session, its meter with it (under the queue lock).
  void DetachStatMeter();
  uint64_t Id() const { return m_id; }
  uint32_t GetQueuedCount();
  bool HasThread() const { return tThread::HasThread(); }

  tParticipantSink(const tParticipantSink&) = delete;
  tParticipantSink& operator=(const tParticipantSink&) = delete;

 protected:
  ~tParticipantSink() override;

 private:
  unsigned int ThreadProc() override;
  void EndThread();
  bool CheckRebuilt();
  void ResetDecoding();
  void GiveBackCurrent(bool keep);
  void DropPending();
  void DecodeFrame(RTP_PacketDesc* packet, uint32_t playout);
  bool ShowPending(uint32_t now);
  void UpdateOutputFormat(bool forceChange);
  void SetIntraRequest();
  void SendIntraRequest();
  void PostEvent(uint32_t code);
  bool RefuseFrame(uint32_t& counter, const char* what);
  void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  static void OnJitterBufferEvent(uint32_t event, void* context, uint32_t playout, uint32_t lost, uint32_t delay,
                                  uint32_t now);
  static void IsKeyFramePacket(void* context, const RTP_PacketDesc* packet, uint32_t* result, uint16_t sn);

  Event_Handle m_stop;
  tCriticalSection m_paramLock, m_queueLock, m_stateLock;
  tVDec* m_owner;
  tElapsedTimer* m_clock;
  tNamedLog m_log;
  tPictureQueue* m_pictures;
  tiVideoCodecManager* m_codecs;
  uint32_t m_codecType = 0;
  uint8_t m_payloadType = 255;
  uint64_t m_id;
  uint32_t m_shownTimestamp = 0, m_shownTime = 0;
  tiVideoDecoder* m_decoder = nullptr;
  tVJB m_jb;
  tVideoDecoderParams m_decoderParams = {};
  tPictureFormat m_outputFormat = {};
  bool m_pending = false;
  tVideoDecoderFrame m_pendingFrame = {};
  tFrameRef m_lent;  // lent again while no sink keeps it
  uint32_t m_pendingPlayout = 0;
  uint32_t m_pendingRtpTs = 0;
  RTP_PacketDesc* m_current = nullptr;
  uint64_t m_lastTs = 0;
  bool m_resetPending = true;
  std::atomic<int32_t> m_refs{1};
  tReceiveStatistics m_stats{kStatWindows, kStatWindowMs};
  bool m_firstPacketLogged = false;
  bool m_decodedSinceReset = false;
  uint64_t m_sourceValue = 0;
  tFirstFrameCallback m_firstFrame = nullptr;
  void* m_firstFrameContext = nullptr;
  bool m_firstFrameCalled = false;
  uint32_t m_intraState = 0;
  uint32_t m_intraSendTime = 0, m_intraSendCount = 0;
  uint8_t m_firSn = 0;
  tStatMeter* m_statMeter;
  tCPULoadClient* m_cpuClient = nullptr;
  tCPULoadControl* m_cpuControl = nullptr;
  tiParticipantEventSink* m_events;
  tVideoSource* m_source;
  uint32_t m_framePackets = 0, m_frameBytes = 0;
  bool m_frameRefused = false;
  uint32_t m_boundPackets = 0, m_boundBytes = 0;
  uint32_t m_refusedFrames = 0, m_refusedPictures = 0;
  uint32_t m_lastRefusalLog = 0;
  bool m_refusalLogged = false;
  uint32_t m_refusedCodecType = 0;
};
