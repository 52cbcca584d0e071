// The main thread's share of the views: posted work and the display cycle,
// run by one procedure on the main-loop timer while either has something.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/appkit/gl_view.h"
#include "platform/carbon/main_loop_timer.h"

namespace ak {

namespace {

// The lock guards all the other fields. installed turns true before token is known, and a token of
// 0 means there is none.
struct tCycle {
  std::mutex lock;
  std::deque<std::function<void()>> work;
  std::vector<tGLView*> views;
  tiMainLoopTimer* timer = nullptr;
  uint64_t token = 0;
  bool installed = false;
};

tCycle& Cycle() {
  static tCycle* cycle = new tCycle;  // outlives every static user
  return *cycle;
}

// One timer tick: posted work first, then one display of each view. With neither left it takes
// itself off the timer. Work, Display() and Remove() run without the lock, because posted work may
// itself post work or change the views, which takes the same lock.
void Run(void*) {
  tCycle& c = Cycle();
  std::unique_lock<std::mutex> hold(c.lock);
  if (c.work.empty() && c.views.empty()) {
    const uint64_t token = c.token;
    tiMainLoopTimer* timer = c.timer;
    c.token = 0;
    c.installed = false;
    hold.unlock();
    if (token) timer->Remove(token);
    return;
  }
  while (!c.work.empty()) {
    std::function<void()> work = std::move(c.work.front());
    c.work.pop_front();
    hold.unlock();
    work();
    hold.lock();
  }
  std::vector<tGLView*> views = c.views;
  hold.unlock();
  // Views leave the cycle only on this thread, in posted work.
  for (tGLView* v : views) v->Display();
}

// Call with the lock held. It is released during Install(), so installed is set first to keep a
// second thread from installing too; a zero token clears it, and the next call tries again.
void EnsureInstalled(std::unique_lock<std::mutex>& hold) {
  tCycle& c = Cycle();
  if (c.installed) return;
  c.installed = true;
  tiMainLoopTimer* timer = MainLoopTimer_Get();
  hold.unlock();
  const uint64_t token = timer->Install(&Run, nullptr, 8);
  hold.lock();
  c.timer = timer;
  c.token = token;
  if (!token) c.installed = false;
}

}  // namespace

bool IsMainThread() { return MainLoopTimer_Get()->IsMainThread(); }

void PerformOnMainThread(std::function<void()> work, bool wait) {
  // Waiting here would block the thread that has to run the work. It runs at once, ahead of work
  // already queued.
  if (wait && IsMainThread()) {
    work();
    return;
  }
  tCycle& c = Cycle();
  std::unique_lock<std::mutex> hold(c.lock);
  if (!wait) {
    c.work.push_back(std::move(work));
    EnsureInstalled(hold);
    return;
  }
  // Shared with the posted lambda, which may still be inside notify_all() when the waiter has
  // returned.
  auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto finished = std::make_shared<bool>(false);
  c.work.push_back([work = std::move(work), done, finished] {
    work();
    std::lock_guard<std::mutex> g(done->first);
    *finished = true;
    done->second.notify_all();
  });
  EnsureInstalled(hold);
  hold.unlock();
  std::unique_lock<std::mutex> w(done->first);
  // The flag covers work that finished before the wait began, as well as spurious wake-ups.
  done->second.wait(w, [&] { return *finished; });
}

void AddToDisplayCycle(tGLView* view) {
  tCycle& c = Cycle();
  std::unique_lock<std::mutex> hold(c.lock);
  c.views.push_back(view);
  EnsureInstalled(hold);
}

void RemoveFromDisplayCycle(tGLView* view) {
  tCycle& c = Cycle();
  std::lock_guard<std::mutex> hold(c.lock);
  // The timer stays installed; Run() removes it at its next idle tick.
  c.views.erase(std::remove(c.views.begin(), c.views.end(), view), c.views.end());
}

// ---------------------------------------------------------------- views

tGLView::tGLView() = default;
tGLView::~tGLView() = default;

void tGLView::SetDrawRect(std::function<void()> draw) { draw_ = std::move(draw); }

void tGLView::Display() {
  Poll();
  // Cleared before drawing, so a setNeedsDisplay() during the draw counts for the next cycle.
  if (!draw_ || !needsDisplay_.exchange(false)) return;  // kept until there is a drawRect:
  draw_();
}

namespace {
tiGLViewMaker* g_maker = nullptr;
std::mutex g_makerLock;
}  // namespace

tiGLViewMaker* GLViewMaker() {
  std::lock_guard<std::mutex> hold(g_makerLock);
  if (g_maker) return g_maker;
  // Made at the first call with no maker set, then kept for the life of the process.
  static std::unique_ptr<tiGLViewMaker> x = CreateXGLViewMaker(nullptr);
  return x.get();
}

// The maker is not owned: it must outlive its use here. A null answer means the X11 maker was in
// force, and passing it back restores that.
tiGLViewMaker* SetGLViewMaker(tiGLViewMaker* maker) {
  std::lock_guard<std::mutex> hold(g_makerLock);
  tiGLViewMaker* old = g_maker;
  g_maker = maker;
  return old;
}

}  // namespace ak
