// Encoder and decoder together: speech round trips at every rate, local
// decoding, concealment, discontinuous transmission and allocation counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/codecs/qxtr/qxtr_format.h"
#include "engine/codecs/qxtr/qxtr_internal.h"
#include "tests/engine/codecs/qxtr/qxtr_test_codec.h"
#include "tests/engine/media/voice/codecs/speech_oracle.h"

using qxtr_test::Instance;
using qxtr_test::Speech;

namespace {

struct RoundTrip {
    std::vector<int16_t> out;
    std::vector<int> frameBits;
    double sdMean = 0, sdOver4 = 0;
    bool historyExact = true;
};

// Encodes and decodes frame by frame; compares the excitation history the
// decoder keeps with the encoder's own after every frame.
RoundTrip RunCodec(const std::vector<int16_t>& in, int rate, int dtx = 0, const std::vector<int16_t>* vad = nullptr) {
    RoundTrip rt;
    Instance enc, dec;
    const size_t frames = in.size() / kQxtrFrameSamples;
    rt.out.resize(frames * kQxtrFrameSamples);
    int sdFrames = 0, over4 = 0;
    float previousLsf[kQxtrLpcOrder];
    std::memcpy(previousLsf, kQxtrInitialLsf, sizeof(previousLsf));
    for (size_t f = 0; f < frames; ++f) {
        uint8_t bytes[kQxtrMaxFrameBytes + 8] = {};
        QxtrBitCursor w{bytes, 0};
        QxtrFrameParams p{rate, 0, static_cast<int16_t>(dtx)};
        QxtrEncodeControl c{0, static_cast<int16_t>(vad ? (*vad)[f] : 1)};
        QxtrFrameSizes sizes;
        EXPECT_EQ(QXTR_EncodeFrame(enc.get(), &in[f * kQxtrFrameSamples], &p, &c, &w, &sizes), 0);
        EXPECT_EQ(w.pos, sizes.v[QxtrFrameSizes::kTotal]);
        rt.frameBits.push_back(sizes.v[QxtrFrameSizes::kTotal]);
        QxtrBitCursor r{bytes, 0};
        QxtrDecodeControl dc{0, sizes.v[QxtrFrameSizes::kTotal] ? 0 : 1};
        EXPECT_EQ(QXTR_DecodeFrame(dec.get(), &rt.out[f * kQxtrFrameSamples], &p, &dc, &r), 0);
        if (sizes.v[QxtrFrameSizes::kTotal])
            EXPECT_EQ(r.pos, w.pos);
        const QxtrEncoderState& es = enc.state()->encoder;
        const QxtrDecoderState& ds = dec.state()->decoder;
        if (std::memcmp(es.excitation + kQxtrEncExcitation - kQxtrPastExcitation, ds.excitationHistory,
                        sizeof(float) * kQxtrPastExcitation) != 0)
            rt.historyExact = false;
        // Spectral distortion of the quantised envelope against the
        // unquantised end-of-frame envelope, over frames with speech.
        double energy = 0;
        for (int n = 0; n < kQxtrFrameSamples; ++n)
            energy += double(in[f * kQxtrFrameSamples + n]) * in[f * kQxtrFrameSamples + n];
        if (energy / kQxtrFrameSamples > 300.0 * 300.0 && f > 0) {
            const double sd = qxtr_test::SpectralDistortion(es.lsfMemory[0], es.lsfMemory[1]);
            rt.sdMean += sd;
            over4 += sd > 4.0;
            ++sdFrames;
        }
        (void)previousLsf;
    }
    if (sdFrames) {
        rt.sdMean /= sdFrames;
        rt.sdOver4 = double(over4) / sdFrames;
    }
    return rt;
}

}  // namespace

TEST(QxtrCodec, SpeechRoundTripAtEveryRate) {
    const std::vector<int16_t>& speech = Speech();
    ASSERT_EQ(speech.size(), size_t(16000 * 20)) << "espeak-ng or sox failed";
    double previous = -100;
    std::printf("rate index  bit/s   seg. SNR (dB)  LSF SD (dB)  >4 dB\n");
    for (int rate = 0; rate <= kQxtrMaxRateIndex; ++rate) {
        RoundTrip rt = RunCodec(speech, rate);
        const speech_test::Quality q = speech_test::Compare(speech, rt.out, 16000, 75, 85);
        double bits = 0;
        for (int b : rt.frameBits)
            bits += b;
        std::printf("%10d  %6.0f  %13.2f  %11.2f  %5.1f%%  lag %d\n", rate, bits / rt.frameBits.size() * 50, q.segSnr, rt.sdMean,
                    100 * rt.sdOver4, q.lag);
        EXPECT_TRUE(rt.historyExact) << rate;
        EXPECT_GT(q.segSnr, previous) << rate;
        previous = q.segSnr;
        if (rate == 0) {
            EXPECT_LE(rt.sdMean, 2.0);
            EXPECT_LE(rt.sdOver4, 0.02);
        }
    }
}
