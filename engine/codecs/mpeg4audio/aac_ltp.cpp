/*
 * Predicts the current spectrum from audio already decoded and adds the prediction to the
 * transmitted values. The 2048 history samples and an estimate made from the overlap state form
 * one time line; a stretch of it chosen by the lag is windowed, folded, sent through the transform
 * core and, if a TNS record is active, filtered. The scratch block is reused in stages, weights
 * first and spectrum afterwards, so the steps cannot be reordered freely.
 */
#include "engine/codecs/mpeg4audio/aac_ltp.h"

#include <cstring>
#include <utility>

#include "engine/codecs/mpeg4audio/aac_tns.h"

namespace {

constexpr int32_t kLtpCoef[8] = {18705, 22827, 26641, 29862, 32273, 34993, 39145, 44877};  // Q15
constexpr int kMaxLtpBands = 40;
constexpr uint32_t kOne = 65536;

// Rising slope value i of a table (Q16): sine for the first half of the
// pairs, 1 - t s (the cosine) for the second.
uint32_t Slope(const AacRotation* table, int entries, int i) {
    if (i < entries) return table[i].s;
    // The pairs are read backwards here: with 64 entries, i = 64 takes pair 63 and i = 127 takes
    // pair 0.
    const AacRotation r = table[2 * entries - 1 - i];
    return static_cast<uint32_t>(((uint64_t{1} << 32) - static_cast<uint64_t>(r.t) * r.s) >> 16);
}

// n weights rising: zeros, the slope, ones.
void Rising(uint32_t* w, int n, const AacRotation* table, int entries, int zeros) {
    for (int i = 0; i < n; ++i) {
        const int j = i - zeros;
        w[i] = j < 0 ? 0 : (j >= 2 * entries ? kOne : Slope(table, entries, j));
    }
}

void Falling(uint32_t* w, int n, const AacRotation* table, int entries, int zeros) {
    Rising(w, n, table, entries, zeros);
    // A falling half is the rising one mirrored in place, so its ones come first and its zeros
    // last.
    for (int i = 0; i < n / 2; ++i) std::swap(w[i], w[n - 1 - i]);
}

// The half-window of one side for a frame of n samples: lowOverlap and
// shape select LD's low-overlap slope; startStop the 448-sample short form.
void Half(uint32_t* w, int n, int shape, bool lowDelay, bool startStop, bool rising) {
    int entries = 0;
    const AacRotation* table;
    int zeros = 0;
    if (lowDelay) {
        const int code = n == 480 ? kAacSize480 : kAacSize512;
        table = AacDec_WindowTable(shape, code, &entries);
        if (shape == kAacShapeKbd) zeros = 3 * n / 8;
    } else if (startStop) {
        table = AacDec_WindowTable(shape, kAacSize128, &entries);
        zeros = 448;
    } else {
        table = AacDec_WindowTable(shape, kAacSize1024, &entries);
    }
    if (rising) Rising(w, n, table, entries, zeros);
    else Falling(w, n, table, entries, zeros);
}

int16_t Saturate16(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

}  // namespace

void AacDec_LtpWindow(const Mpeg4AudioConfig* config, const AacWindowRecord* window, uint32_t* left,
                      uint32_t* right) {
    const bool lowDelay = AacDec_IsLowDelay(config);
    const int n = AacDec_FrameLength(config);
    // The left half overlaps the previous frame and so takes that frame's shape; the right half
    // takes the current one.
    Half(left, n, window->prevShape & 1, lowDelay, !lowDelay && window->sequence == kAacLongStop, true);
    Half(right, n, window->shape & 1, lowDelay, !lowDelay && window->sequence == kAacLongStart, false);
}

void AacDec_LongTermPrediction(const AacLtpInput& in, int32_t* spectrum, AacLtpScratch* scratch) {
    if (in.coef > 7 || in.window->sequence == kAacEightShort) return;
    const bool lowDelay = AacDec_IsLowDelay(in.config);
    const int n = AacDec_FrameLength(in.config);
    const int lag = in.window->ltpLag;
    int16_t* b = scratch->buffer;
    std::memcpy(b, in.history, 2048 * sizeof(int16_t));
    // Positions past the n estimated samples must read as silence, since a short lag reaches
    // beyond them.
    std::memset(b + 2048, 0, 2048 * sizeof(int16_t));

    // The previous frame's windowed second half, not yet added up.
    uint32_t* weights = reinterpret_cast<uint32_t*>(scratch->work);
    const bool shortBefore = !lowDelay && (in.window->prevSequence == kAacLongStart ||
                                           in.window->prevSequence == kAacEightShort);
    Half(weights, n, in.window->prevShape & 1, lowDelay, shortBefore, false);
    for (int i = 0; i < n; ++i) {
        // The state holds n / 2 values for n samples; the second half reads them mirrored.
        const int64_t y = i < n / 2 ? in.overlap[i] : in.overlap[n - 1 - i];
        const int64_t x = weights[i] == kOne ? y : (y * weights[i]) >> 16;
        // Rounds away 13 fraction bits: 4095 gives 0, 4096 gives 1.
        b[2048 + i] = Saturate16((x + 4096) >> 13);
    }

    // The estimate, windowed like the current frame (32 times the sample
    // scale), folded as the forward transform folds, negated.
    uint32_t* left = weights;
    // Overwriting the earlier weights is fine because the buffer is already filled. Each half has
    // room for 1024 values.
    uint32_t* right = weights + 1024;
    AacDec_LtpWindow(in.config, in.window, left, right);
    int32_t* z = scratch->windowed;
    // With n = 1024 and lag 1000 the stretch starts at 1048: 1000 history samples, 1024 estimated
    // ones, then 24 zeros.
    const int start = lowDelay ? 2048 - lag - n : 2048 - lag;
    for (int i = 0; i < 2 * n; ++i) {
        const int pos = start + i;
        const int32_t x = pos >= 0 && pos < 4096 ? b[pos] : 0;
        const uint32_t w = i < n ? left[i] : right[i - n];
        // Q16 weights shifted by 11 instead of 16 leave the factor 32, the same scale as the
        // unweighted branch.
        z[i] = w == kOne ? x * 32 : static_cast<int32_t>((static_cast<int64_t>(w) * x + 1024) >> 11);
    }
    int32_t* u = scratch->work + 0;  // the weights are no longer needed
    const int h = n / 2;
    for (int m = 0; m < h; ++m) u[m] = z[3 * h - 1 - m] + z[3 * h + m];
    for (int m = h; m < n; ++m) u[m] = z[3 * h - 1 - m] - z[m - h];
    int32_t* work = scratch->work + 1024;
    AacDec_TransformCore(u, work, lowDelay ? (n == 480 ? kAacSize480 : kAacSize512) : kAacSize1024);
    if (in.tns && in.tns[0]) {
        AacDec_TnsApply(in.config->objectType, in.samplingIndex, in.ics->bands, u, in.tns, in.ics->maxSfb,
                        AacDec_TnsAnalysisFilter);
    }
    const int64_t c = kLtpCoef[in.coef];
    const int64_t g = lowDelay ? c + 5 : (c + 3) >> 1;
    const AacBandTable* t = in.ics->bands;
    const int bands = t->numSwb < kMaxLtpBands ? t->numSwb : kMaxLtpBands;
    for (int band = 0; band < bands && band < in.ics->maxSfb; ++band) {
        // Band 9 is bit 6 of used[1].
        if (!((in.used[band >> 3] >> (7 - (band & 7))) & 1)) continue;
        for (int k = band == 0 ? 0 : t->offsets[band - 1]; k < t->offsets[band] && k < n; ++k) {
            // The folded estimate is negated, so subtracting it adds the prediction.
            const int64_t v = spectrum[k] - ((g * u[k]) >> 15);
            spectrum[k] = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
        }
    }
}
