/*
 * Runs an erasure-only Reed-Solomon code over whole rows, treating each byte column as one
 * codeword. tRSCodec builds the field tables and works on single columns. The block encoder and
 * decoder collect rows one at a time, do their work on the last row of a block and then start over
 * by themselves; until Init has succeeded, PushRow does nothing. Whole vectors of columns go
 * through the kernels of the chosen path, and scalar code does the columns left over, so both must
 * use the same factors.
 */
#include "engine/media/rtp/fec/reed_solomon.h"

#include <cstring>
#include <new>

#include "engine/base/system/cpu_info.h"
#include "engine/base/system/kdl_cpu_info.h"
#include "engine/media/rtp/fec/reed_solomon_kernels.h"

namespace {

bool HasAvx2() {
    // AVX2 needs the OS to save the AVX state as well (IsAVXSupported).
    uint32_t a = 0, b = 0, c = 0, d = 0;
    if (!IsAVXSupported() || !KDL_ExecuteCPUIdECX(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 5)) != 0;
}

bool Runs(tRSPath path) {
    switch (path) {
        case tRSPath::Scalar: return true;
        case tRSPath::Ssse3: return (GetCPUSupportFlags() & CPU_FLAG_SSSE3) != 0;
        case tRSPath::Avx2: return HasAvx2();
    }
    return false;
}

}  // namespace

// A vector path needs both the processor feature and a compiled kernel. Testing encode alone is
// enough because RS_KernelsFor hands out both kernels or neither. The statics make the processor
// queries run once.
bool RS_PathAvailable(tRSPath path) {
    static const bool ssse3 = Runs(tRSPath::Ssse3) && RS_KernelsFor(tRSPath::Ssse3).encode;
    static const bool avx2 = Runs(tRSPath::Avx2) && RS_KernelsFor(tRSPath::Avx2).encode;
    switch (path) {
        case tRSPath::Scalar: return true;
        case tRSPath::Ssse3: return ssse3;
        case tRSPath::Avx2: return avx2;
    }
    return false;
}

tRSPath RS_BestPath() {
    static const tRSPath best = RS_PathAvailable(tRSPath::Avx2)    ? tRSPath::Avx2
                                : RS_PathAvailable(tRSPath::Ssse3) ? tRSPath::Ssse3
                                                                   : tRSPath::Scalar;
    return best;
}

namespace {

// The narrower vector path that finishes what a path's whole vectors leave.
bool NarrowerPath(tRSPath path, tRSPath* narrower) {
    if (path != tRSPath::Avx2 || !RS_PathAvailable(tRSPath::Ssse3)) return false;
    *narrower = tRSPath::Ssse3;
    return true;
}

// Returns the first column left for the scalar loop. With l = 1052 the AVX2 kernel does 1024
// columns and SSSE3 another 16, so 1040 comes back and 12 remain. The kernel pointer is called
// unchecked, so path must be one that RS_PathAvailable accepted.
uint32_t EncodeColumns(tRSPath path, const uint8_t* rows, uint8_t* regs, uint32_t k, uint32_t m, uint32_t l,
                       const uint8_t* taps) {
    const tRSNibbleTable* t = RS_NibbleTables();
    uint32_t x = RS_KernelsFor(path).encode(rows, regs, k, m, l, l, taps, t);
    tRSPath narrower;
    // The second call starts x bytes into every row, but the stride stays l because the rows are
    // still l bytes apart.
    if (x < l && NarrowerPath(path, &narrower))
        x += RS_KernelsFor(narrower).encode(rows + x, regs + x, k, m, l, l - x, taps, t);
    return x;
}

uint32_t CombineColumns(tRSPath path, const uint8_t* const* ins, uint32_t count, uint8_t* const* outs,
                        uint32_t outCount, uint32_t l, const uint8_t* coef) {
    const tRSNibbleTable* t = RS_NibbleTables();
    uint32_t x = RS_KernelsFor(path).combine(ins, count, outs, outCount, l, coef, t);
    tRSPath narrower;
    if (x < l && NarrowerPath(path, &narrower)) {
        const uint8_t* in2[RS_MAX_N];
        uint8_t* out2[RS_MAX_M];
        // The kernel counts columns from its pointers, so these move past the finished columns;
        // the coefficients are the same for every column.
        for (uint32_t r = 0; r < count; ++r) in2[r] = ins[r] + x;
        for (uint32_t e = 0; e < outCount; ++e) out2[e] = outs[e] + x;
        x += RS_KernelsFor(narrower).combine(in2, count, out2, outCount, l - x, coef, t);
    }
    return x;
}

}  // namespace

// Multiplication distributes over XOR, so c*v is lo[v & 15] ^ hi[v >> 4]; for v = 0xA7 that is
// lo[7] ^ hi[10]. The tables are built on first use and are not freed.
const tRSNibbleTable* RS_NibbleTables() {
    static const tRSNibbleTable* tables = [] {
        tRSCodec gf;
        // Mul needs only the logarithm tables, which do not depend on N and M, so any sizes that
        // Setup accepts will do.
        gf.Setup(2, 1, false);
        auto* t = new tRSNibbleTable[256];
        for (uint32_t c = 0; c < 256; ++c)
            for (uint32_t v = 0; v < 16; ++v) {
                t[c].lo[v] = gf.Mul(static_cast<uint8_t>(c), static_cast<uint8_t>(v));
                t[c].hi[v] = gf.Mul(static_cast<uint8_t>(c), static_cast<uint8_t>(v << 4));
            }
        return t;
    }();
    return tables;
}

bool tRSCodec::Setup(uint32_t n, uint32_t m, bool forDecoding) {
    Free();
    if (n > RS_MAX_N || m > RS_MAX_M || m >= n) return false;
    // Walks the powers of a = 2 by doubling, reducing with 0x11D when bit 8 appears, so 0x80 is
    // followed by 0x1D. After 255 steps the walk must be back at 1.
    uint32_t r = 1;
    for (uint32_t i = 0; i < 255; ++i) {
        log_[r] = static_cast<uint8_t>(i);
        power_[i] = static_cast<uint8_t>(r);
        r <<= 1;
        if (r & 0x100) r ^= 0x11D;
        r &= 0xFF;
    }
    if (r != 1) return false;
    power_[255] = 0;
    log_[0] = 255;
    // Mul reaches index 254 + 254 = 508 and Div at most 254 + 255 = 509, so 512 entries cover both
    // without a modulo.
    for (uint32_t i = 0; i < 512; ++i) exp_[i] = power_[i % 255];
    n_ = n;
    m_ = m;
    pad_ = 255 - n;
    // g(x) = (x + a^1)...(x + a^M), coefficients by power of x.
    uint8_t g[RS_MAX_M + 1] = {1};
    // Multiplies g by one factor (x + root) a round. j runs downwards because g[j] needs the old
    // g[j - 1]. For m = 2 the roots are 2 and 4, and g goes from 1 to x + 2 to x^2 + 6x + 8.
    for (uint32_t i = 1; i <= m; ++i) {
        uint8_t root = power_[i];
        for (uint32_t j = i; j > 0; --j) g[j] = static_cast<uint8_t>(g[j - 1] ^ Mul(root, g[j]));
        g[0] = Mul(root, g[0]);
    }
    for (uint32_t j = 0; j <= RS_MAX_M; ++j) genLog_[j] = j <= m ? log_[g[j]] : 255;
    if (forDecoding) {
        workLen_ = (m + 4) & ~3u;
        work_.reset(new (std::nothrow) uint32_t[6 * workLen_]());
    }
    return true;
}

void tRSCodec::Free() {
    work_.reset();
    workLen_ = 0;
}

// Polynomial division by shift register, with the highest power of the remainder in b[0]. For M =
// 1 the generator is x + 2, and data 1, 1 gives f = 1, b = 2, then f = 3, b = 6. The codeword 1,
// 1, 6 is zero at x = 2: 4 ^ 2 ^ 6 = 0.
void tRSCodec::Encode(const uint8_t* d, uint8_t* p) const {
    uint8_t b[RS_MAX_M] = {};
    const uint32_t k = K();
    for (uint32_t i = 0; i < k; ++i) {
        uint8_t f = d[i] ^ b[0];
        for (uint32_t j = 0; j + 1 < m_; ++j) b[j] = b[j + 1];
        if (m_) b[m_ - 1] = 0;
        if (f)
            for (uint32_t j = 0; j < m_; ++j) b[j] ^= Mul(f, Generator(m_ - 1 - j));
    }
    std::memcpy(p, b, m_);
}

// Forney's method with known positions: syndromes, locator L, evaluator W, then one correction per
// erasure. The correction is XORed onto the symbol present, so an erased position may hold any
// value on entry.
int tRSCodec::Decode(uint8_t* c, const uint32_t* erasures, uint32_t t) {
    if (t > m_) return -1;
    uint8_t S[RS_MAX_M];
    bool any = false;
    for (uint32_t i = 1; i <= m_; ++i) {
        // Horner's rule, with c[0] as the coefficient of x^(N-1). If all syndromes are zero, the
        // column already is a codeword.
        uint8_t x = Pow(i), s = 0;
        for (uint32_t k = 0; k < n_; ++k) s = Mul(s, x) ^ c[k];
        S[i - 1] = s;
        any = any || s;
    }
    if (!any) return 0;
    // L(x) = prod (1 + X_j x), X_j = a^(N-1-e_j).
    uint8_t L[RS_MAX_M + 1] = {1};
    uint32_t deg = 0;
    for (uint32_t j = 0; j < t; ++j) {
        if (erasures[j] >= n_) return -1;
        uint8_t X = Pow(n_ - 1 - erasures[j]);
        ++deg;
        for (uint32_t i = deg; i > 0; --i) L[i] ^= Mul(X, L[i - 1]);
    }
    // W(x) = S(x) L(x) mod x^M.
    uint8_t W[RS_MAX_M] = {};
    for (uint32_t i = 0; i < m_; ++i)
        for (uint32_t j = 0; j <= deg && j <= i; ++j) W[i] ^= Mul(S[i - j], L[j]);
    for (uint32_t jj = t; jj-- > 0;) {
        uint32_t e = erasures[jj];
        // The exponent is 255 - (N-1-e), and a^255 = 1. For N = 10 and e = 3, X is a^6 and y is
        // a^(245+3+1) = a^249.
        uint8_t y = Pow(pad_ + e + 1);  // X_j^-1
        uint8_t num = 0, den = 0, yp = 1;
        for (uint32_t i = 0; i < m_; ++i) {
            num ^= Mul(W[i], yp);
            yp = Mul(yp, y);
        }
        // L'(y): the odd terms, divided by y.
        yp = 1;
        // In GF(2^8) the derivative keeps only the odd powers. Because the first root is a^1, the
        // correction is W(y) / L'(y) with no extra power of X.
        for (uint32_t i = 1; i <= deg; i += 2) {
            den ^= Mul(L[i], yp);
            yp = Mul(yp, Mul(y, y));
        }
        // A position listed twice makes a double root, where L' is zero, so erasures must be
        // distinct.
        if (!den) return -1;
        if (num) c[e] ^= Div(num, den);
    }
    return static_cast<int>(t);
}

// Gives the factors that Decode would yield for columns holding a single 1, but builds the locator
// and the powers of each X^-1 only once. Entries for erased r are not written.
bool tRSCodec::ErasureCoefficients(const uint32_t* erasures, uint32_t t, uint8_t (*coef)[RS_MAX_N]) const {
    if (t > m_) return false;
    bool erased[RS_MAX_N] = {};
    // The locator as in Decode, then per erasure X^-1, its powers and L'.
    uint8_t L[RS_MAX_M + 1] = {1};
    uint32_t deg = 0;
    for (uint32_t j = 0; j < t; ++j) {
        if (erasures[j] >= n_) return false;
        erased[erasures[j]] = true;
        uint8_t X = Pow(n_ - 1 - erasures[j]);
        ++deg;
        for (uint32_t i = deg; i > 0; --i) L[i] ^= Mul(X, L[i - 1]);
    }
    uint8_t yPow[RS_MAX_M][RS_MAX_M], den[RS_MAX_M];
    for (uint32_t j = 0; j < t; ++j) {
        const uint8_t y = Pow(pad_ + erasures[j] + 1);
        uint8_t yp = 1, d = 0;
        for (uint32_t i = 0; i < m_; ++i) {
            yPow[j][i] = yp;
            yp = Mul(yp, y);
        }
        const uint8_t y2 = Mul(y, y);
        yp = 1;
        for (uint32_t i = 1; i <= deg; i += 2) {
            d ^= Mul(L[i], yp);
            yp = Mul(yp, y2);
        }
        if (!d) return false;
        den[j] = d;
    }
    // A unit symbol at r has the syndromes S_i = a^(i (N-1-r)).
    for (uint32_t r = 0; r < n_; ++r) {
        if (erased[r]) continue;
        uint8_t S[RS_MAX_M], W[RS_MAX_M] = {};
        for (uint32_t i = 1; i <= m_; ++i) S[i - 1] = Pow(i * (n_ - 1 - r));
        for (uint32_t i = 0; i < m_; ++i)
            for (uint32_t j = 0; j <= deg && j <= i; ++j) W[i] ^= Mul(S[i - j], L[j]);
        for (uint32_t j = 0; j < t; ++j) {
            uint8_t num = 0;
            for (uint32_t i = 0; i < m_; ++i) num ^= Mul(W[i], yPow[j][i]);
            coef[erasures[j]][r] = Div(num, den[j]);
        }
    }
    return true;
}

bool tRSBlockEncoder::Init(uint32_t n, uint32_t m, uint32_t l) {
    n_ = m_ = l_ = next_ = 0;
    if (n > RS_MAX_N || m > RS_MAX_M || m >= n || l > RS_MAX_ROW) return false;
    if (!codec_.Setup(n, m, false)) return false;
    n_ = n;
    m_ = m;
    l_ = l;
    for (uint32_t j = 0; j < m; ++j) {
        uint8_t g = codec_.Generator(m - 1 - j);
        // mulTable_ serves the scalar loop and taps_ the vector kernels; both must hold the same
        // factor per register, or the parity would differ between columns.
        for (uint32_t v = 0; v < 256; ++v) mulTable_[j][v] = codec_.Mul(static_cast<uint8_t>(v), g);
        taps_[j] = g;
    }
    return true;
}

bool tRSBlockEncoder::SetPath(tRSPath path) {
    if (!RS_PathAvailable(path)) return false;
    path_ = path;
    return true;
}

// Buffers K rows and writes M * L bytes to out on the K-th; before that, out is not touched.
uint32_t tRSBlockEncoder::PushRow(const uint8_t* row, uint8_t* out, uint32_t* rowLength) {
    if (rowLength) *rowLength = l_;
    if (!n_) return 0;
    const uint32_t k = n_ - m_;
    std::memcpy(rows_ + next_ * l_, row, l_);
    if (++next_ < k) return 0;
    // The column shift register, run for all columns at once: rows K..N-1
    // hold the registers b[0..M-1].
    uint8_t* b = rows_ + k * l_;
    std::memset(b, 0, m_ * l_);
    // The vector kernel takes whole vectors of columns, the scalar loop the rest.
    uint32_t x0 = 0;
    if (path_ != tRSPath::Scalar) x0 = EncodeColumns(path_, rows_, b, k, m_, l_, taps_);
    for (uint32_t i = 0; i < k; ++i) {
        const uint8_t* d = rows_ + i * l_;
        for (uint32_t x = x0; x < l_; ++x) {
            uint8_t f = d[x] ^ b[x];
            // Shift and feedback in one step: ascending j reads b[j + 1] before it is overwritten.
            for (uint32_t j = 0; j + 1 < m_; ++j) b[j * l_ + x] = b[(j + 1) * l_ + x] ^ mulTable_[j][f];
            b[(m_ - 1) * l_ + x] = mulTable_[m_ - 1][f];
        }
    }
    std::memcpy(out, b, m_ * l_);
    next_ = 0;
    return m_;
}

bool tRSBlockDecoder::Init(uint32_t n, uint32_t m, uint32_t l) {
    n_ = m_ = l_ = next_ = erasureCount_ = 0;
    if (n > RS_MAX_N || m > RS_MAX_M || m >= n || l > RS_MAX_ROW) return false;
    if (!codec_.Setup(n, m, true)) return false;
    n_ = n;
    m_ = m;
    l_ = l;
    return true;
}

bool tRSBlockDecoder::SetPath(tRSPath path) {
    if (!RS_PathAvailable(path)) return false;
    path_ = path;
    return true;
}

// row must have L readable bytes even when erased is set, since it is copied either way. erasures_
// fills in ascending order without repeats. *data points into this object, and later PushRow calls
// overwrite those rows.
uint32_t tRSBlockDecoder::PushRow(const uint8_t* row, bool erased, uint32_t* flags, const uint8_t** data) {
    if (!n_) return 0;
    std::memcpy(rows_ + next_ * l_, row, l_);
    if (erased) erasures_[erasureCount_++] = next_;
    if (++next_ < n_) return 0;
    const uint32_t k = n_ - m_;
    if (flags) std::memset(flags, 0, k * sizeof(uint32_t));
    if (erasureCount_ <= m_) {
        if (erasureCount_ && !DecodeRows()) {
            uint8_t column[RS_MAX_N];
            for (uint32_t x = 0; x < l_; ++x) {
                for (uint32_t r = 0; r < n_; ++r) column[r] = rows_[r * l_ + x];
                codec_.Decode(column, erasures_, erasureCount_);
                for (uint32_t r = 0; r < k; ++r) rows_[r * l_ + x] = column[r];
            }
        }
    } else if (flags) {
        // With N = 10 and M = 2, losing rows 1, 4 and 9 is one too many: flags[1] and flags[4] are
        // set, parity row 9 is not reported, and lost rows keep the bytes pushed for them.
        for (uint32_t i = 0; i < erasureCount_; ++i)
            if (erasures_[i] < k) flags[erasures_[i]] = 1;
    }
    erasureCount_ = 0;
    std::memset(rows_ + k * l_, 0, m_ * l_);
    next_ = 0;
    if (data) *data = rows_;
    return k;
}

// The erasures are the same in every column, so each rebuilt symbol is one
// fixed linear combination of the received symbols of its column. The
// coefficients come from decoding unit columns; the rows are then combined
// with table lookups, a whole row at a time.
bool tRSBlockDecoder::DecodeRows() {
    const uint32_t k = n_ - m_;
    bool erased[RS_MAX_N] = {};
    for (uint32_t i = 0; i < erasureCount_; ++i) erased[erasures_[i]] = true;
    uint8_t coef[RS_MAX_N][RS_MAX_N] = {};  // [erased row][received row]
    if (path_ != tRSPath::Scalar) {
        if (!codec_.ErasureCoefficients(erasures_, erasureCount_, coef)) return false;
        CombineRows(erased, coef);
        return true;
    }
    for (uint32_t r = 0; r < n_; ++r) {
        if (erased[r]) continue;
        uint8_t column[RS_MAX_N] = {};
        column[r] = 1;
        if (codec_.Decode(column, erasures_, erasureCount_) < 0) return false;
        for (uint32_t i = 0; i < erasureCount_; ++i) coef[erasures_[i]][r] = column[erasures_[i]];
    }
    uint8_t table[256];
    for (uint32_t i = 0; i < erasureCount_; ++i) {
        const uint32_t e = erasures_[i];
        if (e >= k) continue;  // parity rows need no rebuilding
        uint8_t* out = rows_ + e * l_;
        // The coefficients cover received rows only, so whatever was pushed for the erased row
        // must be cleared before the sum starts.
        std::memset(out, 0, l_);
        for (uint32_t r = 0; r < n_; ++r) {
            const uint8_t c = coef[e][r];
            if (erased[r] || !c) continue;
            for (uint32_t v = 0; v < 256; ++v) table[v] = codec_.Mul(c, static_cast<uint8_t>(v));
            const uint8_t* in = rows_ + r * l_;
            for (uint32_t x = 0; x < l_; ++x) out[x] ^= table[in[x]];
        }
    }
    return true;
}

// Each rebuilt data row at once through the vector kernel, the columns past
// its last whole vector symbol by symbol.
void tRSBlockDecoder::CombineRows(const bool* erased, const uint8_t (*coef)[RS_MAX_N]) {
    const uint32_t k = n_ - m_;
    // Inputs are received rows and outputs erased ones, so no output overwrites a row still to be
    // read.
    const uint8_t* ins[RS_MAX_N];
    uint32_t from[RS_MAX_N];
    uint32_t count = 0;
    for (uint32_t r = 0; r < n_; ++r)
        if (!erased[r]) {
            from[count] = r;
            ins[count++] = rows_ + r * l_;
        }
    uint8_t* outs[RS_MAX_M];
    uint32_t to[RS_MAX_M];
    uint32_t outCount = 0;
    for (uint32_t i = 0; i < erasureCount_; ++i)
        if (erasures_[i] < k) {  // parity rows need no rebuilding
            to[outCount] = erasures_[i];
            outs[outCount++] = rows_ + erasures_[i] * l_;
        }
    if (!outCount) return;
    // The kernel wants count coefficients per output row, not RS_MAX_N, so the erased columns of
    // the matrix are squeezed out.
    for (uint32_t e = 0; e < outCount; ++e)
        for (uint32_t r = 0; r < count; ++r) combine_[e * count + r] = coef[to[e]][from[r]];
    const uint32_t x0 = CombineColumns(path_, ins, count, outs, outCount, l_, combine_);
    for (uint32_t e = 0; e < outCount; ++e)
        for (uint32_t x = x0; x < l_; ++x) {
            uint8_t v = 0;
            for (uint32_t r = 0; r < count; ++r) v ^= codec_.Mul(coef[to[e]][from[r]], ins[r][x]);
            outs[e][x] = v;
        }
}
