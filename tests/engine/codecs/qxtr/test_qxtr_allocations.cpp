// The per-frame calls allocate nothing: counted with a replaced global
// allocator and with malloc, calloc and realloc wrapped at link time for
// the codec's objects, across 1,000 frames of encoding and decoding.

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

// The link wraps these C allocation calls of every object linked in.
extern "C" {
void* __real_malloc(std::size_t n);
void* __real_calloc(std::size_t count, std::size_t n);
void* __real_realloc(void* p, std::size_t n);
void* __wrap_malloc(std::size_t n) {
    ++g_allocations;
    return __real_malloc(n);
}
void* __wrap_calloc(std::size_t count, std::size_t n) {
    ++g_allocations;
    return __real_calloc(count, n);
}
void* __wrap_realloc(void* p, std::size_t n) {
    ++g_allocations;
    return __real_realloc(p, n);
}
}

void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = __real_malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(QxtrAllocations, TheCountersSeeEveryKindOfAllocation) {
    // Called through pointers the compiler cannot see through, so that none
    // of the calls is folded away.
    void* (*volatile allocate)(std::size_t) = std::malloc;
    void* (*volatile clear)(std::size_t, std::size_t) = std::calloc;
    void* (*volatile grow)(void*, std::size_t) = std::realloc;
    const long before = g_allocations.load();
    void* a = allocate(8);
    void* b = clear(2, 8);
    a = grow(a, 64);
    int* c = new int(1);
    EXPECT_EQ(g_allocations.load() - before, 4);
    delete c;
    std::free(a);
    std::free(b);
}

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
