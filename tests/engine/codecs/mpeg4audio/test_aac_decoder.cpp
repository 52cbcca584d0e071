// The AAC decoder core: streams from the test writer and quantiser decoded
// back, the element loop, Init's checks and the decoder's guards.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "engine/codecs/mpeg4audio/aac_prediction.h"
#include "tests/engine/codecs/mpeg4audio/aac_decoder_fixture.h"
#include "tests/engine/codecs/mpeg4audio/mpeg4_decode_input.h"
#include "tests/engine/codecs/mpeg4audio/mpeg4_test_writer.h"

using namespace aac_test;

namespace {

// This many frames of signal give kFrames + 2 access units in the round-trip test, because
// EncodeMono adds two silent frames, so 24 becomes 26.
constexpr int kFrames = 24;

enum class Signal { kTone, kSweep, kNoise };

// Generators are built afresh with a fixed seed on each call, so equal arguments give equal
// samples within one build. The exact noise values depend on the standard library's
// normal_distribution. The tests therefore derive their expectations from the samples themselves
// and hold no stored noise figures.
std::vector<double> MakeSignal(Signal kind, int length, double rate) {
    std::vector<double> s(length);
    std::mt19937 random(7);
    // A deviation of 3000 puts the 16-bit limit of 32767 almost eleven deviations away. Clipping
    // is thus practically excluded; it would add an error that the SNR prediction doesn't contain.
    std::normal_distribution<double> gauss(0.0, 3000.0);
    for (int n = 0; n < length; ++n) {
        const double t = n / rate;
        switch (kind) {
            case Signal::kTone: s[n] = 12000 * std::sin(2 * M_PI * 1000.5 * t); break;
            // The phase is the integral of a linearly rising frequency: 100 Hz at t = 0 and 100 +
            // 15000 = 15100 Hz at the end, whatever the length. The factor 0.5 comes from that
            // integration; without it the sweep would reach 30100 Hz, above half of a 44100 Hz
            // rate.
            case Signal::kSweep: s[n] = 9000 * std::sin(2 * M_PI * (100 * t + 0.5 * 15000 * t * t / (length / rate))); break;
            case Signal::kNoise: s[n] = gauss(random); break;
        }
    }
    return s;
}

// One entry in units is one access unit, in decoding order. The decoder overlaps successive
// frames, so they have to be fed in this order for predictedSnr to be comparable with the decoded
// result.
struct Coded {
    std::vector<std::vector<uint8_t>> units;
    double predictedSnr;  // dB, from the quantiser's reconstruction
};

// Mono SCE frames of the signal, then two frames of silence, through the
// MDCT and the test quantiser. The lapped transform is orthogonal, so the
// coefficients' quantisation error is the time signal's.
Coded EncodeMono(const std::vector<double>& signal, int sf, bool tilt) {
    RawBlockWriter writer(AacSetView(), kIndex44);
    // One transform object serves the whole signal and gets the frames in order, since a lapped
    // transform joins each block with its neighbour.
    LongMdct mdct;
    Coded coded;
    double signalEnergy = 0, noiseEnergy = 0;
    std::vector<double> padded = signal;
    // The padding flushes the overlap. With 24 signal frames, decoder output 24 (counting from 0)
    // holds the last 1024 input samples, because output runs one frame late, so at least one unit
    // beyond the signal's own 24 is needed.
    padded.resize(signal.size() + 2048, 0.0);
    for (size_t f = 0; f * 1024 < padded.size(); ++f) {
        const std::vector<double> x = mdct.Analyse(&padded[f * 1024]);
        std::vector<double> rec;
        const IcsContent c = QuantiseLong(writer, x, sf, tilt, &rec);
        for (int k = 0; k < 1024; ++k) {
            // Both energies are summed over the whole stream before one ratio is taken. This is
            // the same measure SnrDb applies to the time signal; an average of per-frame ratios
            // would give another number.
            signalEnergy += x[k] * x[k];
            noiseEnergy += (x[k] - rec[k]) * (x[k] - rec[k]);
        }
        writer.Sce(0, c);
        coded.units.push_back(writer.End());
    }
    coded.predictedSnr = 10 * std::log10(signalEnergy / noiseEnergy);
    return coded;
}

// The result is ten times the logarithm of reference energy over error energy. The loop runs over
// the reference, so decoded must be at least as long. Two identical non-silent signals make e zero
// and the result infinite, which EXPECT_NEAR against a finite prediction would report.
double SnrDb(const std::vector<double>& reference, const std::vector<double>& decoded) {
    double s = 0, e = 0;
    for (size_t n = 0; n < reference.size(); ++n) {
        s += reference[n] * reference[n];
        e += (reference[n] - decoded[n]) * (reference[n] - decoded[n]);
    }
    return 10 * std::log10(s / e);
}

}  // namespace

// Output frame f holds input samples from (f - 1) * 1024 on: the first
// frame is compared with silence.
TEST(AacDecoderRoundTrip, ToneSweepAndNoiseReturnWithTheQuantisersSnr) {
    struct Case {
        const char* name;
        Signal signal;
        // Four scale factor steps double the quantiser's step size, so 150 against 134 is a step
        // 16 times as large. The pairs therefore test the decoder at clearly different noise
        // levels.
        int sf;
        bool tilt;
    } cases[] = {
        {"tone coarse", Signal::kTone, 150, false}, {"tone fine", Signal::kTone, 134, true},
        {"sweep coarse", Signal::kSweep, 145, true}, {"sweep fine", Signal::kSweep, 118, false},
        {"noise coarse", Signal::kNoise, 150, true}, {"noise fine", Signal::kNoise, 125, false},
    };
    for (const Case& c : cases) {
        const std::vector<double> signal = MakeSignal(c.signal, kFrames * 1024, 44100);
        const Coded coded = EncodeMono(signal, c.sf, c.tilt);
        TestDecoder decoder;
        ASSERT_EQ(decoder.Init(RawConfig(2, 44100, 1)), 0);
        // The leading 1024 zeros model the decoder's delay of one frame. For 24 signal frames the
        // vector grows to 25 * 1024 samples and is then padded to 26 * 1024, one block for each
        // unit. Without the shift the SNR would collapse even for a perfect decoder.
        std::vector<double> reference(1024, 0.0), decoded;
        reference.insert(reference.end(), signal.begin(), signal.end());
        reference.resize(1024 * coded.units.size(), 0.0);
        for (size_t f = 0; f < coded.units.size(); ++f) {
            std::vector<int16_t> pcm;
            ASSERT_EQ(decoder.Decode(coded.units[f], &pcm), 0) << c.name << " frame " << f;
            ASSERT_EQ(pcm.size(), 1024u);
            // Consuming the exact unit size proves that the parser stayed in step to the end of
            // the block; a misread field could otherwise hide behind plausible samples.
            EXPECT_EQ(decoder.info.bytesConsumed, static_cast<int32_t>(coded.units[f].size()));
            decoded.insert(decoded.end(), pcm.begin(), pcm.end());
        }
        const double snr = SnrDb(reference, decoded);
        std::printf("%-13s predicted %6.2f dB, decoded %6.2f dB\n", c.name, coded.predictedSnr, snr);
        // The prediction is computed in double precision from the quantiser's error alone. The
        // decoder's own arithmetic and the rounding to 16-bit samples come on top, hence a
        // tolerance of 1 dB and not equality.
        EXPECT_NEAR(snr, coded.predictedSnr, 1.0) << c.name;
    }
}

namespace {

// L and R coded as a common-window pair, M/S in every other band.
TEST(AacDecoderRoundTrip, StereoPairWithMidSideReturnsBothChannels) {
    const int frames = 12;
    const std::vector<double> left = MakeSignal(Signal::kTone, frames * 1024, 44100);
    const std::vector<double> right = MakeSignal(Signal::kNoise, frames * 1024, 44100);
    RawBlockWriter writer(AacSetView(), kIndex44);
    // Each channel needs its own transform object, because the overlap joins successive blocks of
    // one signal; a shared one would mix left into right.
    LongMdct mdctL, mdctR;
    std::vector<double> pl = left, pr = right;
    pl.resize(left.size() + 2048, 0.0);
    pr.resize(right.size() + 2048, 0.0);
    double signal[2] = {}, noise[2] = {};
    std::vector<std::vector<uint8_t>> units;
    for (size_t f = 0; f * 1024 < pl.size(); ++f) {
        const std::vector<double> xl = mdctL.Analyse(&pl[f * 1024]), xr = mdctR.Analyse(&pr[f * 1024]);
        const AacBandOffsets& bands = AacSetView().longBands[kIndex44];
        std::vector<int> msUsed(bands.count);
        std::vector<double> a(1024), b(1024);
        for (int band = 0; band < bands.count; ++band) {
            // Odd bands use mid/side and even bands plain left/right, so the decoder has to switch
            // at each band border. A mask applied to the wrong band shows up as a large error in
            // both channels.
            msUsed[band] = band % 2;
            for (int k = bands.offsets[band]; k < bands.offsets[band + 1]; ++k) {
                // The halving belongs to the forward step, since the inverse is a plain sum and
                // difference. With left 10 and right 4 the pair is mid 7 and side 3, and 7 + 3 and
                // 7 - 3 return 10 and 4.
                a[k] = msUsed[band] ? (xl[k] + xr[k]) / 2 : xl[k];
                b[k] = msUsed[band] ? (xl[k] - xr[k]) / 2 : xr[k];
            }
        }
        std::vector<double> ra, rb;
        IcsContent ca = QuantiseLong(writer, a, 140, false, &ra);
        IcsContent cb = QuantiseLong(writer, b, 140, false, &rb);
        for (int band = 0; band < bands.count; ++band) {
            for (int k = bands.offsets[band]; k < bands.offsets[band + 1]; ++k) {
                // The inverse matrix is applied to the quantised values before the error is
                // measured. In a mid/side band the errors of both coded channels land in both
                // outputs, so comparing a with ra and b with rb would predict the wrong noise per
                // channel.
                const double l = msUsed[band] ? ra[k] + rb[k] : ra[k];
                const double r = msUsed[band] ? ra[k] - rb[k] : rb[k];
                signal[0] += xl[k] * xl[k];
                signal[1] += xr[k] * xr[k];
                noise[0] += (xl[k] - l) * (xl[k] - l);
                noise[1] += (xr[k] - r) * (xr[k] - r);
            }
        }
        // Mask mode 1 sends one flag for each band, taken from msUsed. Mode 2, used by other tests
        // here, means mid/side in all bands and needs no list.
        writer.Cpe(0, true, ca, cb, 1, msUsed);
        units.push_back(writer.End());
    }
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(RawConfig(2, 44100, 2)), 0);
    std::vector<double> decoded[2], reference[2];
    // Each reference gets the same layout as in the mono test: one silent frame for the delay, the
    // signal, then zeros up to the number of units.
    for (int c = 0; c < 2; ++c) {
        reference[c].assign(1024, 0.0);
        const std::vector<double>& s = c ? right : left;
        reference[c].insert(reference[c].end(), s.begin(), s.end());
        reference[c].resize(1024 * units.size(), 0.0);
    }
    for (const auto& unit : units) {
        std::vector<int16_t> pcm;
        ASSERT_EQ(decoder.Decode(unit, &pcm), 0);
        ASSERT_EQ(decoder.info.channelsWritten, 2);
        for (int n = 0; n < 1024; ++n) {
            // Output samples are interleaved, left at even and right at odd positions, so 1024
            // samples per channel fill 2048 entries.
            decoded[0].push_back(pcm[2 * n]);
            decoded[1].push_back(pcm[2 * n + 1]);
        }
    }
    for (int c = 0; c < 2; ++c) {
        const double predicted = 10 * std::log10(signal[c] / noise[c]);
        const double snr = SnrDb(reference[c], decoded[c]);
        std::printf("channel %d     predicted %6.2f dB, decoded %6.2f dB\n", c, predicted, snr);
        EXPECT_NEAR(snr, predicted, 1.0) << "channel " << c;
    }
    // One channel asked for: the pair's first channel alone is written.
    TestDecoder mono;
    Mpeg4AudioConfig config = RawConfig(2, 44100, 2);
    config.maxOutputChannels = 1;
    ASSERT_EQ(mono.Init(config), 0);
    std::vector<int16_t> pcm, both;
    // The stereo decoder is initialised again so that both decoders run units 0 to 2 from a fresh
    // start. Only the third frame is compared, as each Decode call replaces the contents of its
    // vector; by then it depends on the overlap kept from the frame before.
    ASSERT_EQ(decoder.Init(RawConfig(2, 44100, 2)), 0);
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(mono.Decode(units[f], &pcm), 0);
        ASSERT_EQ(decoder.Decode(units[f], &both), 0);
    }
    // channelsDecoded counts what the stream held and channelsWritten what reached the output. The
    // second channel is still parsed, which keeps the bit position right, but it is not mixed into
    // the first.
    EXPECT_EQ(mono.info.channelsDecoded, 2);
    EXPECT_EQ(mono.info.channelsWritten, 1);
    ASSERT_EQ(pcm.size(), 1024u);
    for (int n = 0; n < 1024; ++n) ASSERT_EQ(pcm[n], both[2 * n]) << n;
}


// Random values in every codebook, escapes up to 8191, short windows in
// groups: the hook sees sign(q) |q|^(4/3) 2^((sf - 100)/4) times 2^6
// (short) or 2^3 (long).
TEST(AacDecoderSpectrum, HuffmanValuesOfEveryCodebookReachTheTransformDequantised) {
    std::mt19937 random(11);
    const AacTableView& view = AacSetView();
    for (int sequence : {kOnlyLong, kEightShort}) {
        RawBlockWriter writer(view, kIndex44);
        IcsContent c;
        c.windowSequence = sequence;
        c.grouping = 0x4D;  // groups of 1, 2, 1, 3, 1 windows
        const AacBandOffsets& bands = writer.Bands(c);
        const int numSwb = bands.count;
        const int groups = GroupCount(c);
        // The top band is left uncoded on purpose: its lines must reach the hook as zeros, which
        // the loop below checks through the coded flag.
        c.maxSfb = numSwb - 1;
        // Both arrays are laid out with a stride of numSwb for each group, not maxSfb, so band b
        // of group g is at g * numSwb + b. The checking loop uses the same index.
        c.codebooks.assign(groups * numSwb, 0);
        c.scaleFactors.assign(groups * numSwb, 0);
        c.globalGain = 110;
        const std::vector<int> lengths = GroupLengths(c);
        int first = 0;
        for (int g = 0; g < groups; ++g) {
            for (int b = 0; b < c.maxSfb; ++b) {
                // Adjacent bands get different codebooks, so each band is a section of its own,
                // and twelve successive bands run through the values 0 to 11. The offset of 5 for
                // each group shifts the pattern, so that a band has another codebook in the next
                // group.
                const int cb = (g * 5 + b) % 12;  // 0 .. 11
                c.codebooks[g * numSwb + b] = cb;
                // The values stay within 100 to 124 and the global gain is 110. Scale factors are
                // sent as differences of at most 60 in size, which this range can't exceed.
                c.scaleFactors[g * numSwb + b] = 100 + (b * 3 + g) % 25;
                const int lav = CodebookShape(cb).lav;
                for (int w = first; w < first + lengths[g]; ++w) {
                    for (int k = bands.offsets[b]; k < bands.offsets[b + 1]; ++k) {
                        // The modulus covers the codebook's full signed range: a largest value of
                        // 4 gives 0 to 8, less 4, thus -4 to 4. Codebook 0 sends no spectral data,
                        // so its lines must be zero or the expectation would differ from the
                        // stream.
                        int v = cb ? static_cast<int>(random() % (2 * lav + 1)) - lav : 0;
                        // About a quarter of the lines in codebook 11 become escapes. 16 + (0 to
                        // 8175) gives magnitudes from 16, where escapes begin, to 8191, the
                        // largest that eight escape ones can express.
                        if (cb == 11 && random() % 4 == 0) v = (random() % 2 ? 1 : -1) * (16 + static_cast<int>(random() % 8176));
                        // Coefficients are stored window by window with 128 lines each. For a long
                        // window w is 0 and the index is simply k, so one loop serves both
                        // layouts.
                        c.q[128 * w + k] = v;
                    }
                }
            }
            first += lengths[g];
        }
        // The random draw need not hit the extremes, so the first codebook 11 band of group 0 is
        // given both of them. Indexing by b alone is enough, as group 0 and window 0 start at
        // index 0.
        for (int b = 0; b < c.maxSfb; ++b) {
            if (c.codebooks[b] != 11) continue;
            c.q[bands.offsets[b]] = 8191;  // eight escape ones
            c.q[bands.offsets[b] + 1] = -8191;
            break;
        }
        // The tag is 3 on purpose: the element is the stream's first channel and must take the
        // mono slot though its tag isn't 0.
        writer.Sce(3, c);
        const std::vector<uint8_t> unit = writer.End();

        TestDecoder decoder;
        ASSERT_EQ(decoder.Init(RawConfig(2, 44100, 1)), 0);
        Captured seen;
        Mpeg4AudioHook hook{0, nullptr, 0, 0, Capture, &seen};
        ASSERT_EQ(decoder.Decode(unit, nullptr, &hook), 0);
        const bool shortWindows = sequence == kEightShort;
        ASSERT_EQ(seen.length, shortWindows ? 128 : 1024);
        ASSERT_EQ(seen.count, shortWindows ? 8 : 1);
        const double scale = shortWindows ? 64.0 : 8.0;
        int checked = 0;
        first = 0;
        for (int g = 0; g < groups; ++g) {
            for (int w = first; w < first + lengths[g]; ++w) {
                for (int b = 0; b < numSwb; ++b) {
                    for (int k = bands.offsets[b]; k < bands.offsets[b + 1]; ++k) {
                        const int i = (shortWindows ? 128 * w : 0) + k;
                        const bool coded = b < c.maxSfb && c.codebooks[g * numSwb + b] != 0;
                        // A worked value: q = 8 has |q|^(4/3) = 16, and a scale factor of 104
                        // doubles it to 32. The hook then sees 32 * 8 = 256 in a long window, or
                        // 32 * 64 = 2048 in a short one.
                        const double expected = coded ? scale * Dequantise(c.q[i], c.scaleFactors[g * numSwb + b]) : 0.0;
                        // The fixed part of 2 covers integer rounding of small values and the
                        // relative part the limited precision of large ones; an expected 1000000
                        // may be off by 102.
                        ASSERT_NEAR(seen.data[i], expected, 2 + 1e-4 * std::fabs(expected))
                            << "sequence " << sequence << " window " << w << " band " << b << " line " << k;
                        ++checked;
                    }
                }
            }
            first += lengths[g];
            if (!shortWindows) break;
        }
        // The count proves that the bands cover all lines, either 1024 or 8 * 128, so no part of
        // the spectrum goes unchecked.
        EXPECT_EQ(checked, 1024);
    }
}

// Despite the name this codes one frame of whatever signal it is given, at scale factor 135
// without tilt, as an SCE with tag 0. The optional content lets a caller write the very same
// coefficients again in another syntax, so any difference after decoding comes from the syntax.
std::vector<uint8_t> ToneUnit(RawBlockWriter& writer, LongMdct& mdct, const std::vector<double>& signal, int frame,
                              IcsContent* content = nullptr) {
    std::vector<double> rec;
    const IcsContent c = QuantiseLong(writer, mdct.Analyse(&signal[frame * 1024]), 135, false, &rec);
    if (content) *content = c;
    writer.Sce(0, c);
    return writer.End();
}

// Data stream, fill and program config elements around a channel change
// nothing; elements without a slot are read to their end.
TEST(AacDecoderElements, OtherElementsAndElementsWithoutSlotKeepTheStreamInStep) {
    const std::vector<double> signal = MakeSignal(Signal::kSweep, 4 * 1024, 44100);
    RawBlockWriter writer(AacSetView(), kIndex44);
    LongMdct mdct;
    IcsContent content[3];
    std::vector<uint8_t> plain[3];
    for (int f = 0; f < 3; ++f) plain[f] = ToneUnit(writer, mdct, signal, f, &content[f]);

    // This runs the units through a fresh decoder and returns -1 if Init fails, the first non-zero
    // decode result, or 0. After success, last holds only the final unit's samples, since each
    // Decode call replaces them.
    auto decodeAll = [](const std::vector<std::vector<uint8_t>>& units, std::vector<int16_t>* last, int channels) {
        TestDecoder decoder;
        if (decoder.Init(RawConfig(2, 44100, channels)) != 0) return -1;
        for (const auto& unit : units) {
            const int result = decoder.Decode(unit, last);
            if (result != 0) return result;
        }
        return 0;
    };
    std::vector<int16_t> expected;
    // Comparing just the third frame still covers more than one unit, because its samples contain
    // the overlap kept from the second.
    ASSERT_EQ(decodeAll({plain[0], plain[1], plain[2]}, &expected, 1), 0);

    std::vector<std::vector<uint8_t>> mixed;
    for (int f = 0; f < 3; ++f) {
        // 300 bytes exceed the one-byte count, where 255 announces a second count byte: 255 + 45 =
        // 300. In the same way a fill of 20 needs the escape of the four-bit count, while the
        // later fill of 3 does not.
        writer.Dse(std::vector<uint8_t>(300, 0x5A), true);
        writer.Fil(20);
        writer.Pce(kIndex44);
        writer.Sce(0, content[f]);
        writer.Fil(3);
        mixed.push_back(writer.End());
    }
    std::vector<int16_t> got;
    ASSERT_EQ(decodeAll(mixed, &got, 1), 0);
    EXPECT_EQ(got, expected) << "DSE, FIL, PCE";

    // Seven SCEs in the first unit: six take slots, the seventh is dropped.
    for (int i = 0; i < 7; ++i) writer.Sce(i, content[0]);
    const std::vector<uint8_t> seven = writer.End();
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(RawConfig(2, 44100, 6)), 0);
    ASSERT_EQ(decoder.Decode(seven, &got), 0);
    EXPECT_EQ(decoder.info.channelsDecoded, 6);
    // The full size is consumed although one element has no slot: dropping it means parsing it and
    // discarding the result. Stopping early would leave the caller at a wrong position.
    EXPECT_EQ(decoder.info.bytesConsumed, static_cast<int32_t>(seven.size()));

    // The map holds one SCE; a later CPE finds no slot and is consumed.
    std::vector<std::vector<uint8_t>> withPair = {plain[0]};
    // The pair comes before the SCE, so the SCE is found only if the pair was read to its exact
    // end. The last frame would also change if the pair had written into the mono slot, as its
    // overlap comes from this unit.
    writer.Cpe(2, false, content[1], content[1]);
    writer.Sce(0, content[1]);
    withPair.push_back(writer.End());
    withPair.push_back(plain[2]);
    ASSERT_EQ(decodeAll(withPair, &got, 1), 0);
    EXPECT_EQ(got, expected) << "CPE without slot";
}

TEST(AacDecoderInit, RefusesWhatItCannotDecode) {
    struct Case {
        const char* name;
        Mpeg4AudioConfig config;
        bool tables;
        uint32_t size;
        int result;
    };
    // Captureless lambdas convert to the plain function pointer taken here, so a row can alter one
    // field of an otherwise valid configuration. A lambda with a capture would not compile in the
    // table.
    auto with = [](int type, uint32_t rate, int channels, void (*change)(Mpeg4AudioConfig*)) {
        Mpeg4AudioConfig c = RawConfig(type, rate, channels);
        if (change) change(&c);
        return c;
    };
    // The first row must stay a valid LC stereo configuration: the checks after the loop use
    // cases[0].config for null arguments, misaligned blocks and table sets.
    const Case cases[] = {
        {"LC", with(2, 44100, 2, nullptr), true, sizeof(Mpeg4AudioConfig), 0},
        {"PCM needs no set", with(0, 8000, 1, nullptr), false, sizeof(Mpeg4AudioConfig), 0},
        {"LC without the set", with(2, 44100, 2, nullptr), false, sizeof(Mpeg4AudioConfig), 9},
        {"wrong record size", with(2, 44100, 2, nullptr), true, sizeof(Mpeg4AudioConfig) - 1, 2},
        {"object type 21", with(21, 44100, 1, nullptr), true, sizeof(Mpeg4AudioConfig), 9},
        {"object type 31", with(31, 44100, 1, nullptr), true, sizeof(Mpeg4AudioConfig), 9},
        {"epConfig on LC", with(2, 44100, 1, [](Mpeg4AudioConfig* c) { c->epConfig = 1; }), true,
         sizeof(Mpeg4AudioConfig), 7},
        {"ADTS without header", with(2, 44100, 1, [](Mpeg4AudioConfig* c) { c->transportType = 3; }), true,
         sizeof(Mpeg4AudioConfig), 5},
        {"header without ADTS", with(2, 44100, 1, [](Mpeg4AudioConfig* c) { c->adtsFixedHeader = 0xFFF1508; }),
         true, sizeof(Mpeg4AudioConfig), 5},
        {"no output channels", with(2, 44100, 1, [](Mpeg4AudioConfig* c) { c->maxOutputChannels = 0; }), true,
         sizeof(Mpeg4AudioConfig), 3},
        {"channel configuration 0", with(2, 44100, 0, [](Mpeg4AudioConfig* c) { c->maxOutputChannels = 1; }), true,
         sizeof(Mpeg4AudioConfig), 4},
        {"LD at 16 kHz", with(23, 16000, 1, nullptr), true, sizeof(Mpeg4AudioConfig), 6},
    };
    for (const Case& c : cases) {
        TestDecoder decoder;
        EXPECT_EQ(Mpeg4AudioDec_InitWithTables(decoder.state(), &c.config, c.size, 1,
                                               c.tables ? &AacSetView() : nullptr),
                  c.result)
            << c.name;
    }
    // With a null state or a null configuration the expected code is 1, although no table set is
    // passed either; the pointer check thus comes before the check that yields 9.
    TestDecoder decoder;
    EXPECT_EQ(Mpeg4AudioDec_InitWithTables(nullptr, &cases[0].config, sizeof(Mpeg4AudioConfig), 1, nullptr), 1);
    EXPECT_EQ(Mpeg4AudioDec_InitWithTables(decoder.state(), nullptr, sizeof(Mpeg4AudioConfig), 1, nullptr), 1);
    // Blocks of the sizes given, at addresses only 4-byte aligned.
    // The state block holds the SBR state too: the record and its slack.
    EXPECT_GE(Mpeg4AudioDec_GetStateSize(), sizeof(Mpeg4AudioDecState) + 8);
    EXPECT_EQ(Mpeg4AudioDec_GetScratchSize(), 71064u);
    // Vectors of 64-bit words start on an 8-byte boundary, so adding 4 gives an address aligned to
    // 4 but not to 8. The extra word makes room for the shift: the scratch size 71064 is 8883 * 8,
    // which leaves 8 spare bytes of which 4 are used.
    std::vector<uint64_t> stateBlock(Mpeg4AudioDec_GetStateSize() / 8 + 1), scratchBlock(Mpeg4AudioDec_GetScratchSize() / 8 + 1);
    auto* state = reinterpret_cast<Mpeg4AudioDecState*>(reinterpret_cast<uint8_t*>(stateBlock.data()) + 4);
    ASSERT_EQ(Mpeg4AudioDec_Init(state, &cases[0].config, sizeof(Mpeg4AudioConfig), 1, TestCodecTables("mpeg4-aac")), 0);
    RawBlockWriter writer(AacSetView(), kIndex44);
    writer.Cpe(0, true, FlatContent(10, 2, 100), FlatContent(10, 2, 100), 2);
    const std::vector<uint8_t> unit = writer.End();
    // The capacity passed below is in bytes: 1024 samples * 2 channels * 2 bytes = 4096, exactly
    // the size of this buffer.
    std::vector<int16_t> out(2048);
    Mpeg4AudioFrameInfo info{};
    EXPECT_EQ(Mpeg4AudioDec_DecodeFrame(state, reinterpret_cast<uint8_t*>(scratchBlock.data()) + 4, nullptr, unit.data(),
                                        static_cast<uint32_t>(unit.size()), out.data(), 4096, &info),
              0);
    EXPECT_EQ(info.channelsDecoded, 2);
    // Through the table set: absent, or a set without the AAC tables.
    EXPECT_EQ(Mpeg4AudioDec_Init(decoder.state(), &cases[0].config, sizeof(Mpeg4AudioConfig), 1, nullptr), 9);
    CodecTableError error;
    const auto other = CodecTables_Parse("", "empty", kCodecTablesAllowTest, &error);
    if (other) {
        EXPECT_EQ(Mpeg4AudioDec_Init(decoder.state(), &cases[0].config, sizeof(Mpeg4AudioConfig), 1, other.get()), 9);
    }
    // The same state block, refused just before, must accept a proper table set: a failed Init
    // doesn't prevent a later one.
    EXPECT_EQ(Mpeg4AudioDec_Init(decoder.state(), &cases[0].config, sizeof(Mpeg4AudioConfig), 1,
                                 TestCodecTables("mpeg4-aac")),
              0);
}

}  // namespace

namespace {


// Decoded scale factors (the standard's minus 12 for long windows) above
// 255 zero their band; large ones saturate instead of wrapping.
TEST(AacDecoderMends, ScaleFactorsOutOfRangeZeroTheBandAndLargeOnesSaturate) {
    RawBlockWriter writer(AacSetView(), kIndex44);
    IcsContent c = FlatContent(3, 1, 255);
    // The order keeps the differences codable: 255 is the start value, the next step is +13 and
    // the last is -58, all within the limit of 60.
    c.scaleFactors = {255, 268, 210};
    // The assignment above leaves three entries, so the vector is brought back to one entry per
    // band. The added zeros are not coded, because maxSfb is 3.
    c.scaleFactors.resize(AacSetView().longBands[kIndex44].count, 0);
    writer.Sce(0, c);
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(RawConfig(2, 44100, 1)), 0);
    Captured seen;
    Mpeg4AudioHook hook{0, nullptr, 0, 0, Capture, &seen};
    ASSERT_EQ(decoder.Decode(writer.End(), nullptr, &hook), 0);
    const AacBandOffsets& bands = AacSetView().longBands[kIndex44];
    // Quantised value 1 at scale factor 255 gives 2^38.75, times 8 is 2^41.75, far beyond 32 bits.
    // Wrapping would produce an arbitrary value, so the largest positive one is demanded.
    for (int k = 0; k < bands.offsets[1]; ++k) EXPECT_EQ(seen.data[k], INT32_MAX) << k;
    // 268 less the offset of 12 is 256, the first value above the limit, so this band tests the
    // boundary itself and must be silent, not saturated.
    for (int k = bands.offsets[1]; k < bands.offsets[2]; ++k) EXPECT_EQ(seen.data[k], 0) << k;
    // 2^27.5 times 8 is 2^30.5, just inside 32 bits. This shows that saturation doesn't set in
    // early and that the zeroed band before it hasn't disturbed the scale factor chain.
    for (int k = bands.offsets[2]; k < bands.offsets[3]; ++k) EXPECT_NEAR(seen.data[k], 8 * Dequantise(1, 210), 1e-6 * 8 * Dequantise(1, 210)) << k;
}

// Escapes of more than eight ones are refused: no samples; the next unit
// decodes.
TEST(AacDecoderMends, EscapesOfMoreThanEightOnesAreRefused) {
    RawBlockWriter writer(AacSetView(), kIndex44);
    IcsContent good = FlatContent(2, 11, 120);
    // An escape of N ones carries N + 4 more bits and means 2^(N+4) plus those bits. Eight ones
    // reach 4096 + 4095 = 8191; 8192 is 2^13 and needs nine, and 16384 is 2^14 and needs ten.
    good.q[0] = 8191;  // eight ones
    IcsContent bad = good;
    bad.q[0] = 8192;   // nine ones
    IcsContent worse = good;
    worse.q[0] = 16384;
    writer.Sce(0, good);
    const std::vector<uint8_t> goodUnit = writer.End();
    writer.Sce(0, bad);
    const std::vector<uint8_t> badUnit = writer.End();
    writer.Sce(0, worse);
    const std::vector<uint8_t> worseUnit = writer.End();
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(RawConfig(2, 44100, 1)), 0);
    Captured seen;
    Mpeg4AudioHook hook{0, nullptr, 0, 0, Capture, &seen};
    // The refused units come first, on the decoder that must then decode the good one, so any
    // state left over from a refusal would show in the last two checks.
    EXPECT_EQ(decoder.Decode(badUnit, nullptr, &hook), 13);
    EXPECT_EQ(decoder.info.samplesPerChannel, 0);
    EXPECT_EQ(decoder.Decode(worseUnit, nullptr, &hook), 13);
    ASSERT_EQ(decoder.Decode(goodUnit, nullptr, &hook), 0);
    EXPECT_NEAR(seen.data[0], 8 * Dequantise(8191, 120), 1e-4 * 8 * Dequantise(8191, 120));
}

// The front of an SCE with a long window of 49 bands, then filler.
std::vector<uint8_t> SceFront(bool shortWindows, uint8_t filler, int fillerBytes) {
    // The fields follow the bit order of the stream. The long header takes 26 bits and the short
    // one 30, so the filler begins after a few alignment bits, where the parser already expects
    // section data.
    BitSink w;
    w.Put(0, 3);    // SCE
    w.Put(0, 4);    // tag
    w.Put(100, 8);  // global_gain
    w.Put(0, 1);
    if (shortWindows) {
        w.Put(2, 2);
        w.Put(0, 1);
        w.Put(14, 4);
        w.Put(0, 7);  // eight groups
    } else {
        w.Put(0, 2);
        w.Put(0, 1);
        w.Put(49, 6);
        w.Put(0, 1);
    }
    w.Align();
    std::vector<uint8_t> bytes = w.bytes();
    // The filler decides how the section loop is provoked: 0x00 yields lengths of zero that never
    // advance, and 0xFF yields lengths that keep asking for another increment.
    bytes.insert(bytes.end(), fillerBytes, filler);
    return bytes;
}

// Inputs built to keep a careless loop going end with no samples (or with
// silence) and leave the decoder usable.
TEST(AacDecoderMends, StuckInputsEnd) {
    const AacTableView& view = AacSetView();
    // The four crafted fronts must stay at the head of the list, because the loop below demands a
    // refusal for indices under 4 and accepts silence for the rest.
    std::vector<std::vector<uint8_t>> stuck = {
        SceFront(false, 0x00, 4000),  // zero-length sections of codebook 0
        SceFront(true, 0x00, 4000),
        SceFront(false, 0xFF, 4000),  // section length escapes
        SceFront(true, 0xFF, 4000),
    };
    // One section of codebook 1 over all bands, then +60 scale-factor steps
    // without end, then all-ones spectral codewords.
    for (bool shortWindows : {false, true}) {
        BitSink w;
        w.Put(0, 3);
        w.Put(0, 4);
        w.Put(100, 8);
        w.Put(0, 1);
        w.Put(shortWindows ? 2 : 0, 2);
        w.Put(0, 1);
        if (shortWindows) {
            w.Put(14, 4);
            w.Put(0, 7);
            // Each of the eight groups gets one section with codebook 1. The three-bit length 7
            // means add 7 and read on, so 7 + 7 + 0 = 14 bands; the final 0 is needed to end the
            // chain.
            for (int g = 0; g < 8; ++g) {
                w.Put(1, 4);
                w.Put(7, 3);
                w.Put(7, 3);
                w.Put(0, 3);
            }
        } else {
            w.Put(49, 6);
            w.Put(0, 1);
            // With five-bit lengths 31 is the continuation value, so 31 + 18 = 49 covers the bands
            // in a single section.
            w.Put(1, 4);
            w.Put(31, 5);
            w.Put(18, 5);
        }
        // Entry 120 stands for a difference of +60, as the table is centred on index 60. The 392
        // codewords are more than either layout has bands, and starting from 100 the third step
        // already gives 280, past the 8-bit range.
        for (int i = 0; i < 8 * 49; ++i) w.Put(view.scaleFactor.entries[120].code, view.scaleFactor.entries[120].length);
        for (int i = 0; i < 4000; ++i) w.Put(0xFF, 8);
        stuck.push_back(w.bytes());
    }
    std::mt19937 random(5);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> garbage(1 + random() % 700);
        for (uint8_t& b : garbage) b = static_cast<uint8_t>(random());
        // Clearing the top three bits sets the element id to 0, an SCE, so that half of the random
        // inputs get into the channel parser instead of ending at the element loop.
        if (i % 2) garbage[0] &= 0x1F;  // an SCE first
        stuck.push_back(garbage);
    }
    RawBlockWriter writer(view, kIndex44);
    writer.Sce(0, FlatContent(10, 3, 120));
    const std::vector<uint8_t> good = writer.End();
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(RawConfig(2, 44100, 1)), 0);
    for (size_t i = 0; i < stuck.size(); ++i) {
        std::vector<int16_t> pcm;
        const int result = decoder.Decode(stuck[i], &pcm);
        // Random bytes may happen to form a valid block, so success is accepted beside the refusal
        // code 13; any other code would mean that bad payload is reported as something else.
        EXPECT_TRUE(result == 0 || result == 13) << i << ": " << result;
        EXPECT_LE(decoder.info.bytesConsumed, static_cast<int32_t>(stuck[i].size()));
        if (i < 4) {
            EXPECT_EQ(result, 13) << i;
        }
    }
    TestDecoder fresh;
    ASSERT_EQ(fresh.Init(RawConfig(2, 44100, 1)), 0);
    std::vector<int16_t> afterStuck, clean;
    ASSERT_EQ(decoder.Decode(good, &afterStuck), 0);
    ASSERT_EQ(fresh.Decode(good, &clean), 0);
    // Only the sizes are compared. An input accepted with result 0 may leave overlap behind, so
    // the samples need not equal those of a fresh decoder.
    EXPECT_EQ(afterStuck.size(), clean.size());
}

// A unit cut short reads zero bits past its end: no samples, nothing read
// outside it, and the next unit decodes.
TEST(AacDecoderMends, ReadsPastTheUnitGiveZeroBits) {
    const std::vector<double> signal = MakeSignal(Signal::kNoise, 3 * 1024, 44100);
    RawBlockWriter writer(AacSetView(), kIndex44);
    LongMdct mdct;
    // The two declarators are evaluated from left to right, so frame 0 goes through the transform
    // and the writer before frame 1.
    const std::vector<uint8_t> first = ToneUnit(writer, mdct, signal, 0), second = ToneUnit(writer, mdct, signal, 1);
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(RawConfig(2, 44100, 1)), 0);
    // The cuts run 1, 2, 3, 4, 6, 8, 11, 14 and then grow by about a quarter: dense in the header
    // and side information, where each byte holds different fields, and sparse in the spectral
    // data.
    for (size_t cut = 1; cut < first.size(); cut += 1 + cut / 4) {
        // The copy has exactly the cut length, so a read beyond the end leaves the vector's
        // contents and doesn't find the rest of the real unit there.
        const std::vector<uint8_t> part(first.begin(), first.begin() + cut);
        EXPECT_EQ(decoder.Decode(part, nullptr), 13) << cut;
        EXPECT_LE(decoder.info.bytesConsumed, static_cast<int32_t>(cut));
    }
    std::vector<int16_t> pcm;
    EXPECT_EQ(decoder.Decode(second, &pcm), 0);
}

// Coupling gains: shifts beyond the word saturate; the Q9 factor of a gain
// of 64 or more is held to 16 bits.
TEST(AacDecoderMends, CouplingGainShiftsAndTheQ9FactorSaturate) {
    // The result is in Q16, so 65536 is a gain of one. At scale 0 a step is an eighth of an octave
    // with the sign reversed: -8 doubles to 131072, -120 would be 2^15 * 65536 = 2^31 and
    // saturates by one, and 300 is 2^-37.5 and becomes 0.
    EXPECT_EQ(AacDec_CouplingGain(0, 0), 65536);
    EXPECT_EQ(AacDec_CouplingGain(-8, 0), 131072);
    EXPECT_EQ(AacDec_CouplingGain(1, 3), 32768);  // gain_element_scale 3, value 1: one half
    EXPECT_EQ(AacDec_CouplingGain(-120, 0), INT32_MAX);
    EXPECT_EQ(AacDec_CouplingGain(-1000000, 3), INT32_MAX);
    EXPECT_EQ(AacDec_CouplingGain(1000000, 3), 0);
    EXPECT_EQ(AacDec_CouplingGain(300, 0), 0);

    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(RawConfig(2, 44100, 1)), 0);
    // This finds the record inside the block by rounding up to a multiple of 8. For a 4-byte
    // aligned address that adds 4 or nothing, which is why the state size includes some slack.
    Mpeg4AudioDecState* s = reinterpret_cast<Mpeg4AudioDecState*>((reinterpret_cast<uintptr_t>(decoder.state()) + 4) & ~uintptr_t{7});
    // The coupling state is filled in by hand as one dependent entry aimed at slot 0, so the
    // saturation is reached without having to code such a gain in a stream.
    s->coupling.active = 1;
    s->coupling.independent = 0;
    s->coupling.domain = 0;
    s->coupling.numEntries = 1;
    s->coupling.next = 0;
    s->coupling.target[0] = 0;
    for (int32_t& g : s->coupling.gains[0]) g = INT32_MAX;  // 32768 in Q16 terms, far above 64 in Q9
    for (int k = 0; k < 1024; ++k) {
        s->slots[kAacCouplingSlot].spectrum[k] = 1 << 12;
        s->slots[0].spectrum[k] = 0;
    }
    s->slots[0].shortBands = 0;
    AacDec_CoupleSpectrum(s, 0, 0);
    // In Q9 a gain of one is 512, so the unlimited factor would be 2^24. Held to 32767 it gives
    // 32767 * 4096 / 512 = 262136, and clearing the low five bits leaves 262112.
    const int32_t expected = static_cast<int32_t>((int64_t{32767} * (1 << 12)) >> 9) & ~31;
    for (int k = 0; k < 1024; ++k) ASSERT_EQ(s->slots[0].spectrum[k], expected) << k;
}

}  // namespace

namespace {

// The length field of an ADTS frame counts the header too, hence the 7 added to the unit size;
// this is the header without a checksum. The profile is the object type less one, so LC is 1.
std::vector<uint8_t> WithAdtsHeader(const std::vector<uint8_t>& unit, int profile, int index, int channels) {
    mpeg4_test::BitWriter w;
    mpeg4_test::WriteAdtsHeader(w, profile, index, channels, static_cast<int>(unit.size()) + 7);
    w.Append(unit);
    return w.bytes();
}

// Writer streams in the fuzz target's input format decode there; with
// LC_WRITE_FUZZ_SEEDS set to a folder they are written into it as the
// target's seeds.
TEST(AacDecoderFuzzSeeds, WriterStreamsDecodeThroughTheFuzzInput) {
    const std::vector<double> signal = MakeSignal(Signal::kSweep, 4 * 1024, 44100);
    RawBlockWriter writer(AacSetView(), kIndex44);
    LongMdct mdct;
    std::vector<std::vector<uint8_t>> mono, adts, er, stereo, mixed;
    IcsContent content[3];
    for (int f = 0; f < 3; ++f) {
        mono.push_back(ToneUnit(writer, mdct, signal, f, &content[f]));
        adts.push_back(WithAdtsHeader(mono.back(), 1, kIndex44, 1));
        // Error-resilient blocks carry no end element, so they are closed with Finish where the
        // ordinary ones use End.
        writer.ErSce(0, content[f]);
        er.push_back(writer.Finish());
        writer.Cpe(1, true, content[f], content[f], 2);
        stereo.push_back(writer.End());
        writer.Dse({1, 2, 3}, true);
        writer.Pce(kIndex44);
        writer.Sce(0, content[f]);
        writer.Fil(16);
        mixed.push_back(writer.End());
    }
    IcsContent shortContent = FlatContent(0, 0, 100);
    shortContent.windowSequence = kEightShort;
    shortContent.grouping = 0x35;
    shortContent.maxSfb = 12;
    // 8 * 15 entries leave room for eight groups of up to 15 bands, so the vectors are large
    // enough for any grouping of the short windows.
    shortContent.codebooks.assign(8 * 15, 7);
    shortContent.scaleFactors.assign(8 * 15, 120);
    // The pattern runs through -7 to 7 and so stays within the range of codebook 7, set above.
    for (int k = 0; k < 1024; ++k) shortContent.q[k] = (k * 7) % 15 - 7;
    writer.Sce(0, shortContent);
    const std::vector<uint8_t> shortUnit = writer.End();

    std::vector<std::vector<uint8_t>> predicted;
    for (int f = 0; f < 3; ++f) {
        IcsContent c = content[f];
        // One flag for each band that can be predicted and is also coded, hence the smaller of the
        // two counts. The flags are 0, 1 and 0 for the three frames, so prediction is switched on
        // and off again within the stream.
        c.predictionUsed.assign(AacDec_PredictionBands(kIndex44) < c.maxSfb ? AacDec_PredictionBands(kIndex44) : c.maxSfb, f % 2);
        // Both channels carry the same content and the mask is set in all bands, so mid plus side
        // doubles the left spectrum and the right one cancels to zero.
        writer.Cpe(0, true, c, c, 1, std::vector<int>(64, 1));
        predicted.push_back(writer.End());
    }
    std::vector<std::vector<uint8_t>> scalable;
    for (int f = 0; f < 3; ++f) {
        // The last argument alternates 0, 2, 0, and the second channel uses the content of the
        // next frame, so that the two channels differ.
        writer.ScalableBase(content[f], &content[(f + 1) % 3], f % 2 * 2);
        scalable.push_back(writer.Finish());
    }
    std::vector<std::vector<uint8_t>> erTools;
    // The settings stay on the writer until they are changed. The reordered units below are
    // therefore written with these tools as well, and the plain coupling units need the reset that
    // follows them.
    writer.SetErTools(true, true, true);
    for (int f = 0; f < 3; ++f) {
        IcsContent c = content[f];
        c.codebooks[3] = 13;
        c.scaleFactors[3] = 70;
        writer.ErSce(0, c);
        erTools.push_back(writer.Finish());
    }
    // Reordered spectral data: long windows, virtual codebooks, short windows.
    std::vector<std::vector<uint8_t>> reordered;
    writer.SetHcr(true);
    for (int f = 0; f < 3; ++f) {
        IcsContent c = content[f];
        // Only frame 1 replaces codebook 11 with a virtual one, 16 + 5 = 21; frames 0 and 2 keep
        // the ordinary numbers, so both kinds are in one stream.
        for (int& cb : c.codebooks) cb = cb == 11 && f == 1 ? 16 + f * 5 : cb;
        writer.ErSce(0, c);
        reordered.push_back(writer.Finish());
    }
    writer.ErSce(0, shortContent);
    reordered.push_back(writer.Finish());
    writer.SetHcr(false);
    writer.SetErTools(false, false, false);
    std::vector<std::vector<uint8_t>> coupling;
    for (bool independent : {false, true}) {
        writer.Sce(0, content[0]);
        writer.Sce(1, content[1]);
        writer.Cce(0, independent, {0, 1}, 1, 2, content[2], {3});
        coupling.push_back(writer.End());
    }
    const uint8_t lcRawMono = 0x04, lcRawStereo = 0x08, adtsMono = 0x05, rate = kIndex44;
    const struct {
        const char* name;
        std::vector<uint8_t> input;
        // This is the number of units that must decode, not the number supplied: both units of
        // lc_stuck are refused, so it expects 0, and er_lc_reordered has 4 because a short-window
        // unit follows its three long ones.
        int frames;
    } seeds[] = {
        {"lc_mono", DecodeInput(0, lcRawMono, rate, mono), 3},
        {"lc_mono_hook_24bit", DecodeInput(0, lcRawMono | 0x20, rate | 0x40, mono), 3},
        {"lc_adts", DecodeInput(0, adtsMono, rate, adts), 3},
        {"er_lc", DecodeInput(4, lcRawMono, rate, er), 3},
        {"lc_stereo", DecodeInput(0, lcRawStereo, rate, stereo), 3},
        {"lc_stereo_one_output", DecodeInput(0, lcRawStereo | 0x40, rate, stereo), 3},
        {"lc_elements", DecodeInput(0, lcRawMono, rate, mixed), 3},
        {"lc_short", DecodeInput(0, lcRawMono, rate | 0x40, {shortUnit, shortUnit}), 2},
        {"lc_stuck", DecodeInput(0, lcRawMono, rate, {SceFront(false, 0, 200), SceFront(true, 0xFF, 200)}), 0},
        {"pcm", DecodeInput(9, 0x08, 0, {std::vector<uint8_t>(400, 0x11)}), 1},
        {"main_mono", DecodeInput(2, lcRawMono, rate, mono), 3},
        {"ltp_mono", DecodeInput(3, lcRawMono, rate, mono), 3},
        {"lc_coupling", DecodeInput(0, lcRawStereo, rate, coupling), 2},
        {"main_stereo_predicted", DecodeInput(2, lcRawStereo, rate, predicted), 3},
        {"scalable_stereo", DecodeInput(11, lcRawStereo, rate, scalable), 3},
        {"er_lc_resilience", DecodeInput(4, lcRawMono, rate | 0x80, erTools), 3},
        {"er_lc_reordered", DecodeInput(4 | 0x10, lcRawMono, rate | 0x80, reordered), 4},
    };
    const char* folder = std::getenv("LC_WRITE_FUZZ_SEEDS");
    for (const auto& seed : seeds) {
        // The decode check runs whether or not the variable is set, so an ordinary test run also
        // notices when the writer and the fuzz input format drift apart.
        EXPECT_EQ(RunDecodeInput(seed.input.data(), seed.input.size()), seed.frames) << seed.name;
        if (!folder) continue;
        // The folder has to exist, as fopen creates none. Binary mode matters, since the seeds
        // hold arbitrary bytes.
        FILE* f = std::fopen((std::string(folder) + "/" + seed.name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(seed.input.data(), 1, seed.input.size(), f);
        std::fclose(f);
    }
}

}  // namespace

namespace {

struct PerSlot {
    std::vector<int32_t> spectrum[6];
};
// Calls for another domain or a slot outside the six are ignored. The data is copied because the
// buffer belongs to the decoder, and assign replaces an earlier copy, so the last call for a slot
// is the one that remains.
void CaptureSlots(void* data, int32_t domain, int32_t length, int32_t count, int32_t, int32_t channel, void* user) {
    if (domain != 0 || channel < 0 || channel > 5) return;
    auto* s = static_cast<PerSlot*>(user);
    s->spectrum[channel].assign(static_cast<int32_t*>(data), static_cast<int32_t*>(data) + length * count);
}

// A coupling channel added to two SCEs before the transform, with unity
// gain and with a common gain of two; independently switched, its time
// signal added after the transform.
TEST(AacDecoderCoupling, CouplingChannelReachesItsTargets) {
    RawBlockWriter writer(AacSetView(), kIndex44);
    const IcsContent a = FlatContent(20, 3, 110), b = FlatContent(30, 5, 120), cc = FlatContent(25, 7, 130);
    Mpeg4AudioHook hook{0, nullptr, 0, 0, CaptureSlots, nullptr};

    writer.Sce(0, a);
    writer.Sce(1, b);
    const std::vector<uint8_t> plain = writer.End();
    // The coupling content is also coded as an ordinary SCE. Its spectrum at the hook then has the
    // decoder's own scaling and rounding, so the sums below can be checked exactly.
    writer.Sce(0, cc);
    const std::vector<uint8_t> alone = writer.End();
    writer.Sce(0, a);
    writer.Sce(1, b);
    // One gain is given for two targets: the first takes unity without a transmitted value, the
    // second takes -8, which doubles.
    writer.Cce(0, false, {0, 1}, 0, 0, cc, {-8});
    const std::vector<uint8_t> coupled = writer.End();

    PerSlot without, with, channel;
    TestDecoder d1, d2, d3;
    ASSERT_EQ(d1.Init(RawConfig(2, 44100, 2)), 0);
    ASSERT_EQ(d2.Init(RawConfig(2, 44100, 2)), 0);
    ASSERT_EQ(d3.Init(RawConfig(2, 44100, 1)), 0);
    hook.user = &without;
    ASSERT_EQ(d1.Decode(plain, nullptr, &hook), 0);
    hook.user = &with;
    ASSERT_EQ(d2.Decode(coupled, nullptr, &hook), 0);
    // The coupling element isn't counted as a channel, though its bits are part of the consumed
    // size.
    EXPECT_EQ(d2.info.channelsDecoded, 2);
    EXPECT_EQ(d2.info.bytesConsumed, static_cast<int32_t>(coupled.size()));
    hook.user = &channel;
    ASSERT_EQ(d3.Decode(alone, nullptr, &hook), 0);
    for (int k = 0; k < 1024; ++k) {
        const int64_t c = channel.spectrum[0][k];
        // Unity is 512 in Q9, and clearing five bits rounds towards minus infinity: c = 100 adds
        // 96 to the first target and 200 & ~31 = 192 to the second, while c = -1 adds -32.
        ASSERT_EQ(with.spectrum[0][k], without.spectrum[0][k] + (((512 * c) >> 9) & ~int64_t{31})) << k;
        ASSERT_EQ(with.spectrum[1][k], without.spectrum[1][k] + (((1024 * c) >> 9) & ~int64_t{31})) << k;
    }

    // Independent switching: the coupling channel's time signal.
    writer.Sce(0, a);
    writer.Cce(0, true, {0}, 0, 0, cc, {});
    const std::vector<uint8_t> independent = writer.End();
    writer.Sce(0, a);
    const std::vector<uint8_t> onlyA = writer.End();
    TestDecoder d4, d5, d6;
    ASSERT_EQ(d4.Init(RawConfig(2, 44100, 1)), 0);
    ASSERT_EQ(d5.Init(RawConfig(2, 44100, 1)), 0);
    ASSERT_EQ(d6.Init(RawConfig(2, 44100, 1)), 0);
    // The second frame also contains the overlap of the first, so the addition is checked with the
    // coupling channel's own overlap in play. The tolerance of 1 arises because pa and pc are
    // rounded separately but sum is rounded once.
    for (int frame = 0; frame < 2; ++frame) {
        std::vector<int16_t> sum, pa, pc;
        ASSERT_EQ(d4.Decode(independent, &sum), 0);
        ASSERT_EQ(d5.Decode(onlyA, &pa), 0);
        ASSERT_EQ(d6.Decode(alone, &pc), 0);
        for (int n = 0; n < 1024; ++n) ASSERT_NEAR(sum[n], pa[n] + pc[n], 1) << frame << " " << n;
    }
}

}  // namespace

namespace {

// ADTS: two raw data blocks in one frame decode in two calls; a header
// that changes the channel configuration re-initialises with the output
// options kept; one the decoder cannot take leaves the stream as it was.
TEST(AacDecoderTransport, AdtsBlocksHeaderChangesAndARefusedReinitialisation) {
    RawBlockWriter writer(AacSetView(), kIndex44);
    const IcsContent c = FlatContent(12, 5, 120);
    writer.Sce(0, c);
    const std::vector<uint8_t> mono = writer.End();
    writer.Cpe(0, false, c, c);
    const std::vector<uint8_t> stereo = writer.End();

    mpeg4_test::BitWriter two;
    // The frame length counts the header once and both blocks: 7 + 2 * mono.size().
    mpeg4_test::WriteAdtsHeader(two, 1, kIndex44, 1, static_cast<int>(7 + 2 * mono.size()), 1, 2);
    two.Append(mono).Append(mono);
    const std::vector<uint8_t> frame = two.bytes();
    Mpeg4AudioConfig config;
    ASSERT_EQ(Mpeg4AudioDec_ParseAdts(frame.data(), static_cast<uint32_t>(frame.size()), &config, sizeof config), 0);
    config.output24Bit = 1;
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(config), 0);
    ASSERT_EQ(decoder.Decode(frame, nullptr), 0);
    EXPECT_EQ(decoder.info.bytesConsumed, static_cast<int32_t>(7 + mono.size()));
    // The remainder starts directly with a raw block. The decoder must remember that the last
    // header announced one more, or it would look for a header here and fail.
    const std::vector<uint8_t> rest(frame.begin() + decoder.info.bytesConsumed, frame.end());
    ASSERT_EQ(decoder.Decode(rest, nullptr), 0) << "the second block, no header";
    EXPECT_EQ(decoder.info.bytesConsumed, static_cast<int32_t>(mono.size()));

    // Stereo from here on: re-initialised, still 24-bit.
    const std::vector<uint8_t> stereoFrame = WithAdtsHeader(stereo, 1, kIndex44, 2);
    // This alters the caller's record only. No Init follows, so the decoder goes on with the
    // single output channel it was initialised with.
    config.maxOutputChannels = 2;
    ASSERT_EQ(decoder.Decode(stereoFrame, nullptr), 0);
    EXPECT_EQ(decoder.info.channelsWritten, 1) << "maxOutputChannels is kept";
    // A header of channel configuration 0 (no PCE): refused with Init's
    // code, the stream stays LC mono 24-bit.
    EXPECT_EQ(decoder.Decode(WithAdtsHeader(mono, 1, kIndex44, 0), nullptr), 4);
    // A stereo header decodes right after the refused one. If the refusal had left a half-changed
    // state, this call or its reported channel count and rate would show it.
    ASSERT_EQ(decoder.Decode(WithAdtsHeader(stereo, 1, kIndex44, 2), nullptr), 0);
    EXPECT_EQ(decoder.info.channelsDecoded, 2);
    EXPECT_EQ(decoder.info.sampleRate, 44100);
}

// 24-bit output carries the 16-bit samples with a low byte; too small an
// output or no input is refused before anything is decoded.
TEST(AacDecoderOutput, WidthsAndRefusals) {
    RawBlockWriter writer(AacSetView(), kIndex44);
    const std::vector<double> signal = MakeSignal(Signal::kTone, 2048, 44100);
    LongMdct mdct;
    const std::vector<uint8_t> unit = ToneUnit(writer, mdct, signal, 0);
    TestDecoder narrow, wide;
    Mpeg4AudioConfig config = RawConfig(2, 44100, 1);
    ASSERT_EQ(narrow.Init(config), 0);
    config.output24Bit = 1;
    ASSERT_EQ(wide.Init(config), 0);
    std::vector<int16_t> pcm;
    // The last argument is the output capacity in bytes: 1024 samples need 2048 at 16 bits and
    // 3072 at 24. These exact sizes must suffice, while one byte less gives code 12 below.
    ASSERT_EQ(narrow.Decode(unit, &pcm, nullptr, 2048), 0);
    ASSERT_EQ(wide.Decode(unit, nullptr, nullptr, 3072), 0);
    const uint8_t* bytes = wide.outputBytes();
    for (int n = 0; n < 1024; ++n) {
        // Three bytes per sample, lowest first. Assembled this way the value is unsigned, so the
        // next line subtracts 2^24 if bit 23 is set: 0xFFFFFF becomes -1.
        int32_t v = bytes[3 * n] | bytes[3 * n + 1] << 8 | bytes[3 * n + 2] << 16;
        if (v & 0x800000) v -= 1 << 24;  // 24-bit two's complement
        // One 16-bit step is 256 of the 24-bit steps. Rounding to the nearest 16-bit sample
        // therefore leaves a difference of at most half of that, 128.
        ASSERT_NEAR(v, pcm[n] * 256, 128) << n;
    }
    EXPECT_EQ(narrow.Decode(unit, nullptr, nullptr, 2047), 12);
    EXPECT_EQ(wide.Decode(unit, nullptr, nullptr, 3071), 12);
    EXPECT_EQ(narrow.Decode({}, nullptr), 1);
}

// PCM passes through: three channels, two written, an odd byte left.
TEST(AacDecoderOutput, PcmPassThrough) {
    Mpeg4AudioConfig config = RawConfig(0, 8000, 3);
    config.maxOutputChannels = 2;
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(config), 0);
    std::vector<uint8_t> input;
    // Twelve samples for three channels make four frames. The low byte is the sample's index and
    // the high byte 0x10 more, so a swapped byte order or a shifted channel gives a recognisable
    // value.
    for (int i = 0; i < 12; ++i) {
        input.push_back(static_cast<uint8_t>(i));
        input.push_back(static_cast<uint8_t>(0x10 + i));
    }
    input.push_back(0x77);
    std::vector<int16_t> pcm;
    ASSERT_EQ(decoder.Decode(input, &pcm), 0);
    EXPECT_EQ(decoder.info.samplesPerChannel, 4);
    EXPECT_EQ(decoder.info.channelsDecoded, 3);
    EXPECT_EQ(decoder.info.channelsWritten, 2);
    ASSERT_EQ(pcm.size(), 8u);
    for (int f = 0; f < 4; ++f) {
        // Frame 1 starts at sample 3, so its outputs are 0x1303 and 0x1404. Sample 5, the third
        // channel, is skipped and not mixed in.
        EXPECT_EQ(pcm[2 * f], static_cast<int16_t>((0x10 + 3 * f) << 8 | 3 * f));
        EXPECT_EQ(pcm[2 * f + 1], static_cast<int16_t>((0x11 + 3 * f) << 8 | (3 * f + 1)));
    }
}

// ER AAC LD: 512-sample frames; a window sequence other than a long one
// gives no samples and the next frame decodes.
TEST(AacDecoderLowDelay, FramesOf512And480AndABadWindowSequence) {
    for (int frameLength : {512, 480}) {
        RawBlockWriter writer(AacSetView(), 3, frameLength);
        IcsContent c;
        const AacBandOffsets& bands = writer.Bands(c);
        c.maxSfb = bands.count;
        c.globalGain = 120;
        c.codebooks.assign(bands.count, 3);
        c.scaleFactors.assign(bands.count, 120);
        for (int k = 0; k < frameLength; ++k) c.q[k] = k % 3 - 1;
        writer.ErSce(0, c);
        const std::vector<uint8_t> good = writer.Finish();
        IcsContent start = c;
        start.windowSequence = 1;
        // The frame is otherwise the same as the good one, so its refusal can be put down to the
        // window sequence alone.
        writer.ErSce(0, start);
        const std::vector<uint8_t> bad = writer.Finish();
        Mpeg4AudioConfig config = RawConfig(23, 48000, 1);
        // The flag must agree with the length given to the writer, since the stream itself doesn't
        // state the frame length; 480 sets it and 512 leaves it clear.
        config.frameLengthFlag = frameLength == 480;
        TestDecoder decoder;
        ASSERT_EQ(decoder.Init(config), 0);
        std::vector<int16_t> pcm;
        Captured seen;
        Mpeg4AudioHook hook{0, nullptr, 0, 0, Capture, &seen};
        ASSERT_EQ(decoder.Decode(good, &pcm, &hook), 0) << frameLength;
        EXPECT_EQ(pcm.size(), static_cast<size_t>(frameLength));
        EXPECT_EQ(seen.length, frameLength);
        EXPECT_NEAR(seen.data[2], 16 * Dequantise(1, 120), 1e-4 * 16 * Dequantise(1, 120)) << "LD spectra carry 2^4";
        EXPECT_EQ(decoder.Decode(bad, &pcm), 13) << frameLength;
        EXPECT_EQ(decoder.Decode(good, &pcm), 0) << frameLength;
    }
}

}  // namespace

namespace {

// Pulses and TNS data in the stream: the pulses turn their band into an
// escape band with the amplitudes added; the TNS filter has run over the
// spectrum when the hook sees it; max_sfb 0 gives silence.
TEST(AacDecoderSpectrum, PulsesTnsAndAnEmptyChannel) {
    RawBlockWriter writer(AacSetView(), kIndex44);
    const AacBandOffsets& bands = AacSetView().longBands[kIndex44];
    IcsContent plain = FlatContent(30, 3, 120);
    for (int k = 0; k < bands.offsets[30]; ++k) plain.q[k] = (k % 5) - 2;
    IcsContent withPulses = plain;
    withPulses.pulses = {10, 3, 15, 1, 7};  // band 10: +3 lines 15, +1 line 7
    IcsContent withTns = plain;
    withTns.tnsOrder = 3;
    withTns.tnsLength = 20;
    withTns.tnsCoefs = {5, -3, 2};
    IcsContent empty = FlatContent(0, 0, 100);

    // Each content gets a fresh decoder, so the spectra and samples depend on that content only
    // and can be compared line by line without overlap from an earlier frame.
    auto spectrum = [&](const IcsContent& c) {
        writer.Sce(0, c);
        const std::vector<uint8_t> unit = writer.End();
        TestDecoder decoder;
        EXPECT_EQ(decoder.Init(RawConfig(2, 44100, 1)), 0);
        Captured seen;
        Mpeg4AudioHook hook{0, nullptr, 0, 0, Capture, &seen};
        std::vector<int16_t> pcm;
        EXPECT_EQ(decoder.Decode(unit, &pcm, &hook), 0);
        EXPECT_EQ(decoder.info.bytesConsumed, static_cast<int32_t>(unit.size()));
        return std::make_pair(seen.data, pcm);
    };
    const std::vector<int32_t> base = spectrum(plain).first;
    const std::vector<int32_t> pulsed = spectrum(withPulses).first;
    const int first = bands.offsets[10] + 3, second = first + 1;
    for (int k = 0; k < 1024; ++k) {
        int q = plain.q[k];
        // A pulse increases the magnitude: with 15, a value of 1 becomes 16, while 0 and -2 become
        // -15 and -17. Zero counts as not positive and goes down.
        if (k == first) q += q > 0 ? 15 : -15;
        if (k == second) q += q > 0 ? 7 : -7;
        if (k != first && k != second) {
            // The band's codebook changes with the pulses, yet its other lines must stay bit for
            // bit the same, so exact equality is asked for here and a tolerance only on the two
            // altered lines.
            ASSERT_EQ(pulsed[k], base[k]) << k;
        } else {
            ASSERT_NEAR(pulsed[k], 8 * Dequantise(q, 120), 1e-4 * std::fabs(8 * Dequantise(q, 120))) << k;
        }
    }

    const std::vector<int32_t> filtered = spectrum(withTns).first;
    std::vector<int32_t> expected = base;
    AacBandTable table{};
    for (int b = 0; b < bands.count; ++b) {
        // In this table the entry for band b is the band's end, thus offsets[b + 1] of the
        // writer's list; copying the list unshifted would place the filter one band too low.
        table.offsets[b] = static_cast<uint16_t>(bands.offsets[b + 1]);
        table.widths[b] = static_cast<uint8_t>(bands.offsets[b + 1] - bands.offsets[b]);
    }
    table.numSwb = bands.count;
    table.longWindow = 1;
    table.windowLength = 1024;
    const uint8_t record[] = {1, 4 | 1, 20, 3, 5, static_cast<uint8_t>(-3), 2, 0, 0};
    AacDec_TnsApply(2, kIndex44, &table, expected.data(), record, 30, AacDec_TnsSynthesisFilter);
    // This keeps the next comparison meaningful: if the filter changed nothing, a decoder that
    // ignores the TNS data would pass as well.
    EXPECT_NE(expected, base);
    EXPECT_EQ(filtered, expected);

    const auto silent = spectrum(empty);
    for (int32_t v : silent.first) ASSERT_EQ(v, 0);
    for (int16_t v : silent.second) ASSERT_EQ(v, 0);
}

}  // namespace

namespace {

// The scalable base layer decodes as the LC element of the same channels;
// a set per-channel flag gives no samples; above two channels nothing is
// decoded.
TEST(AacDecoderScalable, BaseLayerDecodesAsLc) {
    RawBlockWriter writer(AacSetView(), kIndex44);
    const std::vector<double> signal = MakeSignal(Signal::kSweep, 2048, 44100);
    LongMdct mdct;
    IcsContent c;
    ToneUnit(writer, mdct, signal, 0, &c);
    IcsContent d = c;
    // The second spectrum is the first one negated. With mid/side in all bands the left channel
    // cancels to zero and the right doubles, so swapped roles or a missing matrix can't go
    // unnoticed.
    for (int& q : d.q) q = -q;
    for (int type : {6, 20}) {
        for (int channels : {1, 2}) {
            if (channels == 1) writer.Sce(0, c);
            else writer.Cpe(0, true, c, d, 2);
            const std::vector<uint8_t> lc = writer.End();
            writer.ScalableBase(c, channels == 2 ? &d : nullptr, 2);
            writer.sink().Put(0xABCD, 16);  // further layers, not read
            const std::vector<uint8_t> scalable = writer.Finish();
            TestDecoder a, b;
            ASSERT_EQ(a.Init(RawConfig(2, 44100, channels)), 0);
            ASSERT_EQ(b.Init(RawConfig(type, 44100, channels)), 0);
            std::vector<int16_t> pa, pb;
            ASSERT_EQ(a.Decode(lc, &pa), 0);
            ASSERT_EQ(b.Decode(scalable, &pb), 0) << type << " " << channels;
            EXPECT_EQ(pa, pb) << type << " " << channels;
            EXPECT_EQ(b.info.channelsDecoded, channels);
        }
    }
    writer.IcsInfo(c, true);
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(RawConfig(6, 44100, 1)), 0);
    // The stream is written in the order window information, flags, channel data. Setting up the
    // decoder in between writes nothing, so these two bits directly follow the information written
    // above.
    writer.sink().Put(2, 2);  // TNS flag set
    writer.Ics(c, true, true);
    EXPECT_EQ(decoder.Decode(writer.Finish(), nullptr), 13);
    TestDecoder six;
    // Init accepts six channels for this type; the refusal comes only with the first unit.
    ASSERT_EQ(six.Init(RawConfig(6, 44100, 6)), 0);
    EXPECT_EQ(six.Decode(std::vector<uint8_t>(64, 0x55), nullptr), 13);
}

}  // namespace

namespace {

// ER AAC LC with the section-data and scale-factor resilience tools gives
// what the plain ER syntax gives for the same content: escape-codebook
// sections of one band, reversible scale factors with escapes, a noise
// band's energy from the side information; a cut payload keeps the
// decoder in step with the next frame.
TEST(AacDecoderResilience, SectionAndReversibleScaleFactorsDecodeAsPlain) {
    const std::vector<double> signal = MakeSignal(Signal::kNoise, 4096, 44100);
    LongMdct mdct;
    RawBlockWriter plainWriter(AacSetView(), kIndex44);
    IcsContent c;
    // Only the content is wanted here; the unit that is returned is dropped and the altered
    // content is written again below.
    ToneUnit(plainWriter, mdct, signal, 1, &c);
    // Reversible codewords hold differences from -7 to 7. If the neighbours start out equal, band
    // 3 jumps by +20 and band 4 falls by 21, so both directions need an escape.
    c.scaleFactors[3] += 20;  // escapes both ways
    c.scaleFactors[4] -= 1;
    c.scaleFactors[5] = c.scaleFactors[3] - 25;
    // From here on the scale factors equal band 5, so the remaining differences between them are
    // zero and the escapes stay confined to the bands altered above.
    for (int b = 6; b < c.maxSfb; ++b) c.scaleFactors[b] = c.scaleFactors[5];
    c.codebooks[2] = 11;
    c.codebooks[8] = 13;  // noise
    // For a noise band this entry is its energy. Energies form a chain of their own, so 60 here
    // and 75 in band 12 are coded relative to each other and not to the scale factors between
    // them.
    c.scaleFactors[8] = 60;
    c.codebooks[12] = 13;
    c.scaleFactors[12] = 75;
    for (int b : {2, 3, 4, 5}) {
        c.codebooks[b] = 11;
    }
    std::vector<int16_t> expected;
    {
        RawBlockWriter w(AacSetView(), kIndex44);
        w.SetErTools(true, false, false);
        w.ErSce(0, c);
        TestDecoder decoder;
        ASSERT_EQ(decoder.Init(RawConfig(17, 44100, 1)), 0);
        ASSERT_EQ(decoder.Decode(w.Finish(), &expected), 0);
        // Counting audible samples guards the comparisons below, which would also hold if both
        // syntaxes decoded to silence.
        int loud = 0;
        for (int16_t v : expected) loud += std::abs(v) > 100;
        ASSERT_GT(loud, 100);
    }
    // The two low bits choose the tools: 1 is section data only, 2 is reversible scale factors
    // only and 3 is both.
    for (int tools = 1; tools < 4; ++tools) {
        const bool sections = tools & 1, rvlc = tools & 2;
        RawBlockWriter w(AacSetView(), kIndex44);
        w.SetErTools(true, sections, rvlc);
        w.ErSce(0, c);
        const std::vector<uint8_t> unit = w.Finish();
        Mpeg4AudioConfig config = RawConfig(17, 44100, 1);
        // The configuration has to match the writer's settings, because the payload doesn't say
        // which tools it uses; a mismatch would make the parser read the side information with the
        // wrong syntax.
        config.sectionDataResilience = sections;
        config.scaleFactorDataResilience = rvlc;
        TestDecoder decoder;
        ASSERT_EQ(decoder.Init(config), 0);
        std::vector<int16_t> pcm;
        ASSERT_EQ(decoder.Decode(unit, &pcm), 0) << tools;
        // Exact equality includes the two noise bands. It holds because each decoder starts fresh
        // and meets the same bands in the same order, so the generated noise repeats.
        EXPECT_EQ(pcm, expected) << "tools " << tools;
        EXPECT_EQ(decoder.info.bytesConsumed, static_cast<int32_t>(unit.size()));
        if (!rvlc) continue;
        // Six bytes end the unit early, so it must be refused. The full unit is then decoded by
        // the same decoder to show that the refusal left it usable.
        const std::vector<uint8_t> cut(unit.begin(), unit.begin() + 6);
        EXPECT_EQ(decoder.Decode(cut, &pcm), 13);
        EXPECT_EQ(decoder.Decode(unit, &pcm), 0);
    }
}

}  // namespace
