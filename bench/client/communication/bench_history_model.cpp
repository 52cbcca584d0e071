// The chat transcript model with a chat of 10,000 messages against the same
// chat with 10, in the same run: appending one message and reading the
// transcript's HTML as the view does after it, and opening the history
// window on the kept model (reading the HTML with nothing new). Each figure
// is the median of nine operations. The model keeps its newest entries (its
// window, HistoryModel::kKeptEntries), so the big chat holds that many rows;
// the rows held are printed. Goal: at 10,000 each operation costs at most
// twice what it costs at 10.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "chat_bench_support.h"
#include "client/communication/history/history_model.h"

namespace {

using chat_bench::message;
using chat_bench::setUp;

constexpr double kGoal = 2.0;

struct Cost {
  double append = 0;  // ms
  double open = 0;    // ms
  int rows = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Cost costAt(int size) {
  HistoryModel model("bob@example.org");
  QList<gui::ChatMessageInfo> history;
  for (int i = 0; i < size; ++i) history << message(i);
  model.updateMessageList(history);
  benchmark::DoNotOptimize(model.getHistoryText());  // the view shows it first
  std::vector<double> appends, opens;
  for (int k = 0; k < 9; ++k) {
    QElapsedTimer timer;
    timer.start();
    model.insertMessage(message(size + k));
    benchmark::DoNotOptimize(model.getHistoryText());
    appends.push_back(timer.nsecsElapsed() / 1e6);
    timer.restart();
    benchmark::DoNotOptimize(model.getHistoryText());
    opens.push_back(timer.nsecsElapsed() / 1e6);
  }
  return {median(appends), median(opens), model.rowCount()};
}

Cost small, big;

void BM_HistoryAtTenThousand(benchmark::State& state) {
  setUp();
  for (auto _ : state) {
    small = costAt(10);
    big = costAt(10000);
  }
  state.counters["append_ms_at_10"] = small.append;
  state.counters["append_ms_at_10000"] = big.append;
  state.counters["open_ms_at_10"] = small.open;
  state.counters["open_ms_at_10000"] = big.open;
  state.counters["rows_at_10000"] = big.rows;
}
BENCHMARK(BM_HistoryAtTenThousand)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (small.append > 0 && small.open > 0) {
    const double append = big.append / small.append, open = big.open / small.open;
    std::printf("Chat history append at 10,000 messages (%d rows held): %.3f ms, %.2f x its cost at 10 (%.3f ms), "
                "goal %.1f x: %s\n",
                big.rows, big.append, append, small.append, kGoal, append <= kGoal ? "met" : "MISSED");
    std::printf("Chat history opened at 10,000 messages (%d rows held): %.3f ms, %.2f x its cost at 10 (%.3f ms), "
                "goal %.1f x: %s\n",
                big.rows, big.open, open, small.open, kGoal, open <= kGoal ? "met" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
