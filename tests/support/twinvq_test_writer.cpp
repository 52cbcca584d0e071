/*
 * Turns spectra into TwinVQ access units and writes prepared frames out bit by bit. Encode works
 * in stages: EncodeChannel chooses the envelope and gain indices of a channel and leaves a target
 * and a synthesis factor for its lines, TwinVqWriter_Layout then derives how many vectors fit the
 * unit, and a codebook search fills those vectors before TwinVqWriter_Write emits the frame. The
 * envelopes and gains come from the decoder's own functions, so the search measures what decoding
 * will yield. Each frame updates the LSP memory that the next one starts from, so frames must be
 * encoded in stream order.
 */
#include "tests/support/twinvq_test_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

// Holds one bit per byte, which makes size() the exact bit count before any padding.
class Bits {
public:
    // Most significant bit first: Put(5, 3) appends 1, 0, 1. Bits of v above the lowest n are
    // dropped.
    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((v >> i) & 1));
    }
    size_t size() const { return bits_.size(); }
    // The result has exactly count bytes: a short stream is padded with zero bits, and bits beyond
    // count * 8 are cut off without notice.
    std::vector<uint8_t> Bytes(uint32_t count) const {
        std::vector<uint8_t> out(count, 0);
        for (size_t i = 0; i < bits_.size() && i / 8 < count; ++i)
            if (bits_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return out;
    }

private:
    std::vector<uint8_t> bits_;
};

void WriteHeader(const TwinVqState& s, const TwinVqFrame& f, Bits& w) {
    const bool shortFrame = f.windowSequence == 2;
    const int maxSfb = TwinVqDec_MaxSfb(&s, shortFrame);
    w.Put(f.windowSequence, 2);
    w.Put(f.windowShape, 1);
    uint8_t lengths[8];
    // A long frame keeps one group, so its mask is a single row of maxSfb flags. A short frame
    // writes one row for each window group.
    int groups = 1;
    if (shortFrame) {
        w.Put(f.grouping, 7);
        groups = TwinVqDec_WindowGroups(f.grouping, lengths);
    }
    if (s.channels == 2) {
        w.Put(f.msMaskPresent, 2);
        if (f.msMaskPresent == 1)
            for (int g = 0; g < groups; ++g)
                for (int b = 0; b < maxSfb; ++b) w.Put(f.msUsed[g][b], 1);
    }
    for (int ch = 0; ch < s.channels; ++ch) {
        const TwinVqLtp& l = f.ltp[ch];
        w.Put(l.present, 1);
        if (l.present) {
            w.Put(l.lag, 11);
            w.Put(l.coef, 3);
            if (shortFrame) {
                for (int k = 0; k < 8; ++k) {
                    w.Put(l.shortUsed[k], 1);
                    // An unused window costs one bit: neither its lag flag nor its lag follows.
                    if (!l.shortUsed[k]) continue;
                    w.Put(l.shortLagPresent[k], 1);
                    if (l.shortLagPresent[k]) w.Put(l.shortLag[k], 4);
                }
            } else {
                for (int b = 0; b < std::min(maxSfb, 40); ++b) w.Put(l.longUsed[b], 1);
            }
        }
        w.Put(0, 1);  // tns_data_present
    }
}

}  // namespace

// Counts by really writing the header, so the number cannot drift from what TwinVqWriter_Write
// emits.
int TwinVqWriter_HeaderBits(const TwinVqState& s, const TwinVqFrame& f) {
    Bits w;
    WriteHeader(s, f, w);
    return static_cast<int>(w.size());
}

void TwinVqWriter_Layout(const TwinVqState& s, TwinVqFrame* f, uint32_t unitBytes) {
    // Signed arithmetic, so a unit smaller than its header gives a negative number instead of
    // wrapping to a huge one. The fields that shape the header, along with bandLimit and ppc, must
    // be set before this call.
    const int32_t a = static_cast<int32_t>(unitBytes * 8) - TwinVqWriter_HeaderBits(s, *f);
    f->vqBits = TwinVqDec_VqBits(a, f->windowSequence != 2, s.channels, f->bandLimit, f->windowSequence != 2 && f->ppc);
    // Rounds up to vectors of at most 12 bits on average: 100 bits give 111 / 12 = 9 vectors, and
    // no bits give none.
    f->vectors = f->vqBits >= 1 ? (f->vqBits + 11) / 12 : 0;
}

std::vector<uint8_t> TwinVqWriter_Write(const TwinVqState& s, const TwinVqFrame& f, uint32_t unitBytes) {
    Bits w;
    WriteHeader(s, f, w);
    const bool shortFrame = f.windowSequence == 2;
    const int c = s.channels;
    w.Put(f.bandLimit, 1);
    if (!shortFrame) {
        w.Put(f.ppc, 1);
        w.Put(f.barkSquare, 1);
    }
    if (f.bandLimit)
        for (int ch = 0; ch < c; ++ch) {
            w.Put(f.bandUpper[ch], 2);
            w.Put(f.bandLower[ch], 1);
        }
    if (!shortFrame && f.ppc) {
        for (int i = 0; i < 2 * c; ++i) {
            // With one or two channels this comes to 14 for every i (29 / 2 and 28 / 2 for one
            // channel), so each index of the pair takes 7 bits.
            const int bits = (30 * c - 1 - i) / (2 * c);
            w.Put(f.ppcIndex[i][0], (bits + 1) >> 1);
            w.Put(f.ppcIndex[i][1], bits >> 1);
        }
        for (int ch = 0; ch < c; ++ch) {
            w.Put(f.fundamental[ch], 8);
            w.Put(f.ppcGain[ch], 7);
        }
    }
    for (int32_t i = 0; i < f.vectors; ++i) {
        const int bits = TwinVqDec_VectorBits(f.vqBits, f.vectors, i);
        // Vectors past the frame's array are written as zero indices, which keeps the fields after
        // them at their proper bit positions.
        const uint8_t* idx = i < kTwinVqMaxVectors ? f.vq[i] : nullptr;
        // The first index gets the odd bit: 11 bits split into 6 and 5.
        w.Put(idx ? idx[0] : 0, (bits + 1) >> 1);
        w.Put(idx ? idx[1] : 0, bits >> 1);
    }
    if (!shortFrame) {
        for (int ch = 0; ch < c; ++ch)
            for (int k = 0; k < 7; ++k) w.Put(f.bark[ch][k], 6);
        for (int ch = 0; ch < c; ++ch) w.Put(f.barkSwitch[ch], 1);
    }
    for (int ch = 0; ch < c; ++ch) {
        w.Put(f.gain[ch], 9);
        if (shortFrame)
            for (int k = 0; k < 8; ++k) w.Put(f.subGain[ch][k], 4);
    }
    for (int ch = 0; ch < c; ++ch) {
        w.Put(f.lsp[ch].predictor, 1);
        w.Put(f.lsp[ch].first, 6);
        for (int k = 0; k < 3; ++k) w.Put(f.lsp[ch].second[k], 4);
    }
    return w.Bytes(unitBytes);
}

// ---------------------------------------------------------------------------
// Encoder

TwinVqTestEncoder::TwinVqTestEncoder(const TwinVqState& initialised, uint32_t unitBytes)
    : storage_(1, initialised), s_(&storage_[0]), unitBytes_(unitBytes) {
    // Runs on the encoder's own copy of the state, so the caller's is untouched. The size is
    // passed in bits.
    TwinVqDec_StartStream(s_, static_cast<int32_t>(unitBytes * 8));
}

namespace {

// Compares shapes only: subtracting the mean log difference cancels any constant factor, so an
// envelope three times too large costs nothing. The gains make up the level later. Needs n above
// zero and positive e.
double LogCost(const double* logTarget, const double* e, int n) {
    double mean = 0;
    for (int k = 0; k < n; ++k) mean += logTarget[k] - std::log(e[k]);
    mean /= n;
    double cost = 0;
    for (int k = 0; k < n; ++k) {
        const double d = logTarget[k] - std::log(e[k]) - mean;
        cost += d * d;
    }
    return cost;
}

}  // namespace

void TwinVqTestEncoder::EncodeChannel(int ch, const double* x, TwinVqFrame* f) {
    TwinVqState& s = *s_;
    const bool shortFrame = f->windowSequence == 2;
    const int l = shortFrame ? 128 : 1024, blocks = shortFrame ? 8 : 1;
    // At least one line, since m divides several means below.
    const int m = std::max(1, TwinVqDec_CodedCount(s.bandwidth, l));
    // Smoothed log magnitude of the target (8-line RMS, windows summed).
    std::vector<double> logTarget(m);
    for (int k = 0; k < m; ++k) {
        double e = 1e-9;
        const int lo = k / 8 * 8, hi = std::min(lo + 8, m);
        for (int b = 0; b < blocks; ++b)
            for (int j = lo; j < hi; ++j) e += x[b * l + j] * x[b * l + j];
        logTarget[k] = 0.5 * std::log(e / ((hi - lo) * blocks));
    }
    std::vector<double> env(l), lpc(l);
    // Besides returning the cost, this leaves the record's envelope in lpc, which later steps
    // read.
    auto envelopeOf = [&](const TwinVqLspRecord& rec) {
        double omega[kTwinVqLsp], twoCos[kTwinVqLsp];
        TwinVqDec_ChannelLsp(&s, ch, rec, omega);
        for (int j = 0; j < kTwinVqLsp; ++j) twoCos[j] = 2 * std::cos(omega[j]);
        TwinVqDec_LpcEnvelope(&s, twoCos, l, env.data());
        TwinVqDec_CompressEnvelope(s.bandwidth, env.data(), l, lpc.data());
        return LogCost(logTarget.data(), lpc.data(), m);
    };
    TwinVqLspRecord best{0, 0, {0, 0, 0}};
    double bestCost = envelopeOf(best);
    // Greedy search: the best first index with the second ones at zero, then each second index in
    // turn. That takes 64 + 3 * 16 = 112 envelopes, where trying all combinations would take 64 *
    // 4096. The predictor bit stays 0.
    for (int e = 1; e < 64; ++e) {
        TwinVqLspRecord r = best;
        r.first = static_cast<uint8_t>(e);
        const double c = envelopeOf(r);
        if (c < bestCost) bestCost = c, best = r;
    }
    for (int part = 0; part < 3; ++part)
        for (int a = 0; a < 16; ++a) {
            TwinVqLspRecord r = best;
            r.second[part] = static_cast<uint8_t>(a);
            const double c = envelopeOf(r);
            if (c < bestCost) bestCost = c, best = r;
        }
    f->lsp[ch] = best;
    // The last candidate tried need not be the winner, so the winner's envelope is computed again
    // into lpc.
    envelopeOf(best);
    // Residual after the LPC envelope.
    std::vector<double> r(static_cast<size_t>(blocks) * l, 0.0);
    for (int b = 0; b < blocks; ++b)
        for (int k = 0; k < m; ++k) r[b * l + k] = lpc[k] > 0 ? x[b * l + k] / lpc[k] : 0;
    // Bark envelope (long): band RMS over the overall RMS, switch 0.
    std::vector<double> bark(l, 1.0);
    if (!shortFrame) {
        double total = 1e-30;
        for (int k = 0; k < m; ++k) total += r[k] * r[k];
        const double rms = std::sqrt(total / m);
        double want[42];
        int start = 0;
        for (int n = 0; n < 42; ++n) {
            double e = 1e-30;
            int count = 0;
            // barkBands[n] is the line after band n. A band wholly past m has no lines and asks
            // for the neutral value 1.
            for (int k = start; k < s.barkBands[n] && k < m; ++k, ++count) e += r[k] * r[k];
            want[n] = count ? std::sqrt(e / count) / rms : 1.0;
            start = s.barkBands[n];
        }
        // Each index covers six neighbouring bands: g = 2 matches bands 12 to 17. Distances are
        // logarithmic, so v is held at 0.1 or more to stay in the logarithm's domain.
        for (int g = 0; g < 7; ++g) {
            int bi = 0;
            double bd = 1e300;
            for (int i = 0; i < 64; ++i) {
                double d = 0;
                for (int j = 0; j < 6; ++j) {
                    const double v = std::max(s.barkBook->Real(i, j) + 1.0, 0.1);
                    d += (std::log(v) - std::log(want[6 * g + j] + 1e-9)) * (std::log(v) - std::log(want[6 * g + j] + 1e-9));
                }
                if (d < bd) bd = d, bi = i;
            }
            f->bark[ch][g] = static_cast<uint8_t>(bi);
        }
        f->barkSwitch[ch] = 0;
        TwinVqDec_BarkEnvelope(&s, f->bark[ch], s.prevBark[ch], 0, 0, bark.data());
    }
    // Gains: the RMS of what the shapes must carry.
    auto nearestGain = [](double want, int levels, double xMax, double mu, double scale) {
        int bi = 0;
        double bd = 1e300;
        for (int i = 0; i < levels; ++i) {
            // Tries every level through the decoder's expansion and compares logarithms, so the
            // nearest level is the one with the smallest ratio error. On a tie the lower index
            // wins.
            const double g = TwinVqDec_Expand((i + 0.5) * xMax / (levels - 1), xMax, mu) * scale;
            const double d = std::fabs(std::log(g) - std::log(want + 1e-30));
            if (d < bd) bd = d, bi = i;
        }
        return bi;
    };
    double blockRms[8], peak = 1e-30;
    for (int b = 0; b < blocks; ++b) {
        double e = 1e-30;
        // The residual is divided by the bark envelope too, which is all ones for short frames, so
        // the gain covers only what remains.
        for (int k = 0; k < m; ++k) e += (r[b * l + k] / bark[k]) * (r[b * l + k] / bark[k]);
        blockRms[b] = std::sqrt(e / m);
        peak = std::max(peak, blockRms[b]);
    }
    if (!shortFrame) {
        f->gain[ch] = static_cast<uint16_t>(nearestGain(blockRms[0], 512, 16000, 100, 1.0 / 1024));
    } else {
        // Scaled so that the loudest window needs a sub-gain of about 4700 / 1024, or 4.59, near
        // the top of that range, leaving the levels below for quieter windows.
        f->gain[ch] = static_cast<uint16_t>(nearestGain(peak * 1024 / 4700, 512, 16000, 100, 1.0 / 1024));
        // The gain as it will be decoded, not as it was wanted, so the sub-gains also absorb its
        // rounding error.
        const double g = TwinVqDec_Expand((f->gain[ch] + 0.5) * 16000 / 511, 16000, 100) / 1024;
        for (int w = 0; w < 8; ++w)
            f->subGain[ch][w] = static_cast<uint8_t>(nearestGain(blockRms[w] / g, 16, 4700, 100, 1.0 / 1024));
    }
    double gains[8];
    TwinVqDec_Gains(*f, ch, gains);
    // The synthesis factor of every line: what a shape value is multiplied by.
    for (int b = 0; b < blocks; ++b)
        for (int k = 0; k < l; ++k) {
            factors_[ch * 1024 + b * l + k] = lpc[k] * gains[b] * bark[k];
            targets_[ch * 1024 + b * l + k] = x[b * l + k];
        }
}

std::vector<uint8_t> TwinVqTestEncoder::Encode(const double* target, int windowSequence, const TwinVqLtp* ltp) {
    TwinVqState& s = *s_;
    TwinVqFrame& f = s.frame;
    // Clears just the frame. The memories of the previous frame sit elsewhere in the state and are
    // still needed by EncodeChannel.
    std::memset(&f, 0, sizeof f);
    for (int ch = 0; ltp && ch < s.channels; ++ch) f.ltp[ch] = ltp[ch];
    f.windowSequence = static_cast<uint8_t>(windowSequence);
    const bool shortFrame = windowSequence == 2;
    const int c = s.channels, l = shortFrame ? 128 : 1024;
    factors_.assign(2048, 0.0);
    targets_.assign(2048, 0.0);
    for (int ch = 0; ch < c; ++ch) EncodeChannel(ch, target + ch * 1024, &f);
    // Must follow the window sequence and LTP fields, which change the header's length, and
    // precede the search, which needs vqBits and vectors.
    TwinVqWriter_Layout(s, &f, unitBytes_);
    const int d = shortFrame ? 8 * c : c, dim = shortFrame ? 17 : 20;
    const int32_t m = TwinVqDec_CodedCount(s.bandwidth, l);
    const CodecTableArray* c0 = s.shape[shortFrame][0];
    const CodecTableArray* c1 = s.shape[shortFrame][1];
    for (int32_t i = 0; i < f.vectors && i < kTwinVqMaxVectors; ++i) {
        const int bits = TwinVqDec_VectorBits(f.vqBits, f.vectors, i);
        const int wa = (bits + 1) >> 1, wb = bits >> 1;
        int where[20], n = 0;
        for (int k = 0; k < dim; ++k) {
            const int32_t q = TwinVqDec_FlatPosition(d, m, f.vectors, i, k);
            if (q < 0) break;
            where[n++] = (q % d) * l + q / d;
        }
        double bestCost = 1e300;
        // Tries every pair of indices, 4096 for a 12-bit vector, because both shapes add up in
        // each line and cannot be chosen separately.
        for (int a = 0; a < (1 << wa); ++a)
            for (int b = 0; b < (1 << wb); ++b) {
                // Only a 6-bit index has a sign: bit 5 negates the shape and the low five bits
                // select it, so 37 is entry 5 negated.
                const float sa = (wa == 6 && (a & 32)) ? -1.0f : 1.0f, sb = (wb == 6 && (b & 32)) ? -1.0f : 1.0f;
                double cost = 0;
                for (int k = 0; k < n; ++k) {
                    const float sum = static_cast<float>(c0->Real(a & 31, k)) * sa + static_cast<float>(c1->Real(b & 31, k)) * sb;
                    // The two shapes are averaged, then scaled by the line's factor, so the error
                    // is measured in the target's own units and loud lines weigh more.
                    const double e = targets_[where[k]] - factors_[where[k]] * (static_cast<double>(sum) * 0.5);
                    cost += e * e;
                }
                if (cost < bestCost) {
                    bestCost = cost;
                    f.vq[i][0] = static_cast<uint8_t>(a);
                    f.vq[i][1] = static_cast<uint8_t>(b);
                }
            }
    }
    std::vector<uint8_t> unit = TwinVqWriter_Write(s, f, unitBytes_);
    // Done last, since this frame's envelopes had to be computed from the previous frame's
    // memories. A short frame has no bark indices, so the last long frame's are kept.
    for (int ch = 0; ch < c; ++ch) {
        s.prevLsp[ch] = f.lsp[ch];
        if (!shortFrame) std::memcpy(s.prevBark[ch], f.bark[ch], 7);
    }
    s.lspPredictionActive = 1;
    return unit;
}
