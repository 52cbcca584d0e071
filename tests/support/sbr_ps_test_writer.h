/*
 * Turns plain descriptions of an SBR frame into the bits a decoder reads. PayloadWriter::Write
 * goes through a PayloadSpec in bitstream order, calling the grid, direction, envelope, noise and
 * harmonics writers for each channel, then adds extended data such as parametric stereo and, if
 * asked, a CRC in front. The last values written stay in the PayloadWriter, since time-direction
 * deltas refer to them, so one writer must serve consecutive payloads of a stream. List sizes are
 * mostly taken as given: the caller must make them fit the grid and the header in force.
 */
#pragma once
// Test-only writer of SBR extension payloads and parametric stereo data,
// coded with the Huffman tables of an mpeg4-sbr-ps set. Values are given as
// transmitted (absolute, in the step of the resolution in force); the
// writer forms the deltas in the direction asked.

#include <cstdint>
#include <vector>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "tests/engine/codecs/mpeg4audio/mpeg4_test_writer.h"

namespace sbr_test {

using mpeg4_test::BitWriter;

// Codes a signed delta as the entry at value + count / 2: in a book of 31 entries, -15 is entry 0
// and 0 is entry 15. A delta beyond the ends is clamped, 20 becoming entry 30, so the values given
// must keep deltas in range if they are to be read back unchanged.
inline void PutCode(BitWriter& w, const CodecHuffmanCodebook* cb, int value) {
    const int lav = static_cast<int>(cb->count / 2);
    int s = value + lav;
    if (s < 0) s = 0;
    if (s >= static_cast<int>(cb->count)) s = static_cast<int>(cb->count) - 1;
    w.Put(cb->entries[s].code, cb->entries[s].length);
}

// iid and icc need at least as many envelopes as PsEnvelopes returns. The number of values in each
// is not checked against iidMode or iccMode.
struct PsSpec {
    bool header = true;
    bool enableIid = true, enableIcc = true;
    int iidMode = 1, iccMode = 1;
    bool enableExt = false;
    std::vector<uint8_t> extBytes;   // PS extension payload when enableExt
    int frameClass = 0;
    int numEnvIdx = 1;
    std::vector<int> borderPositions;  // variable framing: 5-bit positions
    std::vector<int> iidDt, iccDt;     // per envelope: 1 = time direction
    std::vector<std::vector<int>> iid, icc;  // per envelope, transmitted count of values
};

// Variable framing gives 1 to 4 envelopes, fixed framing 0, 1, 2 or 4. With 0, no values are
// written and the previous ones stay as they were.
inline int PsEnvelopes(const PsSpec& p) {
    static const int kFixed[4] = {0, 1, 2, 4};
    return p.frameClass ? p.numEnvIdx + 1 : kFixed[p.numEnvIdx & 3];
}

// prevIid/prevIcc: the values the time direction is read against (updated).
inline void WritePsData(BitWriter& w, const CodecTableSet& set, const PsSpec& p, std::vector<int>* prevIid,
                        std::vector<int>* prevIcc) {
    w.Put(p.header, 1);
    // When the header is left out, the enable flags and modes still decide what follows, so they
    // must equal those last sent.
    if (p.header) {
        w.Put(p.enableIid, 1);
        if (p.enableIid) w.Put(p.iidMode, 3);
        w.Put(p.enableIcc, 1);
        if (p.enableIcc) w.Put(p.iccMode, 3);
        w.Put(p.enableExt, 1);
    }
    w.Put(p.frameClass, 1);
    w.Put(p.numEnvIdx, 2);
    const int n = PsEnvelopes(p);
    if (p.frameClass) {
        for (int e = 0; e < n; ++e) w.Put(p.borderPositions[e], 5);
    }
    // Modes 3 and up use the fine IID codebooks.
    const bool fine = p.iidMode >= 3;
    auto values = [&](bool enabled, const std::vector<int>& dt, const std::vector<std::vector<int>>& v,
                      const char* f, const char* t, std::vector<int>* prev) {
        if (!enabled) return;
        for (int e = 0; e < n; ++e) {
            // An envelope without an entry in dt is coded in the frequency direction.
            const bool time = e < static_cast<int>(dt.size()) && dt[e];
            w.Put(time, 1);
            const CodecHuffmanCodebook* cb = set.huffman(time ? t : f);
            // Restarts for each envelope, so in the frequency direction the first value is a delta
            // from 0: 3, 5, 4 is sent as 3, 2, -1.
            int last = 0;
            for (size_t b = 0; b < v[e].size(); ++b) {
                // The time direction needs a previous envelope with at least as many values; a new
                // writer has none, so its first envelope must use the frequency direction.
                const int ref = time ? (*prev)[b] : last;
                PutCode(w, cb, v[e][b] - ref);
                last = v[e][b];
            }
            *prev = v[e];
        }
    };
    values(p.enableIid, p.iidDt, p.iid, fine ? "f_huff_iid_fine" : "f_huff_iid_def",
           fine ? "t_huff_iid_fine" : "t_huff_iid_def", prevIid);
    values(p.enableIcc, p.iccDt, p.icc, "f_huff_icc", "t_huff_icc", prevIcc);
    if (p.header && p.enableExt) {
        const int cnt = static_cast<int>(p.extBytes.size());
        // A count of 15 or more is sent as 15 and the rest in 8 bits: 20 bytes give 15, then 5.
        // The limit is 270.
        w.Put(cnt < 15 ? cnt : 15, 4);
        if (cnt >= 15) w.Put(cnt - 15, 8);
        for (uint8_t b : p.extBytes) w.Put(b, 8);
    }
}

// frameClass decides which fields count: fixLog and fixRes for FIXFIX, the borders, pointer and
// freqRes for the others. freqRes then needs one entry per envelope.
struct GridSpec {
    int frameClass = kSbrFixFix;
    int fixLog = 0;      // FIXFIX: 2^fixLog envelopes
    int fixRes = 1;
    int varBord0 = 0, varBord1 = 0;
    std::vector<int> rel0, rel1;  // 2-bit codes (border steps 2 code + 2)
    int pointer = 0;
    std::vector<int> freqRes;     // per envelope, in time order
};

// Each relative border adds one envelope to the first: one in rel0 and one in rel1 make three with
// variable borders on both sides.
inline int GridEnvelopes(const GridSpec& g) {
    switch (g.frameClass) {
        case kSbrFixFix: return 1 << g.fixLog;
        case kSbrFixVar: return static_cast<int>(g.rel1.size()) + 1;
        case kSbrVarFix: return static_cast<int>(g.rel0.size()) + 1;
        default: return static_cast<int>(g.rel0.size() + g.rel1.size()) + 1;
    }
}

inline int GridRes(const GridSpec& g, int e) { return g.frameClass == kSbrFixFix ? g.fixRes : g.freqRes[e]; }

inline void WriteGrid(BitWriter& w, const GridSpec& g) {
    w.Put(g.frameClass, 2);
    const int n = GridEnvelopes(g);
    // The pointer takes the fewest bits that hold 0 to n: 2 bits for three envelopes, 3 bits for
    // four.
    int ptrBits = 0;
    while ((1 << ptrBits) < n + 1) ++ptrBits;
    switch (g.frameClass) {
        case kSbrFixFix:
            w.Put(g.fixLog, 2).Put(g.fixRes, 1);
            return;
        case kSbrFixVar:
            w.Put(g.varBord1, 2).Put(g.rel1.size(), 2);
            for (int r : g.rel1) w.Put(r, 2);
            w.Put(g.pointer, ptrBits);
            // This class sends the resolutions last envelope first, so {1, 0} in time order goes
            // out as 0, 1.
            for (int e = 0; e < n; ++e) w.Put(g.freqRes[n - 1 - e], 1);
            return;
        case kSbrVarFix:
            w.Put(g.varBord0, 2).Put(g.rel0.size(), 2);
            for (int r : g.rel0) w.Put(r, 2);
            w.Put(g.pointer, ptrBits);
            for (int e = 0; e < n; ++e) w.Put(g.freqRes[e], 1);
            return;
        default:
            w.Put(g.varBord0, 2).Put(g.varBord1, 2).Put(g.rel0.size(), 2).Put(g.rel1.size(), 2);
            for (int r : g.rel0) w.Put(r, 2);
            for (int r : g.rel1) w.Put(r, 2);
            w.Put(g.pointer, ptrBits);
            for (int e = 0; e < n; ++e) w.Put(g.freqRes[e], 1);
            return;
    }
}

// envelope must hold as many entries as the grid has envelopes, and noise one entry for a single
// envelope or two for more: the flags are counted from the grid, the values from these lists.
struct ChannelSpec {
    GridSpec grid;
    std::vector<int> dfEnv, dfNoise;  // 1 = time direction
    std::vector<int> invf;            // per noise band
    std::vector<std::vector<int>> envelope;  // per envelope, per band of its resolution
    std::vector<std::vector<int>> noise;     // per noise floor, per noise band
    std::vector<int> harmonics;              // empty: bs_add_harmonic_flag 0
};

// What the time direction is read against, kept as the decoder keeps it
// (the writer supports time direction between envelopes of one resolution).
struct ChannelMemory {
    std::vector<int> env, noise;
};

inline void WriteEnvelope(BitWriter& w, const CodecTableSet& set, const ChannelSpec& c, bool ampRes3,
                          bool balance, ChannelMemory* m) {
    const char* t = balance ? (ampRes3 ? "t_huffman_env_bal_3_0dB" : "t_huffman_env_bal_1_5dB")
                            : (ampRes3 ? "t_huffman_env_3_0dB" : "t_huffman_env_1_5dB");
    const char* f = balance ? (ampRes3 ? "f_huffman_env_bal_3_0dB" : "f_huffman_env_bal_1_5dB")
                            : (ampRes3 ? "f_huffman_env_3_0dB" : "f_huffman_env_1_5dB");
    // The first value is sent raw in 7 bits at 1.5 dB steps and 6 at 3 dB, one less for balance
    // values.
    const int startBits = (balance ? 5 : 6) + (ampRes3 ? 0 : 1);
    for (size_t e = 0; e < c.envelope.size(); ++e) {
        const std::vector<int>& v = c.envelope[e];
        // The band-by-band difference needs a remembered envelope of at least this many bands.
        if (e < c.dfEnv.size() && c.dfEnv[e]) {
            for (size_t k = 0; k < v.size(); ++k) PutCode(w, set.huffman(t), v[k] - m->env[k]);
        } else {
            w.Put(v[0], startBits);
            for (size_t k = 1; k < v.size(); ++k) PutCode(w, set.huffman(f), v[k] - v[k - 1]);
        }
        // Kept after either direction, so the next envelope, even one in the next payload, can
        // refer to it.
        m->env = v;
    }
}

inline void WriteNoise(BitWriter& w, const CodecTableSet& set, const ChannelSpec& c, bool balance,
                       ChannelMemory* m) {
    const char* t = balance ? "t_huffman_noise_bal_3_0dB" : "t_huffman_noise_3_0dB";
    // Frequency deltas of noise share the 3 dB envelope codebooks; only the time direction has
    // noise books.
    const char* f = balance ? "f_huffman_env_bal_3_0dB" : "f_huffman_env_3_0dB";
    for (size_t q = 0; q < c.noise.size(); ++q) {
        const std::vector<int>& v = c.noise[q];
        if (q < c.dfNoise.size() && c.dfNoise[q]) {
            for (size_t k = 0; k < v.size(); ++k) PutCode(w, set.huffman(t), v[k] - m->noise[k]);
        } else {
            w.Put(v[0], 5);
            for (size_t k = 1; k < v.size(); ++k) PutCode(w, set.huffman(f), v[k] - v[k - 1]);
        }
        m->noise = v;
    }
}

// Sends the direction flags ahead of the values. Missing entries count as 0 here just as in
// WriteEnvelope and WriteNoise, which keeps flags and coding in step.
inline void WriteDtdf(BitWriter& w, const ChannelSpec& c) {
    const int n = GridEnvelopes(c.grid);
    for (int e = 0; e < n; ++e) w.Put(e < static_cast<int>(c.dfEnv.size()) ? c.dfEnv[e] : 0, 1);
    for (int q = 0; q < (n > 1 ? 2 : 1); ++q) w.Put(q < static_cast<int>(c.dfNoise.size()) ? c.dfNoise[q] : 0, 1);
}

// The number of flags is not sent, so a non-empty list must have one for each high-resolution
// band.
inline void WriteHarmonics(BitWriter& w, const ChannelSpec& c) {
    w.Put(!c.harmonics.empty(), 1);
    for (int h : c.harmonics) w.Put(h, 1);
}

// withPs takes precedence over extendedOther. h matters even without a header, since its ampRes
// still selects the codebooks.
struct PayloadSpec {
    bool header = true;
    SbrHeader h{0, 5, 9, 0, 2, 1, 2, 2, 2, 1, 1};
    bool extra1 = false, extra2 = false;
    bool pair = false, coupling = false;
    ChannelSpec ch[2];
    bool withPs = false;
    PsSpec ps;
    std::vector<uint8_t> extendedOther;  // extended data of another id (1), when not PS
    int extendedId = 2;
};

// An SBR payload (the bits after the extension type). crc: extension type 14.
struct PayloadWriter {
    // One memory per channel, kept from one Write to the next.
    ChannelMemory mem[2];
    std::vector<int> psPrevIid, psPrevIcc;

    std::vector<uint8_t> Write(const CodecTableSet& set, const PayloadSpec& p, bool crc, size_t* bits,
                               bool wrongCrc = false) {
        BitWriter b;
        b.Put(p.header, 1);
        if (p.header) {
            const SbrHeader& h = p.h;
            b.Put(h.ampRes, 1).Put(h.startFreq, 4).Put(h.stopFreq, 4).Put(h.xoverBand, 3).Put(0, 2);
            b.Put(p.extra1, 1).Put(p.extra2, 1);
            // Fields whose flag is 0 are not sent and a decoder uses its defaults, so h should
            // then hold those defaults.
            if (p.extra1) b.Put(h.freqScale, 2).Put(h.alterScale, 1).Put(h.noiseBands, 2);
            if (p.extra2) b.Put(h.limiterBands, 2).Put(h.limiterGains, 2).Put(h.interpolFreq, 1).Put(h.smoothingMode, 1);
        }
        const bool amp3Base = p.h.ampRes;
        // A FIXFIX frame with a single envelope uses 1.5 dB steps whatever the header says.
        auto amp3 = [&](const ChannelSpec& c) {
            return amp3Base && !(c.grid.frameClass == kSbrFixFix && c.grid.fixLog == 0);
        };
        b.Put(0, 1);  // bs_data_extra
        if (!p.pair) {
            const ChannelSpec& c = p.ch[0];
            WriteGrid(b, c.grid);
            WriteDtdf(b, c);
            for (int m : c.invf) b.Put(m, 2);
            WriteEnvelope(b, set, c, amp3(c), false, &mem[0]);
            WriteNoise(b, set, c, false, &mem[0]);
            WriteHarmonics(b, c);
        } else {
            b.Put(p.coupling, 1);
            const ChannelSpec& c0 = p.ch[0];
            const ChannelSpec& c1 = p.ch[1];
            WriteGrid(b, c0.grid);
            // A coupled pair sends one grid, yet the flags of c1 are counted from its own grid, so
            // both must have the same number of envelopes.
            if (!p.coupling) WriteGrid(b, c1.grid);
            WriteDtdf(b, c0);
            WriteDtdf(b, c1);
            for (int m : c0.invf) b.Put(m, 2);
            if (p.coupling) {
                WriteEnvelope(b, set, c0, amp3(c0), false, &mem[0]);
                WriteNoise(b, set, c0, false, &mem[0]);
                // The second channel carries balance values here, and its step follows c0, whose
                // grid is the one sent.
                WriteEnvelope(b, set, c1, amp3(c0), true, &mem[1]);
                WriteNoise(b, set, c1, true, &mem[1]);
            } else {
                for (int m : c1.invf) b.Put(m, 2);
                // Uncoupled channels send both envelopes before both noise parts, unlike the
                // coupled order above.
                WriteEnvelope(b, set, c0, amp3(c0), false, &mem[0]);
                WriteEnvelope(b, set, c1, amp3(c1), false, &mem[1]);
                WriteNoise(b, set, c0, false, &mem[0]);
                WriteNoise(b, set, c1, false, &mem[1]);
            }
            WriteHarmonics(b, c0);
            WriteHarmonics(b, c1);
        }
        const bool extended = p.withPs || !p.extendedOther.empty();
        b.Put(extended, 1);
        if (extended) {
            // Written apart because its size in bytes comes before it; hence also the padding to a
            // whole byte.
            BitWriter e;
            if (p.withPs) {
                e.Put(2, 2);
                WritePsData(e, set, p.ps, &psPrevIid, &psPrevIcc);
            } else {
                e.Put(p.extendedId, 2);
                for (uint8_t x : p.extendedOther) e.Put(x, 8);
            }
            e.Align();
            const int cnt = static_cast<int>(e.bytes().size());
            b.Put(cnt < 15 ? cnt : 15, 4);
            if (cnt >= 15) b.Put(cnt - 15, 8);
            b.Append(e.bytes());
        }
        BitWriter out;
        if (crc) {
            uint32_t v = 0;
            // Runs a 10-bit CRC from 0 over the payload bits, highest bit of each byte first. A
            // first bit of 1 leaves 0x233, and a 0 after it 0x255.
            for (size_t i = 0; i < b.bits(); ++i) {
                const uint32_t bit = b.bytes()[i / 8] >> (7 - i % 8) & 1;
                const uint32_t flag = ((v >> 9) & 1) ^ bit;
                v = (v << 1) & 0x3ff;
                if (flag) v ^= 0x233;
            }
            // Flipping the lowest bit guarantees a mismatch.
            out.Put(wrongCrc ? v ^ 1 : v, 10);
        }
        // Copied bit by bit because the 10 CRC bits shift the payload off byte boundaries.
        for (size_t i = 0; i < b.bits(); ++i) out.PutBit(b.bytes()[i / 8] >> (7 - i % 8) & 1);
        *bits = out.bits();
        return out.bytes();
    }
};

// Parses a written payload as the element loop would hand it over.
inline int Parse(Mpeg4SbrState* s, const std::vector<uint8_t>& bytes, size_t bits, int extType, int elementId,
                 int slot) {
    Mpeg4BitReader r;
    // The reader spans whole bytes; the exact length in bits is passed to the parser separately.
    BitReader_Init(&r, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return Mpeg4Sbr_ParsePayload(s, &r, extType, elementId, slot, static_cast<int32_t>(bits));
}

}  // namespace sbr_test
