#include "platform/carbon/main_loop_timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "engine/base/system/system_layer.h"

struct tPumpMainLoopTimer::tImpl {
  struct tEntry {
    uint64_t token;
    tProc proc;
    void* user;
    std::chrono::milliseconds interval;
    std::chrono::steady_clock::time_point due;
  };
  std::mutex lock;
  std::condition_variable wake, done;
  std::list<tEntry> entries;
  uint64_t lastToken = 0;
  uint64_t running = 0;  // token of the procedure being run
  bool stop = false;
  std::thread thread;
  std::thread::id threadId;

  void Loop() {
    Thread_SetName("HX:MT");
    std::unique_lock<std::mutex> hold(lock);
    while (!stop) {
      if (entries.empty()) {
        wake.wait(hold);
        continue;
      }
      auto next = entries.begin();
      for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->due < next->due) next = it;
      auto now = std::chrono::steady_clock::now();
      if (next->due > now) {
        const auto due = next->due;  // the entry may go while we wait
        wake.wait_until(hold, due);
        continue;
      }
      // On its grid; missed periods are skipped.
      auto late = now - next->due;
      next->due += next->interval * (1 + late / next->interval);
      tEntry run = *next;
      running = run.token;
      hold.unlock();
      run.proc(run.user);
      hold.lock();
      running = 0;
      done.notify_all();
    }
  }
};

tPumpMainLoopTimer::tPumpMainLoopTimer() : m(new tImpl) {}

tPumpMainLoopTimer::~tPumpMainLoopTimer() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(m->lock);
    m->entries.clear();
    m->stop = true;
    m->wake.notify_all();
    thread.swap(m->thread);
  }
  if (thread.joinable()) thread.join();
  delete m;
}

uint64_t tPumpMainLoopTimer::Install(tProc proc, void* user, uint32_t intervalMs) {
  if (!proc) return 0;
  if (intervalMs == 0) intervalMs = 1;
  std::thread old;
  std::lock_guard<std::mutex> hold(m->lock);
  uint64_t token = ++m->lastToken;
  m->entries.push_back({token, proc, user, std::chrono::milliseconds(intervalMs), std::chrono::steady_clock::now()});
  if (!m->thread.joinable()) {
    m->stop = false;
    try {
      m->thread = std::thread([this] { m->Loop(); });
      m->threadId = m->thread.get_id();
    } catch (...) {
      m->entries.pop_back();
      return 0;
    }
  }
  m->wake.notify_all();
  return token;
}

void tPumpMainLoopTimer::Remove(uint64_t token) {
  std::thread finished;
  {
    std::unique_lock<std::mutex> hold(m->lock);
    m->entries.remove_if([token](const tImpl::tEntry& e) { return e.token == token; });
    bool inside = std::this_thread::get_id() == m->threadId;
    if (!inside) m->done.wait(hold, [&] { return m->running != token; });
    if (m->entries.empty() && !inside && m->thread.joinable()) {
      m->stop = true;
      m->wake.notify_all();
      finished.swap(m->thread);
    }
  }
  if (finished.joinable()) finished.join();
}

bool tPumpMainLoopTimer::IsMainThread() {
  std::lock_guard<std::mutex> hold(m->lock);
  return m->thread.joinable() && std::this_thread::get_id() == m->threadId;
}

bool tPumpMainLoopTimer::IsRunning() {
  std::lock_guard<std::mutex> hold(m->lock);
  return m->thread.joinable();
}

namespace {
std::atomic<tiMainLoopTimer*> g_installed{nullptr};

tiMainLoopTimer* Pump() {
  static tPumpMainLoopTimer* pump = new tPumpMainLoopTimer;  // lives to process exit
  return pump;
}
}  // namespace

tiMainLoopTimer* MainLoopTimer_Get() {
  tiMainLoopTimer* timer = g_installed.load();
  return timer ? timer : Pump();
}

tiMainLoopTimer* MainLoopTimer_Set(tiMainLoopTimer* timer) { return g_installed.exchange(timer); }

tiMainLoopTimer* HX_SetMainLoopTimer(tiMainLoopTimer* timer) { return MainLoopTimer_Set(timer); }
