/*
 * Builds the excitation that drives the synthesis filters, one subframe at a time: a delayed copy
 * of past excitation plus a sparse pulse vector, each scaled by decoded gains. The speech, RPE and
 * bandwidth-scalable paths append their result to their own memory in CelpDecState, and the next
 * subframe's lag reads from it, so subframes must be decoded in order and once. The
 * bandwidth-scalable path takes the base layer's excitation as input and reuses its lag. Comfort
 * noise draws its pulses and noise from the state's seed instead of a lag.
 */
#include "engine/codecs/mpeg4audio/celp/celp_excitation.h"

#include <cmath>
#include <cstring>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

// Sum of squares, not a mean. It accumulates in double so that small samples are not lost beside
// large ones.
float Energy(const float* v, int n) {
    double e = 0.0;
    for (int i = 0; i < n; ++i) e += static_cast<double>(v[i]) * v[i];
    return static_cast<float>(e);
}

// Appends n samples to a memory of size m (newest last).
void Push(float* memory, int m, const float* x, int n) {
    // With at least m new samples the old content is gone entirely and only the last m of x count.
    // Otherwise the kept part shifts over itself, which is why memmove is used.
    if (n >= m) {
        std::memcpy(memory, x + n - m, sizeof(float) * m);
        return;
    }
    std::memmove(memory, memory + n, sizeof(float) * (m - n));
    std::memcpy(memory + m - n, x, sizeof(float) * n);
}

// Linear congruential generator modulo 65536; the cast does the reduction. The seed advances
// before it is returned, so seed 0 yields 13849 first. The number and order of draws shape the
// later output.
uint16_t NextRandom(uint16_t* seed) {
    *seed = static_cast<uint16_t>(31821u * *seed + 13849u);
    return *seed;
}

}  // namespace

// Decodes an RMS index on a mu-law scale and glides to it from prev across the frame's n
// subframes. The interpolation runs in the companded domain, so the level moves in roughly
// logarithmic steps.
float CelpRmsValue(int sampleRateMode, float prev, int r, int i, int n) {
    const float mu = sampleRateMode ? 512.0f : 1024.0f;
    const float maximum = sampleRateMode ? 15864.0f : 7932.0f;
    const float logMu = std::log10(1.0f + mu);
    const float p = std::log10(1.0f + prev * mu / maximum) / logMu;
    // The last subframe (i = n - 1) lands on (r + 1) / 64 whatever prev was. With r = 63 that is
    // 1.0, which expands to exactly maximum; with n = 4, i = 1 is halfway.
    const float x = p + static_cast<float>(i + 1) / static_cast<float>(n) * (static_cast<float>(r + 1) / 64.0f - p);
    return (std::pow(10.0f, x * logMu) - 1.0f) * maximum / mu;
}

// Splits a lag index into whole samples and sixths, finer for short lags. At 8 kHz, 0-161 step by
// thirds from 17, 162-199 by halves from 71, 200-254 by whole samples from 90 to 144. Index 100
// gives 17 + 33 = 50 and 2 sixths, a lag of 50 1/3. The top index (255, or 511 at 16 kHz) means no
// lag and returns false.
bool CelpLagOfIndex(int sampleRateMode, int lagIndex, int* lag, int* sixths) {
    if (sampleRateMode == 0) {
        if (lagIndex < 162) *lag = 17 + lagIndex / 3, *sixths = 2 * (lagIndex % 3);
        else if (lagIndex < 200) *lag = 71 + (lagIndex - 162) / 2, *sixths = 3 * ((lagIndex - 162) % 2);
        else if (lagIndex < 255) *lag = lagIndex - 110, *sixths = 0;
        else *lag = 0, *sixths = 0;
    } else {
        if (lagIndex < 216) *lag = 20 + lagIndex / 3, *sixths = 2 * (lagIndex % 3);
        else if (lagIndex < 398) *lag = 92 + (lagIndex - 216) / 2, *sixths = 3 * ((lagIndex - 216) % 2);
        else if (lagIndex < 511) *lag = lagIndex - 215, *sixths = 0;
        else *lag = 0, *sixths = 0;
    }
    return *lag != 0;
}

// Reads the memory lag + sixths/6 samples back. Each new sample is also written behind the copied
// memory in ext, so a lag shorter than length repeats the vector's own start. The state's memory
// is not touched; the caller appends the final excitation.
void CelpLagVector(const float* memory, const CodecTableArray* h, int taps, int lag, int sixths, int length, float* v) {
    float ext[kCelpAcbMemory + kCelpBwsSubframe];
    std::memcpy(ext, memory, sizeof(float) * kCelpAcbMemory);
    for (int n = 0; n < length; ++n) {
        const int i0 = kCelpAcbMemory + n - lag;
        float x;
        if (sixths == 0) {
            x = i0 >= 0 ? ext[i0] : 0.0f;
        } else {
            x = 0.0f;
            for (int j = -taps; j < taps; ++j) {
                // h holds six points per sample with its centre at 6 * taps. For taps 5 and sixths
                // 2, j = 0 reads entry 32 and j = -5 entry 2.
                const int t = 6 * taps + sixths + 6 * j;
                // Drops taps outside the table, before the memory's start, or on samples of ext
                // not yet written.
                if (t < 0 || t > 12 * taps || i0 + j < 0 || i0 + j >= kCelpAcbMemory + n) continue;
                x += ext[i0 + j] * static_cast<float>(h->Int(static_cast<uint32_t>(t))) * (1.0f / 32768.0f);
            }
        }
        ext[kCelpAcbMemory + n] = x;
        v[n] = x;
    }
}

// Without a lag the vector is all zero. CelpSpeechExcitation can ignore the result, because zero
// energy gives the adaptive part zero gain.
bool CelpAdaptiveVector(const CelpDecState* s, int lagIndex, int length, float* v) {
    int lag, sixths;
    if (!CelpLagOfIndex(s->p.sampleRateMode, lagIndex, &lag, &sixths)) {
        std::memset(v, 0, sizeof(float) * length);
        return false;
    }
    const CodecTableArray* h = s->p.sampleRateMode ? s->tables.interp16k : s->tables.interp8k;
    CelpLagVector(s->acb, h, s->p.sampleRateMode ? 10 : 5, lag, sixths, length, v);
    return true;
}

// Shares the positions out as interleaved tracks. For length 40 and 4 pulses, m falls to 5 and a
// rises to 3, so the widths are 4, 3, 3, 3 (13 bits). Pulse 0 owns tracks 0 and 3, the others 1, 2
// and 4, each track holding 8 positions.
int CelpPulseTracks(int length, int pulses, int* widths, int (*positions)[64], int* counts) {
    if (pulses < 1) pulses = 1;
    int a = 0, m = length;
    while (m / 2 >= pulses) {
        m /= 2;
        ++a;
    }
    int total = 0;
    for (int j = 0; j < pulses; ++j) {
        widths[j] = j < m - pulses ? a + 1 : a;
        total += widths[j];
    }
    // With no more pulses than samples, m ends below 2 * pulses, so the last pulse never gets the
    // extra bit and w is the smallest width. There are then m tracks, exactly enough for one per
    // pulse plus a second for each wider one.
    const int w = widths[pulses - 1];
    const int tracks = length >> w;
    bool used[kCelpMaxSubframe] = {};
    auto take = [&](int from) {
        for (int k = 0; k < tracks; ++k) {
            const int t = (from + k) % tracks;
            if (!used[t]) {
                used[t] = true;
                return t;
            }
        }
        return from % tracks;
    };
    for (int j = 0; j < pulses; ++j) {
        int own[2], n = 0;
        own[n++] = take(j);
        // A pulse with the extra bit needs twice the positions, so it takes a second track about
        // half the interleave away.
        if (widths[j] > w) own[n++] = take(own[0] + (tracks + 1) / 2);
        const int wanted = 1 << widths[j];
        int c = 0;
        for (int k = 0; k < n && c < wanted; ++k)
            for (int pos = own[k]; pos < length && c < wanted && c < 64; pos += tracks) positions[j][c++] = pos;
        counts[j] = c;
    }
    return total;
}

// Must agree with the bits per pulse that CelpMultiPulseExcitation unpacks and the candidates
// CelpEnhancementCandidate spreads.
int CelpEnhancementBits(int length, int pulses) { return pulses * (length <= 40 ? 2 : 3); }

// Places signed unit pulses from packed indices, pulse 0 in the highest bits of both position and
// sign. taken is read only for enhancement pulses, so the base layer may pass null. The base
// layer's local arrays limit pulses to 16. Pulses that meet on one position add up or cancel.
void CelpMultiPulseExcitation(int length, int pulses, uint32_t position, uint32_t sign, bool enhancement,
                     const uint8_t* taken, float* v) {
    std::memset(v, 0, sizeof(float) * length);
    if (pulses < 1) return;
    if (!enhancement) {
        int widths[16], counts[16];
        int positions[16][64];
        const int total = CelpPulseTracks(length, pulses, widths, positions, counts);
        int shift = total;
        for (int j = 0; j < pulses; ++j) {
            // With widths 4, 3, 3, 3 the shift runs 9, 6, 3, 0.
            shift -= widths[j];
            const int index = static_cast<int>((position >> shift) & ((1u << widths[j]) - 1));
            const int pos = positions[j][counts[j] ? index % counts[j] : 0];
            v[pos] += ((sign >> (pulses - 1 - j)) & 1) ? -1.0f : 1.0f;
        }
        return;
    }
    const int bits = length <= 40 ? 2 : 3;
    int shift = pulses * bits;
    for (int j = 0; j < pulses; ++j) {
        shift -= bits;
        const int pos = CelpEnhancementCandidate(length, pulses, taken, j, static_cast<int>((position >> shift) & ((1u << bits) - 1)));
        if (pos >= 0) v[pos] += ((sign >> (pulses - 1 - j)) & 1) ? -1.0f : 1.0f;
    }
}

// Enhancement pulses: the positions no lower layer took, pulse j's
// candidates spread over them on its own interleave.
int CelpEnhancementCandidate(int length, int pulses, const uint8_t* taken, int j, int index) {
    int free[kCelpMaxSubframe], n = 0;
    for (int i = 0; i < length; ++i)
        if (!taken[i]) free[n++] = i;
    // No position is left; the caller then skips the pulse.
    if (n == 0) return -1;
    const int candidates = 1 << (length <= 40 ? 2 : 3);
    // With 36 free positions, 4 pulses and 4 candidates the stride is 2: pulse 1 with index 2
    // picks free[2 + 16] = free[18]. When few positions are free the stride stays at 1 and the
    // modulo wraps, so candidates may coincide.
    int stride = n / (pulses * candidates);
    if (stride < 1) stride = 1;
    return free[(j * stride + index * pulses * stride) % n];
}

void CelpSpeechExcitation(CelpDecState* s, const float* lpc, const CelpFrameIndices* f, int subframe, float energy,
                       float* exc) {
    const CelpParams& p = s->p;
    const int L = p.subframeLength;
    const CelpFrameIndices::Sub& sub = f->sub[subframe];
    float a[kCelpMaxSubframe], pulse[kCelpMaxSubframe];
    CelpAdaptiveVector(s, sub.lag, L, a);
    CelpMultiPulseExcitation(L, p.pulses, sub.position, sub.sign, false, nullptr, pulse);
    // The prediction gain lowers the level from the speech to the excitation domain. Gains are
    // relative to u, and each vector is divided by its root energy, so its share has root energy u
    // times its table gain.
    const float u = energy * std::sqrt(CelpPredictionGain(lpc, p.order));
    const CodecTableArray* table = p.sampleRateMode ? s->tables.gain16k : s->tables.gain8k;
    const int entries = p.sampleRateMode ? 128 : 64;
    const int g = sub.gain % entries;
    const int mode = f->signalMode & 3;
    const float ga = static_cast<float>(table->Int(mode, g, 0)) * (1.0f / 16384.0f);
    const float gp = static_cast<float>(table->Int(mode, g, 1)) * (1.0f / 16384.0f);
    const float ea = Energy(a, L), ep = Energy(pulse, L);
    // The threshold keeps an empty or near-empty vector from causing a division by zero.
    const float gainA = ea > 1e-5f ? u * ga / std::sqrt(ea) : 0.0f;
    const float gainP = ep > 1e-5f ? u * gp / std::sqrt(ep) : 0.0f;
    uint8_t taken[kCelpMaxSubframe];
    for (int n = 0; n < L; ++n) {
        exc[n] = gainA * a[n] + gainP * pulse[n];
        taken[n] = pulse[n] != 0.0f;
    }
    for (int layer = 0; layer < p.enhLayers; ++layer) {
        const CelpFrameIndices::Enh& e = f->enh[layer][subframe];
        float v[kCelpMaxSubframe];
        CelpMultiPulseExcitation(L, p.enhPulses, e.position, e.sign, true, taken, v);
        const float ev = Energy(v, L);
        const float ge = static_cast<float>(s->tables.enhGain->Int(static_cast<uint32_t>(e.gain & 15))) * (1.0f / 16384.0f);
        const float gain = ev > 1e-5f ? u * ge / std::sqrt(ev) : 0.0f;
        for (int n = 0; n < L; ++n) {
            exc[n] += gain * v[n];
            // Marked after the layer is built, so its pulses all choose from the same free list
            // and the next layer avoids them.
            if (v[n] != 0.0f) taken[n] = 1;
        }
    }
    // The memory receives the enhanced sum, so the number of decoded layers also affects later
    // subframes.
    Push(s->acb, kCelpAcbMemory, exc, L);
}

int CelpRpeSpacing(int rpeConfiguration) { return rpeConfiguration <= 1 ? 8 : (rpeConfiguration == 2 ? 5 : 4); }

// The code is phase + spacing * digits, with one base-3 digit per pulse, the lowest for the last
// pulse. For length 40, spacing 5 and code 23 the phase is 3 and the digits value is 4: +1 at 38,
// +1 at 33, and -1 at the rest, since digit 0 is a negative pulse and 2 is none.
void CelpRpePulses(int length, int spacing, uint32_t code, float* v) {
    std::memset(v, 0, sizeof(float) * length);
    const int phase = static_cast<int>(code % static_cast<uint32_t>(spacing));
    uint32_t digits = code / static_cast<uint32_t>(spacing);
    for (int pos = phase + length - spacing; pos >= 0; pos -= spacing) {
        const uint32_t d = digits % 3;
        digits /= 3;
        v[pos] = d == 0 ? -1.0f : (d == 1 ? 1.0f : 0.0f);
    }
}

void CelpRpeExcitation(CelpDecState* s, const CelpFrameIndices* f, int subframe, float* exc) {
    const CelpParams& p = s->p;
    const CelpTables& t = s->tables;
    const int L = p.subframeLength;
    const CelpFrameIndices::Sub& sub = f->sub[subframe];
    // Lags run from 40 to 295, the whole memory. Samples are read straight from it without
    // repetition, so a subframe may not exceed 40 samples at the shortest lag.
    const int lag = (sub.lag & 0xFF) + 40;
    // Adaptive gain: 6-bit two's complement.
    int g = static_cast<int>(sub.sign & 63);
    if (g >= 32) g -= 64;
    // Negative codes mirror the table without a duplicate: 63 becomes g = -1 and uses entry 0
    // negated, just as 0 uses it as is.
    const int j = g >= 0 ? g : -g - 1;
    float gainA = static_cast<float>(t.rpeAcbGain->Int(static_cast<uint32_t>(j))) * (1.0f / 32768.0f) /
                  static_cast<float>(1 << (t.rpeAcbShift->Int(static_cast<uint32_t>(j)) & 15));
    if (g < 0) gainA = -gainA;
    float gainP;
    if (subframe == 0) {
        const uint32_t i = static_cast<uint32_t>(sub.gain & 31);
        gainP = static_cast<float>(t.rpeFcbGain->Int(i)) / static_cast<float>(1 << (t.rpeFcbShift->Int(i) & 15));
    } else {
        // Only subframe 0 carries an absolute pulse gain. Later ones scale the gain stored by the
        // subframe before, with 8192 standing for 1.0.
        gainP = static_cast<float>(t.rpeFcbRatio->Int(static_cast<uint32_t>(sub.gain & 7))) * s->rpePulseGain *
                (1.0f / 8192.0f);
    }
    s->rpePulseGain = gainP;
    float pulses[kCelpMaxSubframe];
    CelpRpePulses(L, CelpRpeSpacing(p.rpeConfiguration), sub.position, pulses);
    for (int n = 0; n < L; ++n) exc[n] = gainA * s->rpeMemory[kCelpRpeMemory - lag + n] + gainP * pulses[n];
    Push(s->rpeMemory, kCelpRpeMemory, exc, L);
}

// Produces the three unscaled vectors of a 16 kHz subframe: 40 base samples spread with zeros
// between them, the adaptive vector and the pulses. False means the base layer had no lag; a is
// then zero, but up and pulse are still valid.
bool CelpBwsVectors(const CelpDecState* s, const CelpFrameIndices* f, int j, const float* base, float* up, float* a,
                    float* pulse) {
    const CelpParams& p = s->p;
    const int L = kCelpBwsSubframe;
    for (int n = 0; n < L / 2; ++n) {
        up[2 * n] = base[n];
        up[2 * n + 1] = 0.0f;
    }
    const CelpFrameIndices::Bws& b = f->bws[j];
    CelpMultiPulseExcitation(L, p.bwsPulses, b.position, b.sign, false, nullptr, pulse);
    // The base lag of the same time on the 16 kHz grid, in thirds.
    const int baseSub = (j * (L / 2)) / p.subframeLength;
    int lag, sixths;
    if (!CelpLagOfIndex(0, f->sub[baseSub].lag, &lag, &sixths)) {
        std::memset(a, 0, sizeof(float) * L);
        return false;
    }
    // Doubling the rate doubles the lag, so the base lag in sixths is the new lag in thirds; the
    // delta moves it by -4 to +3 thirds. Lag 50 with 2 sixths and delta 4 gives 302, that is 100
    // 2/3 samples.
    const int thirds = 6 * lag + sixths + (b.lagDelta & 7) - 4;
    CelpLagVector(s->bwsAcb, s->tables.interp16k, 10, thirds / 3, 2 * (thirds % 3), L, a);
    return true;
}

// The base gain applies directly, while the other two are relative to the root energy of the
// upsampled base. A silent base therefore silences the whole layer.
void CelpBwsGains(const CelpDecState* s, int gainIndex, const float* up, const float* a, const float* pulse,
                  float* gains) {
    const int L = kCelpBwsSubframe;
    const CodecTableArray* t = s->tables.bwsGain;
    const int g = gainIndex & 2047;
    const float gb = static_cast<float>(t->Int(g, 0)) * (1.0f / 16384.0f);
    const float ga = static_cast<float>(t->Int(g, 1)) * (1.0f / 16384.0f);
    const float gp = static_cast<float>(t->Int(g, 2)) * (1.0f / 16384.0f);
    // Adaptive and pulse terms take their size from the base excitation.
    const float r = std::sqrt(Energy(up, L));
    const float ea = Energy(a, L), ep = Energy(pulse, L);
    gains[0] = gb;
    gains[1] = ea > 1e-5f ? r * ga / std::sqrt(ea) : 0.0f;
    gains[2] = ep > 1e-5f ? r * gp / std::sqrt(ep) : 0.0f;
}

// Only bwsAcb is updated here, after the vectors have been read from it; the base layer's memory
// stays as it was.
void CelpBwsExcitation(CelpDecState* s, const CelpFrameIndices* f, int j, const float* base, float* exc) {
    const int L = kCelpBwsSubframe;
    float up[kCelpBwsSubframe], a[kCelpBwsSubframe], pulse[kCelpBwsSubframe], g[3];
    CelpBwsVectors(s, f, j, base, up, a, pulse);
    CelpBwsGains(s, f->bws[j].gain, up, a, pulse, g);
    for (int n = 0; n < L; ++n) exc[n] = g[0] * up[n] + g[1] * a[n] + g[2] * pulse[n];
    Push(s->bwsAcb, kCelpAcbMemory, exc, L);
}

// Mixes random pulses with noise at a level derived from energy. Pulses are drawn from the seed
// before the noise, so reordering the two changes the output. The result is not appended to an
// excitation memory here.
void CelpComfortNoise(CelpDecState* s, const float* lpc, int subframe, float energy, float* exc) {
    const CelpParams& p = s->p;
    const int L = p.subframeLength;
    float g = 0.8f * std::sqrt(CelpPredictionGain(lpc, p.order)) * energy;
    // Without a gain jump the level moves one eighth of the way to its new value per subframe;
    // with one it is taken at once.
    if (!s->gainJump) g = 0.125f * g + 0.875f * s->cngGain;
    s->cngGain = g;
    float target = 2.0f * g;
    if (p.excitationMode == 1) target *= static_cast<float>(s->tables.cngRpeFactor->Real(p.rpeConfiguration & 3));
    float pulse[kCelpMaxSubframe] = {}, noise[kCelpMaxSubframe];
    if (p.excitationMode == 0) {
        // Blocks of 40 samples get 10 pulses each, one per four samples, which keeps the count
        // within the 16-entry arrays.
        for (int b = 0; b < L; b += 40) {
            const int len = L - b < 40 ? L - b : 40;
            const int count = len / 4 > 0 ? len / 4 : 1;
            int widths[16], counts[16];
            int positions[16][64];
            CelpPulseTracks(len, count, widths, positions, counts);
            for (int j = 0; j < count; ++j) {
                const uint16_t x = NextRandom(&s->seed);
                const int index = (x >> 8) & ((1 << widths[j]) - 1);
                pulse[b + positions[j][counts[j] ? index % counts[j] : 0]] += (x & 1) ? -1.0f : 1.0f;
            }
        }
    } else {
        const uint32_t bits = p.rpeConfiguration <= 1 ? 11 : 12;
        const uint32_t code = static_cast<uint32_t>(NextRandom(&s->seed)) & ((1u << bits) - 1);
        const int spacing = CelpRpeSpacing(p.rpeConfiguration);
        // Limits the code to a phase and six base-3 digits (3^6 = 729). With spacing 5 the limit
        // is 3645, so larger 12-bit draws wrap to the start.
        CelpRpePulses(L, spacing, code % (static_cast<uint32_t>(spacing) * 729u), pulse);
    }
    for (int n = 0; n < L; ++n) {
        int32_t sum = 0;
        // A sum of twelve uniform signed values comes close to a Gaussian distribution.
        for (int k = 0; k < 12; ++k) sum += static_cast<int16_t>(NextRandom(&s->seed));
        noise[n] = static_cast<float>(sum) * (1.0f / 65536.0f);
    }
    // Unit RMS for both, then the mix whose energy is L * target^2.
    const float ep = Energy(pulse, L), en = Energy(noise, L);
    const float sp = ep > 0.0f ? std::sqrt(L / ep) : 0.0f, sn = en > 0.0f ? std::sqrt(L / en) : 0.0f;
    double cross = 0.0;
    for (int n = 0; n < L; ++n) {
        pulse[n] *= sp;
        noise[n] *= sn;
        cross += static_cast<double>(pulse[n]) * noise[n];
    }
    // The pulse share is fixed at about 0.6 of target, and gn solves L * gn^2 + 2 * ga * cross *
    // gn + L * (ga^2 - target^2) = 0. With uncorrelated vectors (cross = 0) gn is about 0.8 *
    // target, as 0.36 + 0.64 = 1. Without a usable root the pulses alone carry the full target.
    float ga = 0.5999756f * target, gn = 0.0f;
    const double A = L, B = 2.0 * ga * cross, C = static_cast<double>(ga) * ga * L - static_cast<double>(target) * target * L;
    const double disc = B * B - 4.0 * A * C;
    const double root = disc >= 0.0 ? (-B + std::sqrt(disc)) / (2.0 * A) : -1.0;
    if (root >= 0.0) gn = static_cast<float>(root);
    else ga = target;
    for (int n = 0; n < L; ++n) exc[n] = ga * pulse[n] + gn * noise[n];
    (void)subframe;
}
