// Encoder and decoder together: speech round trips at every rate, local
// decoding, concealment, discontinuous transmission and allocation counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "engine/codecs/qxtr/qxtr_format.h"
#include "engine/codecs/qxtr/qxtr_internal.h"
#include "engine/codecs/qxtr/qxtr_redundancy.h"
#include "tests/engine/codecs/qxtr/qxtr_test_codec.h"
#include "tests/engine/media/voice/codecs/speech_oracle.h"

using qxtr_test::Instance;
using qxtr_test::Speech;

namespace {

// Results of one run. frameBits has one entry per frame, 0 where the encoder sent nothing. sdOver4
// is a fraction rather than a percentage, and both distortion values stay 0 when no frame is loud
// enough to be measured.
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
    // Samples after the last whole frame are neither coded nor returned.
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
        // An encoder frame of zero bits is handed on as a missing one (mode 1), so the decoder has
        // to produce the 20 ms by itself.
        QxtrDecodeControl dc{0, sizes.v[QxtrFrameSizes::kTotal] ? 0 : 1};
        EXPECT_EQ(QXTR_DecodeFrame(dec.get(), &rt.out[f * kQxtrFrameSamples], &p, &dc, &r), 0);
        if (sizes.v[QxtrFrameSizes::kTotal]) {
            EXPECT_EQ(r.pos, w.pos);
        }
        const QxtrEncoderState& es = enc.state()->encoder;
        const QxtrDecoderState& ds = dec.state()->decoder;
        // Compares the samples just before index kQxtrEncExcitation with the decoder's history bit
        // for bit. Rounding differences count as well, because both sides predict later frames
        // from these values and a small mismatch could grow. One mismatch clears the flag for the
        // whole run.
        if (std::memcmp(es.excitation + kQxtrEncExcitation - kQxtrPastExcitation, ds.excitationHistory,
                        sizeof(float) * kQxtrPastExcitation) != 0)
            rt.historyExact = false;
        // Spectral distortion of the quantised envelope against the
        // unquantised end-of-frame envelope, over frames with speech.
        double energy = 0;
        for (int n = 0; n < kQxtrFrameSamples; ++n)
            energy += double(in[f * kQxtrFrameSamples + n]) * in[f * kQxtrFrameSamples + n];
        // The gate is an RMS of 300, so a frame of 320 samples needs a sum of squares above 28.8
        // million. Pauses would otherwise weigh on the mean as much as speech. The first frame is
        // left out.
        if (energy / kQxtrFrameSamples > 300.0 * 300.0 && f > 0) {
            // Entry 1 is the quantised vector, the one the decoder also holds as previousLsf;
            // entry 0 is the vector before quantisation.
            const double sd = qxtr_test::SpectralDistortion(es.lsfMemory[0], es.lsfMemory[1]);
            rt.sdMean += sd;
            over4 += sd > 4.0;
            ++sdFrames;
        }
        (void)previousLsf;
    }
    // Without a measured frame the division would give NaN, so the zeros are left in place.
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
    // Starts below any plausible ratio so that rate 0 passes; from then on each rate must score
    // strictly higher than the one before it.
    double previous = -100;
    std::printf("rate index  bit/s   seg. SNR (dB)  LSF SD (dB)  >4 dB\n");
    for (int rate = 0; rate <= kQxtrMaxRateIndex; ++rate) {
        RoundTrip rt = RunCodec(speech, rate);
        const speech_test::Quality q = speech_test::Compare(speech, rt.out, 16000, 75, 85);
        double bits = 0;
        for (int b : rt.frameBits)
            bits += b;
        // Mean bits per frame times 50 frames a second gives the bit rate: 200 bits a frame would
        // print as 10000.
        std::printf("%10d  %6.0f  %13.2f  %11.2f  %5.1f%%  lag %d\n", rate, bits / rt.frameBits.size() * 50, q.segSnr, rt.sdMean,
                    100 * rt.sdOver4, q.lag);
        EXPECT_TRUE(rt.historyExact) << rate;
        EXPECT_GT(q.segSnr, previous) << rate;
        previous = q.segSnr;
        // The envelope limits are asserted for the lowest rate only: a mean of 2 dB, and at most 2
        // frames in 100 above 4 dB.
        if (rate == 0) {
            EXPECT_LE(rt.sdMean, 2.0);
            EXPECT_LE(rt.sdOver4, 0.02);
        }
    }
}

// The quantised envelope on voices the LSF tables never saw: the same
// bounds as on the training voice.
TEST(QxtrCodec, EnvelopeQuantiserHoldsOnHeldOutVoices) {
    for (const std::string& voice : qxtr_test::HeldOutVoices()) {
        const std::vector<int16_t>& speech = Speech(voice);
        ASSERT_EQ(speech.size(), size_t(16000 * 20)) << "espeak-ng or sox failed for " << voice;
        const RoundTrip rt = RunCodec(speech, 0);
        std::printf("voice %s: LSF SD %.2f dB, %.1f%% of frames over 4 dB\n", voice.c_str(), rt.sdMean,
                    100 * rt.sdOver4);
        // A mean of 0 would mean that no frame passed the loudness gate, and the upper limits
        // below would then hold without having tested anything.
        EXPECT_GT(rt.sdMean, 0.0) << voice;
        EXPECT_LE(rt.sdMean, 2.0) << voice;
        EXPECT_LE(rt.sdOver4, 0.02) << voice;
        EXPECT_TRUE(rt.historyExact) << voice;
    }
}

namespace {

// Root mean square in sample units. n must not be 0, as it divides the sum.
double Rms(const int16_t* x, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; ++i)
        e += double(x[i]) * x[i];
    return std::sqrt(e / n);
}

}  // namespace

// Runs speech followed by noise through one encoder and decoder with discontinuous transmission
// on, then checks the size of each frame and the loudness of what the decoder plays in the pause.
TEST(QxtrCodec, DtxSendsSilenceDescriptorsAndDecoderFillsComfortNoise) {
    const std::vector<int16_t>& speech = Speech();
    ASSERT_EQ(speech.size(), size_t(16000 * 20));
    // 2 s of speech, then 4 s of quiet noise marked inactive.
    const size_t speechFrames = 100, noiseFrames = 200;
    // Skips the first second of the recording and takes 100 frames, 32,000 samples.
    std::vector<int16_t> in(speech.begin() + 16000, speech.begin() + 16000 + speechFrames * kQxtrFrameSamples);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 300.0);
    for (size_t i = 0; i < noiseFrames * kQxtrFrameSamples; ++i)
        in.push_back(int16_t(std::lround(noise(rng))));
    std::vector<int16_t> vad(speechFrames, 1);
    // resize fills only the new entries, so the 100 speech frames stay at 1 and the 200 noise
    // frames get 0.
    vad.resize(speechFrames + noiseFrames, 0);
    RoundTrip rt = RunCodec(in, 2, 1, &vad);
    for (size_t f = 0; f < speechFrames; ++f)
        ASSERT_GT(rt.frameBits[f], 97) << f;
    // k counts inactive frames from 1. Frames 1 to 7 are still coded in full, every eighth (8, 16,
    // up to 200) is a descriptor of 41 to 60 bits, and those between are empty. The 200 frames
    // therefore hold 25 descriptors.
    for (size_t k = 1; k <= noiseFrames; ++k) {
        const int bits = rt.frameBits[speechFrames + k - 1];
        if (k <= 7)
            EXPECT_GT(bits, 97) << "hangover frame " << k;
        else if (k % 8 == 0)
            EXPECT_TRUE(bits >= 1 + 35 + 5 && bits <= 1 + 54 + 5) << "SID frame " << k << ": " << bits;
        else
            EXPECT_EQ(bits, 0) << "pause frame " << k;
    }
    // Comfort noise at the level of the input noise (after the hangover and
    // the codec's delay).
    const size_t from = (speechFrames + 40) * kQxtrFrameSamples, n = 120 * kQxtrFrameSamples;
    // The window covers inactive frames 41 to 160. The output is read 80 samples (5 ms) later than
    // the input to allow for the delay.
    const double sent = Rms(&in[from], n), played = Rms(&rt.out[from + 80], n);
    std::printf("noise level in %.1f, comfort noise out %.1f\n", sent, played);
    // Only the level is compared, since comfort noise does not follow the input's waveform. For
    // noise at 300 the output may lie between 120 and 750.
    EXPECT_GT(played, 0.4 * sent);
    EXPECT_LT(played, 2.5 * sent);
}

// No active frame comes first here, yet the pause must follow the same pattern: seven full frames,
// a descriptor at f = 7, then nothing until f = 15.
TEST(QxtrCodec, DtxFromTheFirstFrameStartsWithAHangover) {
    std::vector<int16_t> in(40 * kQxtrFrameSamples, 0);
    std::vector<int16_t> vad(40, 0);
    RoundTrip rt = RunCodec(in, 0, 1, &vad);
    for (int f = 0; f < 40; ++f) {
        const int k = f + 1;
        if (k <= 7)
            EXPECT_GT(rt.frameBits[f], 60) << k;
        else if (k % 8 == 0)
            EXPECT_LE(rt.frameBits[f], 60) << k;
        else
            EXPECT_EQ(rt.frameBits[f], 0) << k;
    }
    // The input is all zeros, so the decoder may add no more than faint noise, in full frames,
    // descriptors and empty frames alike.
    for (int16_t s : rt.out)
        ASSERT_LT(std::abs(s), 200);
}

// Decodes 60 frames as sent and then conceals 20 in a row (0.4 s), during which the output must
// neither jump above the speech level nor keep sounding.
TEST(QxtrCodec, ConcealmentStaysBoundedAndDecays) {
    const std::vector<int16_t>& speech = Speech();
    ASSERT_EQ(speech.size(), size_t(16000 * 20));
    Instance enc, dec;
    std::vector<double> energy;
    double speechPeak = 0;
    for (size_t f = 0; f < 80; ++f) {
        uint8_t bytes[kQxtrMaxFrameBytes] = {};
        QxtrBitCursor w{bytes, 0};
        QxtrFrameParams p{1, 0, 0};
        QxtrEncodeControl c{0, 1};
        QxtrFrameSizes sizes;
        ASSERT_EQ(QXTR_EncodeFrame(enc.get(), &speech[(40 + f) * kQxtrFrameSamples], &p, &c, &w, &sizes), 0);
        // The encoder goes on coding during the gap; only the decoder is told that the frame is
        // missing.
        const bool lost = f >= 60;
        QxtrBitCursor r{bytes, 0};
        QxtrDecodeControl dc{0, lost ? 1 : 0};
        int16_t out[kQxtrFrameSamples];
        ASSERT_EQ(QXTR_DecodeFrame(dec.get(), out, &p, &dc, &r), 0);
        if (lost) {
            // The cursor points at a valid frame, but concealment must not consume any of it.
            EXPECT_EQ(r.pos, 0);
            energy.push_back(Rms(out, kQxtrFrameSamples));
        } else {
            speechPeak = std::max(speechPeak, Rms(out, kQxtrFrameSamples));
        }
    }
    for (double e : energy)
        EXPECT_LE(e, 2 * speechPeak);
    // The values are RMS levels. Taking two frames at each end evens out a single odd one, and the
    // added 1.0 keeps the limit above zero if the gap starts almost silent. With 1000 and 800 at
    // the start, the last two must sum to less than 181.
    EXPECT_LT(energy[18] + energy[19], 0.1 * (energy[0] + energy[1]) + 1.0);
    // After 20 lost frames the counter must read 6, so it is not a plain count of the gap's
    // length.
    EXPECT_EQ(dec.state()->decoder.lossCounter, 6);
}

TEST(QxtrCodec, PartialFramesReadOnlyTheirGroups) {
    const std::vector<int16_t>& speech = Speech();
    ASSERT_EQ(speech.size(), size_t(16000 * 20));
    Instance enc;
    for (int f = 0; f < 30; ++f) {
        uint8_t bytes[kQxtrMaxFrameBytes] = {};
        QxtrBitCursor w{bytes, 0};
        QxtrFrameParams p{3, 0, 0};
        QxtrEncodeControl c{0, 1};
        QxtrFrameSizes sizes;
        ASSERT_EQ(QXTR_EncodeFrame(enc.get(), &speech[(50 + f) * kQxtrFrameSamples], &p, &c, &w, &sizes), 0);
        // Mode m decodes groups 1 to m - 1: mode 2 must advance the cursor by sizes.v[1] alone,
        // mode 4 by v[1] + v[2] + v[3]. Each mode gets a new decoder, so no state left by another
        // mode has a part in the result.
        for (int mode = 2; mode <= 7; ++mode) {
            Instance dec;
            QxtrBitCursor r{bytes, 0};
            QxtrDecodeControl dc{0, mode};
            int16_t out[kQxtrFrameSamples];
            ASSERT_EQ(QXTR_DecodeFrame(dec.get(), out, &p, &dc, &r), 0);
            int64_t groups = 0;
            for (int g = 1; g < mode; ++g)
                groups += sizes.v[g];
            EXPECT_EQ(r.pos, groups) << mode;
        }
    }
}

TEST(QxtrCodec, ArbitraryBitsDecodeWithinTheirFrameSize) {
    std::mt19937 rng(11);
    // One decoder serves all 3,000 trials, so each random frame also meets whatever state the
    // earlier ones left behind.
    Instance dec;
    for (int trial = 0; trial < 3000; ++trial) {
        uint8_t bytes[kQxtrMaxFrameBytes + 16];
        for (uint8_t& b : bytes)
            b = uint8_t(rng());
        // The values stay in range because out-of-range parameters are refused, which another test
        // covers. The frame's content is what varies here.
        QxtrFrameParams p{int32_t(rng() % 6), int32_t(rng() % 6), int16_t(rng() & 1)};
        QxtrBitCursor r{bytes, 0};
        QxtrFrameSizes sizes;
        ASSERT_EQ(QXTR_ReadFrameParams(&p, &r, &sizes), 0);
        ASSERT_LE(sizes.v[QxtrFrameSizes::kTotal], 8 * kQxtrMaxFrameBytes);
        QxtrDecodeControl dc{0, int32_t(rng() % 8)};
        int16_t out[kQxtrFrameSamples];
        ASSERT_EQ(QXTR_DecodeFrame(dec.get(), out, &p, &dc, &r), 0);
        // Only mode 0 reads the whole frame; the others stop early or read nothing, so their
        // position is not compared with the total.
        if (dc.mode == 0) {
            EXPECT_EQ(r.pos, sizes.v[QxtrFrameSizes::kTotal]);
        }
    }
}

// Checks first that refused calls leave the cursor alone, then that a copied instance produces the
// same bytes and samples as its source.
TEST(QxtrCodec, InvalidArgumentsAndCopiedStates) {
    Instance a;
    int16_t pcm[kQxtrFrameSamples] = {};
    uint8_t bytes[kQxtrMaxFrameBytes] = {};
    QxtrBitCursor w{bytes, 0};
    QxtrEncodeControl c{0, 1};
    QxtrFrameSizes sizes;
    // A marker value: reading 0 afterwards shows that the refused call reset the sizes and did not
    // just return.
    sizes.v[0] = 99;
    // Rate index 6 is one past the highest, 5.
    QxtrFrameParams bad{6, 0, 0};
    EXPECT_EQ(QXTR_EncodeFrame(a.get(), pcm, &bad, &c, &w, &sizes), 1);
    EXPECT_EQ(sizes.v[0], 0);
    EXPECT_EQ(w.pos, 0);
    EXPECT_EQ(QXTR_EncodeFrame(nullptr, pcm, &bad, &c, &w, &sizes), 1);
    QxtrDecodeControl full{0, 0}, missing{0, 1};
    EXPECT_EQ(QXTR_DecodeFrame(a.get(), pcm, &bad, &full, &w), 1);
    // The same bad rate is accepted in mode 1, where there is no frame to read and the output is
    // concealed.
    EXPECT_EQ(QXTR_DecodeFrame(a.get(), pcm, &bad, &missing, &w), 0);
    EXPECT_EQ(QXTR_ReadFrameParams(&bad, &w, &sizes), 1);

    // A copied instance continues exactly as the original.
    const std::vector<int16_t>& speech = Speech();
    ASSERT_EQ(speech.size(), size_t(16000 * 20));
    Instance b;
    QxtrFrameParams p{4, 0, 0};
    // One instance holds both an encoder and a decoder state. Using both for 20 frames gives the
    // copy real history to carry over in each half.
    for (int f = 0; f < 20; ++f) {
        // All of these frames reuse one buffer, so the write position goes back to its start each
        // time.
        w.pos = 0;
        ASSERT_EQ(QXTR_EncodeFrame(a.get(), &speech[(60 + f) * kQxtrFrameSamples], &p, &c, &w, &sizes), 0);
        QxtrBitCursor r{bytes, 0};
        ASSERT_EQ(QXTR_DecodeFrame(a.get(), pcm, &p, &full, &r), 0);
    }
    ASSERT_EQ(QXTR_CopyState(a.get(), b.get()), 0);
    for (int f = 20; f < 40; ++f) {
        uint8_t ba[kQxtrMaxFrameBytes] = {}, bb[kQxtrMaxFrameBytes] = {};
        QxtrBitCursor wa{ba, 0}, wb{bb, 0};
        ASSERT_EQ(QXTR_EncodeFrame(a.get(), &speech[(60 + f) * kQxtrFrameSamples], &p, &c, &wa, &sizes), 0);
        ASSERT_EQ(QXTR_EncodeFrame(b.get(), &speech[(60 + f) * kQxtrFrameSamples], &p, &c, &wb, &sizes), 0);
        ASSERT_EQ(wa.pos, wb.pos);
        // Both buffers start zeroed, so the comparison can cover their full length, including the
        // bytes after the frame.
        ASSERT_EQ(std::memcmp(ba, bb, sizeof(ba)), 0) << f;
        int16_t oa[kQxtrFrameSamples], ob[kQxtrFrameSamples];
        // Both decoders read the first encoder's bytes, so a difference in the samples can come
        // only from the decoder states.
        QxtrBitCursor ra{ba, 0}, rb{ba, 0};
        ASSERT_EQ(QXTR_DecodeFrame(a.get(), oa, &p, &full, &ra), 0);
        ASSERT_EQ(QXTR_DecodeFrame(b.get(), ob, &p, &full, &rb), 0);
        ASSERT_EQ(std::memcmp(oa, ob, sizeof(oa)), 0) << f;
    }
}

// Cuts one packet to every length from 1 byte up to its full size and decodes each piece with a
// new decoder.
TEST(QxtrCodec, TruncatedPacketsAreRefusedWithoutReadingPastThem) {
    const std::vector<int16_t>& speech = Speech();
    ASSERT_EQ(speech.size(), size_t(16000 * 20));
    Instance enc;
    QxtrFrameHistory* h = QXTR_CreateFrameHistory();
    std::vector<uint8_t> packet;
    // Codes frames 80 to 95 as four packets of four. Each pass overwrites the packet, so only the
    // last is kept, made when the history already holds the frames of the three before it.
    for (int p = 0; p < 4; ++p) {
        packet.assign(kQxtrMaxPacketBytes, 0);
        QxtrFrameParams params{5, 0, 0};
        // Shrinks the buffer to the length actually written, so that packet.size() is the real end
        // in the loop below.
        packet.resize(QxtrEncodePacket(enc.get(), h, &speech[size_t(80 + 4 * p) * kQxtrFrameSamples], 4, &params, 1,
                                       true, "FF", packet.data()));
    }
    QXTR_DestroyFrameHistory(h);
    ASSERT_GT(packet.size(), 300u);
    std::vector<int16_t> out(4 * kQxtrFrameSamples);
    for (size_t n = 1; n <= packet.size(); ++n) {
        Instance dec;
        // The copy has exactly n bytes, which lets a memory checker notice a read beyond the cut.
        std::vector<uint8_t> cut(packet.begin(), packet.begin() + n);
        const size_t samples = QxtrDecodePacket(dec.get(), out.data(), cut.data(), cut.size());
        // The frames end before the redundancy section does.
        EXPECT_TRUE(samples == 0 || samples == out.size()) << n;
        // The uncut packet must decode, otherwise a decoder that refused everything would pass the
        // test.
        if (n == packet.size()) {
            EXPECT_EQ(samples, out.size());
        }
    }
}

TEST(QxtrCodec, HistoriesAgreeWhateverLayersArriveAndWhenTheRateChanges) {
    const std::vector<int16_t>& speech = Speech();
    ASSERT_EQ(speech.size(), size_t(16000 * 20));
    Instance enc, dec;
    std::mt19937 rng(5);
    for (int f = 0; f < 300; ++f) {
        uint8_t bytes[kQxtrMaxFrameBytes] = {}, cut[kQxtrMaxFrameBytes] = {};
        QxtrBitCursor w{bytes, 0};
        // Frames 0 to 149 are sent at the top rate, the remaining 150 at a random one each, so the
        // encoder also has to change rate between frames.
        const int sent = f < 150 ? 5 : int(rng() % 6);
        QxtrFrameParams p{sent, 0, 0};
        QxtrEncodeControl c{0, 1};
        QxtrFrameSizes sizes;
        ASSERT_EQ(QXTR_EncodeFrame(enc.get(), &speech[size_t(100 + f) * kQxtrFrameSamples], &p, &c, &w, &sizes), 0);
        // The receiver gets the frame cut down to fewer layers.
        QxtrFrameParams got{int32_t(rng() % (sent + 1)), 0, 0};
        QxtrBitCursor r{bytes, 0}, cw{cut, 0};
        // Rewrites the frame at a random rate from 0 up to the one it was sent at, so sometimes no
        // layer is removed. From rate 5 down to 2, for example, the layers above 2 are left out of
        // the copy.
        ASSERT_EQ(QXTR_TruncateFrame(&p, &r, &got, &cw), 0);
        // The source must be read to its end even when layers are dropped, as a frame following it
        // would start at that position.
        EXPECT_EQ(r.pos, w.pos);
        QxtrBitCursor cr{cut, 0};
        QxtrDecodeControl dc{0, 0};
        int16_t out[kQxtrFrameSamples];
        ASSERT_EQ(QXTR_DecodeFrame(dec.get(), out, &got, &dc, &cr), 0);
        EXPECT_EQ(cr.pos, cw.pos);
        const QxtrEncoderState& es = enc.state()->encoder;
        const QxtrDecoderState& ds = dec.state()->decoder;
        // Holds only if the history rests on what every rate carries. If an upper layer fed it, a
        // decoder that got rate 0 would part from an encoder at rate 5, and the error would pass
        // into later frames through prediction.
        ASSERT_EQ(std::memcmp(es.excitation + kQxtrEncExcitation - kQxtrPastExcitation, ds.excitationHistory,
                              sizeof(float) * kQxtrPastExcitation),
                  0)
            << "frame " << f << " sent " << sent << " decoded " << got.rateIndex;
        // The quantised envelope carried to the next frame must agree in the same way.
        ASSERT_EQ(std::memcmp(es.lsfMemory[1], ds.previousLsf, sizeof(ds.previousLsf)), 0) << f;
    }
}

TEST(QxtrCodec, MissingFramesAfterASilenceDescriptorContinueTheNoiseFifteenTimes) {
    Instance enc, dec;
    std::vector<int16_t> quiet(kQxtrFrameSamples);
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0.0, 200.0);
    int sidAt = -1;
    // Codes quiet inactive frames until the first descriptor, recognised as a frame of one layer
    // with 1 to 60 bits.
    for (int f = 0; f < 20 && sidAt < 0; ++f) {
        for (int16_t& s : quiet)
            s = int16_t(std::lround(noise(rng)));
        uint8_t bytes[kQxtrMaxFrameBytes] = {};
        QxtrBitCursor w{bytes, 0};
        QxtrFrameParams p{3, 0, 1};
        QxtrEncodeControl c{0, 0};
        QxtrFrameSizes sizes;
        ASSERT_EQ(QXTR_EncodeFrame(enc.get(), quiet.data(), &p, &c, &w, &sizes), 0);
        QxtrBitCursor r{bytes, 0};
        QxtrDecodeControl dc{0, sizes.v[QxtrFrameSizes::kTotal] ? 0 : 1};
        int16_t out[kQxtrFrameSamples];
        ASSERT_EQ(QXTR_DecodeFrame(dec.get(), out, &p, &dc, &r), 0);
        if (sizes.v[QxtrFrameSizes::kLayers] == 1 && sizes.v[QxtrFrameSizes::kTotal] > 0 &&
            sizes.v[QxtrFrameSizes::kTotal] <= 60)
            sidAt = f;
    }
    // Index 7 is the eighth inactive frame, right after the hangover of seven.
    ASSERT_EQ(sidAt, 7);
    // A reference into the instance, so the checks below see the state after the latest decode.
    const QxtrDecoderState& ds = dec.state()->decoder;
    EXPECT_EQ(ds.cnCounter, 1);
    // The descriptor leaves the counter at 1 and each missing frame adds one, giving 2 to 16 for k
    // = 1 to 15. At k = 16 it falls back to 0.
    for (int k = 1; k <= 16; ++k) {
        QxtrFrameParams p{3, 0, 1};
        QxtrDecodeControl dc{0, 1};
        uint8_t none = 0;
        // Mode 1 reads no bits, so a single byte is enough to point at.
        QxtrBitCursor r{&none, 0};
        int16_t out[kQxtrFrameSamples];
        ASSERT_EQ(QXTR_DecodeFrame(dec.get(), out, &p, &dc, &r), 0);
        if (k <= 15) {
            EXPECT_EQ(ds.cnCounter, k + 1) << k;
        } else {
            EXPECT_EQ(ds.cnCounter, 0) << "the sixteenth is concealed as speech";
        }
        if (k == 8) {
            // The step is compared with exactly zero, since a small remainder would keep the level
            // moving during a long gap.
            EXPECT_EQ(ds.cnEnergyStep, 0.0f) << "the noise stops changing";
        }
        for (int16_t s : out)
            ASSERT_LT(std::abs(s), 4000);
    }
}

// All-zero input has no energy, a case where a division or a logarithm can yield infinity or NaN,
// and such a value would stay in the encoder's memory for later frames.
TEST(QxtrCodec, DigitalSilenceCodesFiniteFrames) {
    Instance enc, dec;
    int16_t zero[kQxtrFrameSamples] = {};
    for (int f = 0; f < 20; ++f) {
        uint8_t bytes[kQxtrMaxFrameBytes] = {};
        QxtrBitCursor w{bytes, 0};
        // Discontinuous transmission is off, so the inactive flag below must not shorten the
        // frames: each still has all six layers and at least 633 bits.
        QxtrFrameParams p{5, 0, 0};
        QxtrEncodeControl c{0, 0};
        QxtrFrameSizes sizes;
        ASSERT_EQ(QXTR_EncodeFrame(enc.get(), zero, &p, &c, &w, &sizes), 0);
        EXPECT_GE(sizes.v[QxtrFrameSizes::kTotal], 97 + 536);
        EXPECT_EQ(sizes.v[QxtrFrameSizes::kLayers], 6);
        QxtrBitCursor r{bytes, 0};
        QxtrDecodeControl dc{0, 0};
        int16_t out[kQxtrFrameSamples];
        ASSERT_EQ(QXTR_DecodeFrame(dec.get(), out, &p, &dc, &r), 0);
        for (int16_t s : out)
            ASSERT_LT(std::abs(s), 50);
        // The stored envelope must stay finite and strictly between 0 and 1; writing the test as a
        // conjunction makes NaN fail too.
        for (float v : enc.state()->encoder.lsfMemory[1])
            ASSERT_TRUE(std::isfinite(v) && v > 0.0f && v < 1.0f);
    }
}
