// Appending one message to a chat transcript of 10,000 messages (of which
// the model keeps the newest) and reading the transcript's HTML as the
// history window does, against the same at 10 messages in the same run.
// Counters: both times in ms and their ratio.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include "chat_bench_support.h"
#include "client/communication/history/history_model.h"

namespace {

using chat_bench::message;
using chat_bench::setUp;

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

