#pragma once

// The video side of a video channel: the encoder stage it drives, the codec
// chosen by name and quality profile, the encoder settings of the C
// interface and the bit rate kept inside the remote side's requests.

#include <stdint.h>

#include <atomic>

#include <functional>

#include "engine/base/system/system_layer.h"
#include "engine/media/core/channel/channel_video_rules.h"

class tLog;
class tRtpSession;
struct RTP_PacketDesc;
struct _HXVideo_tCodecRegistration;

// Members of tsVideoCodecParams by mask bit.
enum : uint32_t {
  kCVP_Flags = 0x1, kCVP_FrameRate = 0x2, kCVP_BitRate = 0x4, kCVP_KeyInterval = 0x8, kCVP_Size = 0x10,
  kCVP_MaxPacket = 0x20, kCVP_Quantiser = 0x80, kCVP_VEQFactor = 0x800, kCVP_Scale = 0x10000,
  kCVP_VEQProfile = 0x20000,
};

struct tsVideoCodecParams {
  uint32_t mask = 0;
  uint32_t flags = 0, flagMask = 0;
  uint32_t frameRateNum = 0, frameRateDen = 1000;
  uint32_t bitRate = 0;
  uint32_t keyInterval = 0;
  uint32_t width = 0, height = 0;
  uint32_t maxPacket = 0;
  int32_t quantiser = -1;
  int32_t veqFactor = 0, veqProfile = 0;
  float scale = 0;
  uint32_t limit = 0;
};

// The encoder stage as the channel drives it. The video library makes it:
// it takes the default video source's pictures, encodes them with the
// current codec and queues the RTP packets into the session.
class tiChannelVideoStage {
 public:
  virtual ~tiChannelVideoStage() = default;
  virtual bool SetOutput(tRtpSession* session) = 0;
  virtual bool SetCodecType(uint32_t type) = 0;
  virtual uint32_t GetCodecType() = 0;
  // Name and type of the stage's codec registry; 0 or null when unknown.
  virtual uint32_t CodecTypeByName(const char* name) = 0;
  virtual const char* CodecName(uint32_t type) = 0;
  // The codec's own payload type; 255 when none.
  virtual uint8_t PayloadType(uint32_t type) = 0;
  // The members of the mask; Set answers the mask it applied.
  virtual bool GetParams(tsVideoCodecParams* params) = 0;
  virtual uint32_t SetParams(const tsVideoCodecParams& params) = 0;
  // k data and m parity packets (k below 16, m below 9; 0: none).
  virtual bool SetFec(uint8_t k, uint8_t m, uint8_t flag) = 0;
  virtual void GetFec(uint8_t* k, uint8_t* m, uint8_t* flag) = 0;
  virtual Event_Handle GetEncodeEvent() = 0;
  virtual void Encode() = 0;
  virtual void Reset() = 0;
  // reason 1: asked by the application; 0: relayed from the remote side.
  virtual void RequestKeyFrame(uint8_t reason) = 0;
  // Who hears of the parameters the stage applied.
  virtual void SetParamsListener(std::function<void(uint32_t mask)>) {}
  virtual bool LinkDefaultSource() = 0;
  virtual void UnlinkSource() = 0;
  // Frames come from the registered video source `handle` from now on (0:
  // the default source); a link made later takes it too. 0, 3 when no such
  // source, else the source's refusal (the old feed stays).
  virtual uint32_t LinkSource(uint64_t handle) = 0;
  // The encoder off its feed until the next LinkSource; a later start of
  // sending links nothing.
  virtual void DetachSource() = 0;
  // An application codec under `type`; the record stays alive while it is
  // registered. False when the type is taken.
  virtual bool RegisterCodec(uint32_t, const _HXVideo_tCodecRegistration*) { return false; }
  // That codec gone; a current codec leaves the stage without one. False
  // when the stage has no such codec.
  virtual bool UnregisterCodec(uint32_t) { return false; }
  // Packets carry their pictures' capture time, which sender reports pair
  // with the RTP time; false when the stage cannot.
  virtual bool StampCaptureTime() { return false; }
};

// The rate a picture shown at most this large needs, asked of its sender by
// TMMBR: 0.1 bit a pixel at the frame rate (30 when outside 0-120), 32
// kbit/s at least; 0 (no limit) for an empty size.
uint32_t ChannelVideo_ShownSizeRate(uint32_t width, uint32_t height, float framerate);

typedef tiChannelVideoStage* (*tChannelVideoStageFactory)(tLog* log, uint64_t channel);
// Video channels opened from now on make their stage with this factory.
void ChannelVideo_SetStageFactory(tChannelVideoStageFactory factory);

// The receiving half as the channel drives it. The video library makes it:
// one decoder per remote source, its pictures to the decoded-frame hooks.
class tiChannelVideoReceiver {
 public:
  typedef void (*tHook)(void* params);
  virtual ~tiChannelVideoReceiver() = default;
  // A video or FEC packet of the session's; 0 when taken.
  virtual int PushPacket(const RTP_PacketDesc* packet) = 0;
  virtual void OnSourceChanged(uint64_t participant, bool added) = 0;
  // Jitter buffer delays; a retransmission delay of 0 asks for nothing.
  virtual void SetDecodeSettings(uint32_t rtxDelay, uint32_t rtxTime) = 0;
  // Decoder option bits (1 deblocking, 2 deringing, 4 key-frame skip, 8 no
  // freeze) of `mask`, for every participant now and later.
  virtual void SetDecoderFlags(uint32_t, uint32_t) {}
  // The option bits a participant's decoder runs with; false when unknown.
  virtual bool GetDecoderFlags(uint64_t, uint32_t*, uint32_t*) { return false; }
  // The decode thread's step; true when a participant holds packets.
  virtual bool Process() = 0;
  virtual void Reset() = 0;
  // The codec and payload type a participant decodes; false when unknown.
  virtual bool GetParticipant(uint64_t participant, uint32_t* codecType, uint32_t* payloadType) = 0;
  // Kind-2 hooks: every decoded picture, with the participant as value.
  virtual bool AddHook(tHook hook, void* user) = 0;
  virtual bool RemoveHook(tHook hook, void* user) = 0;
  // Application codecs for the participants' decoders, as the stage's.
  virtual bool RegisterCodec(uint32_t, const _HXVideo_tCodecRegistration*) { return false; }
  virtual bool UnregisterCodec(uint32_t) { return false; }
  // The RTP timestamp of the picture a participant shows and how many ms
  // ago it came up; false when it shows none.
  virtual bool GetShown(uint64_t, uint32_t*, uint32_t*) { return false; }
  // A participant's playout delay in ms: the one it plays with now, and the
  // least one asked of it (its jitter may ask more).
  virtual bool GetPlayoutDelay(uint64_t, uint32_t*) { return false; }
  virtual bool SetPlayoutDelay(uint64_t, uint32_t) { return false; }
};

typedef tiChannelVideoReceiver* (*tChannelVideoReceiverFactory)(tLog* log, uint64_t channel, tRtpSession* session);
// Video channels opened from now on make their receiver with this factory.
void ChannelVideo_SetReceiverFactory(tChannelVideoReceiverFactory factory);
tiChannelVideoReceiver* ChannelVideo_MakeReceiver(tLog* log, uint64_t channel, tRtpSession* session);

// What the encoder reads of its channel.
class tiChannelVideoOwner {
 public:
  // The remote side's requests, read under the session lock.
  virtual tsVideoRemoteRequest RemoteRequest() = 0;
  virtual uint32_t RemoteBitrateLimit() = 0;
  virtual bool ArsEnabled() = 0;
  // ARS profile of a codec variant; 0 or the code of the rate-search calls.
  virtual int SetArsProfile(uint32_t profile) = 0;
  // The stage's applied parameters (its mask), from the encode thread.
  virtual void OnEncoderParamsChanged(uint32_t) {}

 protected:
  ~tiChannelVideoOwner() = default;
};

class tChannelVideoEncoder {
 public:
  tChannelVideoEncoder(tiChannelVideoOwner* owner, tLog* log, const char* name) : m_owner(owner), m_log(log),
                                                                                   m_name(name) {}
  ~tChannelVideoEncoder() { Close(); }

  bool Open(tRtpSession* session, uint64_t channel);
  void Close();
  bool HasStage() const { return m_stage != nullptr; }
  tiChannelVideoStage* Stage() const { return m_stage; }
  bool PrepareBeforeStart(uint32_t maxPacket);
  void ProcessEncoder();
  void UpdateEncoderParams();
  void MarkDirty() { m_dirty = true; }
  // The C interface's settings; the payload type is the channel's.
  struct tsSettings {
    const char* codecName;
    tsVideoCodecParams params;
    uint8_t fecK, fecM, fecFlag;
  };
    // 0, 1 or the code of the rate-search calls; *codecType: the codec
  // chosen (0: none named); *payloadType: the variant's own when the name
  // was replaced.
  int SetVideoEncoder(const tsSettings& in, uint32_t maxPacket, uint32_t* codecType, uint8_t* payloadType);
  bool GetEncoder(tsVideoCodecParams* params, const char** name, uint32_t* codecType, uint8_t* fecK,
                  uint8_t* fecM, uint8_t* fecFlag);
  void Reset() {
    if (m_stage) m_stage->Reset();
  }
  void RequestKeyFrame(uint8_t reason) {
    if (m_stage) m_stage->RequestKeyFrame(reason);
  }
  uint32_t ConfiguredBitrate() const { return m_bitrate; }
  bool RegisterCodec(uint32_t type, const _HXVideo_tCodecRegistration* registration) {
    return m_stage && m_stage->RegisterCodec(type, registration);
  }
  bool UnregisterCodec(uint32_t type) {
    if (!m_stage || !m_stage->UnregisterCodec(type)) return false;
    m_dirty = true;
    return true;
  }
  // Whether the stage has a description of the type.
  bool KnowsCodec(uint32_t type) { return m_stage && m_stage->CodecName(type) != nullptr; }

 private:
  uint32_t Limit(uint32_t payload);
  void Printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  tiChannelVideoOwner* m_owner;
  tLog* m_log;
  const char* m_name;
  tiChannelVideoStage* m_stage = nullptr;
  uint32_t m_width = 0, m_height = 0;
  // Read by the encode thread.
  std::atomic<uint32_t> m_bitrate{0};
  std::atomic<bool> m_layered{false};
  std::atomic<bool> m_dirty{false};
};
