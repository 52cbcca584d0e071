/*
 * Arithmetic decoding of single bits and of multi-valued symbols from a segment of limited length,
 * with checks on the tables that drive it. BsacArith_Start must run first: it copies the main
 * reader, loads the first 30 bits and moves the main reader past the segment. Each decode then
 * compares the value with a split of the range, keeps the chosen part and renormalises.
 */
#include <cstring>

#include "engine/codecs/mpeg4audio/bsac/bsac_decoder.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

// n bits of the segment (n <= 32), zeros past its end.
uint32_t ReadSegment(BsacArith* a, int n) {
    int real = n < a->unread ? n : a->unread;
    if (real < 0) real = 0;
    const uint32_t v = real ? BitReader_GetBitsLong(&a->reader, real) : 0;
    a->unread -= real;
    // Bits past the end count as zeros: asking for 8 with 3 left gives v << 5. The test avoids a
    // shift by 32, which is undefined.
    return n - real >= 32 ? 0 : v << (n - real);
}

// width: the chosen interval in value units (0 < width < 2^30).
void Renormalise(BsacArith* a, uint32_t width) {
    if (width == 0) width = 1;  // unreachable with checked tables
    // Moves the top bit of width to bit 29, so range ends up between 32768 and 65535. A width of
    // 2^27 is shifted by 2.
    const int shift = CountLeadingZeros(width) - 2;
    width <<= shift;
    a->value <<= shift;
    a->range = width >> 14;
    a->pending += shift;
    a->shifts += shift;
    // Up to 8 low bits of value may stay unread, because the binary split is a multiple of 256 and
    // those bits cannot change the comparison.
    if (a->pending > 8) {
        a->value |= ReadSegment(a, a->pending);
        a->pending = 0;
    }
}

bool Ascending(const CodecTableArray* t, uint32_t rows, uint32_t width) {
    if (!t || !t->ints || t->count != rows * width) return false;
    for (uint32_t r = 0; r < rows; ++r) {
        const int32_t* row = t->ints + r * width;
        // 16384 is 2^14, the scale by which Renormalise divides width, so a row must span exactly
        // 0 to 16384.
        if (row[0] != 0 || row[width - 1] != 16384) return false;
        for (uint32_t i = 1; i < width; ++i)
            if (row[i] < row[i - 1]) return false;
    }
    return true;
}

bool Probabilities(const CodecTableArray* t, uint32_t count) {
    if (!t || !t->ints || t->count != count) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (t->ints[i] < 0 || t->ints[i] > 64) return false;
    return true;
}

}  // namespace

bool BsacTables_FromSet(const CodecTableSet* set, BsacTables* tables) {
    std::memset(tables, 0, sizeof *tables);
    if (!set) return false;
    struct Row {
        const char* name;
        uint32_t rows, width;
        const int32_t** into;
    };
    const Row rows[] = {{"bsac_cband_si_cf", 32, 24, &tables->cbandCf}, {"bsac_scf_cf", 8, 129, &tables->scfCf},
                        {"bsac_ms_cf", 1, 3, &tables->msCf},           {"bsac_stereo_cf", 1, 5, &tables->stereoCf},
                        {"bsac_is_cf", 1, 65, &tables->isCf},          {"bsac_noise_cf", 1, 65, &tables->noiseCf}};
    for (const Row& r : rows) {
        const CodecTableArray* t = set->array(r.name);
        if (!Ascending(t, r.rows, r.width)) return false;
        *r.into = t->ints;
    }
    const CodecTableArray* sig = set->array("bsac_sig_prob");
    const CodecTableArray* mag = set->array("bsac_mag_prob");
    if (!Probabilities(sig, 16 * 8) || !Probabilities(mag, 16 * 16)) return false;
    tables->sigProb = sig->ints;
    tables->magProb = mag->ints;
    return true;
}

void BsacArith_Start(BsacArith* a, Mpeg4BitReader* main, int32_t segmentBits) {
    if (segmentBits < 0) segmentBits = 0;
    a->reader = *main;
    a->segmentBits = segmentBits;
    a->unread = segmentBits;
    a->shifts = 0;
    a->pending = 0;
    const int first = segmentBits < 30 ? segmentBits : 30;
    // A short segment is left-aligned: 10 bits are moved up by 20.
    a->value = ReadSegment(a, first) << (30 - first);
    a->range = 0x10000;
    BitReader_SkipBits(main, segmentBits);
}

int BsacDecodeBinary(BsacArith* a, int p) {
    if (p < 0) p = 0;
    if (p > 64) p = 64;
    // p is the share of a 0 bit in 64ths; p = 32 with the starting range gives 2^29, half of 2^30.
    const uint32_t threshold = static_cast<uint32_t>(p) * a->range << 8;
    if (a->value < threshold) {
        Renormalise(a, threshold);
        return 0;
    }
    a->value -= threshold;
    Renormalise(a, static_cast<uint32_t>(64 - p) * a->range << 8);
    return 1;
}

int BsacDecodeBinaryEnd(BsacArith* a, int p) {
    int left = BsacArith_BitsLeft(a);
    if (left <= 5) {
        if (left < 0) left = 0;
        // Near the end p is held between q and 64 - q: with 3 bits left q is 8, so p stays within
        // 8 to 56. With none left p becomes 64.
        const int q = 64 >> left;
        if (q >= p) p = q;
        else if (p > 64 - q) p = 64 - q;
    }
    return BsacDecodeBinary(a, p);
}

int BsacArith_Symbol(BsacArith* a, const int32_t* cf, int count) {
    // The division below needs the exact value, so bits still pending are fetched first.
    if (a->pending) {
        a->value |= ReadSegment(a, a->pending);
        a->pending = 0;
    }
    const uint32_t target = a->value / a->range;
    int lo = 0, hi = count;  // cf[lo] <= target < cf[hi]
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        // Taking the upper half on equality steps over empty intervals, where neighbouring entries
        // are the same.
        if (static_cast<uint32_t>(cf[mid]) <= target) lo = mid;
        else hi = mid;
    }
    a->value -= static_cast<uint32_t>(cf[lo]) * a->range;
    Renormalise(a, static_cast<uint32_t>(cf[lo + 1] - cf[lo]) * a->range);
    return lo;
}
