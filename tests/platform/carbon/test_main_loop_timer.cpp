// The pump form of the main-loop timer under churn: installs and removals
// from many threads keep a single thread running the procedures, and every
// removal returns.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/carbon/main_loop_timer.h"

namespace {

// Ends the process with a failure when the guarded block has not finished
// in time: a hung removal never returns, so the test cannot end by itself.
class tWatchdog {
 public:
  explicit tWatchdog(int seconds, const char* what) {
    m_thread = std::thread([this, seconds, what] {
      std::unique_lock<std::mutex> hold(m_lock);
      if (!m_wake.wait_for(hold, std::chrono::seconds(seconds), [this] { return m_done; })) {
        std::fprintf(stderr, "FAILED: %s did not finish within %d s\n", what, seconds);
        std::fflush(stderr);
        std::_Exit(1);
      }
    });
  }
  ~tWatchdog() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_done = false;
  std::thread m_thread;
};

struct tChurn {
  tPumpMainLoopTimer* pump = nullptr;
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::atomic<int> notMain{0};
  std::atomic<long> runs{0};
  static void Run(void* user) {
    tChurn* c = static_cast<tChurn*>(user);
    int now = ++c->inside;
    int most = c->mostInside.load();
    while (now > most && !c->mostInside.compare_exchange_weak(most, now)) {
    }
    if (!c->pump->IsMainThread()) ++c->notMain;
    ++c->runs;
    std::this_thread::yield();
    --c->inside;
  }
};

TEST(MainLoopPump, InstallAndRemoveFromEightThreadsKeepOneMainThread) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 10000;
  tChurn churn;
  std::atomic<int> failedInstalls{0}, workersOnMain{0}, removed{0};
  {
    tWatchdog watchdog(400, "installs and removals from 8 threads");
    tPumpMainLoopTimer pump;
    churn.pump = &pump;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          uint64_t token = pump.Install(&tChurn::Run, &churn, 1 + (round + t) % 3);
          if (!token) {
            ++failedInstalls;
            continue;
          }
          if (pump.IsMainThread()) ++workersOnMain;
          if ((round + t) % 16 == 0) std::this_thread::yield();
          pump.Remove(token);
          ++removed;
        }
      });
    }
    for (auto& w : workers) w.join();
    EXPECT_FALSE(pump.IsRunning());
  }
  EXPECT_EQ(0, failedInstalls.load());
  EXPECT_EQ(kThreads * kRounds, removed.load());
  EXPECT_EQ(0, workersOnMain.load());
  EXPECT_EQ(1, churn.mostInside.load()) << "procedures ran on two threads at once";
  EXPECT_EQ(0, churn.notMain.load()) << "a procedure ran on a thread that is not the main thread";
  EXPECT_GT(churn.runs.load(), 0);
}

// The last procedure removes itself and installs another from inside its run:
// the pump goes on with the new one instead of ending under it.
TEST(MainLoopPump, ProcedureReplacingItselfKeepsThePumpGoing) {
  tWatchdog watchdog(120, "a procedure replacing itself");
  tPumpMainLoopTimer pump;
  struct tSwap {
    tPumpMainLoopTimer* pump;
    std::atomic<uint64_t> self{0};
    std::atomic<uint64_t> next{0};
    std::atomic<int> nextRuns{0};
    std::atomic<bool> nextOnMain{true};
  } swap{&pump};
  swap.self = pump.Install(
      [](void* u) {
        tSwap* s = static_cast<tSwap*>(u);
        if (s->next || !s->self) return;  // self is set once Install returns
        s->pump->Remove(s->self);
        s->next = s->pump->Install(
            [](void* v) {
              tSwap* s2 = static_cast<tSwap*>(v);
              if (!s2->pump->IsMainThread()) s2->nextOnMain = false;
              ++s2->nextRuns;
            },
            s, 5);
      },
      &swap, 5);
  ASSERT_NE(0u, swap.self);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (swap.nextRuns < 3 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(swap.nextRuns.load(), 3);
  EXPECT_TRUE(swap.nextOnMain.load());
  EXPECT_TRUE(pump.IsRunning());
  pump.Remove(swap.next);
  EXPECT_FALSE(pump.IsRunning());
}

}  // namespace
