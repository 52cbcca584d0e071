#include "platform/carbon/main_loop_timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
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
  // One pump thread; its stop flag is its own, so a thread told to stop
  // never runs on because a later one was started.
  struct tPump {
    std::thread::id id;
    bool stop = false;
    bool ended = false;
    uint64_t revivals = 0;  // times a stop was taken back
  };
  std::mutex lock;
  std::condition_variable wake, done;
  std::list<tEntry> entries;
  uint64_t lastToken = 0;
  uint64_t running = 0;  // token of the procedure being run
  // The live pump (running or stopping), null when none is; never two.
  std::shared_ptr<tPump> pump;

  static void Loop(std::shared_ptr<tImpl> self, std::shared_ptr<tPump> p) {
    Thread_SetName("HX:MT");
    std::unique_lock<std::mutex> hold(self->lock);
    while (!p->stop) {
      auto& entries = self->entries;
      if (entries.empty()) {
        self->wake.wait(hold);
        continue;
      }
      auto next = entries.begin();
      for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->due < next->due) next = it;
      auto now = std::chrono::steady_clock::now();
      if (next->due > now) {
        const auto due = next->due;  // the entry may go while we wait
        self->wake.wait_until(hold, due);
        continue;
      }
      // On its grid; missed periods are skipped.
      auto late = now - next->due;
      next->due += next->interval * (1 + late / next->interval);
      tEntry run = *next;
      self->running = run.token;
      hold.unlock();
      run.proc(run.user);
      hold.lock();
      self->running = 0;
      self->done.notify_all();
    }
    p->ended = true;
    if (self->pump == p) self->pump.reset();
    self->done.notify_all();
  }

  bool Live() const { return pump && !pump->ended; }
  bool Inside() const { return Live() && pump->id == std::this_thread::get_id(); }
};

tPumpMainLoopTimer::tPumpMainLoopTimer() : m(std::make_shared<tImpl>()) {}

tPumpMainLoopTimer::~tPumpMainLoopTimer() {
  std::unique_lock<std::mutex> hold(m->lock);
  m->entries.clear();
  if (!m->Live()) return;
  std::shared_ptr<tImpl::tPump> p = m->pump;
  p->stop = true;
  m->wake.notify_all();
  // From inside a procedure the pump ends after it; it holds the state.
  if (p->id != std::this_thread::get_id()) m->done.wait(hold, [&] { return p->ended; });
}

uint64_t tPumpMainLoopTimer::Install(tProc proc, void* user, uint32_t intervalMs) {
  if (!proc) return 0;
  if (intervalMs == 0) intervalMs = 1;
  std::lock_guard<std::mutex> hold(m->lock);
  uint64_t token = ++m->lastToken;
  m->entries.push_back({token, proc, user, std::chrono::milliseconds(intervalMs), std::chrono::steady_clock::now()});
  if (m->Live()) {
    // A pump told to stop has not ended yet: it goes on instead of a second.
    if (m->pump->stop) {
      m->pump->stop = false;
      ++m->pump->revivals;
      m->done.notify_all();
    }
  } else {
    auto p = std::make_shared<tImpl::tPump>();
    try {
      std::thread thread(&tImpl::Loop, m, p);
      p->id = thread.get_id();
      thread.detach();
    } catch (...) {
      m->entries.pop_back();
      return 0;
    }
    m->pump = p;
  }
  m->wake.notify_all();
  return token;
}

void tPumpMainLoopTimer::Remove(uint64_t token) {
  std::unique_lock<std::mutex> hold(m->lock);
  m->entries.remove_if([token](const tImpl::tEntry& e) { return e.token == token; });
  const bool inside = m->Inside();
  if (!inside) m->done.wait(hold, [&] { return m->running != token; });
  if (!m->entries.empty() || !m->Live() || m->pump->stop) return;
  std::shared_ptr<tImpl::tPump> p = m->pump;
  p->stop = true;
  m->wake.notify_all();
  if (inside) return;  // ends when the procedure returns
  // Ended with the last one, unless an Install took the stop back.
  const uint64_t revivals = p->revivals;
  m->done.wait(hold, [&] { return p->ended || p->revivals != revivals; });
}

bool tPumpMainLoopTimer::IsMainThread() {
  std::lock_guard<std::mutex> hold(m->lock);
  return m->Inside();
}

bool tPumpMainLoopTimer::IsRunning() {
  std::lock_guard<std::mutex> hold(m->lock);
  return m->Live() && !m->pump->stop;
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
