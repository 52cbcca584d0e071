// "HX:NC" delivery and the engine timers on the main-loop tick.

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/system/fake_elapsed_timer.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/notification_control.h"
#include "platform/carbon/main_loop_timer.h"

namespace {

// Checks that records posted to the control reach a registered handler on a thread of their own,
// and that its timers fire when due. The delivery tests post and then poll a mutex-guarded
// recorder, because a post returns before its record is handled. The Timers tests leave the
// control unstarted and call RunTimers directly while moving a fake clock by hand, so due times
// are exact. The last two tests let a real main-loop pump drive the ticks.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts.
  return done();
}

struct tRecorder {
  std::mutex lock;
  std::vector<std::pair<uint32_t, uint64_t>> seen;  // kind, value
  std::vector<std::string> texts;
  std::vector<std::string> order;
  std::string thread;
  static void Handler(void* user, const _HX_tNotification* n) {
    tRecorder* self = static_cast<tRecorder*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    char name[64] = {};
    Thread_GetName(name, sizeof name);
    self->thread = name;
    const _HX_tChannelNotification* c = reinterpret_cast<const _HX_tChannelNotification*>(n);
    // The value is read only when the record's own Size covers it; a shorter record is stored with
    // 0 instead of reading past its end.
    self->seen.push_back({n->Kind, n->Size >= 32 ? c->value : 0});
    // Size 40 marks a text record. A std::string cannot be built from a null pointer, so text must
    // be non-null on delivery even when it was posted as null.
    if (n->Size == 40) self->texts.push_back(reinterpret_cast<const _HX_tTextNotification*>(n)->text);
    self->order.push_back("handler");
  }
  static void Devices(void* user) {
    tRecorder* self = static_cast<tRecorder*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    // Goes into the same list as the handler's entries, so the list shows which of the two
    // callbacks ran first.
    self->order.push_back("devices");
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return seen.size();
  }
};

class NotificationControl : public ::testing::Test {
 protected:
  tElapsedTimer clock;
  hx::tContext context;
  // Keeps pointers to the clock and the context, which are declared before it and therefore
  // outlive it.
  tNotificationControl nc{nullptr, &clock, &context};
  tRecorder rec;
};

TEST_F(NotificationControl, RefusedOutsideStartAndStop) {
  nc.SetHandler(&tRecorder::Handler, &rec);
  EXPECT_FALSE(nc.PostChannelEvent(1000, 1, 0));
  ASSERT_TRUE(nc.Start());
  EXPECT_TRUE(nc.PostChannelEvent(1000, 1, 0));
  EXPECT_TRUE(WaitFor([&] { return rec.Count() == 1; }));
  nc.Stop();
  EXPECT_FALSE(nc.PostChannelEvent(1001, 1, 0));
  // Gives a record that was wrongly accepted after Stop time to arrive before the count is
  // compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(1u, rec.Count());
}

TEST_F(NotificationControl, InOrderFromManyThreadsOnTheNotificationThread) {
  nc.SetHandler(&tRecorder::Handler, &rec);
  ASSERT_TRUE(nc.Start());
  const int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // The kind names the producer and the value is its sequence number: thread 2 posts kind 2002
      // with values 0 to 499.
      for (int i = 0; i < kEach; ++i) nc.PostChannelEvent(2000 + t, 1, uint64_t(i));
    });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(WaitFor([&] { return rec.Count() == size_t(kThreads * kEach); }));
  std::lock_guard<std::mutex> hold(rec.lock);
  EXPECT_EQ("HX:NC", rec.thread);
  // The value expected next from each producer. Records of different threads may interleave
  // freely; only the order within one thread is checked.
  uint64_t next[kThreads] = {};
  for (auto& s : rec.seen) {
    int t = int(s.first) - 2000;
    ASSERT_GE(t, 0);
    EXPECT_EQ(next[t], s.second) << "thread " << t;
    // Continues from the value seen, not the one expected, so a single gap is reported once and
    // not for every later record.
    next[t] = s.second + 1;
  }
}

TEST_F(NotificationControl, ABlockingHandlerDoesNotStallProducers) {
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> delivered{0};
  struct tBlocker {
    std::mutex* gate;
    std::condition_variable* opened;
    bool* open;
    std::atomic<int>* delivered;
  } blocker = {&gate, &opened, &open, &delivered};
  nc.SetHandler(
      [](void* user, const _HX_tNotification*) {
        tBlocker* b = static_cast<tBlocker*>(user);
        std::unique_lock<std::mutex> hold(*b->gate);
        // Holds up the first delivery until the gate opens; later deliveries find open already
        // true and pass straight through.
        b->opened->wait(hold, [&] { return *b->open; });
        b->delivered->fetch_add(1);
      },
      &blocker);
  ASSERT_TRUE(nc.Start());
  // A producer standing in for a media thread keeps posting while the
  // handler blocks; every post returns at once.
  const auto start = std::chrono::steady_clock::now();
  int accepted = 0;
  // Each accepted post adds 1, so 200 means that none was refused while the handler was blocked.
  for (int i = 0; i < 200; ++i) accepted += nc.PostChannelEvent(1005, 1, uint64_t(i));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(200, accepted);
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_LE(delivered.load(), 0);
  {
    std::lock_guard<std::mutex> hold(gate);
    // Set under the mutex, so the change cannot fall between the handler's test of the flag and
    // its going to sleep, which would lose the wake-up.
    open = true;
  }
  opened.notify_all();
  EXPECT_TRUE(WaitFor([&] { return delivered.load() == 200; }));
}

TEST_F(NotificationControl, RecordsTextAndSizes) {
  nc.SetHandler(&tRecorder::Handler, &rec);
  nc.SetVoiceDeviceListCallback(&tRecorder::Devices, &rec);
  ASSERT_TRUE(nc.Start());
  _HX_tTextNotification text = {{40, 6001, 0}, 7, 0, "Camera One"};
  EXPECT_TRUE(nc.PostWithText(&text));
  _HX_tTextNotification empty = {{40, 6003, 0}, 7, 0, nullptr};
  EXPECT_TRUE(nc.PostWithText(&empty));
  EXPECT_TRUE(nc.PostCaptureEvent(1));
  // A record whose size and links pass 500 bytes is refused.
  std::vector<uint8_t> big(485);
  _HX_tNotification* header = reinterpret_cast<_HX_tNotification*>(big.data());
  header->Size = uint32_t(big.size());
  header->Kind = 20;
  EXPECT_FALSE(nc.Post(header));
  // The largest size that fits: 484 leaves 16 of the 500 bytes for the links, while 485 is one
  // byte over.
  header->Size = 484;
  EXPECT_TRUE(nc.Post(header));
  // Two texts, the capture event and the 484-byte record; the refused one must not show up.
  ASSERT_TRUE(WaitFor([&] { return rec.Count() == 4; }));
  std::lock_guard<std::mutex> hold(rec.lock);
  ASSERT_EQ(2u, rec.texts.size());
  EXPECT_EQ("Camera One", rec.texts[0]);
  EXPECT_EQ("", rec.texts[1]);
  // The device-list callback of kind 1 runs before the handler.
  ASSERT_GE(rec.order.size(), 4u);
  // Entries 0 and 1 are the handler's for the two texts, so the capture event's pair starts at
  // index 2.
  EXPECT_EQ("devices", rec.order[2]);
  EXPECT_EQ("handler", rec.order[3]);
}

// Timers run from RunTimers, driven here by hand against a manual clock.
class tCounting : public tiNotifyTimerCallback {
 public:
  bool OnTimer(uint64_t id) override {
    std::lock_guard<std::mutex> hold(lock);
    ids.push_back(id);
    // The answer decides whether a periodic timer stays registered.
    return keep;
  }
  std::mutex lock;
  std::vector<uint64_t> ids;
  bool keep = true;
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return ids.size();
  }
};

class Timers : public ::testing::Test {
 protected:
  tFakeElapsedTimer clock;
  hx::tContext context;
  tNotificationControl nc{nullptr, &clock, &context};
};

TEST_F(Timers, PeriodsGridAndOrder) {
  tCounting fast, once, first, second;
  // The arguments are the callback, the period and the first delay. A delay of 0 is due at the
  // next RunTimers, and a period of 0 makes a single shot.
  uint64_t idFast = nc.AddTimer(&fast, 5, 0);  // becomes 10
  nc.AddTimer(&once, 0, 0);
  uint64_t a = nc.AddTimer(&first, 100, 50);
  uint64_t b = nc.AddTimer(&second, 100, 50);
  EXPECT_NE(0u, idFast);
  nc.RunTimers();
  EXPECT_EQ(1u, fast.Count());
  EXPECT_EQ(1u, once.Count());
  clock.ms += 100;
  nc.RunTimers();
  EXPECT_EQ(2u, fast.Count());   // once per tick
  EXPECT_EQ(1u, once.Count());   // a single shot
  EXPECT_EQ(1u, first.Count());
  EXPECT_EQ(1u, second.Count());
  EXPECT_LT(a, b);
  // Blocked for 350 ms: a 100-ms timer runs once and stays on its grid
  // (due at 1050 + k * 100).
  clock.ms += 350;
  nc.RunTimers();
  // At 1450 the grid points 1150 to 1450 have all passed, yet they give one run. The next is due
  // at 1550, so 1549 runs nothing and 1550 does.
  EXPECT_EQ(2u, first.Count());
  clock.ms += 99;
  nc.RunTimers();
  EXPECT_EQ(2u, first.Count());
  clock.ms += 1;
  nc.RunTimers();
  EXPECT_EQ(3u, first.Count());
  // A callback answering false ends its timer.
  first.keep = false;
  clock.ms += 100;
  nc.RunTimers();
  clock.ms += 100;
  nc.RunTimers();
  // The fourth run, at 1650, answered false, so the tick at 1750 adds nothing.
  EXPECT_EQ(4u, first.Count());
  EXPECT_FALSE(nc.RemoveTimer(0));
  EXPECT_TRUE(nc.RemoveTimer(b));
  EXPECT_FALSE(nc.RemoveTimer(b));
  // Removes by callback and returns how many timers went. The single shot is spent, the first
  // timer ended itself and the second was removed by id, so only this one remained.
  EXPECT_EQ(1u, nc.RemoveTimersOf(&fast));
}

// RemoveTimer from another thread returns only after the running callback.
class tSlow : public tiNotifyTimerCallback {
 public:
  // Stays inside the callback until the test releases it; finished is set last, so seeing it true
  // means the callback's work was done.
  bool OnTimer(uint64_t) override {
    entered = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    finished = true;
    return true;
  }
  std::atomic<bool> entered{false}, release{false}, finished{false};
};

TEST_F(Timers, RemoveWaitsForTheRunningCallback) {
  tSlow slow;
  uint64_t id = nc.AddTimer(&slow, 100, 0);
  std::thread main([&] { nc.RunTimers(); });
  // The removal must start only once the callback is inside; earlier, it could take the timer out
  // before it ever ran.
  ASSERT_TRUE(WaitFor([&] { return slow.entered.load(); }));
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    EXPECT_TRUE(nc.RemoveTimer(id));
    EXPECT_TRUE(slow.finished.load());
    removed = true;
  });
  // Time for the remover to reach RemoveTimer, so a call that did not wait would be caught by the
  // next check.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(removed.load());
  slow.release = true;
  remover.join();
  main.join();
  EXPECT_TRUE(removed.load());
  // Well past the next due time of the 100 ms timer, so it would run again if it were still
  // registered.
  clock.ms += 200;
  nc.RunTimers();  // gone: nothing runs
}

// The timer service of the audio engine: one-shot timers.
TEST_F(Timers, OneShotServiceOfTheAudioEngine) {
  struct tShot : tiTimerCallback {
    // Returns nothing, unlike the other timer callback, so a shot cannot ask to be repeated.
    void OnTimer(uint32_t) override { ++runs; }
    int runs = 0;
  } shot;
  uint32_t id = nc.Schedule(30, &shot);
  EXPECT_NE(0u, id);
  nc.RunTimers();
  EXPECT_EQ(0, shot.runs);
  clock.ms += 30;
  nc.RunTimers();
  clock.ms += 100;
  nc.RunTimers();
  EXPECT_EQ(1, shot.runs);
  // Due at once, so only the Cancel before the next RunTimers keeps the count at 1.
  uint32_t cancelled = nc.Schedule(0, &shot);
  nc.Cancel(cancelled);
  nc.RunTimers();
  EXPECT_EQ(1, shot.runs);
}

// Started, the control's tick comes from the main-loop timer by itself.
TEST(NotificationControlTick, TimersRunFromTheMainLoopPump) {
  tElapsedTimer clock;
  hx::tContext context;
  tNotificationControl nc(nullptr, &clock, &context);
  tCounting counting;
  nc.AddTimer(&counting, 100, 0);
  ASSERT_TRUE(nc.Start());
  EXPECT_TRUE(nc.HasMainLoopTimer());
  EXPECT_TRUE(WaitFor([&] { return counting.Count() >= 2; }));
  nc.Stop();
  size_t after = counting.Count();
  // Longer than two periods of the 100 ms timer, so a tick that survived Stop would change the
  // count.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(after, counting.Count());
}

TEST(MainLoopPump, RunsEveryProcedureAndStopsWithTheLast) {
  tPumpMainLoopTimer pump;
  std::atomic<int> a{0}, b{0};
  uint64_t ta = pump.Install([](void* u) { ++*static_cast<std::atomic<int>*>(u); }, &a, 10);
  uint64_t tb = pump.Install([](void* u) { ++*static_cast<std::atomic<int>*>(u); }, &b, 10);
  EXPECT_TRUE(WaitFor([&] { return a.load() >= 3 && b.load() >= 3; }));
  EXPECT_FALSE(pump.IsMainThread());
  pump.Remove(ta);
  // Read right after Remove, so the later comparison holds only if no call of the removed
  // procedure is still running when Remove returns.
  int frozen = a.load();
  // Progress of the other procedure shows that the pump kept ticking while the first count stood
  // still.
  EXPECT_TRUE(WaitFor([&] { return b.load() >= frozen + 3; }));
  EXPECT_EQ(frozen, a.load());
  pump.Remove(tb);
  EXPECT_FALSE(pump.IsRunning());
}

}  // namespace
