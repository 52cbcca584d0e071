// scripts/leftover_processes.py, which fails a test run that left a process
// running: it finds the processes that carry the run's mark, also those
// that left for a session of their own, never those of another run or the
// one asking, and ends them when told to.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/peer_process.h"

namespace {

std::string Script() { return std::string(std::getenv("LC_SOURCE_DIR")) + "/scripts/leftover_processes.py"; }

// Runs the script with the run's mark in its own environment too, as
// scripts/test.sh does; its output and exit status.
std::string Ask(const std::string& mark, const std::string& options, int* status) {
  const std::string command = "LC_TEST_RUN=" + mark + " LC_TEST_STAGE=asking python3 " + Script() + " " +
                              options + " " + mark + " 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while (p && (n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int s = p ? pclose(p) : -1;
  *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

// Running and not a zombie.
bool Running(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return false;
  char text[512] = {0};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  const char* close = std::strrchr(text, ')');
  return n > 0 && close && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X';
}

bool WaitGone(pid_t pid) {
  for (int i = 0; i < 100 && Running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !Running(pid);
}

// Kills the left-over sleep whatever the test's outcome.
struct KillAtEnd {
  pid_t pid = -1;
  ~KillAtEnd() {
    if (pid > 0) kill(pid, SIGKILL);
  }
};

TEST(LeftoverProcesses, ListsAndEndsWhatTheRunLeftAndNothingElse) {
  const std::string mark = "lc-test-run-" + std::to_string(getpid()) + "-leftovers";
  int status = -1;
  std::string out = Ask(mark, "", &status);
  EXPECT_EQ(status, 0) << "the asking script and its shell carry the mark but do not count: " << out;
  EXPECT_EQ(out, "");

  // One of this run that left for a session of its own (its starter gone),
  // and one of another run on the same machine.
  int out_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  PeerProcess starter, theirs;
  PeerProcess::Io io;
  io.out_fd = out_pipe[1];
  io.environment = {"LC_TEST_RUN=" + mark, "LC_TEST_STAGE=unit"};
  ASSERT_TRUE(starter.Start({"sh", "-c", "setsid sleep 301 >/dev/null 2>&1 & echo $!"}, io));
  close(out_pipe[1]);
  char text[32] = {0};
  ASSERT_GT(read(out_pipe[0], text, sizeof text - 1), 0);
  close(out_pipe[0]);
  KillAtEnd left;
  left.pid = pid_t(std::atol(text));
  ASSERT_GT(left.pid, 0);
  for (int i = 0; i < 100 && getsid(left.pid) != left.pid; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(getsid(left.pid), left.pid);
  starter.Stop();  // its process group goes; the sleep has left it
  PeerProcess::Io other;
  other.environment = {"LC_TEST_RUN=" + mark + "-other", "LC_TEST_STAGE=unit"};
  ASSERT_TRUE(theirs.Start({"sleep", "302"}, other));

  out = Ask(mark, "", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, std::to_string(left.pid) + " (stage unit): sleep 301\n");
  EXPECT_TRUE(Running(left.pid)) << "listing alone ends nothing";

  out = Ask(mark, "--end", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("sleep 301"), std::string::npos) << out;
  EXPECT_TRUE(WaitGone(left.pid));
  EXPECT_TRUE(Running(theirs.pid())) << "another run's process is left alone";

  out = Ask(mark, "", &status);
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
