/*
 * Wraps the QX-TR core as an encoder and a decoder class of the voice engine, working on 16 kHz
 * mono audio in frames of 640 bytes. Each object owns one core state built from the shared tables.
 * SetRateControl turns a bit rate, loss figure or level into a rate index and option bits in
 * m_params, which Encode and GetPayloadSize read back to choose rate and redundancy. Decode checks
 * the packet header against the payload and output sizes before the core state is used, or
 * conceals one lost frame instead.
 */
#include "engine/codecs/qxtr/qxtr_codec.h"

#include <new>

#include "engine/base/log/engine_log.h"
#include "engine/codecs/qxtr/qxtr.h"
#include "engine/codecs/qxtr/qxtr_redundancy.h"
#include "engine/media/voice/codecs/codec_infos.h"

namespace {

const uint32_t kQxtrRates[] = {7700, 9800, 14300, 20800, 27900, 34200};
// Runs index for index with kLevelLetters, so both tables must keep the same length and order.
const uint32_t kProtectionLevels[14] = {0,     3348,  4240,  4829,  6038,  8114,  9086,
                                        9978,  10560, 11160, 12050, 12640, 13850, 15920};
// (first, second) protection letters of levels 0..13.
const uint8_t kLevelLetters[14][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 0}, {4, 1},
                                      {4, 2}, {4, 3}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 6}};
// Bits 16 to 19 of the option word hold the first protection letter and bits 20 to 23 the second,
// with 1 for A and 0 for none; kProtectionMask covers both.
enum : uint32_t { kOptDtx = 2, kOptRedundancy = 8, kProtectionShift = 16, kProtectionMask = 0xFF0000 };

// A core state initialised from the process's table block; null when
// memory is short.
unsigned char* NewCoreState() {
  // The tables are shared and stay allocated; the returned array belongs to the caller, who frees
  // it with delete[].
  void* tables = QxtrSharedTables();
  if (!tables) return nullptr;
  unsigned char* state = new (std::nothrow) unsigned char[kQxtrInstanceAllocBytes];
  if (state && QXTR_InitState(state, tables) != 0) {
    delete[] state;
    state = nullptr;
  }
  return state;
}

class tParamsWriter : public tiCodecParams {
 public:
  bool SetParams(const tsAudioCodecParams*) override { return false; }
  uint32_t GetParams(tsAudioCodecParams*) override { return 0; }
  bool OnParamsChanged(bool, uint32_t, uint32_t) override { return true; }
  bool OnGetParams() override { return true; }
};

class tQxtrEncoderClass : public tEncoderClassOf<tQxtrEncoder> {
 public:
  constexpr explicit tQxtrEncoderClass(const tsAudioCodecInfo* info) : tEncoderClassOf<tQxtrEncoder>(info) {}
  uint32_t Reserved1() const override { return 1; }
  uint32_t Reserved2() const override { return 30; }
  uint32_t Reserved3() const override { return 14; }
};

const tDecoderClassOf<tQxtrDecoder> kDecoderClass(&g_InfoQxtr, true);
const tQxtrEncoderClass kEncoderClass(&g_InfoQxtr);

}  // namespace

// The option mask 0xFF000A is kProtectionMask, kOptRedundancy and kOptDtx combined.
const tsAudioCodecInfo g_InfoQxtr = {"NORVAN QX-TR Ver2.5", 6, kQxtrRates, {20, 3, 5, 0xFF000A, 0}, 1, 4, {}};
const tiAudioDecoderClass& g_QxtrDecoderClass = kDecoderClass;
const tiAudioEncoderClass& g_QxtrEncoderClass = kEncoderClass;

// Without a buffer it returns the number of levels; otherwise it copies from first onwards and
// returns how many were written. first = 12 with capacity 8 writes two values.
uint32_t QxtrCodec_GetProtectionLevels(uint32_t* levels, uint32_t capacity, uint32_t first) {
  if (!levels || capacity == 0) return 14;
  if (first >= 14) return 0;
  uint32_t n = 0;
  for (; n < capacity && first + n < 14; ++n) levels[n] = kProtectionLevels[first + n];
  return n;
}

tQxtrEncoder::tQxtrEncoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info)
    : tAudioEncoderBase(cls, info, RATE_CODE_16000),
      m_memory(NewCoreState()),
      m_rate(QXTR_CreateRateControl()),
      m_history(QXTR_CreateFrameHistory()) {
  // A constructor has no result, so a failed allocation is logged here and shows afterwards
  // through Ready.
  if (!Ready()) VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": encoder state not available", info->name);
}

tQxtrEncoder::~tQxtrEncoder() {
  delete[] m_memory;
  QXTR_DestroyRateControl(m_rate);
  QXTR_DestroyFrameHistory(m_history);
}

// Upper bound in bytes, which Encode also enforces. Four frames with two letters need 16 + 6 + 4 *
// (771 + 472) = 4994 bits, rounded up to 625 bytes. A second letter counts only beside a first.
uint32_t tQxtrEncoder::GetPayloadSize(uint32_t frames) const {
  const uint32_t options = m_params.Options();
  const uint32_t first = (options >> 16) & 15, second = (options >> 20) & 15;
  const uint32_t levels = (options & kOptRedundancy) && first ? (second ? 2 : 1) : 0;
  const uint32_t bits = 16 + (levels ? 6 : 0) + frames * (771 + levels * 236);
  return (bits + 7) / 8;
}

bool tQxtrEncoder::Ready() const { return m_memory && m_rate && m_history; }

uint32_t tQxtrEncoder::Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t maxFrames,
                              uint32_t activity) {
  const uint32_t frames = FramesIn(pcmBytes, 640, maxFrames > 4 ? 4 : maxFrames);
  if (frames == 0 || !payload || !pcm) return 0;
  const uint32_t options = m_params.Options();
  const uint32_t first = (options >> 16) & 15, second = (options >> 20) & 15;
  char letters[4] = {};
  if (first) {
    // Letter numbers become characters, 1 giving 'A'; the zeroed array keeps the string
    // terminated.
    letters[0] = char(first + 64);
    if (second) letters[1] = char(second + 64);
  }
  QxtrFrameParams params{int32_t(m_params.BitrateIndex()), 0, int16_t((options & kOptDtx) ? 1 : 0)};
  uint8_t packet[kQxtrMaxPacketBytes];
  const size_t n = QxtrEncodePacket(m_memory, m_history, pcm, int(frames), &params, int16_t(activity ? 1 : 0),
                                    (options & kOptRedundancy) && first, letters, packet);
  // The packet is built in a local buffer and copied once its size has passed, so a failure leaves
  // payload untouched. No payload capacity is passed in: the caller must provide
  // GetPayloadSize(frames) bytes.
  if (n == 0 || n > GetPayloadSize(frames)) return 0;
  for (size_t i = 0; i < n; ++i) payload[i] = packet[i];
  return uint32_t(n);
}

bool tQxtrEncoder::CopyStateFrom(tiAudioEncoder* other) {
  // Equal classes make the cast below valid. Just the core state is copied; rate control, frame
  // history and parameters remain this encoder's own.
  if (!other || other->GetClass() != GetClass()) return false;
  return QXTR_CopyState(static_cast<tQxtrEncoder*>(other)->m_memory, m_memory) == 0;
}

void tQxtrEncoder::SetOptionBits(uint32_t mask, uint32_t values) {
  tsAudioCodecParams p{sizeof(tsAudioCodecParams), PARAM_OPTIONS, m_params.BitrateIndex(), mask, values};
  tParamsWriter direct;
  m_params.Set(&direct, &p);
}

bool tQxtrEncoder::SetRateControl(const tsCodecControl* control) {
  if (!control) return false;
  if (control->Flags & (CTRL_BITRATE | CTRL_LOSS)) {
    // Mode selection needs both figures, so the one not given keeps its last value. fields carries
    // over CTRL_LEVEL and marks what this call supplies.
    int32_t bitrate = m_bitrate, loss = m_loss;
    uint32_t fields = m_setFields & CTRL_LEVEL;
    if (control->Flags & CTRL_BITRATE) {
      bitrate = control->Bitrate < 7700 ? 7700 : control->Bitrate;
      fields |= CTRL_BITRATE;
    }
    if (control->Flags & CTRL_LOSS) {
      loss = control->LossPercent > 30 ? 30 : control->LossPercent;
      fields |= CTRL_LOSS;
    }
    QxtrModeRequest request{float(bitrate) / 1000.0f, loss};
    int32_t rateIndex = 0;
    char letters[4] = {};
    // Members are updated after this succeeds, so a refused request leaves the earlier settings in
    // force and skips any level given with it.
    if (QXTR_SelectMode(m_rate, &request, &rateIndex, letters) != 0) return false;
    m_bitrate = bitrate;
    m_loss = loss;
    m_setFields = fields;
    m_params.SetBitrateIndex(uint32_t(rateIndex));
    // Reverses the conversion in Encode: 'D' becomes 4. The letters take effect when
    // kOptRedundancy is also set, which this method leaves alone.
    const uint32_t a = letters[0] ? uint32_t(letters[0] - 'A' + 1) : 0;
    const uint32_t b = letters[1] ? uint32_t(letters[1] - 'A' + 1) : 0;
    SetOptionBits(kProtectionMask, (a << 16) | (b << 20));
  }
  // Runs after mode selection, so an explicit level replaces the letters chosen there. Level 9 has
  // the pair (6, 1) and stores 0x160000.
  if (control->Flags & CTRL_LEVEL) {
    m_level = control->Level > 13 ? 13 : (control->Level < 0 ? 0 : control->Level);
    m_setFields |= CTRL_LEVEL;
    SetOptionBits(kProtectionMask,
                  (uint32_t(kLevelLetters[m_level][0]) << 16) | (uint32_t(kLevelLetters[m_level][1]) << 20));
  }
  return true;
}

bool tQxtrEncoder::GetRateControl(tsCodecControl* control) {
  if (!control) return false;
  // On entry Flags names the fields wanted; on return it keeps those that were set, and the others
  // read 0.
  control->Flags &= m_setFields;
  control->Bitrate = (control->Flags & CTRL_BITRATE) ? m_bitrate : 0;
  control->LossPercent = (control->Flags & CTRL_LOSS) ? m_loss : 0;
  control->Level = (control->Flags & CTRL_LEVEL) ? m_level : 0;
  return true;
}

tQxtrDecoder::tQxtrDecoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info)
    : tAudioDecoderBase(cls, info, RATE_CODE_16000, 1), m_memory(NewCoreState()) {
  if (!Ready()) VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": decoder state not available", info->name);
}

tQxtrDecoder::~tQxtrDecoder() { delete[] m_memory; }

uint32_t tQxtrDecoder::Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length,
                              bool conceal) {
  if (!pcm) return 0;
  // Concealment ignores the payload and produces one frame. Mode 1 marks it missing, and the
  // cursor gets a dummy byte to point at.
  if (conceal) {
    if (capacity < 640) return Drop(DROP_OVERLONG);
    QxtrFrameParams params{0, 0, 0};
    QxtrDecodeControl control{0, 1};
    uint8_t none = 0;
    QxtrBitCursor r{&none, 0};
    return QXTR_DecodeFrame(m_memory, pcm, &params, &control, &r) == 0 ? 640 : 0;
  }
  if (!payload || length == 0) return Drop(DROP_EMPTY);
  // The header is read from a zero-padded copy, so a payload under four bytes is not overrun. The
  // position check below then catches a header that ran into the padding: with length 1, any
  // position above 8 is truncated.
  uint8_t head[4] = {};
  for (uint32_t i = 0; i < length && i < 4; ++i) head[i] = payload[i];
  QxtrBitCursor r{head, 0};
  QxtrPacketHeader h;
  if (QXTR_ReadFrameHeader(&r, &h) != 0) return Drop(DROP_MALFORMED);
  if (r.pos > 8 * int64_t(length)) return Drop(DROP_TRUNCATED);
  // QxtrDecodePacket is not told the capacity, so the frame count must be checked first; four
  // frames need 2560 bytes. The product is 64-bit so it cannot wrap.
  if (uint64_t(h.count) * 640 > capacity) return Drop(DROP_OVERLONG);
  if (h.params.rateIndex <= kQxtrMaxRateIndex) m_params.SetBitrateIndex(uint32_t(h.params.rateIndex));
  const size_t samples = QxtrDecodePacket(m_memory, pcm, payload, length);
  // A rate index above 5 is not stored in m_params, yet the packet is still tried; the index
  // decides the drop reason if no samples result.
  if (samples == 0) return Drop(h.params.rateIndex > kQxtrMaxRateIndex ? DROP_MALFORMED : DROP_TRUNCATED);
  return uint32_t(samples * 2);
}

uint32_t tQxtrDecoder::DecodeRecover(int16_t* pcm, uint32_t capacity, const uint8_t* const* packets,
                                     const uint32_t* lengths, uint32_t count) {
  // Room for four frames is required however few are recovered. Packets after the third are
  // ignored.
  if (!pcm || !packets || !lengths || count == 0 || capacity < 4 * 640) return 0;
  const uint8_t* list[3] = {};
  size_t sizes[3] = {};
  for (uint32_t i = 0; i < count && i < 3; ++i) {
    list[i] = packets[i];
    sizes[i] = lengths[i];
  }
  const size_t samples = QxtrDecodeRecovered(m_memory, pcm, list, sizes, int(count < 3 ? count : 3));
  return uint32_t(samples * 2);
}
