/*
 * Checks how codec state is placed in raw caller memory, initialised and copied. A shared table
 * block comes first through QXTR_ResetState; QXTR_InitState then ties an instance to it, and
 * QXTR_CopyState duplicates an instance that is ready. The calls return 0 on success and 1 on
 * refusal. Callers pass unaligned allocations, while QxtrTablesIn and QxtrInstanceIn find the
 * aligned block inside, so the tests look at fields through those helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/codecs/qxtr/qxtr.h"

namespace {

// Zero-filled storage, so a block reads as not ready until it is built. The 16 spare bytes let a
// test start up to 15 bytes in and still own the full allocation size.
struct Allocations {
    std::vector<unsigned char> tables = std::vector<unsigned char>(kQxtrTablesAllocBytes + 16);
    std::vector<unsigned char> a = std::vector<unsigned char>(kQxtrInstanceAllocBytes + 16);
    std::vector<unsigned char> b = std::vector<unsigned char>(kQxtrInstanceAllocBytes + 16);
};

// Tests just the address p holds against a half-open range; one past the end counts as outside.
template <typename T>
bool Inside(const T* p, const void* base, size_t bytes) {
    auto q = reinterpret_cast<const unsigned char*>(p);
    auto s = static_cast<const unsigned char*>(base);
    return q >= s && q < s + bytes;
}

}  // namespace

TEST(QxtrState, NullAndUnreadyArgumentsFail) {
    Allocations m;
    EXPECT_EQ(QXTR_ResetState(nullptr), 1);
    EXPECT_EQ(QXTR_InitState(m.a.data(), nullptr), 1);
    EXPECT_EQ(QXTR_InitState(nullptr, m.tables.data()), 1);
    // Block not built yet.
    EXPECT_EQ(QXTR_InitState(m.a.data(), m.tables.data()), 1);
    EXPECT_EQ(QXTR_CopyState(nullptr, m.b.data()), 1);
    // Source never initialised.
    EXPECT_EQ(QXTR_CopyState(m.a.data(), m.b.data()), 1);
}

// A source with either half not ready is refused and the destination is
// left byte for byte as it was.
TEST(QxtrState, RefusedCopyLeavesTheDestinationWhole) {
    // 0 breaks the encoder half and 1 the decoder half, so a readiness check on one half alone
    // would fail a pass.
    for (int half : {0, 1}) {
        SCOPED_TRACE(half ? "decoder not ready" : "encoder not ready");
        Allocations m;
        ASSERT_EQ(QXTR_ResetState(m.tables.data()), 0);
        ASSERT_EQ(QXTR_InitState(m.a.data(), m.tables.data()), 0);
        ASSERT_EQ(QXTR_InitState(m.b.data(), m.tables.data()), 0);
        QxtrInstance* a = QxtrInstanceIn(m.a.data());
        // These values differ from what b was initialised with, so a copy that started before the
        // refusal would show up in the comparison.
        a->encoder.lsfMemory[0][0] = 0.25f;
        a->decoder.previousLsf[0] = 0.5f;
        (half ? a->decoder.tables : a->encoder.tables) = nullptr;
        // The snapshot covers the whole allocation, including the bytes around the aligned block.
        const std::vector<unsigned char> before = m.b;
        EXPECT_EQ(QXTR_CopyState(m.a.data(), m.b.data()), 1);
        EXPECT_TRUE(m.b == before);
    }
}

// The block moves up by 1 to 16 bytes: an address ending in 0xF moves by 1, and one already on a
// 16-byte boundary still moves by 16.
TEST(QxtrState, BlockStartsAtNextBoundaryForEveryOffset) {
    Allocations m;
    for (size_t off = 0; off < 16; ++off) {
        unsigned char* alloc = m.tables.data() + off;
        auto addr = reinterpret_cast<uintptr_t>(alloc);
        QxtrTables* t = QxtrTablesIn(alloc);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t), (addr & ~uintptr_t{15}) + 16) << off;
        EXPECT_GT(reinterpret_cast<uintptr_t>(t), addr);
        // The whole block lies inside the caller's allocation.
        EXPECT_LE(reinterpret_cast<uintptr_t>(t) + sizeof(QxtrTables), addr + kQxtrTablesAllocBytes);
        ASSERT_EQ(QXTR_ResetState(alloc), 0);
        EXPECT_EQ(t->ready, 1);
    }
}

TEST(QxtrState, TableBlockContents) {
    Allocations m;
    ASSERT_EQ(QXTR_ResetState(m.tables.data()), 0);
    const QxtrTables* t = QxtrTablesIn(m.tables.data());
    const int16_t bits[16] = {47, 54, 40, 35, 50, 52, 44, 48, 51, 47, 48, 49, 47, 48, 51, 40};
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(t->lsfBits[c], bits[c]) << c;
    // Entry i holds the factor to the power i + 1, so entry 0 is the factor itself and entry 19
    // its 20th power.
    EXPECT_NEAR(t->expand93[0], 0.93f, 1e-7);
    EXPECT_NEAR(t->expand93[19], std::pow(0.93, 20), 1e-6);
    EXPECT_NEAR(t->expand95[19], std::pow(0.95, 20), 1e-6);
    // binomial[n][k] counts the ways to choose k of n, with 0 where k exceeds n.
    EXPECT_EQ(t->binomial[80][6], 300500200u);
    EXPECT_EQ(t->binomial[80][1], 80u);
    EXPECT_EQ(t->binomial[5][6], 0u);
    // Six pulses among the 70 free positions fit 27 bits; five among 76 fit 25.
    EXPECT_LE(t->binomial[70][6], 1u << 27);
    // C(70,6) is 131115985, between 2^26 and 2^27, so 27 bits are needed as well as enough.
    EXPECT_GT(t->binomial[70][6], 1u << 26);
    EXPECT_LE(t->binomial[76][5], 1u << 25);
}

TEST(QxtrState, InitSetsMemoriesAndCopyRebasesPointers) {
    Allocations m;
    ASSERT_EQ(QXTR_ResetState(m.tables.data()), 0);
    // Filling with a non-zero pattern means the values checked below must have been written by
    // QXTR_InitState, not left over from zeroed memory.
    std::memset(m.a.data(), 0xA5, m.a.size());
    ASSERT_EQ(QXTR_InitState(m.a.data() + 3, m.tables.data()), 0);
    QxtrInstance* a = QxtrInstanceIn(m.a.data() + 3);
    EXPECT_EQ(a->encoder.tables, QxtrTablesIn(m.tables.data()));
    EXPECT_EQ(a->decoder.tables, QxtrTablesIn(m.tables.data()));
    for (int v = 0; v < kQxtrEncoderLsfMemories; ++v)
        for (int k = 0; k < kQxtrLpcOrder; ++k)
            ASSERT_EQ(a->encoder.lsfMemory[v][k], kQxtrInitialLsf[k]);
    EXPECT_FLOAT_EQ(kQxtrInitialLsf[0], 0.0492514f);
    EXPECT_FLOAT_EQ(kQxtrInitialLsf[3], 0.1548493f);
    EXPECT_EQ(std::memcmp(a->decoder.previousLsf, kQxtrInitialLsf, sizeof(kQxtrInitialLsf)), 0);
    EXPECT_FLOAT_EQ(a->encoder.level.smoothing, 0.1f);
    EXPECT_FLOAT_EQ(a->encoder.level.secondFactor, 0.01f);
    EXPECT_EQ(a->encoder.level.enabled, 1);
    EXPECT_EQ(a->encoder.level.firstUpdatePending, 1);
    EXPECT_EQ(a->decoder.noiseState, 4660u);

    // A value that initialisation would not produce shows that the copy carries live state.
    a->decoder.previousLsf[0] = 0.5f;
    // Source and destination start at different offsets, so the copy must work from the aligned
    // blocks and not from the raw addresses.
    ASSERT_EQ(QXTR_CopyState(m.a.data() + 3, m.b.data() + 9), 0);
    QxtrInstance* b = QxtrInstanceIn(m.b.data() + 9);
    EXPECT_EQ(b->decoder.previousLsf[0], 0.5f);
    for (float* p : b->encoder.buffers)
        EXPECT_TRUE(Inside(p, &b->encoder, sizeof(b->encoder)));
    // A pointer copied unchanged would still lead into a. It has to land in b at the same distance
    // from its own history buffer.
    EXPECT_TRUE(Inside(b->decoder.excitation, &b->decoder, sizeof(b->decoder)));
    EXPECT_EQ(b->decoder.excitation - b->decoder.excitationHistory,
              a->decoder.excitation - a->decoder.excitationHistory);
}
