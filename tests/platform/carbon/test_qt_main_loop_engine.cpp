// The client's main-loop timer installed in the engine library, as the
// client does at start: the engine, started from another thread, makes its
// main-thread call and runs its periodic timer on the Qt main thread, and
// the engine's own pump thread "HX:MT" never starts.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/call_manager/core/call_manager_api.h"
#include "platform/carbon/qt_main_loop_timer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/thread_names.h"

namespace {

// The Qt form, counting where each procedure the engine installed ran.
class tRecordingTimer : public tQtMainLoopTimer {
 public:
  uint64_t Install(tProc proc, void* user, uint32_t intervalMs) override {
    auto call = std::make_unique<tCall>();
    call->proc = proc;
    call->user = user;
    call->intervalMs = intervalMs;
    tCall* raw = call.get();
    {
      std::lock_guard<std::mutex> hold(m_callsLock);
      m_calls.push_back(std::move(call));
    }
    return tQtMainLoopTimer::Install(&tRecordingTimer::Run, raw, intervalMs);
  }

  // Runs on the Qt main thread of procedures installed with this interval.
  int RunsOnMain(uint32_t intervalMs) {
    std::lock_guard<std::mutex> hold(m_callsLock);
    int runs = 0;
    for (const auto& c : m_calls)
      if (c->intervalMs == intervalMs) runs += c->onMain.load();
    return runs;
  }
  int RunsElsewhere() {
    std::lock_guard<std::mutex> hold(m_callsLock);
    int runs = 0;
    for (const auto& c : m_calls) runs += c->elsewhere.load();
    return runs;
  }

 private:
  struct tCall {
    tProc proc = nullptr;
    void* user = nullptr;
    uint32_t intervalMs = 0;
    std::atomic<int> onMain{0}, elsewhere{0};
  };
  static void Run(void* p) {
    tCall* c = static_cast<tCall*>(p);
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
      ++c->onMain;
    else
      ++c->elsewhere;
    c->proc(c->user);
  }
  std::mutex m_callsLock;
  std::vector<std::unique_ptr<tCall>> m_calls;
};

bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) return true;
  }
  return done();
}

TEST(QtMainLoopTimerInEngine, EngineTimersRunOnTheQtMainThread) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  // Kept to the end of the process, as the client keeps its own: the engine
  // stays open until the exit and removes its timer then.
  static tRecordingTimer* form = new tRecordingTimer;
  ASSERT_TRUE(QtMainLoopTimer_InstallInEngine(form));

  TempFolder dir;
  const std::string log = dir.path() + "/cm.log";
  std::atomic<Tandemo::tiCallManager*> manager{nullptr};
  std::atomic<bool> made{false};
  // The engine's start waits for its call on the main thread, which only
  // this loop can run.
  std::thread starter([&] {
    manager = Tandemo::CreateNorvanCallManager(nullptr, 1, log.c_str());
    made = true;
  });
  const bool started = SpinUntil([&] { return made.load(); }, 60000);
  if (!started) {
    starter.detach();
    FAIL() << "the engine's main-thread call never ran";
  }
  starter.join();
  ASSERT_NE(nullptr, manager.load());

  EXPECT_GE(form->RunsOnMain(1), 1);  // the main-thread call of the start
  // The engine's periodic timer (every 100 ms) keeps running here.
  EXPECT_TRUE(SpinUntil([] { return form->RunsOnMain(100) >= 3; }, 30000));
  EXPECT_EQ(0, form->RunsElsewhere());
  EXPECT_EQ(0, ThreadsNamed("HX:MT"));
  // The engine library holds this form.
  EXPECT_EQ(form, HX_SetMainLoopTimer(form));

  delete manager.load();
  EXPECT_EQ(0, form->RunsElsewhere());
}

}  // namespace
