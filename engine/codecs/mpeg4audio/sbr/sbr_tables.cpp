// SBR frequency tables from a header: k0, k2, the master table, the high
// and low resolution tables and the noise-floor table.
#include <algorithm>
#include <cmath>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"

namespace {

// Turns an SBR header and a rate index into the band tables that high-band reconstruction works
// on. Mpeg4Sbr_DeriveTables runs the chain: start and stop bands, then Master, then the high, low
// and noise borders cut from the master borders, then Patches and Limiters. All steps share one
// SbrFrequencyTables, so their order matters: Patches reads master, k0, kx and m, and Limiters
// reads the low borders, k2 and the patch widths. A step that cannot meet its limits ends the
// chain with a failure result.
const uint8_t kStartK0[9][16] = {
    {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 23, 27, 31},
    {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 23, 27, 31},
    {6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21, 23, 26, 30},
    {7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 27, 31},
    {8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 23, 25, 28, 32},
    {10, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 27, 29, 32},
    {11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 27, 29, 32},
    {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 28, 30},
    {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
};
const int kStopFactor[9] = {453, 457, 468, 469, 473, 485, 485, 488, 499};
const int kGoalBand[9] = {21, 23, 32, 43, 46, 64, 85, 93, 128};

// Patches from the master table: each copies low bands up to the next
// master border it can reach; at most kSbrMaxPatches.
bool Patches(SbrFrequencyTables* t, int rateIndex) {
    const int k0 = t->k0, kx = t->kx, m = t->m;
    int msb = k0, usb = kx, k = 0, n = 0, sb = 0;
    const int goal = kGoalBand[rateIndex];
    if (goal < kx + m) {
        for (int i = 0; i <= t->nMaster && t->master[i] < goal; ++i) k = i + 1;
    } else {
        k = t->nMaster;
    }
    // The goal search can leave k at nMaster + 1, one past the last border.
    k = std::min<int>(k, t->nMaster);
    // A pass that gains no width can repeat unchanged, so the count bounds the loop; the check
    // after it then rejects the header.
    for (int guard = 0; guard < 64; ++guard) {
        int j = k + 1, odd = 0;
        do {
            --j;
            sb = t->master[j];
            // odd is 1 when sb and k0 differ in parity. Starting the source at k0 - odd - width
            // makes the shift from source to target, sb - k0 + odd, even.
            odd = (sb - 2 + k0) % 2;
        } while (j > 0 && sb > k0 - 1 + msb - odd);
        const int width = std::max(sb - usb, 0);
        if (width > 0) {
            // Tested before the writes, so the patch arrays are not overrun and a negative start
            // is not cast to uint8_t.
            if (n == kSbrMaxPatches || k0 - odd - width < 0) return false;
            t->patchWidth[n] = static_cast<uint8_t>(width);
            t->patchStart[n] = static_cast<uint8_t>(k0 - odd - width);
            usb = sb;
            msb = sb;
            ++n;
        } else {
            msb = kx;
        }
        // Within three bands of the goal, the remaining passes aim for the top border instead.
        if (t->master[k] - sb < 3) k = t->nMaster;
        if (sb == kx + m) break;
    }
    if (sb != kx + m) return false;
    if (n > 1 && t->patchWidth[n - 1] < 3) --n;
    t->numPatches = static_cast<uint8_t>(n);
    return n > 0;
}

int Nint(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Logarithmic bands from a to b: numBands widths, ascending.
bool LogWidths(int a, int b, int numBands, int* widths) {
    int prev = a;
    for (int k = 1; k <= numBands; ++k) {
        const int v = Nint(a * std::pow(static_cast<double>(b) / a, static_cast<double>(k) / numBands));
        widths[k - 1] = v - prev;
        prev = v;
    }
    std::sort(widths, widths + numBands);
    return widths[0] > 0;
}

bool Master(const SbrHeader& h, int k0, int k2, SbrFrequencyTables* t) {
    int n = 0;
    int widths[kSbrMaxBands];
    if (h.freqScale == 0) {
        const int dk = h.alterScale ? 2 : 1;
        n = 2 * ((k2 - k0) / (dk * 2));
        if (n < 1 || n > kSbrMaxBands) return false;
        for (int k = 0; k < n; ++k) widths[k] = dk;
        int diff = k2 - (k0 + n * dk);
        int k = diff > 0 ? n - 1 : 0;
        const int incr = diff < 0 ? 1 : -1;
        while (diff != 0 && k >= 0 && k < n) {
            widths[k] -= incr;
            k += incr;
            diff += incr;
        }
        if (diff != 0) return false;
    } else {
        static const int kBands[3] = {12, 10, 8};
        const int bands = kBands[h.freqScale - 1];
        const double warp = h.alterScale ? 1.3 : 1.0;
        // The range is split at 2 * k0 once k2 passes about 2.25 times k0: for k0 = 16 the
        // threshold is 35, so k2 = 36 gives two regions and 35 gives one.
        const bool two = ((k0 * 575) >> 8) < k2;
        const int k1 = two ? 2 * k0 : k2;
        const int n0 = 2 * Nint(bands * std::log2(static_cast<double>(k1) / k0) / 2.0);
        if (n0 < 1 || n0 > kSbrMaxBands) return false;
        if (!LogWidths(k0, k1, n0, widths)) return false;
        n = n0;
        if (two) {
            // Warp thins out the upper region: an octave at 12 bands gives 12 without it and 2 *
            // Nint(4.6) = 10 with it.
            const int n1 = 2 * Nint(bands * std::log2(static_cast<double>(k2) / k1) / (2.0 * warp));
            if (n1 < 1 || n0 + n1 > kSbrMaxBands) return false;
            int* w1 = widths + n0;
            if (!LogWidths(k1, k2, n1, w1)) return false;
            if (w1[0] < widths[n0 - 1]) {
                const int change = widths[n0 - 1] - w1[0];
                w1[0] += change;
                w1[n1 - 1] -= change;
                std::sort(w1, w1 + n1);
                if (w1[0] <= 0) return false;
            }
            n += n1;
        }
    }
    t->master[0] = static_cast<uint8_t>(k0);
    for (int k = 0; k < n; ++k) {
        const int v = t->master[k] + widths[k];
        if (widths[k] <= 0 || v > 64) return false;
        t->master[k + 1] = static_cast<uint8_t>(v);
    }
    t->nMaster = static_cast<uint8_t>(n);
    return true;
}

// Limiter bands: the low-resolution borders and the patch borders, merged
// where two borders are closer than the table's ratio (Q13), patch borders
// kept over others; kx and k2 always stay.
void Limiters(SbrFrequencyTables* t) {
    static const int kRatioQ13[3] = {10872, 9708, 9173};
    uint8_t patch[kSbrMaxPatches + 1];
    patch[0] = t->kx;
    for (int i = 0; i < t->numPatches; ++i) patch[i + 1] = static_cast<uint8_t>(patch[i] + t->patchWidth[i]);
    // Patch borders, kx and k2 are kept.
    auto isPatch = [&](int v) {
        if (v == t->k2) return true;
        for (int i = 0; i <= t->numPatches; ++i) {
            if (patch[i] == v) return true;
        }
        return false;
    };
    for (int mode = 0; mode < 3; ++mode) {
        uint8_t* lim = t->limiter[mode];
        int n = 0;
        for (int k = 0; k <= t->nLow; ++k) lim[n++] = t->low[k];
        // patch[0] is kx, already present as low[0], so only the borders between patches are
        // added.
        for (int i = 1; i < t->numPatches; ++i) lim[n++] = patch[i];
        std::sort(lim, lim + n);
        int k = 1;
        while (k < n) {
            // With 20 and 26, mode 0 compares 212992 < 217440 and merges; mode 1 compares against
            // 194160 and keeps both.
            if (lim[k] * 8192 < kRatioQ13[mode] * lim[k - 1]) {
                int drop = k;
                if (lim[k] != lim[k - 1] && isPatch(lim[k])) {
                    if (isPatch(lim[k - 1])) {
                        ++k;
                        continue;
                    }
                    // No step back is needed: the dropped border was already far enough from the
                    // one below it, and the patch border replacing it lies higher.
                    drop = k - 1;
                }
                std::copy(lim + drop + 1, lim + n, lim + drop);
                --n;
                continue;
            }
            ++k;
        }
        t->nLimiter[mode] = static_cast<uint8_t>(n - 1);
    }
}

}  // namespace

// Matches the doubled core rate against descending floors: 22050 becomes 44100, below 46009 but
// not 37566, so index 4. Doubling in 64 bits cannot wrap. Returns -1 for other object types or a
// doubled rate under 13856.
int Mpeg4Sbr_OutputRateIndex(int objectType, uint32_t coreRate) {
    if (objectType != 1 && objectType != 2 && objectType != 5) return -1;
    static const uint32_t kFloor[9] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856};
    const uint64_t rate = 2ull * coreRate;
    for (int i = 0; i < 9; ++i) {
        if (rate >= kFloor[i]) return i;
    }
    return -1;
}

int Mpeg4Sbr_StartBand(int rateIndex, int startFreq) {
    return rateIndex < 0 || rateIndex > 8 ? 0 : kStartK0[rateIndex][startFreq & 15];
}

int Mpeg4Sbr_StopBand(int rateIndex, int stopFreq, int k0) {
    if (rateIndex < 0 || rateIndex > 8) return 0;
    if (stopFreq == 14) return std::min(2 * k0, 64);
    if (stopFreq == 15) return std::min(3 * k0, 64);
    int m = 64;
    // Each step below 13 scales the band by factor / 512 with rounding: at index 4, 13 gives 64,
    // 12 gives 59 and 11 gives 55.
    for (int i = 0; i < 13 - (stopFreq & 15); ++i) m = (kStopFactor[rateIndex] * m + 256) >> 9;
    if (rateIndex == 7 && m == 34) ++m;
    return std::min(m, 64);
}

// Returns 1 on success and 0 on rejection. The result is cleared first but may be partly filled
// after a rejection, so use it only on 1.
int Mpeg4Sbr_DeriveTables(const SbrHeader& h, int rateIndex, SbrFrequencyTables* t) {
    *t = SbrFrequencyTables{};
    if (rateIndex < 0 || rateIndex > 8) return 0;
    const int k0 = Mpeg4Sbr_StartBand(rateIndex, h.startFreq);
    const int k2 = Mpeg4Sbr_StopBand(rateIndex, h.stopFreq, k0);
    const int limit = rateIndex <= 3 ? 32 : (rateIndex == 4 ? 35 : 48);
    if (k2 <= k0 || k2 - k0 > limit) return 0;
    if (!Master(h, k0, k2, t)) return 0;
    // Keeps at least one high-resolution band and stops nHigh from wrapping.
    if (h.xoverBand >= t->nMaster) return 0;
    t->k0 = static_cast<uint8_t>(k0);
    t->k2 = static_cast<uint8_t>(k2);
    t->nHigh = static_cast<uint8_t>(t->nMaster - h.xoverBand);
    for (int k = 0; k <= t->nHigh; ++k) t->high[k] = t->master[k + h.xoverBand];
    t->kx = t->high[0];
    t->m = static_cast<uint8_t>(t->high[t->nHigh] - t->kx);
    if (t->kx > 32 || t->kx + t->m > 64) return 0;
    t->nLow = static_cast<uint8_t>(t->nHigh - t->nHigh / 2);
    const int odd = t->nHigh & 1;
    t->low[0] = t->high[0];
    // Takes every second high border, and the odd offset makes the last one the top: nHigh = 7
    // picks high borders 0, 1, 3, 5, 7.
    for (int k = 1; k <= t->nLow; ++k) t->low[k] = t->high[2 * k - odd];
    int nq = 1;
    if (h.noiseBands > 0) {
        nq = std::max(1, Nint(h.noiseBands * std::log2(static_cast<double>(k2) / t->kx)));
    }
    if (nq > kSbrMaxNoiseBands) return 0;
    t->nNoise = static_cast<uint8_t>(nq);
    int ik = 0;
    t->noise[0] = t->low[0];
    for (int k = 1; k <= nq; ++k) {
        // Shares the remaining low bands among the remaining noise bands, so the last step lands
        // on nLow: 7 over 3 gives 2, 4, 7.
        ik += (t->nLow - ik) / (nq + 1 - k);
        t->noise[k] = t->low[ik];
    }
    for (int k = 0; k < nq; ++k) {
        // With more noise bands than low bands a step is zero and a border repeats, which is
        // refused here.
        if (t->noise[k + 1] <= t->noise[k]) return 0;
    }
    if (!Patches(t, rateIndex)) return 0;
    Limiters(t);
    return 1;
}
