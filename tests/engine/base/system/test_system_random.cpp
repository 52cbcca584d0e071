/*
 * Drives the system random functions with two scripted sources in place of the real ones, then
 * once with the real source. The fixture installs FakeKernel and FakeFallback, which look at
 * g_kernel and g_fallbackGives to decide how to answer, so a test sets those globals before it
 * asks for bytes. The checks compare the return value, the bytes left in the buffer and the number
 * of calls each source received.
 */
#include "engine/base/system/system_random.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using Norvan::SetSystemRandomSources;
using Norvan::TrySystemRandomBytes;

// Stand-in sources: what each call of the kernel's does, and whether the
// fallback gives bytes. Kernel bytes are 0x11, fallback bytes 0x22.
int g_kernelCalls = 0, g_fallbackCalls = 0;
enum Kernel { kGives, kGivesOneByte, kFails, kInterruptedForEver, kInterruptedTwice, kAnswersZero } g_kernel;
bool g_fallbackGives = true;

ssize_t FakeKernel(void* p, size_t n, unsigned) {
    ++g_kernelCalls;
    switch (g_kernel) {
        case kGives: break;
        // Shrinks both the memset and the returned count to one byte, so a 32-byte request takes
        // 32 calls, the limit in the table below.
        case kGivesOneByte: n = 1; break;
        case kFails: errno = ENOSYS; return -1;
        case kInterruptedForEver: errno = EINTR; return -1;
        case kInterruptedTwice:
            // The counter was raised on entry, so calls 1 and 2 are interrupted and call 3 fills
            // the buffer.
            if (g_kernelCalls <= 2) {
                errno = EINTR;
                return -1;
            }
            break;
        case kAnswersZero: return 0;
    }
    std::memset(p, 0x11, n);
    return ssize_t(n);
}

int FakeFallback(unsigned char* p, int n) {
    ++g_fallbackCalls;
    if (!g_fallbackGives) return 0;
    std::memset(p, 0x22, size_t(n));
    return 1;
}

class SystemRandomSources : public ::testing::Test {
protected:
    void SetUp() override {
        g_kernelCalls = g_fallbackCalls = 0;
        SetSystemRandomSources(&FakeKernel, &FakeFallback);
    }
    void TearDown() override { SetSystemRandomSources(nullptr, nullptr); }
};

TEST_F(SystemRandomSources, FailuresAreReportedAfterBoundedTries) {
    struct Case {
        Kernel kernel;
        bool fallbackGives;
        bool ok;
        unsigned char byte;  // what the buffer holds afterwards
        int maxKernelCalls;
    } cases[] = {
        {kGives, true, true, 0x11, 1},
        {kGivesOneByte, true, true, 0x11, 32},
        {kInterruptedTwice, true, true, 0x11, 3},
        {kFails, true, true, 0x22, 1},
        {kInterruptedForEver, true, true, 0x22, 8},
        {kAnswersZero, true, true, 0x22, 1},
        {kFails, false, false, 0x00, 1},
        {kInterruptedForEver, false, false, 0x00, 8},
    };
    for (const Case& c : cases) {
        // The limits hold per case, and kInterruptedTwice relies on the count starting at 0.
        g_kernelCalls = g_fallbackCalls = 0;
        g_kernel = c.kernel;
        g_fallbackGives = c.fallbackGives;
        // 0x77 comes from neither source and is not zero, so a byte that was left untouched shows
        // up, also in the failing cases, which expect zeros.
        std::vector<unsigned char> buffer(32, 0x77);
        EXPECT_EQ(TrySystemRandomBytes(buffer.data(), buffer.size()), c.ok) << c.kernel;
        EXPECT_EQ(buffer, std::vector<unsigned char>(32, c.byte)) << c.kernel;
        EXPECT_LE(g_kernelCalls, c.maxKernelCalls) << c.kernel;
        EXPECT_LE(g_fallbackCalls, 1) << c.kernel;
    }
}

TEST_F(SystemRandomSources, CallersThatNeedBytesStopWithAMessage) {
    g_kernel = kInterruptedForEver;
    g_fallbackGives = false;
    EXPECT_DEATH(Norvan::SystemRandom32(), "system random source failed");
    EXPECT_DEATH(Norvan::SystemRandomHex(8), "system random source failed");
}

TEST(SystemRandom, RealSourceGivesFreshBytes) {
    unsigned char a[16], b[16];
    ASSERT_TRUE(TrySystemRandomBytes(a, sizeof a));
    ASSERT_TRUE(TrySystemRandomBytes(b, sizeof b));
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
    EXPECT_NE(Norvan::SystemRandomHex(32), Norvan::SystemRandomHex(32));
}

}  // namespace
