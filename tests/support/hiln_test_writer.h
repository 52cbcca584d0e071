/*
 * Turns a parameter description of one frame into the bytes of a coded unit, and gives the
 * matching decoder configuration from the same settings. Config is handed to Writer, and each
 * Write call codes one Frame field by field through the Put helpers, which reject many
 * unrepresentable values with an exception. Write also keeps line counts and frequency indices for
 * the next call, because a continued line is named by its position in the previous frame. Frames
 * therefore have to be written in stream order through one Writer, and a new stream needs a new
 * one.
 */
#pragma once
// Test-only writer of HILN access units from chosen parameters: individual
// lines (new and continued), a harmonic tone, noise, envelopes, phases, the
// enhancement layer and extension layers. It keeps the per-layer line
// counts of the last frame, as the decoder does, to write continuation
// bits. Units hold the base layer first (with epConfig 1 its five
// categories as layers of their own), then the enhancement layer and the
// extension layers, each at a byte offset.

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/codecs/mpeg4audio/mpeg4audio.h"
#include "tests/engine/codecs/mpeg4audio/mpeg4_test_writer.h"

namespace hiln_test {

using mpeg4_test::BitWriter;

// Linear steps of 3.125 Hz up to index 160, then exponential. The two parts meet at 160 * 3.125 =
// 500 Hz, so the scale has no jump.
inline double FreqOfIndex(double x) { return x < 160 ? x * 3.125 : 500.0 * std::exp((x - 160) * 0.00625); }
// The half step gives the middle of the quantiser cell: index 0 stands for 1.5625 Hz, not 0.
inline double LineFreq(int index) { return FreqOfIndex(index + 0.5); }
// A higher index is quieter. Each step multiplies by exp(-0.1727), about 0.841 or 1.5 dB, so two
// steps make the 3 dB of the coarser mode.
inline double LineAmpl(int index) { return 32768.0 * std::exp(-(index + 0.5) * 0.17269388197455346); }
// The exponent constant is ln 200, so the 2048 indices span 20 Hz to 4000 Hz in equal ratios.
inline double HarmF0(int index) { return 20 * std::exp((index + 0.5) / 2048 * 5.298317366548036); }
// Exclusive upper bound of a new line's frequency index; rateCode must be 0 to 12. Code 11 gives
// 492, and FreqOfIndex(492) is about 3982 Hz, just under half of 8000 Hz.
inline int MaxFreqIndex(int rateCode) {
    static const int kMax[13] = {890, 876, 825, 779, 765, 714, 668, 654, 603, 557, 544, 492, 479};
    return kMax[rateCode];
}
// Index 0 means no slope. The angle is 3 degrees at index 1 (rate 0.26) and 87 at index 15 (about
// 95); index 16 would pass 90 degrees and turn the sign.
inline double EnvRate(int i) { return i == 0 ? 0.0 : 5 * std::tan((6.0 * i - 3) * 3.14159265358979323846 / 180); }

struct Config {
    int quantMode = 1;
    int maxNumLine = 16;
    int rateCode = 11;  // 8000 Hz
    int frameLength = 256;
    int contMode = 2;  // no decoder-side linking
    int enhaLayer = 0;
    int enhaQuantMode = 3;
    uint32_t sampleRate = 8000;
    int epConfig = 0;  // 1: the five categories in layers of their own

    // Width that can hold maxNumLine itself, not just maxNumLine - 1: 16 needs 5 bits, 15 needs 4.
    int NumLineBits() const {
        int b = 0;
        while ((1 << b) <= maxNumLine) ++b;
        return b;
    }
    // The narrowing casts mean the settings must fit 8 bits; a larger value would wrap here while
    // the writer went on using the full int.
    Mpeg4AudioConfig Audio() const {
        Mpeg4AudioConfig c{};
        c.objectType = 26;
        c.sampleRate = sampleRate;
        c.channelConfig = 1;
        c.maxOutputChannels = 1;
        c.isBaseLayer = 1;
        c.epConfig = static_cast<uint8_t>(epConfig);
        c.para.paraMode = 1;
        c.para.HILNquantMode = static_cast<uint8_t>(quantMode);
        c.para.HILNmaxNumLine = static_cast<uint8_t>(maxNumLine);
        c.para.HILNsampleRateCode = static_cast<uint8_t>(rateCode);
        c.para.HILNframeLength = static_cast<uint32_t>(frameLength);
        c.para.HILNcontMode = static_cast<uint8_t>(contMode);
        c.para.HILNenhaLayer = static_cast<uint8_t>(enhaLayer);
        c.para.HILNenhaQuantMode = static_cast<uint8_t>(enhaQuantMode);
        return c;
    }
};

struct NewLine {
    int freq;           // frequency index, ascending within a layer
    int ampl;           // amplitude index, at least the frame's 4 x maxAmpl
    int env = 0;        // under the line envelope
    int phase = -1;     // 5-bit phase code, -1 none
    int64_t enha = 0;   // enhancement code (base lines, with the enhancement layer)
};

// prev counts through all layers of the previous frame, base first, and within a layer the
// continued lines before the new ones.
struct ContLine {
    int prev;  // previous frame's line, in increasing order within a layer
    int dfreq = 0;
    int dampl = 0;
    int env = 0;
    int64_t enha = 0;
};

// With cont set, dAmpl and dFreq are sent in place of amplIndex and freqIndex. lineCode (0 to 31)
// and paraCode (0 to 15) index the count tables unchecked.
struct Harmonic {
    bool present = false;
    bool cont = false;
    bool env = false;
    int amplIndex = 0;  // 6-bit field, A is added by the decoder
    int freqIndex = 0;  // 11-bit fundamental index
    int dAmpl = 0, dFreq = 0;
    int lineCode = 0;   // count code: 0 gives 3 lines
    int paraCode = 0;   // LAR count code: 0 gives 2
    std::vector<int> lar;  // one index per parameter
    int stretch = 0;
    std::vector<int> phases;
    std::vector<int> enha;  // enhancement values of harmonics 0..9
};

struct Noise {
    bool present = false;
    bool cont = false;
    bool env = false;
    int amplIndex = 0;  // 6-bit field
    int dAmpl = 0;
    int paraCode = 0;   // 0 gives 1 parameter
    std::vector<int> lar;
    int envWord = 0;
};

// The order, cont before lines, fixes each line's number for the next frame's prev.
struct Layer {
    std::vector<ContLine> cont;
    std::vector<NewLine> lines;
    int Count() const { return static_cast<int>(cont.size() + lines.size()); }
};

struct Frame {
    int maxAmpl = 0;  // A = 4 x maxAmpl
    bool env = false;
    int envWord = 0;
    bool phase = false;
    Layer base;
    Harmonic harm;
    Noise noise;
    int enhaEnvWord = 0;  // 7 bits
    std::vector<Layer> ext;
    int extraLineCount = -1;  // >= 0: written as the base line count instead of the real one
};

struct Unit {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> offsets;  // byte offsets of the layers after the base
};

inline const int kHarmLines[32] = {3,  4,  5,  6,  7,  8,  9,  10, 12,  14,  16,  19,  22,  25,  29,  33,
                                   38, 43, 49, 56, 64, 73, 83, 94, 107, 121, 137, 155, 175, 197, 222, 250};
inline const int kHarmParas[16] = {2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 15, 17, 19, 21, 23, 25};
inline const int kNoiseParas[16] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25};

// Split points of the subdivision code in 1/1024 of the range, increasing. The low values give
// small amplitude steps the finer intervals.
inline const int kSdcAmpl[32] = {0,   13,  27,  41,  54,  68,  82,  96,  110, 124, 138, 152, 166, 180, 195, 210,
                                 225, 240, 255, 271, 288, 305, 323, 342, 361, 383, 406, 431, 460, 494, 538, 602};
// The row is the number of new lines still to follow, capped at 7. With none left the splits are
// nearly uniform (middle entry 524); with seven or more the next line is expected close by (middle
// entry 99).
inline const int kSdcFreq[8][32] = {
    {0, 53, 87, 118, 150, 181, 212, 243, 275, 306, 337, 368, 399, 431, 462, 493, 524, 555, 587, 618, 649, 680, 711, 743, 774, 805, 836, 867, 899, 930, 961, 992},
    {0, 34, 53, 71, 89, 106, 123, 141, 159, 177, 195, 214, 234, 254, 274, 296, 317, 340, 363, 387, 412, 438, 465, 494, 524, 556, 591, 629, 670, 718, 774, 847},
    {0, 26, 41, 54, 66, 78, 91, 103, 116, 128, 142, 155, 169, 184, 199, 214, 231, 247, 265, 284, 303, 324, 346, 369, 394, 422, 452, 485, 524, 570, 627, 709},
    {0, 23, 35, 45, 55, 65, 75, 85, 96, 106, 117, 128, 139, 151, 164, 177, 190, 204, 219, 235, 252, 270, 290, 311, 334, 360, 389, 422, 461, 508, 571, 665},
    {0, 20, 30, 39, 48, 56, 64, 73, 81, 90, 99, 108, 118, 127, 138, 149, 160, 172, 185, 198, 213, 228, 245, 263, 284, 306, 332, 362, 398, 444, 507, 608},
    {0, 18, 27, 35, 43, 50, 57, 65, 72, 79, 87, 95, 104, 112, 121, 131, 141, 151, 162, 174, 187, 201, 216, 233, 251, 272, 296, 324, 357, 401, 460, 558},
    {0, 16, 24, 31, 38, 45, 51, 57, 64, 70, 77, 84, 91, 99, 107, 115, 123, 132, 142, 152, 163, 175, 188, 203, 219, 237, 257, 282, 311, 349, 403, 493},
    {0, 12, 19, 25, 30, 35, 41, 46, 51, 56, 62, 67, 73, 79, 85, 92, 99, 106, 114, 122, 132, 142, 153, 165, 179, 195, 213, 236, 264, 301, 355, 452},
};

// The bits of value v (0 <= v < range) in the subdivision code.
inline void PutSdc(BitWriter& w, int range, const int* table, int v) {
    // Also catches a range of zero or less, where no value is codable. A range of 1 writes no
    // bits.
    if (v < 0 || v >= range) throw std::invalid_argument("subdivision value out of range");
    int lo = 0, hi = range - 1, pos = 16, step = 16;
    while (lo != hi) {
        // Five decisions come from the table, then step is 0 and plain halving finishes. Range 50,
        // value 3 with the amplitude table: mids 10, 5, 2, 4, 3 give bits 0 0 1 0 0.
        const int mid = step ? (table[pos] * range) >> 10 : (lo + hi) >> 1;
        step >>= 1;
        if (v > mid) {
            w.PutBit(1);
            lo = mid + 1;
            pos += step;
        } else {
            w.PutBit(0);
            hi = mid;
            pos -= step;
        }
    }
}

// Writes just the sign bit, 1 for negative; the callers code the magnitude.
inline void PutSigned(BitWriter& w, int v) { w.PutBit(v < 0); }

// A 3-bit class, then the sign, then the offset inside the class. -7 is class 6, sign 1, offset 1
// in two bits: 110 1 01. Steps of 1 have a class per sign and so no sign bit.
inline void PutAmplDelta(BitWriter& w, int v) {
    const int m = v < 0 ? -v : v;
    if (v == 0) w.Put(0, 3);
    else if (v == 1) w.Put(1, 3);
    else if (v == -1) w.Put(2, 3);
    else if (m == 2) { w.Put(3, 3); PutSigned(w, v); }
    else if (m == 3) { w.Put(4, 3); PutSigned(w, v); }
    else if (m <= 5) { w.Put(5, 3); PutSigned(w, v); w.Put(m - 4, 1); }
    else if (m <= 9) { w.Put(6, 3); PutSigned(w, v); w.Put(m - 6, 2); }
    else if (m <= 25) { w.Put(7, 3); PutSigned(w, v); w.Put(m - 10, 4); }
    else throw std::invalid_argument("amplitude step too large");
}

// Class 3 escapes to a second 2-bit class for magnitudes from 4 to 42. 12 becomes 11 11 0 00001,
// the last field being 12 - 11.
inline void PutFreqDelta(BitWriter& w, int v) {
    const int m = v < 0 ? -v : v;
    if (v == 0) w.Put(0, 2);
    else if (m == 1) { w.Put(1, 2); PutSigned(w, v); }
    else if (m <= 3) { w.Put(2, 2); PutSigned(w, v); w.Put(m - 2, 1); }
    else if (m == 4) { w.Put(3, 2); w.Put(0, 2); PutSigned(w, v); }
    else if (m <= 6) { w.Put(3, 2); w.Put(1, 2); PutSigned(w, v); w.Put(m - 5, 1); }
    else if (m <= 10) { w.Put(3, 2); w.Put(2, 2); PutSigned(w, v); w.Put(m - 7, 2); }
    else if (m <= 42) { w.Put(3, 2); w.Put(3, 2); PutSigned(w, v); w.Put(m - 11, 5); }
    else throw std::invalid_argument("frequency step too large");
}

// Same scheme with a wider last class: -8 becomes 11 1 000010, the last field being 8 - 6.
inline void PutHarmFreqDelta(BitWriter& w, int v) {
    const int m = v < 0 ? -v : v;
    if (v == 0) w.Put(0, 2);
    else if (m == 1) { w.Put(1, 2); PutSigned(w, v); }
    else if (m <= 5) { w.Put(2, 2); PutSigned(w, v); w.Put(m - 2, 2); }
    else if (m <= 69) { w.Put(3, 2); PutSigned(w, v); w.Put(m - 6, 6); }
    else throw std::invalid_argument("harmonic step too large");
}

// The 4-bit field covers magnitudes 2 to 17, and the caller has to stay within 17. -5 becomes 1 1
// 1 0011.
inline void PutStretch(BitWriter& w, int v) {
    const int m = v < 0 ? -v : v;
    if (v == 0) { w.PutBit(0); return; }
    w.PutBit(1);
    PutSigned(w, v);
    if (m == 1) w.PutBit(0);
    else { w.PutBit(1); w.Put(m - 2, 4); }
}

// One LAR index; numFirst and shift as the decoder's quantiser entry.
inline void PutLar(BitWriter& w, int index, int i, int numFirst, int shift) {
    // The index splits into a unary quotient and shift raw low bits, r being non-negative for
    // negative indices too. -5 with shift 2 gives q = -2 and r = 3, written in the numFirst form
    // as 1, 0 1, 11.
    const int q = shift > 0 ? (index >> shift) : index;  // arithmetic: floor division
    const int r = shift > 0 ? index - q * (1 << shift) : 0;
    int zeros;
    // Later parameters spend a single 0 bit on zero, so the unary part starts at magnitude 1. This
    // relies on shift being 0 here: otherwise a small non-zero index would have q = 0 and a zeros
    // count of -1.
    if (i >= numFirst) {
        if (index == 0) { w.PutBit(0); return; }
        w.PutBit(1);
        w.PutBit(q < 0);
        zeros = q < 0 ? -q - 1 : q - 1;
    } else {
        w.PutBit(q < 0);
        zeros = q < 0 ? -q - 1 : q;
    }
    for (int z = 0; z < zeros; ++z) w.PutBit(0);
    w.PutBit(1);
    if (shift > 0) w.Put(static_cast<uint64_t>(r), shift);
}
inline int HarmShift(int i) { return i < 2 ? 2 : (i < 7 ? 1 : 0); }
// Parameters missing from lar are written as 0, so the declared count n holds. 1000 is above the
// largest count, so harmonic parameters all take the first form of PutLar.
inline void PutHarmLars(BitWriter& w, const std::vector<int>& lar, int n, int first, int last) {
    for (int i = first; i <= last && i < n; ++i) PutLar(w, i < static_cast<int>(lar.size()) ? lar[i] : 0, i, 1000, HarmShift(i));
}
inline void PutNoiseLars(BitWriter& w, const std::vector<int>& lar, int n, int first, int last) {
    for (int i = first; i <= last && i < n; ++i) PutLar(w, i < static_cast<int>(lar.size()) ? lar[i] : 0, i, 2, 0);
}

// Holds the line memory between frames; an exception from Write leaves that memory as it was,
// since it is replaced at the end.
class Writer {
public:
    explicit Writer(const Config& c) : m_c(c) {}

    Unit Write(const Frame& f) {
        const int nb = m_c.NumLineBits();
        const int A = 4 * f.maxAmpl;
        // The five categories: one writer, or one each with epConfig 1.
        BitWriter cats[5];
        // Without epConfig all five pointers name the same writer, so the categories run on bit
        // after bit. With it each category fills its own buffer and becomes a layer.
        BitWriter* esc[5];
        for (int i = 0; i < 5; ++i) esc[i] = m_c.epConfig ? &cats[i] : &cats[0];
        BitWriter* wp = esc[0];
        const Layer& base = f.base;
        const int numLine = base.Count();
        // ESC0.
        wp->Put(f.extraLineCount >= 0 ? f.extraLineCount : numLine, nb);
        wp->PutBit(f.harm.present).PutBit(f.noise.present).PutBit(f.env).PutBit(f.phase);
        wp->Put(f.maxAmpl, 4);
        const Harmonic& h = f.harm;
        const int H = h.present ? kHarmLines[h.lineCode] : 0;
        const int nh = h.present ? kHarmParas[h.paraCode] : 0;
        if (h.present) {
            wp->PutBit(h.cont).PutBit(h.env);
            // Absolute values are sent for a tone that starts here; a continued one gets its steps
            // in the next category.
            if (!h.cont) wp->Put(h.amplIndex, 6).Put(h.freqIndex, 11);
        }
        const Noise& n = f.noise;
        const int nn = n.present ? kNoiseParas[n.paraCode] : 0;
        if (n.present) {
            wp->PutBit(n.cont).PutBit(n.env);
            if (!n.cont) wp->Put(n.amplIndex, 6);
        }
        // ESC1.
        wp = esc[1];
        if (h.present) {
            wp->Put(h.paraCode, 4).Put(h.lineCode, 5);
            if (h.cont) {
                PutAmplDelta(*wp, h.dAmpl);
                PutHarmFreqDelta(*wp, h.dFreq);
            }
            PutHarmLars(*wp, h.lar, nh, 0, 1);
        }
        if (n.present) {
            if (n.cont) PutAmplDelta(*wp, n.dAmpl);
            wp->Put(n.paraCode, 4);
            PutNoiseLars(*wp, n.lar, nn, 0, 1);
        }
        // Marks previous lines already continued in this frame, so extension layers skip them. The
        // size bounds the previous frame to 256 lines over all its layers.
        std::vector<bool> taken(256, false);
        // The base continues previous base lines only. The first frame has none and writes no bits
        // here.
        PutContinuation(*wp, base, 0, m_prev.empty() ? 0 : m_prev[0], taken, false);
        // ESC2.
        wp = esc[2];
        // Base envelope flags go out as one block, continued lines first; extension layers place
        // each flag beside its line instead.
        if (f.env) {
            for (const ContLine& l : base.cont) wp->PutBit(l.env);
            for (const NewLine& l : base.lines) wp->PutBit(l.env);
        }
        PutNewLines(*wp, base, A, false, f.env);
        // ESC3.
        wp = esc[3];
        if (f.env) wp->Put(f.envWord, 12);
        if (h.present) PutHarmLars(*wp, h.lar, nh, 2, nh - 1);
        if (n.present) PutNoiseLars(*wp, n.lar, nn, 2, nn - 1);
        for (const ContLine& l : base.cont) {
            PutFreqDelta(*wp, l.dfreq);
            PutAmplDelta(*wp, l.dampl);
        }
        if (h.present) PutStretch(*wp, h.stretch);
        // ESC4.
        wp = esc[4];
        // Harmonic phases go out just where a tone starts, with their count in 6 bits.
        if (f.phase && h.present && !h.cont) {
            wp->Put(h.phases.size(), 6);
            for (int p : h.phases) wp->Put(p, 5);
        }
        if (n.present && n.env) wp->Put(n.envWord, 12);
        if (f.phase) PutPhases(*wp, base, nb);

        Unit unit;
        unit.bytes = cats[0].bytes();
        if (m_c.epConfig)
            for (int i = 1; i < 5; ++i) AppendLayer(unit, cats[i]);
        if (m_c.enhaLayer) {
            BitWriter e;
            if (f.env) e.Put(f.enhaEnvWord, 7);
            if (h.present) {
                // Higher fundamentals get up to 4 more bits. dFreq is not added here, so for a
                // continued tone freqIndex has to hold the current index.
                const int hb = h.freqIndex < 1244 ? 0 : h.freqIndex < 1512 ? 1 : h.freqIndex < 1780 ? 2 : h.freqIndex < 2048 ? 3 : 4;
                static const int kBase[10] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4};
                for (int i = 0; i < H && i < 10; ++i) {
                    // The sum is clamped at 0 before the 5 basic bits are added: harmonic 0 in
                    // mode 1 with hb 0 gives -2, so 5 bits; harmonic 8 in mode 3 gives 9.
                    int width = kBase[i] + m_c.enhaQuantMode - 3 + hb;
                    width = (width > 0 ? width : 0) + 5;
                    e.Put(i < static_cast<int>(h.enha.size()) ? h.enha[i] : 0, width);
                }
            }
            // The width follows the line's new frequency index, rebuilt from the previous frame's,
            // so this has to run before m_prevFreq is replaced.
            for (const ContLine& l : base.cont) e.Put(static_cast<uint64_t>(l.enha), EnhaBits(PrevFreq(l.prev) + l.dfreq));
            for (const NewLine& l : base.lines) e.Put(static_cast<uint64_t>(l.enha), EnhaBits(l.freq));
            AppendLayer(unit, e);
        }
        // Running totals: a base of 4 lines with extensions of 3 and 2 gives 4, 7, 9.
        std::vector<int> counts = {numLine};
        int below = m_prev.empty() ? 0 : m_prev[0];
        for (size_t L = 0; L < f.ext.size(); ++L) {
            const Layer& layer = f.ext[L];
            BitWriter x;
            x.Put(layer.Count(), nb);
            if (f.phase) x.Put(NewPhases(layer), nb);
            // If the last frame had fewer layers, its total is used, and this layer can then
            // continue just the lines left over from below.
            const int upTo = L + 1 < m_prev.size() ? m_prev[L + 1] : (m_prev.empty() ? 0 : m_prev.back());
            PutExtContinuation(x, layer, below, upTo, taken);
            below = upTo;
            PutNewLines(x, layer, A, true, f.env);
            if (f.phase) PutPhaseCodes(x, layer);
            AppendLayer(unit, x);
            counts.push_back(counts.back() + layer.Count());
        }
        // Line memory for the next frame.
        std::vector<int> freqs;
        // Same order as the line numbering used by prev: base, then the extensions.
        Collect(base, freqs);
        for (const Layer& layer : f.ext) Collect(layer, freqs);
        m_prevFreq = freqs;
        m_prev = counts;
        return unit;
    }

private:
    int PrevFreq(int prev) const { return prev < static_cast<int>(m_prevFreq.size()) ? m_prevFreq[prev] : 0; }
    // One more bit for each threshold passed; coarser modes start further up the list. Index 400
    // takes 8 bits in mode 3 and 6 in mode 1. The mode must not exceed 3, or the table index goes
    // negative.
    int EnhaBits(int f) const {
        static const int kThreshold[7] = {159, 269, 380, 491, 602, 713, 890};
        const int c = 3 - m_c.enhaQuantMode;
        int band = 0;
        for (int i = 0; i < 7; ++i) band += f > kThreshold[c + i < 6 ? c + i : 6];
        return 5 + band;
    }
    void Collect(const Layer& layer, std::vector<int>& freqs) const {
        for (const ContLine& l : layer.cont) freqs.push_back(PrevFreq(l.prev) + l.dfreq);
        for (const NewLine& l : layer.lines) freqs.push_back(l.freq);
    }
    // Counts the leading lines that have a phase. Lines with phases must come first, because a
    // phase after a line without one is not written.
    static int NewPhases(const Layer& layer) {
        int count = 0;
        for (const NewLine& l : layer.lines) {
            if (l.phase < 0) break;
            ++count;
        }
        return count;
    }
    static void PutPhaseCodes(BitWriter& w, const Layer& layer) {
        const int count = NewPhases(layer);
        for (int i = 0; i < count; ++i) w.Put(layer.lines[i].phase, 5);
    }
    static void PutPhases(BitWriter& w, const Layer& layer, int nb) {
        w.Put(NewPhases(layer), nb);
        PutPhaseCodes(w, layer);
    }
    static void PutContinuation(BitWriter& w, const Layer& layer, int from, int to, std::vector<bool>& taken, bool skip) {
        size_t next = 0;
        for (int i = from; i < to; ++i) {
            if (skip && taken[i]) continue;
            // One bit per previous line, matched by a single forward cursor: prev 1 and 3 out of
            // four lines give 0 1 0 1.
            const bool cont = next < layer.cont.size() && layer.cont[next].prev == i;
            w.PutBit(cont);
            if (cont) {
                taken[i] = true;
                ++next;
            }
        }
        // The cursor falls short when a prev is out of range, repeated or out of order.
        if (next != layer.cont.size()) throw std::invalid_argument("continued line not in the previous frame");
    }
    static void PutExtContinuation(BitWriter& w, const Layer& layer, int below, int upTo, std::vector<bool>& taken) {
        size_t next = 0;
        auto one = [&](int i) {
            const bool cont = next < layer.cont.size() && layer.cont[next].prev == i;
            w.PutBit(cont);
            if (cont) {
                taken[i] = true;
                ++next;
            }
        };
        // Lines of the lower layers that nobody has continued yet come first, then this layer's
        // own previous lines, which no earlier layer could have taken. A prev that is already
        // taken ends in the exception below.
        for (int i = 0; i < below; ++i)
            if (!taken[i]) one(i);
        for (int i = below; i < upTo; ++i) one(i);
        if (next != layer.cont.size()) throw std::invalid_argument("continued line not in the previous frame");
    }
    void PutNewLines(BitWriter& w, const Layer& layer, int A, bool extension, bool env) const {
        const int count = layer.Count();
        const int maxFreq = MaxFreqIndex(m_c.rateCode);
        int last = 0;
        // Starting past the continued lines makes remaining count just the new lines still to
        // come.
        int k = static_cast<int>(layer.cont.size());
        if (extension) {
            for (const ContLine& l : layer.cont) {
                if (env) w.PutBit(l.env);
                PutFreqDelta(w, l.dfreq);
                PutAmplDelta(w, l.dampl);
            }
        }
        for (const NewLine& l : layer.lines) {
            if (extension && env) w.PutBit(l.env);
            const int remaining = count - 1 - k;
            // Each frequency is coded as the distance from the one before, in a range that shrinks
            // with it. With bound 492, lines at 100 and 180 are coded as 100 of 492, then 80 of
            // 392. An equal index is allowed; a descending one throws.
            PutSdc(w, maxFreq - last, kSdcFreq[remaining < 7 ? remaining : 7], l.freq - last);
            last = l.freq;
            const int a = l.ampl - A;
            // Amplitudes reach from A to A + 49 in 1.5 dB steps, or to A + 48 in even steps in the
            // 3 dB mode. One below A makes PutSdc throw.
            if (m_c.quantMode) PutSdc(w, 50, kSdcAmpl, a);
            else {
                if (a % 2) throw std::invalid_argument("odd amplitude step in 3 dB mode");
                PutSdc(w, 25, kSdcAmpl, a / 2);
            }
            ++k;
        }
    }
    static void AppendLayer(Unit& unit, const BitWriter& layer) {
        unit.offsets.push_back(static_cast<int32_t>(unit.bytes.size()));
        unit.bytes.insert(unit.bytes.end(), layer.bytes().begin(), layer.bytes().end());
        // A layer without bits still takes one zero byte, so no two layers share an offset.
        if (layer.bytes().empty()) unit.bytes.push_back(0);
    }

    Config m_c;
    std::vector<int> m_prev;      // cumulative line counts per layer of the last frame
    std::vector<int> m_prevFreq;  // its lines' frequency indices
};

}  // namespace hiln_test
