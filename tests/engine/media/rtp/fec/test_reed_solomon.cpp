/*
 * Tests the Reed-Solomon code at two levels. The column codec turns k data bytes into m parity
 * bytes and restores erased positions; the block coders do the same for whole rows, one column per
 * byte offset. Known values fix the codec first, then the block encoder is compared with it column
 * by column, and last the vector paths are compared with the scalar one. In these calls n is the
 * total number of rows, m the parity rows, and k = n - m the data rows, which come first.
 */
#include "engine/media/rtp/fec/reed_solomon.h"

#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// The expected bytes pin down the field, the generator and the order of the parity bytes, so a
// change to any of them breaks compatibility with existing senders and receivers.
TEST(ReedSolomon, ParityOfKnownColumns) {
    tRSCodec c;
    ASSERT_TRUE(c.Setup(5, 1, false));
    struct Case {
        uint8_t data[4];
        uint8_t parity;
    } one[] = {{{1, 0, 0, 0}, 16}, {{0, 0, 0, 1}, 2}, {{1, 1, 1, 1}, 30}};
    for (const auto& k : one) {
        uint8_t p;
        c.Encode(k.data, &p);
        EXPECT_EQ(p, k.parity);
    }
    ASSERT_TRUE(c.Setup(6, 2, false));
    // The coefficients run from the constant term up: x^2 + 6x + 8, which is (x + 2)(x + 4) with
    // addition as XOR.
    EXPECT_EQ(c.Generator(0), 8);
    EXPECT_EQ(c.Generator(1), 6);
    EXPECT_EQ(c.Generator(2), 1);
    struct Case2 {
        uint8_t data[4];
        uint8_t p0, p1;
    } two[] = {{{0, 0, 0, 1}, 6, 8}, {{1, 0, 0, 0}, 237, 231}};
    // A one in the last data byte gives the generator's lower coefficients as parity, the higher
    // power first: 6, then 8.
    for (const auto& k : two) {
        uint8_t p[2];
        c.Encode(k.data, p);
        EXPECT_EQ(p[0], k.p0);
        EXPECT_EQ(p[1], k.p1);
    }
}

TEST(ReedSolomon, AnyErasuresUpToMAreRestored) {
    std::mt19937 rng(11);
    for (uint32_t m = 1; m <= 8; ++m) {
        for (uint32_t n = m + 1; n <= 23; n += 3) {
            tRSCodec c;
            // The last argument is true here, where Decode is used, and false in the tests that
            // only encode.
            ASSERT_TRUE(c.Setup(n, m, true));
            for (int trial = 0; trial < 20; ++trial) {
                uint8_t word[23];
                for (uint32_t i = 0; i < n - m; ++i) word[i] = static_cast<uint8_t>(rng());
                c.Encode(word, word + (n - m));
                uint8_t orig[23];
                std::memcpy(orig, word, n);
                std::vector<uint32_t> pos(n);
                for (uint32_t i = 0; i < n; ++i) pos[i] = i;
                std::shuffle(pos.begin(), pos.end(), rng);
                uint32_t t = 1 + rng() % m;
                // Shuffled positions are distinct, so exactly t bytes, data or parity, are
                // declared erased. Some may have been 0 already, which is still a valid erasure
                // because Decode is told the positions.
                for (uint32_t i = 0; i < t; ++i) word[pos[i]] = 0;
                int rc = c.Decode(word, pos.data(), t);
                EXPECT_GE(rc, 0);
                EXPECT_EQ(0, std::memcmp(word, orig, n)) << n << "," << m << " t=" << t;
            }
        }
    }
}

// The refused cases are 24 rows, 9 parity rows, no data row at all and 4097 bytes per row. The
// accepted one, 23 rows with 8 parity rows of 4096 bytes, is the largest block used. Encoder and
// decoder must agree on each.
TEST(ReedSolomon, BlockCoderLimits) {
    auto e = std::make_unique<tRSBlockEncoder>();
    auto d = std::make_unique<tRSBlockDecoder>();
    struct Case {
        uint32_t n, m, l;
        bool ok;
    } cases[] = {{24, 1, 10, false}, {10, 9, 10, false}, {4, 4, 10, false}, {5, 1, 4097, false}, {23, 8, 4096, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(e->Init(c.n, c.m, c.l), c.ok) << c.n << "," << c.m << "," << c.l;
        EXPECT_EQ(d->Init(c.n, c.m, c.l), c.ok) << c.n << "," << c.m << "," << c.l;
    }
}

TEST(ReedSolomon, BlocksMatchTheColumnCodeAndRebuildMissingRows) {
    const uint32_t N = 7, M = 3, K = 4, L = 100;
    auto e = std::make_unique<tRSBlockEncoder>();
    auto d = std::make_unique<tRSBlockDecoder>();
    ASSERT_TRUE(e->Init(N, M, L));
    std::mt19937 rng(3);
    std::vector<uint8_t> rows(N * L);
    for (uint32_t i = 0; i < K * L; ++i) rows[i] = static_cast<uint8_t>(rng());
    uint32_t produced = 0, len = 0;
    for (uint32_t r = 0; r < K; ++r) {
        // The parity rows are written one after another behind the data, and only by the call that
        // completes the K data rows; earlier calls return 0.
        produced = e->PushRow(&rows[r * L], &rows[K * L], &len);
        if (r + 1 < K) {
            EXPECT_EQ(produced, 0u);
        }
    }
    ASSERT_EQ(produced, M);
    EXPECT_EQ(len, L);
    tRSCodec c;
    c.Setup(N, M, false);
    for (uint32_t x = 0; x < L; ++x) {
        // One column is the byte at offset x of each data row, and its parity must appear at the
        // same offset of the parity rows.
        uint8_t col[4] = {rows[x], rows[L + x], rows[2 * L + x], rows[3 * L + x]}, p[3];
        c.Encode(col, p);
        for (uint32_t j = 0; j < M; ++j) ASSERT_EQ(rows[(K + j) * L + x], p[j]) << x;
    }
    // Rows 1 and 5 missing (their contents are garbage): both data rows back.
    ASSERT_TRUE(d->Init(N, M, L));
    uint32_t flags[K];
    const uint8_t* data = nullptr;
    std::vector<uint8_t> junk(L, 0xEE);
    uint32_t k = 0;
    // Missing rows are pushed too, since the decoder goes by the order of the calls. With K = 4,
    // row 1 is data and row 5 is parity. Only the last return value is kept, the one for the
    // complete block.
    for (uint32_t r = 0; r < N; ++r) k = d->PushRow((r == 1 || r == 5) ? junk.data() : &rows[r * L], r == 1 || r == 5, flags, &data);
    ASSERT_EQ(k, K);
    EXPECT_EQ(0, std::memcmp(data, rows.data(), K * L));
    // A flag of 0 means the row is usable, whether it arrived or was rebuilt.
    for (uint32_t i = 0; i < K; ++i) EXPECT_EQ(flags[i], 0u);
}

TEST(ReedSolomon, TooManyMissingRowsAreFlaggedNotRebuilt) {
    const uint32_t N = 5, M = 1, K = 4, L = 8;
    auto d = std::make_unique<tRSBlockDecoder>();
    ASSERT_TRUE(d->Init(N, M, L));
    uint8_t zero[L] = {}, row[L] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t flags[K];
    const uint8_t* data = nullptr;
    uint32_t k = 0;
    // Two rows are missing and there is one parity row. The call still returns all K rows, so a
    // caller has to read the flags to know which ones hold no real data.
    for (uint32_t r = 0; r < N; ++r) k = d->PushRow((r == 0 || r == 2) ? zero : row, r == 0 || r == 2, flags, &data);
    ASSERT_EQ(k, K);
    EXPECT_EQ(flags[0], 1u);
    EXPECT_EQ(flags[1], 0u);
    EXPECT_EQ(flags[2], 1u);
    EXPECT_EQ(0, std::memcmp(data, zero, L));  // left as given
}

// Every vector path the machine has must give the scalar reference's bytes,
// for lengths around the vector widths and for each kind of loss.
TEST(ReedSolomon, EveryPathGivesTheReferenceBytes) {
    const tRSPath paths[] = {tRSPath::Ssse3, tRSPath::Avx2};
    struct Case {
        uint32_t n, m, l;
    } cases[] = {{2, 1, 1},   {5, 1, 15},   {6, 2, 16},   {7, 3, 17},   {12, 4, 31},  {13, 5, 33},
                 {18, 6, 100}, {20, 7, 160}, {23, 8, 1200}, {23, 8, 4096}, {9, 8, 47}, {16, 8, 64}};
    std::mt19937 rng(29);
    bool ranOne = false;
    for (tRSPath path : paths) {
        if (!RS_PathAvailable(path)) continue;
        ranOne = true;
        for (const Case& c : cases) {
            const uint32_t k = c.n - c.m, L = c.l;
            SCOPED_TRACE(testing::Message() << "path " << int(path) << " n=" << c.n << " m=" << c.m << " l=" << L);
            auto ref = std::make_unique<tRSBlockEncoder>();
            auto vec = std::make_unique<tRSBlockEncoder>();
            ASSERT_TRUE(ref->Init(c.n, c.m, L));
            ASSERT_TRUE(vec->Init(c.n, c.m, L));
            ASSERT_TRUE(ref->SetPath(tRSPath::Scalar));
            ASSERT_TRUE(vec->SetPath(path));
            // The reference encoder writes its parity behind the data in rows, and these rows
            // later feed both decoders. The encoder under test writes to its own buffer, so the
            // two results can be compared.
            std::vector<uint8_t> rows(c.n * L), parity(c.m * L);
            for (uint32_t i = 0; i < k * L; ++i) rows[i] = static_cast<uint8_t>(rng());
            // One row of zeros and one of 0xFF reach the table ends.
            if (k > 2) {
                std::memset(&rows[L], 0xFF, L);
                std::memset(&rows[2 * L], 0, L);
            }
            uint32_t len;
            for (uint32_t r = 0; r < k; ++r) {
                ref->PushRow(&rows[r * L], &rows[k * L], &len);
                vec->PushRow(&rows[r * L], parity.data(), &len);
            }
            ASSERT_EQ(0, std::memcmp(parity.data(), &rows[k * L], c.m * L));

            // Loss patterns: the first m data rows, all parity, spread, one, m + 1.
            std::vector<std::vector<uint32_t>> losses;
            // For n = 6 and m = 2 these become {0, 1}, {4, 5}, {0, 2} and {5, 4, 3}. The last has
            // m + 1 losses and cannot be repaired.
            std::vector<uint32_t> first, par, spread, over;
            for (uint32_t i = 0; i < c.m && i < k; ++i) first.push_back(i);
            for (uint32_t i = k; i < c.n; ++i) par.push_back(i);
            for (uint32_t i = 0; i < c.n && spread.size() < c.m; i += 2) spread.push_back(i);
            for (uint32_t i = 0; i <= c.m && i < c.n; ++i) over.push_back(c.n - 1 - i);
            losses = {first, par, spread, {0}, over};
            for (const auto& lost : losses) {
                auto dref = std::make_unique<tRSBlockDecoder>();
                auto dvec = std::make_unique<tRSBlockDecoder>();
                ASSERT_TRUE(dref->Init(c.n, c.m, L));
                ASSERT_TRUE(dvec->Init(c.n, c.m, L));
                ASSERT_TRUE(dref->SetPath(tRSPath::Scalar));
                ASSERT_TRUE(dvec->SetPath(path));
                // Both decoders get the same junk for a missing row, so their output must match
                // even when the row is left as given.
                std::vector<uint8_t> junk(L, 0xA5);
                uint32_t fref[RS_MAX_N], fvec[RS_MAX_N];
                const uint8_t *oref = nullptr, *ovec = nullptr;
                for (uint32_t r = 0; r < c.n; ++r) {
                    bool gone = std::find(lost.begin(), lost.end(), r) != lost.end();
                    const uint8_t* in = gone ? junk.data() : &rows[r * L];
                    dref->PushRow(in, gone, fref, &oref);
                    dvec->PushRow(in, gone, fvec, &ovec);
                }
                ASSERT_TRUE(oref && ovec);
                EXPECT_EQ(0, std::memcmp(oref, ovec, k * L)) << lost.size() << " lost";
                EXPECT_EQ(0, std::memcmp(fref, fvec, k * sizeof(uint32_t)));
                // With too many losses there is no original to match, only agreement between the
                // two paths.
                if (lost.size() <= c.m) {
                    EXPECT_EQ(0, std::memcmp(ovec, rows.data(), k * L)) << lost.size() << " lost";
                }
            }
        }
    }
    // On such a machine the loop above compares nothing, and the log line keeps that from passing
    // unnoticed.
    if (!ranOne) GTEST_LOG_(INFO) << "no vector path on this machine: the scalar one only";
    EXPECT_TRUE(RS_PathAvailable(tRSPath::Scalar));
    EXPECT_TRUE(RS_PathAvailable(RS_BestPath()));
}

}  // namespace
