#pragma once
// Test-only AAC writer: raw_data_block elements (SCE, LFE, CPE, CCE-free
// streams with DSE, FIL, PCE and END) from quantised channel content, a
// double-precision MDCT of long sine windows, and the test quantiser that
// turns MDCT coefficients into that content and reports what a decoder
// should reconstruct.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_tables.h"

namespace aac_test {

class BitSink {
public:
    void Put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) PutBit((value >> i) & 1);
    }
    void PutBit(uint64_t bit) {
        if (m_bits % 8 == 0) m_bytes.push_back(0);
        if (bit) m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_bits % 8));
        ++m_bits;
    }
    void Align() {
        while (m_bits % 8) PutBit(0);
    }
    void Append(const BitSink& other) {
        for (size_t i = 0; i < other.m_bits; ++i) PutBit((other.m_bytes[i / 8] >> (7 - i % 8)) & 1);
    }
    size_t bits() const { return m_bits; }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_bits = 0;
};

enum : int { kOnlyLong = 0, kEightShort = 2 };

// One channel's content: window data, the standard's scale factors per group
// and band (intensity positions and noise energies for those bands), the
// codebooks per group and band, quantised values in window order.
struct IcsContent {
    int windowSequence = kOnlyLong;
    int windowShape = 0;
    int maxSfb = 0;
    int grouping = 0;  // scale_factor_grouping, 7 bits
    int globalGain = 100;
    std::vector<int> codebooks;
    std::vector<int> scaleFactors;
    std::vector<int> q = std::vector<int>(1024, 0);
    // pulse_data of a long window: start band, then offset and amplitude
    // pairs (empty: none).
    std::vector<int> pulses;
    // One TNS filter of a long window (order 0: no tns_data).
    int tnsOrder = 0, tnsLength = 0, tnsDirection = 0, tnsCoefRes = 1;
    std::vector<int> tnsCoefs;
    // Main prediction: prediction_used of the first min(max_sfb,
    // PRED_SFB_MAX) bands (empty: predictor_data_present 0).
    std::vector<int> predictionUsed;
    // ltp_data of an LTP stream's long window: lag (negative: none), coef
    // index, ltp_long_used of the first min(max_sfb, 40) bands.
    int ltpLag = -1, ltpCoef = 0;
    std::vector<int> ltpUsed;
    // gain_control_data of an SSR stream (empty: none): max_band, then per
    // band and window adjust_num and its (alevcode, aloccode) pairs.
    std::vector<int> gainControl;
};

struct Shape {
    int dim, isSigned, mod, lav;
};
// Codebooks 16 to 31 are the escape codebook.
inline Shape CodebookShape(int cb) {
    if (cb >= 16) cb = 11;
    static const Shape shapes[12] = {{0, 0, 0, 0},  {4, 1, 3, 1},  {4, 1, 3, 1},  {4, 0, 3, 2},
                                     {4, 0, 3, 2},  {2, 1, 9, 4},  {2, 1, 9, 4},  {2, 0, 8, 7},
                                     {2, 0, 8, 7},  {2, 0, 13, 12}, {2, 0, 13, 12}, {2, 0, 17, 16}};
    return shapes[cb];
}

inline int GroupCount(const IcsContent& c) {
    if (c.windowSequence != kEightShort) return 1;
    int groups = 1;
    for (int w = 1; w < 8; ++w) groups += ((c.grouping >> (7 - w)) & 1) ? 0 : 1;
    return groups;
}
inline std::vector<int> GroupLengths(const IcsContent& c) {
    if (c.windowSequence != kEightShort) return {1};
    std::vector<int> lengths{1};
    for (int w = 1; w < 8; ++w) {
        if ((c.grouping >> (7 - w)) & 1) ++lengths.back();
        else lengths.push_back(1);
    }
    return lengths;
}

// One spectrum codeword of codebook cb (16 to 31 as 11): the Huffman code
// of values[0 .. dim), sign bits, escapes.
inline void PutCodeword(const AacTableView& tables, int cb, const int* values, BitSink* out) {
    if (cb >= 16) cb = 11;
    const Shape sh = CodebookShape(cb);
    int symbol = 0;
    for (int d = 0; d < sh.dim; ++d) {
        const int v = values[d];
        const int m = std::abs(v) >= 16 && cb == 11 ? 16 : std::abs(v);
        symbol = symbol * sh.mod + (sh.isSigned ? v + sh.lav : m);
    }
    const CodecHuffmanEntry& e = tables.spectrum[cb - 1].entries[symbol];
    out->Put(e.code, e.length);
    if (!sh.isSigned) {
        for (int d = 0; d < sh.dim; ++d) {
            if (values[d] != 0) out->PutBit(values[d] < 0);
        }
    }
    if (cb == 11) {
        for (int d = 0; d < 2; ++d) {
            const int m = std::abs(values[d]);
            if (m < 16) continue;
            int n = 0;
            while ((m >> (n + 5)) != 0) ++n;
            for (int k = 0; k < n; ++k) out->PutBit(1);
            out->PutBit(0);
            out->Put(m - (1 << (n + 4)), n + 4);
        }
    }
}

// reordered_spectral_data of one channel (aac_hcr_writer.h).
struct HcrOptions {
    int longestField = 0;  // length_of_longest_codeword written (0: the longest codeword)
    int padBits = 0;       // unused bits added to the data
    int lengthField = -1;  // length_of_reordered_spectral_data written (-1: the data's length)
};
struct HcrPayload {
    BitSink bits;
    int lengthField = 0, longestField = 0;
    int longest = 0;  // the longest codeword
    int codewords = 0, segments = 0;
    std::vector<int> lengths;  // of the codewords in priority order
    bool ok = false;  // false when a priority codeword would not fit its segment
};
HcrPayload ReorderSpectralData(const AacTableView& tables, const AacBandOffsets& bands, const IcsContent& c,
                               const HcrOptions& options);

class RawBlockWriter {
public:
    // frameLength 512 or 480 writes ER AAC LD channels with their band tables.
    RawBlockWriter(const AacTableView& tables, int samplingIndex, int frameLength = 1024)
        : m_tables(tables), m_index(samplingIndex), m_frameLength(frameLength) {}

    // ER syntax (TNS data after the scale factors' payload), with the
    // section-data and scale-factor resilience tools.
    void SetErTools(bool er, bool sectionResilience, bool rvlc) {
        m_er = er;
        m_sectionResilience = sectionResilience;
        m_rvlc = rvlc;
    }

    const AacBandOffsets& Bands(const IcsContent& c) const {
        if (m_frameLength == 512) return m_tables.lowDelay512[m_index];
        if (m_frameLength == 480) return m_tables.lowDelay480[m_index];
        return c.windowSequence == kEightShort ? m_tables.shortBands[m_index] : m_tables.longBands[m_index];
    }
    int NumSwb(const IcsContent& c) const { return Bands(c).count; }

    void Sce(int tag, const IcsContent& c, int id = 0) {
        m_out.Put(id, 3);
        ErSce(tag, c);
    }
    // An SCE of the ER syntax: no element id; Finish() ends the unit.
    void ErSce(int tag, const IcsContent& c) {
        m_out.Put(tag, 4);
        Ics(c, false);
    }
    std::vector<uint8_t> Finish() {
        m_out.Align();
        std::vector<uint8_t> bytes = m_out.bytes();
        m_out = BitSink();
        return bytes;
    }
    // msMask: 0, 1 (msUsed per group and band below maxSfb) or 2.
    void Cpe(int tag, bool common, const IcsContent& a, const IcsContent& b, int msMask = 0,
             const std::vector<int>& msUsed = {}) {
        m_out.Put(1, 3);
        ErCpe(tag, common, a, b, msMask, msUsed);
    }
    // A CPE of the ER syntax: no element id.
    void ErCpe(int tag, bool common, const IcsContent& a, const IcsContent& b, int msMask = 0,
               const std::vector<int>& msUsed = {}) {
        m_out.Put(tag, 4);
        m_out.Put(common, 1);
        if (common) {
            IcsInfo(a);
            m_out.Put(msMask, 2);
            if (msMask == 1) {
                for (int g = 0; g < GroupCount(a); ++g) {
                    for (int sfb = 0; sfb < a.maxSfb; ++sfb) m_out.Put(msUsed[g * NumSwb(a) + sfb], 1);
                }
            }
        }
        Ics(a, common);
        Ics(b, common);
    }
    // A coupling channel element with SCE targets (their tags): the first
    // target has unity gain, each further one the common gain value of
    // gains (one per target after the first).
    void Cce(int tag, bool independent, const std::vector<int>& targetTags, int domain, int scale,
             const IcsContent& c, const std::vector<int>& gains) {
        m_out.Put(2, 3);
        m_out.Put(tag, 4);
        m_out.Put(independent, 1);
        m_out.Put(targetTags.size() - 1, 3);
        for (int target : targetTags) m_out.Put(target, 5);  // is_cpe 0
        m_out.Put(domain, 1);
        m_out.Put(0, 1);  // gain_element_sign
        m_out.Put(scale, 2);
        Ics(c, false);
        for (size_t i = 1; i < targetTags.size(); ++i) {
            if (!independent) m_out.Put(1, 1);  // common_gain_element_present
            Huffman(m_tables.scaleFactor, gains[i - 1] + 60);
        }
    }
    void Dse(const std::vector<uint8_t>& data, bool align) {
        m_out.Put(4, 3);
        m_out.Put(0, 4);
        m_out.Put(align, 1);
        const int count = static_cast<int>(data.size());
        m_out.Put(count >= 255 ? 255 : count, 8);
        if (count >= 255) m_out.Put(count - 255, 8);
        if (align) m_out.Align();
        for (uint8_t b : data) m_out.Put(b, 8);
    }
    void Fil(int bytes) {
        m_out.Put(6, 3);
        m_out.Put(bytes >= 15 ? 15 : bytes, 4);
        if (bytes >= 15) m_out.Put(bytes - 14, 8);
        for (int i = 0; i < bytes; ++i) m_out.Put(i == 0 ? 0x00 : 0xA5, 8);  // extension type 0: fill
    }
    // A program config element of one front SCE, no comment.
    void Pce(int samplingIndex) {
        m_out.Put(5, 3);
        m_out.Put(0, 4);
        m_out.Put(1, 2);
        m_out.Put(samplingIndex, 4);
        m_out.Put(1, 4);
        m_out.Put(0, 4 + 4 + 2 + 3 + 4);
        m_out.Put(0, 3);
        m_out.Put(0, 5);
        m_out.Align();
        m_out.Put(0, 8);
    }
    std::vector<uint8_t> End() {
        m_out.Put(7, 3);
        return Finish();
    }
    BitSink& sink() { return m_out; }
    // Spectral data by Huffman codeword reordering.
    void SetHcr(bool hcr, const HcrOptions& options = {}) {
        m_hcr = hcr;
        m_hcrOptions = options;
    }

    // The base layer of a scalable stream: one channel, or two (b) with an
    // M/S mask of 0 or 2.
    void ScalableBase(const IcsContent& a, const IcsContent* b, int msMask = 0) {
        IcsInfo(a, true);
        if (b) m_out.Put(msMask, 2);
        m_out.Put(0, b ? 4 : 2);  // per channel: no TNS, nothing more
        Ics(a, true, true);
        if (b) Ics(*b, true, true);
    }

    void IcsInfo(const IcsContent& c, bool scaleFlag = false) {
        m_out.Put(0, 1);
        m_out.Put(c.windowSequence, 2);
        m_out.Put(c.windowShape, 1);
        if (c.windowSequence == kEightShort) {
            m_out.Put(c.maxSfb, 4);
            m_out.Put(c.grouping, 7);
        } else {
            m_out.Put(c.maxSfb, 6);
            if (scaleFlag) return;
            m_out.Put(!c.predictionUsed.empty() || c.ltpLag >= 0, 1);
            if (c.ltpLag >= 0) {
                m_out.Put(1, 1);  // ltp_data_present
                m_out.Put(uint64_t(c.ltpLag), 11);
                m_out.Put(uint64_t(c.ltpCoef), 3);
                for (int used : c.ltpUsed) m_out.Put(used, 1);
            } else if (!c.predictionUsed.empty()) {
                m_out.Put(0, 1);  // predictor_reset
                for (int used : c.predictionUsed) m_out.Put(used, 1);
            }
        }
    }

    void Ics(const IcsContent& c, bool common, bool scaleFlag = false) {
        m_out.Put(c.globalGain, 8);
        if (!common) IcsInfo(c);
        Sections(c);
        BitSink rvlcData, rvlcEscapes;
        if (m_rvlc) {
            bool noise = false;
            int noiseValue = 0;
            RvlcScaleFactors(c, &rvlcData, &rvlcEscapes, &noise, &noiseValue);
            m_out.Put(0, 1 + 8);  // sf_concealment, rev_global_gain
            m_out.Put(rvlcData.bits() + (noise ? 9 : 0), c.windowSequence == kEightShort ? 11 : 9);
            if (noise) m_out.Put(noiseValue, 9);
            m_out.Put(rvlcEscapes.bits() > 0, 1);
            if (rvlcEscapes.bits() > 0) m_out.Put(rvlcEscapes.bits(), 8);
            if (noise) m_out.Put(0, 9);  // dpcm_noise_last_position
        } else {
            ScaleFactors(c);
        }
        if (scaleFlag) {
            Spectrum(c);
            return;
        }
        m_out.Put(!c.pulses.empty(), 1);
        if (!c.pulses.empty()) {
            m_out.Put(c.pulses.size() / 2 - 1, 2);
            m_out.Put(c.pulses[0], 6);
            for (size_t i = 1; i + 1 < c.pulses.size(); i += 2) {
                m_out.Put(c.pulses[i], 5);
                m_out.Put(c.pulses[i + 1], 4);
            }
        }
        m_out.Put(c.tnsOrder > 0, 1);
        if (!m_er) TnsData(c);
        m_out.Put(!c.gainControl.empty(), 1);
        if (!c.gainControl.empty()) GainControlData(c);
        HcrPayload hcr;
        if (m_hcr) {
            hcr = ReorderSpectralData(m_tables, Bands(c), c, m_hcrOptions);
            m_out.Put(hcr.lengthField, 14);
            m_out.Put(hcr.longestField, 6);
        }
        if (m_rvlc) {
            m_out.Append(rvlcData);
            m_out.Append(rvlcEscapes);
        }
        if (m_er) TnsData(c);
        if (m_hcr) m_out.Append(hcr.bits);
        else Spectrum(c);
    }

    // Window counts and aloccode widths as the window sequence sets them.
    void GainControlData(const IcsContent& c) {
        static const int kWindows[4] = {1, 2, 8, 2};
        static const int kBits[4][2] = {{5, 5}, {4, 2}, {2, 2}, {4, 5}};
        size_t i = 0;
        const int maxBand = c.gainControl[i++];
        m_out.Put(maxBand, 2);
        for (int band = 0; band < maxBand; ++band) {
            for (int w = 0; w < kWindows[c.windowSequence & 3]; ++w) {
                const int adjust = c.gainControl[i++];
                m_out.Put(adjust, 3);
                for (int a = 0; a < adjust; ++a) {
                    m_out.Put(c.gainControl[i++], 4);
                    m_out.Put(c.gainControl[i++], kBits[c.windowSequence & 3][w == 0 ? 0 : 1]);
                }
            }
        }
    }

    void TnsData(const IcsContent& c) {
        if (c.tnsOrder > 0) {
            m_out.Put(1, 2);  // n_filt
            m_out.Put(c.tnsCoefRes, 1);
            m_out.Put(c.tnsLength, 6);
            m_out.Put(c.tnsOrder, 5);
            m_out.Put(c.tnsDirection, 1);
            m_out.Put(0, 1);  // coef_compress
            for (int v : c.tnsCoefs) m_out.Put(static_cast<uint32_t>(v) & ((1u << (c.tnsCoefRes + 3)) - 1), c.tnsCoefRes + 3);
        }
    }

    // Bits of a band's values in a codebook (sign bits and escapes included).
    int BandBits(int cb, const int* values, int count) const {
        BitSink sink;
        for (int i = 0; i < count; i += CodebookShape(cb).dim) PutCodeword(m_tables, cb, values + i, &sink);
        return static_cast<int>(sink.bits());
    }

private:
    void Huffman(const AacHuffmanTable& table, int symbol) {
        m_out.Put(table.entries[symbol].code, table.entries[symbol].length);
    }

    void Sections(const IcsContent& c) {
        const int numSwb = NumSwb(c);
        const bool shortWindows = c.windowSequence == kEightShort;
        const int bits = shortWindows ? 3 : 5;
        const int escape = (1 << bits) - 1;
        for (int g = 0; g < GroupCount(c); ++g) {
            for (int b = 0; b < c.maxSfb;) {
                const int cb = c.codebooks[g * numSwb + b];
                int end = b + 1;
                while (end < c.maxSfb && c.codebooks[g * numSwb + end] == cb) ++end;
                if (m_sectionResilience && (cb == 11 || cb >= 16)) end = b + 1;
                m_out.Put(cb, m_sectionResilience ? 5 : 4);
                if (m_sectionResilience && (cb == 11 || cb >= 16)) {
                    b = end;
                    continue;
                }
                int length = end - b;
                while (length >= escape) {
                    m_out.Put(escape, bits);
                    length -= escape;
                }
                m_out.Put(length, bits);
                b = end;
            }
        }
    }

    // f(difference, first noise band) for every band with a scale factor,
    // in order: three running values as the decoder keeps them.
    template <typename F>
    void Differences(const IcsContent& c, F&& f) {
        const int numSwb = NumSwb(c);
        int scale = c.globalGain, position = 0, noise = c.globalGain - 90;
        bool firstNoise = true;
        for (int g = 0; g < GroupCount(c); ++g) {
            for (int b = 0; b < c.maxSfb; ++b) {
                const int k = g * numSwb + b;
                const int cb = c.codebooks[k];
                if (cb == 0) continue;
                int* running = cb == 13 ? &noise : (cb == 14 || cb == 15 ? &position : &scale);
                f(c.scaleFactors[k] - *running, cb == 13 && firstNoise);
                if (cb == 13) firstNoise = false;
                *running = c.scaleFactors[k];
            }
        }
    }

    void ScaleFactors(const IcsContent& c) {
        Differences(c, [&](int diff, bool firstNoise) {
            if (firstNoise) m_out.Put(diff + 256, 9);
            else Huffman(m_tables.scaleFactor, diff + 60);
        });
    }

    // The reversible scale-factor codewords and their escapes; the first
    // noise band's value goes to the side information.
    void RvlcScaleFactors(const IcsContent& c, BitSink* data, BitSink* escapes, bool* noise, int* noiseValue) {
        Differences(c, [&](int diff, bool firstNoise) {
            if (firstNoise) {
                *noise = true;
                *noiseValue = diff + 256;
                return;
            }
            const int clipped = diff > 7 ? 7 : (diff < -7 ? -7 : diff);
            const CodecHuffmanEntry& e = m_tables.rvlcScaleFactor.entries[clipped + 7];
            data->Put(e.code, e.length);
            if (clipped == 7 || clipped == -7) {
                const CodecHuffmanEntry& x = m_tables.rvlcEscape.entries[std::abs(diff) - 7];
                escapes->Put(x.code, x.length);
            }
        });
    }

    void Spectrum(const IcsContent& c) {
        const AacBandOffsets& bands = Bands(c);
        const std::vector<int> lengths = GroupLengths(c);
        int first = 0;
        for (size_t g = 0; g < lengths.size(); ++g) {
            for (int b = 0; b < c.maxSfb; ++b) {
                const int cb = c.codebooks[g * bands.count + b];
                const int width = bands.offsets[b + 1] - bands.offsets[b];
                std::vector<int> values;
                for (int w = 0; w < lengths[g]; ++w) {
                    for (int i = 0; i < width; ++i) values.push_back(c.q[128 * (first + w) + bands.offsets[b] + i]);
                }
                if ((cb >= 1 && cb <= 11) || cb >= 16) BandValues(cb, values);
            }
            first += lengths[g];
        }
    }

    void BandValues(int cb, const std::vector<int>& values) {
        for (size_t i = 0; i < values.size(); i += CodebookShape(cb).dim) PutCodeword(m_tables, cb, &values[i], &m_out);
    }

    const AacTableView& m_tables;
    int m_index;
    int m_frameLength;
    bool m_er = false, m_sectionResilience = false, m_rvlc = false, m_hcr = false;
    HcrOptions m_hcrOptions;
    BitSink m_out;
};

// The MDCT of long sine windows, standard scale: X[k] = 2 sum z[n]
// cos(2 pi / 2048 (n + 512.5)(k + 1/2)) over the windowed previous and
// current 1024 samples.
class LongMdct {
public:
    LongMdct() : m_prev(1024, 0.0), m_cos(8192), m_window(2048) {
        for (int m = 0; m < 8192; ++m) m_cos[m] = std::cos(M_PI * m / 4096.0);
        for (int n = 0; n < 2048; ++n) m_window[n] = std::sin(M_PI * (n + 0.5) / 2048.0);
    }
    std::vector<double> Analyse(const double* samples) {
        std::vector<double> z(2048);
        for (int n = 0; n < 1024; ++n) {
            z[n] = m_window[n] * m_prev[n];
            z[1024 + n] = m_window[1024 + n] * samples[n];
            m_prev[n] = samples[n];
        }
        std::vector<double> x(1024);
        for (int k = 0; k < 1024; ++k) {
            double sum = 0;
            for (int n = 0; n < 2048; ++n) sum += z[n] * m_cos[((2 * n + 1025) * (2 * k + 1)) & 8191];
            x[k] = 2 * sum;
        }
        return x;
    }

private:
    std::vector<double> m_prev, m_cos, m_window;
};

// |q|^(4/3) 2^((sf - 100) / 4), the standard's dequantised value.
inline double Dequantise(int q, int sf) {
    const double m = std::pow(std::abs(q), 4.0 / 3.0) * std::pow(2.0, (sf - 100) / 4.0);
    return q < 0 ? -m : m;
}

// The test quantiser for one long window: band b gets scale factor
// sf(b) = base + tilt(b); values q = nint((|x| / step)^(3/4)) (at most
// 8191); each band takes the codebook of fewest bits that holds its
// values. reconstructed receives what a decoder should produce.
inline IcsContent QuantiseLong(const RawBlockWriter& writer, const std::vector<double>& x, int base, bool tilt,
                               std::vector<double>* reconstructed) {
    IcsContent c;
    const AacBandOffsets& bands = writer.Bands(c);
    c.maxSfb = bands.count;
    c.codebooks.assign(bands.count, 0);
    c.scaleFactors.assign(bands.count, 0);
    reconstructed->assign(1024, 0.0);
    bool first = true;
    for (int b = 0; b < bands.count; ++b) {
        const int sf = base + (tilt ? (b * 7) % 5 - 2 : 0);
        int largest = 0;
        for (int k = bands.offsets[b]; k < bands.offsets[b + 1]; ++k) {
            const double y = std::pow(std::fabs(x[k]) / std::pow(2.0, (sf - 100) / 4.0), 0.75);
            int q = static_cast<int>(std::lround(y));
            if (q > 8191) q = 8191;
            c.q[k] = x[k] < 0 ? -q : q;
            largest = std::max(largest, q);
        }
        int best = 0, bestBits = 0;
        for (int cb = 1; cb <= 11 && largest > 0; ++cb) {
            if (CodebookShape(cb).lav < largest && cb != 11) continue;
            const int bits = writer.BandBits(cb, &c.q[bands.offsets[b]], bands.offsets[b + 1] - bands.offsets[b]);
            if (best == 0 || bits < bestBits) best = cb, bestBits = bits;
        }
        c.codebooks[b] = best;
        c.scaleFactors[b] = sf;
        if (best && first) {
            c.globalGain = sf;
            first = false;
        }
        for (int k = bands.offsets[b]; k < bands.offsets[b + 1]; ++k) (*reconstructed)[k] = best ? Dequantise(c.q[k], sf) : 0.0;
    }
    return c;
}

}  // namespace aac_test

#include "tests/support/aac_hcr_writer.h"
