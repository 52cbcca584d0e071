// Opening the contact list window with 500 contacts in 20 groups, from the
// first contact list to the first drawn picture, against opening it with an
// empty list in the same run. Counters: both times in ms and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/contact_windows.h"
#include "client/contacts/roster_model.h"
#include "client/contacts/roster_window.h"
#include "client/skin/skin_resources.h"

namespace {

// Runs its body on the first call and afterwards returns the same agent. The platform variable
// must be set before QApplication is constructed, and the renderer before the first Quick window
// exists.
FakeAgentApi* setUp() {
  static FakeAgentApi* agent = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    // QApplication holds references to these for its whole life, so they must outlast this lambda.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    gui::registerMetaTypes();
    initShellResources();
    initSkinResources();
    auto* a = new FakeAgentApi(qApp);
    setAgentApi(a);
    registerContactWindows();
    AgentProxyOptions::instance()->setShowAvatarFlag(1);
    return a;
  }();
  return agent;
}

gui::RosterStruct roster(int count) {
  gui::RosterStruct out;
  const int statuses[] = {1, 2, 0, 4, 0, 3, 6, 7, 1, 0};
  for (int i = 0; i < count; ++i) {
    gui::ContactInfo c;
    c.jid = QString("user%1@example.org").arg(i);
    c.name = QString("Contact %1").arg(i, 3, 10, QChar('0'));
    // Contact 25 goes to "Group 06" (25 % 20 + 1); 500 contacts give 25 to a group.
    c.group = QString("Group %1").arg(i % 20 + 1, 2, 10, QChar('0'));
    // The i / 20 term shifts the pattern by one for each round of groups. Without it a group's
    // contacts would all share one status, since 20 is a multiple of 10. In "Group 01", contact 0
    // takes entry 0 and contact 20 takes entry 1.
    c.status = statuses[(i + i / 20) % 10];
    out << c;
  }
  return out;
}

// Builds the window, hands it the contact list and waits for its first
// drawn picture; answers the elapsed milliseconds.
double openWindow(FakeAgentApi* agent, const gui::RosterStruct& contacts) {
  QElapsedTimer timer;
  timer.start();
  auto* window = qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster));
  // A negative result means there was no window to time; the caller ends the program on it.
  if (!window) return -1;
  window->setShowDelayMs(0);
  emit agent->notifyRoster("me@example.org", contacts);
  BaseDeclarativeView* view = window->view();
  bool drawn = false;
  QObject::connect(view, &QQuickWindow::frameSwapped, view, [&] { drawn = true; });
  while (!drawn && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Read before the teardown, so that closing the window does not count.
  const double ms = timer.nsecsElapsed() / 1e6;
  delete window;
  delete WindowsController::instance();
  // The registry's window factories go with it.
  registerContactWindows();
  // The model is reached through a shared instance, not through the window, so it is reset apart
  // from it; the next opening should not start with these contacts.
  RosterModel::instance()->reset();
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    // processEvents alone does not deliver deleteLater requests made outside a running event loop,
    // so they are sent by hand. Deleting one object can post further events, hence several rounds.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return ms;
}

void BM_OpenRosterWindow(benchmark::State& state) {
  FakeAgentApi* agent = setUp();
  const gui::RosterStruct full = roster(500);
  double empty_ms = 0, full_ms = 0;
  for (auto _ : state) {
    // Both openings happen in each iteration, so the two averages cover the same runs. The time
    // the library reports includes both openings and their teardown; the separate figures are in
    // the counters.
    const double empty = openWindow(agent, {});
    const double filled = openWindow(agent, full);
    if (empty < 0 || filled < 0) {
      std::fprintf(stderr, "no contact list window\n");
      std::exit(1);
    }
    empty_ms += empty;
    full_ms += filled;
  }
  const double n = double(state.iterations());
  state.counters["empty_ms"] = empty_ms / n;
  state.counters["contacts500_ms"] = full_ms / n;
  // The iteration count cancels out, so the sums give the same ratio as the averages.
  state.counters["ratio_500_vs_empty"] = empty_ms > 0 ? full_ms / empty_ms : 0;
}
BENCHMARK(BM_OpenRosterWindow)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
