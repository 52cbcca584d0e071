// QX-TR decoder: frame reading, CELP synthesis with layered pulses,
// concealment of missing data, comfort noise and post-filter.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codecs/qxtr/qxtr_internal.h"
#include "engine/codecs/qxtr/qxtr_tools.h"

namespace {

// Both attenuation tables are indexed by lossCounter, which Synthesise keeps at or below 6. An
// impaired frame raises the counter before the lookup, so the first loss after a clean run uses
// entry 1: 0.98 for the adaptive gain and 0.5 for the fixed level.
const float kAdaptiveAttenuation[7] = {1.0f, 0.98f, 0.98f, 0.8f, 0.3f, 0.2f, 0.2f};
const float kFixedAttenuation[7] = {1.0f, 0.5f, 0.25f, 0.25f, 0.25f, 0.15f, 0.01f};

// Row 0 serves voicing class 0 and row 1 class 1. Class 2 has no row, so BuildFixedVector must
// take its undispersed branch before indexing this table.
const float kDispersion[2][80] = {
    {0.27130f,  0.22917f,  0.25629f,  0.02337f,  -0.04347f, -0.02324f, -0.19702f, 0.10449f,  0.08966f,  -0.02658f,
     -0.00917f, -0.06008f, 0.08647f,  -0.00666f, 0.02352f,  -0.13639f, 0.00373f,  0.15013f,  -0.06144f, -0.04166f,
     0.04020f,  0.14825f,  -0.18684f, -0.15785f, 0.15549f,  0.06840f,  0.08899f,  -0.04326f, -0.09661f, -0.11788f,
     0.06031f,  0.11143f,  -0.01249f, 0.07122f,  -0.09508f, -0.06680f, 0.12121f,  -0.13137f, 0.02942f,  0.03403f,
     0.06109f,  0.07178f,  -0.11664f, -0.11586f, 0.11950f,  -0.06183f, -0.01786f, 0.19583f,  0.02130f,  -0.22512f,
     0.00423f,  0.03687f,  0.03034f,  0.01632f,  0.12458f,  -0.21992f, 0.13495f,  -0.16311f, 0.21793f,  -0.10127f,
     -0.04790f, 0.00411f,  0.04188f,  0.09474f,  -0.07686f, -0.05335f, 0.01480f,  -0.01997f, 0.03217f,  0.09159f,
     -0.16917f, 0.13260f,  0.02955f,  -0.07016f, -0.07503f, -0.02309f, 0.08028f,  0.03798f,  0.06641f,  0.24316f},
    {0.76703f,  0.03593f,  0.11273f,  -0.02732f, 0.03353f,  -0.13381f, 0.04728f,  0.01783f,  0.10201f,  -0.04828f,
     -0.15506f, 0.07492f,  0.13687f,  -0.12670f, 0.06925f,  -0.07034f, -0.03249f, 0.08209f,  0.05113f,  -0.07027f,
     -0.07685f, 0.07558f,  0.06076f,  -0.09347f, 0.04314f,  -0.01381f, 0.00303f,  -0.00806f, 0.00354f,  0.02164f,
     0.00928f,  -0.08514f, 0.07868f,  0.01454f,  -0.07126f, 0.03965f,  0.00302f,  0.02812f,  -0.07267f, 0.04329f,
     -0.03864f, 0.09407f,  -0.01525f, -0.15643f, 0.14081f,  -0.03343f, 0.06869f,  -0.06765f, -0.07453f, 0.10070f,
     -0.01514f, 0.03110f,  -0.03795f, -0.06264f, 0.09191f,  -0.01888f, -0.05496f, 0.11613f,  -0.05511f, -0.12785f,
     0.12388f,  0.06629f,  -0.07110f, -0.05852f, 0.02141f,  0.06780f,  -0.05415f, 0.06502f,  -0.07738f, -0.01143f,
     0.04813f,  0.03953f,  -0.07567f, 0.02131f,  -0.00862f, 0.06025f,  -0.06714f, -0.02024f, 0.03787f,  0.13846f},
};

// Keeps five values with the newest at index 0, and the oldest drops out. The ranges overlap, so
// this has to be memmove.
void Push(float* history, float v) {
    std::memmove(history + 1, history, 4 * sizeof(float));
    history[0] = v;
}

// Returns the median of five, so one or two outliers cannot steer concealment. It sorts a copy
// because Push needs the history left in time order.
float ThirdLargest(const float* h) {
    float s[5];
    std::memcpy(s, h, sizeof(s));
    std::sort(s, s + 5);
    return s[2];
}

// Positions of a layer from its index; false when a position falls outside
// the subframe.
bool DecodePositions(const QxtrTables* t, uint32_t index, int K, const bool* taken, int* pos) {
    int values[6];
    if (K == 1) {
        // A single pulse is coded directly as its rank among the free positions, with no
        // combination lookup.
        values[0] = static_cast<int>(index);
    } else {
        int k = K;
        uint32_t I = index;
        // Undoes a combinatorial index greedily, from the largest member down. With C(p, k) in the
        // table, K = 2 and index 5: C(3, 2) = 3 fits, which gives 3 and leaves 2, then C(2, 1) = 2
        // fits, which gives 2, so the values are {2, 3}.
        for (int p = 79; p >= 0 && k > 0; --p) {
            if (I >= t->binomial[p][k]) {
                values[k - 1] = p;
                I -= t->binomial[p][k];
                --k;
            }
        }
        if (k > 0)
            return false;
    }
    for (int j = 0; j < K; ++j) {
        // Each value is a rank among positions not yet taken by earlier layers, not a sample
        // offset. With 0 and 3 taken, rank 2 skips 1 and 2 and lands on 4. All ranks of a layer
        // refer to the same free set, so the caller marks positions as taken only after this
        // returns.
        int m = values[j];
        int found = -1;
        for (int p = 0; p < kQxtrSubframeSamples; ++p) {
            if (taken[p])
                continue;
            if (m-- == 0) {
                found = p;
                break;
            }
        }
        if (found < 0)
            return false;
        pos[j] = found;
    }
    std::sort(pos, pos + K);
    return true;
}

// Reads the groups and layers that the decode mode makes available.
void ReadFrame(const QxtrFrameParams* params, int mode, QxtrBitCursor* r, QxtrFrameInfo* info) {
    // Group offsets count from the frame's first bit, so the position is saved before the side
    // information moves the cursor.
    const int64_t start = r->pos;
    QxtrSideInfo side;
    QxtrReadSideInfo(params, r, &side);
    QxtrFrameSizes sizes;
    QxtrSizesFromSideInfo(params, &side, &sizes);
    info->speech = side.speech;
    // Uses info->dtx, which the caller must set before this call, as it must the layer counts used
    // further down.
    info->frameType = !side.speech ? kQxtrSid : (info->dtx ? kQxtrSpeechDtx : kQxtrSpeech);
    info->lsfInterpolation = side.lsfInterpolation;
    info->lsfIndex = side.lsfIndex;
    info->lsfIndexBits = side.lsfIndexBits;
    info->sidEnergyIndex = side.sidEnergyIndex;
    for (int i = 0; i < kQxtrSubframes; ++i) {
        info->adaptiveFlags[i] = side.adaptiveFlags[i];
        info->bigPulseFlags[i] = side.bigPulseFlags[i];
    }
    int64_t groupStart[9];
    groupStart[1] = start;
    for (int g = 2; g <= 8; ++g)
        groupStart[g] = groupStart[g - 1] + sizes.v[g - 1];
    // Mode m from 2 to 7 means that groups 1 to m - 1 arrived. Mode 4 gives three groups (side
    // information, lags and gains) and leaves the caller's cursor at the start of group 4. Mode 0
    // moves it past the whole frame.
    const int groups = mode == 0 ? 7 : mode - 1;
    r->pos = mode == 0 ? start + sizes.v[QxtrFrameSizes::kTotal] : groupStart[groups + 1];
    // The caller's cursor has already been moved, so a frame without speech still leaves it at the
    // right place.
    if (!side.speech)
        return;
    if (groups >= 2) {
        // Each group gets its own cursor from the computed offsets, so reading it depends neither
        // on r nor on how many bits the group before it consumed.
        QxtrBitCursor c{r->bytes, groupStart[2]};
        for (int i = 0; i < kQxtrSubframes; ++i) {
            if (!side.adaptiveFlags[i])
                continue;
            // An odd subframe that follows an adaptive one carries a 6-bit lag relative to it; the
            // others carry 9 bits. DecodeLag repeats this test to interpret the index, so the two
            // must change together.
            const bool relative = (i & 1) && side.adaptiveFlags[i - 1];
            info->pitch[i].lagIndex = static_cast<int16_t>(QxtrGetBits(&c, relative ? 6 : 9));
        }
    }
    if (groups >= 3) {
        QxtrBitCursor c{r->bytes, groupStart[3]};
        for (int i = 0; i < kQxtrSubframes; ++i) {
            if (!side.adaptiveFlags[i])
                continue;
            info->pitch[i].gainIndex = static_cast<int16_t>(QxtrGetBits(&c, 4));
            info->pitch[i].lowPass = static_cast<int16_t>(QxtrGetBits(&c, 1));
        }
    }
    const int coreLayers = info->coreLayerCount;
    // The field order is position, gain, signs, with one sign bit per pulse. The layout is stored
    // in the record because DecodeFixedContribution takes the pulse count and gain width from
    // there.
    auto readRecord = [](QxtrBitCursor* c, QxtrPulseLayout l, QxtrPulseRecord* rec) {
        rec->pulses = l.pulses;
        rec->positionBits = l.positionBits;
        rec->gainBits = l.gainBits;
        rec->positionIndex = static_cast<int32_t>(QxtrGetBits(c, l.positionBits));
        rec->layerGainIndex = static_cast<int32_t>(QxtrGetBits(c, l.gainBits));
        rec->signIndex = static_cast<int16_t>(QxtrGetBits(c, l.pulses));
    };
    // First layers are split by kind: subframes with the big-pulse flag are read here, the rest
    // from group 6. This matches DecodeFixedContribution, which accepts flagged subframes from
    // mode 5 and the others from mode 7.
    if (groups >= 4) {
        QxtrBitCursor c{r->bytes, groupStart[4]};
        for (int i = 0; i < kQxtrSubframes; ++i)
            if (side.bigPulseFlags[i])
                readRecord(&c, QxtrBigPulseLayout(), &info->pulses[i][0]);
    }
    if (groups >= 6) {
        QxtrBitCursor c{r->bytes, groupStart[6]};
        for (int i = 0; i < kQxtrSubframes; ++i)
            if (!side.bigPulseFlags[i])
                readRecord(&c, QxtrLayerLayout(coreLayers, 0), &info->pulses[i][0]);
    }
    if (mode == 0) {
        QxtrBitCursor c{r->bytes, groupStart[8]};
        // The upper layers are stored layer by layer across all subframes, so the loop order here
        // is part of the bit format.
        for (int layer = 1; layer < info->layerCount; ++layer)
            for (int i = 0; i < kQxtrSubframes; ++i)
                readRecord(&c, QxtrLayerLayout(coreLayers, layer), &info->pulses[i][layer]);
    }
}

// Filters the frame in place: a weighted analysis filter, tilt compensation, a weighted synthesis
// filter, then gain control toward the input's energy. The input is first copied to postInput,
// because both the analysis filter and the energy comparison need samples that out no longer
// holds.
void PostFilter(QxtrDecoderState* d, const float* aq, float* out) {
    const QxtrTables* t = d->tables;
    std::memcpy(d->postInput + kQxtrLpcOrder, out, sizeof(float) * kQxtrFrameSamples);
    alignas(16) float weighted[kQxtrSubframes * 2 * kQxtrLpcOrder];
    QxtrWeightLpc(weighted, aq, t->expand93, t->expand95);
    for (int s = 0; s < kQxtrSubframes; ++s) {
        const float* num = weighted + s * 2 * kQxtrLpcOrder;
        const float* den = num + kQxtrLpcOrder;
        const float* in = d->postInput + kQxtrLpcOrder + s * kQxtrSubframeSamples;
        alignas(16) float res[kQxtrSubframeSamples];
        QxtrAnalysisFilter(in, res, num);
        // Running the numerator's coefficients through the denominator with zero memory gives the
        // first 44 samples of the combined filter's impulse response. Its correlation at lag one
        // measures the spectral tilt that the filter would add.
        float h[44] = {};
        float fir[44] = {};
        fir[0] = 1.0f;
        for (int k = 0; k < kQxtrLpcOrder && k + 1 < 44; ++k)
            fir[k + 1] = num[k];
        float zero[kQxtrLpcOrder] = {};
        QxtrSynthesisFilter(fir, h, den, zero, 44, 0);
        float r0 = 0.0f, r1 = 0.0f;
        for (int n = 0; n < 44; ++n) {
            r0 += h[n] * h[n];
            if (n + 1 < 44)
                r1 += h[n] * h[n + 1];
        }
        // Only a positive correlation is compensated. With r0 = 2 and r1 = 1, k is 0.4; a zero or
        // negative r1 leaves the residual unchanged.
        const float k = r1 > 0.0f && r0 > 0.0f ? 0.8f * r1 / r0 : 0.0f;
        float prev = d->postTiltMemory;
        for (int n = 0; n < kQxtrSubframeSamples; ++n) {
            // The unfiltered sample is saved before it is overwritten, since the next step, or the
            // next subframe through postTiltMemory, needs the original value.
            const float cur = res[n];
            res[n] = cur - k * prev;
            prev = cur;
        }
        d->postTiltMemory = prev;
        float* o = out + s * kQxtrSubframeSamples;
        QxtrSynthesisFilter(res, o, den, d->postMemory, kQxtrSubframeSamples, 1);
        const float eOut = QxtrDot(o, o, kQxtrSubframeSamples);
        const float eIn = QxtrDot(in, in, kQxtrSubframeSamples);
        // Near-silent output would make the energy ratio meaningless, so scaling is skipped and
        // the gain restarts from zero, to ramp up again in a later subframe.
        if (eOut <= 1e-7f) {
            d->postGain = 0.0f;
            continue;
        }
        // The factor 0.1 pairs with the 0.9 in the loop, so the gain settles at the energy ratio
        // itself: for a ratio of 2, g is 0.2 and 0.9 * 2 + 0.2 stays at 2. Smoothing per sample
        // avoids steps at subframe borders.
        const float g = eIn <= 1e-7f ? 0.0f : std::sqrt(eIn / (eOut + 1e-5f)) * 0.1f;
        float sg = d->postGain;
        for (int n = 0; n < kQxtrSubframeSamples; ++n) {
            sg = 0.9f * sg + g;
            o[n] *= sg;
        }
        d->postGain = sg;
    }
    // Moves the last kQxtrLpcOrder input samples to the front, as filter history for the next
    // frame.
    std::memcpy(d->postInput, d->postInput + kQxtrFrameSamples, sizeof(float) * kQxtrLpcOrder);
}

// Normalises by the energy of the samples actually drawn, so each subframe has the requested RMS
// whatever the random sequence. An all-zero draw is scaled by zero instead of dividing by zero.
void ScaleNoise(uint32_t* state, float rms, float* v) {
    for (int n = 0; n < kQxtrSubframeSamples; ++n)
        v[n] = static_cast<float>(QxtrRandom(state) - 16384);
    const float e = QxtrDot(v, v, kQxtrSubframeSamples);
    QxtrScale(v, e > 0.0f ? rms / std::sqrt(e / kQxtrSubframeSamples) : 0.0f);
}

// A SID frame starts a linear glide from the old target to the new one, and each later frame
// without data adds one step. From energy 100 to 180 with n = 8 the step is 10: the SID frame
// plays at 100, the next ones at 110, 120 and so on.
void ComfortNoise(QxtrDecoderState* d, const QxtrFrameInfo* info, float* out) {
    if (info->frameType == kQxtrSid) {
        const float level = QxtrLogLevel(info->sidEnergyIndex);
        const float e = level * level;
        alignas(16) float lsf[kQxtrLpcOrder];
        QxtrDecodeLsf(info->lsfIndex, lsf);
        // An unusable LSF vector is replaced by the old target, which makes the LSF steps zero and
        // holds the spectrum.
        if (!QxtrStabiliseLsf(lsf))
            std::memcpy(lsf, d->cnTargetLsf, sizeof(lsf));
        // The glide is given the length of the last SID interval, counted in cnCounter. A counter
        // of 0 means that speech came before, so no interval is known and 8 frames are assumed.
        const float n = d->cnCounter == 0 ? 8.0f : static_cast<float>(d->cnCounter);
        d->cnEnergyStep = (e - d->cnTargetEnergy) / n;
        for (int k = 0; k < kQxtrLpcOrder; ++k)
            d->cnLsfStep[k] = (lsf[k] - d->cnTargetLsf[k]) / n;
        // The current values must take the old targets before those are replaced below, or the
        // noise would jump straight to the new level.
        d->cnEnergy = d->cnTargetEnergy;
        std::memcpy(d->cnCurrentLsf, d->cnTargetLsf, sizeof(lsf));
        d->cnTargetEnergy = e;
        std::memcpy(d->cnTargetLsf, lsf, sizeof(lsf));
        d->cnCounter = 1;
    } else {
        d->cnEnergy += d->cnEnergyStep;
        for (int k = 0; k < kQxtrLpcOrder; ++k)
            d->cnCurrentLsf[k] += d->cnLsfStep[k];
        d->cnCounter = static_cast<int16_t>(d->cnCounter + 1);
    }
    alignas(16) float aq[kQxtrSubframes * kQxtrLpcOrder];
    QxtrInterpolateLsf(d->previousLsf, d->cnCurrentLsf, 0, aq);
    const float rms = std::sqrt(std::max(0.0f, d->cnEnergy));
    for (int s = 0; s < kQxtrSubframes; ++s) {
        alignas(16) float v[kQxtrSubframeSamples];
        ScaleNoise(&d->noiseState, rms, v);
        // Shares synthesisMemory with the speech path, so the filter state carries over between
        // speech and noise.
        QxtrSynthesisFilter(v, out + s * kQxtrSubframeSamples, aq + s * kQxtrLpcOrder, d->synthesisMemory,
                            kQxtrSubframeSamples, 1);
    }
    std::memcpy(d->previousLsf, d->cnCurrentLsf, sizeof(d->previousLsf));
}

// Frame type of a missing frame and the comfort-noise path; true when the
// frame was comfort noise.
bool SynthesiseComfortNoise(QxtrDecoderState* d, QxtrFrameInfo* info, int mode, float* out) {
    if (mode == 1) {
        // After a SID frame sets the counter to 1, up to 15 missing frames in a row are played as
        // comfort noise. The next one finds 16 and is concealed as speech.
        if (d->cnCounter >= 1 && d->cnCounter <= 15) {
            info->frameType = kQxtrNoData;
            // Stops the glide once seven steps have been added. In a glide from 100 to 180 in
            // steps of 10, the energy then holds at 170 instead of running past the target while
            // no SID frame comes.
            if (d->cnCounter > 7) {
                d->cnEnergyStep = 0.0f;
                std::memset(d->cnLsfStep, 0, sizeof(d->cnLsfStep));
            }
        } else {
            info->frameType = info->dtx ? kQxtrSpeechDtx : kQxtrSpeech;
        }
    }
    d->lastDtx = info->dtx;
    if (info->frameType == kQxtrSid || info->frameType == kQxtrNoData) {
        // Done only on the first noise frame after speech, so the pitch memory holds no old speech
        // when speech resumes.
        if (d->cnCounter == 0)
            std::memset(d->excitationHistory, 0, sizeof(d->excitationHistory));
        ComfortNoise(d, info, out);
        d->lossCounter = static_cast<int16_t>(d->lossCounter >> 1);
        Push(d->fixedLevels, d->cnEnergy);
        // Adaptive gains enter the history as zeros. After three noise frames the median is zero,
        // so a loss soon after the pause does not revive an old pitch.
        Push(d->adaptiveGains, 0.0f);
        d->lastLag = 80;
        d->lastLowPass = 0;
        return true;
    }
    return false;
}

// The frame's LSF (decoded or, for a missing frame, drawn toward the
// initial set) and the interpolated filters of its subframes.
void DecodeFrameLsf(QxtrDecoderState* d, const QxtrFrameInfo* info, int mode, float* lsf, float* aq) {
    int row = info->lsfInterpolation & 3;
    // Each missing frame moves a tenth of the way to the initial set, so after seven in a row
    // about half of the last received spectrum remains (0.9 to the seventh power is 0.48).
    if (mode == 1) {
        for (int k = 0; k < kQxtrLpcOrder; ++k)
            lsf[k] = 0.9f * d->previousLsf[k] + 0.1f * kQxtrInitialLsf[k];
        row = 0;
    } else {
        QxtrDecodeLsf(info->lsfIndex, lsf);
    }
    if (!QxtrStabiliseLsf(lsf))
        std::memcpy(lsf, d->previousLsf, sizeof(float) * kQxtrLpcOrder);
    QxtrInterpolateLsf(d->previousLsf, lsf, row, aq);
    // Must follow the interpolation, which still needs the previous frame's LSF.
    std::memcpy(d->previousLsf, lsf, sizeof(float) * kQxtrLpcOrder);
}

// Adaptive gain of subframe i; a missing frame decides adaptivity by it.
float AdaptiveGain(QxtrDecoderState* d, QxtrFrameInfo* info, int i, int mode, bool& adaptive) {
    const bool gainsAvailable = mode == 0 || mode >= 4;
    QxtrPitchRecord& pr = info->pitch[i];
    float g;
    if (mode == 1 || !gainsAvailable) {
        // Takes the median of recent gains, limits it by the cap and attenuates it. Gains 0.9,
        // 0.8, 1.1, 0.2 and 0.85 have the median 0.85, which becomes 0.833 at the first loss if
        // the cap is no lower.
        g = std::min(ThirdLargest(d->adaptiveGains), d->adaptiveCap) * kAdaptiveAttenuation[d->lossCounter];
        d->highGainCounter = 0;
        // A missing frame has no flags, so a pitch contribution is kept only when the concealed
        // gain is still above 0.5. Modes 2 and 3 did receive the flags and keep them.
        if (mode == 1)
            adaptive = g > 0.5f;
    } else if (adaptive) {
        int idx = pr.gainIndex & 15;
        g = kQxtrPitchGains[idx];
        QxtrLimitHighGain(&d->highGainCounter, &idx, &g);
        pr.gainIndex = static_cast<int16_t>(idx);
        // While recovering, the pitch memory holds concealed signal, and a gain above 1 would
        // amplify that error from subframe to subframe.
        if (d->recovering && g > 1.0f)
            g = 1.0f;
    } else {
        g = 0.0f;
        d->highGainCounter = 0;
    }
    return g;
}

// Pitch lag, fraction and low-pass flag of subframe i, or the last ones.
void DecodeLag(QxtrDecoderState* d, const QxtrFrameInfo* info, int i, int mode, bool adaptive, int& lag,
               int& fraction, int& lowPass) {
    const bool lagsAvailable = mode == 0 || mode >= 3;
    const QxtrPitchRecord& pr = info->pitch[i];
    if (adaptive && lagsAvailable && mode != 1) {
        const int x = pr.lagIndex;
        const bool relative = (i & 1) && info->adaptiveFlags[i - 1];
        if (relative) {
            // The window of relative lags starts 10 below the last lag and is shifted to stay
            // within 40 to 286. With a last lag of 100 it starts at 90, and index 32 gives lag 100
            // with fraction 0.
            int low = std::max(d->lastLag - 10, 40);
            if (low + 20 > 286)
                low = 266;
            lag = low + (x - 1) / 3;
            fraction = (x - 1) % 3 - 1;
        } else if (x > 388) {
            // Indices above 388 are whole lags, and fraction keeps the caller's 0: 389 gives 169
            // and 506 gives 286. Lower ones step in thirds: 1 gives 40 with fraction -1, and 388
            // gives 169 with fraction -1.
            lag = x - 220;
        } else {
            lag = (x + 119) / 3;
            fraction = (x + 119) % 3 - 1;
        }
        lag = std::clamp(lag, 40, 286);
        lowPass = pr.lowPass & 1;
    } else {
        lag = std::min<int>(d->lastLag, 286);
        lowPass = d->lastLowPass;
    }
    // Updated for every subframe, since the following one may code its lag relative to this value
    // or reuse it when no lag arrived.
    d->lastLag = static_cast<int16_t>(lag);
    d->lastLowPass = static_cast<int16_t>(lowPass);
}

// Fixed contribution of subframe i: the pulse layers when their records
// came, else noise of the concealed level. True for noise.
bool DecodeFixedContribution(QxtrDecoderState* d, const QxtrFrameInfo* info, int i, int mode,
                             QxtrSubframePulses& pulses, float* noise, float& fixedGain) {
    const QxtrTables* t = d->tables;
    const bool big = info->bigPulseFlags[i] != 0;
    const bool recordsAvailable = mode == 0 || (mode >= 5 && big) || mode >= 7;
    if (!recordsAvailable) {
        // The result is pushed back into the history, so long losses decay faster than the table
        // alone. With every level at 200, the first lost frame gives 100, 100, 100 and then 50,
        // once three lowered values have taken over the median.
        const float G = std::min(ThirdLargest(d->fixedLevels), d->lastFixedLevel) * kFixedAttenuation[d->lossCounter];
        ScaleNoise(&d->noiseState, G, noise);
        Push(d->fixedLevels, G);
        fixedGain = G;
        return true;
    }
    bool taken[kQxtrSubframeSamples] = {};
    bool valid = true;
    float reference = 0.0f;
    // Layers must be decoded in order: each gain above layer 0 is relative to the gain before it,
    // and each position index counts only samples that earlier layers left free.
    for (int l = 0; l < info->layerCount && valid; ++l) {
        const QxtrPulseRecord& rec = info->pulses[i][l];
        const int K = rec.pulses;
        pulses.count[l] = K;
        if (K == 0)
            continue;
        const float gain = QxtrLayerGain(l, rec.layerGainIndex, rec.gainBits, reference);
        reference = gain;
        pulses.gain[l] = gain;
        valid = DecodePositions(t, static_cast<uint32_t>(rec.positionIndex), K, taken, pulses.pos[l]);
        if (!valid)
            break;
        for (int j = 0; j < K; ++j) {
            taken[pulses.pos[l][j]] = true;
            // Bit j belongs to the j-th pulse in ascending position order, the order
            // DecodePositions returns; a set bit means a negative pulse.
            pulses.amp[l][j] = (rec.signIndex >> j) & 1 ? -gain : gain;
        }
    }
    // One bad position index drops all layers of the subframe, as later layers depend on earlier
    // positions. The level computed below is then 0.
    if (!valid)
        pulses = QxtrSubframePulses{};
    float sum = 0.0f;
    for (int l = 0; l < info->layerCount; ++l)
        sum += static_cast<float>(pulses.count[l]) * pulses.gain[l] * pulses.gain[l];
    // This is the RMS of the pulses over the subframe; positions never coincide, so their energies
    // simply add. Five pulses of gain 400 in 80 samples give the square root of 10000, or 100.
    float level = std::sqrt(sum / kQxtrSubframeSamples);
    // After an impaired frame the level may grow by at most a quarter per subframe. With a last
    // level of 200, a decoded 500 is scaled by 0.5 to 250, and the next subframe may reach 312.5.
    // Gains and amplitudes are scaled together because both are used later.
    if (d->previousImpaired && level > 100.0f && level > 1.25f * d->lastFixedLevel) {
        const float scale = 1.25f * d->lastFixedLevel / level;
        for (int l = 0; l < info->layerCount; ++l) {
            pulses.gain[l] *= scale;
            for (int j = 0; j < pulses.count[l]; ++j)
                pulses.amp[l][j] *= scale;
        }
        level = 1.25f * d->lastFixedLevel;
    }
    d->lastFixedLevel = level;
    Push(d->fixedLevels, level);
    return false;
}

// Voicing classifier: 0 unvoiced, 1 mixed, 2 voiced.
int ClassifyVoicing(QxtrDecoderState* d, float g, float fixedGain) {
    // Pushed first, so the current gain counts among the five examined below.
    Push(d->classGains, g);
    const int c = g >= 0.6f ? 2 : 0;
    d->onset = fixedGain > 2.0f * d->previousFixedGain ? 2 : static_cast<int16_t>(std::max(d->onset - 1, 0));
    int cls;
    if (d->onset) {
        cls = std::min(c + 1, 2);
    } else {
        int low = 0;
        for (float x : d->classGains)
            low += x < 0.6f;
        // Three or more recent gains under 0.6 force class 0. Otherwise the class moves at most
        // one step at a time: a gain of 0.7 after class 0 gives 1 before it can give 2.
        if (low >= 3)
            cls = 0;
        else if (c > d->voicingClass + 1)
            cls = c - 1;
        else if (c < d->voicingClass - 1)
            cls = c + 1;
        else
            cls = c;
    }
    d->voicingClass = static_cast<int16_t>(cls);
    d->previousFixedGain = fixedGain;
    return cls;
}

// Fixed vector for synthesis: tilted noise, placed pulses or pulses
// dispersed by the voicing class.
void BuildFixedVector(const QxtrDecoderState* d, const QxtrFrameInfo* info, const QxtrSubframePulses& pulses,
                      bool useNoise, int cls, const float* noise, float* fixed) {
    if (useNoise) {
        QxtrCopy(fixed, noise);
        float mem = 0.0f;
        QxtrTiltFilter(fixed, &mem, d->beta);
    } else if (info->layerCount > 2 || cls == 2) {
        QxtrPlacePulses(&pulses, 0, info->layerCount - 1, d->beta, fixed);
    } else {
        QxtrZero(fixed);
        const float* shape = kDispersion[cls];
        // Spreads each pulse by circular convolution, so its tail wraps to the start of the
        // subframe: for a pulse at 78, shape sample 5 lands on 3.
        for (int l = 0; l < info->layerCount; ++l)
            for (int j = 0; j < pulses.count[l]; ++j)
                for (int n = 0; n < kQxtrSubframeSamples; ++n)
                    fixed[(pulses.pos[l][j] + n) % kQxtrSubframeSamples] += pulses.amp[l][j] * shape[n];
        float mem = 0.0f;
        QxtrTiltFilter(fixed, &mem, d->beta);
    }
}

// One subframe: excitation, synthesis and excitation history. Returns the
// excitation's energy.
float SynthesiseSubframe(QxtrDecoderState* d, QxtrFrameInfo* info, int i, int mode, const float* aq, float* out) {
    float* e = d->excitation;
    QxtrPitchRecord& pr = info->pitch[i];
    bool adaptive = info->adaptiveFlags[i] != 0;
    float g = AdaptiveGain(d, info, i, mode, adaptive);
    int lag, fraction = 0, lowPass;
    DecodeLag(d, info, i, mode, adaptive, lag, fraction, lowPass);
    // Pushed before a non-adaptive subframe sets g to 0 below, so the history keeps the decaying
    // concealed gain.
    Push(d->adaptiveGains, g);

    QxtrSubframePulses pulses{};
    alignas(16) float noise[kQxtrSubframeSamples];
    float fixedGain = 0.0f;
    const bool useNoise = DecodeFixedContribution(d, info, i, mode, pulses, noise, fixedGain);

    // Adaptive vector.
    if (adaptive) {
        QxtrAdaptiveVector(e, lag, fraction, lowPass, g);
    } else {
        // Clears one sample more than a subframe, the same length that QxtrAdaptiveVector writes.
        QxtrZero(e, kQxtrSubframeSamples + 1);
        g = 0.0f;
        fraction = 0;
    }
    pr.lag = static_cast<int16_t>(lag);
    pr.fraction = static_cast<int16_t>(fraction);
    pr.gain = g;

    const int cls = ClassifyVoicing(d, g, fixedGain);
    alignas(16) float fixed[kQxtrSubframeSamples];
    BuildFixedVector(d, info, pulses, useNoise, cls, noise, fixed);
    alignas(16) float exc[kQxtrSubframeSamples];
    for (int n = 0; n < kQxtrSubframeSamples; ++n)
        exc[n] = fixed[n] + e[n];
    QxtrSynthesisFilter(exc, out + i * kQxtrSubframeSamples, aq + i * kQxtrLpcOrder, d->synthesisMemory,
                        kQxtrSubframeSamples, 1);
    const float energy = QxtrDot(exc, exc, kQxtrSubframeSamples);

    // Excitation history: the core only.
    if (useNoise) {
        QxtrCopy(e, exc);
    } else {
        // Layers above the core are heard in out but stay out of the pitch memory, as does the
        // dispersion: the core pulses are placed again without it.
        alignas(16) float core[kQxtrSubframeSamples];
        QxtrPlacePulses(&pulses, 0, info->coreLayerCount - 1, d->beta, core);
        QxtrAdd(e, core);
    }
    // Set after the fixed vectors are built, so it controls the tilt of the next subframe.
    d->beta = adaptive ? 0.5f : 0.0f;
    // Must come last, because it slides the history by one subframe and the next subframe predicts
    // from the result.
    std::memmove(d->excitationHistory, d->excitationHistory + kQxtrSubframeSamples,
                 sizeof(float) * kQxtrPastExcitation);
    return energy;
}

// Tries comfort noise first; otherwise it updates the loss state, decodes the LSF, builds the
// subframes in order and post-filters the whole frame. The subframe order matters, as lags, gains
// and excitation all carry over.
void Synthesise(QxtrDecoderState* d, QxtrFrameInfo* info, int mode, float* out) {
    if (SynthesiseComfortNoise(d, info, mode, out))
        return;
    // Zero marks the last frame as speech, which the next SID frame uses to choose its glide
    // length and to clear the excitation history.
    d->cnCounter = 0;
    if (mode != 0) {
        d->lossCounter = static_cast<int16_t>(std::min(d->lossCounter + 1, 6));
        info->layerCount = info->coreLayerCount = 1;
    } else {
        // Recovery is gradual: after a long loss, intact frames take the counter from 6 to 3, 1
        // and 0, so another loss soon after starts with stronger attenuation.
        d->lossCounter = static_cast<int16_t>(d->lossCounter >> 1);
    }
    alignas(16) float lsf[kQxtrLpcOrder];
    alignas(16) float aq[kQxtrSubframes * kQxtrLpcOrder];
    DecodeFrameLsf(d, info, mode, lsf, aq);
    bool anyAdaptive = false;
    for (int i = 0; i < kQxtrSubframes; ++i)
        anyAdaptive = anyAdaptive || info->adaptiveFlags[i];
    // A complete frame without adaptive subframes does not use the past excitation, so the
    // concealed history can be dropped and the gain limit for recovery ends.
    if (mode == 0 && !anyAdaptive) {
        std::memset(d->excitationHistory, 0, sizeof(d->excitationHistory));
        d->recovering = 0;
    } else if (mode != 0) {
        d->recovering = 1;
    }

    float frameEnergy = 0.0f;
    for (int i = 0; i < kQxtrSubframes; ++i)
        frameEnergy += SynthesiseSubframe(d, info, i, mode, aq, out);
    d->previousImpaired = mode != 0;
    // Leaves this frame's mean excitation energy and its LSF as the starting point of the next
    // glide, so comfort noise begins at the level and spectrum of the speech it follows.
    d->cnTargetEnergy = frameEnergy / kQxtrFrameSamples;
    std::memcpy(d->cnTargetLsf, lsf, sizeof(lsf));
    PostFilter(d, aq, out);
}

}  // namespace

// Works in place on e and produces one sample more than a subframe, because the three-tap low-pass
// needs a neighbour on each side; the left one, e[-1], is the last past sample. The taps sum to 1,
// so the filter leaves the level of low frequencies unchanged.
void QxtrAdaptiveVector(float* e, int lag, int fraction, int lowPass, float g) {
    QxtrInterpolatePitch(e, lag, fraction, e);
    if (lowPass) {
        float v[kQxtrSubframeSamples + 2];
        // The filter reads neighbours that the loop overwrites, hence the copy.
        std::memcpy(v, e - 1, sizeof(v));
        for (int n = 0; n < kQxtrSubframeSamples; ++n)
            e[n] = 0.18f * v[n] + 0.64f * v[n + 1] + 0.18f * v[n + 2];
    }
    QxtrScale(e, g, kQxtrSubframeSamples + 1);
}

// The layer range is inclusive, and the tilt filter starts from zero memory on each call, so the
// result depends only on the arguments.
void QxtrPlacePulses(const QxtrSubframePulses* p, int firstLayer, int lastLayer, float tilt, float* v) {
    QxtrZero(v);
    for (int l = firstLayer; l <= lastLayer; ++l)
        for (int j = 0; j < p->count[l]; ++j)
            v[p->pos[l][j]] += p->amp[l][j];
    float mem = 0.0f;
    QxtrTiltFilter(v, &mem, tilt);
}

// Counts successive gain indices of 11 or more. The first 50 pass; from the 51st on, index and
// gain are both lowered until an index below 11 resets the counter.
void QxtrLimitHighGain(int16_t* counter, int* index, float* gain) {
    if (*index < 11) {
        *counter = 0;
    } else if (*counter < 50) {
        ++*counter;
    } else {
        *index = 10;
        *gain = 0.9500122f;
    }
}

// Layer 0 has an absolute logarithmic gain; higher layers code a ratio from 0.4 to 1.4 of the gain
// before them. With 4 bits, index 3 and reference 500, the ratio is 3 / 15 + 0.4 = 0.6 and the
// gain 300.
float QxtrLayerGain(int layer, int index, int gainBits, float reference) {
    if (layer == 0)
        return QxtrLogLevel(index);
    const float w = static_cast<float>((1 << gainBits) - 1);
    return (static_cast<float>(index) / w + 0.4f) * reference;
}

// Returns 0 when a frame was written and 1 when the arguments are rejected, in which case neither
// the decoder state nor pcm has been touched. Mode 0 is a complete frame, 1 a missing one, and 2
// to 7 a frame of which only the leading groups arrived.
int32_t QXTR_DecodeFrame(void* instanceAllocation, int16_t* pcm, const QxtrFrameParams* params,
                         const QxtrDecodeControl* control, QxtrBitCursor* r) {
    QxtrInstance* s = QxtrInstanceIn(instanceAllocation);
    if (!s || !pcm || !params || !control || !r)
        return 1;
    QxtrDecoderState* d = &s->decoder;
    if (!d->tables || d->tables->ready != 1)
        return 1;
    const int mode = control->mode;
    if (mode < 0 || mode > 7)
        return 1;
    QxtrFrameInfo info;
    // Concealment relies on the zeros: with no flags or records set, a missing frame starts out
    // non-adaptive and without pulses.
    std::memset(&info, 0, sizeof(info));
    if (mode == 1) {
        info.dtx = d->lastDtx;
        info.layerCount = info.coreLayerCount = 1;
    } else {
        if (params->rateIndex < 0 || params->rateIndex > kQxtrMaxRateIndex || params->coreIndex < 0 || !r->bytes)
            return 1;
        info.layerCount = static_cast<int16_t>(params->rateIndex + 1);
        // The core can't exceed the layers present: rateIndex 2 with coreIndex 1 gives three
        // layers, two of them core, while rateIndex 0 gives one of each.
        info.coreLayerCount = static_cast<int16_t>(std::min(params->rateIndex, params->coreIndex) + 1);
        info.dtx = params->dtx ? 1 : 0;
        ReadFrame(params, mode, r, &info);
    }
    alignas(16) float out[kQxtrFrameSamples];
    Synthesise(d, &info, mode, out);
    QxtrToPcm16(out, pcm);
    return 0;
}
