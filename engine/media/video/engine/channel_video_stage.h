/*
 * Encodes the video a channel sends: a video source feeds pictures to m_venc as its sink, and the
 * packets leave through m_output into the session. SetOutput creates the encoder and must succeed
 * before the other calls, most of which use m_venc unchecked. LinkDefaultSource and UnlinkSource
 * mark the start and stop of sending, while LinkSource and DetachSource change what feeds the
 * encoder; they cooperate through m_linked, m_sending, m_detached and m_chosen. The parameter
 * methods select fields by mask bits and judge success by the mask the encoder returns. The class
 * takes no lock of its own around this state.
 */
#pragma once

// The encoder stage of the video library as a video channel drives it: the
// stage takes the pictures of the engine's default video source and queues
// its packets into the channel's session.

#include "engine/base/system/elapsed_timer.h"
#include "engine/media/core/channel/channel_video.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/voice_video_engine.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/codec/video_codec_hooks.h"
#include "engine/media/video/codec/video_codec_manager.h"
#include "engine/media/video/encoder/venc.h"
#include "engine/media/video/engine/video_engine.h"

class tVideoEncoderControl final : public tiChannelVideoStage, private tiVideoEncoderOwner {
 public:
  explicit tVideoEncoderControl(tLog* log) : m_log(log), m_pool(&m_clock) {}
  ~tVideoEncoderControl() override {
    // The order matters: the source lets go of the encoder first, then the encoder is released,
    // and only then the output it writes to is deleted.
    UnlinkSource();
    if (m_chosen) m_chosen->Release();
    if (m_venc) m_venc->Release();
    delete m_output;
  }
  static tiChannelVideoStage* Make(tLog* log, uint64_t) { return new tVideoEncoderControl(log); }

  bool SetOutput(tRtpSession* session) override {
    // Works once; a second call is refused and leaves the existing encoder and output in place.
    if (m_venc) return false;
    m_output = new tRtpSessionVideoOutput(session);
    // The engine's sources stamp their pictures on the engine's clock.
    VoiceVideoEngine* engine = hx::Current().engine;
    m_venc = CreateVideoEncoder(engine ? engine->GetClock() : &m_clock, m_log, m_output, nullptr, this, &m_pool);
    if (!m_venc) return false;
    m_venc->AddRef();
    tVEncParams p = {};
    p.mask = kVEnc_InputPin;
    p.output = m_output;
    // SetParams answers with the bits it accepted, so equality means the output was taken.
    return m_venc->SetParams(&p) == kVEnc_InputPin;
  }
  bool StampCaptureTime() override {
    tVEncParams p = {};
    p.mask = kVEnc_Ntp;
    p.ntp = 1;
    return m_venc && m_venc->SetParams(&p) == kVEnc_Ntp;
  }
  bool SetCodecType(uint32_t type) override {
    tVEncParams p = {};
    p.mask = kVEnc_CodecType;
    p.codecType = type;
    return m_venc->SetParams(&p) == kVEnc_CodecType;
  }
  uint32_t GetCodecType() override {
    tVEncParams p = {};
    p.mask = kVEnc_CodecType;
    return m_venc->GetParams(&p) & kVEnc_CodecType ? p.codecType : 0;
  }
  uint32_t CodecTypeByName(const char* name) override {
    tVideoCodecInfo info = {};
    return m_venc->GetCodecManager() ? m_venc->GetCodecManager()->FindByName(name, &info) : 0;
  }
  const char* CodecName(uint32_t type) override {
    tVideoCodecInfo info = {};
    return m_venc->GetCodecManager() && m_venc->GetCodecManager()->GetByType(type, &info) ? info.name : nullptr;
  }
  uint8_t PayloadType(uint32_t type) override {
    tVideoCodecInfo info = {};
    // An RTP payload type has seven bits, so 96 is returned as 96, while 128 or more, an unknown
    // type or a missing codec manager gives 255.
    return m_venc->GetCodecManager() && m_venc->GetCodecManager()->GetByType(type, &info) && info.payloadType < 128
               ? uint8_t(info.payloadType)
               : 255;
  }
  bool GetParams(tsVideoCodecParams* out) override {
    tVEncParams p = {};
    p.mask = kVEnc_EncoderParams;
    // The caller's mask and flagMask are inputs that go along with the request; flagMask is then
    // overwritten with the encoder's answer, while the mask stays as it was.
    p.encoder.mask = out->mask;
    p.encoder.flagMask = out->flagMask;
    if (!(m_venc->GetParams(&p) & kVEnc_EncoderParams)) return false;
    const tVideoEncoderParams& e = p.encoder;
    out->flags = e.flags, out->flagMask = e.flagMask;
    out->frameRateNum = e.frameRateNum, out->frameRateDen = e.frameRateDen;
    out->bitRate = e.bitRate;
    out->keyInterval = e.keyFrameInterval;
    out->width = e.width, out->height = e.height;
    out->maxPacket = e.maxPayloadSize;
    out->veqFactor = int32_t(e.veqFactor), out->veqProfile = int32_t(e.veqProfile);
    return true;
  }
  uint32_t SetParams(const tsVideoCodecParams& in) override {
    tVEncParams p = {};
    p.mask = kVEnc_EncoderParams;
    tVideoEncoderParams& e = p.encoder;
    // Only these bits reach the encoder. All fields below are copied regardless, since the mask
    // decides which of them count.
    e.mask = in.mask & (kVEP_Flags | kVEP_FrameRate | kVEP_BitRate | kVEP_KeyFrameInterval | kVEP_Size |
                        kVEP_PayloadSize | kVEP_VEQFactor | kVEP_ScaleLimit | kVEP_VEQProfile);
    e.flags = in.flags, e.flagMask = in.flagMask;
    e.frameRateNum = in.frameRateNum, e.frameRateDen = in.frameRateDen;
    e.bitRate = in.bitRate;
    e.keyFrameInterval = in.keyInterval;
    e.width = in.width, e.height = in.height;
    e.maxPayloadSize = in.maxPacket;
    e.veqFactor = uint32_t(in.veqFactor), e.veqProfile = uint32_t(in.veqProfile);
    e.scale = 0, e.limit = in.limit;
    return m_venc->SetParams(&p) & kVEnc_EncoderParams ? in.mask : 0;
  }
  bool SetFec(uint8_t k, uint8_t m, uint8_t flag) override {
    tVEncParams p = {};
    p.mask = kVEnc_Fec;
    p.fec = {k, m, flag};
    return m_venc->SetParams(&p) == kVEnc_Fec;
  }
  void GetFec(uint8_t* k, uint8_t* m, uint8_t* flag) override {
    tVEncParams p = {};
    p.mask = kVEnc_Fec;
    // The result is not tested: p starts zeroed, so all three outputs are 0 if the encoder fills
    // in nothing.
    m_venc->GetParams(&p);
    *k = p.fec.media, *m = p.fec.fec, *flag = p.fec.interleaved;
  }
  Event_Handle GetEncodeEvent() override { return m_venc->GetFrameEvent(); }
  void Encode() override { m_venc->Encode(); }
  void Reset() override { m_venc->Reset(); }
  void RequestKeyFrame(uint8_t reason) override { m_venc->RequestIntra({1, reason}); }
  bool LinkDefaultSource() override {
    // Recorded even when nothing gets linked, so that a LinkSource after a detach knows to feed
    // the encoder at once.
    m_sending = true;
    // A detached channel starts successfully without pictures; the application supplies a source
    // later.
    if (m_detached) return true;
    // A source picked through LinkSource takes precedence over the engine's default one.
    tVideoSource* source = m_chosen;
    if (!source) {
      auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
      if (!video) return m_linked;
      source = video->GetVideoSource();
    }
    // Already linked: adding the encoder again would register it twice for a single RemoveSink.
    if (m_linked) return m_linked;
    m_linked = source->AddSink(m_venc, 1, false) == 0;
    if (m_linked) m_source = source;
    return m_linked;
  }
  // Keeps m_chosen and m_detached, so the next start of sending resumes with the same choice of
  // source.
  void UnlinkSource() override {
    if (m_linked) m_source->RemoveSink(m_venc, 1);
    m_linked = false;
    m_sending = false;
  }
  // Unlike UnlinkSource this leaves m_sending alone and forgets the chosen source. The source's
  // reference is dropped only after the encoder has been removed from it.
  void DetachSource() override {
    if (m_linked) m_source->RemoveSink(m_venc, 1);
    m_linked = false;
    m_detached = true;
    if (m_chosen) m_chosen->Release();
    m_chosen = nullptr;
  }
  bool RegisterCodec(uint32_t type, const _HXVideo_tCodecRegistration* registration) override {
    return VideoCodecHooks_Register(m_venc->GetCodecManager(), type, registration);
  }
  bool UnregisterCodec(uint32_t type) override {
    tiVideoCodecManager* codecs = m_venc->GetCodecManager();
    if (!codecs || !codecs->GetByType(type, nullptr)) return false;
    // An encoder using this codec is moved to type 0 first, so the codec is not unregistered while
    // selected.
    if (GetCodecType() == type) SetCodecType(0);
    codecs->Unregister(type);
    return true;
  }
  // Handle 0 means the engine's default source. Returns 0 on success, 3 for an unknown handle, 1
  // for a source object with no output, 2 without a video engine, and otherwise the error of
  // AddSink. When nothing is linked and sending has not started, the choice is only stored for
  // LinkDefaultSource.
  uint32_t LinkSource(uint64_t handle) override {
    tVideoSource* next = nullptr;
    if (handle) {
      tObjectRef ref;
      if (!hx::Current().engine->GetRegistry()->Find(handle, &ref, kObjectVideoSource)) return 3;
      next = ref.As<tVideoSourceObject>()->GetOutputSource();
      if (!next) return 1;
    } else {
      auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
      if (!video) return 2;
      next = video->GetVideoSource();
    }
    if (m_linked && next == m_source) return 0;
    if (m_linked) {
      m_source->RemoveSink(m_venc, 1);
      const int r = next->AddSink(m_venc, 1, false);
      if (r != 0) {
        // The new source refused the encoder, so the old one is linked again; m_source, m_linked
        // and m_chosen still describe it.
        m_source->AddSink(m_venc, 1, true);
        return uint32_t(r);
      }
      m_source = next;
    } else if (m_sending && m_detached) {
      // Detached while sending: the new source feeds at once.
      const int r = next->AddSink(m_venc, 1, false);
      if (r != 0) return uint32_t(r);
      m_linked = true;
      m_source = next;
    }
    m_detached = false;
    // A chosen source outlives its object while this stage feeds on it.
    if (handle) next->AddRef();
    // The new reference is taken before the old one is dropped, so choosing the same source again
    // cannot bring its count to zero in between.
    if (m_chosen) m_chosen->Release();
    m_chosen = handle ? next : nullptr;
    return 0;
  }

 private:
  void OnEncoderParamsChanged(uint32_t mask) override {
    if (m_paramsListener) m_paramsListener(mask);
  }
  void PostNotification(const void*, uint32_t) override {}

  std::function<void(uint32_t)> m_paramsListener;
  tLog* m_log;
  tElapsedTimer m_clock;
  tPictureQueue m_pool;
  tRtpSessionVideoOutput* m_output = nullptr;
  tVEnc* m_venc = nullptr;
  // Meaningful only while m_linked is true; unlinking leaves the old pointer behind.
  tVideoSource* m_source = nullptr;
  tVideoSource* m_chosen = nullptr;  // a linked source's, referenced; none: the default
  bool m_linked = false;
  bool m_sending = false;   // between the start and the stop of sending
  bool m_detached = false;  // unlinked by the application
};
