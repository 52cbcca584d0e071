// The "AAC" codec classes: AAC LC at 22050 Hz mono, 64 kbit/s, one ADTS
// frame of 1024 samples per packet, over our AAC encoder and the MPEG-4
// audio decoder.
#include "engine/codecs/mpegaudio/classes/aac_classes.h"
#include "engine/codecs/mpegaudio/classes/class_sets.h"
#include "engine/codecs/mpegaudio/classes/frame_gatherer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpegaudio/aacenc/aac_encoder.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/codecs/codec_infos.h"

namespace {

// Wraps the AAC encoder and the MPEG-4 decoder as voice codec classes, and supplies the table set
// lookup that the MP2 classes use too. Each constructor finds its sets, sizes the state and
// scratch blocks and initialises them; if a step fails, m_state is left empty, and that emptiness
// is what Ready, OnParamsChanged, Encode and Decode test. The encoder collects samples into whole
// frames before coding, while the decoder handles one payload per call and returns mono PCM. A
// test hook, held in an atomic pointer, can replace both the lookup and the decoder configuration.
enum : uint32_t { kRate = 22050, kBitRate = 64000, kDecodeSamples = 4096 };

// Null means the installed sets are used. Just the pointer is stored, so the hook object itself is
// not copied.
std::atomic<const AacClassesTestHook*> g_hook{nullptr};

const CodecTableSet* FindSet(const char* name) { return MpaClasses_FindSet(name); }

// Owns the blocks the encoder works in. The PCM gatherer carries samples over between calls, so
// one instance serves one stream.
class tAacEncoder : public tAudioEncoderBase {
 public:
  tAacEncoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioEncoderBase(cls, info, RATE_CODE_22050) {
    const CodecTableSet* set = FindSet("mpeg4-aac");
    if (!set) {
      VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": encoder not available without the mpeg4-aac table set", info->name);
      return;
    }
    AacEncConfig c{};
    c.objectType = 2;
    c.transport = 1;  // ADTS
    c.bitRate = kBitRate;
    c.channels = 1;
    c.sampleRate = kRate;
    const int32_t stateSize = AacEnc_GetStateSize(&c), scratchSize = AacEnc_GetScratchSize(&c);
    // A rejected configuration gives a negative size; returning here leaves m_state empty and the
    // encoder not ready.
    if (stateSize <= 0 || scratchSize <= 0) return;
    // 64-bit elements give the blocks 8-byte alignment, and the extra element covers the
    // division's remainder: 7992 bytes become 1000 elements.
    m_state.assign(size_t(stateSize) / 8 + 1, 0);
    m_scratch.assign(size_t(scratchSize) / 8 + 1, 0);
    const int32_t frame = AacEnc_Init(m_state.data(), &c, set);
    if (frame <= 0) {
      VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": encoder set-up failed (%d)", info->name, int(frame));
      // The block was allocated before set-up failed, so it is emptied again to mark the encoder
      // unusable.
      m_state.clear();
      return;
    }
    m_frameSamples = uint32_t(frame);
    m_frames.SetFrame(m_frameSamples);
  }
  // Gathers samples into whole frames; leftovers wait for the next call.
  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t, uint32_t) override {
    if (m_state.empty()) return 0;
    // A call may yield no frame or several. 3000 bytes are 1500 samples: one frame is coded and
    // 476 samples wait; another 3000 bytes make 1976, again one frame, with 952 left.
    return m_frames.Put(pcm, pcmBytes / 2, payload, [this](const int16_t* frame, uint8_t* out) {
      int32_t length = 0;
      // Flags of 0 leave LTP, TNS, PNS, mid/side and the reservoir off. The unit lies inside
      // m_state, where the next frame of this same call would overwrite it, hence the copy.
      const uint8_t* unit = AacEnc_EncodeFrame(m_state.data(), m_scratch.data(), frame, 0, &length);
      if (!unit || length <= 0) return 0u;
      std::memcpy(out, unit, size_t(length));
      return uint32_t(length);
    });
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return m_frameSamples * 2 * frames; }
  // One byte per sample, 1024 a frame, which is above the 832 bytes the encoder reserves for a
  // mono frame's output.
  uint32_t GetPayloadSize(uint32_t frames) const override { return m_frameSamples * frames; }
  bool OnParamsChanged(bool, uint32_t, uint32_t) override { return !m_state.empty(); }
  bool Ready() const { return !m_state.empty(); }

 private:
  std::vector<uint64_t> m_state, m_scratch;
  tFrameGatherer m_frames;
  // Preset so that the size queries have an answer even when set-up failed.
  uint32_t m_frameSamples = 1024;
};

// AAC LC, 22050 Hz mono, behind the ADTS header the encoder class writes.
Mpeg4AudioConfig OwnConfig() {
  Mpeg4AudioConfig c;
  std::memset(&c, 0, sizeof c);
  c.sampleRate = kRate;
  c.objectType = 2;
  c.channelConfig = 1;
  c.maxOutputChannels = 1;
  // The low twelve bits, 0x5c4, read 01 0111 0 001 00: profile 1 (object type 2 less one), rate
  // index 7, one channel. They repeat the fields above, so a change of rate or channels has to be
  // made in both places.
  c.adtsFixedHeader = 0xfff95c4;  // MPEG-4, no CRC, LC, 22050 Hz, one channel
  c.transportType = kMpeg4TransportAdts;
  return c;
}

// Decodes whatever its configuration describes and hands back the first channel. Of the six table
// sets it looks up, it insists on the AAC one; the others may be null.
class tAacDecoder : public tAudioDecoderBase {
 public:
  tAacDecoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioDecoderBase(cls, info, RATE_CODE_22050, 1) {
    Mpeg4AudioTableSets sets{};
    sets.aac = FindSet("mpeg4-aac");
    sets.sbrPs = FindSet("mpeg4-sbr-ps");
    sets.twinvq = FindSet("mpeg4-twinvq");
    sets.celp = FindSet("mpeg4-celp");
    sets.bsac = FindSet("mpeg4-bsac");
    sets.hvxc = FindSet("mpeg4-hvxc");
    if (!sets.aac) {
      VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": decoder not available without the mpeg4-aac table set", info->name);
      return;
    }
    const AacClassesTestHook* hook = g_hook.load();
    const Mpeg4AudioConfig config = hook && hook->decoderConfig ? *hook->decoderConfig : OwnConfig();
    m_state.assign(Mpeg4AudioDec_GetStateSize() / 8 + 1, 0);
    m_scratch.assign(Mpeg4AudioDec_GetScratchSize() / 8 + 1, 0);
    const int result = Mpeg4AudioDec_InitWithSets(State(), &config, sizeof config, 1, sets);
    if (result != kMpeg4Ok) {
      // Name the sets not installed: the configuration may need one of them.
      std::string missing;
      const std::pair<const char*, const CodecTableSet*> named[] = {
          {"mpeg4-sbr-ps", sets.sbrPs}, {"mpeg4-twinvq", sets.twinvq}, {"mpeg4-celp", sets.celp},
          {"mpeg4-bsac", sets.bsac},    {"mpeg4-hvxc", sets.hvxc}};
      // Joins the absent optional sets with commas, for instance "mpeg4-celp, mpeg4-hvxc". With
      // none absent, the log line ends after the result code.
      for (const auto& n : named)
        if (!n.second) missing += std::string(missing.empty() ? "" : ", ") + n.first;
      VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": decoder set-up failed (%d)%s%s", info->name, result,
                     missing.empty() ? "" : "; table sets not installed: ", missing.c_str());
      m_state.clear();
      return;
    }
    m_output.assign(kDecodeSamples, 0);
  }
  // One access unit; several channels come back as the first one.
  uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool) override {
    if (m_state.empty()) return 0;
    if (!payload || length == 0) return Drop(DROP_EMPTY);
    Mpeg4AudioFrameInfo info{};
    if (Mpeg4AudioDec_DecodeFrame(State(), m_scratch.data(), nullptr, payload, length, m_output.data(),
                                  uint32_t(m_output.size() * sizeof(int16_t)), &info) != kMpeg4Ok)
      return Drop(DROP_MALFORMED);
    // A count of zero or less becomes 0, so such a frame returns 0 bytes instead of wrapping to a
    // huge length.
    const uint32_t n = info.samplesPerChannel > 0 ? uint32_t(info.samplesPerChannel) : 0;
    const uint32_t channels = info.channelsWritten > 1 ? uint32_t(info.channelsWritten) : 1;
    // Capacity is in bytes and is checked before the first write. The 64-bit product cannot wrap.
    if (uint64_t(n) * 2 > capacity) return Drop(DROP_OVERLONG);
    // Steps over the interleaved output: with two channels it reads samples 0, 2, 4 and so on.
    for (uint32_t i = 0; i < n; ++i) pcm[i] = m_output[size_t(i) * channels];
    return 2 * n;
  }
  // A frame decodes to 1024 samples.
  uint32_t GetPcmSize(uint32_t frames) const override { return 2048 * frames; }
  bool OnParamsChanged(bool, uint32_t, uint32_t) override { return !m_state.empty(); }
  bool Ready() const { return !m_state.empty(); }

 private:
  // Callers check that m_state is not empty first, or call it just after the assignment.
  Mpeg4AudioDecState* State() { return reinterpret_cast<Mpeg4AudioDecState*>(m_state.data()); }

  std::vector<uint64_t> m_state, m_scratch;
  std::vector<int16_t> m_output;
};

const tDecoderClassOf<tAacDecoder> kDecoder(&g_InfoAac, false);
const tEncoderClassOf<tAacEncoder> kEncoder(&g_InfoAac);

}  // namespace

// The constructors read the hook, so an existing encoder or decoder keeps the sets it was built
// with.
void AacClasses_SetTestHook(const AacClassesTestHook* hook) { g_hook.store(hook); }

const CodecTableSet* MpaClasses_FindSet(const char* name) {
  // While a hook is set the installed sets are not consulted, even if its find is null; the lookup
  // then answers null.
  if (const AacClassesTestHook* hook = g_hook.load()) return hook->find ? hook->find(name) : nullptr;
  const CodecTableSet* set = CodecTables_Find(name);
  // An installed set of another kind counts as absent, which keeps test tables out of normal use.
  return set && set->kind() == CodecSetKind::kStandard ? set : nullptr;
}

const tiAudioDecoderClass& g_AacDecoderClass = kDecoder;
const tiAudioEncoderClass& g_AacEncoderClass = kEncoder;
