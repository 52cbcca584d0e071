/*
 * Wraps the AMR libraries in one decoder and one encoder class, each serving four formats:
 * narrowband or wideband, octet-aligned or bandwidth-efficient. Decode unpacks a payload into
 * m_frames and turns each frame into the next 20 ms of PCM; Encode fills m_frames and has them
 * packed. The library state carries over from frame to frame until Reset replaces it. An object
 * whose state could not be opened still exists, but its Decode and Encode answer 0.
 */
#include "engine/media/voice/codecs/amr_codec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>

#include "engine/base/log/engine_log.h"
#include "engine/media/voice/codecs/amr_payload.h"
#include "engine/media/voice/codecs/codec_infos.h"

namespace {

enum { kMaxFrames = 12 };

// The position in each table is also the coder mode and the frame type, so the order must stay:
// 12200 at index 7 is type 7, whose 244 bits per 20 ms make that rate.
const uint32_t kNbRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
const uint32_t kWbRates[] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};

struct tAmrVariant {
  bool wideband, octetAligned;
};
// Compares addresses, not contents, so a copy of a record would pass as narrowband,
// bandwidth-efficient.
tAmrVariant VariantOf(const tsAudioCodecInfo* info) {
  return {info == &g_InfoAmrWb || info == &g_InfoAmrWbBe, info == &g_InfoAmrNb || info == &g_InfoAmrWb};
}

class tAmrDecoder : public tAudioDecoderBase {
 public:
  tAmrDecoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioDecoderBase(cls, info, VariantOf(info).wideband ? RATE_CODE_16000 : RATE_CODE_8000, 2),
        m_variant(VariantOf(info)) {
    Open();
  }
  ~tAmrDecoder() override { Close(); }

  uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length,
                  bool conceal) override {
    if (!m_state) return 0;
    uint32_t frameSamples = m_variant.wideband ? 320 : 160;
    if (conceal) {
      // capacity counts bytes and pcm counts samples, hence the factor 2: one frame takes 320
      // bytes in narrowband, 640 in wideband.
      if (capacity < frameSamples * 2) return Drop(DROP_OVERLONG);
      tsAmrFrame lost;
      // The no-data type has no speech bits, so the header byte is all that needs setting.
      lost.data[0] = uint8_t(AMR_NO_DATA << 3);
      DecodeFrame(lost, pcm, true);
      return frameSamples * 2;
    }
    // The null pointer drops the sender's mode request.
    int count = AmrPayload_Unpack(m_variant.wideband, m_variant.octetAligned, payload, length, nullptr, m_frames,
                                  kMaxFrames);
    if (count < 0) {
      switch (count) {
        case AMR_UNPACK_EMPTY: return Drop(DROP_EMPTY);
        case AMR_UNPACK_TRUNCATED: return Drop(DROP_TRUNCATED);
        case AMR_UNPACK_OVERLONG: return Drop(DROP_OVERLONG);
        default: return Drop(DROP_MALFORMED);
      }
    }
    // Tested before the first frame is decoded, so a payload that does not fit leaves the decoder
    // state alone. Twelve wideband frames need 12 * 320 * 2 = 7680 bytes.
    if (uint64_t(count) * frameSamples * 2 > capacity) return Drop(DROP_OVERLONG);
    uint32_t speechModes = m_variant.wideband ? 9 : 8;
    for (int i = 0; i < count; ++i) {
      DecodeFrame(m_frames[i], pcm + i * frameSamples, false);
      uint32_t type = Amr_FrameType(m_frames[i]);
      // Comfort noise and no-data frames have types past the speech modes and leave the reported
      // bitrate as it was.
      if (type < speechModes) m_params.SetBitrateIndex(type);
    }
    return uint32_t(count) * frameSamples * 2;
  }
  void Reset() override {
    Close();
    Open();
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return (m_variant.wideband ? 640 : 320) * frames; }

 private:
  void Open() {
    m_state = m_variant.wideband ? D_IF_init() : Decoder_Interface_init();
    if (!m_state) VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": decoder state not available", GetClass()->GetName());
  }
  void Close() {
    if (!m_state) return;
    if (m_variant.wideband)
      D_IF_exit(m_state);
    else
      Decoder_Interface_exit(m_state);
    // Makes a second Close harmless, and Decode answer 0 if the Open that follows in Reset fails.
    m_state = nullptr;
  }
  void DecodeFrame(const tsAmrFrame& frame, int16_t* out, bool lost) {
    if (m_variant.wideband)
      D_IF_decode(m_state, frame.data, out, lost ? 1 : _good_frame);
    else
      Decoder_Interface_Decode(m_state, frame.data, out, lost ? 1 : 0);
  }

  tAmrVariant m_variant;
  void* m_state = nullptr;
  tsAmrFrame m_frames[kMaxFrames];
};

class tAmrEncoder : public tAudioEncoderBase {
 public:
  tAmrEncoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioEncoderBase(cls, info, VariantOf(info).wideband ? RATE_CODE_16000 : RATE_CODE_8000),
        m_variant(VariantOf(info)) {
    m_state = Open(false);
  }
  ~tAmrEncoder() override { Close(m_state); }

  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t maxFrames,
                  uint32_t) override {
    if (!m_state) return 0;
    uint32_t frameSamples = m_variant.wideband ? 320 : 160;
    // The limit handed on is never above kMaxFrames, the size of m_frames.
    uint32_t frames = FramesIn(pcmBytes, frameSamples * 2, maxFrames < uint32_t(kMaxFrames) ? maxFrames : uint32_t(kMaxFrames));
    if (frames == 0) return 0;
    uint32_t mode = m_params.BitrateIndex();
    for (uint32_t f = 0; f < frames; ++f) {
      const int16_t* in = pcm + f * frameSamples;
      // The wideband encoder takes DTX on each call; the narrowband one took it when its state was
      // opened, so its argument here is 0.
      int n = m_variant.wideband ? E_IF_encode(m_state, int(mode), in, m_frames[f].data, m_dtx ? 1 : 0)
                                 : Encoder_Interface_Encode(m_state, Mode(mode), in, m_frames[f].data, 0);
      // One failed frame gives up the whole payload, although the encoder has already moved past
      // the earlier ones.
      if (n <= 0) return 0;
    }
    // The encoder's own mode also goes out as the mode request.
    return AmrPayload_Pack(m_variant.wideband, m_variant.octetAligned, uint8_t(mode), m_frames, frames, payload);
  }
  void Reset() override {
    Close(m_state);
    m_state = Open(m_dtx);
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return (m_variant.wideband ? 640 : 320) * frames; }
  // Sized for the highest mode, octet-aligned: request byte, table byte and 60 speech bytes make
  // 62 in wideband, with 31 speech bytes 33 in narrowband. Further frames share the request byte,
  // so the product is enough.
  uint32_t GetPayloadSize(uint32_t frames) const override { return (m_variant.wideband ? 62 : 33) * frames; }

  bool OnParamsChanged(bool, uint32_t changedOptions, uint32_t) override {
    // A new bitrate needs no work here, as Encode reads the index on each call.
    if (!(changedOptions & OPT_DTX)) return true;
    bool dtx = (m_params.Options() & OPT_DTX) != 0;
    if (m_variant.wideband) {
      if (!m_state) return false;
      m_dtx = dtx;
      return true;
    }
    // The new state is opened before the old one is closed, so on failure the encoder goes on with
    // its old setting, and the false makes tCodecParamsState::Set restore the parameters.
    void* next = Open(dtx);
    if (!next) return false;
    Close(m_state);
    m_state = next;
    m_dtx = dtx;
    return true;
  }

 private:
  void* Open(bool dtx) {
    void* state = m_variant.wideband ? E_IF_init() : Encoder_Interface_init(dtx ? 1 : 0);
    if (!state) VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": encoder state not available", GetClass()->GetName());
    return state;
  }
  void Close(void* state) {
    if (!state) return;
    if (m_variant.wideband)
      E_IF_exit(state);
    else
      Encoder_Interface_exit(state);
  }

  tAmrVariant m_variant;
  void* m_state = nullptr;
  bool m_dtx = false;
  tsAmrFrame m_frames[kMaxFrames];
};

const tDecoderClassOf<tAmrDecoder> kNbDec(&g_InfoAmrNb, true), kNbBeDec(&g_InfoAmrNbBe, true),
    kWbDec(&g_InfoAmrWb, true), kWbBeDec(&g_InfoAmrWbBe, true);
const tEncoderClassOf<tAmrEncoder> kNbEnc(&g_InfoAmrNb), kNbBeEnc(&g_InfoAmrNbBe), kWbEnc(&g_InfoAmrWb),
    kWbBeEnc(&g_InfoAmrWbBe);

}  // namespace

// The two records of a band differ only in name; their separate addresses carry the choice of
// payload format.
const tsAudioCodecInfo g_InfoAmrNb = {"GSM AMR NB", 8, kNbRates, {20, 3, 7, 2, 0}, 1, 12, {}};
const tsAudioCodecInfo g_InfoAmrNbBe = {"GSM AMR NB BE", 8, kNbRates, {20, 3, 7, 2, 0}, 1, 12, {}};
const tsAudioCodecInfo g_InfoAmrWb = {"GSM AMR WB", 9, kWbRates, {20, 3, 8, 2, 0}, 1, 12, {}};
const tsAudioCodecInfo g_InfoAmrWbBe = {"GSM AMR WB BE", 9, kWbRates, {20, 3, 8, 2, 0}, 1, 12, {}};

const tiAudioDecoderClass &g_AmrNbDecoderClass = kNbDec, &g_AmrNbBeDecoderClass = kNbBeDec,
                          &g_AmrWbDecoderClass = kWbDec, &g_AmrWbBeDecoderClass = kWbBeDec;
const tiAudioEncoderClass &g_AmrNbEncoderClass = kNbEnc, &g_AmrNbBeEncoderClass = kNbBeEnc,
                          &g_AmrWbEncoderClass = kWbEnc, &g_AmrWbBeEncoderClass = kWbBeEnc;
