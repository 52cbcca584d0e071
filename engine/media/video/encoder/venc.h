#pragma once

// The encoder stage of a video channel: takes the video source's pictures,
// paces them and keeps the newest, hands each due one to the codec object of
// the current codec type, stamps the RTP packets it makes and queues them,
// adds packet FEC, serves key-frame requests at most once a second and
// follows the CPU load control's limits.

#include <stdint.h>

#include <atomic>

#include "engine/base/system/lock_object.h"
#include "engine/base/system/system_layer.h"
#include "engine/media/audio/load/cpu_load_records.h"
#include "engine/media/rtp/fec/fec_packet_sink.h"
#include "engine/media/vcodec/colour/video_sink_converter.h"
#include "engine/media/video/codec/video_encoder_object.h"
#include "engine/media/video/source/frame_pacer.h"
#include "engine/media/video/source/frame_rate_meter.h"
#include "engine/media/video/source/video_source.h"

class tCPULoadControl;
class tElapsedTimer;
class tFECEncoder;
class tFrameSource;
class tLog;
class tStatMeter;
class tTraceFile;
class tTraceFileManager;
class tRtpSession;
struct RTP_PacketDesc;

// Where the stage queues its packets (the RTP session's media input).
class tiVideoPacketOutput {
 public:
  virtual int QueuePacket(RTP_PacketDesc* packet) = 0;

 protected:
  ~tiVideoPacketOutput() = default;
};

// The RTP session's preparation of a media packet before FEC protects it.
class tiVideoFecPreparation {
 public:
  virtual bool PrepareBeforeFec(RTP_PacketDesc* packet) = 0;

 protected:
  ~tiVideoFecPreparation() = default;
};

// The channel that owns the stage.
class tiVideoEncoderOwner {
 public:
  virtual void OnEncoderParamsChanged(uint32_t mask) = 0;
  // The 40-byte CPU load-control record (kind 20).
  virtual void PostNotification(const void* record, uint32_t size) = 0;

 protected:
  ~tiVideoEncoderOwner() = default;
};

// Both over one RTP session.
class tRtpSessionVideoOutput final : public tiVideoPacketOutput, public tiVideoFecPreparation {
 public:
  explicit tRtpSessionVideoOutput(tRtpSession* session) : m_session(session) {}
  int QueuePacket(RTP_PacketDesc* packet) override;
  bool PrepareBeforeFec(RTP_PacketDesc* packet) override;

 private:
  tRtpSession* m_session;
};

struct tVEncFecType {
  uint8_t media, fec, interleaved;
};

// Mask bits of tVEncParams.
enum : uint32_t {
  kVEnc_CodecType = 0x1,
  kVEnc_SourceId = 0x2,
  kVEnc_InputPin = 0x8,
  kVEnc_Ntp = 0x20,
  kVEnc_EncoderParams = 0x40,
  kVEnc_CodecInfo = 0x100,
  kVEnc_Fec = 0x400,
};

struct tVEncParams {
  uint32_t mask;
  uint32_t codecType;
  uint64_t sourceId;
  tiVideoPacketOutput* output;
  tFrameSource* hook;
  uint8_t ntp;
  tVideoEncoderParams encoder;
  tVideoCodecInfo codecInfo;
  tVEncFecType fec;
};

struct tVEncIntraRequest {
  uint32_t kind;  // 1
  uint8_t force;
};

// What a receiver report carries for a key-frame request.
struct tVEncReceiverReport {
  struct {
    uint16_t fir_sn;
    uint16_t reset_sn;
  } jb;
};
enum : uint32_t { kVEncReportReset = 0x10, kVEncReportFir = 0x20 };

class tVEnc : public tiVideoSink, private tiVideoPacketSink, private tiFECPacketSink, private tiLoadControlEncoder {
 public:
  tVEnc(tElapsedTimer* clock, tLog* log, tiVideoFecPreparation* fec, tStatMeter* stats, tiVideoEncoderOwner* owner,
        tPictureQueue* pool);

  // tiVideoSink
  int32_t AddRef() override { return m_refs.fetch_add(1) + 1; }
  int32_t Release() override;
  int32_t GetRefCount() override { return m_refs.load(); }
  void OnFrame(tFrameRef* frame) override;
  void OnSourceEnd() override {}
  void SetSource(tVideoSource*) override {}
  tVideoSource* GetSource() override { return nullptr; }
  tVideoSource* AsVideoSource() override { return nullptr; }

  void Reset();
  Event_Handle GetFrameEvent() { return m_frameEvent; }
  uint32_t GetParams(tVEncParams* params);
  uint32_t SetParams(const tVEncParams* params);
  void Encode();
  uint32_t GetTimestamp();
  tiVideoCodecManager* GetCodecManager() { return m_codecs; }
  uint32_t RequestIntra(const tVEncIntraRequest& request);
  tiLoadControlEncoder* GetCPULoadClient() { return this; }
  void SetCPULoadControl(tCPULoadEncoder* client, tCPULoadControl* controller);
  bool OpenTrace(tTraceFileManager* manager, const char* path);
  void OnFIR(uint64_t ignored, uint32_t reporterSsrc, const tVEncReceiverReport* report, uint32_t flags);
  void OnCPULoadLimits(uint32_t changed, const tCPULoadEncoder* limits);

  // For tests and benchmarks.
  tiVideoEncoder* CodecObject() const { return m_codec; }
  uint32_t PacketCounter() const { return m_packetCounter.load(); }
  float PacerRate() const { return m_pacer.GetRate(); }
  bool IntraPending() const { return m_intraPending.load(); }
  bool ComputeEncodeSize(const tPictureFormat& source, uint32_t* width, uint32_t* height);

 protected:
  ~tVEnc() override;

 private:
  int OnPacket(RTP_PacketDesc* packet, uintptr_t extra) override;
  void PushPacket(RTP_PacketDesc* packet, void*) override { OnFecPacket(packet); }
  void OnFecPacket(RTP_PacketDesc* packet);
  void OnLoadLimits(uint32_t changed, tCPULoadEncoder* record) override { OnCPULoadLimits(changed, record); }
  bool SetCodecType(uint32_t type);
  bool SetFecType(const tVEncFecType& type);
  void RefreshEncoderParams();
  bool UpdateFrameRate();
  // A frame others still hold becomes a pooled copy when hooks may draw on it.
  void PrepareFrame(tFrameRef* frame);
  void MarkIntraPending(uint32_t reason);
  void WriteTrace(uint32_t start, uint32_t duration, const tPicture& source, char type);
  void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  static void ChooseI420(int32_t* format) { *format = 0; }

  std::atomic<int32_t> m_refs{0};
  tElapsedTimer* m_clock;
  tLog* m_log;
  tiVideoFecPreparation* m_fecPrep;
  tStatMeter* m_stats;
  tiVideoEncoderOwner* m_owner;
  tPictureQueue* m_pool;
  tCriticalSection m_lockA, m_lockB;
  tiVideoCodecManager* m_codecs;
  uint32_t m_codecType = 0;
  tiVideoEncoder* m_codec = nullptr;
  bool m_ntp = false;
  uint64_t m_sourceId = 0;
  std::atomic<uint32_t> m_packetCounter{0};
  uint32_t m_framePacket = 0;
  bool m_frameHasPackets = false;
  tiVideoPacketOutput* m_output = nullptr;
  tFrameSource* m_hook = nullptr;
  Event_Handle m_frameEvent;
  tCriticalSection m_fecLock;
  tVEncFecType m_fecType = {0, 0, 0};
  tFECEncoder* m_fec = nullptr;
  tVideoSinkConverter m_latest;
  std::atomic<int32_t> m_busy{0};
  uint32_t m_lastRateUpdate = 0;
  uint32_t m_rateNum = 30000, m_rateDen = 1000;
  tFramePacer m_pacer;
  std::atomic<uint32_t> m_received{0};
  uint64_t m_rtpTs = 0;
  std::atomic<uint64_t> m_frameTime{0};  // written by the encode thread, read by key-frame requests
  std::atomic<uint64_t> m_ntpTime{0};  // written under m_lockB, read by the encode thread
  uint32_t m_prevTs90 = 0, m_prevTsMs = 0;
  struct {
    uint32_t rtpTs, frameTime, identity, clock, firstPacket;
  } m_lastKey = {};  // written under m_lockB and m_keyLock
  // Key-frame requests come from the receive side with the session's lock
  // held: they take only m_keyLock, which is taken last and holds no other.
  tCriticalSection m_keyLock;
  std::atomic<bool> m_intraPending{false};  // changed under m_keyLock
  std::atomic<bool> m_haveCodec{false};
  bool m_firstPicture = true;
  uint32_t m_logPeriod = 0;
  tFrameRateMeter m_inMeter, m_outMeter;
  float m_limitFps = 0;
  uint32_t m_limitProfile = 0, m_limitSize = 0;
  uint32_t m_requestedProfile = 3;
  tCPULoadControl* m_loadControl = nullptr;
  tCPULoadEncoder* m_loadClient = nullptr;
  uint32_t m_dstWidth = 0, m_dstHeight = 0;
  uint32_t m_scale = 0, m_limit = 0;
  tVideoCodecInfo m_info = {};
  tVideoEncoderParams m_params = {};
  tPictureFormat m_source = {kPictureNoFormat, 0, 0, {0, 0, 0}};
  uint32_t m_maxPayload = 1374;
  bool m_traceFailed = false;
  tTraceFile* m_trace = nullptr;
  uint32_t m_frameBytes = 0;
  bool m_firstPacketLogged = false;
};

tVEnc* CreateVideoEncoder(tElapsedTimer* clock, tLog* log, tiVideoFecPreparation* fec, tStatMeter* stats,
                          tiVideoEncoderOwner* owner, tPictureQueue* pool);
