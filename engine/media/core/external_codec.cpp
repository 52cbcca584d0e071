/*
 * Lets a codec supplied as a table of C functions serve as the engine's own audio encoder and
 * decoder classes. Create checks and copies the table and builds a class object for each direction
 * offered; Attach finds a free type number and registers them; the classes then make instances
 * that pass each call on to the codec's functions. Detach undoes the registration, and Destroy
 * comes last. Instances and class objects point back into the adapter, so it has to outlive both
 * its registration and every instance made from it.
 */
#include "engine/media/core/external_codec.h"

#include <stddef.h>
#include <string.h>

#include <atomic>

#include "engine/base/sample_rate.h"
#include "engine/media/core/conversions.h"

// The codec's GetParams receives its record as a void pointer, so the compiler cannot notice a
// field that has moved. These checks stop the build instead of letting both sides read different
// bytes.
static_assert(offsetof(tsExtCodecInfo, name) == 8 && offsetof(tsExtCodecInfo, flags) == 16 &&
                  offsetof(tsExtCodecInfo, frameTicks) == 20 && offsetof(tsExtCodecInfo, bitrates) == 32,
              "info record offsets");
static_assert(offsetof(tsExtCodecParams, rateCode) == 20 && offsetof(tsExtCodecParams, options) == 36 &&
                  offsetof(tsExtCodecParams, optionMask) == 40,
              "parameter record offsets");
static_assert(offsetof(tsExtEncodeRecord, payload) == 16 && offsetof(tsExtEncodeRecord, length) == 24, "");
static_assert(offsetof(tsExtDecodeRecord, pcm) == 16 && offsetof(tsExtDecodeRecord, rateCode) == 28, "");

namespace {

// A tick is 1/80000 s, so 1600 ticks are 20 ms: at 8000 Hz one frame is 160 samples, or 320 bytes.
// The product is 64-bit because 48000 * 1600 * 56 already exceeds 32 bits. Dividing before
// doubling keeps the result a whole number of 16-bit samples.
uint32_t PcmBytes(uint32_t frames, uint32_t rateCode, uint32_t frameTicks) {
  return uint32_t(uint64_t(frames) * SampleRate_FromIndex(rateCode) * frameTicks / 80000 * 2);
}

// Default or current parameters through a GetParams function of the table.
uint32_t ReadParams(int (*get)(void*, void*), void* handle, tsAudioCodecParams* params) {
  // A null record asks for the size needed, which is 20. A record that states a smaller size is
  // refused with 0 before any other field is touched.
  if (!params) return 20;
  if (params->size < 20) return 0;
  // On entry the flags say what the caller wants; on return, what was delivered. If nothing known
  // is asked for, the codec is not called.
  params->flags &= PARAM_BITRATE | PARAM_OPTIONS;
  if (!params->flags) return 20;
  tsExtCodecParams p = {};
  // 0x210 joins 0x10, the bitrate index, and 0x200, the options; SetParams below uses the same
  // bits.
  p.mask = 0x210;
  p.optionMask = 7;
  if (!get || get(handle, &p) != 0) {
    params->flags = 0;
    return 0;
  }
  if ((params->flags & PARAM_BITRATE) && (p.mask & 0x10))
    params->bitrateIndex = p.bitrateIndex;
  else
    params->flags &= ~uint32_t(PARAM_BITRATE);
  if ((params->flags & PARAM_OPTIONS) && (p.options & 0x200)) {
    params->optionMask &= 7;
    params->optionValues = CodecOptionBits_Convert(p.options) & params->optionMask;
  } else {
    params->flags &= ~uint32_t(PARAM_OPTIONS);
    params->optionMask = params->optionValues = 0;
  }
  return 20;
}

}  // namespace

// ---- instances ------------------------------------------------------------

class tExternalCodecAdapter::tDecoderClass : public tiAudioDecoderClass {
 public:
  explicit tDecoderClass(tExternalCodecAdapter* owner) : m_owner(owner) {}
  tiAudioDecoder* Create() const override;
  const char* GetName() const override { return m_owner->GetName(); }
  uint32_t GetDefaultParams(tsAudioCodecParams* params) const override {
    return ReadParams(m_owner->m_description.GetParams, m_owner->m_user, params);
  }
  bool HasLossConcealment() const override {
    // Info clears the record each time, so nothing carries over between queries. The kind picks
    // the part needed: 1 is used for the name, 2 for flags, 4 for tick lengths and 8 for bitrates.
    tsExtCodecInfo info = {};
    return m_owner->Info(2, &info) && (info.flags & 1);
  }
  uint32_t GetMaxFramesPerPacket() const override;
  tExternalCodecAdapter* m_owner;
  // Mutable because Create is const yet has to count. Instances keep a pointer to this counter and
  // lower it in Release, so the class object must still exist then.
  mutable std::atomic<int> m_instances{0};
};

class tExternalCodecAdapter::tEncoderClass : public tiAudioEncoderClass {
 public:
  explicit tEncoderClass(tExternalCodecAdapter* owner) : m_owner(owner) {}
  tiAudioEncoder* Create() const override;
  const char* GetName() const override { return m_owner->GetName(); }
  uint32_t GetDefaultParams(tsAudioCodecParams* params) const override {
    return ReadParams(m_owner->m_description.GetParams, m_owner->m_user, params);
  }
  uint32_t GetMaxFramesPerPacket() const override;
  uint32_t GetBitrateCount() const override {
    tsExtCodecInfo info = {};
    return m_owner->Info(8, &info) && info.bitrates ? info.bitrateCount : 0;
  }
  uint32_t GetBitrates(uint32_t* rates, uint32_t capacity, uint32_t first) const override {
    tsExtCodecInfo info = {};
    if (!m_owner->Info(8, &info) || !info.bitrates) return 0;
    // Without room to write, the answer is the total count, so a caller can size its array first.
    if (!rates || capacity == 0) return info.bitrateCount;
    if (first >= info.bitrateCount) return 0;
    // Subtracting first avoids the overflow that first + capacity could cause. With 5 rates, first
    // 3 and capacity 4, two are copied.
    uint32_t n = info.bitrateCount - first < capacity ? info.bitrateCount - first : capacity;
    memcpy(rates, info.bitrates + first, n * sizeof(uint32_t));
    return n;
  }
  tExternalCodecAdapter* m_owner;
  mutable std::atomic<int> m_instances{0};
};

// Whole frames that fit in a packet: 4800 packet ticks and 1600 frame ticks give 3. A failed
// query, a zero frame length or a frame no shorter than the packet gives 1, so the answer is never
// 0.
static uint32_t MaxFrames(const tExternalCodecAdapter* owner) {
  tsExtCodecInfo info = {};
  if (!owner->Info(4, &info)) return 1;
  if (info.frameTicks != 0 && info.frameTicks < info.packetTicks) return info.packetTicks / info.frameTicks;
  return 1;
}
uint32_t tExternalCodecAdapter::tDecoderClass::GetMaxFramesPerPacket() const { return MaxFrames(m_owner); }
uint32_t tExternalCodecAdapter::tEncoderClass::GetMaxFramesPerPacket() const { return MaxFrames(m_owner); }

namespace {

class tExtDecoder : public tiAudioDecoder {
 public:
  tExtDecoder(const tiAudioDecoderClass* cls, std::atomic<int>* count, const _HX_tExtDecoderFunctions* fns, void* h)
      : m_class(cls), m_count(count), m_fns(fns), m_handle(h) {}
  // The instance deletes itself, so the pointer is dead after this call. The codec's handle is
  // destroyed first, while the function table is still at hand.
  void Release() override {
    m_count->fetch_sub(1);
    if (m_fns->Destroy) m_fns->Destroy(m_handle);
    delete this;
  }
  const tiAudioDecoderClass* GetClass() const override { return m_class; }
  // `capacity` and the result are in bytes, while the codec counts samples. The codec provides its
  // own output buffer, which is copied to the caller's; 0 means failure or no sound.
  uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool conceal) override {
    tsExtDecodeRecord r = {};
    // For concealment the record keeps its null payload and zero length, which is how the codec
    // learns that the packet is missing.
    if (!conceal) {
      r.payload = payload;
      r.length = length;
    }
    r.rateCode = m_rate;
    if (m_fns->Decode(m_handle, &r) != 0 || !r.pcm || r.samples == 0) return 0;
    uint32_t n = r.samples > kMax ? kMax : r.samples;
    // Cuts the output to what fits: 960 samples into 1000 bytes become 500 samples.
    if (n * 2 > capacity) n = capacity / 2;
    memcpy(pcm, r.pcm, n * 2);
    // The codec may change its rate from one packet to the next. A code outside 1..13 is ignored
    // and the earlier rate stays, to be offered again in the next call and used by GetPcmSize.
    if (r.rateCode >= 1 && r.rateCode <= 13) m_rate = r.rateCode;
    return n * 2;
  }
  uint32_t DecodeFrom(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool conceal,
                      uint32_t) override {
    // The last argument is ignored; decoding is the same as through Decode.
    return Decode(pcm, capacity, payload, length, conceal);
  }
  void Reset() override {
    if (m_fns->Reset) m_fns->Reset(m_handle);
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return PcmBytes(frames, m_rate, m_frameTicks); }
  uint32_t GetDefaultFrames() const override { return m_defaultFrames; }
  uint32_t GetSampleRateCode() const override { return m_rate >= 1 && m_rate <= 13 ? m_rate : 0; }
  uint32_t GetParams(tsAudioCodecParams* params) override {
    if (!params) return 20;
    if (params->size < 20) return 0;
    // A decoder has nothing to report, so the flags are cleared to show that no field was filled.
    params->flags = 0;
    return 20;
  }
  bool SetParams(const tsAudioCodecParams* params) override { return params && params->size >= 20; }
  uint32_t GetDropCount(teDropReason) const override { return 0; }

  enum : uint32_t { kMax = tExternalCodecAdapter::kMaxDecodedSamples };
  const tiAudioDecoderClass* m_class;
  std::atomic<int>* m_count;
  const _HX_tExtDecoderFunctions* m_fns;
  void* m_handle;
  uint32_t m_rate = 0, m_frameTicks = 0, m_defaultFrames = 1;
};

class tExtEncoder : public tiAudioEncoder {
 public:
  tExtEncoder(const tiAudioEncoderClass* cls, std::atomic<int>* count, const _HX_tExtEncoderFunctions* fns, void* h)
      : m_class(cls), m_count(count), m_fns(fns), m_handle(h) {}
  void Release() override {
    m_count->fetch_sub(1);
    if (m_fns->Destroy) m_fns->Destroy(m_handle);
    delete this;
  }
  const tiAudioEncoderClass* GetClass() const override { return m_class; }
  // The byte count is halved into samples, so an odd last byte is dropped, and the last two
  // arguments are ignored. A codec error and an empty result both give 0.
  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t, uint32_t) override {
    tsExtEncodeRecord r = {};
    r.pcm = pcm;
    r.samples = pcmBytes / 2;
    if (m_fns->Encode(m_handle, &r) != 0 || !r.payload || r.length == 0) return 0;
    memcpy(payload, r.payload, r.length);
    return r.length;
  }
  void Reset() override {
    if (m_fns->Reset) m_fns->Reset(m_handle);
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return PcmBytes(frames, m_rate, m_frameTicks); }
  // No size can be told in advance; the length is known only from what Encode returns.
  uint32_t GetPayloadSize(uint32_t) const override { return 0; }
  uint32_t GetSampleRateCode() const override { return m_rate >= 1 && m_rate <= 13 ? m_rate : 0; }
  uint32_t GetParams(tsAudioCodecParams* params) override { return ReadParams(m_fns->GetParams, m_handle, params); }
  bool SetParams(const tsAudioCodecParams* params) override {
    // A record that sets neither bitrate nor options is refused, not treated as a change of
    // nothing.
    if (!params || params->size < 20 || !(params->flags & (PARAM_BITRATE | PARAM_OPTIONS))) return false;
    tsExtCodecParams p = {};
    if (params->flags & PARAM_BITRATE) {
      p.mask |= 0x10;
      p.bitrateIndex = params->bitrateIndex;
    }
    if (params->flags & PARAM_OPTIONS) {
      p.mask |= 0x200;
      p.optionMask = 7;
      p.options = CodecOptionBits_Convert(params->optionValues) & params->optionMask;
    }
    if (m_fns->SetParams(m_handle, &p) != 0) return false;
    // New settings can change the sample rate, so it is read back to keep GetPcmSize right. If
    // this query fails or gives a code outside 1..13, the old rate stays and the call still
    // succeeds, as the settings were already accepted.
    tsExtCodecParams rate = {};
    rate.mask = 0x4;
    if (m_fns->GetParams(m_handle, &rate) == 0 && rate.rateCode != m_rate && rate.rateCode >= 1 &&
        rate.rateCode <= 13)
      m_rate = rate.rateCode;
    return true;
  }

  const tiAudioEncoderClass* m_class;
  std::atomic<int>* m_count;
  const _HX_tExtEncoderFunctions* m_fns;
  void* m_handle;
  uint32_t m_rate = 0, m_frameTicks = 0;
};

}  // namespace

tiAudioDecoder* tExternalCodecAdapter::tDecoderClass::Create() const {
  const tsExternalCodec& d = m_owner->m_description;
  const _HX_tExtDecoderFunctions* fns = nullptr;
  void* handle = nullptr;
  if (!d.CreateDecoder || d.CreateDecoder(m_owner->m_user, &fns, &handle) != 0 || !fns) return nullptr;
  // Decode is called without a test later, so a table lacking it is refused here. No instance
  // exists yet, so the handle has to be destroyed by hand.
  if (!fns->Decode) {
    if (fns->Destroy && handle) fns->Destroy(handle);
    return nullptr;
  }
  tExtDecoder* dec = new tExtDecoder(this, &m_instances, fns, handle);
  // Counted before the checks below because their failure path goes through Release, which lowers
  // the count again.
  m_instances.fetch_add(1);
  tsExtCodecInfo info = {};
  tsExtCodecParams p = {};
  p.mask = 0x4 | 0x8;
  // Both queries go to the codec as a whole, through m_user, not to the new handle. frameTicks
  // must not be zero, since it divides below.
  if (!m_owner->Info(4, &info) || d.GetParams(m_owner->m_user, &p) != 0 || !info.frameTicks || !p.rateCode ||
      !p.packetTicks) {
    dec->Release();
    return nullptr;
  }
  dec->m_rate = p.rateCode;
  dec->m_frameTicks = info.frameTicks;
  // Frames in the codec's default packet: 4800 ticks over 1600 gives 3; a packet no longer than
  // one frame gives 1.
  dec->m_defaultFrames = info.frameTicks < p.packetTicks ? p.packetTicks / info.frameTicks : 1;
  return dec;
}

tiAudioEncoder* tExternalCodecAdapter::tEncoderClass::Create() const {
  const tsExternalCodec& d = m_owner->m_description;
  const _HX_tExtEncoderFunctions* fns = nullptr;
  void* handle = nullptr;
  if (!d.CreateEncoder || d.CreateEncoder(m_owner->m_user, &fns, &handle) != 0 || !fns) return nullptr;
  // All three are called without a test by the encoder, whereas Destroy and Reset may be absent.
  if (!fns->GetParams || !fns->SetParams || !fns->Encode) {
    if (fns->Destroy && handle) fns->Destroy(handle);
    return nullptr;
  }
  tExtEncoder* enc = new tExtEncoder(this, &m_instances, fns, handle);
  m_instances.fetch_add(1);
  tsExtCodecInfo info = {};
  tsExtCodecParams p = {};
  p.mask = 0x4;
  if (!m_owner->Info(4, &info) || d.GetParams(m_owner->m_user, &p) != 0 || !info.frameTicks || !p.rateCode) {
    // Release destroys the codec's handle as well as the object, so nothing more has to be undone
    // here.
    enc->Release();
    return nullptr;
  }
  enc->m_rate = p.rateCode;
  enc->m_frameTicks = info.frameTicks;
  return enc;
}

// ---- the adapter ------------------------------------------------------------

bool tExternalCodecAdapter::Info(uint32_t kind, tsExtCodecInfo* info) const {
  memset(info, 0, sizeof *info);
  info->kind = kind;
  return m_description.GetInfo && m_description.GetInfo(m_user, info) == 0;
}

// Needs GetInfo, GetParams and at least one of the two creators. On failure the codec's Release is
// not called, so `user` remains the caller's to dispose of.
tExternalCodecAdapter* tExternalCodecAdapter::Create(const tsExternalCodec* d, void* user) {
  if (!d || !d->GetInfo || !d->GetParams || (!d->CreateEncoder && !d->CreateDecoder)) return nullptr;
  tExternalCodecAdapter* a = new tExternalCodecAdapter;
  // The table and the user pointer must be in place before the first Info call, which reads both.
  // Copying the table lets the caller discard its own, but the functions it points to must stay
  // callable.
  a->m_description = *d;
  a->m_user = user;
  tsExtCodecInfo info = {};
  if (!a->Info(1, &info) || !info.name || !*info.name) {
    delete a;
    return nullptr;
  }
  a->m_name = info.name;
  // With a null user the adapter gets its name but no class objects, and Attach then refuses it.
  if (user) {
    if (d->CreateDecoder) a->m_decoder = new tDecoderClass(a);
    if (d->CreateEncoder) a->m_encoder = new tEncoderClass(a);
  }
  return a;
}

// Frees the class objects only. The codec's own Release is left to Destroy, so a plain delete does
// not call it.
tExternalCodecAdapter::~tExternalCodecAdapter() {
  delete m_decoder;
  delete m_encoder;
}

const tiAudioDecoderClass* tExternalCodecAdapter::GetDecoderClass() const { return m_decoder; }
const tiAudioEncoderClass* tExternalCodecAdapter::GetEncoderClass() const { return m_encoder; }

bool tExternalCodecAdapter::Attach(tExternalCodecAdapter* a, uint32_t* lastType, tiDecoderSide* decoders,
                                   tiEncoderSide* encoders) {
  // A direction takes part only if the codec offers it and the caller passes that side; one is
  // enough.
  const bool withDecoder = a->m_decoder && decoders, withEncoder = a->m_encoder && encoders;
  if (!withDecoder && !withEncoder) return false;
  uint32_t c = *lastType & 0xFFFF;
  // Continues after the last number used, within 0x30000..0x3FFFF and starting no lower than
  // 0x30400: a last type of 0 gives 0x30400, and 0x30400 gives 0x30401.
  uint32_t candidate = 0x30000 + ((c + 1) & 0xFFFF);
  if (candidate <= 0x30400) candidate = 0x30400;
  int refused = 0;
  // The number must be free on both sides in use, since encoder and decoder share it. The count
  // ends the search when the whole range is taken.
  while ((withDecoder && decoders->Knows(candidate)) || (withEncoder && encoders->Knows(candidate))) {
    if (++refused >= 65535) return false;
    candidate = 0x30000 + ((candidate + 1) & 0xFFFF);
  }
  *lastType = (*lastType & 0xFFFF0000u) | (candidate & 0xFFFF);
  // *lastType has already moved on, so a number refused here is not the first one tried next time.
  if (withEncoder && !encoders->Add(candidate, a->m_encoder)) return false;
  if (withDecoder && !decoders->Add(candidate, a->m_decoder)) {
    // Takes the encoder back out, so a failed Attach leaves neither side registered and m_type
    // unchanged.
    if (withEncoder) encoders->Remove(candidate);
    return false;
  }
  a->m_type = candidate;
  return true;
}

void tExternalCodecAdapter::Detach(tExternalCodecAdapter* a, tiDecoderSide* decoders, tiEncoderSide* encoders) {
  // A type of 0 means not attached, so a second Detach does nothing. Pass the same sides as to
  // Attach: the type is cleared afterwards, and a side left out could not be removed later.
  if (!a || !a->m_type) return;
  if (decoders && a->m_decoder) decoders->Remove(a->m_type);
  if (encoders && a->m_encoder) encoders->Remove(a->m_type);
  a->m_type = 0;
}

void tExternalCodecAdapter::Destroy(tExternalCodecAdapter* a, bool release) {
  if (!a) return;
  // Release has to run before the delete, because the function and its argument are both stored in
  // the adapter. Detach comes before this call, as the registered class objects are freed with it.
  if (release && a->m_description.Release) a->m_description.Release(a->m_user);
  delete a;
}
