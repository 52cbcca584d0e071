// LSP dequantisation, stabilisation, interpolation and conversion to
// direct-form coefficients; the synthesis filter; the mpeg4-celp table view.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/codecs/mpeg4audio/celp/celp_decoder.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

// Turns coded line spectral pairs into direct-form predictor coefficients and runs the all-pole
// filter that uses them. CelpTables_From binds and checks the codebooks first, since the
// dequantisers index them without further checks. A frame's indices then become an LSP vector,
// which CelpInterpolateLsp blends with the previous frame's vector and converts subframe by
// subframe. The wideband layer follows the same path, but predicts its vector from the base
// layer's LSPs and two past residuals. The previous LSPs, residual history and filter memory carry
// over between calls, so frames and subframes must be processed in order.
constexpr float kPi = 3.14159265358979f;

// Codebook integers are Q15, so 16384 reads as 0.5.
float Row(const CodecTableArray* a, int row, int k) { return static_cast<float>(a->Int(row, k)) * (1.0f / 32768.0f); }

// Adds (or subtracts) row i of a signed second-stage codebook of n rows,
// shifted right by shift, to out[0..4].
void AddSigned(float* out, const CodecTableArray* book, int n, int32_t i, int shift, bool wide) {
    // The index covers 2n values: the lower half adds a row and the upper half subtracts one. With
    // n = 64, index 70 subtracts row 6, and a shift of 3 scales it by 1/8.
    const float scale = 1.0f / static_cast<float>(1 << shift);
    if (i < n) {
        for (int k = 0; k < 5; ++k) out[k] += Row(book, i, k) * scale;
        return;
    }
    // Callers reduce i modulo 2n, so the clamp to the last row is only a backstop.
    const int row = i - n < n ? i - n : n - 1;
    for (int k = 0; k < 5; ++k) {
        // The wide form subtracts in double and rounds once to float, so its last bit can differ
        // from the plain float form.
        if (wide) out[k] = static_cast<float>(static_cast<double>(out[k]) - static_cast<double>(Row(book, row, k)) * scale);
        else out[k] -= Row(book, row, k) * scale;
    }
}

bool Shaped(const CodecTableArray* a, uint32_t rows, uint32_t cols) {
    return a && a->ints && a->shape[0] == rows && a->shape[1] == cols;
}

// Fills b before checking the shapes, so the pointers are usable only when this returns true.
// lower and upper double as the required row counts and as the moduli applied later to the
// second-stage indices.
bool Book(const CodecTableSet* set, const std::string& name, int first, int firstUpper, int lower, int upper,
          int shiftDirect, int shiftPredictive, LspCodebook* b) {
    b->stage1Lo = set->array(name + "_stage1_lo");
    b->stage1Hi = set->array(name + "_stage1_hi");
    b->directLo = set->array(name + "_direct_lo");
    b->directHi = set->array(name + "_direct_hi");
    b->predLo = set->array(name + "_pred_lo");
    b->predHi = set->array(name + "_pred_hi");
    b->lower = lower;
    b->upper = upper;
    b->shiftDirect = shiftDirect;
    b->shiftPredictive = shiftPredictive;
    b->narrowband = name == "lsp_nb";
    return Shaped(b->stage1Lo, first, 5) && Shaped(b->stage1Hi, firstUpper, 5) && Shaped(b->directLo, lower, 5) &&
           Shaped(b->directHi, upper, 5) && Shaped(b->predLo, lower, 5) && Shaped(b->predHi, upper, 5);
}

}  // namespace

// Everything is cleared first, so a table that was not bound reads as null and bwsPresent stays 0
// unless the whole optional set passes.
bool CelpTables_From(const CodecTableSet* set, CelpTables* t) {
    std::memset(t, 0, sizeof *t);
    if (!set || set->name() != "mpeg4-celp") return false;
    bool ok = Book(set, "lsp_nb", 16, 16, 64, 32, 3, 4, &t->narrow) &&
              Book(set, "lsp_wbl", 32, 32, 64, 64, 4, 5, &t->wideLower) &&
              Book(set, "lsp_wbu", 16, 16, 64, 16, 4, 5, &t->wideUpper);
    // A mismatch clears ok but lets the remaining lookups run; the single test after them decides
    // the result.
    auto get = [&](const char* name, uint32_t count) {
        const CodecTableArray* a = set->array(name);
        if (!a || a->count != count) ok = false;
        return a;
    };
    t->interp8k = get("acb_interp_8k", 61);
    t->interp16k = get("acb_interp_16k", 121);
    t->gain8k = get("mpe_gain_8k", 4 * 64 * 2);
    t->gain16k = get("mpe_gain_16k", 4 * 128 * 2);
    t->enhGain = get("mpe_enh_gain", 16);
    t->pulses8k = get("mpe_pulses_8k", 28);
    t->pulses16k = get("mpe_pulses_16k", 32);
    t->rpeAcbGain = get("rpe_acb_gain", 32);
    t->rpeAcbShift = get("rpe_acb_gain_shift", 32);
    t->rpeFcbGain = get("rpe_fcb_gain", 32);
    t->rpeFcbShift = get("rpe_fcb_gain_shift", 32);
    t->rpeFcbRatio = get("rpe_fcb_gain_ratio", 8);
    t->cngRpeFactor = get("cng_rpe_factor", 4);
    if (!ok) return false;
    // The bandwidth-scalable tables are optional: without them that layer is
    // refused at set-up.
    static const uint32_t kStage2Rows[4] = {16, 64, 128, 16};
    bool bws = Shaped(set->array("bws_lsp_stage1_lo"), 16, 10) && Shaped(set->array("bws_lsp_stage1_hi"), 128, 10) &&
               Shaped(set->array("bws_lsp_pred"), 20, 3) && Shaped(set->array("bws_gain"), 2048, 3);
    const CodecTableArray* pulses = set->array("bws_pulses");
    bws = bws && pulses && pulses->ints && pulses->count == 4;
    // Stops at the first wrong shape. The row counts equal the moduli in CelpBwsLsp, so a reduced
    // index stays inside its table.
    for (int k = 0; k < 4 && bws; ++k)
        bws = Shaped(set->array("bws_lsp_stage2_" + std::to_string(k)), kStage2Rows[k], 5);
    // The pointers are stored only once the whole set has passed, together with the flag, so a
    // partial set is never visible.
    if (bws) {
        t->bwsStage1Lo = set->array("bws_lsp_stage1_lo");
        t->bwsStage1Hi = set->array("bws_lsp_stage1_hi");
        for (int k = 0; k < 4; ++k) t->bwsStage2[k] = set->array("bws_lsp_stage2_" + std::to_string(k));
        t->bwsPred = set->array("bws_lsp_pred");
        t->bwsGain = set->array("bws_gain");
        t->bwsPulses = pulses;
        t->bwsPresent = 1;
    }
    return true;
}

// Sums a first-stage row pair and a signed second-stage correction. idx[4] selects the direct
// codebooks when 0 and the predictive ones otherwise. If prediction is selected but disabled or
// prev is null, the first stage alone remains.
void CelpLspDequantise(const float* prev, float* out, const int32_t* idx, const LspCodebook* book,
                       int narrowband, int prediction, float ratio, float minGap, int32_t frameType) {
    // Masking makes the index non-negative, so the remainders below give a valid row even for a
    // negative input.
    const int32_t i0 = idx[0] & 0xFF, i1 = idx[1] & 0xFF;
    const int32_t i2 = idx[2] & 0xFF, i3 = idx[3] & 0xFF;
    const int rowsLo = static_cast<int>(book->stage1Lo->shape[0]), rowsHi = static_cast<int>(book->stage1Hi->shape[0]);
    for (int k = 0; k < 5; ++k) {
        out[k] = Row(book->stage1Lo, i0 % rowsLo, k);
        out[5 + k] = Row(book->stage1Hi, i1 % rowsHi, k);
    }
    const int32_t l2 = i2 % (2 * book->lower), u3 = i3 % (2 * book->upper);
    if (idx[4] == 0) {
        AddSigned(out, book->directLo, book->lower, l2, book->shiftDirect, false);
        // A narrowband SID frame refines only the lower five values; the upper five keep their
        // first stage.
        if (!(book->narrowband && frameType == kCelpSidLsp))
            AddSigned(out + 5, book->directHi, book->upper, u3, book->shiftDirect, true);
    } else if (prediction && prev) {
        // The blend must come before the correction, because the predictive codebooks refine the
        // mixed vector. With ratio 0.5, a first stage of 0.30 and a previous 0.40 give 0.35.
        for (int k = 0; k < 10; ++k) out[k] = out[k] * (1.0f - ratio) + prev[k] * ratio;
        AddSigned(out, book->predLo, book->lower, l2, book->shiftPredictive, false);
        AddSigned(out + 5, book->predHi, book->upper, u3, book->shiftPredictive, false);
    }
    // Other callers get the vector back unsorted and without a minimum spacing.
    if (narrowband) CelpLspStabilise(out, 10, minGap);
}

// Sorts the values, then forces them into [minGap, 1 - minGap] with neighbours at least minGap
// apart. This needs n * minGap to fit into that range. The gap is returned unchanged.
float CelpLspStabilise(float* lsp, int n, float minGap) {
    for (int pass = 0; pass < n - 1; ++pass) {
        bool swapped = false;
        for (int i = 0; i + 1 < n - pass; ++i) {
            if (lsp[i] > lsp[i + 1]) {
                const float t = lsp[i];
                lsp[i] = lsp[i + 1];
                lsp[i + 1] = t;
                swapped = true;
            }
        }
        if (!swapped) break;
    }
    for (int i = 0; i < n; ++i)
        if (lsp[i] < minGap) lsp[i] = minGap;
    // Pushes values upwards from the floor just set. With a gap of 0.02, the pair 0.99, 0.995
    // becomes 0.99, 1.01; the cap makes both 0.98 and the downward pass ends at 0.96, 0.98.
    for (int i = 1; i < n; ++i)
        if (lsp[i] - lsp[i - 1] < minGap) lsp[i] = lsp[i - 1] + minGap;
    for (int i = 0; i < n; ++i)
        if (lsp[i] > 1.0f - minGap) lsp[i] = 1.0f - minGap;
    // Runs last because capping can make several top values equal.
    for (int i = n - 2; i >= 0; --i)
        if (lsp[i + 1] - lsp[i] < minGap) lsp[i] = lsp[i + 1] - minGap;
    return minGap;
}

// P(z) = (1 + z^-1) prod over the odd-numbered LSPs, Q(z) = (1 - z^-1)
// prod over the even-numbered ones; A(z) = (P + Q) / 2.
void CelpLspToLpc(const float* lsp, int order, float scale, float* lpc) {
    // Both products start as the constant 1, and len counts their valid coefficients. Each pair
    // multiplies in a factor 1 + c z^-1 + z^-2, which adds two more.
    double polyP[kCelpMaxOrder + 2] = {1.0}, polyQ[kCelpMaxOrder + 2] = {1.0};
    int len = 1;
    for (int i = 0; i < order / 2; ++i) {
        const double cp = -2.0 * std::cos(static_cast<double>(scale) * lsp[2 * i]);
        const double cq = -2.0 * std::cos(static_cast<double>(scale) * lsp[2 * i + 1]);
        // Runs downwards so that entries k-1 and k-2 still hold the values from before this
        // factor.
        for (int k = len + 1; k >= 2; --k) {
            polyP[k] += cp * polyP[k - 1] + polyP[k - 2];
            polyQ[k] += cq * polyQ[k - 1] + polyQ[k - 2];
        }
        polyP[1] += cp * polyP[0];
        polyQ[1] += cq * polyQ[0];
        len += 2;
    }
    // Applies the (1 + z^-1) and (1 - z^-1) factors and negates the result, so the filter adds
    // lpc[i] times past outputs. For order 2 with angles pi/3 and 2pi/3, both coefficients come
    // out 0, a flat spectrum.
    for (int k = 1; k <= order; ++k) {
        const double pk = polyP[k] + polyP[k - 1];
        const double qk = polyQ[k] - polyQ[k - 1];
        lpc[k - 1] = static_cast<float>(-0.5 * (pk + qk));
    }
}

void CelpInterpolateLsp(float* lpc, float* prev, const float* cur, int order, int subframes, int interpolation,
                        float scale) {
    float lsp[kCelpMaxOrder];
    for (int i = 0; i < subframes; ++i) {
        // Four subframes get weights 0.25, 0.5, 0.75 and 1 for the current vector, or half of each
        // with interpolation set.
        float w = static_cast<float>(i + 1) / static_cast<float>(subframes);
        if (interpolation) w *= 0.5f;
        for (int k = 0; k < order; ++k) lsp[k] = w * cur[k] + (1.0f - w) * prev[k];
        CelpLspToLpc(lsp, order, scale, lpc + i * order);
    }
    // Stores the vector the last subframe ended on, the midpoint when interpolating, so the next
    // frame starts without a jump.
    for (int k = 0; k < order; ++k) prev[k] = interpolation ? 0.5f * (prev[k] + cur[k]) : cur[k];
}

// Returns the product of 1 - k^2 over the reflection coefficients, a value from 0 to 1. A single
// coefficient of 0.5 gives 0.75.
float CelpPredictionGain(const float* lpc, int order) {
    // a[k] of A(z) = 1 + sum a_k z^-k; step-down recursion.
    double a[kCelpMaxOrder + 1], b[kCelpMaxOrder + 1];
    for (int k = 1; k <= order; ++k) a[k] = -static_cast<double>(lpc[k - 1]);
    double product = 1.0;
    for (int m = order; m >= 1; --m) {
        const double k = a[m];
        const double d = 1.0 - k * k;
        // A reflection coefficient of magnitude 1 or more means an unstable filter, reported as 0;
        // it would also make the division below invalid.
        if (d <= 0.0) return 0.0f;
        product *= d;
        // b is needed because a[i] and a[m - i] both read values from before this step.
        for (int i = 1; i < m; ++i) b[i] = (a[i] - k * a[m - i]) / d;
        for (int i = 1; i < m; ++i) a[i] = b[i];
    }
    return product > 0.0 ? static_cast<float>(product) : 0.0f;
}

void CelpSynthesisFilter(const float* in, float* out, const float* lpc, int order, int count, CelpDecState* celpState) {
    CelpSynthesisFilterMemory(in, out, lpc, order, count, celpState->synthesis);
}

// m[0] holds the newest output and must persist between calls for a continuous signal. Each input
// is read before its output is written, so in and out may be the same buffer.
void CelpSynthesisFilterMemory(const float* in, float* out, const float* lpc, int order, int count, float* m) {
    for (int n = 0; n < count; ++n) {
        float y = in[n];
        for (int i = 0; i < order; ++i) y += lpc[i] * m[i];
        // Shifts from the oldest end; the other direction would copy one value through the whole
        // memory.
        for (int i = order - 1; i >= 1; --i) m[i] = m[i - 1];
        m[0] = y;
        out[n] = y;
    }
}

// Weights are powers of 0.65 and 0.75, starting at the first power: 0.65, 0.4225 and so on. The
// two filter memories restart at zero.
void CelpRpe_InitWeights(int order, CelpDecState* s) {
    float a = 1.0f, b = 1.0f;
    for (int k = 0; k < order && k < kCelpMaxOrder; ++k) {
        a *= 0.65f;
        b *= 0.75f;
        s->rpeWeightA[k] = a;
        s->rpeWeightB[k] = b;
        s->rpeFilterA[k] = 0.0f;
        s->rpeFilterB[k] = 0.0f;
    }
}

// Our ESC split of the 16 kHz LSP indices: the first-stage indices and the
// mode bits in ESC 0, the second-stage indices in ESC 1.
void CelpReadEscLspBits(Mpeg4BitReader* r, int32_t* idx, int esc, int present) {
    // ESC 0 carries 20 of the 46 bits and ESC 1 the other 26. Fields are ORed in, so idx must be
    // zeroed before the first of the two calls.
    static const int kWidths[10] = {5, 5, 7, 7, 1, 4, 4, 7, 5, 1};
    static const int kEsc[10] = {0, 0, 1, 1, 0, 0, 0, 1, 1, 0};
    if (!present) return;
    for (int i = 0; i < 10; ++i)
        if (kEsc[i] == esc) idx[i] |= static_cast<int32_t>(BitReader_GetBits(r, kWidths[i]));
}

// Wideband LSP residual: first stage on the lower and upper ten, second
// stage in parts of five (the upper two only in speech frames); Q15 radians.
void CelpBwsLsp(const CelpDecState* s, const int32_t* idx, int32_t frameType, float* out, float* residual) {
    const CelpTables& t = s->tables;
    // Stays zero for other frame types, which leaves the prediction alone to form the vector.
    float q[kCelpWideOrder] = {};
    if (frameType == kCelpSpeech || frameType == kCelpSidLsp) {
        static const int kRows[4] = {16, 64, 128, 16};
        for (int k = 0; k < 10; ++k) {
            q[k] = Row(t.bwsStage1Lo, (idx[0] & 0xFF) % 16, k);
            q[10 + k] = Row(t.bwsStage1Hi, (idx[1] & 0xFF) % 128, k);
        }
        const int parts = frameType == kCelpSpeech ? 4 : 2;
        for (int part = 0; part < parts; ++part)
            for (int k = 0; k < 5; ++k) q[5 * part + k] += Row(t.bwsStage2[part], (idx[2 + part] & 0xFF) % kRows[part], k);
    }
    for (int k = 0; k < kCelpWideOrder; ++k) {
        // The base layer's normalised LSPs are scaled to radians for the lower ten; the upper ten
        // have no base value and use pi.
        const float b = k < 10 ? kPi * s->curLsp[k] : kPi;
        out[k] = Row(t.bwsPred, k, 0) * b + Row(t.bwsPred, k, 1) * s->wideResidual[0][k] +
                 Row(t.bwsPred, k, 2) * s->wideResidual[1][k] + q[k];
        // The history keeps the dequantised residual, not the finished LSPs, since that is what
        // the predictor weights.
        residual[k] = q[k];
    }
    CelpBwsCheckLsp(out, frameType == kCelpSpeech);
}

void CelpBwsCheckLsp(float* lsp, int speech) {
    const float offset = speech ? 0.05f : 0.0499267578125f;
    const float gap = speech ? 0.01428f : 0.01427685546875f;
    // Written as a negated range test so that NaN fails it too. A rejected value becomes its
    // evenly spaced default, for example 1.6208 for k = 10 in speech.
    for (int k = 0; k < kCelpWideOrder; ++k)
        if (!(lsp[k] >= 0.0f && lsp[k] <= 3.141592f)) lsp[k] = static_cast<float>(k) * 3.141592f / 20.0f + offset;
    for (int k = kCelpWideOrder - 1; k >= 1; --k)
        for (int i = 0; i < k; ++i)
            if (lsp[i] + 0.028f > lsp[i + 1]) {
                // Replaces a close or inverted pair with its midpoint plus and minus gap: 1.00 and
                // 1.01 become 0.99072 and 1.01928 in speech. Twice the gap exceeds 0.028, so a
                // repaired pair passes the test until a neighbour moves it.
                const float mid = 0.5f * (lsp[i] + lsp[i + 1]);
                lsp[i] = mid - gap;
                lsp[i + 1] = mid + gap;
            }
}

void CelpBws_StartFrame(CelpDecState* s, const CelpFrameIndices* f, float* lpc) {
    float residual[kCelpWideOrder];
    CelpBwsLsp(s, f->bwsLsp, f->txFlag, s->wideCur, residual);
    // Shifts the history only after CelpBwsLsp has read it, and moves the older slot first so that
    // the last residual is not lost.
    std::memcpy(s->wideResidual[1], s->wideResidual[0], sizeof residual);
    std::memcpy(s->wideResidual[0], residual, sizeof residual);
    // The scale is 1 because these LSPs are already in radians. The call also moves wideCur into
    // wideLsp for the next frame.
    CelpInterpolateLsp(lpc, s->wideLsp, s->wideCur, kCelpWideOrder, s->p.bwsSubframes, 0, 1.0f);
}
