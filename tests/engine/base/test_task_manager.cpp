/*
 * Tests the task manager: delayed tasks, polled sockets, and the rules on who deletes a task and
 * when. A test either calls DoThreadLoopOneStep itself, which makes the order repeatable, or calls
 * Start and lets the manager's own thread run the loop. The clock offset of KDL_NorvanSystem makes
 * tasks due without waiting for them. The last argument of AddTask hands the task over to the
 * manager, which then deletes it; FnTask counts its live instances, and the tear-down expects none
 * to be left.
 */
#include "engine/base/task_manager.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/system/kdl_system.h"
#include "engine/base/log/memory_log.h"

namespace {

using namespace std::chrono_literals;
using Norvan::tiTask;
using Norvan::tiTaskManager;

// A task that runs a function; counts its live instances.
struct FnTask : tiTask {
    // Atomic because tasks are made on the test's threads and may be deleted on the manager's.
    static std::atomic<int> live;
    std::function<void()> fn;
    // The key that RemoveTasksByOwner compares; null stands for no owner.
    void* owner;
    // Optional flag raised by the destructor, so a test can see the deletion without touching the
    // task. It has to outlive the task.
    std::atomic<bool>* deleted;
    explicit FnTask(std::function<void()> f, void* o = nullptr, std::atomic<bool>* d = nullptr)
        : tiTask("FnTask"), fn(std::move(f)), owner(o), deleted(d) {
        ++live;
    }
    ~FnTask() override {
        --live;
        if (deleted) *deleted = true;
    }
    void OnTask() override {
        if (fn) fn();
    }
    void* GetOwner() override { return owner; }
};
std::atomic<int> FnTask::live{0};

// Records the order in which tasks ran.
struct Trace {
    // Guards order, which the manager's thread may extend while the test reads it; get therefore
    // returns a copy.
    std::mutex m;
    std::vector<std::string> order;
    void add(const std::string& s) {
        std::lock_guard<std::mutex> g(m);
        order.push_back(s);
    }
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> g(m);
        return order;
    }
};

// Asks every 2 ms until the limit. The last question after the loop catches a condition that came
// true during the final sleep, so false means it did not hold even then.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 3000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return cond();
}

class TaskManagerTest : public ::testing::Test {
protected:
    void SetUp() override { FnTask::live = 0; }
    void TearDown() override {
        // The offset is static and would otherwise shift the clock for the next test.
        KDL_NorvanSystem::SetTimeOffsetForTesting(0);
        // Comes before the count is read, because the manager deletes the owned tasks it still
        // holds. Tests that gave the manager away have set tm to null, which makes this do
        // nothing.
        delete tm;
        EXPECT_EQ(0, FnTask::live) << "an owned task was not deleted, or deleted twice";
    }
    // Replaces tm without deleting the old manager, so a test that calls this again deletes the
    // earlier one first, as the loop over seeds does.
    tiTaskManager* Make(const char* name = nullptr) {
        log = Norvan::tMemoryLog::Create();
        tm = Norvan::CreateTaskManager(name, log);
        return tm;
    }
    // Pumps a manager that is not started, without sleeping.
    void Pump(int steps) {
        // A wait of 0 keeps the step from blocking. Callers pass more steps than there are tasks
        // due, and the spare ones find nothing to run.
        for (int i = 0; i < steps; ++i) tm->DoThreadLoopOneStep(0);
    }
    tiTaskManager* tm = nullptr;
    kelvo::intrusive_ptr<Norvan::tMemoryLog> log;
};

TEST_F(TaskManagerTest, DueTasksRunInDueOrderAndFirstInFirstOutAmongEqualTimes) {
    Make();
    Trace trace;
    KDL_NorvanSystem::SetTimeOffsetForTesting(0);
    tm->AddTask(new FnTask([&] { trace.add("first"); }), 5000, true);
    tm->AddTask(new FnTask([&] { trace.add("second"); }), 5000, true);
    tm->AddTask(new FnTask([&] { trace.add("third"); }), 0, true);
    for (int i = 0; i < 4; ++i) {
        std::string name = "zero" + std::to_string(i);
        tm->AddTask(new FnTask([&trace, name] { trace.add(name); }), 0, true);
    }
    Pump(10);
    EXPECT_EQ((std::vector<std::string>{"third", "zero0", "zero1", "zero2", "zero3"}), trace.get());
    // Makes both 5000 ms tasks due at the same moment, so only the order of adding can separate
    // them.
    KDL_NorvanSystem::SetTimeOffsetForTesting(5001);
    Pump(10);
    EXPECT_EQ((std::vector<std::string>{"third", "zero0", "zero1", "zero2", "zero3", "first", "second"}), trace.get());
}

// Random adds (due now, later than everything queued, or in between),
// removals and clock steps against a model that runs tasks by due time,
// first in first out among equal times.
TEST_F(TaskManagerTest, RandomAddsRemovalsAndClockStepsKeepDueOrder) {
    // Fixed seeds make a failing sequence repeatable, and the trace names the seed.
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        Make();
        std::mt19937 rng(seed);
        Trace trace;
        // The model's copy of one queue entry: due is in milliseconds of the clock offset, and id,
        // the number of the operation, is also the text the task records.
        struct Queued {
            int64_t due;
            int id;
            FnTask* task;
        };
        std::vector<Queued> queued;
        std::vector<std::string> expected;
        // Equal to the offset set on the clock. Delays and steps are whole seconds, so the few
        // real milliseconds that pass during the run do not change which tasks are due.
        int64_t now = 0;
        KDL_NorvanSystem::SetTimeOffsetForTesting(0);
        // 0 stands twice, so a quarter of the adds are due at once.
        const unsigned delays[] = {0, 0, 1000, 2000, 3000, 5000, 9000, 30000};
        for (int op = 0; op < 300; ++op) {
            unsigned what = rng() % 10;
            // Roughly six operations in ten add, two remove and two move the clock. A removal
            // drawn while nothing is queued becomes a clock step.
            if (what < 6) {
                unsigned ms = delays[rng() % 8];
                int id = op;
                auto* t = new FnTask([&trace, id] { trace.add(std::to_string(id)); });
                queued.push_back({now + ms, id, t});
                ASSERT_EQ(0, tm->AddTask(t, ms, true));
            } else if (what < 8 && !queued.empty()) {
                size_t i = rng() % queued.size();
                ASSERT_EQ(0, tm->RemoveTask(queued[i].task));
                queued.erase(queued.begin() + long(i));
            } else {
                // Steps of 0 to 3 seconds; a step of 0 still runs what was added as due now.
                now += 1000 * (rng() % 4);
                KDL_NorvanSystem::SetTimeOffsetForTesting(now);
                // The stable sort keeps equal due times in the order of adding, which is the first
                // in, first out rule being checked; a plain sort could swap them.
                std::stable_sort(queued.begin(), queued.end(),
                                 [](const Queued& a, const Queued& b) { return a.due < b.due; });
                size_t n = 0;
                while (n < queued.size() && queued[n].due <= now) expected.push_back(std::to_string(queued[n++].id));
                queued.erase(queued.begin(), queued.begin() + long(n));
                Pump(int(n) + 4);
                // Compares the whole history, so a task that ran early, late or twice shows up at
                // the step where it happened.
                ASSERT_EQ(expected, trace.get());
            }
        }
        // Tasks may still be queued here; the count below shows that the manager deleted them too.
        delete tm;
        tm = nullptr;
        EXPECT_EQ(0, FnTask::live);
    }
}

TEST_F(TaskManagerTest, ZeroDelayFromInsideATaskRunsAfterEveryTaskAlreadyDue) {
    Make();
    Trace trace;
    tm->AddTask(new FnTask([&] {
                    trace.add("a");
                    // Added while b and c already wait with the same delay of 0, so it takes its
                    // place behind them.
                    tm->AddTask(new FnTask([&] { trace.add("from a"); }), 0, true);
                }),
                0, true);
    tm->AddTask(new FnTask([&] { trace.add("b"); }), 0, true);
    tm->AddTask(new FnTask([&] { trace.add("c"); }), 0, true);
    Pump(10);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "from a"}), trace.get());
}

TEST_F(TaskManagerTest, RemovingTheFirstOfTwoKeepsTheSecondsDueTime) {
    Make();
    std::atomic<bool> ran_b{false};
    FnTask* a = new FnTask(nullptr);
    tm->AddTask(a, 10000, true);
    tm->AddTask(new FnTask([&] { ran_b = true; }), 15000, true);
    EXPECT_EQ(0, tm->RemoveTask(a));
    // Lies between the two due times. If the second delay were counted from the removed entry, its
    // 5000 ms would have run out by now.
    KDL_NorvanSystem::SetTimeOffsetForTesting(12000);
    Pump(5);
    EXPECT_FALSE(ran_b) << "the second task moved forward";
    KDL_NorvanSystem::SetTimeOffsetForTesting(15001);
    Pump(5);
    EXPECT_TRUE(ran_b);
}

TEST_F(TaskManagerTest, ClockSetBackNeitherRunsTasksEarlyNorLosesThem) {
    Make();
    std::atomic<bool> ran{false};
    tm->AddTask(new FnTask([&] { ran = true; }), 150, true);
    // Set back by an hour after the add. A due time tied to this clock alone would now be an hour
    // away, past the 2 s the loop below allows.
    KDL_NorvanSystem::SetTimeOffsetForTesting(-3600 * 1000);
    auto t0 = std::chrono::steady_clock::now();
    while (!ran && std::chrono::steady_clock::now() - t0 < 2s) tm->DoThreadLoopOneStep(10);
    EXPECT_TRUE(ran);
    // Measured on the steady clock, which the offset does not move. The 10 ms below the delay
    // allow for t0 being taken after the add and for coarse clocks.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 140ms);
}

TEST_F(TaskManagerTest, StoppedManagerRefusesTasksAndDeletesOwnedOnes) {
    Make();
    tm->Start();
    tm->Stop();
    std::atomic<bool> deleted{false};
    // Ownership passes with the call even when it is refused with 2, so the manager deletes the
    // task at once and the caller must not touch it again.
    EXPECT_EQ(2, tm->AddTask(new FnTask(nullptr, nullptr, &deleted), 0, true));
    EXPECT_TRUE(deleted);
    // Lives on the stack, so it is always passed with false and the manager must not delete it.
    FnTask kept(nullptr);
    EXPECT_EQ(2, tm->AddTask(&kept, 0, false));
    EXPECT_EQ(2, tm->AddTaskWithCheck(&kept, 0, false));
    EXPECT_TRUE(tm->IsStopped());
}

TEST_F(TaskManagerTest, TaskRemovingItselfIsDeletedOnlyAfterItsRunReturns) {
    Make();
    std::atomic<bool> deleted{false};
    int first = -1, second = -1;
    // Starts as true so that the check below fails if the task never ran.
    bool deleted_inside = true;
    FnTask* self = nullptr;
    self = new FnTask(
        [&] {
            // The running task can be removed once, with answer 0; the second call finds nothing
            // and answers 2. Deletion has to wait for the run to return, since this function is
            // itself a member of the task.
            first = tm->RemoveTask(self);
            second = tm->RemoveTask(self);
            deleted_inside = deleted;
        },
        nullptr, &deleted);
    tm->AddTask(self, 0, true);
    Pump(3);
    EXPECT_EQ(0, first);
    EXPECT_EQ(2, second);
    EXPECT_FALSE(deleted_inside);
    EXPECT_TRUE(deleted);
}

TEST_F(TaskManagerTest, ArgumentChecksAndQueueQueries) {
    Make();
    FnTask t(nullptr);
    // The calls run while the array is being filled, from top to bottom, so each row depends on
    // the rows above it. The answers are 0 for done, 2 for a task that is not queued or, with the
    // check, already queued, and 3 for a null argument. The task t is on the stack and is out of
    // the queue again by the last row.
    struct Case {
        const char* what;
        int got;
        int want;
    } cases[] = {
        {"add null", tm->AddTask(nullptr, 0, true), 3},
        {"add-with-check null", tm->AddTaskWithCheck(nullptr, 0, false), 3},
        {"remove null", tm->RemoveTask(nullptr), 3},
        {"remove by null owner", tm->RemoveTasksByOwner(nullptr), 3},
        {"check null", tm->CheckTask(nullptr), 3},
        {"socket null", tm->SetupSocketHandling(nullptr, 2), 3},
        {"check not queued", tm->CheckTask(&t), 2},
        {"remove not queued", tm->RemoveTask(&t), 2},
        {"remove by unknown owner", tm->RemoveTasksByOwner(&t), 2},
        {"add", tm->AddTaskWithCheck(&t, 500, false), 0},
        {"add again with check", tm->AddTaskWithCheck(&t, 0, false), 2},
        {"check queued", tm->CheckTask(&t), 0},
        {"remove queued", tm->RemoveTask(&t), 0},
        {"check removed", tm->CheckTask(&t), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.what;
}

// Notes each event value it is served. It does not close fd, which belongs to whoever made it.
struct FakeSocket : Norvan::tiPolledSocket {
    int fd;
    std::vector<int> events;
    std::function<void(int)> on_event;
    explicit FakeSocket(int d) : fd(d) {}
    void OnSocketEvent(int e) override {
        events.push_back(e);
        if (on_event) on_event(e);
    }
    int GetSocketNum() override { return fd; }
};

TEST_F(TaskManagerTest, SocketsWithoutDescriptorAreRefused) {
    Make();
    // Descriptor 0 is refused just like the negative ones, both for registering with 2 and for
    // removing with 0.
    for (int fd : {0, -1, -5}) {
        FakeSocket s(fd);
        EXPECT_EQ(3, tm->SetupSocketHandling(&s, 2)) << fd;
        EXPECT_EQ(3, tm->SetupSocketHandling(&s, 0)) << fd;
    }
}

// Two connected sockets: the manager polls fd[0], and the test writes into fd[1]. A test that
// closes an end itself must set it to -1, or the destructor would close that number a second time.
struct Pair {
    int fd[2];
    Pair() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd)); }
    ~Pair() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    void send(const char* s) { EXPECT_GT(write(fd[1], s, strlen(s)), 0); }
};

TEST_F(TaskManagerTest, ResultsOfOnePollAreServedOneSocketPerStepInRegistrationOrder) {
    Make();
    Pair pa, pb;
    FakeSocket a(pa.fd[0]), b(pb.fd[0]);
    ASSERT_EQ(0, tm->SetupSocketHandling(&a, 2));
    ASSERT_EQ(0, tm->SetupSocketHandling(&b, 2));
    // b becomes readable before a, so a being served first shows the order of registration and not
    // of arrival.
    pb.send("x");
    pa.send("y");
    tm->DoThreadLoopOneStep(1000);
    EXPECT_EQ(std::vector<int>{2}, a.events);
    EXPECT_TRUE(b.events.empty());
    // Drained now: only the previous poll's answer can still serve it.
    char buf[4];
    ASSERT_EQ(1, read(pb.fd[0], buf, sizeof(buf)));
    tm->DoThreadLoopOneStep(1000);
    EXPECT_EQ(std::vector<int>{2}, b.events);
    EXPECT_EQ(0, tm->SetupSocketHandling(&a, 0));
    EXPECT_EQ(0, tm->SetupSocketHandling(&b, 0));
}

TEST_F(TaskManagerTest, SocketEventValuesForWritableReadableAndHangUp) {
    Make();
    Pair p;
    FakeSocket s(p.fd[0]);
    // 4 asks for writable, and a fresh socket has room to write, so the event comes without any
    // data being sent.
    tm->SetupSocketHandling(&s, 4);
    tm->DoThreadLoopOneStep(1000);
    ASSERT_EQ(1u, s.events.size());
    EXPECT_EQ(4, s.events[0]);
    p.send("z");
    // Registering the same socket again replaces its mask. 6 is 2 for readable plus 4 for
    // writable, and with the z waiting both are reported in one event.
    tm->SetupSocketHandling(&s, 6);
    while (s.events.size() < 2) tm->DoThreadLoopOneStep(1000);
    EXPECT_EQ(6, s.events[1]);
    close(p.fd[1]);
    p.fd[1] = -1;
    char buf[4];
    // Takes the z that is still unread, so that the hang-up is all there is to report.
    ASSERT_EQ(1, read(p.fd[0], buf, sizeof(buf)));
    tm->SetupSocketHandling(&s, 2);
    while (s.events.size() < 3) tm->DoThreadLoopOneStep(1000);
    EXPECT_EQ(0, s.events[2]) << "hang-up reads as 0";
    tm->SetupSocketHandling(&s, 0);
}

// A socket with a descriptor pair of its own; notes whether its handler is
// under way.
struct OwnedSocket : Norvan::tiPolledSocket {
    Pair pair;
    // Atomic because the handler may run on the manager's thread while the test's thread reads
    // these.
    std::atomic<bool> inHandler{false};
    std::atomic<int> calls{0};
    std::function<void()> on_event;
    void OnSocketEvent(int) override {
        inHandler = true;
        ++calls;
        if (on_event) on_event();
        inHandler = false;
    }
    int GetSocketNum() override { return pair.fd[0]; }
};

TEST_F(TaskManagerTest, RemovalFromAnotherThreadWaitsForTheSocketsRunningHandler) {
    Make();
    tm->Start();
    auto* s = new OwnedSocket;
    std::atomic<bool> removing{false}, checked{false};
    s->on_event = [&] {
        // Held until the removal has been looked at (a removal that waits
        // for this call is looked at only after it).
        eventually([&] { return removing.load(); });
        // A removal that waits cannot set checked before this handler returns, so it is the 500 ms
        // limit that lets both sides go on.
        eventually([&] { return checked.load(); }, 500ms);
    };
    s->pair.send("x");
    ASSERT_EQ(0, tm->SetupSocketHandling(s, 2));
    // Removal must start while the handler is under way, or there would be nothing for it to wait
    // for.
    ASSERT_TRUE(eventually([&] { return s->calls > 0; }));
    removing = true;
    EXPECT_EQ(0, tm->SetupSocketHandling(s, 0));
    EXPECT_FALSE(s->inHandler) << "removal returned while the socket's handler ran on the manager's thread";
    checked = true;
    // Allowed as soon as the removal has returned, because the handler no longer runs and will not
    // be called again.
    delete s;
    tm->Stop();
}

TEST_F(TaskManagerTest, HandlerThatRemovesSocketsOfTheSamePollLeavesThemUnserved) {
    Make();
    auto* a = new OwnedSocket;
    auto* b = new OwnedSocket;
    OwnedSocket c;
    int bNum = b->pair.fd[0];
    a->on_event = [&] {
        if (!b) return;
        // Itself and b go; b's descriptor number goes at once to c, which
        // has nothing to read.
        EXPECT_EQ(0, tm->SetupSocketHandling(a, 0));
        EXPECT_EQ(0, tm->SetupSocketHandling(b, 0));
        delete b;
        b = nullptr;
        // Deleting b closed its descriptor, so the number is free and dup2 puts c's socket under
        // it. An answer of the poll that was looked up by number alone would now reach c.
        ASSERT_EQ(bNum, dup2(c.pair.fd[0], bNum));
        close(c.pair.fd[0]);
        // c's former number was closed just above; its pair now has to close the new one.
        c.pair.fd[0] = bNum;
        EXPECT_EQ(0, tm->SetupSocketHandling(&c, 2));
    };
    ASSERT_EQ(0, tm->SetupSocketHandling(a, 2));
    ASSERT_EQ(0, tm->SetupSocketHandling(b, 2));
    a->pair.send("x");
    b->pair.send("y");
    // Both sockets are readable before the first step, so one poll reports both, and a, registered
    // first, is served first.
    Pump(4);
    EXPECT_EQ(1, a->calls);
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(0, c.calls) << "c was served what the poll said of b";
    EXPECT_EQ(0, tm->SetupSocketHandling(&c, 0));
    delete a;
}

TEST_F(TaskManagerTest, RunningManagerNeverWaitsLongerThanItsTick) {
    Make("CM:signalling");
    tm->Start();
    for (int i = 0; i < 20; ++i) {
        // 100 ms is the tick: with no task queued, the time to the next one is still capped by it.
        EXPECT_LE(tm->TimeToNextTaskInMilliseconds(), 100u);
        std::this_thread::sleep_for(7ms);
    }
    EXPECT_TRUE(tm->IsStopped()) << "asked from a thread the KDL layer did not start";
    EXPECT_FALSE(tm->IsCurrentThread());
    std::atomic<int> inside{-1};
    char name[32] = {};
    tm->AddTask(new FnTask([&] {
                    pthread_getname_np(pthread_self(), name, sizeof(name));
                    // Packs two answers into one number: 1 for running on the manager's thread, 2
                    // for stopped. The expected 1 means the first without the second. It is stored
                    // after the name, so the name is complete once the test sees a value of 0 or
                    // more.
                    inside = (tm->IsCurrentThread() ? 1 : 0) + (tm->IsStopped() ? 2 : 0);
                }),
                0, true);
    ASSERT_TRUE(eventually([&] { return inside >= 0; }));
    EXPECT_EQ(1, inside);
    EXPECT_STREQ("CM:signalling", name);
    tm->Stop();
    EXPECT_TRUE(log->Contains("TM: created thread "));
    EXPECT_TRUE(log->Contains(" for CM:signalling"));
}

TEST_F(TaskManagerTest, ManagerWithoutNameUsesTheDefaultName) {
    Make(nullptr);
    tm->Start();
    ASSERT_TRUE(eventually([&] { return log->Contains("for Norvan Task Manager\n"); }));
}

TEST_F(TaskManagerTest, TasksPostedFromManyThreadsRunOneAtATimeAndAllOnce) {
    Make();
    tm->Start();
    std::atomic<int> running{0}, max_running{0}, ran{0};
    const int kThreads = 4, kEach = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                tm->AddTask(new FnTask([&] {
                                int now = ++running;
                                int seen = max_running;
                                // Raises the maximum to now unless it is already as high. A failed
                                // exchange reloads seen, so the loop ends once the value stored is
                                // at least now.
                                while (now > seen && !max_running.compare_exchange_weak(seen, now)) {
                                }
                                ++ran;
                                --running;
                            }),
                            i % 3, true);
            }
        });
    }
    for (auto& p : posters) p.join();
    // 4 x 500 = 2000 runs.
    ASSERT_TRUE(eventually([&] { return ran == kThreads * kEach; }, 10s));
    EXPECT_EQ(1, max_running);
}

// An owner whose destruction drops its queued tasks.
struct Owner {
    // The manager has to outlive the owner, whose destructor calls it.
    tiTaskManager* tm;
    ~Owner() { tm->RemoveTasksByOwner(this); }
};

TEST_F(TaskManagerTest, OwnerDestroyedByItsOwnRunningTaskDropsTheRestSafely) {
    Make();
    tm->Start();
    auto* owner = new Owner{tm};
    std::atomic<bool> first_deleted{false}, later_ran{false}, done{false};
    std::atomic<bool> later_deleted[3] = {{false}, {false}, {false}};
    // Due after 50, 51 and 52 ms, so they are still queued when the task below, due at once,
    // deletes their owner.
    for (int i = 0; i < 3; ++i)
        tm->AddTask(new FnTask([&] { later_ran = true; }, owner, &later_deleted[i]), 50 + i, true);
    tm->AddTask(new FnTask(
                    [&] {
                        delete owner;  // removes every task of the owner, this one included
                        done = true;
                    },
                    owner, &first_deleted),
                0, true);
    // Waits for both flags, since the running task is deleted only after its function has set done
    // and returned.
    ASSERT_TRUE(eventually([&] { return done && first_deleted; }));
    for (auto& d : later_deleted) EXPECT_TRUE(d);
    // Longer than the 52 ms of the last task, so one left in the queue would have had time to run.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(later_ran);
}

TEST_F(TaskManagerTest, OwnersDroppedFromAnotherThreadWhileTheManagerRuns) {
    Make();
    tm->Start();
    constexpr int kRounds = 200, kEach = 5, kTasks = kRounds * kEach;
    // The empty parentheses set every counter to zero, and likewise the flags below.
    std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[kTasks]());
    std::unique_ptr<std::atomic<bool>[]> deleted(new std::atomic<bool>[kTasks]());
    for (int round = 0; round < kRounds; ++round) {
        auto* owner = new Owner{tm};
        for (int i = 0; i < kEach; ++i) {
            const int n = round * kEach + i;
            // Delays of 0 and 1 ms mean that the owner may go while its tasks are waiting, running
            // or finished.
            tm->AddTask(new FnTask([&runs, n] { ++runs[n]; }, owner, &deleted[n]), unsigned(i % 2), true);
        }
        // In every seventh round the manager gets time to run some tasks; in the others the owner
        // goes at once.
        if (round % 7 == 0) std::this_thread::sleep_for(1ms);
        delete owner;
    }
    // Ends the manager's work before the counters are read, so they no longer change.
    tm->Stop();
    // Every owned task ran once or was dropped, and was deleted (once:
    // checked at tear-down).
    int deletedCount = 0;
    for (int n = 0; n < kTasks; ++n) {
        EXPECT_LE(runs[n], 1) << "task " << n << " ran " << runs[n] << " times";
        deletedCount += deleted[n] ? 1 : 0;
    }
    EXPECT_EQ(deletedCount, kTasks);
}

TEST_F(TaskManagerTest, NestedStepOnTheManagersThreadSkipsTheRunningTask) {
    Make();
    Trace trace;
    tm->AddTask(new FnTask([&] {
                    trace.add("outer");
                    // The outer task is still running here, so this step has to take the next
                    // entry; starting the outer one again would never end.
                    tm->DoThreadLoopOneStep(0);
                    trace.add("outer end");
                }),
                0, true);
    tm->AddTask(new FnTask([&] { trace.add("inner"); }), 0, true);
    Pump(5);
    EXPECT_EQ((std::vector<std::string>{"outer", "inner", "outer end"}), trace.get());
}

// One owned task with two entries: the nested step runs the second while
// the first runs; the task asks after itself in both runs and is deleted
// once, after the outer run.
TEST_F(TaskManagerTest, AnOwnedTaskQueuedTwiceLivesUntilItsLastRunEnds) {
    Make();
    std::atomic<bool> deleted{false};
    int runs = 0, check_second_waiting = -1, check_both_running = -1;
    bool deleted_after_inner = true;
    FnTask* task = nullptr;
    task = new FnTask(
        [&] {
            if (++runs == 1) {
                // The second entry is still waiting during the first run, so the answer is 0.
                // Inside the nested run both entries have been taken, none waits, and the answer
                // is 2.
                check_second_waiting = tm->CheckTask(task);
                tm->DoThreadLoopOneStep(0);
                // The inner run is over but the outer one still uses the task, so it must not have
                // been deleted yet.
                deleted_after_inner = deleted;
            } else {
                check_both_running = tm->CheckTask(task);
            }
        },
        nullptr, &deleted);
    tm->AddTask(task, 0, true);
    tm->AddTask(task, 0, true);
    Pump(5);
    EXPECT_EQ(2, runs);
    EXPECT_EQ(0, check_second_waiting);
    EXPECT_EQ(2, check_both_running);
    EXPECT_FALSE(deleted_after_inner);
    EXPECT_TRUE(deleted);
}

TEST_F(TaskManagerTest, StopDropsQueuedTasksWithoutRunningThem) {
    Make();
    std::atomic<bool> ran{false}, deleted{false};
    tm->AddTask(new FnTask([&] { ran = true; }, nullptr, &deleted), 5000, true);
    FnTask kept([&] { ran = true; });
    tm->AddTask(&kept, 5000, false);
    tm->Start();
    tm->Stop();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(deleted);
    // The manager has let go of the task, so kept can leave its scope without a pointer to it
    // staying in the queue.
    EXPECT_EQ(2, tm->CheckTask(&kept));
}

TEST_F(TaskManagerTest, ReleasedManagerIsDeletedByItsOwnThread) {
    Make();
    std::atomic<bool> deleted{false};
    tm->AddTask(new FnTask(nullptr, nullptr, &deleted), 10000, true);
    tm->Start();
    // Makes sure the thread is up, so that Release leaves the deletion to it.
    ASSERT_TRUE(eventually([&] { return log->Contains("TM: created thread"); }));
    EXPECT_TRUE(tm->Release());
    // The manager deletes itself from here on; tear-down must not do it again.
    tm = nullptr;
    // The task is not due for 10 s, so its deletion can only come from the manager going away. It
    // happens on another thread, hence the polling.
    EXPECT_TRUE(eventually([&] { return deleted.load(); }));
}

TEST_F(TaskManagerTest, ReleaseOfAManagerNeverStartedDeletesItAtOnce) {
    Make();
    std::atomic<bool> deleted{false};
    tm->AddTask(new FnTask(nullptr, nullptr, &deleted), 0, true);
    EXPECT_TRUE(tm->Release());
    tm = nullptr;
    // Checked without waiting: with no thread to leave it to, Release deletes the manager and its
    // queued task before it returns.
    EXPECT_TRUE(deleted);
}

TEST_F(TaskManagerTest, TaskFromAnotherThreadDoesNotWaitForTheTick) {
    Make();
    tm->Start();
    // The best of five attempts counts, because a busy machine can delay any single one.
    auto best = std::chrono::steady_clock::duration::max();
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::this_thread::sleep_for(20ms);  // the loop is in its poll now
        std::atomic<bool> ran{false};
        auto t0 = std::chrono::steady_clock::now();
        tm->AddTask(new FnTask([&] { ran = true; }), 0, true);
        ASSERT_TRUE(eventually([&] { return ran.load(); }));
        best = std::min(best, std::chrono::steady_clock::now() - t0);
    }
    // After the 20 ms sleep about 80 ms of the tick are left, so a best time under 50 ms means
    // that adding the task woke the loop.
    EXPECT_LT(best, 50ms) << "waited for the 100 ms tick";
}

}  // namespace
