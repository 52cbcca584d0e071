// QX-TR encoder: input filtering, per-frame analysis (linear prediction,
// pitch, pulse layers, discontinuous transmission) and frame packing.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codecs/qxtr/qxtr_internal.h"
#include "engine/codecs/qxtr/qxtr_tools.h"

namespace {

// Turns one frame of PCM into a packed bit frame. QXTR_EncodeFrame checks its arguments,
// high-passes the samples, has QxtrAnalyseFrame fill a QxtrFrameInfo, and lets QxtrPackFrame write
// that record out. Analysis runs in a fixed order: buffers shift, the frame type is decided,
// linear prediction and open-loop pitch cover the whole frame, then each subframe is searched for
// a pitch vector and pulse layers. The encoder state carries filter memories, excitation history
// and pause counters from one frame to the next, so frames must arrive in stream order. Each
// subframe is also synthesised here, because the next one is coded against the error that
// synthesis leaves.
constexpr int N = kQxtrSubframeSamples;
constexpr int P = kQxtrLpcOrder;
// Offset in the speech buffer of the frame being coded. QxtrLongTermPredict looks back as far as
// 286 samples from here, so a smaller offset than that would read before the buffer.
constexpr int kFrameStart = 288;

// One side of a symmetric interpolation filter with three taps per lag step; index 0 is its
// centre. QxtrAdaptiveCodebookSearch reads it at tt + 3j and 3 - tt + 3j, which reaches index 12
// at most.
const float kCorrelationFilter[13] = {0.900848f, 0.760071f,  0.424072f,  0.0840759f, -0.10556f,    -0.121124f, -0.0476379f,
                                      0.0162964f, 0.0312195f, 0.0157471f, 0.0f,       -0.00592041f, 0.0f};

struct LayerEntry {
    alignas(16) float y[N];
    alignas(16) float ringing[N];
    int16_t pos[6];
    // Changes meaning during the search: first an amplitude estimate used to remove earlier
    // pulses, then +1 or -1, and finally plus or minus the quantised gain.
    float amp[6];
    int16_t count;
    float gain;
    int32_t positionIndex;
    int32_t gainIndex;
    int16_t signIndex;
    QxtrPulseLayout layout;
};

// Layers below coreLayerCount refine one shared target. Each layer from coreLayerCount on has its
// own synthesis memory, whose ringing must be taken off the target as well.
struct QxtrLayerSearch {
    int layerCount;
    int coreLayerCount;
    LayerEntry layer[kQxtrMaxLayers];
};

// Second-order high-pass filter working in place. The feed-forward coefficients sum to practically
// zero, so a constant offset in the input dies away.
void QxtrInputHighPass(QxtrEncoderState* s, float* x) {
    for (int n = 0; n < kQxtrFrameSamples; ++n) {
        s->hpSeed = s->hpSeed * 214013u + 2531011u;
        // Adds noise within plus or minus 0.000005, so that digital silence does not reach the
        // later analysis as a run of exact zeros. The seed lives in the state, which keeps the
        // output repeatable for the same sequence of frames.
        const float d = (static_cast<float>((s->hpSeed >> 16) & 0x7FFF) / 32767.0f - 0.5f) * 1e-5f;
        const float in = x[n] + d;
        const double y = 0.9780305028 * in - 1.956061006 * s->hpX1 + 0.9780305028 * s->hpX2 +
                         1.955578208 * s->hpY1 - 0.956543684 * s->hpY2;
        s->hpX2 = s->hpX1;
        s->hpX1 = in;
        s->hpY2 = s->hpY1;
        s->hpY1 = static_cast<float>(y);
        x[n] = static_cast<float>(y);
    }
}

// Clears tiny values before they are stored as recursive filter memory, where they would otherwise
// decay into slow denormal numbers.
float Flush(float v) { return std::fabs(v) < 1e-10f ? 0.0f : v; }

// ---- linear prediction -------------------------------------------------

struct LpcResult {
    alignas(16) float aq[kQxtrSubframes * P];
    alignas(16) float aw[kQxtrSubframes * P];
    alignas(16) float lsfEnd[P];
};

// Runs two analyses, for subframes 1 and 3, and gets subframes 0 and 2 by averaging neighbouring
// LSFs. lsfMemory[0] holds the previous frame's unquantised end LSFs and lsfMemory[1] its
// quantised ones. The frame type must be decided beforehand, since it selects whether anything is
// quantised here.
void QxtrLpcAnalysis(QxtrEncoderState* s, QxtrFrameInfo* info, LpcResult* out) {
    const QxtrTables* t = s->tables;
    float* prevEnd = s->lsfMemory[0];
    float* prevQuant = s->lsfMemory[1];
    alignas(16) float a[kQxtrSubframes][P];
    alignas(16) float lsfMid[P], lsfEnd[P], lsf1[P], lsf3[P];
    QxtrAutocorrelationLpc(t, s->speech + 248, true, a[1]);
    // When no valid LSFs can be found, the last good set stands in, so the averages below still
    // work on usable values.
    if (!QxtrLpcToLsf(t, a[1], lsfMid))
        std::memcpy(lsfMid, prevEnd, sizeof(lsfMid));
    for (int k = 0; k < P; ++k)
        lsf1[k] = (prevEnd[k] + lsfMid[k]) / 2.0f;
    QxtrLsfToLpc(lsf1, a[0]);
    std::memcpy(prevEnd, lsfMid, sizeof(lsfMid));
    QxtrAutocorrelationLpc(t, s->speech + kFrameStart, false, a[3]);
    if (!QxtrLpcToLsf(t, a[3], lsfEnd))
        std::memcpy(lsfEnd, lsfMid, sizeof(lsfEnd));
    for (int k = 0; k < P; ++k)
        lsf3[k] = (lsfMid[k] + lsfEnd[k]) / 2.0f;
    QxtrLsfToLpc(lsf3, a[2]);
    // The weighting filters come from the unquantised coefficients in every frame type; only aq
    // depends on the quantiser.
    for (int i = 0; i < kQxtrSubframes; ++i)
        for (int k = 0; k < P; ++k)
            out->aw[i * P + k] = a[i][k] * t->expand95[k];
    std::memcpy(out->lsfEnd, lsfEnd, sizeof(lsfEnd));
    // Pause frames send no LSFs of their own from here; QxtrDtxMakeSid quantises an average later.
    // Storing lsfEnd as the quantised memory gives the next speech frame a starting point for its
    // interpolation.
    if (info->frameType == kQxtrSid || info->frameType == kQxtrNoData) {
        std::memcpy(out->aq, a, sizeof(out->aq));
        std::memcpy(prevQuant, lsfEnd, sizeof(lsfEnd));
    } else {
        alignas(16) float w[P];
        QxtrLsfWeights(a[3], lsfEnd, w);
        QxtrQuantiseLsf(lsfEnd, w, info);
        alignas(16) float q[P];
        std::memcpy(q, info->lsf, sizeof(q));
        if (!QxtrStabiliseLsf(q))
            std::memcpy(q, prevQuant, sizeof(q));
        // Tries the four interpolation patterns and keeps the one whose blend of old and new
        // quantised LSFs lies nearest the unquantised track. A coefficient of 0.25, for instance,
        // compares 0.25 q + 0.75 prevQuant with that subframe's reference.
        const float* ref[4] = {lsf1, lsfMid, lsf3, lsfEnd};
        int bestRow = 0;
        float bestCost = 0.0f;
        for (int row = 0; row < 4; ++row) {
            float cost = 0.0f;
            for (int k = 0; k < P; ++k) {
                float sum = 0.0f;
                for (int sf = 0; sf < kQxtrSubframes; ++sf) {
                    const float c = kQxtrLsfInterpolation[row][sf];
                    const float v = c * q[k] + (1.0f - c) * prevQuant[k] - ref[sf][k];
                    sum += v * v;
                }
                cost += w[k] * sum;
            }
            // A non-finite first cost becomes the largest float so that a later row can still win.
            // Later rows need no check, because a comparison with NaN is false.
            if (row == 0)
                bestCost = std::isfinite(cost) ? cost : 3.4028235e38f;
            else if (cost < bestCost) {
                bestCost = cost;
                bestRow = row;
            }
        }
        info->lsfInterpolation = static_cast<int16_t>(bestRow);
        // Has to run before prevQuant is overwritten, as it blends from the previous frame's
        // values.
        QxtrInterpolateLsf(prevQuant, q, bestRow, out->aq);
        std::memcpy(prevQuant, q, sizeof(q));
    }
    std::memcpy(prevEnd, lsfEnd, sizeof(lsfEnd));
}

// ---- discontinuous transmission ------------------------------------------

void QxtrDtxDecide(QxtrDtxState* d, QxtrFrameInfo* info) {
    // Any active frame clears all pause counters. After speech, the first seven inactive frames
    // still go out as speech (the hangover) while QxtrDtxPushHistory raises fill to 7. The eighth
    // becomes a SID frame and ends the hangover. QxtrDtxMakeSid then sets fill back to 0, so seven
    // frames without data follow before the next SID.
    const int v = info->speech;
    if (!info->dtx || v) {
        info->frameType = info->dtx ? kQxtrSpeechDtx : kQxtrSpeech;
        d->hangover = 0;
        d->fill = 0;
        d->ring = 0;
        d->inactive = 0;
        d->previousSpeech = static_cast<int16_t>(v);
        return;
    }
    if (d->previousSpeech == 1)
        d->hangover = 1;
    // Tested before the hangover, since this is the condition that ends it.
    if (d->fill == 7) {
        info->frameType = kQxtrSid;
        d->hangover = 0;
    } else if (d->hangover == 1) {
        info->speech = 1;
        info->frameType = kQxtrSpeechDtx;
    } else {
        info->frameType = kQxtrNoData;
    }
    d->inactive = 1;
    d->previousSpeech = 0;
}

// Stores the frame's LSFs and residual level in an eight-slot ring. The index runs downwards, so
// ring is the newest slot and ring + 1, ring + 2 and so on are older ones. The speech buffer must
// already be shifted and aq must belong to this frame.
void QxtrDtxPushHistory(QxtrEncoderState* s, const float* lsfEnd, const float* aq) {
    QxtrDtxState* d = &s->dtx;
    d->ring = static_cast<int16_t>(d->ring == 0 ? 7 : d->ring - 1);
    d->fill = static_cast<int16_t>(std::min(d->fill + 1, 8));
    std::memcpy(s->lsfMemory[2 + d->ring], lsfEnd, sizeof(float) * P);
    float e = 0.0f;
    for (int i = 0; i < kQxtrSubframes; ++i) {
        alignas(16) float r[N];
        QxtrAnalysisFilter(s->speech + kFrameStart + i * N, r, aq + i * P);
        e += QxtrDot(r, r, N);
    }
    d->rms[d->ring] = std::sqrt(e / kQxtrFrameSamples);
}

// Averages the stored LSFs and levels into one noise description. It relies on the current frame
// having been pushed first, so that the average includes it.
void QxtrDtxMakeSid(QxtrEncoderState* s, QxtrFrameInfo* info) {
    QxtrDtxState* d = &s->dtx;
    alignas(16) float lsf[P] = {};
    float rms = 0.0f;
    // At least one slot is used, which keeps the divisions below defined.
    const int n = std::max<int>(d->fill, 1);
    for (int j = 0; j < n; ++j) {
        const int slot = (d->ring + j) & 7;
        for (int k = 0; k < P; ++k)
            lsf[k] += s->lsfMemory[2 + slot][k];
        rms += d->rms[slot];
    }
    for (int k = 0; k < P; ++k)
        lsf[k] /= static_cast<float>(n);
    rms /= static_cast<float>(n);
    // Restarts the count, so the next SID averages only frames that come after this one.
    d->fill = 0;
    d->ring = 0;
    info->sidEnergyIndex = static_cast<int16_t>(QxtrQuantiseLogEnergy(&rms));
    alignas(16) float a[P], w[P];
    QxtrLsfToLpc(lsf, a);
    QxtrLsfWeights(a, lsf, w);
    QxtrQuantiseLsf(lsf, w, info);
    info->layerCount = info->coreLayerCount = 1;
}

// ---- pitch ---------------------------------------------------------------

void QxtrWeightedSpeech(QxtrEncoderState* s, const float* aw, float* out) {
    // Filters with the weighting coefficients and then a one-pole smoother, in place. The pole's
    // memory crosses subframe and frame borders, so subframes must be taken in order.
    for (int i = 0; i < kQxtrSubframes; ++i) {
        QxtrAnalysisFilter(s->speech + kFrameStart + i * N, out + i * N, aw + i * P);
        float m = s->weightedMemory;
        for (int n = 0; n < N; ++n) {
            m = out[i * N + n] + 0.68f * m;
            out[i * N + n] = m;
        }
        s->weightedMemory = Flush(m);
    }
}

// Halves the sample rate behind a five-tap low-pass whose taps add up to 1. Output 0 needs three
// samples from before the frame, which is why the last three inputs (317 to 319) are kept for the
// next call.
void QxtrDecimate(QxtrEncoderState* s, const float* w, float* out) {
    float buf[3 + kQxtrFrameSamples];
    std::memcpy(buf, s->decimatorMemory, sizeof(float) * 3);
    std::memcpy(buf + 3, w, sizeof(float) * kQxtrFrameSamples);
    const float* x = buf + 3;
    for (int n = 0; n < kQxtrFrameSamples / 2; ++n)
        out[n] = 0.13f * x[2 * n - 3] + 0.23f * x[2 * n - 2] + 0.28f * x[2 * n - 1] + 0.23f * x[2 * n] +
                 0.13f * x[2 * n + 1];
    for (int k = 0; k < 3; ++k) {
        const float v = w[317 + k];
        s->decimatorMemory[k] = std::fabs(v) <= 1e-10f ? 0.0f : v;
    }
}

// Best lag of one section, hi down to lo (a shorter lag wins a tie), and
// its score; false when its energy is 0.
bool PitchSection(const float* x, int hi, int lo, int* lag, float* score) {
    // Lags compete on raw correlation within a section. Only the winner is divided by the root of
    // its energy, which makes scores of different sections comparable.
    int best = hi;
    float bestC = -3.4e38f;
    for (int k = hi; k >= lo; --k) {
        const float c = QxtrDot(x, x - k, 80);
        if (c >= bestC) {
            bestC = c;
            best = k;
        }
    }
    const float e = QxtrDot(x - best, x - best, 80);
    *lag = best;
    *score = e > 0.0f ? bestC / std::sqrt(e) : 0.0f;
    return e > 0.0f;
}

// Searches long, middle and short lags at half rate and leans towards shorter ones, because a
// multiple of the true period correlates about as well. With a long-lag score of 100, the middle
// section wins above 85, and the short section must then beat 0.85 times the new score. Doubling
// the result gives full-rate lags from 40 to 286. The caller must supply 143 samples of history
// before x.
int QxtrOpenLoopPitch(const float* x) {
    int lag, lag2, lag3;
    float s1, s2, s3;
    PitchSection(x, 143, 80, &lag, &s1);
    if (PitchSection(x, 79, 40, &lag2, &s2) && 0.85f * s1 < s2) {
        lag = lag2;
        s1 = s2;
    }
    if (PitchSection(x, 39, 20, &lag3, &s3) && 0.85f * s1 < s3)
        lag = lag3;
    return lag * 2;
}

// Follows the low and high levels of v at different speeds. A value beyond the current extreme
// pulls it at rate r, one inside at r / 10, and the minimum creeps up at r / 100 while v is high.
// With r = 0.1, minimum 0, maximum 1 and v = 0.8, the maximum becomes 0.998 and the minimum
// 0.0008.
void QxtrLevelTrackerUpdate(QxtrLevelTracker* t, float v) {
    if (!t->enabled)
        return;
    const float r = t->secondFactor;
    float b;
    if (v > (t->minimum + t->maximum) / 2.0f) {
        const float a = v > t->maximum ? r : r / 10.0f;
        t->maximum = a * v + (1.0f - a) * t->maximum;
        b = r / 100.0f;
    } else {
        b = v < t->minimum ? r : r / 10.0f;
    }
    t->minimum = b * v + (1.0f - b) * t->minimum;
}

float QxtrLevelTrackerPosition(const QxtrLevelTracker* t, float v) {
    // The lower bound on the divisor covers a tracker whose minimum and maximum coincide.
    const float q = (v - t->minimum) / std::max(t->maximum - t->minimum, 1.1920929e-7f);
    return std::clamp(q, 0.0f, 1.0f);
}

// Long-term prediction of one subframe; returns the lag and the relative
// prediction error v.
int QxtrLongTermPredict(const float* s, int reference, float* gainOut, float* vOut) {
    // Examines 21 lags around the reference while staying within 40 to 286. A reference of 45
    // gives 40 to 60, and one of 280 gives 266 to 286.
    int lo = std::max(reference - 10, 40), hi = lo + 20;
    if (lo + 20 > 286) {
        lo = 266;
        hi = 286;
    }
    int best = lo;
    float bestScore = -3.4e38f;
    float e = QxtrDot(s - lo, s - lo, N);
    for (int k = lo; k <= hi; ++k) {
        // Slides the energy window by one sample instead of summing it again: s[-k] enters and s[N
        // - k] leaves. Rounding can push the running value slightly below zero, hence the fabs in
        // the score.
        if (k > lo)
            e += s[-k] * s[-k] - s[N - k] * s[N - k];
        const float c = QxtrDot(s, s - k, N);
        const float score = std::fabs(e) < 1e-5f ? c : c / std::sqrt(std::fabs(e));
        if (score >= bestScore) {
            bestScore = score;
            best = k;
        }
    }
    alignas(16) float p[N];
    // A lag shorter than the subframe has no past samples for its tail, so the period already
    // built is repeated. At lag 50, p[50] copies p[0].
    for (int n = 0; n < N; ++n)
        p[n] = n < best ? s[n - best] : p[n - best];
    const float gp = std::sqrt(std::max(0.0f, QxtrDot(s, p, N) / (QxtrDot(p, p, N) + 0.01f)));
    QxtrScale(p, gp);
    float err = 0.0f;
    for (int n = 0; n < N; ++n)
        err += (s[n] - p[n]) * (s[n] - p[n]);
    // A silent subframe gets unit energy, so the ratio below never divides by almost zero.
    float E = QxtrDot(s, s, N);
    if (E < 1e-10f)
        E = 1.0f;
    const float v = gp < 1e-10f ? 1.0f : std::sqrt(err / E);
    *gainOut = gp;
    *vOut = std::clamp(v, 0.0f, 1.0f);
    return best;
}

// Even subframes start from the open-loop lag of their half frame, odd ones from the lag just
// found. An error low within the tracked range marks the subframe as suited to pitch prediction.
void QxtrClassifySubframes(QxtrEncoderState* st, QxtrFrameInfo* info, const int* openLoop) {
    const float* speech = st->speech + kFrameStart;
    int lastLag = openLoop[0];
    for (int i = 0; i < kQxtrSubframes; ++i) {
        const int reference = (i & 1) ? lastLag : openLoop[i / 2];
        float gp, v;
        lastLag = QxtrLongTermPredict(speech + i * N, reference, &gp, &v);
        // The tracker takes in v before the position is read, so v is judged against a range that
        // has already moved towards it.
        QxtrLevelTrackerUpdate(&st->level, v);
        const float q = QxtrLevelTrackerPosition(&st->level, v);
        info->adaptiveFlags[i] = q < 0.7f ? 1 : 0;
        info->bigPulseFlags[i] = gp > 1.0f ? 1 : 0;
        if (q < 0.7f) {
            st->forcedPeriodic = 0;
        } else if (st->forcedPeriodic <= 0) {
            // The first poor subframe after a good one still gets the adaptive codebook, and the
            // counter then blocks the next. Positions 0.5, 0.8, 0.9 give flags 1, 1, 0.
            info->adaptiveFlags[i] = 1;
            ++st->forcedPeriodic;
        }
    }
}

// Picks the nearest of 16 gains, the lower index on a tie, and replaces *g by the table value so
// that the caller works with what is transmitted. QxtrAnalyseFrame treats index 0 as no pitch
// vector at all.
int QxtrQuantisePitchGain(float* g) {
    int best = 0;
    float bestD = std::fabs(*g - kQxtrPitchGains[0]);
    for (int k = 1; k < 16; ++k) {
        const float dd = std::fabs(*g - kQxtrPitchGains[k]);
        if (dd < bestD) {
            bestD = dd;
            best = k;
        }
    }
    *g = kQxtrPitchGains[best];
    return best;
}

void Convolve(const float* v, const float* h, float* y) {
    for (int n = 0; n < N; ++n) {
        float s = 0.0f;
        for (int j = 0; j <= n; ++j)
            s += v[j] * h[n - j];
        y[n] = s;
    }
}

// Closed-loop adaptive codebook search of one subframe; x is reduced by the
// chosen filtered vector and u[0..79] becomes the scaled adaptive vector.
void QxtrAdaptiveCodebookSearch(QxtrEncoderState* st, int* previousLag, int openLoopLag, QxtrPitchRecord* pr, const float* h,
                    float* u, float* x, bool relative) {
    int lo, hi;
    if (relative) {
        lo = std::max(*previousLag - 10, 40);
        hi = lo + 20;
        if (lo + 20 > 286) {
            lo = 266;
            hi = 286;
        }
    } else {
        lo = std::max(openLoopLag - 6, 40);
        hi = lo + 12;
        if (lo + 12 > 286) {
            lo = 274;
            hi = 286;
        }
    }
    float R[21 + 12 + 8];
    // The interpolation below reaches four lags past either end of the range, so correlations are
    // computed for those too.
    const int first = lo - 4, last = hi + 4;
    alignas(16) float y[N], ex[N];
    for (int n = 0; n < N; ++n)
        ex[n] = u[n - first];
    Convolve(ex, h, y);
    for (int k = first; k <= last; ++k) {
        // Moving to the next lag shifts the excitation by one sample, so the filtered vector is
        // the old one shifted plus the new first sample times h. The loop runs downwards because
        // it overwrites y in place.
        if (k > first) {
            const float un = u[-k];
            for (int n = N - 1; n > 0; --n)
                y[n] = y[n - 1] + un * h[n];
            y[0] = un * h[0];
        }
        const float c = QxtrDot(x, y, N);
        const float e = QxtrDot(y, y, N);
        R[k - first] = e == 0.0f ? c : c / std::sqrt(e);
    }
    auto r = [&](int k) { return R[k - first]; };
    int T = lo;
    for (int k = lo; k <= hi; ++k)
        if (r(k) >= r(T))
            T = k;
    int lag = T, fraction = 0;
    // Absolute lags of 169 and more are coded as whole numbers, so they skip the refinement.
    if (relative || T < 169) {
        int tMin = -2, tMax = 2;
        // Steps that would leave the codable range are barred: at the lower end two thirds down
        // would give a smaller lag, and at the upper end two thirds up would give lag hi + 1 or
        // 169.
        if ((relative && T == lo) || (!relative && T == 40))
            tMin = -1;
        if ((relative && T == hi) || (!relative && T == 168))
            tMax = 1;
        float best = 0.0f;
        int bestT = 0;
        bool firstCand = true;
        for (int t = tMin; t <= tMax; ++t) {
            const int base = t >= 0 ? T : T - 1;
            const int tt = t >= 0 ? t : t + 3;
            float v = 0.0f;
            for (int j = 0; j < 4; ++j)
                v += r(base - j) * kCorrelationFilter[tt + 3 * j] + r(base + 1 + j) * kCorrelationFilter[3 - tt + 3 * j];
            if (firstCand || v > best) {
                best = v;
                bestT = t;
                firstCand = false;
            }
        }
        fraction = bestT;
        // Rewrites two thirds as one third from the neighbouring lag, so fraction stays within -1
        // to 1. T = 60 with t = 2 becomes lag 61, fraction -1.
        if (fraction == 2) {
            lag = T + 1;
            fraction = -1;
        } else if (fraction == -2) {
            lag = T - 1;
            fraction = 1;
        }
    }
    // Relative indexes run from 1 to 63 and fit 6 bits. Absolute ones start at 1 (lag 40, fraction
    // -1), reach 387 at lag 168 and go from 389 to 506 for whole lags, which fits 9 bits.
    int lagIndex;
    if (relative)
        lagIndex = 3 * (lag - lo) + fraction + 2;
    else if (lag <= 168)
        lagIndex = 3 * lag + fraction - 118;
    else
        lagIndex = lag + 220;
    pr->lag = static_cast<int16_t>(lag);
    pr->fraction = static_cast<int16_t>(fraction);
    pr->lagIndex = static_cast<int16_t>(lagIndex);
    *previousLag = lag;

    // The trial interpolation overwrites u[0..N], one sample more than a subframe. The residual
    // has to be put back before the final vector is built, as short lags may read it.
    alignas(16) float saved[N + 1];
    std::memcpy(saved, u, sizeof(saved));
    QxtrInterpolatePitch(u, lag, fraction, u);
    alignas(16) float v[N + 2];
    // The three-tap smoother needs one neighbour on each side, hence the sample before u and the
    // extra one after the subframe.
    v[0] = u[-1];
    std::memcpy(v + 1, u, sizeof(float) * (N + 1));
    alignas(16) float vb[N];
    for (int n = 0; n < N; ++n)
        vb[n] = 0.18f * v[n] + 0.64f * v[n + 1] + 0.18f * v[n + 2];
    alignas(16) float ya[N], yb[N];
    Convolve(v + 1, h, ya);
    Convolve(vb, h, yb);
    // At most 1: with a larger gain a decoder whose excitation differs from
    // ours (a lost packet, a stream joined late) drifts further with every
    // pitch period, without end on a steady tone.
    float ga = std::min(1.0f, std::max(0.0f, QxtrDot(x, ya, N) / (QxtrDot(ya, ya, N) + 0.01f)));
    float gb = std::min(1.0f, std::max(0.0f, QxtrDot(x, yb, N) / (QxtrDot(yb, yb, N) + 0.01f)));
    const int ia = QxtrQuantisePitchGain(&ga);
    const int ib = QxtrQuantisePitchGain(&gb);
    alignas(16) float xa[N], xb[N];
    for (int n = 0; n < N; ++n) {
        xa[n] = x[n] - ga * ya[n];
        xb[n] = x[n] - gb * yb[n];
    }
    int lowPass, gainIndex;
    float gain;
    // Keeps whichever version leaves less target energy; a tie goes to the unsmoothed vector.
    if (QxtrDot(xa, xa, N) - QxtrDot(xb, xb, N) > 0.0f) {
        lowPass = 1;
        gainIndex = ib;
        gain = gb;
        QxtrCopy(x, xb);
    } else {
        lowPass = 0;
        gainIndex = ia;
        gain = ga;
        QxtrCopy(x, xa);
    }
    QxtrLimitHighGain(&st->gainLimit, &gainIndex, &gain);
    pr->lowPass = static_cast<int16_t>(lowPass);
    pr->gainIndex = static_cast<int16_t>(gainIndex);
    pr->gain = gain;
    // The same construction as the decoder's, so that both histories agree.
    std::memcpy(u, saved, sizeof(saved));
    QxtrAdaptiveVector(u, lag, fraction, lowPass, gain);
}

// ---- pulse layers --------------------------------------------------------

void QxtrImpulseResponse(const float* aq, const float* aw, float* h) {
    // Feeds the weighting coefficients through the synthesis filter and then the 0.75 pole. This
    // gives the combined response of synthesis and weighting that turns an excitation into the
    // weighted domain of the targets.
    alignas(16) float in[N] = {};
    in[0] = 1.0f;
    for (int k = 0; k < P; ++k)
        in[k + 1] = aw[k];
    float mem[P] = {};
    QxtrSynthesisFilter(in, h, aq, mem, N, 0);
    for (int n = 1; n < N; ++n)
        h[n] += 0.75f * h[n - 1];
}

void RingingThroughWeighting(const float* e, const float* memory, const float* aw, float* weightMemory, float* x) {
    float buf[P + N];
    std::memcpy(buf, memory, sizeof(float) * P);
    std::memcpy(buf + P, e, sizeof(float) * N);
    QxtrAnalysisFilter(buf + P, x, aw);
    float m = *weightMemory;
    for (int n = 0; n < N; ++n) {
        // Must use the same 0.75 as QxtrImpulseResponse; otherwise targets and filtered candidates
        // would not be comparable.
        x[n] += 0.75f * m;
        m = x[n];
    }
    *weightMemory = Flush(m);
}

// Starting the synthesis filter from the core's stored error tail puts the ringing of earlier
// subframes into the target. Enhancement layers get zero input instead, so their result is pure
// ringing, kept for QxtrPulseLayerSearch to subtract.
void QxtrComputeTargets(QxtrEncoderState* st, const float* s, float* residual, const float* aq, const float* aw,
                    float* x, QxtrLayerSearch* ls) {
    QxtrAnalysisFilter(s, residual, aq);
    QxtrLayerMemory& core = st->layers[0];
    alignas(16) float e[N];
    float mem[P];
    std::memcpy(mem, core.ringing, sizeof(mem));
    QxtrSynthesisFilter(residual, e, aq, mem, N, 0);
    RingingThroughWeighting(e, core.ringing, aw, &core.weighting, x);
    for (int j = ls->coreLayerCount; j < ls->layerCount; ++j) {
        if (ls->layer[j].layout.pulses == 0)
            continue;
        QxtrLayerMemory& m = st->layers[j];
        alignas(16) float zero[N] = {};
        float smem[P];
        std::memcpy(smem, m.ringing, sizeof(smem));
        QxtrSynthesisFilter(zero, e, aq, smem, N, 0);
        RingingThroughWeighting(e, m.ringing, aw, &m.weighting, ls->layer[j].ringing);
    }
}

using Phi = float[N][N];

// Greedy search: takes the free position with the strongest correlation, removes that pulse's
// estimated share from d, and repeats. It works on copies, so the caller's d and taken stay as
// they were. At least count positions must be free.
void QxtrPulseSearch(LayerEntry* entry, const float* x, const float* h, const float* dIn, const bool* takenIn,
                 const Phi& phi) {
    float d[N];
    bool taken[N];
    std::memcpy(d, dIn, sizeof(d));
    std::memcpy(taken, takenIn, sizeof(taken));
    // The energy of the untruncated response scales every position; the floor avoids dividing by
    // zero for an all-zero h.
    const float phi00 = phi[0][0] > 0.0f ? phi[0][0] : 1e-20f;
    int sign[6];
    for (int p = 0; p < entry->count; ++p) {
        if (p > 0) {
            const int c = entry->pos[p - 1];
            const float a = entry->amp[p - 1];
            for (int k = 0; k < N; ++k)
                d[k] -= a * phi[c][k];
        }
        int c = -1;
        for (int k = 0; k < N; ++k)
            if (!taken[k] && (c < 0 || std::fabs(d[k]) >= std::fabs(d[c])))
                c = k;
        taken[c] = true;
        entry->pos[p] = static_cast<int16_t>(c);
        entry->amp[p] = d[c] / phi00;
        sign[p] = (p == 0 ? d[c] >= 0.0f : d[c] > 0.0f) ? 1 : -1;
    }
    QxtrZero(entry->y);
    for (int p = 0; p < entry->count; ++p)
        for (int n = entry->pos[p]; n < N; ++n)
            entry->y[n] += static_cast<float>(sign[p]) * h[n - entry->pos[p]];
    const float yy = QxtrDot(entry->y, entry->y, N);
    // All pulses of a layer share one least-squares gain. A correlation of 6 with an energy of 4
    // gives 1.5.
    entry->gain = yy > 0.0f ? std::fabs(QxtrDot(x, entry->y, N) / yy) : 0.0f;
    for (int p = 0; p < entry->count; ++p)
        entry->amp[p] = static_cast<float>(sign[p]);
}

// Codes the layers in turn, each against what the quantised layers before it left over. Layer 0
// must have pulses, because later layers take their target and gain reference from the last layer
// that had some.
void QxtrPulseLayerSearch(const QxtrTables* t, float* xIn, const float* h, QxtrLayerSearch* ls, QxtrSubframePulses* out) {
    alignas(16) float x[N];
    QxtrCopy(x, xIn);
    static_assert(sizeof(Phi) == N * N * sizeof(float), "phi");
    Phi phi;
    // Builds the correlation matrix diagonal by diagonal from the far corner. Each entry adds one
    // product to its neighbour's sum, which avoids a separate sum for every pair.
    for (int delta = 0; delta < N; ++delta) {
        float acc = 0.0f;
        for (int i = N - 1; i >= delta; --i) {
            const int k = i - delta;
            acc += h[N - 1 - i] * h[N - 1 - k];
            phi[i][k] = acc;
            phi[k][i] = acc;
        }
    }
    float d[N];
    for (int k = 0; k < N; ++k) {
        float s = 0.0f;
        for (int n = k; n < N; ++n)
            s += x[n] * h[n - k];
        d[k] = s;
    }
    // Shared by all layers of the subframe, so no position is used twice.
    bool taken[N] = {};
    std::memset(out, 0, sizeof(*out));
    int previous = -1;
    for (int q = 0; q < ls->layerCount; ++q) {
        LayerEntry& L = ls->layer[q];
        L.count = L.layout.pulses;
        if (L.count == 0) {
            L.gainIndex = L.positionIndex = 0;
            L.signIndex = 0;
            continue;
        }
        if (q > 0) {
            const LayerEntry& J = ls->layer[previous];
            QxtrSubtract(x, J.y);
            // An enhancement layer also removes its own ringing, which changes the target in ways
            // phi cannot express, so d is recomputed. Taken positions are left stale because the
            // search skips them. Core layers can update d from phi alone.
            if (q >= ls->coreLayerCount) {
                QxtrSubtract(x, L.ringing);
                for (int k = 0; k < N; ++k) {
                    if (taken[k])
                        continue;
                    float s = 0.0f;
                    for (int n = k; n < N; ++n)
                        s += x[n] * h[n - k];
                    d[k] = s;
                }
            } else {
                for (int p = 0; p < J.count; ++p)
                    for (int k = 0; k < N; ++k)
                        d[k] -= J.amp[p] * phi[J.pos[p]][k];
            }
        }
        QxtrPulseSearch(&L, x, h, d, taken, phi);
        float g;
        if (q == 0) {
            g = L.gain;
            L.gainIndex = QxtrQuantiseLogEnergy(&g);
        } else {
            const float ref = ls->layer[previous].gain;
            const int W = (1 << L.layout.gainBits) - 1;
            // Codes the gain as a ratio to the previous coded layer, rounded to steps of 1 / W
            // starting at 0.4. With 3 gain bits W is 7, and a ratio of 0.7 passes the thresholds
            // 0.471 and 0.614 but not 0.757, giving index 2.
            const float rho = ref > 0.0f ? L.gain / ref : 0.0f;
            int k = 0;
            for (int m = 0; m < W; ++m)
                if (0.4f + (static_cast<float>(m) + 0.5f) / static_cast<float>(W) <= rho)
                    ++k;
            L.gainIndex = k;
            g = QxtrLayerGain(q, k, L.layout.gainBits, ref);
        }
        // The quantised gain replaces the ideal one, since the next layer's ratio and target are
        // formed from it.
        L.gain = g;
        QxtrScale(L.y, g);
        for (int p = 0; p < L.count; ++p)
            L.amp[p] = L.amp[p] > 0.0f ? g : -g;
        // Sort by position; index among the free positions.
        for (int a = 1; a < L.count; ++a)
            for (int b = a; b > 0 && L.pos[b] < L.pos[b - 1]; --b) {
                std::swap(L.pos[b], L.pos[b - 1]);
                std::swap(L.amp[b], L.amp[b - 1]);
            }
        // Numbers the combination of positions after closing the gaps left by earlier layers. If
        // position 1 is taken, pulses at 3 and 6 count as 2 and 5, and the index is binomial[2][1]
        // + binomial[5][2]. The pulses must be sorted, because p + 1 is the rank of each.
        uint32_t index = 0;
        int16_t signs = 0;
        for (int p = 0; p < L.count; ++p) {
            int below = 0;
            for (int k = 0; k < L.pos[p]; ++k)
                below += taken[k];
            index += t->binomial[L.pos[p] - below][p + 1];
            if (L.amp[p] < 0.0f)
                signs = static_cast<int16_t>(signs | (1 << p));
        }
        L.positionIndex = static_cast<int32_t>(index);
        L.signIndex = signs;
        // Marked only after the index is finished, which must count positions of earlier layers
        // alone.
        for (int p = 0; p < L.count; ++p)
            taken[L.pos[p]] = true;
        out->count[q] = L.count;
        out->gain[q] = g;
        for (int p = 0; p < L.count; ++p) {
            out->pos[q][p] = L.pos[p];
            out->amp[q][p] = L.amp[p];
        }
        previous = q;
    }
}

// Completes the subframe by synthesising what was chosen. On entry e holds the scaled pitch vector
// or zeros. Only core pulses are added to it, so the pitch history does not depend on the
// enhancement layers.
void QxtrUpdateEncoderMemories(QxtrEncoderState* st, float* e, const float* s, const float* savedTarget, const float* aq,
                    const QxtrLayerSearch* ls, const QxtrSubframePulses* pulses, float tilt) {
    alignas(16) float c[N];
    QxtrPlacePulses(pulses, 0, ls->coreLayerCount - 1, tilt, c);
    QxtrAdd(e, c);
    QxtrLayerMemory& core = st->layers[0];
    alignas(16) float syn[N];
    QxtrSynthesisFilter(e, syn, aq, core.synthesis, N, 1);
    // Keeps the last P samples of coding error, from which QxtrComputeTargets starts the next
    // subframe.
    for (int k = 0; k < P; ++k)
        core.ringing[k] = s[N - P + k] - syn[N - P + k];
    core.weighting = savedTarget[N - 1] - ls->layer[0].y[N - 1];
    for (int j = ls->coreLayerCount; j < ls->layerCount; ++j) {
        if (ls->layer[j].count == 0)
            continue;
        QxtrLayerMemory& m = st->layers[j];
        alignas(16) float inn[N];
        QxtrPlacePulses(pulses, j, j, tilt, inn);
        QxtrSynthesisFilter(inn, syn, aq, m.synthesis, N, 1);
        std::memcpy(m.ringing, syn + N - P, sizeof(float) * P);
        m.weighting = ls->layer[j].y[N - 1];
    }
}

void QxtrResetEncoderMemories(QxtrEncoderState* st) {
    std::memset(st->excitation, 0, sizeof(float) * kQxtrEncExcitation);
    for (auto& m : st->layers)
        std::memset(m.synthesis, 0, sizeof(m.synthesis));
}

void QxtrClearLayerMemories(QxtrEncoderState* st, int first, int last) {
    for (int j = first; j <= last; ++j)
        std::memset(st->layers[j].synthesis, 0, sizeof(st->layers[j].synthesis));
    // The check keeps the index inside the array when the highest layer is among those cleared.
    if (last + 1 < kQxtrMaxLayers)
        st->layers[last + 1].weighting = 0.0f;
}

void QxtrShiftEncoderBuffers(QxtrEncoderState* st, const float* input) {
    // Source and destination can overlap here, so memmove is required. The new input goes to the
    // end of the buffer, while coding starts at kFrameStart.
    std::memmove(st->speech, st->speech + kQxtrFrameSamples, sizeof(float) * (kQxtrSpeechBuffer - kQxtrFrameSamples));
    std::memcpy(st->speech + kQxtrSpeechBuffer - kQxtrFrameSamples, input, sizeof(float) * kQxtrFrameSamples);
    std::memmove(st->excitation, st->excitation + kQxtrFrameSamples, sizeof(float) * kQxtrPastExcitation);
    std::memmove(st->decimated, st->decimated + kQxtrFrameSamples / 2,
                 sizeof(float) * (kQxtrDecimated - kQxtrFrameSamples / 2));
}

void QxtrAnalyseFrame(QxtrEncoderState* st, const float* input, QxtrFrameInfo* info) {
    QxtrLayerSearch ls;
    ls.layerCount = info->layerCount;
    ls.coreLayerCount = info->coreLayerCount;
    for (int l = 0; l < kQxtrMaxLayers; ++l)
        ls.layer[l].layout = l < ls.layerCount ? QxtrLayerLayout(ls.coreLayerCount, l) : QxtrPulseLayout{0, 0, 0};

    QxtrShiftEncoderBuffers(st, input);

    // Comes before the linear prediction, which reads the frame type.
    QxtrDtxDecide(&st->dtx, info);
    LpcResult lpc;
    QxtrLpcAnalysis(st, info, &lpc);
    alignas(16) float weighted[kQxtrFrameSamples];
    QxtrWeightedSpeech(st, lpc.aw, weighted);
    float* dec = st->decimated + kQxtrDecimated - kQxtrFrameSamples / 2;
    QxtrDecimate(st, weighted, dec);
    const int openLoop[2] = {QxtrOpenLoopPitch(dec), QxtrOpenLoopPitch(dec + 80)};

    // Hangover frames feed the history too, so the first SID already describes the pause. SID and
    // empty frames stop here; hangover frames go on to be coded like speech, from cleared
    // excitation and synthesis memories.
    if (st->dtx.inactive) {
        QxtrDtxPushHistory(st, lpc.lsfEnd, lpc.aq);
        if (info->frameType == kQxtrSid)
            QxtrDtxMakeSid(st, info);
        if (!st->dtx.hangover)
            return;
        QxtrResetEncoderMemories(st);
    }
    QxtrClassifySubframes(st, info, openLoop);
    bool any = false;
    for (int i = 0; i < kQxtrSubframes; ++i)
        any = any || info->adaptiveFlags[i];
    // With no pitch prediction anywhere in the frame, the old excitation is dropped, so later
    // frames cannot reach back past this one.
    if (!any)
        std::memset(st->excitation, 0, sizeof(st->excitation));
    int previousLag = -1000;
    for (int i = 0; i < kQxtrSubframes; ++i) {
        const float* s = st->speech + kFrameStart + i * N;
        float* e = st->excitation + kQxtrPastExcitation + i * N;
        const float* aq = lpc.aq + i * P;
        const float* aw = lpc.aw + i * P;
        QxtrPitchRecord& pr = info->pitch[i];
        alignas(16) float h[N], residual[N], x[N];
        QxtrImpulseResponse(aq, aw, h);
        QxtrComputeTargets(st, s, residual, aq, aw, x, &ls);
        if (info->adaptiveFlags[i]) {
            QxtrCopy(e, residual);
            // QxtrPackFrame repeats this condition to choose between 6 and 9 bits, so both must
            // change together. It also guarantees that previousLag was set by the subframe before.
            const bool relative = (i & 1) && info->adaptiveFlags[i - 1];
            QxtrAdaptiveCodebookSearch(st, &previousLag, openLoop[i / 2], &pr, h, e, x, relative);
            // A zero gain index withdraws the flag, which saves the lag and gain bits and makes
            // the next subframe use an absolute lag. The clearing covers N + 1 samples because the
            // search also writes the one after the subframe.
            if (pr.gainIndex == 0) {
                info->adaptiveFlags[i] = 0;
                pr.gain = 0.0f;
                pr.fraction = 0;
                pr.lowPass = 0;
                QxtrZero(e, N + 1);
            }
        } else {
            pr.gain = 0.0f;
            pr.fraction = 0;
            QxtrZero(e);
            st->gainLimit = 0;
        }
        pr.tilt = st->tilt;
        ls.layer[0].layout = info->bigPulseFlags[i] ? QxtrBigPulseLayout() : QxtrLayerLayout(ls.coreLayerCount, 0);
        alignas(16) float saved[N];
        QxtrCopy(saved, x);
        // Pulse vectors see the tilt as well.
        alignas(16) float ht[N];
        // The search sees pulses through the same tilt that QxtrPlacePulses receives in
        // QxtrUpdateEncoderMemories.
        for (int n = 0; n < N; ++n)
            ht[n] = h[n] - (n > 0 ? st->tilt * h[n - 1] : 0.0f);
        QxtrSubframePulses pulses;
        QxtrPulseLayerSearch(st->tables, x, ht, &ls, &pulses);
        QxtrUpdateEncoderMemories(st, e, s, saved, aq, &ls, &pulses, st->tilt);
        for (int l = 0; l < ls.layerCount; ++l) {
            const LayerEntry& L = ls.layer[l];
            QxtrPulseRecord& rec = info->pulses[i][l];
            rec.positionIndex = L.positionIndex;
            rec.layerGainIndex = L.gainIndex;
            rec.signIndex = L.signIndex;
            rec.pulses = L.layout.pulses;
            rec.positionBits = L.layout.positionBits;
            rec.gainBits = L.layout.gainBits;
        }
        // Takes effect in the next subframe, even across a frame border, and follows the final
        // flag, after a zero gain may have cleared it.
        st->tilt = info->adaptiveFlags[i] ? 0.5f : 0.0f;
    }
    // Going from 5 layers to 3, for example, clears the synthesis memories of layers 2 to 4.
    if (info->layerCount < st->previousLayerCount)
        QxtrClearLayerMemories(st, info->layerCount - 1, st->previousLayerCount - 1);
    st->previousLayerCount = info->layerCount;
}

void PutRecord(QxtrBitCursor* w, const QxtrPulseRecord& r) {
    QxtrPutBits(w, static_cast<uint32_t>(r.positionIndex), r.positionBits);
    QxtrPutBits(w, static_cast<uint32_t>(r.layerGainIndex), r.gainBits);
    // One sign bit per pulse; the cast through uint16_t prevents sign extension into higher bits.
    QxtrPutBits(w, static_cast<uint16_t>(r.signIndex), r.pulses);
}

// Writes the flags first, because the widths and presence of later fields depend on them. A frame
// without data must not get here.
int64_t QxtrPackFrame(const QxtrFrameParams* params, const QxtrFrameInfo* info, QxtrBitCursor* w, QxtrFrameSizes* sizes) {
    const int64_t start = w->pos;
    QxtrSideInfo side{};
    side.speech = info->frameType == kQxtrSid ? 0 : 1;
    side.lsfIndexBits = info->lsfIndexBits;
    side.lsfIndex = info->lsfIndex;
    side.sidEnergyIndex = info->sidEnergyIndex;
    if (info->dtx)
        QxtrPutBits(w, side.speech, 1);
    if (side.speech) {
        for (int i = 0; i < kQxtrSubframes; ++i) {
            side.adaptiveFlags[i] = info->adaptiveFlags[i];
            side.bigPulseFlags[i] = info->bigPulseFlags[i];
            QxtrPutBits(w, static_cast<uint64_t>(info->adaptiveFlags[i]), 1);
            QxtrPutBits(w, static_cast<uint64_t>(info->bigPulseFlags[i]), 1);
        }
        side.lsfInterpolation = info->lsfInterpolation;
        QxtrPutBits(w, static_cast<uint64_t>(info->lsfInterpolation), 2);
    }
    // Common to both kinds of frame; a SID frame adds only the 5-bit level after it.
    QxtrPutBits(w, info->lsfIndex, info->lsfIndexBits);
    if (!side.speech) {
        QxtrPutBits(w, static_cast<uint64_t>(info->sidEnergyIndex), 5);
    } else {
        for (int i = 0; i < kQxtrSubframes; ++i)
            if (info->adaptiveFlags[i])
                QxtrPutBits(w, static_cast<uint64_t>(info->pitch[i].lagIndex),
                            (i & 1) && info->adaptiveFlags[i - 1] ? 6 : 9);
        for (int i = 0; i < kQxtrSubframes; ++i)
            if (info->adaptiveFlags[i]) {
                QxtrPutBits(w, static_cast<uint64_t>(info->pitch[i].gainIndex), 4);
                QxtrPutBits(w, static_cast<uint64_t>(info->pitch[i].lowPass), 1);
            }
        // Layer 0 goes out in two passes, subframes with the big-pulse layout first and the rest
        // afterwards.
        for (int i = 0; i < kQxtrSubframes; ++i)
            if (info->bigPulseFlags[i])
                PutRecord(w, info->pulses[i][0]);
        for (int i = 0; i < kQxtrSubframes; ++i)
            if (!info->bigPulseFlags[i])
                PutRecord(w, info->pulses[i][0]);
        // Written layer by layer, so the bits of a higher layer come after all bits of the layers
        // below it.
        for (int l = 1; l < info->layerCount; ++l)
            for (int i = 0; i < kQxtrSubframes; ++i)
                PutRecord(w, info->pulses[i][l]);
    }
    // Works on a copy so that the size calculation sees the normalised 0 or 1 from info while the
    // caller's parameters stay unchanged.
    QxtrFrameParams p = *params;
    p.dtx = static_cast<int16_t>(info->dtx);
    QxtrSizesFromSideInfo(&p, &side, sizes);
    return w->pos - start;
}

}  // namespace

int32_t QXTR_EncodeFrame(void* instanceAllocation, const int16_t* pcm, const QxtrFrameParams* params,
                         const QxtrEncodeControl* control, QxtrBitCursor* w, QxtrFrameSizes* sizes) {
    QxtrInstance* inst = QxtrInstanceIn(instanceAllocation);
    // All checks come before any filter or buffer moves on, so a rejected call returns 1 and
    // leaves the signal history as it was.
    if (!inst || !pcm || !params || !control || !w || !sizes || !w->bytes)
        return 1;
    std::memset(sizes, 0, sizeof(*sizes));
    QxtrEncoderState* st = &inst->encoder;
    if (!st->tables || st->tables->ready != 1)
        return 1;
    if (params->rateIndex < 0 || params->rateIndex > kQxtrMaxRateIndex || params->coreIndex < 0)
        return 1;
    QxtrFrameInfo info;
    std::memset(&info, 0, sizeof(info));
    info.layerCount = static_cast<int16_t>(params->rateIndex + 1);
    // A core index above the rate index is cut down: rate 2 with core 5 gives three layers, all of
    // them core.
    info.coreLayerCount = static_cast<int16_t>(std::min(params->rateIndex, params->coreIndex) + 1);
    info.dtx = params->dtx ? 1 : 0;
    // Without discontinuous transmission every frame counts as speech, whatever the voice flag
    // says.
    info.speech = !info.dtx || control->voiceActive ? 1 : 0;
    alignas(16) float x[kQxtrFrameSamples];
    for (int n = 0; n < kQxtrFrameSamples; ++n)
        x[n] = static_cast<float>(pcm[n]);
    QxtrInputHighPass(st, x);
    QxtrAnalyseFrame(st, x, &info);
    // A frame without data is a success with nothing written, and its sizes stay at zero.
    if (info.frameType == kQxtrNoData)
        return 0;
    const int64_t bits = QxtrPackFrame(params, &info, w, sizes);
    sizes->v[QxtrFrameSizes::kTotal] = static_cast<int16_t>(bits);
    // The core counts as one unit and each enhancement layer as another, so 4 layers with 2 in the
    // core are reported as 3.
    sizes->v[QxtrFrameSizes::kLayers] =
        static_cast<int16_t>(info.frameType == kQxtrSid ? 1 : info.layerCount + 1 - info.coreLayerCount);
    return 0;
}
