/*
 * Turns a filled Frame into the bytes of one unit, together with the spectrum expected after each
 * layer. WriteFrame puts the header down as plain bits, then goes layer by layer: it opens new
 * lines, codes their side information and then their bit planes, highest first, through
 * ArithEncoder. For spectral bits the simulated state follows the bit the coder returns, not the
 * one asked for, so the prediction holds where the end rule forces a bit. With sba_mode 0 one
 * encoder runs through all layers; with sba_mode 1 each layer has its own encoder and bit budget.
 */
#pragma once
// Test-only ER BSAC writer: an arithmetic encoder over a table set's
// models and a frame writer from known quantised spectra (flat order: for
// short windows grouped and interleaved, as the decoder reads them). It
// follows the decoder's frame layout (bsac/bsac_decoder.h) and simulates
// what the decoder sees, so each layer count has its predicted spectrum.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/bsac/bsac_decoder.h"

namespace bsac_test {

struct BitSink {
    // One element per bit, so pieces join at any bit position; packing into bytes waits until the
    // end of WriteFrame.
    std::vector<uint8_t> bits;
    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back(static_cast<uint8_t>(v >> i & 1));
    }
};

// The decoder's interval arithmetic run forwards: low and width in 30-bit
// value units, bits emitted from the top with carries.
class ArithEncoder {
public:
    explicit ArithEncoder(int32_t segmentBits, bool endRule) : segmentBits_(segmentBits), endRule_(endRule) {}

    // One bit is held back because Finish may append one. The result can go negative, since Symbol
    // and Binary do not look at the budget.
    int32_t BitsLeft() const { return segmentBits_ - 1 - shifts_; }

    // Codes bit with probability p (of 0); returns the bit the decoder gets.
    int Binary(int p, int bit) {
        p = std::clamp(p, 0, 64);
        // A certain outcome overrides the requested bit. The other one would have width 0, and
        // Renormalise would loop for ever on it.
        if (p == 64) bit = 0;
        if (p == 0) bit = 1;
        // The whole interval is range_ << 14, so p divides it in 64ths: p = 16 gives bit 0 the
        // lowest quarter and bit 1 the rest above it.
        const uint64_t threshold = static_cast<uint64_t>(p) * range_ << 8;
        if (bit == 0) {
            Renormalise(threshold);
        } else {
            Add(threshold);
            Renormalise(static_cast<uint64_t>(64 - p) * range_ << 8);
        }
        return bit;
    }
    int BinaryEnd(int p, int bit) {
        int left = BitsLeft();
        if (left <= 5) {
            if (left < 0) left = 0;
            // Neither outcome may get less than q of 64, so a bit costs at most left shifts. With
            // 3 left, q is 8: p = 3 becomes 8 and p = 60 becomes 56. With none left, q is 64,
            // which forces a 0 at no cost.
            const int q = 64 >> left;
            if (q >= p) p = q;
            else if (p > 64 - q) p = 64 - q;
        }
        return Binary(p, bit);
    }
    int Bit(int p, int bit) { return endRule_ ? BinaryEnd(p, bit) : Binary(p, bit); }
    // Codes symbol s of a cumulative row; false when its frequency is 0.
    bool Symbol(const int32_t* cf, int count, int s) {
        // A refused symbol leaves the coder unchanged. The row needs count + 1 entries, as cf[s +
        // 1] is read for the last symbol too.
        if (s < 0 || s >= count || cf[s + 1] == cf[s]) return false;
        // On this scale 1 << 14 stands for the whole interval: a symbol from 4096 to 8192 takes
        // its second quarter.
        Add(static_cast<uint64_t>(cf[s]) * range_);
        Renormalise(static_cast<uint64_t>(cf[s + 1] - cf[s]) * range_);
        return true;
    }
    // Ends the code: a point of the interval with at most one more bit.
    std::vector<uint8_t> Finish() {
        // The width is at least 1 << 29 here, so either 1 << 29 (one more bit) or 1 << 30 (a
        // carry) lies inside the interval. When low_ is 0, the zeros that pad the data already
        // name a point in it.
        if (low_ != 0) {
            if (low_ <= (1u << 29)) bits_.push_back(1);
            else Carry();
        }
        return bits_;
    }

private:
    void Add(uint64_t v) {
        low_ += v;
        if (low_ >= (1ull << 30)) {
            low_ -= 1ull << 30;
            Carry();
        }
    }
    void Carry() {
        // Trailing ones turn to zeros until a zero takes the carry: 011 becomes 100.
        for (size_t i = bits_.size(); i-- > 0;) {
            if (bits_[i] == 0) {
                bits_[i] = 1;
                return;
            }
            bits_[i] = 0;
        }
    }
    void Renormalise(uint64_t width) {
        int shift = 0;
        while ((width << shift) < (1ull << 29)) ++shift;
        // Each shift doubles the interval and emits the top bit of low_, so bits_ and shifts_ grow
        // in step until Finish.
        for (int i = 0; i < shift; ++i) {
            bits_.push_back(static_cast<uint8_t>(low_ >> 29 & 1));
            low_ = (low_ << 1) & ((1ull << 30) - 1);
        }
        // range_ ends up between 1 << 15 and 1 << 16. The low 14 bits of the width are lost, and a
        // decoder must lose the same ones to stay in step.
        range_ = static_cast<uint32_t>((width << shift) >> 14);
        shifts_ += shift;
    }

    int32_t segmentBits_;
    bool endRule_;
    uint64_t low_ = 0;
    uint32_t range_ = 0x10000;
    int32_t shifts_ = 0;
    std::vector<uint8_t> bits_;
};

// For each channel in use, q must cover all lines and sf all flat bands. stereo is needed only for
// two channels with msMaskPresent 1 or 3, and noise for bands from pnsStart up.
struct Frame {
    int channels = 1;
    uint32_t sampleRate = 48000;
    int samplingIndex = 3;
    int sbaMode = 0;
    int topLayer = 0;
    int baseBand = 31;
    int layerLengthBytes = 0;  // sba_mode 1: the base layer's end, bytes from the unit's start
    int windowSequence = 0;
    int windowShape = 0;
    int maxSfb = 0;
    int grouping = 0;  // short windows: scale_factor_grouping
    int pnsStart = 127;  // 127: no noise data
    int msMaskPresent = 0;
    int maxScalefactor[2] = {120, 120};
    int cbandSiType[2] = {31, 31};
    int baseScfModel[2] = {0, 0};
    int enhScfModel[2] = {0, 0};
    std::vector<int> bandWidths;  // the window's band widths (first maxSfb used)
    std::vector<int> q[2];        // flat order
    std::vector<int> sf[2];       // per flat band: scale factor, intensity position or noise energy
    std::vector<int> stereo;      // per flat band: 0, 1 M/S, 2 intensity (15), 3 intensity (14)
    std::vector<int> noise[2];    // per flat band
    // One TNS filter per channel of a long window (order 0: none).
    int tnsOrder[2] = {0, 0}, tnsLength[2] = {0, 0}, tnsDirection[2] = {0, 0}, tnsCoefRes[2] = {1, 1};
    std::vector<int> tnsCoefs[2];
};

struct Written {
    std::vector<uint8_t> bytes;
    std::string error;  // empty when written
    std::vector<int32_t> layerEnds;  // bits from the unit's start (sba_mode 1)
    // predicted[k][ch]: the flat spectrum after layers 0 .. k.
    std::vector<std::vector<std::vector<int>>> predicted;
    int lines = 0;
};

// Group lengths of a scale_factor_grouping.
inline std::vector<int> GroupLengths(const Frame& f) {
    if (f.windowSequence != 2) return {1};
    std::vector<int> g{1};
    for (int w = 1; w < 8; ++w) {
        // A set bit joins window w to the group before it, the top bit standing for window 1:
        // 1100000 gives lengths 3, 1, 1, 1, 1, 1.
        if ((f.grouping >> (7 - w)) & 1) ++g.back();
        else g.push_back(1);
    }
    return g;
}

// Spectral lines per channel that a layer above the base adds, before WriteFrame adjusts the end.
inline int LayerStep(int samplingIndex) {
    if (samplingIndex == 3 || samplingIndex == 4) return 8;
    if (samplingIndex >= 5 && samplingIndex <= 7) return 16;
    if (samplingIndex >= 8 && samplingIndex <= 10) return 32;
    return 64;
}

// On failure bytes stays empty and error holds the first reason; lines and the predictions made so
// far may still be filled.
inline Written WriteFrame(const Frame& f, const BsacTables& t) {
    Written out;
    const int channels = f.channels;
    const bool shortWindows = f.windowSequence == 2;
    // Flat bands.
    std::vector<int> flatEnd, flatBand;
    int lines = 0;
    for (int g : GroupLengths(f))
        for (int b = 0; b < f.maxSfb; ++b) {
            lines += g * f.bandWidths[b];
            flatEnd.push_back(lines);
            flatBand.push_back(b);
        }
    out.lines = lines;
    const int flatCount = static_cast<int>(flatEnd.size());
    // Header.
    BitSink h;
    // Room for the frame length, which is known only at the end.
    h.Put(0, 11);
    h.Put(0, 4);
    h.Put(f.sbaMode, 1);
    h.Put(f.topLayer, 6);
    h.Put(0, 2);
    for (int ch = 0; ch < channels; ++ch) h.Put(f.maxScalefactor[ch], 8);
    h.Put(f.baseBand, 5);
    for (int ch = 0; ch < channels; ++ch) {
        h.Put(f.cbandSiType[ch], 5);
        h.Put(f.baseScfModel[ch], 3);
        h.Put(f.enhScfModel[ch], 3);
        h.Put(0, 4);
    }
    h.Put(0, 1);
    h.Put(f.windowSequence, 2);
    h.Put(f.windowShape, 1);
    if (shortWindows) {
        h.Put(f.maxSfb, 4);
        h.Put(f.grouping, 7);
    } else {
        h.Put(f.maxSfb, 6);
    }
    h.Put(f.pnsStart != 127, 1);
    if (f.pnsStart != 127) h.Put(f.pnsStart, 6);
    if (channels == 2) h.Put(f.msMaskPresent, 2);
    for (int ch = 0; ch < channels; ++ch) {
        h.Put(f.tnsOrder[ch] > 0, 1);
        if (f.tnsOrder[ch] > 0) {
            h.Put(1, 2);  // n_filt
            h.Put(f.tnsCoefRes[ch], 1);
            h.Put(f.tnsLength[ch], 6);
            h.Put(f.tnsOrder[ch], 5);
            h.Put(f.tnsDirection[ch], 1);
            h.Put(0, 1);  // coef_compress
            for (int v : f.tnsCoefs[ch]) h.Put(static_cast<uint32_t>(v) & ((1u << (f.tnsCoefRes[ch] + 3)) - 1), f.tnsCoefRes[ch] + 3);
        }
        h.Put(0, 1);  // the ignored bit
    }
    while (h.bits.size() % 8) h.bits.push_back(0);
    // Layer ends count from the unit's start, so the base layer's own budget is what remains after
    // this point.
    const int32_t dataStart = static_cast<int32_t>(h.bits.size());

    // The decoder's state, simulated.
    std::vector<int> mag[2], negative[2], low[2], context[2], planesOf[2];
    // mag holds the magnitude bits seen so far and low the plane of the last one. context keeps
    // one history per 4 lines, planesOf one count per 32 lines.
    for (int ch = 0; ch < 2; ++ch) {
        const int room = std::max(lines, 1024);  // a frame the decoder refuses may hold more
        mag[ch].assign(room, 0);
        negative[ch].assign(room, 0);
        low[ch].assign(room, 0);
        context[ch].assign(room / 4 + 1, 0);
        planesOf[ch].assign(room / 32 + 1, 0);
    }
    struct Slice {
        int first, end, resume, channel, planes;
    };
    std::vector<Slice> slices;
    std::vector<int> active;  // slices in the priority set
    // The highest noise energy per channel, so that the coded differences are never negative; -1
    // means no noise band.
    int noiseReference[2] = {-1, -1};
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < flatCount; ++i)
            if (f.noise[ch].size() > static_cast<size_t>(i) && f.noise[ch][i])
                noiseReference[ch] = std::max(noiseReference[ch], f.sf[ch][i]);

    const int layers = f.topLayer + 1;
    const int step = LayerStep(f.samplingIndex);
    int32_t baseEnd = 8 * f.layerLengthBytes;
    std::vector<int32_t> ends;
    for (int layer = 0; layer < layers; ++layer) {
        // At 48000 Hz layers 1, 2 and 3 give 21, 42 and 64 bits, cut to whole bytes as 16, 40 and
        // 64. These are totals per channel above the base layer, not sizes.
        const uint64_t bits = static_cast<uint64_t>(layer) * 1024000u / f.sampleRate;
        ends.push_back(layer == 0 ? baseEnd : baseEnd + channels * static_cast<int32_t>(bits & ~uint64_t{7}));
    }
    out.layerEnds = ends;
    BitSink data;
    ArithEncoder* coder = nullptr;
    ArithEncoder whole(1 << 30, false);
    if (f.sbaMode == 0) coder = &whole;
    int upper = 0, cbandsOpen = 0, bandsOpen = 0;
    bool failed = false;
    // Only the first reason is kept. Coding runs on to the end of the current layer before the
    // loop stops.
    auto fail = [&](const std::string& why) {
        if (!failed) out.error = why;
        failed = true;
    };
    auto line = [&](ArithEncoder& c, int ch, int l, int plane) {
        if (f.sbaMode == 1 && c.BitsLeft() <= 0) return false;
        const int value = f.q[ch][l];
        const int bit = (std::abs(value) >> plane) & 1;
        if (mag[ch][l] == 0) {
            int& history = context[ch][l >> 2];
            // The last three significance bits coded in this group of 4 lines choose the model.
            // The state takes got, because a decoder never sees the bit that was asked for.
            const int got = c.Bit(t.sigProb[plane * 8 + (history & 7)], bit);
            history = (history << 1 | got) & 255;
            if (got) {
                mag[ch][l] = 1;
                // The sign follows directly after the first 1 bit of a line, and near the
                // segment's end it too can be forced to 0.
                negative[ch][l] = c.Bit(32, value < 0);
            }
        } else {
            const int index = mag[ch][l] >= 16 ? 15 : mag[ch][l] - 1;
            mag[ch][l] = mag[ch][l] << 1 | c.Bit(t.magProb[plane * 16 + index], bit);
        }
        low[ch][l] = plane;
        return true;
    };
    auto plane = [&](ArithEncoder& c, Slice& s) {
        const int p = s.planes - 1;
        for (int l = s.resume; l < s.end; ++l) {
            if (!line(c, s.channel, l, p)) {
                // The rest of this plane waits for a later layer, which resumes at this line.
                s.resume = l;
                return false;
            }
        }
        s.resume = s.first;
        --s.planes;
        return true;
    };
    for (int layer = 0; layer < layers && !failed; ++layer) {
        int next = layer == 0 ? std::min(32 * f.baseBand, lines) : upper + step;
        if (layer > 0) {
            if (next % 16) next += 4;
            next = std::min(next, lines);
        }
        ArithEncoder segment(layer == 0 ? ends[0] - dataStart : ends[layer] - ends[layer - 1], true);
        if (f.sbaMode == 1) coder = &segment;
        ArithEncoder& c = *coder;
        const int cbands = (next + 31) / 32;
        for (int ch = 0; ch < channels; ++ch)
            for (int cb = cbandsOpen; cb < cbands; ++cb) {
                int top = 0;
                // The plane count is sent once for the 32 lines, so the peak covers all of them
                // even when this layer opens only a part.
                for (int l = cb * 32; l < std::min(lines, cb * 32 + 32); ++l) top = std::max(top, std::abs(f.q[ch][l]));
                int planes = 0;
                while ((top >> planes) > 0) ++planes;
                // Counts 1 to 7 take the odd symbols 1 to 13, and 8 upwards continue from 15. A
                // peak of 5 needs 3 planes, hence symbol 5.
                const int sym = planes == 0 ? 0 : (planes <= 7 ? 2 * planes - 1 : planes + 7);
                if (!c.Symbol(t.cbandCf + 24 * f.cbandSiType[ch], 23, sym)) fail("cband symbol not in the model");
                planesOf[ch][cb] = planes;
            }
        cbandsOpen = std::max(cbandsOpen, cbands);
        // A band's side information goes into the first layer that reaches its first line, even if
        // that layer ends inside the band.
        for (; bandsOpen < flatCount && (bandsOpen == 0 ? 0 : flatEnd[bandsOpen - 1]) < next; ++bandsOpen) {
            const int i = bandsOpen;
            const int band = flatBand[i];
            int stereo = 0;
            if (channels == 2) {
                if (f.msMaskPresent == 1 || f.msMaskPresent == 3) {
                    stereo = f.stereo[i];
                    if (!c.Symbol(f.msMaskPresent == 1 ? t.msCf : t.stereoCf, f.msMaskPresent == 1 ? 2 : 4, stereo))
                        fail("stereo symbol");
                }
            }
            for (int ch = 0; ch < channels; ++ch) {
                const bool intensity = ch == 1 && stereo >= 2;
                bool noise = false;
                if (!intensity && band >= f.pnsStart) {
                    noise = f.noise[ch][i] != 0;
                    if (c.Bit(32, noise) != noise) fail("noise flag lost");
                }
                const int value = f.sf[ch][i];
                if (intensity) {
                    // Signs are interleaved: 0, -1, 1, -2 become 0, 1, 2, 3.
                    if (!c.Symbol(t.isCf, 64, value >= 0 ? 2 * value : -2 * value - 1)) fail("intensity position");
                } else if (noise) {
                    if (noiseReference[ch] >= 0) {
                        for (int k = 8; k >= 0; --k) c.Binary(32, noiseReference[ch] >> k & 1);
                        // Marks the reference as sent while keeping it recoverable: 100 becomes
                        // -102, and -1 stays free for none.
                        noiseReference[ch] = -noiseReference[ch] - 2;  // sent
                    }
                    const int reference = noiseReference[ch] < -1 ? -noiseReference[ch] - 2 : noiseReference[ch];
                    if (!c.Symbol(t.noiseCf, 64, reference - value)) fail("noise energy");
                } else {
                    const int model = layer == 0 ? f.baseScfModel[ch] : f.enhScfModel[ch];
                    if (!c.Symbol(t.scfCf + 129 * model, 128, f.maxScalefactor[ch] - value)) fail("scale factor");
                }
            }
        }
        if (f.sbaMode == 1 && c.BitsLeft() < 0) fail("side information over the layer's bits");
        const size_t firstSlice = slices.size();
        for (int ch = 0; ch < channels; ++ch)
            for (int from = upper; from < next;) {
                const int to = std::min((from / 32 + 1) * 32, next);
                const int planes = planesOf[ch][from / 32];
                // Lines without a coded plane yet count as known down to no plane at all, so they
                // predict 0.
                for (int l = from; l < to; ++l) low[ch][l] = planes;
                if (planes > 0) slices.push_back(Slice{from, to, from, ch, planes});
                from = to;
            }
        upper = next;
        if (f.sbaMode == 0) {
            for (size_t i = firstSlice; i < slices.size(); ++i)
                while (slices[i].planes > 0) plane(c, slices[i]);
        } else {
            for (size_t i = firstSlice; i < slices.size(); ++i) active.push_back(static_cast<int>(i));
            for (;;) {
                int best = -1;
                // The slice with the most planes left goes first, the earliest on a tie. Slices of
                // lower layers stay in the set, so spare bits of a layer refine them too.
                for (int i : active)
                    if (slices[i].planes > 0 && (best < 0 || slices[i].planes > slices[best].planes)) best = i;
                if (best < 0 || !plane(c, slices[best])) break;
            }
            std::vector<uint8_t> bits = c.Finish();
            const int32_t size = layer == 0 ? ends[0] - dataStart : ends[layer] - ends[layer - 1];
            if (static_cast<int32_t>(bits.size()) > size) fail("layer over its bits");
            // Zero padding brings the layer to its exact end, where the next segment starts.
            bits.resize(size, 0);
            data.bits.insert(data.bits.end(), bits.begin(), bits.end());
        }
        std::vector<std::vector<int>> snapshot(channels, std::vector<int>(lines, 0));
        for (int ch = 0; ch < channels; ++ch)
            for (int l = 0; l < lines; ++l) {
                // Planes not yet coded count as zeros: 13 with its top two of four planes known
                // has mag 3 and low 2, giving 12.
                const int m = mag[ch][l] << low[ch][l];
                snapshot[ch][l] = negative[ch][l] ? -m : m;
            }
        out.predicted.push_back(snapshot);
    }
    if (f.sbaMode == 0) data.bits = whole.Finish();
    std::vector<uint8_t> all = h.bits;
    all.insert(all.end(), data.bits.begin(), data.bits.end());
    while (all.size() % 8) all.push_back(0);
    const size_t bytes = all.size() / 8;
    if (bytes > 2047) fail("frame over 2047 bytes");
    if (failed) return out;
    out.bytes.assign(bytes, 0);
    for (size_t i = 0; i < all.size(); ++i) out.bytes[i / 8] |= static_cast<uint8_t>(all[i] << (7 - i % 8));
    // A length of 300 puts 37 in the first byte and 4 in the top three bits of the second; the
    // mask keeps the header bits below them.
    out.bytes[0] = static_cast<uint8_t>(bytes >> 3);
    out.bytes[1] = static_cast<uint8_t>((out.bytes[1] & 0x1F) | (bytes & 7) << 5);
    return out;
}

}  // namespace bsac_test
