#include "engine/media/voice/format/codec_holder.h"

#include <string.h>

#include "engine/media/voice/table/audio_codec_table.h"

namespace {

class tBuiltinSource : public tiCodecSource {
 public:
  const tiAudioDecoderClass* GetDecoderClass(uint32_t codecType) override {
    return AudioCodec_GetDecoderClass(codecType);
  }
  const tiAudioEncoderClass* GetEncoderClass(uint32_t codecType) override {
    return AudioCodec_GetEncoderClass(codecType);
  }
};

bool SameParams(const tsAudioCodecParams& a, const tsAudioCodecParams& b) {
  return a.flags == b.flags && a.bitrateIndex == b.bitrateIndex && a.optionMask == b.optionMask &&
         a.optionValues == b.optionValues;
}

bool HasParams(const tsAudioCodecParams& p) { return (p.flags & (PARAM_BITRATE | PARAM_OPTIONS)) != 0; }

tsAudioCodecParams Sized(tsAudioCodecParams p) {
  p.size = sizeof(p);
  return p;
}

// An instance of the class with the entry's parameters.
template <class Class>
auto MakeInstance(const Class* cls, const tsCodecEntry& entry) -> decltype(cls->Create()) {
  auto* instance = cls ? cls->Create() : nullptr;
  if (instance && HasParams(entry.params)) {
    const tsAudioCodecParams p = Sized(entry.params);
    instance->SetParams(&p);
  }
  return instance;
}

}  // namespace

tiCodecSource* CodecSource_Builtin() {
  static tBuiltinSource source;
  return &source;
}

// ---- Codec choice

bool tCodecChoice::Choose(const tsCodecEntry* entry, bool* typeChanged, bool* paramsChanged) {
  if (!entry || CodecType_Kind(entry->codecType) != CT_KIND_AUDIO) return false;
  const tsMediaFormatDesc* f = MediaFormat_Find(entry->codecType);
  if (!f || !f->codecInfo) return false;
  *typeChanged = entry->codecType != entry_.codecType;
  *paramsChanged = !SameParams(entry->params, entry_.params);
  entry_ = *entry;
  entry_.params.size = sizeof(entry_.params);
  return true;
}

bool tCodecChoice::FromType(uint32_t codecType, tsCodecEntry* entry) const {
  tsCodecEntry e = {};
  e.codecType = codecType;
  e.params.size = sizeof(e.params);
  *entry = e;
  return MediaFormat_Find(codecType) != nullptr;
}

bool tCodecChoice::FromPayloadType(uint32_t payloadType, tsCodecEntry* entry) const {
  const tsCodecDesc d = CodecDesc_DefaultForPayloadType(payloadType);
  return d.codecType && FromType(d.codecType, entry);
}

uint32_t tCodecChoice::Frames() const {
  const tsMediaFormatDesc* f = MediaFormat_Find(entry_.codecType);
  if (!f) return 0;
  uint32_t maxFrames = entry_.maxFrames && entry_.maxFrames <= f->maxFrames ? entry_.maxFrames : f->maxFrames;
  uint32_t frames = entry_.frames ? entry_.frames : f->defaultFrames;
  return frames > maxFrames ? maxFrames : frames;
}

// ---- Shared SetCodec forms

bool tCodecHolder::Apply(const tsCodecEntry& entry) {
  bool typeChanged = false, paramsChanged = false;
  if (!choice_.Choose(&entry, &typeChanged, &paramsChanged)) return false;
  if (typeChanged)
    OnTypeChanged();
  else if (paramsChanged && HasParams(entry.params))
    OnParamsChanged(Sized(entry.params));
  return true;
}

bool tCodecHolder::SetCodec(const tsCodecDesc* desc) {
  tsCodecEntry e;
  return choice_.FromDesc(desc, &e) && Apply(e);
}
bool tCodecHolder::SetCodec(const char* text) {
  tsCodecEntry e;
  return choice_.FromText(text, &e) && Apply(e);
}
bool tCodecHolder::SetCodec(const tsCodecEntry* entry) { return entry && Apply(*entry); }
bool tCodecHolder::SetCodecForPayloadType(uint32_t payloadType) {
  tsCodecEntry e;
  return choice_.FromPayloadType(payloadType, &e) && Apply(e);
}
bool tCodecHolder::SetCodecType(uint32_t codecType) {
  tsCodecEntry e;
  return choice_.FromType(codecType, &e) && Apply(e);
}

// ---- Decoder holder

void tDecoderHolder::OnParamsChanged(const tsAudioCodecParams& params) {
  if (decoder_) decoder_->SetParams(&params);
}

tiAudioDecoder* tDecoderHolder::Decoder() {
  if (decoder_ || !choice_.Entry().codecType || !choice_.Source()) return decoder_;
  const tiAudioDecoderClass* cls = choice_.Source()->GetDecoderClass(choice_.Entry().codecType);
  decoder_ = MakeInstance(cls, choice_.Entry());
  return decoder_;
}

uint32_t tDecoderHolder::Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length,
                                bool lost, uint32_t frames) {
  tiAudioDecoder* d = Decoder();
  if (!d || !pcm) return 0;
  const uint32_t rate = d->GetSampleRateCode();
  if (rate != plcRate_) {
    plcRate_ = rate;
    if (rate == RATE_CODE_8000 || rate == RATE_CODE_16000) G711Plc_Init(&plc_, 160, rate == RATE_CODE_16000);
  }
  const bool plc = plcRate_ == RATE_CODE_8000 || plcRate_ == RATE_CODE_16000;
  const uint32_t block = plc ? uint32_t(plc_.frameLength) * 2 : 0;
  if (lost) {
    if (!frames) frames = d->GetDefaultFrames();
    if (d->GetClass()->HasLossConcealment()) {
      // A concealing call may yield more than one frame: calls go on until
      // the packet's PCM is there, and the surplus is cut.
      uint32_t want = d->GetPcmSize(frames);
      if (want > capacity) want = capacity & ~1u;
      uint32_t n = 0;
      for (uint32_t i = 0; i < frames && n < want; ++i) {
        const uint32_t got = d->Decode(pcm + n / 2, capacity - n, nullptr, 0, true);
        if (!got || got > capacity - n) break;
        n += got;
      }
      return n < want ? n : want;
    }
    uint32_t n = d->GetPcmSize(frames);
    if (n > capacity) n = capacity & ~1u;
    if (!plc) {
      memset(pcm, 0, n);
      return n;
    }
    uint32_t at = 0;
    for (; at + block <= n; at += block) G711Plc_Conceal(&plc_, pcm + at / 2);
    memset(reinterpret_cast<uint8_t*>(pcm) + at, 0, n - at);
    return n;
  }
  const uint32_t n = d->Decode(pcm, capacity, payload, length, false);
  if (plc && n <= capacity)
    for (uint32_t at = 0; at + block <= n; at += block) G711Plc_AddHistory(&plc_, pcm + at / 2);
  return n;
}

void tDecoderHolder::Reset() {
  if (decoder_) decoder_->Reset();
  plcRate_ = 0;
}

void tDecoderHolder::Clear() {
  Free();
  choice_.Clear();
}

void tDecoderHolder::Free() {
  if (decoder_) decoder_->Release();
  decoder_ = nullptr;
  plcRate_ = 0;
}

// ---- Encoder holder

void tEncoderHolder::OnParamsChanged(const tsAudioCodecParams& params) {
  if (encoder_) encoder_->SetParams(&params);
}

tiAudioEncoder* tEncoderHolder::Encoder() {
  if (encoder_ || !choice_.Entry().codecType || !choice_.Source()) return encoder_;
  const tiAudioEncoderClass* cls = choice_.Source()->GetEncoderClass(choice_.Entry().codecType);
  encoder_ = MakeInstance(cls, choice_.Entry());
  return encoder_;
}

uint32_t tEncoderHolder::PacketFrames() {
  tiAudioEncoder* e = Encoder();
  if (!e) return 0;
  const uint32_t frames = choice_.Frames();
  const uint32_t limit = AudioEncoder_GetMaxFramesPerPacket(e, limit_);
  return frames < limit ? frames : limit;
}

uint32_t tEncoderHolder::GetSampleRateCode() {
  tiAudioEncoder* e = Encoder();
  return e ? e->GetSampleRateCode() : 0;
}

uint32_t tEncoderHolder::GetPcmSize(uint32_t frames) {
  tiAudioEncoder* e = Encoder();
  return e ? e->GetPcmSize(frames) : 0;
}

uint32_t tEncoderHolder::GetPacketPcmSize() {
  const uint32_t frames = PacketFrames();
  return frames ? encoder_->GetPcmSize(frames) : 0;
}

uint32_t tEncoderHolder::GetPacketPayloadSize() {
  const uint32_t frames = PacketFrames();
  return frames ? encoder_->GetPayloadSize(frames) : 0;
}

uint32_t tEncoderHolder::Encode(uint8_t* out, uint32_t capacity, const int16_t* pcm, uint32_t bytes,
                                uint32_t* consumed) {
  if (consumed) *consumed = 0;
  const uint32_t frames = PacketFrames();
  if (!frames || !out) return 0;
  const uint32_t packet = encoder_->GetPcmSize(frames);
  if (!packet || encoder_->GetPayloadSize(frames) > capacity) return 0;
  if (buffer_.capacity() < packet) buffer_.reserve((packet + 255) & ~255u);
  uint32_t take = 0;
  if (pcm && buffer_.size() < packet) {
    take = packet - uint32_t(buffer_.size());
    if (take > (bytes & ~1u)) take = bytes & ~1u;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(pcm);
    buffer_.insert(buffer_.end(), in, in + take);
  }
  if (consumed) *consumed = take;
  if (buffer_.size() < packet) return 0;
  const uint32_t size = encoder_->Encode(out, reinterpret_cast<const int16_t*>(buffer_.data()), packet, frames);
  buffer_.erase(buffer_.begin(), buffer_.begin() + packet);
  return size;
}

void tEncoderHolder::Reset() {
  if (encoder_) encoder_->Reset();
  buffer_.clear();
}

bool tEncoderHolder::Recreate() {
  Free();
  return Encoder() != nullptr;
}

bool tEncoderHolder::CopyFrom(tEncoderHolder* other) {
  if (!other || other == this) return false;
  const tsCodecEntry entry = other->choice_.Entry();
  if (!entry.codecType) {
    Free();
    choice_.Clear();
    buffer_.clear();
    return true;
  }
  if (!Apply(entry)) return false;
  limit_ = other->limit_;
  buffer_ = other->buffer_;
  tiAudioEncoder* mine = Encoder();
  if (mine && other->encoder_ && mine->CanCopyState()) mine->CopyStateFrom(other->encoder_);
  return mine != nullptr;
}

void tEncoderHolder::Free() {
  if (encoder_) encoder_->Release();
  encoder_ = nullptr;
}
