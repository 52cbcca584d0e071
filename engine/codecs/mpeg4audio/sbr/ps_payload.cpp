// Parametric stereo data: header, framing, IID and ICC envelopes, mapped to
// 20 parameter bands.
#include <algorithm>
#include <cstring>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_ps.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

// Turns one parametric stereo element from the bit reader into envelopes of IID and ICC indices on
// 20 bands with their slot borders, which Mpeg4Ps_Mix takes from the same Mpeg4PsState.
// Mpeg4Ps_Init must run first, as Mpeg4Ps_Parse needs the six codebooks and the zeroed history.
// Each envelope passes through ReadValues at its transmitted resolution and then through To20. Two
// histories last between frames: the transmitted values for time-direction deltas, and the last
// mapped envelope for frames that send none.
enum { kFIidDef, kTIidDef, kFIidFine, kTIidFine, kFIcc, kTIcc };

// The remainder keeps the lookup in range when iidMode still holds 6 or 7 from an earlier header
// and IID has since been disabled; the count is computed then but not used.
int BandCount(int mode) {
    static const int kCounts[6] = {10, 20, 34, 10, 20, 34};
    return kCounts[mode % 6];
}

// Division by 3 that truncates toward zero, exact for the sums of up to 45 either way that arise
// here: 44 gives 3784 >> 8 = 14, and -44 gives -15 + 1 = -14.
int Third(int x) { return ((x * 86) >> 8) + (x < 0 ? 1 : 0); }

// Parameters of one envelope in the transmitted resolution, from the
// previous envelope (time direction) or from zero (frequency direction).
void ReadValues(Mpeg4BitReader* r, const CodecHuffmanCodebook* fBook, const CodecHuffmanCodebook* tBook, int count,
                int lo, int hi, int8_t* prev, uint8_t* prevCount, int8_t* out) {
    const bool dt = BitReader_GetBit(r);
    int acc = 0;
    for (int b = 0; b < count; ++b) {
        const CodecHuffmanCodebook* cb = dt ? tBook : fBook;
        int32_t sym = CodecHuffman_Decode(cb, r);
        // The middle symbol of a book means no change; a failed decode (negative) also counts as
        // 0, so the predicted value stands.
        const int delta = sym < 0 ? 0 : sym - static_cast<int>(cb->count / 2);
        int v;
        if (dt) {
            // A previous envelope of another resolution is read at the matching position.
            const int pc = *prevCount ? *prevCount : count;
            // With 10 previous values and 20 now, band 7 starts from prev[3].
            v = prev[b * pc / count] + delta;
        } else {
            acc += delta;
            v = acc;
        }
        v = std::clamp(v, lo, hi);
        // The next delta builds on the clamped value: at a limit of 7, 6 + 3 is held at 7 and a
        // following -1 gives 6.
        if (!dt) acc = v;
        out[b] = static_cast<int8_t>(v);
    }
    std::memcpy(prev, out, count);
    *prevCount = static_cast<uint8_t>(count);
}

void To20(const int8_t* in, int count, int8_t* out) {
    if (count == 20) {
        std::memcpy(out, in, 20);
    } else if (count == 10) {
        for (int b = 0; b < 20; ++b) out[b] = in[b / 2];
    } else {
        Mpeg4Ps_Map34To20(in, out);
    }
}

}  // namespace

void Mpeg4Ps_Map34To20(const int8_t* in, int8_t* out) {
    out[0] = static_cast<int8_t>(Third(2 * in[0] + in[1]));
    out[1] = static_cast<int8_t>(Third(in[1] + 2 * in[2]));
    out[2] = static_cast<int8_t>(Third(2 * in[3] + in[4]));
    out[3] = static_cast<int8_t>(Third(in[4] + 2 * in[5]));
    out[4] = static_cast<int8_t>((in[6] + in[7]) / 2);
    out[5] = static_cast<int8_t>((in[8] + in[9]) / 2);
    out[6] = in[10];
    out[7] = in[11];
    out[8] = static_cast<int8_t>((in[12] + in[13]) / 2);
    out[9] = static_cast<int8_t>((in[14] + in[15]) / 2);
    out[10] = in[16];
    out[11] = in[17];
    out[12] = in[18];
    out[13] = in[19];
    out[14] = static_cast<int8_t>((in[20] + in[21]) / 2);
    out[15] = static_cast<int8_t>((in[22] + in[23]) / 2);
    out[16] = static_cast<int8_t>((in[24] + in[25]) / 2);
    out[17] = static_cast<int8_t>((in[26] + in[27]) / 2);
    out[18] = static_cast<int8_t>((in[28] + in[29] + in[30] + in[31]) / 4);
    out[19] = static_cast<int8_t>((in[32] + in[33]) / 2);
}

void Mpeg4Ps_Init(Mpeg4PsState* ps, const CodecHuffmanCodebook* const books[6]) {
    std::memset(ps, 0, sizeof *ps);
    // Only the pointers are kept, so the books must outlive ps; their order is that of the enum
    // above.
    for (int i = 0; i < 6; ++i) ps->books[i] = books[i];
}

int Mpeg4Ps_Parse(Mpeg4PsState* ps, Mpeg4BitReader* r) {
    int result = 1;
    bool valid = true;
    if (BitReader_GetBit(r)) {
        ps->headerSeen = 1;
        ps->enableIid = BitReader_GetBit(r);
        if (ps->enableIid) ps->iidMode = BitReader_GetBits(r, 3);
        ps->enableIcc = BitReader_GetBit(r);
        if (ps->enableIcc) ps->iccMode = BitReader_GetBits(r, 3);
        BitReader_GetBit(r);  // enable_ext: the extension is skipped with the extended data
    }
    // A mode above 5 stays in force (no envelopes) until a header mends it.
    if ((ps->enableIid && ps->iidMode > 5) || (ps->enableIcc && ps->iccMode > 5)) {
        valid = false;
        result = 0;
    }
    const int frameClass = BitReader_GetBit(r);
    const int numEnvIdx = BitReader_GetBits(r, 2);
    static const int kFixed[4] = {0, 1, 2, 4};
    const int numEnv = frameClass ? numEnvIdx + 1 : kFixed[numEnvIdx];
    int borders[kPsMaxEnvelopes];
    if (frameClass) {
        int prev = 0;
        for (int e = 0; e < numEnv; ++e) {
            const int pos = BitReader_GetBits(r, 5) + 1;
            // Each border lies at least one slot after the last and leaves one slot for each
            // envelope still to come, so the clamp bounds never cross: with four envelopes the
            // first ends at 29 or earlier.
            const int b = std::clamp(pos, prev + 1, 32 - (numEnv - 1 - e));
            borders[e] = b;
            prev = b;
        }
    } else {
        for (int e = 0; e < numEnv; ++e) borders[e] = (e + 1) * 32 / numEnv;
    }
    // The last envelope of the previous frame holds for all 32 slots. After an unusable mode the
    // envelope bits stay unread.
    if (!valid || numEnv == 0) {
        ps->numEnv = 1;
        ps->borders[0] = 32;
        std::memcpy(ps->iid[0], ps->lastIid, kPsBands);
        std::memcpy(ps->icc[0], ps->lastIcc, kPsBands);
        return result;
    }
    const bool fine = ps->iidMode >= 3;
    const int iidCount = BandCount(ps->iidMode);
    const int iccCount = BandCount(ps->iccMode);
    const int iidMax = fine ? 15 : 7;
    int8_t raw[34];
    for (int e = 0; e < numEnv; ++e) {
        if (ps->enableIid) {
            ReadValues(r, ps->books[fine ? kFIidFine : kFIidDef], ps->books[fine ? kTIidFine : kTIidDef], iidCount,
                       -iidMax, iidMax, ps->prevIid, &ps->prevIidCount, raw);
            To20(raw, iidCount, ps->iid[e]);
        } else {
            std::memset(ps->iid[e], 0, kPsBands);
        }
    }
    // ICC values follow all IID envelopes in the bitstream, so the two loops cannot be merged.
    for (int e = 0; e < numEnv; ++e) {
        if (ps->enableIcc) {
            ReadValues(r, ps->books[kFIcc], ps->books[kTIcc], iccCount, 0, 7, ps->prevIcc, &ps->prevIccCount, raw);
            To20(raw, iccCount, ps->icc[e]);
        } else {
            std::memset(ps->icc[e], 0, kPsBands);
        }
    }
    int n = numEnv;
    for (int e = 0; e < n; ++e) ps->borders[e] = static_cast<uint8_t>(borders[e]);
    // A variable grid may end early; its last envelope is repeated up to slot 32, so four sent
    // envelopes can become five.
    if (ps->borders[n - 1] < 32) {
        std::memcpy(ps->iid[n], ps->iid[n - 1], kPsBands);
        std::memcpy(ps->icc[n], ps->icc[n - 1], kPsBands);
        ps->borders[n] = 32;
        ++n;
    }
    ps->numEnv = static_cast<uint8_t>(n);
    std::memcpy(ps->lastIid, ps->iid[n - 1], kPsBands);
    std::memcpy(ps->lastIcc, ps->icc[n - 1], kPsBands);
    return result;
}
