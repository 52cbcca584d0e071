// Two TwinVQ streams decoded on two threads at once give what each gives
// alone: no state is shared between decoders.
#include <thread>

#include "tests/engine/codecs/mpeg4audio/twinvq/test_twinvq_fixture.h"
#include "tests/support/twinvq_test_writer.h"

namespace {

// Encodes a mono and a stereo stream of six frames each, decodes each alone, then decodes both at
// once on two threads and expects identical spectra. MakeStream keeps the settings beside the
// access units so that Decode can build a matching decoder state from the Stream alone. The
// threads share only the const streams and whatever the library holds globally.
struct Stream {
    uint32_t rate;
    uint8_t rateIndex, channels;
    uint32_t bytes;
    std::vector<std::vector<uint8_t>> units;
};

Stream MakeStream(uint32_t rate, uint8_t rateIndex, uint8_t channels, uint32_t bytes, uint32_t seed) {
    Stream s{rate, rateIndex, channels, bytes, {}};
    auto state = MakeState(rate, rateIndex, channels, 0);
    TwinVqTestEncoder encoder(*state, bytes);
    for (int f = 0; f < 6; ++f) {
        std::vector<double> target;
        for (int ch = 0; ch < channels; ++ch) {
            // Seeds step by three per frame, so two channels never reuse one: seed 40 gives 40 and
            // 41, then 43 and 44. Frames 2 and 5 use sequence 2.
            const auto x = TestSpectrum(seed + f * 3 + ch, TwinVqDec_CodedCount(encoder.state().bandwidth, 1024), f % 3 == 2);
            target.insert(target.end(), x.begin(), x.end());
        }
        s.units.push_back(encoder.Encode(target.data(), f % 3 == 2 ? 2 : 0));
    }
    return s;
}

std::vector<int32_t> Decode(const Stream& s) {
    auto state = MakeState(s.rate, s.rateIndex, s.channels, 0);
    std::vector<int32_t> pcm;
    auto out = std::make_unique<TwinVqOutput>();
    for (int round = 0; round < 20; ++round) {
        // A fresh state each round makes every round start from frame 0; only the last round's
        // output is returned, and the repeats lengthen the time both threads overlap.
        state = MakeState(s.rate, s.rateIndex, s.channels, 0);
        pcm.clear();
        for (const auto& u : s.units) {
            TwinVqDec_DecodeFrame(state.get(), u.data(), static_cast<uint32_t>(u.size()), out.get());
            for (int ch = 0; ch < s.channels; ++ch) pcm.insert(pcm.end(), out->spectrum[ch], out->spectrum[ch] + 1024);
        }
    }
    return pcm;
}

}  // namespace

TEST(TwinVqThreads, TwoStreamsOnTwoThreadsDecodeAsAlone) {
    ASSERT_NE(AacSet(), nullptr);
    ASSERT_NE(TwinVqSet(), nullptr);
    const Stream a = MakeStream(16000, 8, 1, 128, 1), b = MakeStream(22050, 7, 2, 350, 40);
    const std::vector<int32_t> aloneA = Decode(a), aloneB = Decode(b);
    std::vector<int32_t> togetherA, togetherB;
    std::thread ta([&] { togetherA = Decode(a); });
    std::thread tb([&] { togetherB = Decode(b); });
    // Both joins must come before the comparisons, which read vectors the threads write.
    ta.join();
    tb.join();
    EXPECT_EQ(togetherA, aloneA);
    EXPECT_EQ(togetherB, aloneB);
    // Equal results would prove little if the decoder put out only zeros.
    EXPECT_NE(aloneA, std::vector<int32_t>(aloneA.size(), 0));
}
