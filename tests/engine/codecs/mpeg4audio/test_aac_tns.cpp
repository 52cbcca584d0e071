// Temporal noise shaping: the tns_data reader and its record, the Q24
// predictor coefficients, the filters against a double-precision model and
// each other, and the regions the filters cover.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_tns.h"
#include "mpeg4_test_writer.h"

namespace {

using mpeg4_test::BitWriter;
using mpeg4_test::UniformBands;

// Checks the noise-shaping code in stages: bits to byte record, record values to Q24 coefficients,
// coefficients to filtered samples, and record to filter regions. Expected coefficients come from
// Reflection and a floating-point recursion, while the filters are compared with a
// double-precision loop and then with each other. The region tests replace the real filter with
// Spy, which logs its arguments in g_calls relative to g_base. Apply sets up both globals before
// each run, so expectations are plain lists of Call.
constexpr double kHalfPi = 1.57079632679489661923;

// Maps a signed coefficient index to the sine of an angle inside ±90 degrees. The divisor differs
// by sign because the index range is lopsided: with coefRes 1, half is 8, so 7 gives sin(7/7.5 ·
// 90°) ≈ 0.995 and -8 gives sin(-8/8.5 · 90°) ≈ -0.996. The magnitude therefore stays below 1 at
// both ends.
double Reflection(int value, int coefRes) {
    const int half = 1 << (coefRes + 2);
    return std::sin(value / ((value >= 0 ? half - 0.5 : half + 0.5) / kHalfPi));
}

TEST(AacTnsData, LongWindowWithAnOverlongFilterStaysInStep) {
    const AacBandTable bands = UniformBands(49, 20, true);
    BitWriter w;
    w.Put(2, 2).Put(1, 1);                 // n_filt 2, coef_res 1
    w.Put(20, 6).Put(20, 5).Put(1, 1).Put(0, 1);  // length 20, order 20, direction 1, no compression
    // Twenty coefficients are written but the expected record holds twelve, so the reader has to
    // consume the other eight (32 bits) without storing them.
    for (int i = 0; i < 20; ++i) w.Put((i * 5) & 15, 4);
    w.Put(5, 6).Put(3, 5).Put(0, 1).Put(1, 1);  // length 5, order 3, direction 0, compressed: 3 bits
    w.Put(3, 3).Put(4, 3).Put(7, 3);            // 3, -4, -1
    w.Put(0xABC, 12);                           // what follows tns_data
    Mpeg4BitReader r;
    BitReader_Init(&r, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
    uint8_t record[kAacTnsRecordSize];
    AacDec_TnsData(&bands, record, &r);
    // Matches only if the reader stopped exactly at the end of tns_data; one coefficient too few
    // or too many shifts these 12 bits.
    EXPECT_EQ(BitReader_GetBits(&r, 12), 0xABCu);
    // The flag byte combines 4 for a filter, 2 for direction 1 and 1 for coef_res 1. Length and
    // the capped order follow, then the coefficients.
    std::vector<uint8_t> want = {1, 4 | 2 | 1, 20, 12};
    // Flipping bit 3 and subtracting 8 sign-extends four bits: 10 becomes 2 - 8 = -6, and 5
    // becomes 13 - 8 = 5.
    for (int i = 0; i < 12; ++i) want.push_back(static_cast<uint8_t>(static_cast<int8_t>((((i * 5) & 15) ^ 8) - 8)));
    // The compressed values were sign-extended from three bits, so 4 is stored as -4 (0xFC) and 7
    // as -1 (0xFF). The 0 after them ends a list of fewer than three filters.
    for (int v : {4 | 1, 5, 3, 3, 0xFC, 0xFF, 0, 0}) want.push_back(static_cast<uint8_t>(v));
    EXPECT_EQ(std::vector<uint8_t>(record, record + want.size()), want);
}

TEST(AacTnsData, ShortWindowsHoldOneRecordEach) {
    const AacBandTable bands = UniformBands(14, 8, false);
    BitWriter w;
    // Short windows use narrower fields than long ones: 1 bit for the filter count, 4 for length
    // and 3 for order. With coef_res 0 the coefficients take three bits, so 5 reads as 5 - 8 = -3.
    w.Put(1, 1).Put(0, 1).Put(3, 4).Put(2, 3).Put(0, 1).Put(0, 1).Put(2, 3).Put(5, 3);  // window 0: 2, -3
    for (int win = 1; win < 8; ++win) {
        if (win == 5) {
            // With order 0 the direction, compression and coefficient bits are absent, so the next
            // window's count follows at once.
            w.Put(1, 1).Put(1, 1).Put(4, 4).Put(0, 3);  // window 5: an order-0 filter
        } else {
            w.Put(0, 1);
        }
    }
    w.Put(0x5, 3);
    Mpeg4BitReader r;
    BitReader_Init(&r, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
    uint8_t record[kAacTnsRecordSize];
    AacDec_TnsData(&bands, record, &r);
    EXPECT_EQ(BitReader_GetBits(&r, 3), 5u);
    // Window 0 has no terminator after its filter, since a short window holds at most one; the
    // four zeros are windows 1 to 4. The leading 1 is not the resolution, as window 0 has coef_res
    // 0 and its flag byte is a bare 4.
    const std::vector<uint8_t> want = {1, 4, 3, 2, 2, 0xFD, 0, 0, 0, 0, 4 | 1, 4, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(record, record + want.size()), want);
}

TEST(AacTnsPredictor, CoefficientsFollowTheReflectionValues) {
    // Order 1 gives the table value itself.
    for (int res = 0; res < 2; ++res) {
        const int half = 1 << (res + 2);
        // Covers the whole signed range of each resolution: -4 to 3 for res 0 and -8 to 7 for res
        // 1.
        for (int v = -half; v < half; ++v) {
            const int8_t value = static_cast<int8_t>(v);
            int32_t lpc[1];
            AacDec_TnsPredictor(&value, 1, res, lpc);
            EXPECT_EQ(lpc[0], std::lround(Reflection(v, res) * 16777216.0)) << res << " " << v;
        }
    }
    // Higher orders: the step-up recursion in double precision.
    const int8_t values[12] = {7, -6, 5, -8, 3, 2, -1, 4, -5, 6, 1, -2};
    for (int order : {2, 5, 12}) {
        std::vector<double> a;
        for (int m = 0; m < order; ++m) {
            const double k = Reflection(values[m], 1);
            std::vector<double> next(a);
            // Reads only the old array, because entries i and m-1-i both need each other's
            // previous value. For 7 and -6, k is about 0.995 and -0.895, giving a = {0.995 · (1 -
            // 0.895), -0.895} ≈ {0.104, -0.895}.
            for (int i = 0; i < m; ++i) next[i] = a[i] + k * a[m - 1 - i];
            next.push_back(k);
            a = next;
        }
        int32_t lpc[12];
        AacDec_TnsPredictor(values, order, 1, lpc);
        // Allows 64 units of Q24, about 0.000004, for rounding that builds up through the integer
        // recursion.
        for (int i = 0; i < order; ++i) EXPECT_NEAR(lpc[i], a[i] * 16777216.0, 64.0) << order << " " << i;
    }
    // The split product is (x * k) >> 24 up to the dropped low bits.
    const int32_t xs[] = {0, 1, -1, 123456789, -987654321, 16777216, INT32_MAX, INT32_MIN + 1};
    // -16777216 is -1.0 in Q24. The inputs stop at INT32_MIN + 1 because negating INT32_MIN would
    // not fit in 32 bits.
    const int32_t ks[] = {16777215, -16777216, 8388608, 12345, -3};
    for (int32_t x : xs) {
        for (int32_t k : ks) {
            const int64_t exact = (int64_t{x} * k) >> 24;
            EXPECT_NEAR(static_cast<double>(AacDec_TnsMul24(x, k)), static_cast<double>(exact), 1.0) << x << " " << k;
        }
    }
}

TEST(AacTnsFilters, SynthesisMatchesTheModelAndUndoesTheAnalysisExactly) {
    std::mt19937 rng(109);
    std::uniform_int_distribution<int32_t> d(-(1 << 20), 1 << 20);
    const int8_t values[7] = {5, -3, 2, 1, -1, 0, 1};
    int32_t lpc[7];
    AacDec_TnsPredictor(values, 7, 1, lpc);
    for (int direction : {0, 1}) {
        std::vector<int32_t> x(300);
        for (auto& v : x) v = d(rng);
        // Model: y[n] = x[n] - sum a_i y[n - i] in filtering order.
        std::vector<double> y(x.size());
        for (size_t n = 0; n < x.size(); ++n) {
            const size_t at = direction ? x.size() - 1 - n : n;
            double s = 0;
            // The bound on n treats outputs before the first filtered sample as zero, and keeps
            // the index inside the array in both directions.
            for (int i = 1; i <= 7 && static_cast<size_t>(i) <= n; ++i) {
                // Uses the integer coefficients rather than the ideal ones, so the measured error
                // is the filter's own arithmetic and not coefficient rounding.
                s += lpc[i - 1] / 16777216.0 * y[direction ? at + i : at - i];
            }
            y[at] = x[at] - s;
        }
        std::vector<int32_t> filtered = x;
        AacDec_TnsSynthesisFilter(filtered.data(), static_cast<int>(filtered.size()), direction, lpc, 7);
        double worst = 0;
        for (size_t i = 0; i < x.size(); ++i) worst = std::fmax(worst, std::fabs(filtered[i] - y[i]));
        std::printf("synthesis direction %d: max error %.1f\n", direction, worst);
        EXPECT_LT(worst, 8.0);
        EXPECT_EQ(filtered[direction ? x.size() - 1 : 0], x[direction ? x.size() - 1 : 0]) << "state starts at zero";

        std::vector<int32_t> round = x;
        AacDec_TnsAnalysisFilter(round.data(), static_cast<int>(round.size()), direction, lpc, 7);
        // Guards the round trip: two filters that did nothing would also give back x.
        EXPECT_NE(round, x);
        AacDec_TnsSynthesisFilter(round.data(), static_cast<int>(round.size()), direction, lpc, 7);
        // Exact equality holds only if both filters round the prediction the same way, since
        // synthesis rebuilds each sample from those already restored.
        EXPECT_EQ(round, x);
    }
}

struct Call {
    int offset, count, direction, order;
};
std::vector<Call> g_calls;
// Points into Apply's local spectrum, so it is meaningful only while that call runs.
const int32_t* g_base = nullptr;

// Leaves the coefficients untouched and turns the pointer into an offset. The log is global
// because the callback has no context argument.
void Spy(int32_t* coefs, int count, int direction, const int32_t*, int order) {
    g_calls.push_back(Call{static_cast<int>(coefs - g_base), count, direction, order});
}

// Zero-pads the short record to full size, so filters and windows left out of it read as empty.
// The record must not exceed kAacTnsRecordSize.
std::vector<Call> Apply(int objectType, int samplingIndex, const AacBandTable& bands, const std::vector<uint8_t>& record,
                        int maxSfb) {
    std::vector<uint8_t> full(kAacTnsRecordSize, 0);
    std::copy(record.begin(), record.end(), full.begin());
    std::vector<int32_t> spectrum(1024);
    g_calls.clear();
    g_base = spectrum.data();
    AacDec_TnsApply(objectType, samplingIndex, &bands, spectrum.data(), full.data(), maxSfb, Spy);
    return g_calls;
}

// Lets EXPECT_EQ compare vectors of Call.
bool operator==(const Call& a, const Call& b) {
    return a.offset == b.offset && a.count == b.count && a.direction == b.direction && a.order == b.order;
}

TEST(AacTnsApply, RegionsFollowLengthsAndLimits) {
    const AacBandTable ten = UniformBands(10, 8, true);
    struct Case {
        const char* what;
        int objectType, samplingIndex, maxSfb;
        std::vector<uint8_t> record;
        std::vector<Call> calls;
    };
    // Regions stack downward from the top band. In the first case, length 3 covers bands 7 to 9,
    // above max_sfb 6; the next covers 4 to 6, clipped to 4 and 5, hence offset 32 and count 16;
    // the last asks for 10 bands but only 4 remain.
    const std::vector<Case> cases = {
        {"above the limit, below it, then a length past the bottom", 2, 4, 6,
         {1, 5, 3, 1, 2, 7, 3, 1, 1, 5, 10, 1, 0},
         {{32, 16, 1, 1}, {0, 32, 0, 1}}},
        {"order 0 moves the upper end", 2, 4, 8, {1, 4, 4, 0, 5, 2, 1, 3, 0, 0}, {{32, 16, 0, 1}}},
        {"max_sfb 0", 2, 4, 0, {1, 5, 10, 1, 2, 0, 0}, {}},
        {"fewer filters than three", 2, 4, 10, {1, 5, 10, 2, 1, 1, 0, 0}, {{0, 80, 0, 2}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Apply(c.objectType, c.samplingIndex, ten, c.record, c.maxSfb), c.calls) << c.what;
    }
    // TNS_MAX_BANDS: LD at 44.1 kHz stops at band 32, at 32 kHz it covers
    // every band; LC at 8 kHz (index 11) stops at 39.
    const AacBandTable ld = UniformBands(40, 12, true);
    const std::vector<uint8_t> whole = {1, 5, 40, 1, 1, 0, 0};
    EXPECT_EQ(Apply(23, 4, ld, whole, 40), (std::vector<Call>{{0, 384, 0, 1}}));
    EXPECT_EQ(Apply(23, 5, ld, whole, 40), (std::vector<Call>{{0, 480, 0, 1}}));
    EXPECT_EQ(Apply(2, 11, ld, whole, 40), (std::vector<Call>{{0, 39 * 12, 0, 1}}));
    EXPECT_EQ(AacDec_TnsMaxBands(3, 0, false, 15), 7);
    EXPECT_EQ(AacDec_TnsMaxBands(2, 2, false, 15), 10);
}

TEST(AacTnsApply, ShortWindowsFilterTheirOwnCoefficients) {
    const AacBandTable bands = UniformBands(4, 32, false);
    // Window 0: length 2, order 1; window 3: length 4, order 2, downward;
    // window 6: length 1 above max_sfb 3; the others empty.
    const std::vector<uint8_t> record = {1, 5, 2, 1, 3, 0, 0, 7, 4, 2, 1, 2, 0, 0, 5, 1, 1, 1, 0, 0, 0};
    // Each window has 4 · 32 = 128 coefficients, so window 3 starts at 384. Window 0 covers bands
    // 2 and 3 but max_sfb 3 leaves only band 2: offset 64, count 32.
    EXPECT_EQ(Apply(2, 4, bands, record, 3), (std::vector<Call>{{64, 32, 0, 1}, {384, 96, 1, 2}}));
}

}  // namespace
