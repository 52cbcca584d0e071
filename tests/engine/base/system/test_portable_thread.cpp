/*
 * Tests the kelvo threading layer: thread handles and their records, condition variable, mutex,
 * semaphore, auto event, one-time call, atomic cell and the small owning pointers. Threads started
 * through run() get a plain function and a void pointer, and the tests share flags and probes with
 * them through that pointer. Helper threads are mostly std::thread, which also shows how kelvo
 * treats threads it did not start. Timing checks use lower bounds with a little slack.
 */
#include "engine/base/system/portable_thread.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

void wait_flag(void* arg) {
    auto* go = static_cast<std::atomic<bool>*>(arg);
    while (!*go) std::this_thread::sleep_for(1ms);
}

// Join may be called by several threads at once: each blocks until the thread has ended and then
// returns. The handle is no longer joinable afterwards.
TEST(KelvoThread, TwoThreadsJoiningOneThreadBothReturnAfterItEnds) {
    std::atomic<bool> go{false};
    kelvo::thread t;
    EXPECT_FALSE(t.joinable());
    ASSERT_TRUE(t.run(&wait_flag, &go));
    EXPECT_TRUE(t.joinable());
    EXPECT_FALSE(t.run(&wait_flag, &go)) << "a thread is already attached";
    std::atomic<int> returned{0};
    std::thread j1([&] {
        t.join();
        ++returned;
    });
    std::thread j2([&] {
        t.join();
        ++returned;
    });
    // Gives both joiners time to reach join(), so the zero below means they are blocked there.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(0, returned);
    go = true;
    j1.join();
    j2.join();
    EXPECT_EQ(2, returned);
    EXPECT_FALSE(t.joinable());
    t.join();  // nothing attached: at once
}

// Filled in by read_ids on the started thread and read by the test only after the join, so plain
// fields are enough.
struct IdProbe {
    kelvo::detail::thread_data_base* record = nullptr;
    unsigned long native = 0;
    kelvo::detail::thread_data_base* again = nullptr;
};

void read_ids(void* arg) {
    auto* p = static_cast<IdProbe*>(arg);
    p->record = kelvo::this_thread::get_id();
    p->again = kelvo::this_thread::get_id();
    p->native = kelvo::this_thread::get_native_id();
}

TEST(KelvoThread, CurrentThreadRecordIsTheHandlesRecord) {
    IdProbe p;
    kelvo::thread t;
    ASSERT_TRUE(t.run(&read_ids, &p));
    // Fetched while the thread is still attached, since the join drops it from the handle. The
    // reference obtained here keeps the record alive for the checks below and is given back with
    // release().
    kelvo::detail::thread_data_base* info = t.get_thread_info();
    ASSERT_NE(nullptr, info);
    t.join();
    EXPECT_EQ(info, p.record);
    EXPECT_EQ(p.record, p.again);
    EXPECT_FALSE(p.record->externally_launched);
    EXPECT_NE(0u, p.native);
    info->release();

    // A thread kelvo did not start gets a record of its own.
    std::thread other([] {
        auto* r = kelvo::this_thread::get_id();
        EXPECT_TRUE(r->externally_launched);
        EXPECT_EQ(r, kelvo::this_thread::get_id());
        // The native id is the kernel's thread id, the same number the gettid system call answers.
        EXPECT_EQ(static_cast<unsigned long>(syscall(SYS_gettid)), kelvo::this_thread::get_native_id());
    });
    other.join();
}

TEST(KelvoThread, DetachedThreadStillRunsToItsEnd) {
    // Static, because a lambda without captures is needed to convert to a plain function pointer,
    // and because the detached thread may outlive the block.
    static std::atomic<bool> ran{false};
    {
        kelvo::thread t;
        ASSERT_TRUE(t.run([](void*) { ran = true; }, nullptr));
    }  // detaches
    for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(ran);
}

TEST(KelvoSync, ConditionWaitForAnswersNotifiedOrTimedOut) {
    kelvo::mutex m;
    kelvo::condition_variable cv;
    {
        kelvo::scoped_lock lock(m);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(cv.wait_for(lock, 40));
        EXPECT_GE(std::chrono::steady_clock::now() - t0, 35ms);
    }
    std::atomic<bool> ready{false};
    bool notified = false;
    std::thread waker([&] {
        while (!ready) std::this_thread::sleep_for(1ms);
        kelvo::scoped_lock lock(m);
        cv.notify_all();
    });
    {
        kelvo::scoped_lock lock(m);
        // Set while the mutex is held. The waker must take the same mutex before it notifies, and
        // can get it only once wait_for has let go of it, so the notification cannot come too
        // early and be lost.
        ready = true;
        notified = cv.wait_for(lock, 5000);
    }
    waker.join();
    EXPECT_TRUE(notified);
}

TEST(KelvoSync, SleepWaitsAtLeastItsTime) {
    auto t0 = std::chrono::steady_clock::now();
    kelvo::this_thread::sleep_for(30);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 29ms);
    t0 = std::chrono::steady_clock::now();
    kelvo::this_thread::yield();
    // yield() is expected to pause for about a millisecond, not merely to offer up the time slice.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 900us);
}

// The slow first run gives the other callers time to arrive while it is still going. Each of the 8
// then adds the value of runs it sees: a caller let through early would add 0 and leave the sum
// below 8.
TEST(KelvoSync, CallOnceRunsExactlyOnceAcrossThreads) {
    kelvo::detail::once_flag flag;
    std::atomic<int> runs{0}, after{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&] {
            kelvo::detail::call_once(flag, [&] {
                std::this_thread::sleep_for(20ms);
                ++runs;
            });
            after += runs.load();  // everyone saw the finished run
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(1, runs);
    EXPECT_EQ(8, after);
}

TEST(KelvoSync, Atomic32ExchangeAndCompareExchange) {
    kelvo::detail::atomic32_t<long> cell(5);
    EXPECT_EQ(5, cell.exchange(7));
    // A failed exchange writes the cell's 7 over the expected 3, so the same call repeated
    // succeeds and stores 9.
    long expected = 3;
    EXPECT_FALSE(cell.compare_exchange(expected, 9));
    EXPECT_EQ(7, expected) << "the current value comes back";
    EXPECT_TRUE(cell.compare_exchange(expected, 9));
    EXPECT_EQ(9, cell.get());
}

TEST(KelvoSync, SemaphoreAndAutoEventKeepTheirCounts) {
    // One count is available: the first try takes it, the second and the timed wait find none, and
    // the later post lets wait() through.
    kelvo::semaphore s(1);
    EXPECT_TRUE(s.try_wait());
    EXPECT_FALSE(s.try_wait());
    EXPECT_FALSE(s.wait_for(20));
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        s.post();
    });
    s.wait();
    poster.join();

    kelvo::auto_event e(false);
    e.set();
    e.set();  // at most one signal pending
    EXPECT_TRUE(e.try_wait());
    EXPECT_FALSE(e.try_wait());
    kelvo::auto_event on(true);
    EXPECT_TRUE(on.wait_for(10));
}

TEST(KelvoSync, RecursiveMutexAndCountedReferences) {
    kelvo::mutex m;
    m.lock();
    EXPECT_TRUE(m.try_lock());
    m.unlock();
    // Starts as true so that the false checked below must come from try_lock; this thread still
    // holds the mutex once.
    std::atomic<bool> other_got{true};
    std::thread t([&] { other_got = m.try_lock(); });
    t.join();
    EXPECT_FALSE(other_got);
    m.unlock();

    struct Counted {
        int refs = 0;
        bool* gone;
        void AddRef() { ++refs; }
        void Release() {
            if (--refs == 0) {
                *gone = true;
                delete this;
            }
        }
    };
    bool gone = false;
    {
        // The count starts at 0, so the pointer has to add a reference itself. It goes to 1 with
        // a, 2 with b, back to 1 on reset, and the end of the block brings it to 0 and deletes the
        // object.
        kelvo::intrusive_ptr<Counted> a(new Counted{0, &gone});
        kelvo::intrusive_ptr<Counted> b = a;
        EXPECT_EQ(2, a->refs);
        a.reset();
        EXPECT_FALSE(gone);
        EXPECT_EQ(1, b->refs);
    }
    EXPECT_TRUE(gone);
    kelvo::auto_array<int> arr(4);
    EXPECT_EQ(4u, arr.size());
    EXPECT_EQ(0, arr[3]);
    arr.reset();
    EXPECT_EQ(nullptr, arr.get());
}

}  // namespace
