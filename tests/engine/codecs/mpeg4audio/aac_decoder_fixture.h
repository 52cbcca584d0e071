#pragma once
// A decoder instance over caller blocks for the AAC decoder tests, with
// the tree's mpeg4-aac test table set.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_decoder_state.h"
#include "engine/codecs/mpeg4audio/aac_tools.h"
#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"
#include "tests/support/aac_test_writer.h"
#include "tests/support/codec_test_tables.h"

namespace aac_test {

constexpr int kIndex44 = 4;  // 44100 Hz

// The decoder's view of the test set; a set that does not load ends the
// program with its log line.
inline const AacTableView& AacSetView() {
    static const AacTableView view = [] {
        AacTableView v{};
        if (!AacTables_FromSet(TestCodecTables("mpeg4-aac"), &v)) {
            std::fprintf(stderr, "mpeg4-aac test set unusable: %s\n", TestCodecTablesError("mpeg4-aac").c_str());
            std::abort();
        }
        return v;
    }();
    return view;
}

inline Mpeg4AudioConfig RawConfig(int objectType, uint32_t rate, int channelConfig) {
    Mpeg4AudioConfig c;
    std::memset(&c, 0, sizeof c);
    c.objectType = static_cast<uint8_t>(objectType);
    c.sampleRate = rate;
    c.channelConfig = static_cast<uint8_t>(channelConfig);
    c.maxOutputChannels = static_cast<uint8_t>(channelConfig > 6 ? 6 : channelConfig);
    return c;
}

class TestDecoder {
public:
    TestDecoder() : m_state(Mpeg4AudioDec_GetStateSize() / 8 + 1), m_scratch(Mpeg4AudioDec_GetScratchSize() / 8 + 1) {}

    int Init(const Mpeg4AudioConfig& config) {
        return Mpeg4AudioDec_Init(state(), &config, sizeof config, 1, TestCodecTables("mpeg4-aac"));
    }
    // Decodes one access unit; pcm receives the interleaved 16-bit samples.
    int Decode(const std::vector<uint8_t>& unit, std::vector<int16_t>* pcm, const Mpeg4AudioHook* hook = nullptr,
               uint32_t outputSize = 6 * 2048 * 3) {
        m_output.assign(outputSize / 2 + 1, 0);
        std::memset(&info, 0, sizeof info);
        const int result = Mpeg4AudioDec_DecodeFrame(state(), m_scratch.data(), hook, unit.data(),
                                                     static_cast<uint32_t>(unit.size()), m_output.data(), outputSize,
                                                     &info);
        if (pcm) {
            pcm->clear();
            if (result == 0) {
                pcm->assign(m_output.begin(), m_output.begin() + info.samplesPerChannel * info.channelsWritten);
            }
        }
        return result;
    }
    Mpeg4AudioDecState* state() { return reinterpret_cast<Mpeg4AudioDecState*>(m_state.data()); }
    const uint8_t* outputBytes() const { return reinterpret_cast<const uint8_t*>(m_output.data()); }

    Mpeg4AudioFrameInfo info{};

private:
    std::vector<uint64_t> m_state;
    std::vector<uint64_t> m_scratch;
    std::vector<int16_t> m_output;
};

// The spectra the hook sees before the inverse transform.
struct Captured {
    std::vector<int32_t> data;
    int length = 0, count = 0;
};
inline void Capture(void* data, int32_t domain, int32_t length, int32_t count, int32_t, int32_t, void* user) {
    auto* c = static_cast<Captured*>(user);
    if (domain != 0) return;
    c->length = length;
    c->count = count;
    c->data.assign(static_cast<int32_t*>(data), static_cast<int32_t*>(data) + length * count);
}

// A long window whose first maxSfb bands hold ones in one codebook.
inline IcsContent FlatContent(int maxSfb, int codebook, int globalGain) {
    IcsContent c;
    const AacBandOffsets& bands = AacSetView().longBands[kIndex44];
    c.maxSfb = maxSfb;
    c.globalGain = globalGain;
    c.codebooks.assign(bands.count, 0);
    c.scaleFactors.assign(bands.count, 0);
    for (int b = 0; b < maxSfb; ++b) {
        c.codebooks[b] = codebook;
        c.scaleFactors[b] = globalGain;
        for (int k = bands.offsets[b]; k < bands.offsets[b + 1]; ++k) c.q[k] = 1;
    }
    return c;
}

}  // namespace aac_test
