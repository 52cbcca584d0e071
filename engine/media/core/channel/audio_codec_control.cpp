#include "engine/media/core/channel/audio_codec_control.h"

#include <algorithm>
#include <cstring>

#include "engine/base/engine_log.h"
#include "engine/base/sample_rate.h"
#include "engine/media/audio/mixer/extended_io.h"
#include "engine/media/rtp/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/table/audio_codec_table.h"

// The mixer owns the source object and releases it with the output.
class tAudioCodecControl::tSpeakerSource final : public tiSampleSource {
 public:
  explicit tSpeakerSource(tAudioCodecControl* owner) : owner_(owner) {}
  uint32_t GetSamples(int16_t* samples, uint32_t count, uint32_t* rate) override {
    return owner_->Mix(samples, count, rate);
  }
  void Release() override { delete this; }

 private:
  tAudioCodecControl* owner_;
};

tAudioCodecControl::tAudioCodecControl(uint64_t channel, tiEngineClock* clock, tLog* log, tRtpSession* session)
    : channel_(channel), clock_(clock), log_(log), session_(session) {}

tAudioCodecControl::~tAudioCodecControl() { Close(); }

bool tAudioCodecControl::FrameFigures(uint64_t codecType, uint32_t* frameBytes, uint32_t* rateCode) {
  const tiAudioEncoderClass* cls = AudioCodec_GetEncoderClass(static_cast<uint32_t>(codecType));
  tiAudioEncoder* e = cls ? cls->Create() : nullptr;
  if (!e) return false;
  *frameBytes = e->GetPcmSize(1);
  *rateCode = e->GetSampleRateCode();
  e->Release();
  return *frameBytes != 0 && *rateCode != 0;
}

static void MicParams(tsChannelParams* p, uint32_t rateCode) {
  ChannelParams_SetDefaults(p);
  p->Mask = kChanRate | kChanChannels;
  p->Rate = rateCode;
  p->Channels = 1;
}

bool tAudioCodecControl::Open(tiExtendedIO* mixer) {
  if (encoder_) return false;
  encoder_ = new (std::nothrow) tAudioEncoder(clock_, log_, this, nullptr);
  decoderBox_ = new (std::nothrow) tDecoderBox(clock_, log_);
  decoder_ = decoderBox_ ? &decoderBox_->decoder : nullptr;
  if (!encoder_ || !decoder_) {
    Close();
    return false;
  }
  mixer_ = mixer;
  if (!mixer) return true;
  const uint32_t rate = rateCode_.load() ? rateCode_.load() : 2;
  if (log_) log_->Print(LOG_LEVEL_FULL, "Set audio encoder frequency to %u", SampleRate_FromIndex(rate) / 10);
  tsChannelParams p;
  MicParams(&p, rate);
  mic_ = mixer->RegisterInputChannel(kMicStream, &p);
  tSpeakerSource* source = new (std::nothrow) tSpeakerSource(this);
  speaker_ = source ? mixer->RegisterOutputChannel(kSpeakerSource, &p, source) : nullptr;
  if (!speaker_ && source) source->Release();
  if (!mic_ || !speaker_) {
    Close();
    return false;
  }
  return true;
}

void tAudioCodecControl::Close() {
  // The speaker source goes first: the audio thread stops pulling the
  // decoder before it is destroyed.
  if (speaker_) speaker_->Release();
  speaker_ = nullptr;
  if (mic_) mic_->Release();
  mic_ = nullptr;
  mixer_ = nullptr;
  delete encoder_;
  encoder_ = nullptr;
  decoder_ = nullptr;
  delete decoderBox_;
  decoderBox_ = nullptr;
}

void tAudioCodecControl::Stop() {
  if (decoder_) decoder_->Restart();
  if (encoder_) encoder_->SetTimestampAndSequence(0, 0);
}

Event_Handle tAudioCodecControl::EncoderEvent() const { return mic_ ? mic_->GetEvent() : nullptr; }

bool tAudioCodecControl::SetCodec(uint64_t codecType) {
  if (!encoder_ || !encoder_->SetCurrCodec(codecType)) return false;
  tiAudioEncoder* e = encoder_->Encoder();
  const uint32_t rate = e ? e->GetSampleRateCode() : 0;
  const uint32_t old = rateCode_.exchange(rate);
  codecType_ = codecType;
  if (mic_ && rate && rate != old) {
    if (log_)
      log_->Print(LOG_LEVEL_FULL, "Change audio encoder frequency to %u (old %u)", SampleRate_FromIndex(rate) / 10,
                  SampleRate_FromIndex(old) / 10);
    tsChannelParams p;
    MicParams(&p, rate);
    p.Mask = kChanRate;
    mic_->SetParams(&p);
  }
  return true;
}

void tAudioCodecControl::SetPayloadTypes(const uint8_t outgoing[128], const uint64_t types[128]) {
  if (!encoder_) return;
  for (int pt = 0; pt < 128; ++pt)
    if (types[pt] && outgoing[pt]) encoder_->SetPayloadType(types[pt], static_cast<uint8_t>(pt));
}

void tAudioCodecControl::EncodeStep(bool skip) {
  if (!mic_ || !encoder_) return;
  const uint32_t rate = rateCode_.load();
  for (;;) {
    bool voice = false;
    const uint32_t got = mic_->GetSamplesInt16(readBuffer_, kMaxRead, &voice);
    if (got == 0) break;
    if (!skip && rate) {
      RunHook(0, readBuffer_, got, rate);
      encoder_->Process(readBuffer_, got * 2);
    }
    if (got < kMaxRead) break;
  }
}

void tAudioCodecControl::Send(const RTP_PacketDesc* packet) {
  if (!packet || !session_) return;
  RTP_PacketDesc copy = *packet;
  session_->QueuePacket(&copy);
}

uint32_t tAudioCodecControl::Mix(int16_t* samples, uint32_t count, uint32_t* rate) {
  std::memset(samples, 0, size_t(count) * sizeof(int16_t));
  tAudioDecoder* d = decoder_;
  if (!d) return count;
  RTP_Handle ids[16];
  const uint32_t n = d->GetPartIds(ids, 16);
  uint32_t mixRate = 0;
  const uint32_t room = std::min<uint32_t>(count, kMaxRead * 4);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t code = 0;
    const uint32_t got = d->GetSamples(ids[i], mixBuffer_, room, &code);
    if (!got || !code) continue;
    // Parts at another rate than the first are left out of this block.
    if (mixRate && code != mixRate) continue;
    mixRate = code;
    for (uint32_t k = 0; k < got; ++k)
      samples[k] = static_cast<int16_t>(std::max(-32768, std::min(32767, int(samples[k]) + int(mixBuffer_[k]))));
  }
  if (mixRate) {
    *rate = mixRate;
    RunHook(1, samples, count, mixRate);
  }
  return count;
}

void tAudioCodecControl::SetHook(int id, tChannelAudioHookFn fn, void* user) {
  tAutoLock hold(hookLock_);
  hooks_[id & 1] = {fn, user};
}

void tAudioCodecControl::RunHook(int id, int16_t* samples, uint32_t count, uint32_t rateCode) {
  tAutoLock hold(hookLock_);
  if (hooks_[id].fn) hooks_[id].fn(hooks_[id].user, channel_, samples, count, rateCode);
}
