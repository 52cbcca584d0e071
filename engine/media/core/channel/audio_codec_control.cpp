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

bool tAudioCodecControl::FrameFigures(uint64_t codecType, uint32_t* frameBytes, uint32_t* rateCode,
                                      const tiAudioEncoderClass* cls) {
  if (!cls) cls = AudioCodec_GetEncoderClass(static_cast<uint32_t>(codecType));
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

static void StreamParams(tsChannelParams* p, const tAudioCodecControl::tStreamSettings& s, uint32_t mask) {
  p->Mask |= mask;
  p->MuteMic = s.muted;
  p->Gain = s.gain;
  p->MixGroup = reinterpret_cast<void*>(static_cast<uintptr_t>(s.group));
  p->MixTag = s.tag;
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
  const tStreamSettings settings = StreamSettings();
  tsChannelParams p;
  MicParams(&p, rate);
  StreamParams(&p, settings, kChanMuteMic | kChanGain | kChanMixGroup | kChanMixTag);
  mic_ = mixer->RegisterInputChannel(kMicStream, &p);
  tSpeakerSource* source = new (std::nothrow) tSpeakerSource(this);
  MicParams(&p, rate);
  StreamParams(&p, settings, kChanMixGroup | kChanMixTag);
  p.MuteMic = false;
  p.Gain = 1.0f;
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
  tAutoLock hold(partLock_);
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
    // No voice flag: asking for it reads the echo canceller's levels under
    // its lock on every pull, and the encoder has a detector of its own.
    const uint32_t got = mic_->GetSamplesInt16(readBuffer_, kMaxRead, nullptr);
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
  NotifyPlayout(ids, n);
  return count;
}

tAudioCodecControl::tStreamSettings tAudioCodecControl::StreamSettings() {
  tAutoLock hold(streamLock_);
  return stream_;
}

bool tAudioCodecControl::SetStreamSettings(const tStreamSettings& s, uint32_t mask) {
  tAutoLock hold(streamLock_);
  if (mask & kChanMuteMic) stream_.muted = s.muted;
  if (mask & kChanGain) stream_.gain = s.gain;
  if (mask & kChanMixGroup) stream_.group = s.group;
  if (mask & kChanMixTag) stream_.tag = s.tag;
  bool ok = true;
  tsChannelParams p;
  ChannelParams_SetDefaults(&p);
  p.Mask = 0;
  StreamParams(&p, stream_, mask & (kChanMuteMic | kChanGain | kChanMixGroup | kChanMixTag));
  if (mic_ && p.Mask) ok = mic_->SetParams(&p);
  p.Mask &= kChanMixGroup | kChanMixTag;
  if (speaker_ && p.Mask) ok = speaker_->SetParams(&p) && ok;
  return ok;
}

void tAudioCodecControl::RemovePart(RTP_Handle source) {
  tAutoLock hold(partLock_);
  if (decoder_) decoder_->RemovePart(source);
}

bool tAudioCodecControl::PartPlayout(RTP_Handle source, tsPartPlayout* out) {
  tAutoLock hold(partLock_);
  tDecoderPart* part = decoder_ ? decoder_->FindPart(source) : nullptr;
  if (!part) return false;
  *out = part->Playout();
  return true;
}

bool tAudioCodecControl::PlayoutPosition(const tsPartPlayout& p, uint32_t delayMs, uint32_t* timestamp,
                                         uint64_t* ntp) {
  if (p.clockRate != 8000 && p.clockRate != 16000) return false;
  // samplesSince counts 16-kHz samples played since the packet began.
  const uint64_t played = p.clockRate == 8000 ? p.samplesSince / 2 : p.samplesSince;
  *timestamp = static_cast<uint32_t>(p.rtpTimestamp + played - uint64_t(p.clockRate / 1000) * delayMs);
  *ntp = 0;
  if (p.ntpTime)
    *ntp = p.ntpTime + (p.samplesSince << 32) / 16000 - (uint64_t(delayMs) << 32) / 1000;
  return true;
}

void tAudioCodecControl::SetPlayoutNotify(tPlayoutFn fn, void* user, uint32_t delayMs) {
  tAutoLock hold(playoutLock_);
  playoutNotify_ = {fn, user, delayMs};
}

void tAudioCodecControl::NotifyPlayout(const RTP_Handle* ids, uint32_t n) {
  tPlayoutNotify notify;
  {
    tAutoLock hold(playoutLock_);
    notify = playoutNotify_;
  }
  if (!notify.fn) return;
  // After every block pulled, for each part that has played: the position
  // at 8000 and 16000 Hz, the packet's own timestamp at other clocks.
  for (uint32_t i = 0; i < n; ++i) {
    tsPartPlayout p;
    if (!PartPlayout(ids[i], &p) || !p.clockRate) continue;
    uint32_t ts = p.rtpTimestamp;
    uint64_t ntp = 0;
    PlayoutPosition(p, notify.delayMs, &ts, &ntp);
    notify.fn(notify.user, channel_, reinterpret_cast<uint64_t>(ids[i]), ts);
  }
}

void tAudioCodecControl::SetHook(int id, tChannelAudioHookFn fn, void* user) {
  tAutoLock hold(hookLock_);
  hooks_[id & 1] = {fn, user};
}

void tAudioCodecControl::RunHook(int id, int16_t* samples, uint32_t count, uint32_t rateCode) {
  tAutoLock hold(hookLock_);
  if (hooks_[id].fn) hooks_[id].fn(hooks_[id].user, channel_, samples, count, rateCode);
}
