// Appending one message to a chat transcript of 10,000 messages and reading
// the transcript's HTML as the chat view does, against the same at 10
// messages in the same run. Counters: both times in ms and their ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/agent/gui_metatypes.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/communication/history/history_model.h"
#include "client/skin/skin_resources.h"

namespace {

void setUp() {
  static bool done = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    gui::registerMetaTypes();
    initSkinResources();
    setAgentApi(new FakeAgentApi(qApp));
    AgentOptions::instance()->updateOption("options.appearance.chat-font-size", 12);
    AgentOptions::instance()->updateOption("options.ui.emoticons.use-emoticons", true);
    return true;
  }();
  (void)done;
}

const QDateTime kStart(QDate(2026, 1, 1), QTime(9, 0));

gui::ChatMessageInfo message(int n) {
  gui::ChatMessageInfo m;
  m.from = n % 2 ? "bob@example.org" : "ann@example.org";
  m.senderName = n % 2 ? "Bob" : "Ann";
  m.text = QString("message %1 :) see http://example.org/%1 <b>not bold</b>").arg(n);
  m.time = kStart.addSecs(n);
  m.chatStatus = gui::ChatNotComposing;
  return m;
}

// Milliseconds for one append and one read of the HTML at `size` messages.
double appendAt(int size) {
  HistoryModel model("bob@example.org");
  QList<gui::ChatMessageInfo> history;
  for (int i = 0; i < size; ++i) history << message(i);
  model.updateMessageList(history);
  benchmark::DoNotOptimize(model.getHistoryText());  // the view shows it first
  QElapsedTimer timer;
  timer.start();
  model.insertMessage(message(size));
  const QString html = model.getHistoryText();
  benchmark::DoNotOptimize(html);
  return timer.nsecsElapsed() / 1e6;
}

void BM_AppendAtTenThousand(benchmark::State& state) {
  setUp();
  double base = 0, big = 0;
  for (auto _ : state) {
    base = appendAt(10);
    big = appendAt(10000);
  }
  state.counters["ms_at_10"] = base;
  state.counters["ms_at_10000"] = big;
  state.counters["ratio"] = base > 0 ? big / base : 0;
}
BENCHMARK(BM_AppendAtTenThousand)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

