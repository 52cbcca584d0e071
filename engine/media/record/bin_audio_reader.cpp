/*
 * Turns a sound source into PCM. For a container source, Create skips to the first header mark,
 * ReadHeader picks a stage for the header's kind, and Read then alternates: it hands out the
 * samples the stage holds, and when those run out it parses the next header or record and lets the
 * stage decode it. Container bytes come through Take, whose running count m_consumed is what the
 * limit on fruitless bytes is measured against. PCM sources bypass both the stages and the
 * read-ahead buffer.
 */
#include "engine/media/record/bin_audio_reader.h"

#include <string.h>

#include <vector>

#include "engine/media/record/bin_audio_format.h"
#include "engine/media/record/sound_source.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/voice/table/audio_codec_table.h"

namespace {

// Source bytes a search or a read may take without a sample coming of them;
// a looping source of a stream that decodes to nothing ends there.
const uint64_t kFruitlessBytes = 1 << 16;

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

}  // namespace

// Decoded samples waiting to be read, and what a record becomes.
class tBinAudioReader::tStage {
 public:
  virtual ~tStage() = default;
  // Takes up to n bytes of decoded PCM; answers the bytes taken.
  uint32_t ReadDecoded(uint8_t* out, uint32_t n) {
    const uint32_t take = n < m_held ? n : m_held;
    memcpy(out, m_data.data() + m_at, take);
    m_at += take;
    m_held -= take;
    if (m_held == 0) m_at = 0;
    return take;
  }
  uint32_t Held() const { return m_held; }
  virtual void Decode(const uint8_t* record, uint32_t length) = 0;
  // True when the header is this stage's kind (and takes its mode).
  virtual bool Accept(const uint8_t* header, const uint8_t* extra) = 0;
  virtual uint32_t GetRateCode(uint32_t sourceRate) const = 0;

 protected:
  std::vector<uint8_t> m_data;
  uint32_t m_at = 0, m_held = 0;
};

namespace {

class tQxtrStage : public tBinAudioReader::tStage {
 public:
  ~tQxtrStage() override {
    if (m_decoder) m_decoder->Release();
  }
  bool Accept(const uint8_t* h, const uint8_t* extra) override {
    // Bytes 2 and 3 hold the version, low byte first, byte 4 the count of extra bytes and byte 5
    // the kind. The header FF AC 01 00 02 10 78 and a mode byte passes: version 1, two extra
    // bytes, QX-TR.
    if (h[5] != kBinKindQxtr || Le16(h + 2) != kBinVersion || h[4] < 2 || extra[0] != kBinCodecQxtr) return false;
    // A new header starts the decoder afresh at its mode.
    if (m_decoder) m_decoder->Release();
    m_decoder = nullptr;
    const tiAudioDecoderClass* cls = AudioCodec_GetDecoderClass(uint32_t(CT_QXTR_V2_5));
    if (cls) m_decoder = cls->Create();
    if (m_decoder) {
      tsAudioCodecParams params = {sizeof(tsAudioCodecParams), PARAM_BITRATE, extra[1], 0, 0};
      m_decoder->SetParams(&params);
      m_frameBytes = m_decoder->GetPcmSize(1);
    }
    // One decoded frame long, the same m_frameBytes that Decode passes as its limit. Without a
    // decoder the header is still accepted, and its records decode to nothing.
    m_data.assign(m_frameBytes, 0);
    m_at = m_held = 0;
    return true;
  }
  void Decode(const uint8_t* record, uint32_t length) override {
    m_at = 0;
    // One frame a record: one that would decode to more is dropped.
    m_held = m_decoder ? m_decoder->Decode(reinterpret_cast<int16_t*>(m_data.data()), m_frameBytes, record, length,
                                           false)
                       : 0;
  }
  uint32_t GetRateCode(uint32_t) const override { return 4; }

 private:
  tiAudioDecoder* m_decoder = nullptr;
  uint32_t m_frameBytes = 640;
};

class tPcmStage : public tBinAudioReader::tStage {
 public:
  bool Accept(const uint8_t* h, const uint8_t*) override {
    return h[5] == kBinKindPcm && Le16(h + 2) == kBinVersion && h[4] == 0;
  }
  void Decode(const uint8_t* record, uint32_t length) override {
    // Rounded down to a multiple of four bytes: a 10-byte record yields 8 bytes, which is four
    // samples.
    const uint32_t whole = length & ~3u;
    if (m_data.size() < whole) m_data.resize(whole);
    m_at = 0;
    m_held = whole;
    int16_t* out = reinterpret_cast<int16_t*>(m_data.data());
    // Built byte by byte, so the samples end up in host order on any machine.
    for (uint32_t i = 0; i < whole / 2; ++i) out[i] = int16_t(Le16(record + 2 * i));
  }
  uint32_t GetRateCode(uint32_t sourceRate) const override { return sourceRate; }
};

}  // namespace

tBinAudioReader::tBinAudioReader(record::tSoundSource* source) : m_source(source) {}

tBinAudioReader::~tBinAudioReader() = default;

tBinAudioReader* tBinAudioReader::Create(record::tSoundSource* source) {
  tBinAudioReader* r = new tBinAudioReader(source);
  if (!source || source->IsPcm()) return r;
  uint8_t byte = 0;
  // Bytes ahead of the first mark are discarded. If no mark turns up within 65536 bytes, or the
  // source ends first, the reader is returned without a stage.
  while (r->m_consumed < kFruitlessBytes && r->TakeByte(&byte))
    if (byte == kBinHeaderMark) {
      r->ReadHeader();
      break;
    }
  return r;
}

uint32_t tBinAudioReader::GetRateCode() const {
  const uint32_t rate = m_source ? m_source->GetRateCode() : 4;
  return m_stage ? m_stage->GetRateCode(rate) : rate;
}

uint32_t tBinAudioReader::Take(uint8_t* out, uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    if (m_inputHeld == 0) {
      m_inputAt = 0;
      m_inputHeld = m_source->Read(m_input, sizeof m_input);
      if (m_inputHeld > sizeof m_input) m_inputHeld = sizeof m_input;
      if (m_inputHeld == 0) break;
    }
    const uint32_t take = n - done < m_inputHeld ? n - done : m_inputHeld;
    memcpy(out + done, m_input + m_inputAt, take);
    m_inputAt += take;
    m_inputHeld -= take;
    done += take;
  }
  // Counts the bytes handed out, not those still waiting in m_input.
  m_consumed += done;
  return done;
}

void tBinAudioReader::ReadHeader() {
  uint8_t h[kBinHeaderBytes] = {kBinHeaderMark};
  uint8_t extra[256] = {};
  // The count byte is at most 255, so the extra bytes fit. A header cut short leaves no stage.
  if (Take(h + 1, kBinHeaderBytes - 1) != kBinHeaderBytes - 1 || Take(extra, h[4]) != h[4]) {
    m_stage.reset();
    return;
  }
  // A further header of the same kind keeps the stage object, which resets itself in Accept.
  // Otherwise a new stage is tried, and a header that it refuses too leaves none.
  if (m_stage && m_stage->Accept(h, extra)) return;
  m_stage.reset();
  if (h[5] == kBinKindQxtr) m_stage.reset(new tQxtrStage);
  else if (h[5] == kBinKindPcm) m_stage.reset(new tPcmStage);
  if (m_stage && !m_stage->Accept(h, extra)) m_stage.reset();
}

uint32_t tBinAudioReader::Read(void* buffer, uint32_t bytes) {
  if (!m_source) return 0;
  if (m_source->IsPcm()) return m_source->Read(buffer, bytes);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  uint64_t fruitful = m_consumed;  // source position of the last samples
  std::vector<uint8_t> record;
  while (done < bytes) {
    if (m_stage && m_stage->Held()) {
      done += m_stage->ReadDecoded(out + done, bytes - done);
      fruitful = m_consumed;
      continue;
    }
    // Checked with no samples held, so a source that loops over undecodable data ends the read
    // after 65536 bytes instead of spinning.
    if (m_consumed - fruitful >= kFruitlessBytes) break;
    uint8_t first = 0;
    if (!TakeByte(&first)) break;
    if (first == kBinHeaderMark) {
      ReadHeader();
      continue;
    }
    uint32_t length = first;
    // Two-byte form, high bits first: 0x81 0x2C gives (1 << 8) | 0x2C = 300. A first byte of 0xFF
    // was taken as a header mark above, so the form tops out at 0x7EFF.
    if (first & 0x80) {
      uint8_t second = 0;
      if (!TakeByte(&second)) break;
      length = (uint32_t(first & 0x7F) << 8) | second;
    }
    if (length == 0) break;
    record.resize(length);
    // The record is taken before the stage is tested, so without a stage the source still stands
    // at the next item when the read ends.
    if (Take(record.data(), length) != length || !m_stage) break;
    m_stage->Decode(record.data(), length);
  }
  return done;
}
