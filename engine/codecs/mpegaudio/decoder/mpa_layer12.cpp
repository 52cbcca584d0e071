// Layers I and II: allocation, scale factor selection, scale factors and
// the requantised samples.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/decoder/mpa_decoder_state.h"

namespace {


// floor((2 / L) * 2^(-r/3) * 2^31) by quantiser levels: index b for
// L = 2^b - 1 (b = 2..16), 17..19 for 3, 5, 9 levels.
struct Multipliers {
    // The constructor fills rows 2 to 19 only. Class 0 means an uncoded band, and Scale returns
    // for it before it looks here.
    int64_t m[20][3];
    Multipliers() {
        for (int k = 2; k < 20; ++k) {
            const double levels = k <= 16 ? std::ldexp(1.0, k) - 1.0 : (k == 17 ? 3.0 : k == 18 ? 5.0 : 9.0);
            for (int r = 0; r < 3; ++r)
                m[k][r] = static_cast<int64_t>(std::floor(2.0 / levels * std::exp2(-r / 3.0) * 2147483648.0));
        }
    }
};

const Multipliers& Mult() {
    static const Multipliers table;
    return table;
}

// The class of a layer II allocation value: 2..16 bits ungrouped, 17..19
// grouped 3, 5, 9 levels.
int ClassOfLevels(uint32_t levels) {
    switch (levels) {
        case 3: return 17;
        case 5: return 18;
        case 9: return 19;
        default: {
            // The smallest width whose all-ones value reaches levels: 7 gives 3 bits, 15 gives 4,
            // 65535 gives 16.
            int b = 0;
            while ((1u << b) - 1 < levels) ++b;
            return b;
        }
    }
}

// The shift by 5 takes the 2^31 multiplier to 2^26, so index 0 stands for a scale factor of 2.0 on
// the 2^25 scale, and each further 3 steps halve it. Sample 1 of class 2: 1431655765 >> 5 =
// 44739242, which is 2/3 * 2.0; with index 3 the shift is 6 and the result 22369621.
int32_t Scale(int32_t sample, int cls, int index) {
    if (cls == 0) return 0;
    const int f = index / 3, r = index % 3;
    const int64_t v = (static_cast<int64_t>(sample) * Mult().m[cls][r]) >> (f + 5);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// What the chunks of one layer I or II frame share: the quantiser class
// and the scale factor indices of every coded band.
struct MpaLayer12Frame {
    // From subband bound on, both channels share one set of sample codes; sblimit is the first
    // subband without any.
    int layer, channels, sblimit, bound;
    const uint8_t (*cls)[2][32];
    const uint8_t (*index)[2][32][3];
};

// Chunk part of the frame (a layer I frame is one, a layer II frame three
// of four granules) into its 384 subband samples a channel.
int MpaDec_DecodeLayer12Part(MpaDecState* d, MpaBitReader* in, const MpaLayer12Frame& f, int part) {
    const int perGranule = f.layer == 1 ? 1 : 3;
    const int first = f.layer == 1 ? 0 : 4 * part, last = f.layer == 1 ? 12 : 4 * part + 4;
    const uint8_t(&cls)[2][32] = *f.cls;
    const uint8_t(&index)[2][32][3] = *f.index;
    for (int g = first; g < last; ++g) {
        for (int sb = 0; sb < f.sblimit; ++sb) {
            for (int ch = 0; ch < (sb < f.bound ? f.channels : 1); ++ch) {
                const int c = cls[ch][sb];
                if (!c) continue;
                int32_t q[3];
                if (c <= 16) {
                    for (int i = 0; i < perGranule; ++i)
                        q[i] = static_cast<int32_t>(MpaBits_Read(in, c)) + 1 - (1 << (c - 1));
                } else {
                    static const int kHalf[3] = {1, 2, 4};
                    static const int kBits[3] = {5, 7, 10};
                    const int half = kHalf[c - 17], n = 2 * half + 1;
                    // One code carries three samples as digits in base n, the first sample lowest.
                    // For class 17, code 14 = 2 + 1 * 3 + 1 * 9 gives the samples 1, 0, 0.
                    uint32_t code = MpaBits_Read(in, kBits[c - 17]);
                    for (int i = 0; i < 3; ++i) {
                        q[i] = static_cast<int32_t>(code % n) - half;
                        code /= n;
                    }
                }
                for (int i = 0; i < perGranule; ++i) {
                    const int slot = perGranule * g + i;
                    d->subbands[ch][sb][slot] = Scale(q[i], c, index[ch][sb][part]);
                    // The shared code is scaled again with the right channel's own scale factor,
                    // so the two channels may still differ in level.
                    if (sb >= f.bound && f.channels == 2) d->subbands[1][sb][slot] = Scale(q[i], c, index[1][sb][part]);
                }
            }
        }
    }
    return 384;
}

}  // namespace

// The fields must be read in stream order: all allocations, all selections, all scale factors,
// then samples. Reading starts behind the header and the CRC word, which is stepped over without a
// check.
int MpaDec_DecodeLayer12(MpaDecState* d, uint32_t h, const uint8_t* data, int length) {
    using namespace mpa_header;
    MpaBitReader in{data, 8 * length, 32 + (Protected(h) ? 16 : 0)};
    const int layer = Layer(h);
    const int mode = Mode(h);
    const int channels = mode == 3 ? 1 : 2;
    int sblimit = 32;
    MpaAllocTableId table = kMpaAllocHigh;
    if (layer == 2) {
        int rate = MpaHdr_Bitrate(h);
        // A rate of 0 chooses the allocation table as 192 kbit/s per channel would.
        if (rate == 0) rate = 192 * (channels == 2 ? 2 : 1);
        const int perChannel = channels == 2 ? rate / 2 : rate;
        MpaTable_Layer2Choice(Version(h) == 3 ? 1 : 0, SamplingIndex(h), perChannel, &table, &sblimit);
    }
    // For a single channel the bound is 0, so every loop below takes its one-channel path and the
    // copies to channel 1 stay off. In joint stereo a mode extension of 2 gives 12.
    int bound = channels == 1 ? 0 : sblimit;
    if (mode == 1) bound = std::min(4 * ModeExtension(h) + 4, sblimit);
    uint8_t cls[2][32] = {};
    for (int sb = 0; sb < sblimit; ++sb) {
        int nbal = 4;
        const Mp2AllocTable* row = nullptr;
        if (layer == 2) {
            row = MpaTable_AllocRow(table, sb);
            nbal = row->nbal;
        }
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
            const uint32_t code = MpaBits_Read(&in, nbal);
            int c = 0;
            if (code) c = layer == 1 ? (code == 15 ? 16 : static_cast<int>(code) + 1) : ClassOfLevels(row->levels[code - 1]);
            cls[ch][sb] = static_cast<uint8_t>(c);
            // Selections and scale factors are still sent per channel above the bound, so channel
            // 1 needs the class too.
            if (sb >= bound && channels == 2) cls[1][sb] = static_cast<uint8_t>(c);
        }
    }
    uint8_t scfsi[2][32] = {};
    if (layer == 2)
        for (int sb = 0; sb < sblimit; ++sb)
            for (int ch = 0; ch < channels; ++ch)
                if (cls[ch][sb]) scfsi[ch][sb] = static_cast<uint8_t>(MpaBits_Read(&in, 2));
    uint8_t index[2][32][3] = {};
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < channels; ++ch) {
            if (!cls[ch][sb]) continue;
            uint8_t* e = index[ch][sb];
            if (layer == 1) {
                e[0] = e[1] = e[2] = static_cast<uint8_t>(MpaBits_Read(&in, 6));
                continue;
            }
            // The selection tells which of the three parts share an index: none, the first two,
            // all, or the last two.
            switch (scfsi[ch][sb]) {
                case 0: e[0] = MpaBits_Read(&in, 6), e[1] = MpaBits_Read(&in, 6), e[2] = MpaBits_Read(&in, 6); break;
                case 1: e[0] = e[1] = MpaBits_Read(&in, 6), e[2] = MpaBits_Read(&in, 6); break;
                case 2: e[0] = e[1] = e[2] = MpaBits_Read(&in, 6); break;
                default: e[0] = MpaBits_Read(&in, 6), e[1] = e[2] = MpaBits_Read(&in, 6); break;
            }
        }
    // The sample loop writes coded bands only, and just 12 slots for layer I; the rest must not
    // keep the last frame's samples.
    MpaDec_ZeroWords(&d->subbands[0][0][0], 2 * 32 * 36);
    const MpaLayer12Frame frame{layer, channels, sblimit, bound, &cls, &index};
    const int parts = layer == 1 ? 1 : 3;
    for (int part = 0; part < parts; ++part) MpaDec_DecodeLayer12Part(d, &in, frame, part);
    // The reader gives zeros past the end, so one check after the loops is enough. The subbands
    // are already overwritten by then.
    if (MpaBits_BitsToFrameEnd(&in) < 0) return -3;
    return layer == 1 ? 12 : 36;
}
