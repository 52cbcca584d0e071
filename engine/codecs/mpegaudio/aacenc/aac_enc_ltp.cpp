// Long-term prediction: the lag search on the channel's rebuilt past, the
// predicted spectrum, and the rebuilding of the decoder's output that the
// next frames predict from.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/codecs/mpegaudio/aacenc/aac_enc_state.h"

namespace {

constexpr int32_t kLtpCoef0 = 18705;  // 0.570829 in Q15
constexpr int kReconShift = 4;        // rebuilt spectra and samples at 16 per unit

int HistoryLength(int n) { return 2 * n + 1024; }
int InputSlot(int n) { return n == 480 ? 1440 : n + 1024; }

struct Pow43 {
    uint32_t q[8192];  // |q|^(4/3) * 256
};
const Pow43& Pow43Table() {
    static const Pow43* t = [] {
        auto* p = new Pow43;
        for (int i = 0; i < 8192; ++i) p->q[i] = uint32_t(std::llround(std::pow(double(i), 4.0 / 3.0) * 256.0));
        return p;
    }();
    return *t;
}

// Sum of |g[k] - history[base + k]| over k = 0, step, 2 step, ... < length;
// samples past the history read as 0.
int32_t Distance(const int16_t* g, const int16_t* history, int size, int base, int step, int length) {
    int32_t sum = 0;
    for (int k = 0; k < length; k += step) {
        const int at = base + k;
        const int32_t c = at >= 0 && at < size ? history[at] : 0;
        sum += std::abs(int32_t(g[k]) - c);
    }
    return sum;
}

void MoveHistory(int16_t* history, int n) {
    const int t = InputSlot(n);
    std::memmove(history, history + n, size_t(t - n) * 2);
}

void AacEnc_LtpChannelInput(const AacEncState* s, int channel, int16_t* out) {
    const int n = s->frameLength, channels = int(s->config.channels);
    for (int i = 0; i < n; ++i) out[i] = AacEnc_StagedInput(&s->staging)[i * channels + channel];
}

int32_t Saturate16(int32_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

}  // namespace

int32_t AacEnc_Dequantize(int q, int s) {
    // sign(q) |q|^(4/3) 2^(-s/4), at 16 per unit.
    static const int32_t kQuarter[4] = {32768, 38968, 46341, 55109};
    if (q == 0) return 0;
    const int m = q < 0 ? -q : q;
    const int e = -s, a = e & 3, k = e >> 2;
    int64_t v = (int64_t(Pow43Table().q[m > 8191 ? 8191 : m]) * kQuarter[a]) >> 15;  // * 256
    const int shift = k + kReconShift - 8;
    if (shift >= 0)
        v = shift > 20 ? (int64_t(1) << 40) : v << shift;
    else
        v = shift < -40 ? 0 : v >> -shift;
    if (v > (int64_t(1) << 30)) v = int64_t(1) << 30;
    return q < 0 ? -int32_t(v) : int32_t(v);
}

void AacEnc_ResetLtpChannel(AacEncState* s, AacEncChannel* ch) {
    const int n = s->frameLength;
    std::memset(ch->ltpHistory, 0, size_t(HistoryLength(n)) * 2);
    std::memset(ch->ltpOverlap, 0, size_t(n) * 2);
    ch->ltpFrameCount = 3;
    ch->ltpCountdown = 0;
    ch->ltpDataPresent = 0;
    ch->ltpLag = -1;
}

void AacEnc_LtpAnalyse(AacEncState* s, int ltpOn, int32_t* work) {
    const int n = s->frameLength, channels = int(s->config.channels);
    const int t = InputSlot(n), size = HistoryLength(n);
    bool moved[2] = {false, false};
    for (int c = 0; c < channels; ++c) {
        s->channel[c].ltpDataPresent = 0;
        s->channel[c].ltpLag = -1;
    }
    const bool search = ltpOn && AacEnc_SideInfoFits(s, 2);
    for (int c = 0; c < channels && search; ++c) {
        AacEncChannel* ch = &s->channel[c];
        if (ch->windowSequence == kAacEncEightShort) continue;
        ch->ltpCountdown = int8_t(ch->ltpCountdown - 1);
        if (ch->ltpCountdown < 0) {
            if (ch->ltpCountdown <= -5) ch->ltpCountdown = 25;
            continue;
        }
        int16_t* h = ch->ltpHistory;
        int16_t* g = reinterpret_cast<int16_t*>(work);
        std::memcpy(g, h + t, size_t(n) * 2);
        AacEnc_LtpChannelInput(s, c, g + n);
        // The overlap of the last rebuilt frame stands for the previous frame.
        std::memcpy(h + t, ch->ltpOverlap, size_t(n) * 2);
        const int length = 2 * n;
        int first = n == 1024 ? 1024 : 0;
        int bestLag = first;
        int32_t best = -1;
        for (int lag = first; lag <= length - 2; lag += 2) {
            const int32_t a = Distance(g, h, size, length - lag, n / 8, length);
            if (best < 0 || a < best) {
                best = a;
                bestLag = lag;
            }
        }
        auto fine = [&](int lag) { return Distance(g, h, size, length - lag, 8, length); };
        int lo, hi;
        if (bestLag < 8) {
            lo = 0;
            hi = 13;
        } else {
            lo = bestLag - 8;
            hi = bestLag + 5;
        }
        if (hi > length - 1) {
            lo = lo + length + 1 - hi;
            hi = length - 1;
        }
        int q = 13, f = 8;
        int32_t e = fine(lo + q - f), d = fine(lo + f);
        for (int i = 0; i < 3; ++i) {
            const int step = q - f;
            if (e < d) {
                hi = lo + f;
                const int32_t next = fine(hi - step);
                d = e;
                e = next;
            } else {
                const int32_t next = fine(q + hi - 2 * f);
                lo = hi - f;
                e = d;
                d = next;
            }
            q = f;
            f = step;
        }
        const int lag = e < d ? hi - 2 : lo + 2;
        const int32_t measure = e < d ? e : d;
        int32_t level = 0;
        for (int k = 0; k < length; k += 8) level += std::abs(int32_t(g[k]));
        if (level == 0 || measure > level / 2) continue;
        ch->ltpCoef = 0;
        ch->ltpLag = int16_t(lag);
        int16_t* p = g;  // the target is no longer needed
        const int reach = lag + 1024 < length ? lag + 1024 : length;
        for (int i = 0; i < length; ++i) {
            const int at = length - lag + i;
            p[i] = i < reach && at >= 0 && at < size ? h[at] : 0;
        }
        MoveHistory(h, n);
        moved[c] = true;
        const int frames = ch->ltpFrameCount;
        int r = n * (frames - 1);
        if (r > size) r = size;
        r -= length;
        if (r > length) r = length;
        if (lag > r) {
            ch->ltpLag = -1;
            continue;
        }
        int32_t* pred = reinterpret_cast<int32_t*>(h + t - n);
        AacEnc_LtpTransform(s, ch, p, pred, work);
        for (int i = 0; i < n; ++i) pred[i] = AacEnc_MulQ15(pred[i], kLtpCoef0);
        if (ch->tnsPresent)
            AacEnc_TnsFilterPrediction(s->tnsLongParams, &ch->tns[0], pred, ch->coding->bandOffset, s->numLongBands);
        const int bands = ch->numBands < 40 ? ch->numBands : 40;
        const uint16_t* off = ch->coding->bandOffset;
        int used = 0;
        for (int b = 0; b < bands; ++b) {
            int32_t res = 0, amp = 0;
            for (int k = off[b]; k < off[b + 1]; ++k) {
                const int32_t x = ch->spectrum[k];
                const int32_t dlt = std::abs(int32_t(int64_t(x) - pred[k]));
                if (dlt > res) res = dlt;
                if (std::abs(x) > amp) amp = std::abs(x);
            }
            ch->ltpLongUsed[b] = (res + (res >> 3) < amp) ? 1 : 0;
            used += ch->ltpLongUsed[b];
        }
        if (used <= 13) {
            ch->ltpLag = -1;
            continue;
        }
        ch->ltpDataPresent = 1;
        for (int b = 0; b < bands; ++b)
            for (int k = off[b]; k < off[b + 1]; ++k) {
                if (ch->ltpLongUsed[b])
                    ch->spectrum[k] -= pred[k];
                else
                    pred[k] = 0;
            }
        for (int k = off[bands]; k < n; ++k) pred[k] = 0;
    }
    for (int c = 0; c < channels; ++c)
        if (!moved[c]) MoveHistory(s->channel[c].ltpHistory, n);
}

// The slot of the channel's history that receives this frame's
// reconstruction; the prediction of the frame was stored there.
static int16_t* AacEnc_LtpHistory(const AacEncState* s, AacEncChannel* ch) {
    const int n = s->frameLength;
    return ch->ltpHistory + InputSlot(n) - n;
}

// The stored prediction (32-bit values at the history slot) added back.
static void AacEnc_LtpAddPrediction(int32_t* spectrum, const int16_t* history, int n) {
    const int32_t* pred = reinterpret_cast<const int32_t*>(history);
    for (int k = 0; k < n; ++k) spectrum[k] += pred[k] * (1 << kReconShift);
}

static void AacEnc_StoreReconstruction(const int32_t* x, int16_t* destination, int n) {
    for (int k = 0; k < n; ++k) destination[k] = int16_t(Saturate16((x[k] + 8) >> kReconShift));
}

void AacEnc_LtpReconstruct(AacEncState* s, int32_t* work) {
    const int n = s->frameLength, channels = int(s->config.channels);
    for (int c = 0; c < channels; ++c) {
        AacEncChannel* ch = &s->channel[c];
        const AacEncCodingBlock* cb = ch->coding;
        int32_t* x = ch->spectrum;
        const int16_t* q = ch->spectrumHalf;
        const int end = cb->bandOffset[ch->numBands];
        for (int b = 0; b < ch->numBands; ++b) {
            const int book = cb->codebook[b];
            for (int k = cb->bandOffset[b]; k < cb->bandOffset[b + 1]; ++k) {
                const int v = q[k];  // read before the wider write at k
                x[k] = (book == 0 || book > 11) ? 0 : AacEnc_Dequantize(v, cb->bandStep[b]);
            }
        }
        for (int k = end; k < n; ++k) x[k] = 0;
    }
    if (channels == 2) AacEnc_UndoMidSide(s, s->channel[0].spectrum, s->channel[1].spectrum);
    for (int c = 0; c < channels; ++c) {
        AacEncChannel* ch = &s->channel[c];
        int16_t* slot = AacEnc_LtpHistory(s, ch);
        if (ch->windowSequence == kAacEncEightShort) {
            AacEnc_DeinterleaveShort(ch, ch->spectrum, work);
            for (int w = 0; w < 8; ++w)
                AacEnc_TnsUndo(s->tnsShortParams, &ch->tns[w], ch->spectrum + 128 * w, s->shortBandOffsets,
                               s->numShortBands);
            // Band offsets of one window for the transform's band walk.
        } else {
            if (ch->ltpDataPresent) AacEnc_LtpAddPrediction(ch->spectrum, slot, n);
            AacEnc_TnsUndo(s->tnsLongParams, &ch->tns[0], ch->spectrum, ch->coding->bandOffset, s->numLongBands);
        }
        AacEnc_InverseFilterbank(s, ch, ch->spectrum, ch->ltpOverlap, work);
        AacEnc_StoreReconstruction(ch->spectrum, slot, n);
    }
}

void AacEnc_UpdateLtpHistory(AacEncState* s) {
    const int n = s->frameLength, t = InputSlot(n);
    for (uint32_t c = 0; c < s->config.channels; ++c) AacEnc_LtpChannelInput(s, int(c), s->channel[c].ltpHistory + t);
}
