#pragma once
// Shortened Reed-Solomon code over GF(2^8) (polynomial 0x11D, first root a^1)
// used for erasures only, and the block coders that run it column by column
// over K data rows and M parity rows of equal length.

#include <cstdint>
#include <memory>

enum { RS_MAX_N = 23, RS_MAX_M = 8, RS_MAX_ROW = 4096 };

// How the block coders run their rows: the scalar reference, or split
// nibble tables in SSSE3 or AVX2 registers. All give the same bytes.
enum class tRSPath { Scalar, Ssse3, Avx2 };
// Whether this build and processor can run a path (Scalar always).
bool RS_PathAvailable(tRSPath path);
// The fastest available path: what the coders start with.
tRSPath RS_BestPath();

class tRSCodec {
public:
    tRSCodec() = default;
    ~tRSCodec() { Free(); }
    tRSCodec(const tRSCodec&) = delete;
    tRSCodec& operator=(const tRSCodec&) = delete;

    // False on N, M out of range or a failed table build.
    bool Setup(uint32_t n, uint32_t m, bool forDecoding);
    void Free();

    // K data symbols in, M parity symbols out (p[0] is the x^(M-1) coefficient).
    void Encode(const uint8_t* data, uint8_t* parity) const;
    // Corrects the erased positions of N symbols in place: the count of
    // erasures processed, 0 when nothing needed correcting, -1 on failure.
    int Decode(uint8_t* codeword, const uint32_t* erasures, uint32_t count);
    // What Decode does to a column, as coefficients: coef[e][r] is the factor
    // of received symbol r in rebuilt symbol e, for every erased e and every
    // r not erased. False where Decode fails.
    bool ErasureCoefficients(const uint32_t* erasures, uint32_t count, uint8_t (*coef)[RS_MAX_N]) const;

    uint8_t Mul(uint8_t a, uint8_t b) const { return (a && b) ? exp_[log_[a] + log_[b]] : 0; }
    // Coefficient of x^j of the generator polynomial.
    uint8_t Generator(uint32_t j) const { return genLog_[j] == 255 ? 0 : power_[genLog_[j]]; }

    uint32_t N() const { return n_; }
    uint32_t M() const { return m_; }
    uint32_t K() const { return n_ - m_; }

private:
    uint8_t Pow(uint32_t e) const { return power_[e % 255]; }
    uint8_t Div(uint8_t a, uint8_t b) const { return a ? exp_[log_[a] + 255 - log_[b]] : 0; }

    uint8_t power_[256] = {};
    // power_ repeated, so a sum of two logarithms needs no reduction.
    uint8_t exp_[512] = {};
    uint8_t log_[256] = {};
    uint8_t genLog_[RS_MAX_M + 1] = {};
    uint32_t n_ = 0, m_ = 0, pad_ = 0;
    // Decoding work arrays: syndromes, locator, its copy, evaluator, roots, locations.
    std::unique_ptr<uint32_t[]> work_;
    uint32_t workLen_ = 0;
};

class tRSBlockEncoder {
public:
    // False when N > 23, M > 8, M >= N or L > 4096.
    bool Init(uint32_t n, uint32_t m, uint32_t rowLength);
    // M after the K-th row of a block (parity rows written to out), else 0.
    uint32_t PushRow(const uint8_t* row, uint8_t* parityOut, uint32_t* rowLength);
    void Free() { codec_.Free(); }
    // False (path unchanged) when the path is not available.
    bool SetPath(tRSPath path);
    tRSPath Path() const { return path_; }

private:
    tRSCodec codec_;
    uint32_t n_ = 0, m_ = 0, l_ = 0, next_ = 0;
    tRSPath path_ = RS_BestPath();
    uint8_t mulTable_[RS_MAX_M][256] = {};
    uint8_t taps_[RS_MAX_M] = {};  // the multiplier of each register's feedback
    uint8_t rows_[RS_MAX_N * RS_MAX_ROW] = {};
};

class tRSBlockDecoder {
public:
    bool Init(uint32_t n, uint32_t m, uint32_t rowLength);
    // K after the N-th row, with flags[0..K-1] set to 1 for rows that were
    // missing and could not be rebuilt and *data at the decoded rows; else 0.
    uint32_t PushRow(const uint8_t* row, bool erased, uint32_t* flags, const uint8_t** data);
    void Free() { codec_.Free(); }
    bool SetPath(tRSPath path);
    tRSPath Path() const { return path_; }

private:
    bool DecodeRows();
    void CombineRows(const bool* erased, const uint8_t (*coef)[RS_MAX_N]);

    tRSCodec codec_;
    uint32_t n_ = 0, m_ = 0, l_ = 0, next_ = 0;
    tRSPath path_ = RS_BestPath();
    // [rebuilt row][received row] coefficients of one block.
    uint8_t combine_[RS_MAX_M * RS_MAX_N] = {};
    uint32_t erasures_[RS_MAX_N] = {};
    uint32_t erasureCount_ = 0;
    uint8_t rows_[RS_MAX_N * RS_MAX_ROW] = {};
};
