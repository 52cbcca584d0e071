/*
 * Decodes the gain-controlled, four-band form of the filterbank. Gain records are parsed first;
 * synthesis then transforms and overlaps each band by itself, applies the gain curves to bands 1
 * to 3 and merges the four bands into 1024 output samples. Overlap, filter history and the
 * previous window shape carry over between frames, so frames must be processed in order. The work
 * buffer serves the band transforms first and the merging filter afterwards.
 */
#include "engine/codecs/mpeg4audio/aac_ssr.h"

#include <cstring>

namespace {

constexpr int kBand = 256;

// 2^(k/8), Q14.
constexpr int32_t kTransition[8] = {16384, 17867, 19484, 21247, 23170, 25268, 27554, 30048};

// Polyphase coefficients, Q16; the last two of each set are stored 65536
// above their value.
constexpr int32_t kPolyphase[2][24] = {
    {5, -4, -21, -104, 116, -52, -181, -501, 458, -427, -873, -1436,
     1050, -1842, -2894, -3041, 1544, -6021, -8134, -5606, 666, -23907, 32597, 15775},
    {9, 6, -67, -110, 140, 63, -456, -626, 403, -27, -1784, -2099,
     446, -989, -5087, -5241, -963, -4739, -12862, -11845, -8862, -20800, 7805, -448},
};
// Each pair of taps adds up to -90, so the two lists are mirror images. All offsets are even, and
// the furthest reaches 90 values back into the history.
constexpr int kTapA[12] = {0, -2, -8, -10, -16, -18, -24, -26, -32, -34, -40, -42};
constexpr int kTapB[12] = {-90, -88, -82, -80, -74, -72, -66, -64, -58, -56, -50, -48};

inline int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

inline int64_t Q16(int64_t x, int64_t c) { return (x * c) >> 16; }

// x scaled by 2^-shift: a right shift when positive, a saturated left
// shift otherwise; 32 or more gives 0.
inline int32_t ShiftLevel(int32_t x, int shift) {
    if (shift >= 32) return 0;
    if (shift >= 0) return x >> shift;
    return Saturate(static_cast<int64_t>(x) * (int64_t{1} << -shift));
}

// Location codes in bits per window sequence, first window and the others.
constexpr int kLocationBits[4][2] = {{5, 5}, {4, 2}, {2, 2}, {4, 5}};

bool RecordFits(const AacGainRecord& rec, int length) {
    int last = -1;
    for (int i = 0; i < rec.adjustNum; ++i) {
        const int at = rec.location[i] * 8;
        // Each change needs 8 samples for its ramp. In a 32-sample window locations 0 to 3 fit,
        // while 4 would end at 40. Locations must rise strictly, so ramps cannot overlap.
        if (at <= last || at + 8 > length) return false;
        last = at;
    }
    return true;
}

// Level 4 is unity gain, so the result is a right-shift count, negative for amplification.
int LeadingLevel(const AacGainRecord& rec) { return rec.adjustNum ? rec.level[0] - 4 : 0; }

}  // namespace

int AacDec_GainWindows(int windowSequence) {
    static const int kWindows[4] = {1, 2, 8, 2};
    return kWindows[windowSequence & 3];
}

int AacDec_GainStretch(int windowSequence, int w, int* start) {
    int s = 0, length = kBand;
    switch (windowSequence & 3) {
        case kAacEightShort: s = 32 * w; length = 32; break;
        case kAacLongStart:
        // For start and stop windows the two stretches cover samples 0 to 143; the remaining 112
        // get no gain change.
        case kAacLongStop: s = w == 0 ? 0 : 112; length = w == 0 ? 112 : 32; break;
        default: break;
    }
    if (start) *start = s;
    return length;
}

void AacDec_GainControlData(Mpeg4BitReader* r, AacSsrSlot* slot, int windowSequence) {
    const int sequence = windowSequence & 3;
    const int maxBand = static_cast<int>(BitReader_GetBits(r, 2));
    if (slot) {
        // Clearing leaves bands above maxBand with no adjustments, which the gain step treats as
        // unity.
        std::memset(slot->records, 0, sizeof slot->records);
        slot->maxBand = static_cast<uint8_t>(maxBand);
    }
    for (int band = 0; band < maxBand; ++band) {
        for (int w = 0; w < AacDec_GainWindows(sequence); ++w) {
            AacGainRecord rec{};
            rec.adjustNum = static_cast<uint8_t>(BitReader_GetBits(r, 3));
            const int bits = kLocationBits[sequence][w == 0 ? 0 : 1];
            for (int i = 0; i < rec.adjustNum; ++i) {
                rec.level[i] = static_cast<uint8_t>(BitReader_GetBits(r, 4));
                rec.location[i] = static_cast<uint8_t>(BitReader_GetBits(r, bits));
            }
            // Without a slot the fields are still read, so that the reader ends up behind them.
            if (!slot) continue;
            // A record that does not fit is kept with no adjustments instead of failing the frame.
            if (!RecordFits(rec, AacDec_GainStretch(sequence, w, nullptr))) rec.adjustNum = 0;
            slot->records[band][w] = rec;
        }
    }
}

void AacDec_GainApply(int32_t* x, int length, const AacGainRecord& rec) {
    int pos = 0;
    // One extra pass handles the tail after the last change, which runs to the end at unity level.
    for (int i = 0; i <= rec.adjustNum; ++i) {
        const bool closing = i == rec.adjustNum;
        const int level = closing ? 4 : rec.level[i];
        const int at = closing ? length : rec.location[i] * 8;
        for (; pos < at && pos < length; ++pos) x[pos] = ShiftLevel(x[pos], level - 4);
        if (closing) break;
        const int next = i + 1 < rec.adjustNum ? rec.level[i + 1] : 4;
        // Over 8 samples the gain moves from 2^(4 - level) to 2^(4 - next), a factor of 2^(d / 8)
        // per sample. Level 6 to 4 starts at 512, or 0.25 in Q11, and d = 2 multiplies by 2^(1/4)
        // each time.
        const int d = level - next;
        // The shift rounds down to match d & 7: for d = -3 it gives -1 with remainder 5, and 5/8 -
        // 1 is -3/8.
        const int up = d >> 3;
        int64_t gain = int64_t{1} << (15 - level);  // Q11
        for (int j = 0; j < 8 && pos < length; ++j, ++pos) {
            // The first ramp sample still has the old level's gain, as the factor is updated after
            // use.
            x[pos] = Saturate((static_cast<int64_t>(x[pos]) * gain) >> 11);
            gain *= kTransition[d & 7];
            gain = up >= 0 ? (gain << up) >> 14 : gain >> (14 - up);
        }
    }
}

void AacDec_Ipqf(int32_t* data, int32_t* history, int32_t* work) {
    // The new values go right behind the copied history, so the taps can reach back past the start
    // of the frame with plain negative offsets.
    int32_t* e = work + kAacSsrHistory;
    const int32_t* b0 = data;
    const int32_t* b1 = data + kBand;
    const int32_t* b2 = data + 2 * kBand;
    const int32_t* b3 = data + 3 * kBand;
    // The first stage mixes the four bands sample by sample and interleaves the results. It has to
    // finish before the filter below starts overwriting data.
    for (int n = 0; n < kBand; ++n) {
        const int64_t a = Q16(b1[n], 54491) + Q16(b2[n], 36410);
        const int64_t b = Q16(b3[n], 64277) - Q16(b0[n], 12785);
        const int64_t l = a + Q16(b3[n], 12785) + Q16(b0[n], 64277);
        const int64_t m = Q16(b2[n], 54491) - Q16(b1[n], 36410) + b;
        const int64_t k = l - 2 * a + m;
        e[4 * n] = Saturate(k - 2 * m);
        e[4 * n + 1] = Saturate(l);
        e[4 * n + 2] = Saturate(k);
        e[4 * n + 3] = Saturate(m - 2 * b);
    }
    std::memcpy(work, history, kAacSsrHistory * sizeof(int32_t));
    // c * x for tap m of set j; the last pair's stored values are 65536 high.
    auto product = [](int j, int i, int64_t x) {
        const int64_t p = Q16(x, kPolyphase[j][i]);
        // Subtracting x removes the excess exactly: the stored 15775 acts as -49761.
        return i >= 22 ? p - x : p;
    };
    for (int k = 0; k < 1024; k += 4) {
        for (int j = 0; j < 2; ++j) {
            const int32_t* s = e + k + j;
            int64_t first = 0, second = 0;
            for (int m = 0; m < 12; ++m) {
                const int64_t xa = s[kTapA[m]], xb = s[kTapB[m]];
                // Both outputs share the same 24 input values; the second swaps the coefficients
                // within each pair and alternates its sign, which saves a second set of tables.
                first += product(j, 2 * m, xa) - product(j, 2 * m + 1, xb);
                const int64_t odd = product(j, 2 * m + 1, xa) + product(j, 2 * m, xb);
                second += (m & 1) ? -odd : odd;
            }
            // Outputs k + j and k + 3 - j: the e values they read lie at or
            // before k + j, and data is not e.
            data[k + j] = Saturate(first);
            data[k + 3 - j] = Saturate(second);
        }
    }
    // The newest values become the prefix of the next frame's filter input.
    std::memcpy(history, e + 1024 - kAacSsrHistory, kAacSsrHistory * sizeof(int32_t));
}

void AacDec_SsrSynthesis(int32_t* data, int32_t* overlap, int32_t* work, AacWindowRecord* window, AacSsrSlot* ssr) {
    if (!data || !overlap || !work || !window || !ssr) return;
    const int sequence = window->sequence & 3;
    const int prevShape = window->prevShape & 1;
    const int shape = window->shape & 1;
    int32_t* bands = work;            // band k of window w at 256 k + 32 w
    int32_t* transform = work + 1024;  // the transform core's work
    int entries = 0;
    for (int k = 0; k < kAacSsrBands; ++k) {
        int32_t* saved = overlap + 128 * k;
        // Band 0 has no gain record, so records[0] belongs to band 1.
        const AacGainRecord* rec = k > 0 ? ssr->records[k - 1] : nullptr;
        int lead = rec ? LeadingLevel(rec[0]) : 0;
        // The shifts of both windows add up: levels 6 and 5 give 2 + 1 = 3, a division by 8.
        if (rec && sequence == kAacLongStart) lead += LeadingLevel(rec[1]);
        if (sequence != kAacEightShort) {
            int32_t* x = data + kBand * k;
            // Odd bands have their lines in reverse order and are turned round before the
            // transform.
            if (k & 1) {
                for (int i = 0; i < kBand / 2; ++i) {
                    const int32_t t = x[i];
                    x[i] = x[kBand - 1 - i];
                    x[kBand - 1 - i] = t;
                }
            }
            AacDec_TransformCore(x, transform, kAacSize256);
            if (lead) {
                // Only the upper half of the transform output is scaled, and this has to happen
                // before windowing and overlap.
                for (int i = kBand / 2; i < kBand; ++i) x[i] = ShiftLevel(x[i], lead);
            }
            // The slope on this side is the one shared with the previous frame, hence its shape,
            // and the short slope after short windows.
            const int slopeCode = sequence == kAacLongStop ? kAacSize32 : kAacSize256;
            const AacRotation* slope = AacDec_WindowTable(prevShape, slopeCode, &entries);
            AacDec_WindowOverlap(x, saved, kBand, slope, entries);
        } else {
            int32_t* band = bands + kBand * k;
            for (int w = 0; w < 8; ++w) {
                int32_t* x = band + 32 * w;
                // Short input is ordered by window, then band: 128 values per window, 32 per band.
                // Results go to the work buffer because writing them to data now would destroy the
                // input of later bands.
                const int32_t* in = data + 128 * w + 32 * k;
                for (int i = 0; i < 32; ++i) x[i] = in[(k & 1) ? 31 - i : i];
            }
            for (int w = 0; w < 8; ++w) {
                int32_t* x = band + 32 * w;
                AacDec_TransformCore(x, transform, kAacSize32);
                if (w == 0 && lead) {
                    for (int i = 16; i < 32; ++i) x[i] = ShiftLevel(x[i], lead);
                }
                // Only the first short window meets the previous frame; the others overlap windows
                // of the current shape.
                const AacRotation* slope = AacDec_WindowTable(w == 0 ? prevShape : shape, kAacSize32, &entries);
                // Saved entries 0 to 111 are finished samples waiting for output, so the short
                // windows keep their overlap in the last 16.
                AacDec_WindowOverlap(x, saved + 112, 32, slope, entries);
            }
        }
    }
    if (sequence == kAacEightShort) {
        // Per band: the saved 112 samples, windows 0-3 and half of window 4;
        // the rest waits for the next frame.
        for (int k = 0; k < kAacSsrBands; ++k) {
            int32_t* saved = overlap + 128 * k;
            int32_t* band = bands + kBand * k;
            int32_t* out = data + kBand * k;
            std::memcpy(out, saved, 112 * sizeof(int32_t));
            std::memcpy(out + 112, band, 144 * sizeof(int32_t));
            // Samples 144 to 255 of the band are held back, so 112 + 144 = 256 leave per frame.
            // The copy to the output must come first, since it reads the old saved samples.
            std::memcpy(saved, band + 144, 112 * sizeof(int32_t));
        }
    }
    // Gains must be applied while the bands are still separate, before the filter mixes them.
    for (int k = 1; k < kAacSsrBands; ++k) {
        for (int w = 0; w < AacDec_GainWindows(sequence); ++w) {
            int start = 0;
            const int length = AacDec_GainStretch(sequence, w, &start);
            AacDec_GainApply(data + kBand * k + start, length, ssr->records[k - 1][w]);
        }
        ssr->previous[k - 1] = ssr->records[k - 1][AacDec_GainWindows(sequence) - 1];
    }
    AacDec_Ipqf(data, ssr->history, work);
    // Updated last, since the overlap above still needed the previous frame's shape.
    window->prevShape = window->shape;
    window->prevSequence = window->sequence;
}
