// Peers started through PeerProcess end with the test process however it
// ends, and Stop() ends every process of a peer's group.
#include "tests/support/peer_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

// Processes of group `group` that have not ended (zombies do not count).
int GroupMembers(pid_t group) {
  int n = 0;
  DIR* dir = opendir("/proc");
  if (!dir) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // Plain reads: a stream read throws when the process ends meanwhile.
    const int fd = open((std::string("/proc/") + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    const ssize_t got = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (got <= 0) continue;
    const std::string text(buffer, static_cast<size_t>(got));
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(text.substr(paren + 1));
    char state = 0;
    long ppid = 0, pgrp = 0;
    fields >> state >> ppid >> pgrp;
    if (pgrp == group && state != 'Z' && state != 'X') ++n;
  }
  closedir(dir);
  return n;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A shell with two children of its own: three processes in the group.
const std::vector<std::string> kFamily = {"sh", "-c", "sleep 300 & sleep 301 & wait"};

TEST(PeerProcess, StopEndsThePeerAndEveryProcessOfItsGroup) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    bool clean;
  } cases[] = {
      {"a peer that ends on SIGTERM", kFamily, true},
      {"a peer that ignores SIGTERM", {"sh", "-c", "trap '' TERM; sleep 300 & sleep 301 & wait"}, false},
  };
  for (const Case& c : cases) {
    PeerProcess peer;
    ASSERT_TRUE(peer.Start(c.argv)) << c.what;
    const pid_t group = peer.pid();
    ASSERT_TRUE(WaitFor([&] { return GroupMembers(group) == 3; }, 10000)) << c.what;
    EXPECT_EQ(peer.Stop(500), c.clean) << c.what;
    EXPECT_FALSE(peer.started());
    EXPECT_TRUE(WaitFor([&] { return GroupMembers(group) == 0; }, 5000)) << c.what << ": " << GroupMembers(group);
  }
}

TEST(PeerProcess, APeerThatEndsByItselfIsReapedWithItsStatusAndItsGroupEnds) {
  PeerProcess peer;
  ASSERT_TRUE(peer.Start({"sh", "-c", "sleep 300 & exit 3"}));
  const pid_t group = peer.pid();
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return peer.Exited(&status); }, 10000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_TRUE(WaitFor([&] { return GroupMembers(group) == 0; }, 5000)) << "the left-over sleep ends too";
}

TEST(PeerProcess, ItsStreamsGoWhereTheTestSays) {
  char dir[] = "/tmp/lc-peer-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string out = std::string(dir) + "/out.txt", err = std::string(dir) + "/err.txt";
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  PeerProcess::Io io;
  io.output = out;
  io.errors = err;
  io.in_fd = in[0];
  PeerProcess peer;
  ASSERT_TRUE(peer.Start({"sh", "-c", "read line; echo \"out $line\"; echo \"err $line\" >&2; ls /proc/self/fd"}, io));
  close(in[0]);
  ASSERT_EQ(write(in[1], "hello\n", 6), 6);
  close(in[1]);
  int status = -1;
  ASSERT_TRUE(WaitFor([&] { return peer.Exited(&status); }, 10000));
  EXPECT_EQ(status, 0);
  std::ifstream o(out), e(err);
  std::string o_text((std::istreambuf_iterator<char>(o)), std::istreambuf_iterator<char>());
  std::string e_text((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
  EXPECT_EQ(e_text, "err hello\n");
  // ls shows 0, 1, 2 and its own descriptor for the folder: nothing of the test's.
  EXPECT_EQ(o_text.substr(0, 10), "out hello\n");
  std::istringstream fds(o_text.substr(10));
  std::string fd;
  int count = 0;
  while (fds >> fd) ++count;
  EXPECT_LE(count, 4) << o_text;
  std::filesystem::remove_all(dir);
}

// A stand-in test process (a child of this one, in a group of its own)
// starts a peer family and ends the way the case says; the peer's group
// must be gone a few seconds later.
TEST(PeerProcess, EndsWhenTheTestProcessEndsHoweverItEnds) {
  struct Case {
    const char* what;
    bool paused;  // the peer stopped with SIGSTOP, as a test pausing its server does
    std::function<void(pid_t)> end;
  } cases[] = {
      {"killed with SIGKILL", false, [](pid_t test) { kill(test, SIGKILL); }},
      {"killed with SIGKILL while the peer is paused", true, [](pid_t test) { kill(test, SIGKILL); }},
      {"crashed (SIGSEGV)", false, [](pid_t test) { kill(test, SIGSEGV); }},
      {"Ctrl+C to its process group", false, [](pid_t test) { kill(-test, SIGINT); }},
      {"ended without stopping its peer", false, [](pid_t test) { kill(test, SIGUSR1); }},
  };
  for (const Case& c : cases) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
      setpgid(0, 0);
      signal(SIGUSR1, [](int) { _exit(0); });  // an exit that runs no destructor
      close(report[0]);
      auto* peer = new PeerProcess;
      if (!peer->Start(kFamily)) _exit(1);
      const pid_t group = peer->pid();
      if (write(report[1], &group, sizeof group) != sizeof group) _exit(1);
      for (;;) pause();
    }
    setpgid(test, test);
    close(report[1]);
    pid_t group = -1;
    ASSERT_EQ(read(report[0], &group, sizeof group), ssize_t(sizeof group)) << c.what;
    close(report[0]);
    ASSERT_TRUE(WaitFor([&] { return GroupMembers(group) == 3; }, 10000)) << c.what;
    if (c.paused) kill(group, SIGSTOP);
    c.end(test);
    int status;
    ASSERT_EQ(waitpid(test, &status, 0), test) << c.what;
    EXPECT_TRUE(WaitFor([&] { return GroupMembers(group) == 0; }, 10000))
        << c.what << ": " << GroupMembers(group) << " processes of the peer left";
    kill(-group, SIGKILL);
  }
}

}  // namespace
