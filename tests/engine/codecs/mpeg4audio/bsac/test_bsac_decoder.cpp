// ER BSAC through the decode entry: streams of the test writer from known
// quantised spectra decode back exactly, layered streams cut at a layer
// give the spectrum the slices predict, and bad frames, sets and
// configurations are refused.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_inverse_quant.h"
#include "engine/codecs/mpeg4audio/bsac/bsac_decoder.h"
#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"
#include "engine/codecs/mpeg4audio/aac_joint_stereo.h"
#include "engine/codecs/mpeg4audio/aac_tns.h"
#include "tests/engine/codecs/mpeg4audio/aac_decoder_fixture.h"
#include "tests/engine/codecs/mpeg4audio/mpeg4_decode_input.h"
#include "tests/support/bsac_test_writer.h"
#include "tests/support/seeded_random.h"
#include "tests/support/temp_folder.h"

namespace {

using aac_test::AacSetView;
using aac_test::RawConfig;
using aac_test::TestDecoder;
using bsac_test::Frame;
using bsac_test::Written;

// Indexed by Case::rateIndex, in the same order as the band tables of AacSetView, so index 4 is
// 44100 Hz as in kIndex44.
const uint32_t kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

// Filled on the first call and shared by all tests. A set that does not load is reported as a
// failure of the test that called first, and the view is still returned, where AacSetView would
// end the program.
const BsacTables& Tables() {
    static const BsacTables t = [] {
        BsacTables v{};
        EXPECT_TRUE(BsacTables_FromSet(TestCodecTables("mpeg4-bsac"), &v)) << TestCodecTablesError("mpeg4-bsac");
        return v;
    }();
    return t;
}

// The members are positional: the AAC set comes first and the BSAC set last.
Mpeg4AudioTableSets Sets() {
    return Mpeg4AudioTableSets{TestCodecTables("mpeg4-aac"), nullptr, nullptr, nullptr, TestCodecTables("mpeg4-bsac")};
}

// Spectra the hook sees, per channel.
struct PerChannel {
    std::vector<int32_t> data[2];
};
// Copies the spectrum during the call, one call per channel. A second call for the same channel
// replaces the first, and domains other than 0 are ignored.
void CaptureChannel(void* data, int32_t domain, int32_t length, int32_t count, int32_t, int32_t channel, void* user) {
    if (domain != 0 || channel < 0 || channel > 1) return;
    auto* c = static_cast<PerChannel*>(user);
    c->data[channel].assign(static_cast<int32_t*>(data), static_cast<int32_t*>(data) + length * count);
}

// topLayer is the index of the last layer, so 4 means five layers. baseBand counts in units of 32
// lines. sbaMode 1 makes a layered stream that can be cut. msMaskPresent 0 flags no band, 1 flags
// bands one by one, 2 flags all of them, and 3 leaves the per-band values to the test.
struct Case {
    const char* name;
    int channels;
    int rateIndex;
    bool shortWindows;
    int grouping;
    int sbaMode;
    int topLayer;
    int baseBand;
    int msMaskPresent;
};

// A frame of seeded values: magnitudes falling with frequency, some empty
// coding bands, both signs; scale factors 100 .. 120.
Frame MakeFrame(const Case& c, uint64_t seed) {
    // All draws come from this one generator, so adding, removing or reordering a draw changes
    // every later value of the frame.
    SeededRandom rng(seed);
    Frame f;
    f.channels = c.channels;
    f.samplingIndex = c.rateIndex;
    f.sampleRate = kRates[c.rateIndex];
    f.sbaMode = c.sbaMode;
    f.topLayer = c.topLayer;
    f.baseBand = c.baseBand;
    f.msMaskPresent = c.msMaskPresent;
    f.windowSequence = c.shortWindows ? 2 : 0;
    f.grouping = c.grouping;
    const AacBandOffsets& bands = c.shortWindows ? AacSetView().shortBands[c.rateIndex] : AacSetView().longBands[c.rateIndex];
    // Widths are differences of neighbouring offsets. The whole table is listed here, while only
    // the first maxSfb bands carry data.
    for (int b = 0; b < bands.count; ++b) f.bandWidths.push_back(bands.offsets[b + 1] - bands.offsets[b]);
    f.maxSfb = c.shortWindows ? std::min<int>(bands.count, 12) : std::min<int>(bands.count, 30);
    int lines = 0, flat = 0;
    // lines counts coefficients and flat counts group and band pairs. One group of eight short
    // windows with 12 bands gives flat = 12, but lines = 8 times the sum of the 12 widths.
    for (int g : bsac_test::GroupLengths(f))
        for (int b = 0; b < f.maxSfb; ++b) lines += g * f.bandWidths[b], ++flat;
    for (int ch = 0; ch < c.channels; ++ch) {
        f.q[ch].assign(lines, 0);
        for (int l = 0; l < lines; ++l) {
            if ((l / 32) % 5 == 3) continue;  // an empty coding band
            const int top = 1 + static_cast<int>(700.0 / (1 + l / 16.0));
            const int v = rng.Below(top + 1);
            f.q[ch][l] = rng.Below(2) ? -v : v;
        }
        f.sf[ch].assign(flat, 0);
        for (int i = 0; i < flat; ++i) f.sf[ch][i] = 100 + rng.Below(21);
        f.noise[ch].assign(flat, 0);
    }
    // One entry per group and band: 0 is plain left/right and 1 is M/S. The size must be flat in
    // every mode, because Dequantised and MidSide walk the bands with the same running index.
    f.stereo.assign(flat, 0);
    if (c.msMaskPresent == 1)
        for (int i = 0; i < flat; ++i) f.stereo[i] = rng.Below(2);
    if (c.msMaskPresent == 2) f.stereo.assign(flat, 1);
    return f;
}

// The spectrum a flat quantised channel gives, in window order, before
// joint stereo.
std::vector<int32_t> Dequantised(const Frame& f, int ch, const std::vector<int>& q) {
    std::vector<int32_t> out(1024, 0);
    const bool shortWindows = f.windowSequence == 2;
    const int numSwb = static_cast<int>(f.bandWidths.size());
    std::vector<int> start(numSwb + 1, 0);
    for (int b = 0; b < numSwb; ++b) start[b + 1] = start[b] + f.bandWidths[b];
    int flatLine = 0, flatBand = 0, firstWindow = 0;
    for (int g : bsac_test::GroupLengths(f)) {
        for (int b = 0; b < f.maxSfb; ++b, ++flatBand) {
            // Each scale factor step in AAC is a factor of 2^(1/4), so taking off 12 makes a long
            // window's values 8 times smaller than the same numbers would give in a short window.
            const int sf = f.sf[ch][flatBand] - (shortWindows ? 0 : 12);
            for (int w = 0; w < g; ++w)
                for (int k = 0; k < f.bandWidths[b]; ++k)
                    out[(firstWindow + w) * (shortWindows ? 128 : 0) + start[b] + k] = AacDec_DequantiseValue(11, sf, q[flatLine++]);
        }
        firstWindow += g;
    }
    return out;
}

// M/S of the flagged bands (wrapping sums, as the tool forms them).
void MidSide(const Frame& f, std::vector<int32_t>* l, std::vector<int32_t>* r) {
    const bool shortWindows = f.windowSequence == 2;
    const int numSwb = static_cast<int>(f.bandWidths.size());
    std::vector<int> start(numSwb + 1, 0);
    for (int b = 0; b < numSwb; ++b) start[b + 1] = start[b] + f.bandWidths[b];
    int flatBand = 0, firstWindow = 0;
    for (int g : bsac_test::GroupLengths(f)) {
        for (int b = 0; b < f.maxSfb; ++b, ++flatBand) {
            // One flag serves all windows of its group. flatBand advances in the loop header, so
            // skipping a band keeps it in step with the flags.
            if (f.stereo[flatBand] != 1) continue;
            for (int w = 0; w < g; ++w)
                for (int k = 0; k < f.bandWidths[b]; ++k) {
                    const int i = (firstWindow + w) * (shortWindows ? 128 : 0) + start[b] + k;
                    // Both inputs are read before either is overwritten. The unsigned type makes
                    // the wrap defined, where signed overflow would not be. Mid 5 and side 2 give
                    // left 7 and right 3.
                    const uint32_t a = static_cast<uint32_t>((*l)[i]), c = static_cast<uint32_t>((*r)[i]);
                    (*l)[i] = static_cast<int32_t>(a + c);
                    (*r)[i] = static_cast<int32_t>(a - c);
                }
        }
        firstWindow += g;
    }
}

// One decoder together with what its latest Decode produced. Call Init once and then Decode for
// each unit in order, since the overlap of the inverse transform is carried from frame to frame.
class BsacStream {
public:
    int Init(const Frame& f, int layerLengthBytes = 0) {
        // 22 is the ER BSAC object type. The layer length reaches the decoder through the
        // configuration, so it must equal the layerLengthBytes given to the writer.
        Mpeg4AudioConfig c = RawConfig(22, f.sampleRate, f.channels);
        c.bsacLayerLength = static_cast<uint32_t>(layerLengthBytes);
        return Mpeg4AudioDec_InitWithSets(decoder.state(), &c, sizeof c, 1, Sets());
    }
    int Decode(const std::vector<uint8_t>& unit) {
        // Emptied first, so that a frame for which the hook is not called fails the size check of
        // ExpectSpectrum instead of matching the spectrum of an earlier frame.
        captured = PerChannel{};
        Mpeg4AudioHook hook{0, nullptr, 0, 0, CaptureChannel, &captured};
        return decoder.Decode(unit, &pcm, &hook);
    }
    TestDecoder decoder;
    PerChannel captured;
    std::vector<int16_t> pcm;
};

// f supplies the scale factors, grouping and M/S flags, while q supplies the quantised values,
// which may be those of fewer layers than f.q. M/S is undone only after both channels are
// dequantised, as each output needs both inputs.
void ExpectSpectrum(const Frame& f, const std::vector<std::vector<int>>& q, const PerChannel& got, const std::string& what) {
    std::vector<int32_t> expected[2];
    for (int ch = 0; ch < f.channels; ++ch) expected[ch] = Dequantised(f, ch, q[ch]);
    if (f.channels == 2) MidSide(f, &expected[0], &expected[1]);
    for (int ch = 0; ch < f.channels; ++ch) {
        // ASSERT leaves only this helper, so the calling test goes on after a missing channel.
        ASSERT_EQ(got.data[ch].size(), 1024u) << what << " channel " << ch;
        int wrong = 0;
        // Counting mismatches gives one failure per channel instead of up to 1024.
        for (int i = 0; i < 1024; ++i) wrong += got.data[ch][i] != expected[ch][i];
        EXPECT_EQ(wrong, 0) << what << " channel " << ch;
    }
}

// The position of a row decides its seed, so inserting a row changes the spectra of all rows below
// it. Rows with sbaMode 1 are also decoded cut after each layer.
const Case kCases[] = {
    {"mono long 48k one layer", 1, 3, false, 0, 0, 0, 31, 0},
    {"mono long 48k five layers", 1, 3, false, 0, 0, 4, 6, 0},
    {"stereo long 44.1k M/S flags", 2, 4, false, 0, 0, 2, 10, 1},
    {"stereo long 32k all M/S", 2, 5, false, 0, 0, 3, 8, 2},
    {"mono short 24k eight windows one group", 1, 6, true, 0x7F, 0, 1, 20, 0},
    {"stereo short 22.05k groups", 2, 7, true, 0x5B, 0, 6, 4, 1},
    {"mono long 16k", 1, 8, false, 0, 0, 9, 3, 0},
    {"mono long 48k layered", 1, 3, false, 0, 1, 4, 6, 0},
    {"stereo long 24k layered", 2, 6, false, 0, 1, 5, 8, 1},
    {"mono short 16k layered", 1, 8, true, 0x7F, 1, 6, 10, 0},
    {"mono long 8k layered", 1, 11, false, 0, 1, 8, 4, 0},
};

TEST(BsacDecoder, StreamsDecodeToTheWritersSpectraAtEveryLayer) {
    uint64_t seed = 5200;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Frame f = MakeFrame(c, ++seed);
        int layerLength = 0;
        if (c.sbaMode == 1) {
            // A base layer of about half the whole, in whole bytes.
            Frame whole = f;
            // The unlayered copy is written only to learn the frame's size: if it takes 400 bytes,
            // the layer length becomes 200. f itself keeps sbaMode 1.
            whole.sbaMode = 0;
            const Written w0 = bsac_test::WriteFrame(whole, Tables());
            ASSERT_TRUE(w0.error.empty()) << w0.error;
            layerLength = static_cast<int>(w0.bytes.size() / 2);
            f.layerLengthBytes = layerLength;
        }
        const Written w = bsac_test::WriteFrame(f, Tables());
        ASSERT_TRUE(w.error.empty()) << w.error;
        BsacStream s;
        ASSERT_EQ(s.Init(f, layerLength), 0);
        ASSERT_EQ(s.Decode(w.bytes), 0);
        EXPECT_EQ(s.decoder.info.channelsDecoded, c.channels);
        EXPECT_EQ(s.decoder.info.bytesConsumed, static_cast<int32_t>(w.bytes.size()));
        if (c.sbaMode == 0) {
            // Every plane of the layers' lines is coded: those lines return
            // exactly, the ones above the top layer are 0.
            std::vector<std::vector<int>> exact(f.q, f.q + c.channels);
            // Lines added by each layer above the base, by rate index: 8 at 48 and 44.1 kHz, 16
            // from 32 down to 22.05 kHz, 32 from 16 down to 11.025 kHz, and 64 at the others.
            const int step[12] = {64, 64, 64, 8, 8, 16, 16, 16, 32, 32, 32, 64};
            // Follows the growth of the coded range. In the five layer case at 48 kHz the base
            // covers 32 x 6 = 192 lines; 192 + 8 = 200 is no multiple of 16 and becomes 204, then
            // 212 becomes 216, 224 stays, and 232 becomes 236. Each value is capped at the lines
            // the frame has.
            int covered = std::min(32 * c.baseBand, w.lines);
            for (int layer = 1; layer <= c.topLayer; ++layer)
                covered = std::min(w.lines, covered + step[c.rateIndex] + ((covered + step[c.rateIndex]) % 16 ? 4 : 0));
            for (auto& q : exact)
                for (int l = covered; l < w.lines; ++l) q[l] = 0;
            ExpectSpectrum(f, exact, s.captured, "whole frame");
            continue;
        }
        // A layered stream is held against the writer's prediction and not f.q, because its layers
        // need not carry every bit of the values.
        ExpectSpectrum(f, w.predicted.back(), s.captured, "all layers");
        // Cut after each layer: the spectrum of those layers' bits, coarser
        // with fewer layers.
        int lastWrong = -1;
        // layerEnds is in bits and is divided down to whole bytes for the cut. The same stream
        // decodes every cut: the hook sees the spectrum before the inverse transform, so the
        // overlap left by the previous cut does not enter the comparison.
        for (size_t k = 0; k < w.layerEnds.size(); ++k) {
            std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.begin() + w.layerEnds[k] / 8);
            const int bytes = static_cast<int>(cut.size());
            // frame_length is 11 bits, the upper 8 in byte 0 and the lower 3 at the top of byte 1,
            // and it must state the new size. For 300 bytes that is 37 in byte 0 and 4 << 5 = 0x80
            // in byte 1; the mask keeps the other five bits of byte 1.
            cut[0] = static_cast<uint8_t>(bytes >> 3);
            cut[1] = static_cast<uint8_t>((cut[1] & 0x1F) | (bytes & 7) << 5);
            ASSERT_EQ(s.Decode(cut), 0);
            ExpectSpectrum(f, w.predicted[k], s.captured, "layers 0.." + std::to_string(k));
            int wrong = 0;
            for (int ch = 0; ch < c.channels; ++ch)
                for (int l = 0; l < w.lines; ++l) wrong += w.predicted[k][ch][l] != f.q[ch][l];
            // -1 marks that there is no earlier layer to compare with. Equality is allowed, since
            // a layer may refine values without making another line exact.
            if (lastWrong >= 0) {
                EXPECT_LE(wrong, lastWrong) << "layer " << k;
            }
            lastWrong = wrong;
            if (k == 0) {
                EXPECT_GT(wrong, 0) << "the base layer alone should be coarse";
            }
        }
    }
}

// Lines a layer count covers: the base layer's 32 x base_band, then the
// rate's step, 4 more to reach a multiple of 16 (12, 12, 8 at 48 kHz).
TEST(BsacDecoder, LayersAt48kHzWidenTheBandBy12Then12Then8) {
    Case c{"mono long 48k", 1, 3, false, 0, 1, 4, 2, 0};
    Frame f = MakeFrame(c, 77);
    for (int& v : f.q[0]) v = v == 0 ? 1 : v;  // every line significant
    Frame whole = f;
    whole.sbaMode = 0;
    // The size of the whole unlayered frame serves as the layer length, which leaves the base
    // layer room for all its lines. A tight length could leave the top ones at 0.
    f.layerLengthBytes = static_cast<int>(bsac_test::WriteFrame(whole, Tables()).bytes.size());
    const Written w = bsac_test::WriteFrame(f, Tables());
    ASSERT_TRUE(w.error.empty()) << w.error;
    // Exclusive upper ends: 2 x 32 = 64, then 72 becomes 76, 84 becomes 88, 96 stays and 104
    // becomes 108.
    const int upper[] = {64, 76, 88, 96, 108};
    BsacStream s;
    ASSERT_EQ(s.Init(f, f.layerLengthBytes), 0);
    for (int k = 0; k < 5; ++k) {
        std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.begin() + w.layerEnds[k] / 8);
        cut[0] = static_cast<uint8_t>(cut.size() >> 3);
        cut[1] = static_cast<uint8_t>((cut[1] & 0x1F) | (cut.size() & 7) << 5);
        ASSERT_EQ(s.Decode(cut), 0);
        // Stays -1 when the whole spectrum is 0, which the exact check for the base layer would
        // catch.
        int highestNonZero = -1;
        for (int i = 0; i < 1024; ++i)
            if (s.captured.data[0][i] != 0) highestNonZero = i;
        EXPECT_LT(highestNonZero, upper[k]) << "layers 0.." << k;
        if (k == 0) {
            EXPECT_EQ(highestNonZero, upper[0] - 1);  // the base layer's lines are all decoded
        }
    }
}

// A tone through the AAC test quantiser, written as BSAC with its scale
// factors, returns with the SNR the quantiser's reconstruction predicts.
TEST(BsacDecoder, AToneReturnsWithTheQuantisersSnr) {
    const int kFrames = 8;
    // The two values lie 16 steps apart, a factor of 2^(16/4) = 16 in scale, so one run is coarse
    // and the other much finer.
    for (int sf : {150, 134}) {
        SCOPED_TRACE(sf);
        std::vector<double> signal(kFrames * 1024);
        for (size_t n = 0; n < signal.size(); ++n) signal[n] = 6000.0 * std::sin(2 * M_PI * 1000.3 * n / 44100.0);
        std::vector<double> padded = signal;
        padded.resize(signal.size() + 2048, 0.0);  // two frames of silence end the overlap
        aac_test::RawBlockWriter writer(AacSetView(), aac_test::kIndex44);
        // The transform and the decoder live outside the frame loop because each block overlaps
        // its neighbours.
        aac_test::LongMdct mdct;
        BsacStream s;
        double signalEnergy = 0, noiseEnergy = 0;
        std::vector<double> decoded;
        for (size_t f = 0; f * 1024 < padded.size(); ++f) {
            const std::vector<double> x = mdct.Analyse(&padded[f * 1024]);
            std::vector<double> rec;
            const aac_test::IcsContent content = aac_test::QuantiseLong(writer, x, sf, true, &rec);
            // The quantiser's error is summed over all ten frames, the silent ones included, to
            // match the span of the time domain sums below.
            for (int k = 0; k < 1024; ++k) {
                signalEnergy += x[k] * x[k];
                noiseEnergy += (x[k] - rec[k]) * (x[k] - rec[k]);
            }
            // baseBand 31 covers 992 lines, and the 44.1 kHz layers extend that to 1004, 1016 and
            // 1024, so the entire spectrum is coded and the quantiser is the only loss before the
            // output.
            Case c{"tone", 1, aac_test::kIndex44, false, 0, 0, 4, 31, 0};
            Frame frame = MakeFrame(c, 1);
            // MakeFrame stops at 30 bands. Raising maxSfb to the full table means that every
            // per-band array must be resized to it, as is done below, and that q must hold all
            // 1024 lines.
            frame.maxSfb = static_cast<int>(frame.bandWidths.size());
            frame.maxScalefactor[0] = sf + 2;
            frame.q[0].assign(content.q.begin(), content.q.begin() + 1024);
            frame.sf[0].assign(frame.maxSfb, 0);
            for (int b = 0; b < frame.maxSfb; ++b) frame.sf[0][b] = content.scaleFactors[b];
            frame.noise[0].assign(frame.maxSfb, 0);
            frame.stereo.assign(frame.maxSfb, 0);
            const Written w = bsac_test::WriteFrame(frame, Tables());
            ASSERT_TRUE(w.error.empty()) << w.error;
            // Init needs the first frame's rate and channel count, and runs only once so that the
            // overlap carries through the whole tone.
            if (f == 0) {
                ASSERT_EQ(s.Init(frame), 0);
            }
            ASSERT_EQ(s.Decode(w.bytes), 0) << "frame " << f;
            ASSERT_EQ(s.pcm.size(), 1024u);
            decoded.insert(decoded.end(), s.pcm.begin(), s.pcm.end());
        }
        // Output frame f holds the input from (f - 1) x 1024 on; the lapped
        // transform is orthogonal, so the coefficients' error is the output's.
        std::vector<double> reference(1024, 0.0);
        // The 1024 leading zeros stand for the one frame delay: 1024 + 8192 samples, then zeros up
        // to the 10240 decoded ones.
        reference.insert(reference.end(), signal.begin(), signal.end());
        reference.resize(decoded.size(), 0.0);
        double e = 0, d = 0;
        for (size_t n = 0; n < reference.size(); ++n) {
            e += reference[n] * reference[n];
            d += (reference[n] - decoded[n]) * (reference[n] - decoded[n]);
        }
        const double predicted = 10 * std::log10(signalEnergy / noiseEnergy);
        const double snr = 10 * std::log10(e / d);
        std::printf("tone sf %d: predicted %6.2f dB, decoded %6.2f dB\n", sf, predicted, snr);
        // The tolerance also has to cover the rounding of the output to 16 bits, which the
        // prediction leaves out.
        EXPECT_NEAR(snr, predicted, 1.0);
    }
}

// Intensity and noise bands of a stereo frame reach their tools: the
// right channel's intensity bands are the left's scaled by their position,
// noise bands are filled, the other bands stay exact.
TEST(BsacDecoder, IntensityAndNoiseBandsReachTheirTools) {
    Case c{"stereo intensity", 2, 4, false, 0, 0, 2, 10, 3};
    Frame f = MakeFrame(c, 21);
    // Noise is used only in bands 21 and 22, which lie above this start.
    f.pnsStart = 20;
    const int bands = static_cast<int>(f.stereo.size());
    std::vector<int> start(bands + 1, 0);
    for (int b = 0; b < bands; ++b) start[b + 1] = start[b] + f.bandWidths[b];
    for (int b = 0; b < bands; ++b) {
        // Below band 24 the odd bands use M/S. From 24 on, even bands get 2 and odd bands 3, the
        // two kinds of intensity.
        f.stereo[b] = b >= 24 ? 2 + b % 2 : b % 2;
        if (f.stereo[b] >= 2) {
            // For bands 24 to 29 this gives 0, 1, 2, 3, -3 and -2, so both signs of position
            // occur. The position takes the place of the right channel's scale factor, and the
            // right lines are 0 because the left channel supplies them.
            f.sf[1][b] = (b % 7) - 3;  // intensity position
            for (int k = start[b]; k < start[b + 1]; ++k) f.q[1][k] = 0;
        }
        // Band 21 has noise in the left channel only and band 22 in both. Lines of a noise band
        // are cleared, as no quantised values are sent for them.
        f.noise[0][b] = b == 21 || b == 22;
        f.noise[1][b] = b == 22;
        for (int ch = 0; ch < 2; ++ch)
            if (f.noise[ch][b])
                for (int k = start[b]; k < start[b + 1]; ++k) f.q[ch][k] = 0;
    }
    const Written w = bsac_test::WriteFrame(f, Tables());
    ASSERT_TRUE(w.error.empty()) << w.error;
    BsacStream s;
    ASSERT_EQ(s.Init(f), 0);
    ASSERT_EQ(s.Decode(w.bytes), 0);
    std::vector<int32_t> l = Dequantised(f, 0, f.q[0]), r = Dequantised(f, 1, f.q[1]);
    for (int b = 0; b < bands; ++b) {
        const int from = start[b], width = f.bandWidths[b];
        SCOPED_TRACE(b);
        // Noise values are generated by the decoder and cannot be predicted here, so these bands
        // are only required to be non-zero.
        if (f.noise[0][b] || f.noise[1][b]) {
            double energy = 0;
            for (int k = from; k < from + width; ++k) energy += std::fabs(s.captured.data[1][k]) + std::fabs(s.captured.data[0][k]);
            EXPECT_GT(energy, 0);
            continue;
        }
        if (f.stereo[b] >= 2) {
            // Stereo value 2 maps to codebook 15, AAC's in-phase intensity, and 3 maps to codebook
            // 14, the out-of-phase one.
            AacDec_IntensityBand(&l[from], &r[from], width, f.stereo[b] == 2 ? 15 : 14, f.sf[1][b], false);
        } else if (f.stereo[b] == 1) {
            for (int k = from; k < from + width; ++k) {
                const uint32_t a = static_cast<uint32_t>(l[k]), c2 = static_cast<uint32_t>(r[k]);
                l[k] = static_cast<int32_t>(a + c2);
                r[k] = static_cast<int32_t>(a - c2);
            }
        }
        for (int k = from; k < from + width; ++k) {
            ASSERT_EQ(s.captured.data[0][k], l[k]) << k;
            ASSERT_EQ(s.captured.data[1][k], r[k]) << k;
        }
    }
}

// tns_data in the header: the channel's spectrum is filtered as the AAC
// TNS record of those bits filters it (the other channel untouched).
TEST(BsacDecoder, TnsDataFiltersItsChannel) {
    Case c{"stereo tns", 2, 4, false, 0, 0, 2, 10, 0};
    Frame f = MakeFrame(c, 31);
    // Only the right channel gets a filter. AAC counts its length down from the top of the band
    // table, so 49 - 20 = 29 is the first band, and max_sfb 30 ends it after that one band. A
    // shorter length would leave nothing to filter.
    f.tnsOrder[1] = 3;
    f.tnsLength[1] = 20;
    f.tnsDirection[1] = 1;
    f.tnsCoefs[1] = {5, -3, 2};
    const Written w = bsac_test::WriteFrame(f, Tables());
    ASSERT_TRUE(w.error.empty()) << w.error;
    BsacStream s;
    ASSERT_EQ(s.Init(f), 0);
    ASSERT_EQ(s.Decode(w.bytes), 0);
    // The record of the same bits, read by the AAC reader, applied to the
    // exact spectrum.
    const std::vector<uint8_t> bits = {static_cast<uint8_t>(1 << 6 | 1 << 5 | 20 >> 1),
                                       static_cast<uint8_t>((20 & 1) << 7 | 3 << 2 | 1 << 1 | 0),
                                       static_cast<uint8_t>(5 << 4 | (static_cast<uint32_t>(-3) & 15)),
                                       static_cast<uint8_t>(2 << 4)};
    // The bytes come out as 6A 0E 5D 20: one filter in 2 bits, the resolution bit 1, length 20 in
    // 6 bits, order 3 in 5 bits, direction 1, compression 0, then 5, -3 (as 13) and 2 in 4 bits
    // each.
    Mpeg4BitReader reader;
    BitReader_Init(&reader, bits.data(), static_cast<uint32_t>(bits.size()));
    AacBandTable table{};
    const AacBandOffsets& offsets = AacSetView().longBands[4];
    for (int b = 0; b < offsets.count; ++b) {
        // This table stores where each band ends, not where it starts, hence offsets[b + 1].
        table.offsets[b] = static_cast<uint16_t>(offsets.offsets[b + 1]);
        table.widths[b] = static_cast<uint8_t>(offsets.offsets[b + 1] - offsets.offsets[b]);
    }
    table.numSwb = static_cast<uint8_t>(offsets.count);
    table.windowLength = 1024;
    table.longWindow = 1;
    uint8_t record[kAacTnsRecordSize] = {};
    AacDec_TnsData(&table, record, &reader);
    std::vector<int32_t> expected[2] = {Dequantised(f, 0, f.q[0]), Dequantised(f, 1, f.q[1])};
    AacDec_TnsApply(22, 4, &table, expected[1].data(), record, f.maxSfb, AacDec_TnsSynthesisFilter);
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(s.captured.data[ch], expected[ch]) << ch;
    // Guards the comparison above: if the filter changed nothing, a decoder that skipped TNS would
    // pass it too.
    EXPECT_NE(expected[1], Dequantised(f, 1, f.q[1]));
}

// Seeds of fuzz_mpeg4_decode (object type 22 with the mpeg4-bsac set); with
// LC_WRITE_FUZZ_SEEDS set to a folder they are written into it.
TEST(BsacDecoder, FuzzSeedsDecodeThroughTheFuzzInput) {
    struct Seed {
        const char* name;
        Case c;
        int layerBytes;  // 64 x the input's layer bits
    };
    const Seed seeds[] = {
        {"bsac_mono", {"", 1, 3, false, 0, 0, 2, 8, 0}, 0},
        {"bsac_stereo_short", {"", 2, 7, true, 0x5B, 0, 3, 4, 1}, 0},
        {"bsac_layered", {"", 1, 8, false, 0, 1, 5, 4, 0}, 64},
    };
    // When the variable is not set, the seeds are still decoded and checked, and nothing is
    // written.
    const char* folder = std::getenv("LC_WRITE_FUZZ_SEEDS");
    for (const Seed& seed : seeds) {
        std::vector<std::vector<uint8_t>> units;
        for (int u = 0; u < 3; ++u) {
            Frame f = MakeFrame(seed.c, 300 + u);
            f.layerLengthBytes = seed.layerBytes;
            const Written w = bsac_test::WriteFrame(f, Tables());
            ASSERT_TRUE(w.error.empty()) << seed.name << ": " << w.error;
            units.push_back(w.bytes);
        }
        // The last byte packs the rate index in the low four bits and the layer length in units of
        // 64 bytes above them: the layered seed gives 8 | 1 << 4 = 0x18. layerBytes must therefore
        // be a multiple of 64.
        const std::vector<uint8_t> input = aac_test::DecodeInput(
            15, static_cast<uint8_t>(seed.c.channels << 2), static_cast<uint8_t>(seed.c.rateIndex | (seed.layerBytes / 64) << 4), units);
        // The expected 3 is the number of units built above.
        EXPECT_EQ(aac_test::RunDecodeInput(input.data(), input.size()), 3) << seed.name;
        if (!folder) continue;
        // The stream does not create the folder, so a missing one fails the check below.
        std::ofstream file(std::string(folder) + "/" + seed.name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
        EXPECT_TRUE(file.good()) << seed.name;
    }
}

TEST(BsacDecoder, InitNeedsBothSetsAndOneOrTwoChannels) {
    TestDecoder d;
    struct Row {
        int channels;
        bool aac, bsac;
        int expected;
    };
    // A missing set of either kind gives 9. The rows with 3 and 6 channels have both sets, so
    // their 6 can only come from the channel count.
    const Row rows[] = {{1, true, true, 0}, {2, true, true, 0}, {1, false, true, 9},
                        {1, true, false, 9}, {3, true, true, 6}, {6, true, true, 6}};
    for (const Row& r : rows) {
        Mpeg4AudioConfig c = RawConfig(22, 48000, r.channels);
        const Mpeg4AudioTableSets sets{r.aac ? TestCodecTables("mpeg4-aac") : nullptr, nullptr, nullptr, nullptr,
                                       r.bsac ? TestCodecTables("mpeg4-bsac") : nullptr};
        EXPECT_EQ(Mpeg4AudioDec_InitWithSets(d.state(), &c, sizeof c, 1, sets), r.expected)
            << r.channels << " channels, aac " << r.aac << ", bsac " << r.bsac;
    }
    // The old entry passes no BSAC set.
    Mpeg4AudioConfig c = RawConfig(22, 48000, 1);
    EXPECT_EQ(d.Init(c), 9);
}

// frame_length 0 reads its 11 bits and gives silence; a max_sfb beyond the
// band table refuses the frame; cut and garbage units end inside their bytes.
TEST(BsacDecoder, EmptyRefusedCutAndGarbageFramesEnd) {
    Case c{"stereo", 2, 4, false, 0, 0, 2, 10, 1};
    const Frame f = MakeFrame(c, 9);
    const Written w = bsac_test::WriteFrame(f, Tables());
    ASSERT_TRUE(w.error.empty()) << w.error;
    BsacStream s;
    ASSERT_EQ(s.Init(f), 0);
    ASSERT_EQ(s.Decode(w.bytes), 0);
    // The first 11 bits are 0, and rounded up to bytes that is the 2 consumed; the FF bytes are
    // left unread. A normal frame was decoded just before, so the zeros also show that its
    // spectrum is not carried over.
    ASSERT_EQ(s.Decode({0x00, 0x00, 0xFF, 0xFF}), 0);
    EXPECT_EQ(s.decoder.info.bytesConsumed, 2);
    for (int ch = 0; ch < 2; ++ch)
        for (int32_t v : s.captured.data[ch]) ASSERT_EQ(v, 0);
    // max_sfb 63 of 49 bands: the header's max_sfb field after the fixed fields.
    Frame bad = f;
    bad.maxSfb = 63;
    // The table's 49 bands are padded with 14 more of 4 lines each, so the writer needs 1024 + 56
    // = 1080 lines, which the 2000 zeros cover.
    bad.bandWidths.resize(63, 4);
    bad.q[0].assign(2000, 0);
    bad.q[1].assign(2000, 0);
    bad.sf[0].assign(63, 100);
    bad.sf[1].assign(63, 100);
    bad.noise[0].assign(63, 0);
    bad.noise[1].assign(63, 0);
    bad.stereo.assign(63, 0);
    const Written refused = bsac_test::WriteFrame(bad, Tables());
    ASSERT_TRUE(refused.error.empty()) << refused.error;
    EXPECT_EQ(s.Decode(refused.bytes), 13);
    // Cut units (frame_length kept) and garbage decode within their bytes.
    SeededRandom rng(3);
    // Unlike the layer cuts, the header still states the full length here, so the decoder meets
    // the end of the data early. All units go through one stream, and each one also runs on the
    // state left by the one before.
    for (size_t cut = 1; cut < w.bytes.size(); cut += 7) {
        std::vector<uint8_t> unit(w.bytes.begin(), w.bytes.begin() + cut);
        const int result = s.Decode(unit);
        EXPECT_TRUE(result == 0 || result == 13) << cut;
        EXPECT_LE(s.decoder.info.bytesConsumed, static_cast<int32_t>(unit.size()));
    }
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> unit(1 + rng.Below(300));
        for (uint8_t& b : unit) b = static_cast<uint8_t>(rng.Next());
        const int result = s.Decode(unit);
        EXPECT_TRUE(result == 0 || result == 13) << i;
        EXPECT_LE(s.decoder.info.bytesConsumed, static_cast<int32_t>(unit.size()));
    }
}

// Binary mode keeps the bytes as the checksum saw them. A file that cannot be opened gives an
// empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A corrupt mpeg4-bsac file on the runtime path gives its one log line and
// no set; a well-formed file whose model rows do not sum to 16384 loads but
// Init refuses it.
TEST(BsacDecoder, CorruptSetsAreRefused) {
    std::string text = ReadText(TestCodecTablesPath("mpeg4-bsac"));
    ASSERT_FALSE(text.empty());
    TempFolder folder("lc_bsac_tables");
    std::string corrupt = text;
    // The searched line is 26 characters long, so this is the first character of the values.
    // Flipping its low bit turns a digit into another digit, and the file stays well formed apart
    // from its checksum.
    corrupt[corrupt.find("array bsac_ms_cf uint16 3\n") + 26] ^= 1;  // a value changed, the trailer kept
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(folder.Path("mpeg4-bsac.txt"), std::ios::binary) << corrupt;
    // Static, because a lambda passed as a plain function pointer cannot capture; cleared because
    // the contents outlive a repeated run of the test.
    static std::vector<std::string> lines;
    lines.clear();
    CodecTables_SetLogSink([](const char* line, void*) { lines.push_back(line); }, nullptr);
    CodecTableSetMap sets;
    CodecTables_LoadFrom({folder.path()}, &sets);
    // Removes the sink, so that later tests do not log into this list.
    CodecTables_SetLogSink(nullptr, nullptr);
    EXPECT_EQ(sets.count("mpeg4-bsac"), 0u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("mpeg4-bsac.txt: checksum check failed"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("set mpeg4-bsac absent"), std::string::npos) << lines[0];

    // bsac_ms_cf's last entry 16384 → 16000, checksum redone.
    std::string body = text.substr(0, text.rfind("sha256 "));
    const size_t at = body.find("array bsac_ms_cf uint16 3\n");
    // Finds the last value as the text between the final space and the line break before the
    // array's end line, and replaces only that.
    const size_t end = body.find("\nend", at);
    const size_t last = body.rfind(' ', end);
    body.replace(last + 1, end - last - 1, "16000");
    // The checksum is computed over the changed body, so parsing succeeds and the wrong sum is
    // left for BsacTables_FromSet to reject.
    const std::string broken = body + "sha256 " + CodecTables_Sha256Hex(body) + "\n";
    CodecTableError error;
    auto set = CodecTables_Parse(broken, "broken.txt", kCodecTablesAllowTest, &error);
    ASSERT_NE(set, nullptr) << CodecTables_ErrorLine(error, "mpeg4-bsac");
    BsacTables t;
    EXPECT_FALSE(BsacTables_FromSet(set.get(), &t));
    TestDecoder d;
    Mpeg4AudioConfig c = RawConfig(22, 48000, 1);
    const Mpeg4AudioTableSets withBroken{TestCodecTables("mpeg4-aac"), nullptr, nullptr, nullptr, set.get()};
    // A set that is present but rejected gives the same 9 as a missing one.
    EXPECT_EQ(Mpeg4AudioDec_InitWithSets(d.state(), &c, sizeof c, 1, withBroken), 9);
}

}  // namespace
