/*
 * Tests the KDL_ events, threads, critical sections and clock by using them from real threads and
 * checking the integer answers. Several event tests follow one path: create an event, start waits
 * on other threads, hold on until the event counts them as registered, then signal it and compare
 * what came back. Several thread tests pass a probe as the start argument, let the routine write
 * into it, and read it after a wait on the thread handle. Such probes and events have to outlive
 * the thread that uses them.
 */
#include "engine/base/system/kdl_system.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs a KDL_ wait on its own std::thread and keeps the answer.
struct Waiter {
    // Stands for "no answer yet", so it must differ from every code a wait can give back; done()
    // compares against it.
    std::atomic<int> result{-100};
    std::thread thread;
    // The lambda writes through this, so the object must stay in place until join() has returned.
    // Destroying a Waiter whose thread is still joinable would end the process through
    // std::terminate.
    Waiter(KDL_HANDLE object, unsigned timeout) {
        thread = std::thread([this, object, timeout] { result = KDL_Event_Wait(object, timeout); });
    }
    bool done() const { return result != -100; }
    void join() { thread.join(); }
};

// Waits until n waits are registered on the object.
void settle(KDL_HANDLE object, int n) {
    for (int i = 0; i < 5000 && object->waiter_count() < n; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(n, object->waiter_count());
}

// Takes a snapshot without blocking, so callers sleep first to give a late or unwanted wake-up
// time to show.
int count_done(const std::vector<Waiter*>& ws) {
    int n = 0;
    for (auto* w : ws) n += w->done();
    return n;
}

TEST(KdlEvent, AutoResetSetWakesExactlyOneWaiterAndStaysUnsignalled) {
    KDL_HANDLE e = KDL_Event_Create(false, false);
    Waiter a(e, 10000), b(e, 10000);
    // Both waits must be registered before the signal. Otherwise Set could be stored for a wait
    // that arrives later, and nothing would be learned about the choice between two waiters.
    settle(e, 2);
    EXPECT_EQ(1, KDL_Event_Set(e));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(1, count_done({&a, &b}));
    EXPECT_EQ(0, KDL_Event_Wait(e, 0));  // the released waiter took the signal
    // Frees the waiter that is left; without this, its join would last until the 10 second timeout
    // and its result would not be 1.
    KDL_Event_Set(e);
    a.join();
    b.join();
    EXPECT_EQ(1, a.result);
    EXPECT_EQ(1, b.result);
    EXPECT_EQ(1, KDL_Event_Destroy(e));
}

TEST(KdlEvent, AutoResetWithoutWaiterKeepsOneSignalForTheNextWait) {
    KDL_HANDLE e = KDL_Event_Create(false, false);
    KDL_Event_Set(e);
    KDL_Event_Set(e);  // does not add up
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(1, KDL_Event_Wait(e, 1000));
    // The bound is far below the 1000 ms timeout, so the wait must have found the stored signal at
    // once.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms);
    EXPECT_EQ(0, KDL_Event_Wait(e, 0));
    KDL_Event_Destroy(e);
}

TEST(KdlEvent, ManualResetSetReleasesAllAndStaysSignalledUntilReset) {
    KDL_HANDLE e = KDL_Event_Create(true, false);
    Waiter a(e, 10000), b(e, 10000);
    settle(e, 2);
    KDL_Event_Set(e);
    a.join();
    b.join();
    EXPECT_EQ(1, a.result);
    EXPECT_EQ(1, b.result);
    EXPECT_EQ(1, KDL_Event_Wait(e, 0));
    // Asking twice with timeout 0 shows that a successful wait does not use up a manual-reset
    // signal.
    EXPECT_EQ(1, KDL_Event_Wait(e, 0));
    EXPECT_EQ(1, KDL_Event_Reset(e));
    EXPECT_EQ(0, KDL_Event_Wait(e, 0));
    KDL_Event_Destroy(e);
}

TEST(KdlEvent, PulseOnManualResetWakesOneAndLeavesItUnsignalled) {
    KDL_HANDLE e = KDL_Event_Create(true, false);
    Waiter a(e, 10000), b(e, 10000);
    settle(e, 2);
    EXPECT_EQ(1, KDL_Event_Pulse(e));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(1, count_done({&a, &b}));
    EXPECT_EQ(0, KDL_Event_Wait(e, 0));
    // Which waiter woke first is left open, so the test counts answers instead of naming one. This
    // second pulse lets the other go before the joins.
    KDL_Event_Pulse(e);
    a.join();
    b.join();
    KDL_Event_Destroy(e);
}

// Destroy answers 0 while a wait is still registered on the event, and 1 for the idle event at the
// end. The abandoned code carries the zero-based position in the array: e sits at index 1, hence
// KDL_WAIT_ABANDONED_0 + 1.
TEST(KdlEvent, DestroyWhileWaitedForWakesWaiterWithAbandonedCode) {
    KDL_HANDLE other = KDL_Event_Create(false, false);
    KDL_HANDLE e = KDL_Event_Create(false, false);
    std::atomic<int> result{-100};
    std::thread t([&] {
        KDL_HANDLE objs[2] = {other, e};
        result = KDL_Event_WaitMultiple(2, objs, KDL_INFINITE);
    });
    // Destroying e before the wait is registered would leave the other thread waiting on an object
    // that is gone.
    settle(e, 1);
    // Freed by the waiter on its way out (the sanitizer builds check that).
    EXPECT_EQ(0, KDL_Event_Destroy(e));
    t.join();
    EXPECT_EQ(KDL_WAIT_ABANDONED_0 + 1, result);
    EXPECT_EQ(1, KDL_Event_Destroy(other));
}

TEST(KdlEvent, WaitTimesOutAfterItsTime) {
    KDL_HANDLE e = KDL_Event_Create(false, false);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(KDL_WAIT_TIMEOUT, KDL_Event_Wait(e, 80));
    auto took = std::chrono::steady_clock::now() - t0;
    // Allows 5 ms less than the requested 80 for clock and timer rounding; the upper bound is wide
    // because a busy machine may wake the thread late.
    EXPECT_GE(took, 75ms);
    EXPECT_LT(took, 1000ms);
    KDL_Event_Destroy(e);
}

TEST(KdlEvent, WaitMultipleAnswersIndexOfSignalledObject) {
    KDL_HANDLE a = KDL_Event_Create(false, false);
    KDL_HANDLE b = KDL_Event_Create(false, false);
    // The null entry is skipped but keeps its place, so b answers 3 and not 2.
    KDL_HANDLE objs[3] = {a, nullptr, b};
    std::thread t([&] {
        std::this_thread::sleep_for(50ms);
        KDL_Event_Set(b);
    });
    EXPECT_EQ(3, KDL_Event_WaitMultiple(3, objs, 3000));
    t.join();
    KDL_Event_Set(a);
    // The first wait used up b's auto-reset signal, so only a is signalled now and position 1
    // comes back.
    EXPECT_EQ(1, KDL_Event_WaitMultiple(3, objs, 0));
    KDL_Event_Destroy(a);
    KDL_Event_Destroy(b);
}

// The duplicate must neither count as a second waiter nor take a second signal. The answer is the
// first position, 1, and the last wait finds nothing left over.
TEST(KdlEvent, SameEventTwiceInOneWaitIsRegisteredOnce) {
    KDL_HANDLE e = KDL_Event_Create(false, false);
    KDL_HANDLE objs[2] = {e, e};
    std::atomic<int> result{-100};
    std::thread t([&] { result = KDL_Event_WaitMultiple(2, objs, 10000); });
    settle(e, 1);
    KDL_Event_Set(e);  // one release ends the wait
    t.join();
    EXPECT_EQ(1, result);
    EXPECT_EQ(0, KDL_Event_Wait(e, 0));
    KDL_Event_Destroy(e);
}

TEST(KdlEvent, BadArgumentsAnswerFailureCodes) {
    KDL_HANDLE nulls[3] = {nullptr, nullptr, nullptr};
    KDL_HANDLE e = KDL_Event_Create(false, false);
    // All 65 entries are a valid handle, so the count alone can be the reason for the failure.
    KDL_HANDLE many[65];
    for (auto& h : many) h = e;
    // The calls run while this array is being initialised, in the order of the rows; the loop
    // below only compares. An all-null array has two answers: failure with a timeout of 10, but a
    // plain timeout when the call only tests with 0.
    struct Case {
        const char* what;
        int got;
        int want;
    } cases[] = {
        {"wait on null", KDL_Event_Wait(nullptr, 10), KDL_WAIT_FAILED},
        {"array of nulls", KDL_Event_WaitMultiple(3, nulls, 10), KDL_WAIT_FAILED},
        {"array of nulls, test only", KDL_Event_WaitMultiple(3, nulls, 0), KDL_WAIT_TIMEOUT},
        {"count 0", KDL_Event_WaitMultiple(0, nulls, 10), KDL_WAIT_FAILED},
        {"count 65", KDL_Event_WaitMultiple(65, many, 10), KDL_WAIT_FAILED},
        {"null array", KDL_Event_WaitMultiple(1, nullptr, 10), KDL_WAIT_FAILED},
        {"set null", KDL_Event_Set(nullptr), 0},
        {"reset null", KDL_Event_Reset(nullptr), 0},
        {"pulse null", KDL_Event_Pulse(nullptr), 0},
        {"destroy null", KDL_Event_Destroy(nullptr), 0},
        {"close null", KDL_Thread_Close(nullptr), 0},
        {"close an event", KDL_Thread_Close(e), 0},
        {"kill null", KDL_Thread_Kill(nullptr), 0},
        {"id of null", int(KDL_Thread_GetId(nullptr)), 0},
        {"id of an event", int(KDL_Thread_GetId(e)), 0},
        {"priority of an event", KDL_Thread_SetPriority(e, 1), 0},
        {"get priority of null", KDL_Thread_GetPriority(nullptr), 0},
        {"thread without routine", KDL_Thread_Create(nullptr, nullptr, nullptr), 0},
        {"section destroy null", KDL_CriticalSection_Destroy(nullptr), 0},
        {"section lock null", KDL_CriticalSection_Lock(nullptr), 0},
        {"section unlock null", KDL_CriticalSection_Unlock(nullptr), 0},
        {"name null", KDL_Thread_SetName(nullptr), 0},
        {"boost", KDL_Thread_SetCurrentPriorityBoost(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.what;
    KDL_Event_Destroy(e);
}

void finish_quickly(KDL_HANDLE, void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); }

// A thread handle can be waited on like an event. It stays signalled after the routine has
// returned, so later waits succeed whatever their timeout.
TEST(KdlThread, WaitAnswersSignalledOnceTheRoutineReturnedAndEveryTimeAfter) {
    std::atomic<int> ran{0};
    KDL_HANDLE t = nullptr;
    ASSERT_EQ(1, KDL_Thread_Create(&finish_quickly, &ran, &t));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1, KDL_Event_Wait(t, 3000));
    EXPECT_EQ(1, ran);
    EXPECT_EQ(1, KDL_Event_Wait(t, 0));
    EXPECT_EQ(1, KDL_Event_Wait(t, 100));
    // The event calls refuse a thread handle with 0 and leave it usable, which the successful
    // Close afterwards confirms.
    EXPECT_EQ(0, KDL_Event_Set(t)) << "a thread is not an event";
    EXPECT_EQ(0, KDL_Event_Destroy(t));
    EXPECT_EQ(1, KDL_Thread_Close(t));
}

// Keeps its thread alive until the event passed as argument is set, so a test decides when the
// thread ends.
void hold_until(KDL_HANDLE, void* arg) { KDL_Event_Wait(static_cast<KDL_HANDLE>(arg), KDL_INFINITE); }

TEST(KdlThread, CloseWhileRunningFreesTheObjectWhenTheThreadEnds) {
    // Manual reset, so the Set below still counts if the new thread has not reached its wait by
    // then.
    KDL_HANDLE go = KDL_Event_Create(true, false);
    KDL_HANDLE t = nullptr;
    ASSERT_EQ(1, KDL_Thread_Create(&hold_until, go, &t));
    // Read before Close, because the handle must not be used afterwards; the id is what remains to
    // ask whether the thread still runs.
    unsigned long id = KDL_Thread_GetId(t);
    EXPECT_NE(0u, id);
    EXPECT_EQ(1, KDL_Thread_IsRunning(id));
    EXPECT_EQ(0, KDL_Event_Wait(t, 0));
    EXPECT_EQ(1, KDL_Thread_Close(t));
    KDL_Event_Set(go);
    // Polls for roughly a second at most. The event is destroyed only after this, since the
    // routine waits on it.
    for (int i = 0; i < 200 && KDL_Thread_IsRunning(id); ++i) KDL_Thread_Sleep(5);
    EXPECT_EQ(0, KDL_Thread_IsRunning(id));
    KDL_Event_Destroy(go);
}

void read_current(KDL_HANDLE, void* arg) {
    auto* out = static_cast<std::atomic<void*>*>(arg);
    *out = KDL_NorvanSystem::Thread_GetCurrentThread();
}

// The "current thread object" is the pointer given to KDL_Thread_Create, not the handle: the
// routine sees &seen. On the test's own thread, which KDL did not start, the answer is null.
TEST(KdlThread, CurrentThreadObjectIsTheStartArgumentOnlyOnKdlThreads) {
    EXPECT_EQ(nullptr, KDL_NorvanSystem::Thread_GetCurrentThread());
    std::atomic<void*> seen{nullptr};
    KDL_HANDLE t = nullptr;
    ASSERT_EQ(1, KDL_Thread_Create(&read_current, &seen, &t));
    KDL_Event_Wait(t, 3000);
    KDL_Thread_Close(t);
    EXPECT_EQ(static_cast<void*>(&seen), seen.load());
}

struct NameProbe {
    const char* name;
    char seen[64] = {};
};

// Names and reads back on the same thread, because both calls act on the calling thread.
void name_and_read(KDL_HANDLE, void* arg) {
    auto* p = static_cast<NameProbe*>(arg);
    KDL_Thread_SetName(p->name);
    pthread_getname_np(pthread_self(), p->seen, sizeof(p->seen));
}

// Linux keeps 16 bytes for a thread name including the terminator, so 15 characters survive: the
// 19 of "Norvan Task Manager" become "Norvan Task Man".
TEST(KdlThread, LongNamesAreCutToWhatTheKernelKeeps) {
    struct {
        const char* name;
        const char* kept;
    } cases[] = {{"CM:signalling", "CM:signalling"}, {"Norvan Task Manager", "Norvan Task Man"}, {"", ""}};
    for (auto& c : cases) {
        NameProbe p{c.name};
        KDL_HANDLE t = nullptr;
        ASSERT_EQ(1, KDL_Thread_Create(&name_and_read, &p, &t));
        // The probe lives in this loop pass, so the thread has to be finished before p is read and
        // goes out of scope.
        KDL_Event_Wait(t, 3000);
        KDL_Thread_Close(t);
        EXPECT_STREQ(c.kept, p.seen) << c.name;
    }
}

struct PriorityProbe {
    int set;
    int got;
};

void raise_priority(KDL_HANDLE, void* arg) {
    auto* p = static_cast<PriorityProbe*>(arg);
    // Asks for more than the highest level; when the system grants it, the level reads back as 3.
    p->set = KDL_Thread_SetCurrentPriority(+5);
    p->got = KDL_Thread_GetCurrentPriority();
}

TEST(KdlThread, PriorityAboveTheTopLevelUsesTheTopEntry) {
    PriorityProbe p{-1, -1};
    KDL_HANDLE t = nullptr;
    ASSERT_EQ(1, KDL_Thread_Create(&raise_priority, &p, &t));
    KDL_Event_Wait(t, 3000);
    KDL_Thread_Close(t);
    if (p.set == 1) {
        EXPECT_EQ(3, p.got);
    } else {
        // Real-time scheduling refused here: the level reads back as normal.
        EXPECT_EQ(0, p.got);
    }
    // The change applied to the started thread alone; the test's own thread is still at normal.
    EXPECT_EQ(0, KDL_Thread_GetCurrentPriority());
}

TEST(KdlThread, ThreadObjectWaitExitWaitsForAThreadJustStarted) {
    struct Obj : KDL_NorvanSystem::tThreadObjEx {
        std::atomic<bool> ran{false};
        void ThreadProc() override {
            KDL_Thread_Sleep(30);
            ran = true;
        }
    } obj;
    ASSERT_TRUE(obj.StartThread());
    // obj is on the stack and its thread runs a member function, so this wait has to end before
    // obj leaves scope.
    EXPECT_EQ(1, obj.WaitExit(KDL_INFINITE));
    EXPECT_TRUE(obj.ran);
    EXPECT_EQ(0, obj.WaitExit(KDL_INFINITE)) << "nothing left to wait for";
}

TEST(KdlThread, ReleasedThreadObjectDeletesItselfWhenItsThreadEnds) {
    // Static because a local class cannot use the automatic variables of the function around it.
    static std::atomic<int> destroyed{0};
    struct Obj : KDL_NorvanSystem::tThreadObjEx {
        ~Obj() override { destroyed++; }
        void ThreadProc() override {
            while (!m_stop) KDL_Thread_Sleep(1);
        }
    };
    auto* obj = new Obj;
    ASSERT_TRUE(obj->StartThread());
    // From here the object belongs to its thread and may vanish at any moment, so obj is not
    // touched again. ThreadProc leaves its loop only once m_stop is true, and the test never sets
    // that itself: Release has to bring it about.
    EXPECT_TRUE(obj->Release());
    for (int i = 0; i < 400 && !destroyed; ++i) KDL_Thread_Sleep(5);
    EXPECT_EQ(1, destroyed);
}

// Two locks need two unlocks. After the first unlock the section is still held once, so the other
// thread must stay outside until the second.
TEST(KdlCriticalSection, IsRecursiveAndExcludesOtherThreads) {
    KDL_CRITICAL_SECTION cs = KDL_CriticalSection_Create();
    ASSERT_NE(nullptr, cs);
    EXPECT_EQ(1, KDL_CriticalSection_Lock(cs));
    EXPECT_EQ(1, KDL_CriticalSection_Lock(cs));
    std::atomic<bool> entered{false};
    std::thread other([&] {
        KDL_CriticalSection_Lock(cs);
        entered = true;
        KDL_CriticalSection_Unlock(cs);
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(1, KDL_CriticalSection_Unlock(cs));
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered) << "still held once";
    EXPECT_EQ(1, KDL_CriticalSection_Unlock(cs));
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(1, KDL_CriticalSection_Destroy(cs));
}

TEST(KdlTime, MillisecondsFollowTheWallClockIn32Bits) {
    auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    uint32_t expected = uint32_t(uint64_t(wall.count()));
    uint32_t got = KDL_Time_GetMillisecond();
    // The 32-bit count wraps about every 49.7 days, and unsigned subtraction stays right across
    // the wrap. A reading earlier than expected would turn into a huge number and fail too.
    EXPECT_LT(uint32_t(got - expected), 50u);
    // Moves the clock back one hour, so the earlier reading minus a new one is about 3600000. The
    // offset is put back to 0 below so that later readings follow the wall clock again.
    KDL_NorvanSystem::SetTimeOffsetForTesting(-3600000);
    int32_t back = int32_t(got - KDL_Time_GetMillisecond());
    EXPECT_NEAR(back, 3600000, 50);
    KDL_NorvanSystem::SetTimeOffsetForTesting(0);
    EXPECT_EQ(0u, KDL_Time_GetMicrosecond());
}

}  // namespace
