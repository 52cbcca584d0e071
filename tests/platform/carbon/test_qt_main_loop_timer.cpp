// The client's main-loop timer: procedures installed from any thread run on
// the Qt main thread; a removal from another thread waits for a running one.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/carbon/qt_main_loop_timer.h"

namespace {

struct tProbe {
  std::atomic<int> runs{0};
  std::atomic<bool> onMain{true};
  QThread* main = nullptr;
  static void Run(void* user) {
    tProbe* p = static_cast<tProbe*>(user);
    if (QThread::currentThread() != p->main) p->onMain = false;
    ++p->runs;
  }
};

bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) return true;
  }
  return done();
}

TEST(QtMainLoopTimer, RunsOnTheMainThreadWhereverInstalled) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  tQtMainLoopTimer timer;
  EXPECT_TRUE(timer.IsMainThread());
  tProbe here, there;
  here.main = there.main = QThread::currentThread();
  uint64_t a = timer.Install(&tProbe::Run, &here, 10);
  uint64_t b = 0;
  std::thread other([&] {
    EXPECT_FALSE(timer.IsMainThread());
    b = timer.Install(&tProbe::Run, &there, 10);
  });
  other.join();
  ASSERT_NE(0u, a);
  ASSERT_NE(0u, b);
  EXPECT_TRUE(SpinUntil([&] { return here.runs >= 3 && there.runs >= 3; }));
  EXPECT_TRUE(here.onMain.load());
  EXPECT_TRUE(there.onMain.load());
  // Removed from another thread while the loop is idle: no further runs.
  std::thread remover([&] { timer.Remove(b); });
  remover.join();
  const int frozen = there.runs.load();
  EXPECT_TRUE(SpinUntil([&] { return here.runs >= frozen + 5; }));
  EXPECT_EQ(frozen, there.runs.load());
  timer.Remove(a);
  // Installed as the process's form, and back to the pump.
  EXPECT_NE(nullptr, MainLoopTimer_Get());
  tiMainLoopTimer* previous = MainLoopTimer_Set(&timer);
  EXPECT_EQ(&timer, MainLoopTimer_Get());
  MainLoopTimer_Set(previous);
  EXPECT_NE(&timer, MainLoopTimer_Get());
}

}  // namespace
