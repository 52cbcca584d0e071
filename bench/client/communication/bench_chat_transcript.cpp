// The chat page's transcript with drawing, on the software renderer.
// 1. The time from the agent's message to the frame that shows it, for the
//    10,000th message of a chat against the 100th in the same run (same
//    view, same settings). Counters: both times in ms (median of five
//    appends), their ratio, and the rows the model holds at 10,000.
// 2. A peer sending 2,000 messages a second for 10 s to the shown chat: the
//    worst lateness of a 10 ms timer against the same timer with no
//    messages, and the resident memory it adds.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQuickItem>
#include <QQmlContext>
#include <QQuickView>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "chat_bench_support.h"
#include "client/app/agent_proxy_options.h"
#include "client/communication/history/history_model.h"

namespace {

using chat_bench::message;
using chat_bench::setUp;

// The chat page's transcript over model, 520 by 640, shown.
void showTranscript(QQuickView* view, HistoryModel* model) {
  view->rootContext()->setContextProperty("agentOptions", AgentProxyOptions::instance());
  view->setResizeMode(QQuickView::SizeRootObjectToView);
  view->setSource(QUrl("qrc:/qml/communication/ChatTranscript.qml"));
  view->rootObject()->setProperty("model", QVariant::fromValue<QObject*>(model));
  view->resize(520, 640);
  view->show();
}

// Runs the loop until the window has drawn a frame after now.
bool nextFrame(QQuickView* view) {
  QEventLoop loop;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
  QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
  guard.start(5000);
  view->update();
  return loop.exec() == 0;
}

// The newest message's row is drawn inside the visible part of the list.
bool newestShown(QQuickView* view, const HistoryModel& model) {
  QQuickItem* list = view->rootObject()->findChild<QQuickItem*>("chatTranscriptList");
  if (!list) return false;
  const int newest =
      AgentProxyOptions::instance()->getChatDirectionFlag() ? model.rowCount() - 1 : 0;
  QQuickItem* row = nullptr;
  QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row),
                            Q_ARG(int, newest));
  if (!row || !row->isVisible()) return false;
  const qreal top = list->property("contentY").toReal();
  return row->y() + row->height() > top && row->y() < top + list->height();
}

struct Result {
  double ms = 0;
  int rows = 0;
};

// Median ms from inserting message number `size` (and four after it) to the
// frame that shows it, with `size` messages streamed in before.
Result appendAt(int size) {
  HistoryModel model("bob@example.org");
  QQuickView view;
  showTranscript(&view, &model);
  for (int i = 0; i < size; ++i) model.insertMessage(message(i));
  nextFrame(&view);
  nextFrame(&view);
  std::vector<double> times;
  for (int k = 0; k < 5; ++k) {
    QElapsedTimer timer;
    timer.start();
    model.insertMessage(message(size + k));
    int frames = 0;
    do {
      if (!nextFrame(&view) || ++frames > 10) return {-1, model.rowCount()};
    } while (!newestShown(&view, model));
    times.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], model.rowCount()};
}

void BM_MessageAppearsAtTenThousand(benchmark::State& state) {
  setUp();
  Result base, big;
  for (auto _ : state) {
    base = appendAt(100);
    big = appendAt(10000);
  }
  state.counters["ms_at_100"] = base.ms;
  state.counters["ms_at_10000"] = big.ms;
  state.counters["ratio"] = base.ms > 0 ? big.ms / base.ms : 0;
  state.counters["rows_kept"] = big.rows;
  state.counters["target_ms"] = 16;
}
BENCHMARK(BM_MessageAppearsAtTenThousand)->Iterations(1)->Unit(benchmark::kMillisecond);

qint64 residentKiB() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

struct Flood {
  double worstLateMs = 0;
  qint64 addedKiB = 0;
  int rows = 0;
};

// For `seconds`, `perSecond` messages a second (in 2 ms steps) reach the
// shown transcript; a 10 ms timer measures how late the loop serves it.
Flood flood(int perSecond, int seconds) {
  HistoryModel model("bob@example.org");
  QQuickView view;
  showTranscript(&view, &model);
  for (int i = 0; i < 1000; ++i) model.insertMessage(message(i));
  nextFrame(&view);
  const qint64 before = residentKiB();
  Flood result;
  QElapsedTimer clock;
  clock.start();
  int sent = 1000;
  QTimer sender;
  sender.setInterval(2);
  QObject::connect(&sender, &QTimer::timeout, [&] {
    const qint64 due = 1000 + clock.elapsed() * perSecond / 1000;
    while (sent < due) model.insertMessage(message(sent++));
  });
  QTimer probe;
  probe.setInterval(10);
  qint64 last = 0;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last > 0) result.worstLateMs = std::max(result.worstLateMs, (now - last) / 1e6 - 10);
    last = now;
  });
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  if (perSecond > 0) sender.start();
  probe.start();
  loop.exec();
  result.addedKiB = residentKiB() - before;
  result.rows = model.rowCount();
  return result;
}

void BM_FloodOfTwoThousandASecond(benchmark::State& state) {
  setUp();
  Flood idle, busy;
  for (auto _ : state) {
    idle = flood(0, 2);
    busy = flood(2000, 10);
  }
  state.counters["late_ms_idle"] = idle.worstLateMs;
  state.counters["late_ms_flood"] = busy.worstLateMs;
  state.counters["ratio"] = idle.worstLateMs > 0 ? busy.worstLateMs / idle.worstLateMs : 0;
  state.counters["added_KiB"] = double(busy.addedKiB);
  state.counters["rows_kept"] = busy.rows;
  state.counters["target_late_ms"] = 50;
}
BENCHMARK(BM_FloodOfTwoThousandASecond)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
