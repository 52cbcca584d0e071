#pragma once

// A peer program a test runs (a server, a proxy, a scripted client), bound
// to the test process: it runs in a process group of its own, and a small
// watcher process ends that whole group when the test process ends, however
// it ends (a failed assertion, a crash, a time-out, a signal). Stop() ends
// the group at once: SIGTERM, then SIGKILL after a grace time.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

// What the peer's standard streams are: files (stderr into the output
// file unless it has one of its own) or the test's descriptors (pipes).
// Every other descriptor is closed in the peer.
struct PeerIo {
  std::string output;
  std::string errors;
  bool append = false;
  int in_fd = -1;
  int out_fd = -1;  // stdout and stderr, unless err_fd is set
  int err_fd = -1;
  // "NAME=value" entries over the test's own environment ("NAME=" empties
  // one, "NAME" alone removes it).
  std::vector<std::string> environment;
};

class PeerProcess {
 public:
  using Io = PeerIo;

  PeerProcess() = default;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess() { Stop(); }

  // argv[0] is looked up in PATH. False when nothing could be started.
  bool Start(const std::vector<std::string>& argv, const Io& io = Io()) {
    Stop();
    if (argv.empty()) return false;
    // Everything the children use is made before the forks: only calls that
    // are safe in the child of a threaded process follow them.
    std::vector<std::string> args = argv;
    std::vector<char*> list;
    for (std::string& a : args) list.push_back(&a[0]);
    list.push_back(nullptr);
    std::vector<std::string> env_text = Environment(io.environment);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(&e[0]);
    env.push_back(nullptr);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (io.append ? O_APPEND : O_TRUNC);
    int out = io.out_fd, err = io.err_fd >= 0 ? io.err_fd : io.out_fd;
    int opened_out = -1, opened_err = -1;
    if (!io.output.empty()) out = opened_out = open(io.output.c_str(), flags, 0644);
    if (!io.errors.empty()) err = opened_err = open(io.errors.c_str(), flags, 0644);
    else if (!io.output.empty()) err = out;
    int life[2];
    if (pipe2(life, O_CLOEXEC) != 0) {
      CloseIfOpen(opened_out);
      CloseIfOpen(opened_err);
      return false;
    }
    const pid_t test = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      setpgid(0, 0);
      if (io.in_fd >= 0) dup2(io.in_fd, 0);
      if (out >= 0) dup2(out, 1);
      if (err >= 0) dup2(err, 2);
      close_range(3, UINT_MAX, 0);
      // The test may have gone between the fork and here.
      if (getppid() != test) _exit(127);
      execvpe(list[0], list.data(), env.data());
      _exit(127);
    }
    CloseIfOpen(opened_out);
    CloseIfOpen(opened_err);
    if (m_pid < 0) {
      close(life[0]);
      close(life[1]);
      m_pid = -1;
      return false;
    }
    setpgid(m_pid, m_pid);  // set on both sides: no window without a group
    m_group = m_pid;
    m_watcher = fork();
    if (m_watcher == 0) Watch(life[0], m_pid);
    close(life[0]);
    m_life = life[1];
    return true;
  }

  pid_t pid() const { return m_pid; }
  bool started() const { return m_pid > 0; }

  // True once the peer has ended (it is then reaped); its wait status in
  // *status.
  bool Exited(int* status = nullptr) {
    if (m_pid <= 0) return true;
    int s = 0;
    if (waitpid(m_pid, &s, WNOHANG) != m_pid) return false;
    m_pid = -1;
    if (status) *status = s;
    EndGroup();
    return true;
  }

  // A signal to the peer itself (SIGSTOP to pause it, and the like).
  void Signal(int sig) const {
    if (m_pid > 0) kill(m_pid, sig);
  }

  // Ends the peer and everything in its group; waits up to grace_ms for
  // them to end on SIGTERM. Answers whether the peer ended on SIGTERM.
  bool Stop(int grace_ms = 3000) {
    bool clean = true;
    if (m_pid > 0) {
      kill(-m_pid, SIGCONT);
      kill(-m_pid, SIGTERM);
      bool reaped = false;
      for (int waited = 0; waited < grace_ms && !(reaped = waitpid(m_pid, nullptr, WNOHANG) == m_pid); waited += 10)
        Sleep(10);
      if (!reaped) {
        clean = false;
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
      }
      m_pid = -1;
    }
    EndGroup();
    return clean;
  }

 private:
  static std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e, name = name_of(entry);
      bool changed = false;
      for (const std::string& c : changes) changed = changed || name_of(c) == name;
      if (!changed) result.push_back(entry);
    }
    for (const std::string& c : changes)
      if (c.find('=') != std::string::npos) result.push_back(c);
    return result;
  }
  static void CloseIfOpen(int fd) {
    if (fd >= 0) close(fd);
  }
  static void Sleep(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
  }
  static bool GroupAlive(pid_t group) { return kill(-group, 0) == 0 || errno == EPERM; }

  // The watcher: waits for the end of the test process (the last copy of
  // the life pipe's write end closes) or for Stop(), then ends the group.
  [[noreturn]] static void Watch(int life, pid_t group) {
    setpgid(0, 0);  // signals to the test's group (Ctrl+C) do not reach it
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) signal(sig, SIG_IGN);
    dup2(life, 0);
    close_range(1, UINT_MAX, 0);
    char byte;
    for (;;) {
      const ssize_t n = read(0, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    kill(-group, SIGCONT);
    kill(-group, SIGTERM);
    for (int waited = 0; waited < 3000 && GroupAlive(group); waited += 20) Sleep(20);
    kill(-group, SIGKILL);
    _exit(0);
  }

  // Members of the group that outlived its leader go too, and the watcher
  // (its work is done; it would wait for their zombies to be reaped).
  void EndGroup() {
    if (m_group > 0) kill(-m_group, SIGKILL);
    m_group = -1;
    if (m_life >= 0) {
      close(m_life);
      m_life = -1;
    }
    if (m_watcher > 0) {
      kill(m_watcher, SIGKILL);
      waitpid(m_watcher, nullptr, 0);
      m_watcher = -1;
    }
  }

  pid_t m_pid = -1;
  pid_t m_group = -1;
  pid_t m_watcher = -1;
  int m_life = -1;
};
