// The per-frame calls allocate nothing: counted with a replaced global
// allocator across 1,000 frames of encoding and decoding.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/codecs/qxtr/qxtr_redundancy.h"
#include "tests/engine/codecs/qxtr/qxtr_test_codec.h"

// The replaced operators pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(QxtrAllocations, NoneAcrossAThousandFrames) {
    const std::vector<int16_t>& speech = qxtr_test::Speech();
    ASSERT_EQ(speech.size(), size_t(16000 * 20));
    qxtr_test::Instance enc, dec;
    QxtrFrameHistory* history = QXTR_CreateFrameHistory();
    std::vector<uint8_t> packet(kQxtrMaxPacketBytes);
    std::vector<int16_t> out(kQxtrFrameSamples);
    const long before = g_allocations.load();
    for (int f = 0; f < 1000; ++f) {
        QxtrFrameParams p{f % 6, 0, int16_t(f / 500)};
        const size_t n = QxtrEncodePacket(enc.get(), history, &speech[size_t(f) * kQxtrFrameSamples], 1, &p,
                                          int16_t(f % 100 < 70), true, "FA", packet.data());
        ASSERT_GT(n, 0u);
        ASSERT_EQ(QxtrDecodePacket(dec.get(), out.data(), packet.data(), n), size_t(kQxtrFrameSamples));
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
    QXTR_DestroyFrameHistory(history);
}
