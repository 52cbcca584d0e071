// TwinVQ access units from the test writer and encoder: what is written is
// read back, the encoder's streams decode to the target within a bound, and
// the stream-level rules (bandwidth, band limit, M/S, short units).
#include <cstring>

#include "tests/engine/codecs/mpeg4audio/twinvq/test_twinvq_fixture.h"
#include "tests/support/twinvq_test_writer.h"

namespace {

// A frame of seeded indices for the state's layout.
TwinVqFrame SeededFrame(const TwinVqState& s, uint8_t windowSequence, uint32_t seed, uint32_t unitBytes) {
    // Starts from zeros, so fields skipped for this window sequence or channel have a defined
    // value.
    TwinVqFrame f{};
    uint32_t x = seed;
    auto next = [&](int bits) {
        // Bits are taken from position 16 upward because the low bits of such a generator repeat
        // after short periods. The result is a uint8_t, so a call can give at most 8 bits; wider
        // fields are built by scaling.
        x = x * 1103515245u + 12345u;
        return static_cast<uint8_t>((x >> 16) & ((1u << bits) - 1));
    };
    f.windowSequence = windowSequence;
    f.windowShape = next(1);
    const bool shortFrame = windowSequence == 2;
    if (shortFrame) f.grouping = next(7);
    f.bandLimit = next(1);
    // Short frames get neither PPC nor Bark squaring, so both stay zero there.
    f.ppc = shortFrame ? 0 : 1;
    f.barkSquare = shortFrame ? 0 : next(1);
    for (int ch = 0; ch < s.channels; ++ch) {
        f.bandUpper[ch] = next(2);
        f.bandLower[ch] = next(1);
        f.fundamental[ch] = next(8);
        f.ppcGain[ch] = next(7);
        for (auto& b : f.bark[ch]) b = next(6);
        f.barkSwitch[ch] = next(1);
        // Gives gains from 40 to 103, well inside the range that ends at 511.
        f.gain[ch] = static_cast<uint16_t>(next(6) + 40);
        for (auto& g : f.subGain[ch]) g = next(4);
        f.lsp[ch] = TwinVqLspRecord{next(1), next(6), {next(4), next(4), next(4)}};
        TwinVqLtp& l = f.ltp[ch];
        // Only the first channel uses LTP. For the second, the comparison stops at this flag, so
        // the seeded values that follow it do not matter.
        l.present = ch == 0;
        l.lag = static_cast<uint16_t>(next(8) * 7);
        l.coef = next(3);
        for (auto& u : l.longUsed) u = next(1);
        for (int w = 0; w < 8; ++w) {
            l.shortUsed[w] = next(1);
            // A lag is seeded only for a used window that says it has one. The others stay 0,
            // since the comparison covers the lags of all eight windows, including those with no
            // lag.
            l.shortLagPresent[w] = l.shortUsed[w] ? next(1) : 0;
            l.shortLag[w] = l.shortLagPresent[w] ? next(4) : 0;
        }
    }
    for (auto& p : f.ppcIndex) p[0] = next(7), p[1] = next(7);
    if (s.channels == 2) {
        f.msMaskPresent = 1;
        for (auto& g : f.msUsed)
            for (int b = 0; b < TwinVqDec_MaxSfb(&s, shortFrame); ++b) g[b] = next(1);
    }
    // Must come after the side fields and before the vectors: it works out vqBits and the vector
    // count, which the loop below reads, from the choices made above.
    TwinVqWriter_Layout(s, &f, unitBytes);
    for (int32_t i = 0; i < f.vectors; ++i) {
        const int bits = TwinVqDec_VectorBits(f.vqBits, f.vectors, i);
        // The first index takes the larger half of an odd width: 9 bits split into 5 and 4. With
        // at most 12 bits a vector, neither half exceeds 6.
        f.vq[i][0] = next((bits + 1) >> 1);
        f.vq[i][1] = next(bits >> 1);
    }
    return f;
}

void ExpectSameFields(const TwinVqFrame& a, const TwinVqFrame& b, int channels, int maxSfb) {
    EXPECT_EQ(a.windowSequence, b.windowSequence);
    EXPECT_EQ(a.windowShape, b.windowShape);
    // From here on a field is compared only if the frame's flags or window sequence put it in the
    // unit; the writer's frame holds seeded values in fields that are not sent.
    const bool shortFrame = a.windowSequence == 2;
    if (shortFrame) {
        EXPECT_EQ(a.grouping, b.grouping);
    }
    EXPECT_EQ(a.bandLimit, b.bandLimit);
    EXPECT_EQ(a.ppc, b.ppc);
    EXPECT_EQ(a.barkSquare, b.barkSquare);
    EXPECT_EQ(a.vqBits, b.vqBits);
    ASSERT_EQ(a.vectors, b.vectors);
    // Only the vectors in use are compared, which is why their count is asserted first.
    EXPECT_EQ(0, std::memcmp(a.vq, b.vq, sizeof(a.vq[0]) * a.vectors));
    for (int ch = 0; ch < channels; ++ch) {
        if (a.bandLimit) {
            // Two fields are packed into one number so that one check covers both: upper 3 and
            // lower 1 give 7.
            EXPECT_EQ(a.bandUpper[ch] * 2 + a.bandLower[ch], b.bandUpper[ch] * 2 + b.bandLower[ch]);
        }
        if (a.ppc) {
            EXPECT_EQ(a.fundamental[ch] << 8 | a.ppcGain[ch], b.fundamental[ch] << 8 | b.ppcGain[ch]);
        }
        if (!shortFrame) {
            EXPECT_EQ(0, std::memcmp(a.bark[ch], b.bark[ch], 7));
            EXPECT_EQ(a.barkSwitch[ch], b.barkSwitch[ch]);
        }
        EXPECT_EQ(a.gain[ch], b.gain[ch]);
        if (shortFrame) {
            EXPECT_EQ(0, std::memcmp(a.subGain[ch], b.subGain[ch], 8));
        }
        EXPECT_EQ(0, std::memcmp(&a.lsp[ch], &b.lsp[ch], sizeof a.lsp[ch]));
        EXPECT_EQ(a.ltp[ch].present, b.ltp[ch].present);
        if (a.ltp[ch].present) {
            EXPECT_EQ(a.ltp[ch].lag, b.ltp[ch].lag);
            EXPECT_EQ(a.ltp[ch].coef, b.ltp[ch].coef);
            if (shortFrame) {
                EXPECT_EQ(0, std::memcmp(a.ltp[ch].shortUsed, b.ltp[ch].shortUsed, 8));
                EXPECT_EQ(0, std::memcmp(a.ltp[ch].shortLag, b.ltp[ch].shortLag, 8));
            } else {
                EXPECT_EQ(0, std::memcmp(a.ltp[ch].longUsed, b.ltp[ch].longUsed, std::min(maxSfb, 40)));
            }
        }
    }
    if (a.ppc) {
        for (int i = 0; i < 2 * channels; ++i) {
            EXPECT_EQ(a.ppcIndex[i][0] << 8 | a.ppcIndex[i][1], b.ppcIndex[i][0] << 8 | b.ppcIndex[i][1]);
        }
    }
    if (channels == 2) {
        EXPECT_EQ(a.msMaskPresent, b.msMaskPresent);
        uint8_t lengths[8];
        // Flags are sent once for each window group, not for each window. Rows past the last group
        // are seeded in the writer's frame but never sent, so comparing them would fail.
        const int groups = shortFrame ? TwinVqDec_WindowGroups(a.grouping, lengths) : 1;
        for (int g = 0; g < groups; ++g) EXPECT_EQ(0, std::memcmp(a.msUsed[g], b.msUsed[g], maxSfb)) << g;
    }
}

}  // namespace

TEST(TwinVqWriter, EveryFieldWrittenIsReadBack) {
    struct Case {
        uint32_t rate;
        uint8_t rateIndex, channels, windowSequence;
        uint32_t bytes;
    } cases[] = {
        {16000, 8, 1, 0, 128}, {16000, 8, 1, 2, 128}, {22050, 7, 2, 1, 300},
        {22050, 7, 2, 2, 300}, {8000, 11, 1, 3, 40},  {44100, 4, 2, 0, 700},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            auto writer = MakeState(c.rate, c.rateIndex, c.channels, c.bytes);
            const TwinVqFrame f = SeededFrame(*writer, c.windowSequence, seed, c.bytes);
            const std::vector<uint8_t> unit = TwinVqWriter_Write(*writer, f, c.bytes);
            // Left unstarted on purpose: the first decoded unit must lead the reader to the same
            // parameters that the writer was given through its unit size.
            auto reader = MakeState(c.rate, c.rateIndex, c.channels, 0);
            TwinVqOutput out;
            // Decoding stops the test on failure, since the frame read below would then mean
            // nothing.
            ASSERT_EQ(TwinVqDec_DecodeFrame(reader.get(), unit.data(), static_cast<uint32_t>(unit.size()), &out), 1);
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << int(c.channels) << " channels, sequence "
                                            << int(c.windowSequence) << ", seed " << seed);
            ExpectSameFields(f, reader->frame, c.channels, reader->maxSfb);
            EXPECT_EQ(out.windowSequence, c.windowSequence);
            // The seven grouping bits move up by one and the lowest bit is set: 0x70 becomes 0xe1.
            // A long frame reports 128 instead.
            EXPECT_EQ(out.ics[0].grouping, c.windowSequence == 2 ? f.grouping * 2 + 1 : 128);
        }
    }
}

TEST(TwinVqRoundTrip, EncodedSpectraReturnWithinTheBound) {
    struct Case {
        uint32_t rate;
        uint8_t rateIndex, channels, windowSequence;
        uint32_t bytes;
        double minSnrDb;
    } cases[] = {
        // Bounds about 1 dB under what the tree's test set gives.
        {16000, 8, 1, 0, 128, 5.0},
        {16000, 8, 1, 2, 128, 3.0},
        {16000, 8, 2, 0, 256, 7.0},
        {16000, 8, 1, 0, 256, 6.0},  // twice the bits, every line coded
    };
    for (const Case& c : cases) {
        auto enc = MakeState(c.rate, c.rateIndex, c.channels, 0);
        TwinVqTestEncoder encoder(*enc, c.bytes);
        auto dec = MakeState(c.rate, c.rateIndex, c.channels, 0);
        const bool shortFrame = c.windowSequence == 2;
        // Brings the fixed-point output back to the units of the target: about 362.04 for long
        // frames (sqrt(2048) * 8) and 1024 for short ones (16 * 64).
        const double scale = std::sqrt(shortFrame ? 256.0 : 2048.0) * (shortFrame ? 64 : 8);
        double worst = 1e9;
        // Encoder and decoder keep their states over the four frames, so the later ones also
        // depend on what each side remembers of the frame before.
        for (uint32_t frame = 0; frame < 4; ++frame) {
            std::vector<double> target;
            for (int ch = 0; ch < c.channels; ++ch) {
                // The seed differs for each frame and channel, so no two spectra in a run are the
                // same. The coded count comes from the encoder's state, which keeps the target
                // inside the band that can be sent.
                const std::vector<double> x = TestSpectrum(frame * 2 + ch, TwinVqDec_CodedCount(encoder.state().bandwidth, 1024), shortFrame);
                target.insert(target.end(), x.begin(), x.end());
            }
            const std::vector<uint8_t> unit = encoder.Encode(target.data(), c.windowSequence);
            TwinVqOutput out;
            TwinVqDec_DecodeFrame(dec.get(), unit.data(), static_cast<uint32_t>(unit.size()), &out);
            std::vector<double> got;
            for (int ch = 0; ch < c.channels; ++ch)
                for (int k = 0; k < 1024; ++k) got.push_back(out.spectrum[ch][k] / scale);
            // The ratio is taken over both channels together, and the bound applies to the worst
            // frame, so a good average cannot hide a bad one.
            worst = std::min(worst, SnrDb(target, got));
        }
        std::printf("%u Hz, %d channels, sequence %d, %u bytes a unit: worst frame SNR %.2f dB\n", c.rate, c.channels,
                    c.windowSequence, c.bytes, worst);
        EXPECT_GE(worst, c.minSnrDb);
    }
}

TEST(TwinVqStream, CoefficientsPastTheCodedBandAreZeroAndTheFirstUnitRules) {
    auto writer = MakeState(16000, 8, 1, 128);
    auto dec = MakeState(16000, 8, 1, 0);
    TwinVqOutput out;
    // The order matters: the 128-byte unit comes first and fixes rate and bandwidth. The larger
    // and smaller units after it must leave both as they are.
    for (uint32_t bytes : {128u, 200u, 60u}) {
        TwinVqFrame f = SeededFrame(*writer, 0, bytes, bytes);
        f.bandLimit = 0;
        // SeededFrame laid the frame out with its own band limit flag. Clearing the flag changes
        // the side information, so the layout has to be worked out again before writing.
        TwinVqWriter_Layout(*writer, &f, bytes);
        const std::vector<uint8_t> unit = TwinVqWriter_Write(*writer, f, bytes);
        TwinVqDec_DecodeFrame(dec.get(), unit.data(), bytes, &out);
        EXPECT_EQ(dec->bitRate, 16000);
        EXPECT_NEAR(dec->bandwidth, 0.9500008, 1e-7);
        int nonzero = 0;
        for (int k = 0; k < 972; ++k) nonzero += out.spectrum[0][k] != 0;
        // The 60-byte unit has far fewer bits for the vectors, so no minimum is asked of it.
        if (bytes >= 128) {
            EXPECT_GT(nonzero, 400) << bytes;
        }
        for (int k = 972; k < 1024; ++k) ASSERT_EQ(out.spectrum[0][k], 0) << k;
    }
}

TEST(TwinVqStream, BandLimitCodesCutBothEnds) {
    auto writer = MakeState(16000, 8, 1, 128);
    writer->bandwidth = 0.5;
    TwinVqFrame f = SeededFrame(*writer, 0, 9, 128);
    f.bandLimit = 1;
    f.bandUpper[0] = 3;
    f.bandLower[0] = 1;
    // Without PPC the nonzero lines come from the vectors alone, so the edges found are those of
    // the band limit.
    f.ppc = 0;
    TwinVqWriter_Layout(*writer, &f, 128);
    // The seeded indices were drawn for the earlier layout, so they are replaced by one fixed
    // value once the new vector count is known.
    for (int32_t i = 0; i < f.vectors; ++i) f.vq[i][0] = f.vq[i][1] = 1;
    const std::vector<uint8_t> unit = TwinVqWriter_Write(*writer, f, 128);
    // Started here with the unit's size, so decoding does not start the stream again and overwrite
    // the bandwidth set next.
    auto dec = MakeState(16000, 8, 1, 128);
    dec->bandwidth = 0.5;
    TwinVqOutput out;
    TwinVqDec_DecodeFrame(dec.get(), unit.data(), 128, &out);
    EXPECT_EQ(out.spectrum[0][0], 0);
    EXPECT_EQ(out.spectrum[0][1], 0);
    int nonzero = 0;
    for (int k = 2; k < 357; ++k) nonzero += out.spectrum[0][k] != 0;
    EXPECT_GT(nonzero, 150);
    for (int k = 357; k < 1024; ++k) ASSERT_EQ(out.spectrum[0][k], 0) << k;
}

TEST(TwinVqStream, MidSideFlagsHoldForTheirWindowGroup) {
    // In 0x70 the top three of seven bits are set, each joining a window to the one before.
    // Windows 0 to 3 thus form group 0, matching the mask 0x0f.
    struct Case {
        uint8_t windowSequence, grouping, msPresent;
        uint8_t sumWindows;  // bit w: window w becomes sum and difference
    } cases[] = {
        {0, 0, 2, 1},        // every band below max_sfb
        {2, 0x70, 1, 0x0f},  // groups of 4, 1, 1, 1, 1; group 0's flags set
    };
    for (const Case& c : cases) {
        auto writer = MakeState(16000, 8, 2, 256);
        TwinVqFrame f = SeededFrame(*writer, c.windowSequence, 5, 256);
        f.grouping = c.grouping;
        std::memset(f.msUsed, 0, sizeof f.msUsed);
        // Only the first group's flags are set, so in the short case windows 4 to 7 must come out
        // unchanged.
        for (int b = 0; b < kAacMaxBands; ++b) f.msUsed[0][b] = 1;
        // The same unit without sums: ms_mask_present 0, or 1 with every flag clear.
        TwinVqFrame plain = f;
        plain.msMaskPresent = c.msPresent == 1 ? 1 : 0;
        std::memset(plain.msUsed, 0, sizeof plain.msUsed);
        f.msMaskPresent = c.msPresent;
        TwinVqWriter_Layout(*writer, &plain, 256);
        TwinVqWriter_Layout(*writer, &f, 256);
        // Both units must carry the same amount of side information, or the vectors would get
        // different widths and the spectra could not be compared. Mask 1 is therefore paired with
        // a mask of clear flags, and mask 2, which sends no flags, with 0.
        ASSERT_EQ(plain.vectors, f.vectors);
        TwinVqOutput a, b;
        auto d1 = MakeState(16000, 8, 2, 0), d2 = MakeState(16000, 8, 2, 0);
        std::vector<uint8_t> u1 = TwinVqWriter_Write(*writer, plain, 256), u2 = TwinVqWriter_Write(*writer, f, 256);
        TwinVqDec_DecodeFrame(d1.get(), u1.data(), 256, &a);
        TwinVqDec_DecodeFrame(d2.get(), u2.data(), 256, &b);
        const bool shortFrame = c.windowSequence == 2;
        const int l = shortFrame ? 128 : 1024;
        // The offset stored for a band is its end, so the last band's entry marks where summing
        // stops.
        const int end = d2->bands[shortFrame].offsets[d2->maxSfb - 1];
        int changed = 0;
        for (int w = 0; w < (shortFrame ? 8 : 1); ++w)
            for (int k = 0; k < l; ++k) {
                const int i = w * l + k;
                const int64_t left = a.spectrum[0][i], right = a.spectrum[1][i];
                const int64_t limit = int64_t{1} << 30;
                if ((c.sumWindows >> w & 1) && k < end) {
                    // Values this large may have been saturated. Below 2^30 on both sides, the sum
                    // and the difference still fit in 32 bits.
                    if (std::abs(left) >= limit || std::abs(right) >= limit) continue;
                    // Left, right and their sum are each cut to an integer separately, so the
                    // results may differ by up to 2.
                    EXPECT_NEAR(b.spectrum[0][i], left + right, 2) << w << " " << k;
                    EXPECT_NEAR(b.spectrum[1][i], left - right, 2) << w << " " << k;
                    // Counts lines where the sum really differs from the plain left channel;
                    // without a minimum the test would pass on silent spectra.
                    changed += right != 0;
                } else {
                    EXPECT_EQ(b.spectrum[0][i], left);
                    EXPECT_EQ(b.spectrum[1][i], right);
                }
            }
        EXPECT_GT(changed, 100);
    }
}

TEST(TwinVqStream, ShortAndEmptyUnitsDecodeToSilenceWithoutFault) {
    // An empty first unit: no bandwidth, nothing coded.
    auto tiny = MakeState(16000, 8, 2, 0);
    // Only supplies a valid pointer. The length passed is 0, so its 0xff must have no effect.
    const uint8_t none[1] = {0xff};
    TwinVqOutput out;
    EXPECT_EQ(TwinVqDec_DecodeFrame(tiny.get(), none, 0, &out), 1);
    EXPECT_EQ(tiny->bandwidth, 0.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 1024; ++k) ASSERT_EQ(out.spectrum[ch][k], 0);
    // A unit too short for the side information after a normal first unit:
    // V <= 0, the flattened spectrum is zero, and PPC alone shapes the output.
    auto dec = MakeState(16000, 8, 1, 0);
    // A normal first unit sets the usual bandwidth, so the silence checked below comes from the
    // lack of bits and not from an empty band.
    std::vector<uint8_t> first(128, 0x5a);
    TwinVqDec_DecodeFrame(dec.get(), first.data(), 128, &out);
    const uint8_t shortUnit[6] = {0x00, 0x7f, 0xff, 0xff, 0x12, 0x34};
    TwinVqDec_DecodeFrame(dec.get(), shortUnit, sizeof shortUnit, &out);
    // The side information alone needs more than the 48 bits given, so the remainder can be
    // negative. It must then yield no vectors, not a negative count.
    EXPECT_LE(dec->frame.vqBits, 0);
    EXPECT_EQ(dec->frame.vectors, 0);
    // Covers 2048 values, twice the 1024 lines of this mono stream, so leftovers from the first
    // unit would be found too.
    for (int k = 0; k < 2048; ++k) ASSERT_EQ(dec->flat[k], 0.0);
}
