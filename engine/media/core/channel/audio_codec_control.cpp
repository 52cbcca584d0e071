#include "engine/media/core/channel/audio_codec_control.h"

#include <algorithm>
#include <cstring>

#include "engine/base/log/engine_log.h"
#include "engine/base/sample_rate.h"
#include "engine/base/system/system_layer.h"
#include "engine/media/audio/hooks/audio_hook_point.h"
#include "engine/media/audio/mixer/extended_io.h"
#include "engine/media/audio/timing/capture_clock.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/format/media_format.h"
#include "engine/media/voice/table/audio_codec_table.h"

// One part's output stream: made by the decoder with the part, joined to
// the mixer once the decoder let go of its lock, and left before the part
// is destroyed.
struct tAudioCodecControl::tPartStream final : public tiOutputStream {
  tPartStream(tAudioCodecControl* o, tDecoderPart* p) : owner(o), part(p) {}
  void Release() override { owner->StreamGone(this); }
  void Change(const tsOutputStreamRecord*) override {}

  tAudioCodecControl* owner;
  tDecoderPart* part;
  RTP_Handle source = nullptr;
  tExtendedOutput* output = nullptr;
  bool attached = false;  // once only: a stream that left does not come back
};

// What the mixer pulls for one part: the decoder's samples of that source
// (its hook point 7 and playout callback run there), silence once the part
// is gone, so that the mixer never takes the stream for a finished one.
// The mixer owns it and releases it with the output.
class tAudioCodecControl::tPartSource final : public tiSampleSource {
 public:
  tPartSource(tAudioDecoder* decoder, RTP_Handle source) : decoder_(decoder), source_(source) {}
  uint32_t GetSamples(int16_t* samples, uint32_t count, uint32_t* rate) override {
    const uint32_t got = decoder_->GetSamples(source_, samples, count, rate);
    if (got < count) std::memset(samples + got, 0, size_t(count - got) * sizeof(int16_t));
    got_ = got;
    partRate_ = *rate;
    return count;
  }
  void Release() override { delete this; }
  // What was just played was made at its sender's NTP time (its reports'
  // mapping): as long ago as that lies behind this machine's clock, on the
  // capture clock. Unknown without reports, or when the clocks disagree by
  // more than any path's delay.
  bool ContentCaptureUs(uint64_t* us) override {
    tsPartPlayout p{};
    uint32_t ts = 0;
    uint64_t endNtp = 0;
    const uint32_t hz = RateCode_Hz(partRate_), got = got_;
    if (!got || !hz || decoder_->GetPartPlayout(source_, &p) != DEC_OK || !PartPlayout_Position(p, 0, &ts, &endNtp) ||
        !endNtp)
      return false;
    const uint64_t seconds = endNtp >> 32;
    if (seconds < kNtpToUnix) return false;
    const uint64_t endUs = (seconds - kNtpToUnix) * 1000000 + (((endNtp & 0xffffffffu) * 1000000) >> 32);
    uint64_t now = 0;
    Time_GetMicrosecond(&now);
    const int64_t age = int64_t(now) - int64_t(endUs) + int64_t(uint64_t(got) * 1000000 / hz);
    if (age < -kSkewUs || age > kMaxAgeUs) return false;
    *us = CaptureClock_Before(CaptureClock_NowUs(), uint64_t(std::max<int64_t>(age, 0)));
    return *us != 0;
  }

 private:
  static constexpr uint64_t kNtpToUnix = 2208988800ull;
  static constexpr int64_t kSkewUs = 20000, kMaxAgeUs = 2000000;
  tAudioDecoder* decoder_;
  RTP_Handle source_;
  uint32_t got_ = 0, partRate_ = 0;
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

// The channel's handle, which sounds played into or recorded from one
// channel are bound by.
static void ChannelIdParams(tsChannelParams* p, uint64_t channel) {
  p->Mask |= kChanId;
  p->ChannelId = reinterpret_cast<void*>(static_cast<uintptr_t>(channel));
}

bool tAudioCodecControl::Open(tiExtendedIO* mixer) {
  if (encoder_) return false;
  encoder_ = new (std::nothrow) tAudioEncoder(clock_, log_, this, nullptr);
  decoderBox_ = new (std::nothrow) tDecoderBox(clock_, log_, mixer ? this : nullptr);
  decoder_ = decoderBox_ ? &decoderBox_->decoder : nullptr;
  if (!encoder_ || !decoder_) {
    Close();
    return false;
  }
  mixer_ = mixer;
  // A handler set before the decoder existed; the lock is not held into the
  // decoder, whose pull takes it the other way round.
  tPlayoutNotify notify;
  {
    tAutoLock hold(playoutLock_);
    notify = playoutNotify_;
  }
  if (notify.fn) {
    const tsPlayoutCallback cb = {&tAudioCodecControl::OnPlayout, this, nullptr, int32_t(notify.delayMs)};
    decoder_->SetPlayoutCallback(&cb);
  }
  if (!mixer) return true;
  // The stream starts at the rate of the codec the encoder starts on.
  tiAudioEncoder* first = encoder_->Encoder();
  uint32_t rate = first ? first->GetSampleRateCode() : 0;
  if (!rate) rate = 2;
  rateCode_ = rate;
  if (log_) log_->Print(LOG_LEVEL_FULL, "Set audio encoder frequency to %u", SampleRate_FromIndex(rate) / 10);
  const tStreamSettings settings = StreamSettings();
  tsChannelParams p;
  MicParams(&p, rate);
  StreamParams(&p, settings, kChanMuteMic | kChanGain | kChanMixGroup | kChanMixTag);
  ChannelIdParams(&p, channel_);
  mic_ = mixer->RegisterInputChannel(kMicStream, &p);
  if (!mic_) {
    Close();
    return false;
  }
  // The encoder takes the stream's samples at the stream's rate.
  tsEncoderParams e = {};
  e.size = sizeof(e);
  e.flags = ENC_SINK | ENC_MUTED | ENC_NTP_CAPTURE | ENC_INPUT_RATE;
  e.sink = this;
  e.muted = 0;
  e.ntpCapture = 1;
  e.inputRateCode = rate;
  encoder_->SetParams(&e);
  return true;
}

bool tAudioCodecControl::SetEncoderInputRate(uint32_t rateCode) {
  tsEncoderParams e = {};
  e.size = sizeof(e);
  e.flags = ENC_INPUT_RATE;
  e.inputRateCode = rateCode;
  return encoder_ && encoder_->SetParams(&e) == 0;
}

void tAudioCodecControl::Close() {
  // The part streams leave the mixer first: the audio thread stops pulling
  // the decoder before it is destroyed.
  {
    tAutoLock hold(partLock_);
    DetachAll();
  }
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
  {
    // Not held into the encoder: parts are added under the session's lock,
    // which the encoder's packets take under the encoder's.
    tAutoLock hold(partLock_);
    DetachAll();
    if (decoder_) decoder_->Restart();
  }
  if (encoder_) encoder_->SetTimestampAndSequence(0, 0);
}

Event_Handle tAudioCodecControl::EncoderEvent() const { return mic_ ? mic_->GetEvent() : nullptr; }

bool tAudioCodecControl::SetCodec(uint64_t codecType) {
  if (!encoder_ || !encoder_->SetCurrCodec(codecType)) return false;
  tiAudioEncoder* e = encoder_->Encoder();
  const uint32_t rate = e ? e->GetSampleRateCode() : 0;
  // Compared with the stream's rate, which a codec without one leaves.
  const uint32_t old = rate ? rateCode_.exchange(rate) : rateCode_.load();
  codecType_ = codecType;
  if (mic_ && rate && rate != old) {
    if (log_)
      log_->Print(LOG_LEVEL_FULL, "Change audio encoder frequency to %u (old %u)", SampleRate_FromIndex(rate) / 10,
                  SampleRate_FromIndex(old) / 10);
    tsChannelParams p;
    MicParams(&p, rate);
    p.Mask = kChanRate;
    mic_->SetParams(&p);
    SetEncoderInputRate(rate);
  }
  return true;
}

void tAudioCodecControl::SetPayloadTypes(const uint8_t outgoing[128], const uint64_t types[128]) {
  if (!encoder_) return;
  for (int pt = 0; pt < 128; ++pt)
    if (types[pt] && outgoing[pt]) encoder_->SetPayloadType(types[pt], static_cast<uint8_t>(pt));
}

void tAudioCodecControl::EncodeStep(const std::function<bool()>& skip) {
  if (!mic_ || !encoder_) return;
  const uint32_t rate = rateCode_.load();
  for (;;) {
    // No voice flag: asking for it reads the echo canceller's levels under
    // its lock on every pull, and the encoder has a detector of its own.
    uint64_t captureUs = 0;
    const uint32_t got = mic_->GetSamplesInt16(readBuffer_, kMaxRead, nullptr, &captureUs);
    if (got == 0) break;
    if (rate && !skip()) encoder_->Process(readBuffer_, got * 2, captureUs);
    if (got < kMaxRead) break;
  }
  // Woken again once a frame can be encoded, not for every capture block;
  // 2 ms less, so a resampler's rounding never costs a block.
  const uint32_t missing = rate ? encoder_->SamplesToNextFrame() : 0;
  const uint32_t slack = SampleRate_FromIndex(rate) / 5000;
  mic_->SetWakeThreshold(missing > slack ? missing - slack : 0);
}

void tAudioCodecControl::Send(const RTP_PacketDesc* packet) {
  if (!packet || !session_) return;
  RTP_PacketDesc copy = *packet;
  // Out at once from the encode thread: waking the send thread for it
  // costs more than the send (a context switch a packet).
  session_->QueuePacket(&copy);
  session_->OnTimer();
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
  if (p.Mask) {
    tAutoLock parts(partLock_);
    for (tPartStream* st : streams_)
      if (st->output) ok = st->output->SetParams(&p) && ok;
  }
  return ok;
}

tiOutputStream* tAudioCodecControl::CreateStream(uint32_t kind, const tsOutputStreamRecord*, tDecoderPart* part) {
  // Under the decoder's lock: the stream joins the mixer later, in AddPart.
  if (kind != STREAM_KIND_PART || !part) return nullptr;
  tPartStream* st = new (std::nothrow) tPartStream(this, part);
  if (!st) return nullptr;
  streams_.push_back(st);  // under the part lock, as every road that makes parts
  return st;
}

void tAudioCodecControl::AddPart(RTP_Handle source) {
  const tStreamSettings settings = StreamSettings();
  const uint32_t rate = rateCode_.load() ? rateCode_.load() : uint32_t(RATE_CODE_16000);
  tAutoLock hold(partLock_);
  if (!decoder_) return;
  decoder_->AddPart(source, nullptr, nullptr, 0);
  tDecoderPart* part = decoder_->FindPart(source);
  for (tPartStream* st : streams_) {
    if (st->part != part || st->attached || !mixer_) continue;
    st->attached = true;
    st->source = source;
    tsChannelParams p;
    MicParams(&p, rate);  // then follows the part's rate as it plays
    StreamParams(&p, settings, kChanMixGroup | kChanMixTag);
    ChannelIdParams(&p, channel_);
    p.MuteMic = false;
    p.Gain = 1.0f;
    tPartSource* pull = new (std::nothrow) tPartSource(decoder_, source);
    st->output = pull ? mixer_->RegisterOutputChannel(kPartStream, &p, pull) : nullptr;
    if (!st->output && pull) pull->Release();
  }
}

void tAudioCodecControl::Detach(tPartStream* st) {
  if (st->output) st->output->Release();
  st->output = nullptr;
  st->attached = true;
}

void tAudioCodecControl::DetachAll() {
  for (tPartStream* st : streams_) Detach(st);
}

void tAudioCodecControl::StreamGone(tPartStream* st) {
  streams_.erase(std::remove(streams_.begin(), streams_.end(), st), streams_.end());
  Detach(st);  // already gone from the mixer on every road that removes parts
  delete st;
}

size_t tAudioCodecControl::PlayingStreams() {
  tAutoLock hold(partLock_);
  size_t n = 0;
  for (tPartStream* st : streams_) n += st->output != nullptr;
  return n;
}

void tAudioCodecControl::RemovePart(RTP_Handle source) {
  tAutoLock hold(partLock_);
  for (tPartStream* st : streams_)
    if (st->source == source) Detach(st);
  if (decoder_) decoder_->RemovePart(source);
}

bool tAudioCodecControl::PartPlayout(RTP_Handle source, tsPartPlayout* out) {
  tAutoLock hold(partLock_);
  tDecoderPart* part = decoder_ ? decoder_->FindPart(source) : nullptr;
  if (!part) return false;
  *out = part->Playout();
  return true;
}

bool tAudioCodecControl::PartPlayed(RTP_Handle source, uint32_t* timestamp, uint32_t* ageMs, uint32_t* clockRate) {
  tAutoLock hold(partLock_);
  tDecoderPart* part = decoder_ ? decoder_->FindPart(source) : nullptr;
  if (!part) return false;
  tsDecoderPartStatus status{};
  status.size = sizeof status;
  part->GetStatus(&status);
  const uint32_t rate = part->Playout().clockRate;
  if (!status.lastPlayedTimestamp || !status.decodeTimeMs || !rate) return false;
  *timestamp = status.lastPlayedTimestamp;
  *ageMs = clock_->NowMs() - status.decodeTimeMs;
  *clockRate = rate;
  return true;
}

bool tAudioCodecControl::PlayoutPosition(const tsPartPlayout& p, uint32_t delayMs, uint32_t* timestamp,
                                         uint64_t* ntp) {
  return PartPlayout_Position(p, delayMs, timestamp, ntp);
}

void tAudioCodecControl::SetPlayoutNotify(tPlayoutFn fn, void* user, uint32_t delayMs) {
  {
    tAutoLock hold(playoutLock_);
    playoutNotify_ = {fn, user, delayMs};
  }
  tAutoLock hold(partLock_);
  if (!decoder_) return;
  const tsPlayoutCallback cb = {fn ? &tAudioCodecControl::OnPlayout : nullptr, this, nullptr, int32_t(delayMs)};
  decoder_->SetPlayoutCallback(&cb);
}

// After every block a part played: its position, delayMs before the pull.
void tAudioCodecControl::OnPlayout(void* user, void*, RTP_Handle source, uint32_t timestamp, uint32_t clockRate,
                                   uint32_t, uint32_t) {
  tAudioCodecControl* self = static_cast<tAudioCodecControl*>(user);
  if (!clockRate) return;  // nothing played yet
  tPlayoutNotify notify;
  {
    tAutoLock hold(self->playoutLock_);
    notify = self->playoutNotify_;
  }
  if (notify.fn) notify.fn(notify.user, self->channel_, reinterpret_cast<uint64_t>(source), timestamp);
}

tAudioHookPoint* tAudioCodecControl::HookPoint(int id) {
  if (id == 6) return encoder_ ? encoder_->GetHookPoint() : nullptr;
  if (id == 7) return decoder_ ? decoder_->GetHookPoint() : nullptr;
  return nullptr;
}
