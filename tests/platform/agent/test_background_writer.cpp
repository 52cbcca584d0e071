// The agent's file writer: jobs run on its own thread, the newest job of a
// file replaces one still waiting, a file is written at most once per
// spacing, and flush() returns only when everything posted has run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/agent/background_writer.h"

namespace {

TEST(BackgroundWriter, RunsOffThePostingThreadAndKeepsOnlyTheNewestJob) {
  BackgroundWriter writer(200);
  std::mutex lock;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  auto job = [&](int n) {
    return [&, n] {
      std::lock_guard<std::mutex> hold(lock);
      ran.push_back(n);
      threads.push_back(std::this_thread::get_id());
      return true;
    };
  };
  writer.post("a", job(1));
  writer.flush();
  // Within the spacing of "a": only the last of these runs, at once on flush.
  for (int n = 2; n <= 100; ++n) writer.post("a", job(n));
  writer.post("b", job(1000));
  writer.flush();
  std::lock_guard<std::mutex> hold(lock);
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[0], 1);
  EXPECT_TRUE((ran[1] == 100 && ran[2] == 1000) || (ran[1] == 1000 && ran[2] == 100));
  for (std::thread::id t : threads) EXPECT_NE(t, std::this_thread::get_id());
  EXPECT_EQ(writer.written(), 3);
}

TEST(BackgroundWriter, SpacesTheWritesOfOneFile) {
  BackgroundWriter writer(150);
  std::atomic<int> runs{0};
  const auto start = std::chrono::steady_clock::now();
  // 600 ms of a job every millisecond: about one write per spacing, not 600.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600)) {
    writer.post("a", [&] { return ++runs, true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.flush();
  EXPECT_GE(runs.load(), 2);
  EXPECT_LE(runs.load(), 6) << "600 ms at one write per 150 ms, and the flush";
}

TEST(BackgroundWriter, EndingRunsWhatIsWaiting) {
  std::atomic<bool> ran{false};
  {
    BackgroundWriter writer(10000);
    writer.post("a", [] { return true; });
    writer.flush();
    writer.post("a", [&] { return ran = true; });  // held back by the spacing
  }
  EXPECT_TRUE(ran);
}

}  // namespace
