// Layer III: side information, the bit reservoir, scale factors, Huffman
// decoding with requantisation, stereo, short-block reordering, alias
// reduction and the inverse MDCT into the subband samples.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpegaudio/decoder/mpa_decoder_state.h"
#include "engine/codecs/mpegaudio/common/mpa_dct32.h"
#include "engine/codecs/mpegaudio/decoder/mpa_imdct.h"

namespace {

using namespace mpa_header;


// Requantisation tables on the 2^25 scale.
struct Magnitudes {
    // The largest entry, 15^(4/3) * 2^(3/4) = 62.2 times 2^25, still lies below 2^31, so the
    // tables can also be shifted as signed words.
    uint32_t small[4][16];
    // n^(4/3) on the 2^21 scale for n = 15..130, at index n - 15. The lower scale makes room for
    // 130^(4/3), about 659.
    int32_t large[116];
    // 2^(f/4) in Q15, for the quarter steps of the gain that a shift cannot express.
    int32_t frac[4] = {32768, 38968, 46341, 55109};
    Magnitudes() {
        for (int f = 0; f < 4; ++f)
            for (int x = 0; x < 16; ++x)
                small[f][x] = static_cast<uint32_t>(std::llround(std::pow(x, 4.0 / 3.0) * std::exp2(f / 4.0) * 33554432.0));
        for (int n = 15; n <= 130; ++n) large[n - 15] = static_cast<int32_t>(std::floor(std::pow(n, 4.0 / 3.0) * 2097152.0));
    }
};

const Magnitudes kMag;

const Magnitudes& Mag() { return kMag; }

// x >> s, 0 for shifts outside 0..31.
inline int64_t ShiftOrZero(int64_t x, int s) { return s < 0 || s > 31 ? 0 : x >> s; }

// The gain comes split up: fs is its quarter-step rest, s the shift for small[] and l the shift
// for large[], which is 4 less because that table is on a scale 4 bits lower. A shift outside
// 0..31 gives 0, so no gain can shift by an undefined amount.
int32_t Magnitude(int value, bool linbits, int fs, int s, int l) {
    const Magnitudes& m = Mag();
    if (!linbits || value < 15) return static_cast<int32_t>(ShiftOrZero(m.small[fs][value], s));
    if (value <= 130) return static_cast<int32_t>(ShiftOrZero((int64_t(m.large[value - 15]) * m.frac[fs]) >> 15, l));
    // Values above 130 are interpolated from the table at p / 64, with p / 64 at least 16. Below
    // 1024 the value is first multiplied by 8 to keep more precision.
    const int p = value < 1024 ? 8 * value : value;
    const int i = p / 64 - 15, t = p % 64, w = 64 - t;
    const int64_t t0 = m.large[i], t1 = m.large[i + 1], t2 = m.large[i + 2];
    // A parabola through three neighbouring entries, w / 64 of a step below the middle one; w = 64
    // gives exactly t0. Value 200 has p = 1600, so t0 is the entry for 25 and w is 64.
    const int64_t q = (((((t0 + t2 - 2 * t1) * w) >> 6) + t0 - t2) * w >> 7) + t1;
    // The table was read at value / 8 or value / 64, and 8^(4/3) = 16 and 64^(4/3) = 256, hence 4
    // or 8 bits less shift.
    return static_cast<int32_t>(ShiftOrZero((q * m.frac[fs]) >> 15, value < 1024 ? l - 4 : l - 8));
}

// Bit reader over one channel's part2_3 data, copied out of the main data:
// reads past its end see zero bits. A 64-bit cache, most significant bit
// next, refilled eight bytes at a time.
struct Part23 {
    // A 12-bit part2_3_length reaches at most 4095 bits, or 512 bytes. The 16 bytes left over stay
    // zero for reads past the end.
    uint8_t bytes[528];
    uint64_t cache;
    int count;  // valid bits in cache
    const uint8_t* next;
    int position;  // bits taken
    int limit;     // part2_3_length
    int byteCount;
    void Load(const uint8_t* main, int start, int length) {
        byteCount = (length + 7) / 8;
        // Bytes from start's byte on, shifted by its bit offset; the bits
        // past length cleared.
        const uint8_t* from = main + (start >> 3);
        const int shift = start & 7;
        if (shift == 0) {
            std::memcpy(bytes, from, byteCount);
        } else {
            // Counts the source bytes the data really touches, so that the last step takes no byte
            // behind them. With shift 3 and length 10 that is 2 bytes, and the second output byte
            // is completed with zeros.
            const int sourceBytes = (shift + length + 7) / 8;
            for (int i = 0; i < byteCount; ++i) {
                const unsigned following = i + 1 < sourceBytes ? from[i + 1] : 0;
                bytes[i] = static_cast<uint8_t>((from[i] << shift) | (following >> (8 - shift)));
            }
        }
        // With length 10 the mask is 0xC0, which keeps the two bits that belong to the last byte.
        if (length & 7) bytes[byteCount - 1] &= static_cast<uint8_t>(0xFF00 >> (length & 7));
        std::memset(bytes + byteCount, 0, sizeof bytes - byteCount);
        limit = length;
        cache = 0;
        count = 0;
        next = bytes;
        position = 0;
        Refill();
    }
    // At least 56 bits in the cache. Past the last 8 bytes only zeros are
    // left (byteCount <= 512), which the cache already shifts in.
    void Refill() {
        if (next + 8 <= bytes + sizeof bytes) {
            uint64_t v;
            std::memcpy(&v, next, 8);
            // Bits that fit only as part of a byte are put in as well but not counted. The next
            // refill ORs the same bits onto them, which changes nothing.
            cache |= __builtin_bswap64(v) >> count;
            // Advances by the whole bytes that fitted. With count 10 that is 53 >> 3 = 6 bytes,
            // and 10 | 56 = 58 is the 10 + 48 bits now valid.
            next += (63 - count) >> 3;
            count |= 56;
        } else {
            count = 63;
        }
    }
    uint32_t Peek(int n) const { return static_cast<uint32_t>(cache >> (64 - n)); }
    void Skip(int n) {
        cache <<= n;
        count -= n;
        position += n;
    }
    int Position() const { return position; }
    // n <= 32.
    uint32_t Read(int n) {
        // Peek(0) would shift the cache by 64, which is undefined.
        if (!n) return 0;
        if (count < n) Refill();
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    // One codeword through the lookup BuildLookup put at pool + start: its
    // payload.
    uint32_t Decode(const uint32_t* pool, int start, int width) {
        // Does not refill, so the caller must have enough bits in the cache for the longest code.
        // Each link uses up the whole width of its level; the leaf uses only the bits its code has
        // there, and the rest stay for the next read.
        uint32_t e = pool[start + Peek(width)];
        while (!(e >> 31)) {
            Skip(width);
            width = e & 15;
            e = pool[(e >> 4) + Peek(width)];
        }
        Skip(e & 15);
        return (e >> 4) & 0xFFFF;
    }
};

// Huffman lookups: a level indexed by its next width bits holds leaves
// (bit 31; payload in bits 4..19, the bits of this level the code uses in
// bits 0..3) or links (next level's offset in bits 4..30, its width in bits
// 0..3). Bits forming no code decode to payload 0, taking the level's bits.
constexpr int kFirstWidth = 8, kLevelWidth = 6;

struct HuffmanCode {
    uint32_t bits;  // the low length bits, first bit most significant
    int length;
    uint32_t payload;
};

// Appends one level and, by recursion, the levels below it, and returns the level's offset in out.
// The codes passed in are what is left of them after the bits of the levels above.
int FillLevel(const std::vector<HuffmanCode>& codes, int width, std::vector<uint32_t>& out) {
    const int base = static_cast<int>(out.size());
    // Every slot starts as a leaf with payload 0 and the full width, so slots that no code claims
    // still end the search and move the reader on.
    out.resize(base + (size_t(1) << width), 0x80000000u | uint32_t(width));
    std::vector<std::vector<HuffmanCode>> longer(size_t(1) << width);
    for (const HuffmanCode& c : codes) {
        if (c.length <= width) {
            // A short code owns each slot that begins with it. At width 8 the code 101 fills the
            // 32 slots from 160 to 191.
            const uint32_t first = c.bits << (width - c.length);
            for (uint32_t i = 0; i < (1u << (width - c.length)); ++i)
                out[base + first + i] = 0x80000000u | (c.payload << 4) | uint32_t(c.length);
        } else {
            const int rest = c.length - width;
            // The leading width bits select the slot and the tail goes to the next level. An
            // 11-bit code at width 8 leaves 3 bits.
            longer[c.bits >> rest].push_back({c.bits & ((1u << rest) - 1), rest, c.payload});
        }
    }
    for (size_t prefix = 0; prefix < longer.size(); ++prefix) {
        if (longer[prefix].empty()) continue;
        int deepest = 0;
        for (const HuffmanCode& c : longer[prefix]) deepest = std::max(deepest, c.length);
        const int sub = std::min(deepest, kLevelWidth);
        const int at = FillLevel(longer[prefix], sub, out);
        // The link is written by index after the call, because the recursion resizes out and may
        // move its storage.
        out[base + prefix] = (uint32_t(at) << 4) | uint32_t(sub);
    }
    return base;
}

// cb's lookup appended to pool: its offset, or -1 when the pool is full.
// Payload: x | y << 4 for pairs, the nonzero flags of v, w, x, y (bit 0 v)
// for quadruples.
int BuildLookup(const CodecHuffmanCodebook* cb, int size, std::vector<uint32_t>& pool, int* width) {
    std::vector<HuffmanCode> codes;
    int longest = 1;
    for (uint32_t i = 0; i < cb->count; ++i) {
        const CodecHuffmanEntry& e = cb->entries[i];
        uint32_t payload;
        // A pair symbol is x * size + y: with size 16, symbol 35 is x = 2, y = 3 and gives payload
        // 0x32. Size 0 marks the quadruple tables.
        if (size) {
            payload = uint32_t(e.symbol / size) | uint32_t(e.symbol % size) << 4;
        } else {
            int q[4] = {0, 0, 0, 0};
            CodecHuffman_Unpack(cb, e.symbol, q);
            payload = (q[0] ? 1u : 0u) | (q[1] ? 2u : 0u) | (q[2] ? 4u : 0u) | (q[3] ? 8u : 0u);
        }
        codes.push_back({e.code, e.length, payload});
        longest = std::max<int>(longest, e.length);
    }
    *width = std::min(longest, kFirstWidth);
    const int at = FillLevel(codes, *width, pool);
    // The limit applies to all lookups built so far together, since they are copied into one fixed
    // array.
    return pool.size() > size_t(kMpaHuffmanPool) ? -1 : at;
}

// MPEG-1 slen by scalefac_compress.
constexpr uint8_t kSlen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
constexpr uint8_t kSlen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
// Band-list entries per scale factor group for long, short and mixed blocks: 21, 36 and 35 in all.
// The top band, three entries for short blocks, has no scale factor of its own.
constexpr uint8_t kMpeg1Partitions[3][4] = {{6, 5, 5, 5}, {9, 9, 6, 12}, {8, 9, 6, 12}};
// Added to the scale factors of long blocks when preflag is set.
constexpr uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// Lower rates: slen ranges and offsets by row (1..6).
constexpr uint8_t kRanges[6][4] = {{5, 5, 4, 4}, {5, 5, 4, 1}, {4, 3, 1, 1}, {5, 6, 6, 1}, {4, 4, 4, 1}, {4, 3, 1, 1}};
// First scalefac_compress value of each row. Rows 0 to 2 split 0..511 at 400 and 500; rows 3 to 5,
// for the intensity-coded right channel, split the halved value at 180 and 244.
constexpr int kRowOffsets[6] = {0, 400, 500, 0, 180, 244};

// Intensity factors, Q15.
constexpr int32_t kIsMpeg1[2][7][2] = {
    {{0, 32768}, {6925, 25843}, {11994, 20774}, {16384, 16384}, {20774, 11994}, {25843, 6925}, {32768, 0}},
    {{0, 46341}, {9793, 36548}, {16962, 29379}, {23170, 23170}, {29379, 16962}, {36548, 9793}, {46341, 0}}};
// Powers of 2^(-1/4) in Q15. The second row is larger by sqrt(2) and is used with mid/side on, to
// undo the 2 quarter steps that MpaDec_ReadScalefactors then takes off every gain.
constexpr int32_t kIsLsf[2][4] = {{32768, 27554, 23170, 19484}, {46341, 38968, 32768, 27554}};

// Windows of the inverse MDCT by block type (2: none, short blocks use
// shortWindow on each window).
struct Imdct {
    float window[4][36];
    float shortWindow[12];
    Imdct() {
        for (int i = 0; i < 36; ++i) {
            const double sine = std::sin(M_PI / 36 * (i + 0.5));
            double start = sine, stop = sine;
            // The start window keeps the long rise, then stays at 1 for 6 taps, falls along the
            // short sine for 6 and is 0 for the last 6. The stop window is its mirror image.
            if (i >= 18) start = i < 24 ? 1.0 : i < 30 ? std::sin(M_PI / 12 * (i - 18 + 0.5)) : 0.0;
            if (i < 18) stop = i < 6 ? 0.0 : i < 12 ? std::sin(M_PI / 12 * (i - 6 + 0.5)) : 1.0;
            window[0][i] = static_cast<float>(sine);
            window[1][i] = static_cast<float>(start);
            window[3][i] = static_cast<float>(stop);
            window[2][i] = 0.0f;
        }
        for (int i = 0; i < 12; ++i) shortWindow[i] = static_cast<float>(std::sin(M_PI / 12 * (i + 0.5)));
    }
};

const Imdct kImdct;

// Alias-reduction butterflies: cs = 1 / sqrt(1 + c^2), ca = c cs.
struct Alias {
    // cs^2 + ca^2 = 1, so each butterfly is a rotation and keeps the energy of its two lines.
    float cs[8], ca[8];
    Alias() {
        const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
        for (int i = 0; i < 8; ++i) {
            const double s = 1.0 / std::sqrt(1.0 + c[i] * c[i]);
            cs[i] = static_cast<float>(s);
            ca[i] = static_cast<float>(c[i] * s);
        }
    }
};

const Alias& AliasTable() {
    static const Alias table;
    return table;
}

// Runs only when the band table changes. A 0 closes each list, so no width may be 0;
// MpaDec_Layer3Setup refuses such tables.
void BuildLists(MpaLayer3State* s, int index) {
    const MpaLayer3Tables& t = s->tables;
    for (int b = 0; b < 22; ++b) s->longList[b] = t.longWidths[index][b];
    s->longList[22] = 0;
    for (int b = 0; b < 13; ++b)
        for (int w = 0; w < 3; ++w) s->shortList[3 * b + w] = t.shortWidths[index][b];
    s->shortList[39] = 0;
    const int longBands = index >= 6 ? 8 : 6;
    int n = 0;
    for (int b = 0; b < longBands; ++b) s->mixedList[n++] = t.longWidths[index][b];
    // Entry 9 is the first window of short band 3, where the short part of a mixed block begins.
    for (int i = 9; i < 39; ++i) s->mixedList[n++] = s->shortList[i];
    s->mixedList[n] = 0;
    s->bandTable = index;
}

const uint16_t* BandList(const MpaLayer3State* s, const MpaGranuleInfo& g) {
    if (!g.short_entries) return s->longList;
    return g.long_bands ? s->mixedList : s->shortList;
}

// Side information into the records; main_data_begin or -1.
int MpaDec_ReadSideInfo(MpaGranuleInfo* records, MpaBitReader& in, uint32_t h) {
    const bool mpeg1 = Version(h) == 3;
    const int nch = Mode(h) == 3 ? 1 : 2;
    int mainDataBegin;
    uint8_t scfsi[2] = {0, 0};
    if (mpeg1) {
        mainDataBegin = static_cast<int>(MpaBits_Read(&in, 9));
        // Private bits and scfsi are read at once: 5 + 4 bits for one channel, 3 + 8 for two. The
        // scfsi bits are the low ones, channel 0 in the higher nibble.
        const uint32_t bits = MpaBits_Read(&in, 2 * nch + 7);
        for (int ch = 0; ch < nch; ++ch) scfsi[ch] = static_cast<uint8_t>((bits >> (4 * (nch - 1 - ch))) & 15);
    } else {
        // Eight bits of main_data_begin, then one private bit per channel, which the shift drops.
        mainDataBegin = static_cast<int>(MpaBits_Read(&in, 8 + nch) >> nch);
    }
    const int granules = mpeg1 ? 2 : 1;
    for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < nch; ++ch) {
            MpaGranuleInfo& g = records[gr * nch + ch];
            // Starts from a cleared record, because fields such as short_entries, table_select[2]
            // and scfsi are set on some paths only.
            g = MpaGranuleInfo{};
            g.part2_3_length = static_cast<uint16_t>(MpaBits_Read(&in, 12));
            g.big_values = static_cast<uint16_t>(MpaBits_Read(&in, 9));
            // 288 pairs are all 576 lines.
            if (g.big_values > 288) return -1;
            g.global_gain = static_cast<uint8_t>(MpaBits_Read(&in, 8));
            g.scalefac_compress = static_cast<uint16_t>(MpaBits_Read(&in, mpeg1 ? 4 : 9));
            g.long_bands = 22;
            if (MpaBits_Read(&in, 1)) {
                g.block_type = static_cast<uint8_t>(MpaBits_Read(&in, 2));
                g.mixed_block_flag = static_cast<uint8_t>(MpaBits_Read(&in, 1));
                if (g.block_type == 0) return -1;
                // A region covers its count plus one list entries, so region 0 has 8 here, or 9
                // for pure short blocks (three bands of three windows). The 63 lies beyond the end
                // of any list, so region 2 is not reached.
                g.region_count[0] = 7;
                g.region_count[1] = 63;
                if (g.block_type == 2) {
                    if (g.mixed_block_flag) {
                        g.long_bands = mpeg1 ? 8 : 6;
                        g.short_entries = 30;
                    } else {
                        g.long_bands = 0;
                        g.short_entries = 39;
                        g.region_count[0] = 8;
                    }
                }
                g.table_select[0] = static_cast<uint8_t>(MpaBits_Read(&in, 5));
                g.table_select[1] = static_cast<uint8_t>(MpaBits_Read(&in, 5));
                g.subblock_gain = static_cast<uint16_t>(MpaBits_Read(&in, 9));
            } else {
                for (int r = 0; r < 3; ++r) g.table_select[r] = static_cast<uint8_t>(MpaBits_Read(&in, 5));
                g.region_count[0] = static_cast<uint8_t>(MpaBits_Read(&in, 4));
                g.region_count[1] = static_cast<uint8_t>(MpaBits_Read(&in, 3));
            }
            g.region_count[2] = 63;
            if (mpeg1) {
                g.flags = static_cast<uint8_t>(MpaBits_Read(&in, 3));
            } else {
                g.flags = static_cast<uint8_t>(MpaBits_Read(&in, 2));
                const bool intensityRight = ch == 1 && (ModeExtension(h) & 1) && Mode(h) == 1;
                // The lower rates send no preflag bit; it follows from the third range of
                // scalefac_compress, which does not exist for an intensity-coded right channel.
                if (g.scalefac_compress >= 500 && !intensityRight) g.flags |= 4;
            }
        }
    if (mpeg1)
        for (int ch = 0; ch < nch; ++ch) {
            // Scale factors can be reused only if both granules have long blocks, since the
            // entries of short blocks mean other bands.
            const bool shortBlocks = records[ch].block_type == 2 || records[nch + ch].block_type == 2;
            records[nch + ch].scfsi = shortBlocks ? 0 : scfsi[ch];
        }
    return mainDataBegin;
}

// Scale factors into one gain exponent per band-list entry; the store keeps
// the transmitted values (255 for a maximum at the lower rates).
void MpaDec_ReadScalefactors(uint8_t* store, Part23& in, const MpaGranuleInfo& g, int32_t* gains, const MpaLayer3Tables& t,
                      uint32_t h, int ch) {
    const bool mpeg1 = Version(h) == 3;
    // Column of the partition tables: 0 long, 1 short, 2 mixed.
    const int column = !g.short_entries ? 0 : g.long_bands ? 2 : 1;
    int slen[4];
    const uint8_t* groups;
    uint8_t reuse = 0;
    if (mpeg1) {
        const int c = g.scalefac_compress & 15;
        slen[0] = slen[1] = kSlen1[c];
        slen[2] = slen[3] = kSlen2[c];
        groups = kMpeg1Partitions[column];
        reuse = g.scfsi;
    } else {
        int v = g.scalefac_compress;
        int row = 0;
        if (ch == 1 && Mode(h) == 1 && (ModeExtension(h) & 1)) {
            // The bit dropped here is the intensity scale, which MpaDec_IntensityStereo reads from
            // the same field.
            v >>= 1;
            row = 3;
        }
        const int first = row;
        for (; row < first + 2; ++row)
            if (v < kRowOffsets[row + 1]) break;
        // The rest is a mixed-radix number with slen[3] as its lowest digit. Value 410 is in row 1
        // with rest 10: 10 % 1 = 0, 10 % 4 = 2, then 2 % 5 = 2 and 0, so slen is 0, 2, 2, 0.
        v -= kRowOffsets[row];
        const uint8_t* r = kRanges[row];
        slen[3] = v % r[3], v /= r[3];
        slen[2] = v % r[2], v /= r[2];
        slen[1] = v % r[1], v /= r[1];
        slen[0] = v;
        groups = t.partitions[row][column];
    }
    const int entries = g.long_bands + g.short_entries;
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        // The highest of the four scfsi bits belongs to group 0.
        const bool copy = (reuse >> (3 - k)) & 1;
        for (int i = 0; i < groups[k] && n < 39; ++i, ++n) {
            if (copy) {
                // store still holds the first granule's raw values, without preflag or gain, so
                // the steps below apply to them as to fresh ones.
                gains[n] = store[n];
                continue;
            }
            const int v = slen[k] ? static_cast<int>(in.Read(slen[k])) : 0;
            gains[n] = v;
            // At the lower rates the largest value a width can hold marks an illegal intensity
            // position. The 255 makes it fail the range test in MpaDec_IntensityStereo, while the
            // gain uses the value as sent.
            store[n] = static_cast<uint8_t>(!mpeg1 && slen[k] && v == (1 << slen[k]) - 1 ? 255 : v);
        }
    }
    for (int i = n; i < 39; ++i) store[i] = 0;
    for (int i = n; i < entries; ++i) gains[i] = 0;
    const int scale = (g.flags >> 1) & 1;
    if (g.short_entries) {
        for (int i = g.long_bands; i < entries; ++i) {
            const int w = (i - g.long_bands) % 3;
            // The shift here and the factor 2^(scale + 1) at the end together give 8 quarter
            // steps, a factor of 1/4, per unit of subblock gain, whatever the scale is.
            gains[i] += ((g.subblock_gain >> (3 * (2 - w))) & 7) << (2 - scale);
        }
    } else if (g.flags & 4) {
        for (int b = 0; b < 22; ++b) gains[b] += kPretab[b];
    }
    const bool ms = Mode(h) == 1 && (ModeExtension(h) & 2);
    // A global_gain of 210 gives 100 quarter steps, or 2^25, which is 1.0. With mid/side, 2 steps
    // less stand for the factor 1 / sqrt(2) that MpaDec_MsStereo leaves out.
    const int base = g.global_gain - 110 - (ms ? 2 : 0);
    // One scale factor unit is 2 or 4 quarter steps: at global_gain 210 and scale 0, a scale
    // factor of 3 gives 100 - 6 = 94.
    for (int i = 0; i < entries; ++i) gains[i] = base - gains[i] * (1 << (scale + 1));
}

// Big values and count1 into 576 lines; returns the lines decoded.
int MpaDec_HuffmanDecode(int32_t* out, Part23& in, const MpaGranuleInfo& g, const int32_t* gains, const uint16_t* list,
                  const MpaLayer3Tables& t) {
    // Lines are counted out against the band list: pairsLeft is what remains of the current entry,
    // and regionEnd is the list entry, not the line, at which the next Huffman table takes over.
    int line = 0, entry = 0;
    int pairsLeft = list[0];
    int regionEnd = g.region_count[0] + 1;
    int region = 0;
    // The entry's magnitudes of 0..15 (scaled[0] = 0), refreshed with its gain.
    int32_t scaled[16];
    auto gainParts = [&](int e, int* fs, int* s, int* l) {
        // d & 3 and d >> 2 also split negative gains correctly: -1 is 3 quarter steps above -4. A
        // bad shift is turned into 32, for which the vector shift gives zeros as ShiftOrZero does.
        const int d = gains[e];
        *fs = d & 3;
        *s = 25 - (d >> 2);
        *l = 21 - (d >> 2);
        // small[] stays below 2^31, so the logical shift is the signed one.
        const __m128i shift = _mm_cvtsi32_si128(*s < 0 || *s > 31 ? 32 : *s);
        for (int x = 0; x < 16; x += 4) {
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMag.small[*fs] + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(scaled + x), _mm_srl_epi32(m, shift));
        }
    };
    int fs, s, l;
    gainParts(0, &fs, &s, &l);
    int table = g.table_select[0];
    for (int pair = 0; pair < g.big_values && list[entry]; ++pair) {
        const int start = t.pairStart[table];
        // A table without codes takes no bits from the stream.
        if (start < 0) {
            out[line] = out[line + 1] = 0;
        } else {
            // One refill serves the whole pair: beside its code it needs at most two times 13
            // linbits and two signs, 28 bits, of the 56 there are.
            in.Refill();
            const uint32_t xy = in.Decode(t.huffman, start, t.pairWidth[table]);
            const int lin = t.linbits[table];
            const int x = xy & 15, y = (xy >> 4) & 15;
            if (!lin || (x != 15 && y != 15)) {
                // No linbits between them: both sign bits at once, x's first.
                const uint32_t signs = in.Peek(2);
                const int cx = x != 0, cy = y != 0;
                const int32_t nx = -static_cast<int32_t>((signs >> 1) & cx);
                // y's sign is the second of the two bits if x had one, else the first. XOR with -1
                // and subtracting -1 negates; with 0 both leave the value as it is.
                const int32_t ny = -static_cast<int32_t>((signs >> (cx ^ 1)) & 1 & cy);
                in.Skip(cx + cy);
                out[line] = (scaled[x] ^ nx) - nx;
                out[line + 1] = (scaled[y] ^ ny) - ny;
            } else {
                // With linbits the order in the stream is extra bits and sign of x, then extra
                // bits and sign of y, so the two values must be taken one after the other.
                for (int k = 0; k < 2; ++k) {
                    int v = (xy >> (4 * k)) & 15;
                    int32_t m = scaled[v];
                    if (v == 15) {
                        v += static_cast<int>(in.Peek(lin));
                        in.Skip(lin);
                        m = Magnitude(v, true, fs, s, l);
                    }
                    // A sign bit follows each nonzero value.
                    const int coded = v != 0;
                    const int32_t negative = -static_cast<int32_t>(in.Peek(1) & coded);
                    in.Skip(coded);
                    out[line + k] = (m ^ negative) - negative;
                }
            }
        }
        line += 2;
        if (--pairsLeft == 0) {
            ++entry;
            pairsLeft = list[entry];
            // The closing 0 has no gain, so it must not be looked up.
            if (list[entry]) gainParts(entry, &fs, &s, &l);
            if (entry == regionEnd && region < 2) {
                ++region;
                regionEnd += g.region_count[region] + 1;
                table = g.table_select[region];
            }
        }
    }
    const int quad = t.count1Start[g.flags & 1];
    const int quadWidth = t.count1Width[g.flags & 1];
    while (list[entry] && line < 576 && in.Position() < in.limit) {
        in.Refill();
        const uint32_t flags = in.Decode(t.huffman, quad, quadWidth);
        // A code that ends at the limit leaves no bits for signs: it is either all zeros or cut
        // off. Both come out right by stopping, as the lines left are set to zero below.
        if (in.Position() >= in.limit) break;
        // The refill above left room for the code and its four signs: the
        // sign bits of the nonzero values in order, v's first.
        const uint32_t signs = in.Peek(4);
        in.Skip(__builtin_popcount(flags));
        int32_t values[4];
        int rank = 0;
        for (int k = 0; k < 2; ++k) {
            // Read anew for each pair, because moving to the next entry after the first pair
            // refreshes scaled.
            const int32_t one = scaled[1];
            for (int j = 0; j < 2; ++j) {
                const int coded = (flags >> (2 * k + j)) & 1;
                // rank counts the signs used so far, so zero values skip none. With flags 1010 in
                // v, w, x, y order, v takes the first sign bit and x the second.
                const int32_t negative = -static_cast<int32_t>((signs >> (3 - rank)) & coded);
                rank += coded;
                values[2 * k + j] = ((one & -coded) ^ negative) - negative;
            }
            if (k == 0) {
                // The second pair may lie in the next entry.
                if (--pairsLeft == 0) {
                    ++entry;
                    pairsLeft = list[entry];
                    if (list[entry]) gainParts(entry, &fs, &s, &l);
                }
            }
        }
        // Signs beyond the limit were not sent, so the whole quadruple is dropped before any of it
        // is stored.
        if (in.Position() > in.limit) break;
        out[line] = values[0];
        out[line + 1] = values[1];
        line += 2;
        // The first pair may have ended the list or the spectrum; the second is then discarded.
        if (!list[entry] || line >= 576) break;
        out[line] = values[2];
        out[line + 1] = values[3];
        line += 2;
        if (--pairsLeft == 0) {
            ++entry;
            pairsLeft = list[entry];
            if (list[entry]) gainParts(entry, &fs, &s, &l);
        }
    }
    // Later steps work on all 576 lines, so nothing of the previous granule may remain.
    for (int i = line; i < 576; ++i) out[i] = 0;
    return line;
}

// The factor 1 / sqrt(2) is already in the gains of both channels. The unsigned sums make an
// overflow wrap instead of being undefined.
void MpaDec_MsStereo(int32_t* left, int32_t* right, int from, int to) {
    for (int i = from; i < to; ++i) {
        const int32_t m = left[i], s = right[i];
        left[i] = static_cast<int32_t>(static_cast<uint32_t>(m) + static_cast<uint32_t>(s));
        right[i] = static_cast<int32_t>(static_cast<uint32_t>(m) - static_cast<uint32_t>(s));
    }
}

void MpaDec_IntensityStereo(int32_t* left, int32_t* right, const uint8_t* store, const MpaGranuleInfo& g,
                     const MpaGranuleInfo& second, const uint16_t* list, uint32_t h) {
    const bool mpeg1 = Version(h) == 3;
    const bool ms = (ModeExtension(h) & 2) != 0;
    int entries = 0;
    while (list[entries]) ++entries;
    // The last entry with a nonzero right line, per window; intensity applies only above it.
    // Window 0 is kept in the last element, and -1 means the right channel is empty.
    int bound[3] = {-1, -1, -1};
    int line = 0;
    for (int i = 0; i < entries; ++i) {
        const int width = 2 * list[i];
        for (int k = 0; k < width; ++k)
            if (right[line + k]) bound[2 - i % 3] = i;
        line += width;
    }
    // Long and mixed blocks have one common bound. It also makes the index by i % 3 harmless where
    // entries are not windows.
    if (g.long_bands) bound[0] = bound[1] = bound[2] = std::max(bound[0], std::max(bound[1], bound[2]));
    int positions[40];
    for (int i = 0; i < entries; ++i) positions[i] = store[std::min(i, 38)];
    const int back = g.short_entries ? 3 : 1;
    for (int i = entries - back; i < entries; ++i) {
        const int below = i - back;
        // The top band was sent no position. It takes over that of the band below, of the same
        // window for short blocks, if that one is intensity-coded too. Otherwise it gets equal
        // shares: 3 for MPEG-1, 0 for the lower rates.
        positions[i] = below >= 0 && below > bound[2 - below % 3] ? positions[below] : (mpeg1 ? 3 : 0);
    }
    const int scale = second.scalefac_compress & 1;
    line = 0;
    for (int i = 0; i < entries; ++i) {
        const int width = 2 * list[i];
        const int p = positions[i];
        // MPEG-1 position 7 and the stored 255 of the lower rates are illegal; such bands are
        // treated like those below the bound.
        const bool legal = mpeg1 ? p < 7 : p < 64;
        if (i > bound[2 - i % 3] && legal) {
            int32_t kl, kr;
            if (mpeg1) {
                kl = kIsMpeg1[ms][p][0];
                kr = kIsMpeg1[ms][p][1];
            } else {
                // Odd positions attenuate the left channel, even ones the right, by e quarter
                // steps. Position 3 gives e = 2 and a left factor of 23170, about 0.707; with
                // scale 1, e = 4 and the factor is 16384.
                const int e = ((p + 1) / 2) << scale;
                const int32_t k = e / 4 > 31 ? 0 : kIsLsf[ms][e % 4] >> (e / 4);
                kl = p & 1 ? k : kIsLsf[ms][0];
                kr = p & 1 ? kIsLsf[ms][0] : k;
            }
            for (int n = line; n < line + width; ++n) {
                const int64_t x = left[n];
                // Both outputs come from the left line alone; the right one holds zeros above the
                // bound.
                right[n] = static_cast<int32_t>((x * kr) >> 15);
                left[n] = static_cast<int32_t>((x * kl) >> 15);
            }
        } else if (ms) {
            MpaDec_MsStereo(left, right, line, line + width);
        }
        line += width;
    }
}

// Short windows into pair-interleaved order: in each group of 6 lines the
// same two frequency lines of windows 0, 1, 2. Returns the lines covered.
int MpaDec_ReorderShort(int32_t* lines, const uint16_t* list, int n) {
    int covered = 0;
    int32_t copy[3 * 2 * 288];
    // Steps by 3 because the list holds each short band once per window. Whole bands are moved, so
    // the result can be more than n, and it is 0 when n is not positive.
    for (int i = 0; list[i] && covered < n; i += 3) {
        const int w = list[i];
        std::memcpy(copy, lines + covered, sizeof(int32_t) * 6 * w);
        for (int k = 0; k < 3; ++k)
            for (int p = 0; p < w; ++p) {
                // With w = 2, the pairs A0 A1 B0 B1 C0 C1 of windows A, B and C become A0 B0 C0 A1
                // B1 C1.
                lines[covered + 2 * (3 * p + k)] = copy[2 * (k * w + p)];
                lines[covered + 2 * (3 * p + k) + 1] = copy[2 * (k * w + p) + 1];
            }
        covered += 6 * w;
    }
    return covered;
}

// Four floats in reverse order.
inline __m128 Reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

void MpaDec_Antialias(float* x, int boundaries) {
    const Alias& a = AliasTable();
    // Each boundary touches 8 of the 18 lines on either side, so neighbouring boundaries never
    // share a line and their order does not matter.
    for (int b = 1; b <= boundaries; ++b) {
        float* upper = x + 18 * b;
        // Lines 18b - 1 - i and 18b + i, i = 0..7, four at a time.
        for (int half = 0; half < 2; ++half) {
            const __m128 cs = _mm_loadu_ps(a.cs + 4 * half), ca = _mm_loadu_ps(a.ca + 4 * half);
            // The lower lines are paired from the boundary downwards, so they are reversed on
            // loading and again on storing.
            float* lowerAt = upper - 4 - 4 * half;
            const __m128 lower = Reversed(_mm_loadu_ps(lowerAt)), up = _mm_loadu_ps(upper + 4 * half);
            _mm_storeu_ps(lowerAt, Reversed(_mm_sub_ps(_mm_mul_ps(lower, cs), _mm_mul_ps(up, ca))));
            _mm_storeu_ps(upper + 4 * half, _mm_add_ps(_mm_mul_ps(up, cs), _mm_mul_ps(lower, ca)));
        }
    }
}

// A long block's 18 lines into 36 windowed values.
void MpaDec_Imdct36(const float* in, const float* window, float z[36]) {
    MpaImdct_Long(in, z);
    for (int i = 0; i < 36; i += 4) _mm_storeu_ps(z + i, _mm_mul_ps(_mm_loadu_ps(z + i), _mm_loadu_ps(window + i)));
}

// The three short windows (lines interleaved by window) overlapped into
// the 36 values, 6 apart from 6 on.
void MpaDec_Imdct12(const float* in, float z[36]) {
    const float* window = kImdct.shortWindow;
    // The windows of 12 values start at 6, 12 and 18, which leaves the first and last 6 outputs
    // empty.
    for (int i = 0; i < 6; ++i) z[i] = z[30 + i] = 0.0f;
    float y[3][12];
    for (int w = 0; w < 3; ++w) {
        float x[6];
        for (int j = 0; j < 3; ++j)
            for (int e = 0; e < 2; ++e) x[2 * j + e] = in[6 * j + 2 * w + e];
        MpaImdct_Short(x, y[w]);
    }
    for (int i = 0; i < 6; ++i) {
        z[6 + i] = y[0][i] * window[i];
        z[12 + i] = y[0][6 + i] * window[6 + i] + y[1][i] * window[i];
        z[18 + i] = y[1][6 + i] * window[6 + i] + y[2][i] * window[i];
        z[24 + i] = y[2][6 + i] * window[6 + i];
    }
}

// Four floats rounded to nearest and saturated into p.
inline void StoreRounded(__m128 v, int32_t* p) {
    // The largest float below 2^31. Without the clamp the conversion would turn large positive
    // values into INT32_MIN.
    const __m128 limit = _mm_set1_ps(2147483520.0f);
    v = _mm_max_ps(_mm_min_ps(v, limit), _mm_sub_ps(_mm_setzero_ps(), limit));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_cvtps_epi32(v));
}

// One subband's 18 output samples; invert: the odd ones negated (the
// frequency inversion of odd subbands).
void MpaDec_Imdct(const float* in, int32_t* overlap, int blockType, bool invert, int32_t* out) {
    bool silent = true;
    for (int k = 0; k < 18 && silent; ++k) silent = in[k] == 0.0f;
    if (silent) {
        // Above the coded lines: only the overlap comes out.
        for (int i = 0; i < 18; ++i) {
            out[i] = invert && (i & 1) ? -overlap[i] : overlap[i];
            // The transform of zeros is zero, so nothing is left for the next granule to add.
            overlap[i] = 0;
        }
        return;
    }
    // The last load of the second half reads z[34..37], beyond the 36 values, hence the four extra
    // zeros.
    alignas(16) float z[40];
    if (blockType != 2)
        MpaDec_Imdct36(in, kImdct.window[blockType], z);
    else MpaDec_Imdct12(in, z);
    z[36] = z[37] = z[38] = z[39] = 0.0f;
    // Flipping the sign bit in lanes 1 and 3 hits the odd samples, because each group of four
    // starts at an even index.
    const __m128 sign = invert ? _mm_castsi128_ps(_mm_setr_epi32(0, INT32_MIN, 0, INT32_MIN)) : _mm_setzero_ps();
    // 20 lanes: the last two of out and overlap land in the spare words.
    alignas(16) int32_t low[20], high[20];
    for (int i = 0; i < 20; i += 4) {
        const int32_t* o = overlap + std::min(i, 14);
        __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o));
        // The last group would read past the 18 overlap values. It loads from 14 instead and
        // shifts out two, leaving values 16 and 17 and two zeros.
        if (i == 16) previous = _mm_srli_si128(previous, 8);
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(z + i), _mm_cvtepi32_ps(previous));
        StoreRounded(_mm_xor_ps(sum, sign), low + i);
        StoreRounded(_mm_loadu_ps(z + 18 + i), high + i);
    }
    std::memcpy(out, low, 18 * sizeof(int32_t));
    std::memcpy(overlap, high, 18 * sizeof(int32_t));
}

}  // namespace

int32_t MpaDec_Layer3Magnitude(int value, bool linbits, int gain) {
    return Magnitude(value, linbits, gain & 3, 25 - (gain >> 2), 21 - (gain >> 2));
}

// Clears the whole layer III state, reservoir and overlap included. enabled is set only after
// every check has passed, so a failed setup may leave tables half filled but not enabled.
bool MpaDec_Layer3Setup(MpaLayer3State* s, const CodecTableSet* set) {
    std::memset(s, 0, sizeof *s);
    // Matches no band table, so the first frame builds the lists.
    s->bandTable = 255;
    if (!set) return false;
    MpaLayer3Tables& t = s->tables;
    const CodecTableArray* linbits = set->array("linbits");
    const CodecTableArray* blocks = set->array("nr_of_sfb_block");
    if (!linbits || linbits->count != 32 || !blocks || blocks->count != 72) return false;
    const int sizes[32] = {1, 2, 3, 3, 0, 4, 4, 6, 6, 6, 8, 8, 8, 16, 0, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                           16, 16, 16, 16, 16, 16, 16, 16};
    for (int n = 0; n < 32; ++n) {
        t.size[n] = static_cast<uint8_t>(sizes[n]);
        t.linbits[n] = static_cast<uint8_t>(linbits->Int(n));
        // Thirteen bits bound a value by 15 + 8191 = 8206. Magnitude then reads large[] up to
        // index 115, its last entry.
        if (t.linbits[n] > 13) return false;
        if (n == 0 || n == 4 || n == 14) continue;
        // Tables 16 to 23 share one codebook and 24 to 31 another; they differ only in linbits.
        const int codes = n < 16 ? n : n < 24 ? 16 : 24;
        t.pairs[n] = set->huffman("hcod_l3_" + std::to_string(codes));
        if (!t.pairs[n] || t.pairs[n]->count != static_cast<uint32_t>(sizes[n] * sizes[n])) return false;
    }
    t.count1[0] = set->huffman("hcod_l3_count1_a");
    t.count1[1] = set->huffman("hcod_l3_count1_b");
    if (!t.count1[0] || !t.count1[1]) return false;
    std::vector<uint32_t> pool;
    for (int n = 0; n < 32; ++n) {
        t.pairStart[n] = -1;
        if (!t.pairs[n]) continue;
        int shared = 0;
        while (shared < n && t.pairs[shared] != t.pairs[n]) ++shared;
        // A codebook already built for an earlier table is used again, which saves room in the
        // limited pool.
        if (shared < n) {
            t.pairStart[n] = t.pairStart[shared];
            t.pairWidth[n] = t.pairWidth[shared];
            continue;
        }
        int width;
        t.pairStart[n] = BuildLookup(t.pairs[n], sizes[n], pool, &width);
        t.pairWidth[n] = static_cast<uint8_t>(width);
        if (t.pairStart[n] < 0) return false;
    }
    for (int k = 0; k < 2; ++k) {
        int width;
        t.count1Start[k] = BuildLookup(t.count1[k], 0, pool, &width);
        t.count1Width[k] = static_cast<uint8_t>(width);
        if (t.count1Start[k] < 0) return false;
    }
    std::copy(pool.begin(), pool.end(), t.huffman);
    for (int i = 0; i < 9; ++i) {
        const CodecTableArray* l = set->array("sfb_offset_long_" + std::to_string(i));
        const CodecTableArray* sh = set->array("sfb_offset_short_" + std::to_string(i));
        if (!l || l->count != 23 || !sh || sh->count != 14) return false;
        for (int b = 0; b < 22; ++b) {
            const int w = l->Int(b + 1) - l->Int(b);
            // Widths are stored in pairs of lines, so they must be even, and a 0 would end the
            // band list early.
            if (w <= 0 || w % 2) return false;
            t.longWidths[i][b] = static_cast<uint16_t>(w / 2);
        }
        for (int b = 0; b < 13; ++b) {
            const int w = sh->Int(b + 1) - sh->Int(b);
            if (w <= 0 || w % 2) return false;
            t.shortWidths[i][b] = static_cast<uint16_t>(w / 2);
        }
        // A mixed block's long bands end where its short bands from 3 on start.
        const int mixedLines = i == 2 ? 72 : 36;
        if (l->Int(i >= 6 ? 8 : 6) != mixedLines || 3 * sh->Int(3) != mixedLines) return false;
    }
    // Scale factors per block kind at the lower rates: 21 long, 12 times 3 short, and 6 long plus
    // 9 times 3 short for mixed.
    const int totals[3] = {21, 36, 33};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 3; ++c) {
            int sum = 0;
            for (int g = 0; g < 4; ++g) sum += t.partitions[r][c][g] = static_cast<uint8_t>(blocks->Int(r, c, g));
            if (sum != totals[c]) return false;
        }
    s->enabled = true;
    return true;
}

// The next granule then overlaps with silence. The reservoir is kept, as later frames may still
// need its bytes.
void MpaDec_Layer3Mute(MpaDecState* d) { std::memset(d->layer3.overlap, 0, sizeof d->layer3.overlap); }

namespace {

// The frame's main data behind the reservoir's last mainDataBegin bytes
// into main; the reservoir then keeps this frame's for the frames after
// it. 0 when the reservoir holds fewer bytes (main stays empty).
int MpaBits_StartMainData(MpaLayer3State* s, const uint8_t* own, int ownBytes, int mainDataBegin, uint8_t* main,
                          int* mainBytes) {
    const bool reachable = mainDataBegin <= s->reservoirFill;
    *mainBytes = 0;
    if (reachable) {
        // Must come before the reservoir is updated below, which moves or overwrites these bytes.
        std::memcpy(main, s->reservoir + s->reservoirFill - mainDataBegin, mainDataBegin);
        std::memcpy(main + mainDataBegin, own, ownBytes);
        *mainBytes = mainDataBegin + ownBytes;
    }
    if (ownBytes >= kMpaReservoirBytes) {
        std::memcpy(s->reservoir, own + ownBytes - kMpaReservoirBytes, kMpaReservoirBytes);
        s->reservoirFill = kMpaReservoirBytes;
    } else {
        // Drops only the oldest bytes that no longer fit. With 4000 bytes held and 300 new ones,
        // 3796 are kept and the fill becomes 4096. This is done for an unreachable frame too, so
        // that later frames can find their data.
        const int keep = std::min(s->reservoirFill, kMpaReservoirBytes - ownBytes);
        std::memmove(s->reservoir, s->reservoir + s->reservoirFill - keep, keep);
        std::memcpy(s->reservoir + keep, own, ownBytes);
        s->reservoirFill = keep + ownBytes;
    }
    return reachable ? 1 : 0;
}

// The next channel's data starts at the end of this one's part2_3 data,
// whatever the Huffman decoder took of it.
void MpaBits_SeekLimit(const Part23& part, int* position) { *position += part.limit; }

}  // namespace

namespace {

// What the granules of one frame share: its main data, where the next
// channel's data starts, and the reader and gains the channels go through.
struct MpaLayer3Frame {
    const uint8_t* main;
    int mainBytes;
    // In bits from the start of main. It runs on across channels and granules, so they must be
    // decoded in stream order.
    int position;
    Part23 part;
    int32_t gains[2][39];
    int nz[2];
};

// Granule gr of every channel of the frame (header h, band table index)
// into the subband samples: 576, or -3 when a channel's data lies beyond
// the main data.
int MpaDec_DecodeLayer3Granule(MpaDecState* d, uint32_t h, int index, int gr, MpaLayer3Frame* f) {
    MpaLayer3State& s = d->layer3;
    const int nch = Mode(h) == 3 ? 1 : 2;
    const bool jointStereo = Mode(h) == 1 && ModeExtension(h) != 0;
    int* nz = f->nz;
    for (int ch = 0; ch < nch; ++ch) {
        const MpaGranuleInfo& g = s.granules[gr * nch + ch];
        // Load copies straight from main without a bound of its own, so the length has to be
        // checked first.
        if (f->position + g.part2_3_length > 8 * f->mainBytes) return -3;
        f->part.Load(f->main, f->position, g.part2_3_length);
        MpaDec_ReadScalefactors(s.store[ch], f->part, g, f->gains[ch], s.tables, h, ch);
        nz[ch] = MpaDec_HuffmanDecode(s.spectrum[ch], f->part, g, f->gains[ch], BandList(&s, g), s.tables);
        MpaBits_SeekLimit(f->part, &f->position);
    }
    if (jointStereo) {
        const int n = std::max(nz[0], nz[1]);
        // Stereo processing can put values into either channel up to the higher end, so both now
        // reach that far.
        nz[0] = nz[1] = n;
        if (n) {
            if (ModeExtension(h) & 1)
                MpaDec_IntensityStereo(s.spectrum[0], s.spectrum[1], s.store[1], s.granules[gr * nch],
                                       s.granules[gr * nch + 1], BandList(&s, s.granules[gr * nch]), h);
            else
                MpaDec_MsStereo(s.spectrum[0], s.spectrum[1], 0, n);
        }
    }
    for (int ch = 0; ch < nch; ++ch) {
        const MpaGranuleInfo& g = s.granules[gr * nch + ch];
        int32_t* x = s.spectrum[ch];
        // Subbands of a mixed block that stay long: 36 lines, or 72 for band table 2, as
        // MpaDec_Layer3Setup checks.
        const int longSubbands = g.mixed_block_flag && g.block_type == 2 ? (index == 2 ? 4 : 2) : 0;
        int aliasBoundaries = 31;
        if (g.short_entries) {
            const uint16_t* list = BandList(&s, g) + g.long_bands;
            // Only the short part is reordered. A coded region that ends inside the long part
            // makes the last argument negative, and nz then becomes the whole long part.
            nz[ch] = 18 * longSubbands + MpaDec_ReorderShort(x + 18 * longSubbands, list, nz[ch] - 18 * longSubbands);
            // Alias reduction applies between long subbands only: one or three boundaries for
            // mixed blocks, none for pure short ones.
            aliasBoundaries = longSubbands - 1;
        }
        s.nz[ch] = nz[ch];
        if (d->hook) d->hook(x, g.block_type == 2, ch, d->user);
        alignas(16) float lines[576];
        for (int i = 0; i < 576; i += 4)
            _mm_store_ps(lines + i, _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i))));
        // Lines from nz on are zero: no boundary above the next subband's moves anything.
        aliasBoundaries = std::min(aliasBoundaries, nz[ch] ? (nz[ch] - 1) / 18 + 1 : 0);
        if (aliasBoundaries > 0) MpaDec_Antialias(lines, aliasBoundaries);
        int sb = 0;
        if (g.block_type != 2) {
            // Long blocks eight subbands at a time up to the last one the lines reach.
            const int reached = nz[ch] ? std::min(32, (nz[ch] - 1) / 18 + 2) : 0;
            sb = (reached + 7) & ~7;
            MpaImdct_LongBands(lines, kImdct.window[g.block_type], s.overlap[ch],
                               reinterpret_cast<int32_t(*)[36]>(&d->subbands[ch][0][18 * gr]), sb);
        }
        // The subbands left over still have to run, if only to give out and clear their overlap.
        for (; sb < 32; ++sb) {
            // The long subbands of a mixed block use the normal window.
            const int type = sb < longSubbands ? 0 : g.block_type;
            MpaDec_Imdct(lines + 18 * sb, s.overlap[ch][sb], type, sb & 1, &d->subbands[ch][sb][18 * gr]);
        }
    }
    return 576;
}

}  // namespace

// Needs the tables of a successful MpaDec_Layer3Setup and a sampling index of 0 to 2 in h.
MPA_FAST_CLONES int MpaDec_DecodeLayer3(MpaDecState* d, uint32_t h, const uint8_t* data, int length) {
    MpaLayer3State& s = d->layer3;
    const bool mpeg1 = Version(h) == 3;
    const int granules = mpeg1 ? 2 : 1;
    const int headerBytes = 4 + (Protected(h) ? 2 : 0);
    const int sideBytes = MpaHdr_HeaderBytes(h) - headerBytes;
    if (length < headerBytes + sideBytes) return -3;
    // Band tables 0 to 2 belong to MPEG-2.5, 3 to 5 to MPEG-2 and 6 to 8 to MPEG-1.
    const int index = 3 * (((h >> 20) & 1) + ((h >> 19) & 1)) + SamplingIndex(h);
    if (index != s.bandTable) BuildLists(&s, index);
    MpaBitReader side{data + headerBytes, 8 * sideBytes, 0};
    const int mainDataBegin = MpaDec_ReadSideInfo(s.granules, side, h);
    // Returns before the reservoir is touched, so this frame's bytes are not there for later
    // frames.
    if (mainDataBegin < 0) return -3;
    // The main data: the reservoir's last main_data_begin bytes, then this frame's.
    const uint8_t* own = data + headerBytes + sideBytes;
    const int ownBytes = length - headerBytes - sideBytes;
    uint8_t main[kMpaReservoirBytes + kMpaInputBytes];
    MpaLayer3Frame frame;
    frame.main = main;
    frame.mainBytes = 0;
    frame.position = 0;
    frame.nz[0] = frame.nz[1] = 0;
    if (!MpaBits_StartMainData(&s, own, ownBytes, mainDataBegin, main, &frame.mainBytes)) return -1;
    for (int gr = 0; gr < granules; ++gr)
        if (MpaDec_DecodeLayer3Granule(d, h, index, gr, &frame) < 0) return -3;
    return 18 * granules;
}
