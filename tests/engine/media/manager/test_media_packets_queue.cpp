// The outgoing packet queue: order, retry, the 1000-packet limit, reuse.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/media/manager/media_packets_queue.h"
#include "tests/engine/media/manager/wait_for.h"

using namespace Norvan;
using mmtest::WaitFor;

namespace {

// The sink's answer steers the queue: 0 takes a packet, 5 keeps it for another try and 3 discards
// it. With a task manager, delivery runs on another thread while the test pushes packets and
// changes the answer, hence the atomics and the lock. Without one, nothing moves until the test
// calls OnTask itself.
struct tSink : tiMediaPacketSink {
    std::mutex lock;
    std::vector<std::vector<char>> got;
    std::atomic<int> answer{0};
    std::atomic<int> calls{0};
    int OnQueuedMediaPacket(const tMediaPacket& p) override {
        // Counts refused deliveries too, which lets a test see retries while got stays empty.
        ++calls;
        int rc = answer.load();
        if (rc == 0) {
            std::lock_guard<std::mutex> hold(lock);
            // Copies the bytes, because the queue uses its buffers again for later packets.
            got.emplace_back(p.buffer, p.buffer + p.length);
        }
        return rc;
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return got.size();
    }
};

// Declared before the queue in each test and so destroyed after it; the task manager outlives the
// queue that works with it.
struct Manager {
    tiTaskManager* tm = CreateTaskManager("test:media", nullptr);
    Manager() { tm->Start(); }
    ~Manager() {
        tm->Stop();
        tm->Release();
    }
};

}  // namespace

TEST(MediaPacketsQueue, DeliversInOrderAndRetriesRefusedPackets) {
    Manager m;
    tSink sink;
    tMediaPacketsQueue queue(&sink, m.tm, 1000, 512);
    sink.answer = 5;  // "try again"
    for (int i = 0; i < 10; ++i) {
        // The array is gone after each round, so the queue must take a copy. The first byte
        // numbers the packet for the order check.
        char packet[3] = {static_cast<char>(i), 1, 2};
        queue.PushPacket(0, &sink, 0, packet, sizeof packet);
    }
    ASSERT_TRUE(WaitFor([&] { return sink.calls.load() >= 3; }));  // retried every 20 ms
    EXPECT_EQ(sink.Count(), 0u);
    sink.answer = 0;
    ASSERT_TRUE(WaitFor([&] { return sink.Count() == 10; }));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sink.got[i][0], i);
    // Code 3 drops the packet.
    sink.answer = 3;
    char p[2] = {9, 9};
    queue.PushPacket(0, &sink, 1, p, 2);
    ASSERT_TRUE(WaitFor([&] { return queue.Pending() == 0; }));
    queue.Clean();
}

TEST(MediaPacketsQueue, LimitDropsTheOldestAndBuffersAreReused) {
    tSink sink;
    tMediaPacketsQueue queue(&sink, nullptr, 1000, 512);  // no task manager: nothing delivered
    for (int i = 0; i < 1001; ++i) {
        uint32_t v = static_cast<uint32_t>(i);
        queue.PushPacket(0, nullptr, 0, &v, sizeof v);
    }
    EXPECT_EQ(queue.Dropped(), 1u);
    EXPECT_EQ(queue.Pending(), 1000u);
    EXPECT_EQ(queue.MaxLength(), 1000u);
    // One call delivers the whole backlog, and its 1000 records then go to the free list.
    queue.OnTask();
    ASSERT_EQ(sink.Count(), 1000u);
    uint32_t first;
    std::memcpy(&first, sink.got.front().data(), 4);
    EXPECT_EQ(first, 1u);  // packet 0 was dropped
    EXPECT_EQ(queue.FreeRecords(), 1000u);
    // A packet larger than the buffers raises the buffer size by 30 percent.
    std::vector<char> big(1000, 7);
    // 1000 bytes do not fit the 512-byte buffers, so the size becomes 1000 * 1.3 = 1300.
    queue.PushPacket(0, nullptr, 0, big.data(), 1000);
    EXPECT_EQ(queue.BufferSize(), 1300u);
    // A null pointer or a length of 0 adds nothing, so only the big packet is pending.
    queue.PushPacket(0, nullptr, 0, nullptr, 10);  // ignored
    queue.PushPacket(0, nullptr, 0, big.data(), 0);
    EXPECT_EQ(queue.Pending(), 1u);
    queue.Clean();
    EXPECT_EQ(queue.Dropped(), 0u);
    EXPECT_EQ(queue.Pending(), 0u);
}

TEST(MediaPacketsQueue, SendThreadsPushWhileDelivering) {
    Manager m;
    tSink sink;
    tMediaPacketsQueue queue(&sink, m.tm, 1000, 64);
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&queue, t] {
            for (int i = 0; i < 200; ++i) {
                char p[100];
                std::memset(p, t, sizeof p);
                // Lengths run from 40 to 99 bytes against buffers of 64, so the buffers have to
                // grow while other threads push and packets go out.
                queue.PushPacket(0, nullptr, 0, p, 40 + (i % 60));
                if (i % 50 == 0) std::this_thread::yield();
            }
        });
    for (auto& s : senders) s.join();
    // Each of the 4 * 200 packets must end up either delivered or counted as dropped. This has to
    // come before Clean, which sets the dropped count back to 0.
    ASSERT_TRUE(WaitFor([&] { return sink.Count() + queue.Dropped() == 800; }));
    queue.Clean();
}
