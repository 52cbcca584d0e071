// TwinVQ building blocks: the test set and its schema, Init's refusals, the
// stream parameters, bit allocation and interleave, gains, LSPs, envelopes
// and the guarded conversions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"
#include "tests/engine/codecs/mpeg4audio/twinvq/test_twinvq_fixture.h"
#include "tests/support/codec_table_generator_twinvq.h"

namespace {

// Checks the decoder's building blocks one at a time by calling them directly on a state from
// MakeState, without building access units. The table tests take the set's text from the tree,
// change it where needed and parse it again. The others set state or frame fields by hand and
// compare results with closed formulas, hand-worked numbers or a second model. MakeState with a
// unit size also starts the stream and so sets the bandwidth, which is why tests that need another
// bandwidth write it afterwards.
std::string TreeFile() {
    std::ifstream in(TestCodecTablesPath("mpeg4-twinvq"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The set's text turned into a kind standard file, with row 0 of the tables
// whose first values are printed replaced by the printed values when asked.
std::string AsStandard(std::string text, bool printedValues) {
    // The old checksum line has to go first: the edits below change the text, and the new hash
    // covers exactly what stands before the new checksum line.
    text = text.substr(0, text.rfind("sha256 "));
    text.replace(text.find("kind test"), 9, "kind standard");
    if (printedValues) {
        const char* rows[][2] = {{"twinvq_lsp_predict float64 2x20\n", "0.4987 0.4924 0.4713"},
                                 {"twinvq_lsp_stage1 float32 64x20\n", "0.1174 0.2629 0.4047"},
                                 {"twinvq_lsp_stage2 float32 16x20\n", "0.0561 0.0312 0.0155"}};
        for (auto& r : rows) {
            size_t at = text.find(r[0]) + std::strlen(r[0]);
            // The search starts at value 0 of the row, and each pass moves to the start of the
            // next value, so three passes end at value 3. The replaced range includes the space
            // before it, which is why one is added back.
            for (int v = 0; v < 3; ++v) at = text.find(' ', at) + 1;  // keep values 3..19
            const size_t lineStart = text.rfind('\n', at - 2) + 1;
            text.replace(lineStart, at - lineStart, std::string(r[1]) + " ");
        }
    }
    // Hashing comes after the edits, so the file passes as intact and a refusal comes from the
    // check under test.
    return text + "sha256 " + CodecTables_Sha256Hex(text) + "\n";
}

}  // namespace

TEST(TwinVqTables, TheTreesSetIsTheGeneratorsOutputAndLoads) {
    EXPECT_EQ(TwinVqTableGenerator_Generate(TwinVqTableGenerator_DefaultSeed()), TreeFile())
        << "run the regenerate_twinvq_test_table target";
    ASSERT_NE(TwinVqSet(), nullptr) << TestCodecTablesError("mpeg4-twinvq");
    EXPECT_EQ(TwinVqSet()->kind(), CodecSetKind::kTest);
    // A kind test file is not for the runtime.
    CodecTableError error;
    // The text is unchanged and its checksum matches, so the refusal rests on the kind alone.
    EXPECT_EQ(CodecTables_Parse(TreeFile(), "mpeg4-twinvq.txt", kCodecTablesStandardOnly, &error), nullptr);
    EXPECT_EQ(error.check, "kind");
}

TEST(TwinVqTables, AStandardFileMustHoldThePrintedFirstValues) {
    CodecTableError error;
    // Only the kind was changed here, so parsing gets as far as the value check, and the error
    // names the first table whose printed values are missing.
    EXPECT_EQ(CodecTables_Parse(AsStandard(TreeFile(), false), "mpeg4-twinvq.txt", kCodecTablesStandardOnly, &error),
              nullptr);
    EXPECT_EQ(error.check, "values");
    EXPECT_EQ(error.table, "twinvq_lsp_predict");
    auto set = CodecTables_Parse(AsStandard(TreeFile(), true), "mpeg4-twinvq.txt", kCodecTablesStandardOnly, &error);
    ASSERT_NE(set, nullptr) << CodecTables_ErrorLine(error, "mpeg4-twinvq");
    // This table is float64 and gives the printed decimal back to double precision. The stage 1
    // table is float32, so 0.4047 returns rounded to float and needs a tolerance.
    EXPECT_DOUBLE_EQ(set->array("twinvq_lsp_predict")->Real(0, 1), 0.4924);
    EXPECT_NEAR(set->array("twinvq_lsp_stage1")->Real(0, 2), 0.4047, 1e-7);
}

TEST(TwinVqInit, RefusesWhatItCannotDecode) {
    // The pairs sit on the edges: 1000 Hz is accepted and 999 refused, and index 12 is one past
    // the last rate. A missing table set is reported as unsupported, not as a bad configuration,
    // so callers can tell the two apart.
    struct Case {
        uint32_t rate;
        uint8_t rateIndex, channels;
        bool aac, twinvq;
        int result;
    } cases[] = {
        {16000, 8, 1, true, true, kMpeg4Ok},          {44100, 4, 2, true, true, kMpeg4Ok},
        {1000, 11, 1, true, true, kMpeg4Ok},          {999, 11, 1, true, true, kMpeg4BadConfig},
        {0, 11, 1, true, true, kMpeg4BadConfig},      {16000, 8, 0, true, true, kMpeg4BadConfig},
        {16000, 8, 3, true, true, kMpeg4BadConfig},   {16000, 8, 7, true, true, kMpeg4BadConfig},
        {16000, 12, 1, true, true, kMpeg4BadConfig},  {16000, 8, 1, false, true, kMpeg4Unsupported},
        {16000, 8, 1, true, false, kMpeg4Unsupported},
    };
    for (const Case& c : cases) {
        TwinVqState s;
        EXPECT_EQ(TwinVqDec_Init(&s, TwinVqConfig{c.rate, c.rateIndex, c.channels}, c.aac ? AacSet() : nullptr,
                                 c.twinvq ? TwinVqSet() : nullptr),
                  c.result)
            << c.rate << " Hz, channel configuration " << int(c.channels);
    }
}

TEST(TwinVqStream, TheFirstUnitSetsRateAndBandwidth) {
    // Worked case: 128 bytes are 1024 bits for a frame of 1024 samples, so at 16000 Hz the rate is
    // 1024 * 16000 / 1024 = 16000 bit/s. The stereo unit has twice the bits and the same
    // bandwidth, so bits count per channel. Coded lines are cut down, not rounded: 0.9500008 *
    // 1024 = 972.8 gives 972.
    struct Case {
        uint32_t rate;
        uint8_t rateIndex, channels;
        uint32_t bytes;
        int32_t bitRate, bitsPerFrame;
        double bandwidth;
        int coded;
    } cases[] = {
        {16000, 8, 1, 128, 16000, 1024, 0.9500008, 972},  // 95000 / 100000 to 2^-19
        {16000, 8, 2, 256, 32000, 2048, 0.9500008, 972},
        {8000, 11, 1, 64, 4000, 512, 0.4750004, 486},   // half a bit a sample
        {16000, 8, 1, 512, 64000, 4096, 1.0, 1024},       // x limited to 100000
        {16000, 8, 1, 1, 125, 8, 0.0074196, 7},
        {16000, 8, 1, 0, 0, 0, 0.0, 0},  // an empty first unit: no band
    };
    for (const Case& c : cases) {
        // Unit size 0 leaves the stream unstarted, so the explicit call below is what sets the
        // values checked.
        auto s = MakeState(c.rate, c.rateIndex, c.channels, 0);
        TwinVqDec_StartStream(s.get(), static_cast<int32_t>(c.bytes * 8));
        EXPECT_EQ(s->bitRate, c.bitRate) << c.bytes;
        EXPECT_EQ(s->bitsPerFrame, c.bitsPerFrame) << c.bytes;
        EXPECT_NEAR(s->bandwidth, c.bandwidth, 1e-7) << c.bytes;
        // 524288 is 2^19, so a zero remainder means the bandwidth is a whole number of steps of
        // 2^-19.
        EXPECT_EQ(std::fmod(s->bandwidth * 524288.0, 1.0), 0.0);
        EXPECT_EQ(TwinVqDec_CodedCount(s->bandwidth, 1024), c.coded) << c.bytes;
    }
}

TEST(TwinVqAllocation, VectorsSplitTheBitsAndInterleaveCoversEveryValueOnce) {
    struct Bits {
        int32_t v;
        std::vector<int> widths;
    } bits[] = {{13, {7, 6}}, {24, {12, 12}}, {25, {9, 8, 8}}, {1, {1}}};
    for (const Bits& b : bits) {
        // Rounds up so that no vector takes more than 12 bits: 25 bits need (25 + 11) / 12 = 3
        // vectors, and the bit left over after 8 each goes to the first, giving 9, 8, 8.
        const int32_t p = (b.v + 11) / 12;
        ASSERT_EQ(p, static_cast<int32_t>(b.widths.size())) << b.v;
        for (int32_t i = 0; i < p; ++i) EXPECT_EQ(TwinVqDec_VectorBits(b.v, p, i), b.widths[i]) << b.v;
    }
    // (D, M, P): mono long, stereo long, mono short, stereo short, odd cases.
    const int32_t layouts[][3] = {{1, 972, 80}, {2, 972, 162}, {8, 121, 81}, {16, 121, 160}, {2, 5, 3}, {8, 3, 4}, {1, 7, 7}};
    for (const auto& lay : layouts) {
        const int32_t d = lay[0], m = lay[1], p = lay[2];
        std::vector<int> seen(d * m, 0);
        for (int32_t i = 0; i < p; ++i)
            for (int32_t k = 0;; ++k) {
                // A negative position ends a vector, so vectors may differ in length. The
                // assertion below must stop the test before an out-of-range position indexes the
                // counters.
                const int32_t q = TwinVqDec_FlatPosition(d, m, p, i, k);
                if (q < 0) break;
                ASSERT_LT(q, d * m);
                ++seen[q];
            }
        // Exactly d * m counters at one means that no position is missed and none is used twice,
        // so the decoder can fill the flat spectrum without clearing gaps or adding up.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), d * m) << d << " " << m << " " << p;
    }
}

TEST(TwinVqGains, QuantiserEdges) {
    // One frame serves both cases and both window kinds, so the window sequence is set again
    // before each call.
    TwinVqFrame f{};
    double g[8];
    struct Case {
        uint16_t gain;
        uint8_t sub;
        double longGain, shortGain;
    } cases[] = {
        {0, 0, 0.72416 / 1024, 7.8162 * 0.72416 / 1024 / 1024},
        {511, 15, 15.625, 4700.0 * 15.625 / 1024},
    };
    for (const Case& c : cases) {
        f.gain[0] = c.gain;
        f.windowSequence = 0;
        TwinVqDec_Gains(f, 0, g);
        EXPECT_NEAR(g[0] / c.longGain, 1.0, 2e-5) << c.gain;
        f.windowSequence = 2;
        // In short frames a window's gain is the frame gain times its sub-gain divided by 1024.
        // For 511 and 15 that is 15.625 * 4700 / 1024, about 71.7. Window 7 is read to show that
        // the last of the eight is filled too.
        for (auto& s : f.subGain[0]) s = c.sub;
        TwinVqDec_Gains(f, 0, g);
        EXPECT_NEAR(g[7] / c.shortGain, 1.0, 2e-5) << c.gain;
    }
    // The input is about 20078.7, half a step above the limit of 20000, and the result is held at
    // that limit.
    EXPECT_DOUBLE_EQ(TwinVqDec_Expand((127 + 0.5) * 20000 / 127, 20000, 200), 20000.0);
    // By hand: 20000 / 200 = 100, and 100 * (201^(0.5 / 127) - 1) is about 2.10986, the smallest
    // positive step.
    EXPECT_NEAR(TwinVqDec_Expand(0.5 * 20000 / 127, 20000, 200), 2.10986, 2e-5);
    EXPECT_DOUBLE_EQ(TwinVqDec_Expand(-20000, 20000, 200), -20000.0);
}

TEST(TwinVqLsp, DecodedVectorsAreOrderedAndSpacedWithOrWithoutPrediction) {
    auto s = MakeState(16000, 8, 1, 128);
    const double one[20] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const double zero[20] = {};
    double omega[20], residual[20];
    // The strides sample the codebooks but still reach both ends: e runs 0, 7 to 63 and a runs 0,
    // 5, 10, 15. As e alternates between even and odd, both values of the record's first field
    // occur.
    for (int e = 0; e < 64; e += 7)
        for (int a = 0; a < 16; a += 5) {
            TwinVqLspRecord rec{static_cast<uint8_t>(e & 1), static_cast<uint8_t>(e), {static_cast<uint8_t>(a), 3, 15}};
            // First frame: W 1, O 0: the stabilised raw vector.
            TwinVqDec_DecodeLsp(s.get(), rec, one, zero, omega, residual);
            for (int j = 0; j < 19; ++j) {
                EXPECT_LE(omega[j], omega[j + 1]);
                // Neighbours must stay at least 0.0001 apart; the 1e-12 only allows for rounding
                // in the subtraction.
                EXPECT_GE(residual[j + 1] - residual[j], 0.0001 - 1e-12);
            }
            // With neutral weights the first element is the sum of its two codebook values, give
            // or take what stabilising moves it.
            EXPECT_NEAR(residual[0], s->lsp1->Real(e, 0) + s->lsp2->Real(a, 0), 0.001);
            // Later frames: predicted from the previous record.
            s->lspPredictionActive = 1;
            // Entry 63 - e never equals e, so the predicted frame follows a record that differs
            // from its own.
            s->prevLsp[0] = TwinVqLspRecord{0, static_cast<uint8_t>(63 - e), {1, 2, 3}};
            TwinVqDec_ChannelLsp(s.get(), 0, rec, omega);
            for (int j = 0; j < 19; ++j) EXPECT_LT(omega[j], omega[j + 1]);
            // Cleared again so that the next pair of entries begins as a first frame.
            s->lspPredictionActive = 0;
        }
}

TEST(TwinVqEnvelope, TheLongGridFollowsTheExactEnvelope) {
    auto s = MakeState(16000, 8, 1, 128);
    double omega[20], twoCos[20];
    TwinVqDec_ChannelLsp(s.get(), 0, TwinVqLspRecord{0, 5, {2, 9, 4}}, omega);
    // The envelope function takes the doubled cosines of the LSPs, not the angles.
    for (int j = 0; j < 20; ++j) twoCos[j] = 2 * std::cos(omega[j]);
    std::vector<double> grid(1024), exact(1024);
    TwinVqDec_LpcEnvelope(s.get(), twoCos, 1024, grid.data());
    // Exact values from the same formula, cos computed directly.
    double worst = 0;
    for (int k = 0; k < 1024; ++k) {
        const double p = std::cos((k + 0.5) * 3.14159265358979323846 / 1024);
        double odd = 1, even = 1;
        for (int j = 0; j < 20; j += 2) {
            // The LSPs at even array positions form one product and those at odd positions the
            // other. The sum of both, weighted by 1 + p and 1 - p, is the denominator of the
            // envelope.
            odd *= (2 * p - twoCos[j]) * (2 * p - twoCos[j]);
            even *= (2 * p - twoCos[j + 1]) * (2 * p - twoCos[j + 1]);
        }
        exact[k] = 1 / ((1 + p) * odd + (1 - p) * even);
        // Every fourth line in the lower half must match the formula almost exactly. The remaining
        // lines are held only by the looser bound on the worst deviation; 0.25 in natural
        // logarithm allows a ratio from about 0.78 to 1.28.
        if (k % 4 == 0 && k < 512) {
            EXPECT_NEAR(grid[k] / exact[k], 1.0, 1e-9) << k;
        }
        worst = std::max(worst, std::fabs(std::log(grid[k] / exact[k])));
    }
    std::printf("long LPC envelope: worst log deviation from the exact envelope %.4f\n", worst);
    EXPECT_LT(worst, 0.25);
}

TEST(TwinVqMends, ZeroDenominatorsAndNoBandAreGuarded) {
    auto s = MakeState(16000, 8, 1, 128);
    // Two LSPs, one odd and one even, exactly on the first line of a short block.
    double twoCos[20];
    for (int j = 0; j < 20; ++j) twoCos[j] = 2 * std::cos(0.1 + 0.15 * j);
    twoCos[0] = twoCos[1] = 2 * s->cosTable[(4 * 0 + 2) * 1024 / 128];
    std::vector<double> e(128);
    TwinVqDec_LpcEnvelope(s.get(), twoCos, 128, e.data());
    for (double v : e) EXPECT_TRUE(std::isfinite(v) && v > 0);
    // A bandwidth below 2^-14: no band, no division by zero.
    std::vector<double> out(1024, 7.0);
    // The buffer was filled with 7, so zeros prove that the call wrote these 128 lines itself and
    // did not leave them alone.
    TwinVqDec_CompressEnvelope(0.00005, e.data(), 128, out.data());
    for (int k = 0; k < 128; ++k) EXPECT_EQ(out[k], 0.0);
    s->bandwidth = 0.00005;
    s->frame = TwinVqFrame{};
    s->frame.ppc = 1;
    double gain = 0;
    TwinVqDec_PpcSpectrum(s.get(), 0, out.data(), &gain);
    for (double v : out) EXPECT_EQ(v, 0.0);
}

TEST(TwinVqMends, TheFixedPointConversionSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    // Converting an out-of-range or NaN double to an integer is undefined in C++, so the function
    // must catch these before its cast. Values in range are cut toward zero: -7.9 gives -7 and
    // 2147483646.9 still fits as 2147483646.
    const struct {
        double in;
        int32_t out;
    } cases[] = {{std::nan(""), 0},
                 {inf, std::numeric_limits<int32_t>::max()},
                 {-inf, std::numeric_limits<int32_t>::min()},
                 {3e9, std::numeric_limits<int32_t>::max()},
                 {-3e9, std::numeric_limits<int32_t>::min()},
                 {2147483646.9, 2147483646},
                 {-7.9, -7},
                 {7.9, 7}};
    for (const auto& c : cases) EXPECT_EQ(TwinVqDec_ToFixed(c.in), c.out) << c.in;
}

TEST(TwinVqBark, PredictionSquaringAndFloor) {
    auto s = MakeState(16000, 8, 1, 128);
    // A Bark codebook of our own: entry e holds e / 10 - 1 in every element.
    std::vector<double> values(64 * 6);
    for (int e = 0; e < 64; ++e)
        for (int j = 0; j < 6; ++j) values[e * 6 + j] = e / 10.0 - 1;
    CodecTableArray book{"twinvq_bark", CodecValueType::kFloat64, 2, {64, 6, 1}, 64 * 6, nullptr, values.data()};
    // The state keeps only this pointer, so the book and its values must live until the last call
    // below.
    s->barkBook = &book;
    // Entry 5 holds 5 / 10 - 1 = -0.5, and adding 1 gives 0.5, or 0.25 when squared. Entry 0 comes
    // to 0 and is lifted to the floor of 0.1 before squaring, which is why its squared result is
    // 0.01.
    struct Case {
        uint8_t cur, prev;
        int predictor, square;
        double value;
    } cases[] = {
        {5, 0, 0, 0, 0.5},   {5, 63, 0, 0, 0.5},  // switch 0: the previous frame does not count
        {5, 0, 0, 1, 0.25},  {10, 0, 0, 1, 1.0},  {0, 0, 0, 0, 0.1}, {0, 0, 0, 1, 0.01},
        {5, 20, 1, 0, 1.0},  // 1.0 * 0.5 + -0.5 + 1
    };
    std::vector<double> out(1024);
    for (const Case& c : cases) {
        uint8_t cur[7], prev[7];
        std::fill(cur, cur + 7, c.cur);
        std::fill(prev, prev + 7, c.prev);
        TwinVqDec_BarkEnvelope(s.get(), cur, prev, c.predictor, c.square, out.data());
        // The codebook is flat, so the envelope is as well; the first and last lines show that the
        // bands reach both ends.
        EXPECT_NEAR(out[0], c.value, 1e-12) << int(c.cur) << " " << int(c.prev);
        EXPECT_NEAR(out[1023], c.value, 1e-12);
    }
}

TEST(TwinVqPpc, ComponentsGoNearTheHarmonicsOfTheFundamental) {
    // Positions from a separate model of the placement rules.
    struct Case {
        uint32_t rate;
        uint8_t rateIndex;
        double bandwidth;
        uint8_t fundamental;
        // Component i belongs on line positions[i], so the order matters as well as the set of
        // lines.
        std::vector<int> positions;
    } cases[] = {
        {16000, 8, 498074 / 524288.0, 255,  // k Bq over 32767: the second formula
         {0, 1, 152, 153, 154, 155, 156, 305, 306, 307, 308, 309, 459, 460, 461, 462, 463, 612, 613, 614}},
        {8000, 11, 498074 / 524288.0, 255,  // rate class 3
         {0, 1, 2, 3, 303, 304, 305, 306, 307, 308, 309, 310, 610, 611, 612, 613, 614, 615, 616, 617}},
        {16000, 8, 0.4, 200, {0, 1, 88, 89, 90, 91, 178, 179, 180, 181, 268, 269, 270, 271, 357, 358, 359, 360, 447, 448}},
        {16000, 8, 0.4, 60, {23, 46, 69, 92, 115, 138, 161, 184, 207, 230, 253, 276, 299, 322, 345, 367, 390, 413, 436, 459}},
        {16000, 8, 0.04, 255, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},  // count >= 20
    };
    for (const Case& c : cases) {
        auto s = MakeState(c.rate, c.rateIndex, 1, 128);
        // Has to follow MakeState, which starts the stream and would otherwise overwrite the
        // bandwidth.
        s->bandwidth = c.bandwidth;
        s->frame = TwinVqFrame{};
        s->frame.ppc = 1;
        s->frame.fundamental[0] = c.fundamental;
        s->frame.ppcGain[0] = 127;
        // Bit 6 of an index is the sign and the low six bits are the entry: 5 | 64 = 69 takes
        // entry 5 and subtracts it. The expected components below use the same entries and signs
        // and halve the sum of the two books.
        s->frame.ppcIndex[0][0] = 3, s->frame.ppcIndex[0][1] = 5 | 64;
        s->frame.ppcIndex[1][0] = 7 | 64, s->frame.ppcIndex[1][1] = 11;
        // The components in order: vector 0 the even, vector 1 the odd ones.
        std::vector<double> components(20);
        for (int k = 0; k < 10; ++k) {
            components[2 * k] = (static_cast<float>(s->ppcBook[0]->Real(3, k)) - static_cast<float>(s->ppcBook[1]->Real(5, k))) * 0.5;
            components[2 * k + 1] = (-static_cast<float>(s->ppcBook[0]->Real(7, k)) + static_cast<float>(s->ppcBook[1]->Real(11, k))) * 0.5;
        }
        // Filled with ones so that a line the function fails to clear shows up against the zeros
        // expected.
        std::vector<double> y(1024, 1.0);
        double gain = 0;
        TwinVqDec_PpcSpectrum(s.get(), 0, y.data(), &gain);
        EXPECT_DOUBLE_EQ(gain, 20000.0);
        std::vector<double> expected(1024, 0.0);
        for (int i = 0; i < 20; ++i) expected[c.positions[i]] = components[i];
        // The comparison is exact, so the expected components are formed with the same float casts
        // and halving and must agree to the last bit.
        EXPECT_EQ(y, expected) << c.rate << " Hz, B " << c.bandwidth << ", fundamental " << int(c.fundamental);
    }
}
