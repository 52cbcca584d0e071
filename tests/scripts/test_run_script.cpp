// scripts/run.sh as a user runs it, each case under an Xvfb display of its
// own: two clients on one local server, each signed in with Enter in its
// sign-in window; Ctrl+C to one terminal ends only that terminal's client
// and closing the other ends the last one and the server;
// after everything is killed with SIGKILL the next run recovers; a prosody
// that does not listen is replaced, one slow to start is waited for; no
// password is in any process's arguments; unknown options get the usage
// text; and it runs without root where the packages are present.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peer_process.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

std::string Source() { return std::getenv("LC_SOURCE_DIR"); }
std::string Binary() { return std::getenv("LC_BINARY_DIR"); }

// What can be read of a file; a /proc file of a process that ends while it
// is read gives what came before the error (the stream would throw).
std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 100) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// What a shell command printed; its exit status in *status.
std::string Shell(const std::string& command, int* status = nullptr) { return ShellOutput(command, status); }

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The numbers of the running processes, each with its parent and command
// name (/proc/N/stat).
struct ProcessInfo {
  pid_t pid, parent;
  std::string name;
};
std::vector<ProcessInfo> Processes() {
  std::vector<ProcessInfo> all;
  DIR* dir = opendir("/proc");
  while (dirent* entry = dir ? readdir(dir) : nullptr) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string stat = ReadFile(std::string("/proc/") + entry->d_name + "/stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    long parent;
    rest >> state >> parent;
    if (state == 'Z') continue;
    all.push_back({pid_t(std::atol(entry->d_name)), pid_t(parent), stat.substr(open + 1, close - open - 1)});
  }
  if (dir) closedir(dir);
  return all;
}

bool Running(pid_t pid) {
  for (const ProcessInfo& p : Processes())
    if (p.pid == pid) return true;
  return false;
}

// How many prosody processes serve the server folder's configuration.
int ProsodiesServing(const std::string& server) {
  int count = 0;
  for (const ProcessInfo& p : Processes())
    if (ReadFile("/proc/" + std::to_string(p.pid) + "/cmdline").find(server + "/prosody.cfg.lua") != std::string::npos)
      ++count;
  return count;
}

// One entry of a running process's environment.
std::string EnvironmentOf(pid_t pid, const std::string& name) {
  const std::string env = ReadFile("/proc/" + std::to_string(pid) + "/environ");
  size_t at = 0;
  while (at < env.size()) {
    const size_t end = env.find('\0', at);
    const std::string entry = env.substr(at, end - at);
    if (entry.compare(0, name.size() + 1, name + "=") == 0) return entry.substr(name.size() + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    root_ = folder_.path();
    ASSERT_EQ(mkdir((root_ + "/home").c_str(), 0700), 0);
    // The user's runtime folder, with their sound server's socket.
    user_run_ = root_ + "/user-run";
    ASSERT_EQ(mkdir(user_run_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((user_run_ + "/pulse").c_str(), 0700), 0);
    sound_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string native = user_run_ + "/pulse/native";
    ASSERT_LT(native.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", native.c_str());
    ASSERT_EQ(bind(sound_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(sound_, 4), 0);
    srv_ = root_ + "/data/parlavo/server";
    // The programs a shell script may hand data to, each behind a stand-in
    // that writes down its arguments: a password passed to one shows even
    // when the process is gone before anyone looks at /proc.
    ASSERT_EQ(mkdir((root_ + "/shim").c_str(), 0700), 0);
    std::ofstream(root_ + "/shim/argv-log")
        << "#!/bin/sh\nprintf '%s\\n' \"$0 $*\" >> '" << ArgvLog() << "'\nexec /usr/bin/\"${0##*/}\" \"$@\"\n";
    ASSERT_EQ(chmod((root_ + "/shim/argv-log").c_str(), 0700), 0);
    for (const char* name : {"python3", "openssl", "sed", "awk", "grep", "tr", "cat", "setsid", "flock", "env"})
      ASSERT_EQ(symlink("argv-log", (root_ + "/shim/" + name).c_str()), 0);
    StartDisplay();
  }

  std::string ArgvLog() const { return root_ + "/argv.log"; }

  void TearDown() override {
    for (auto& run : runs_) {
      if (run->Exited()) continue;
      kill(-run->pid(), SIGINT);
      WaitFor([&] { return run->Exited(); }, 40000);
      run->Stop();
    }
    ServerScript("ls_stop " + Quote(srv_));
    probe_.Stop();
    display_.Stop();
    if (sound_ >= 0) close(sound_);
    if (HasFailure()) {
      for (size_t i = 0; i < runs_.size(); ++i)
        std::fprintf(stderr, "--- run %zu:\n%s\n", i + 1, ReadFile(RunOutput(i)).c_str());
      std::fprintf(stderr, "--- keeper:\n%s\n", ReadFile(srv_ + "/keeper.log").c_str());
    }
  }

  void StartDisplay() {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    PeerProcess::Io io;
    io.out_fd = out[1];
    io.errors = root_ + "/xvfb.err";
    ASSERT_TRUE(display_.Start({"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1280x900x24", "-nolisten", "tcp"}, io))
        << "Xvfb is needed";
    close(out[1]);
    std::string number;
    char c;
    while (number.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) number += c;
    close(out[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display: " << ReadFile(root_ + "/xvfb.err");
    display_name_ = ":" + number.substr(0, number.find('\n'));
  }

  // Runs shell text with the local-server functions loaded.
  std::string ServerScript(const std::string& text, int* status = nullptr) {
    return Shell("bash -c " + Quote("source " + Source() + "/scripts/local_server.sh && " + text) + " 2>&1",
                 status);
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {"HOME=" + root_ + "/home",   "XDG_DATA_HOME=" + root_ + "/data",
                                    "XDG_RUNTIME_DIR=" + user_run_, "DISPLAY=" + display_name_,
                                    "QT_QPA_PLATFORM",            "QT_QUICK_BACKEND=software",
                                    "PARLAVO_AUDIO=virtual",      "LC_BUILD_DIR=" + Binary(),
                                    "LC_RUN_BUILD=" + std::string(as_user_ ? "1" : "0"), "PULSE_SERVER",
                                    "PIPEWIRE_RUNTIME_DIR",       "WAYLAND_DISPLAY",
                                    "PATH=" + root_ + "/shim:" + std::getenv("PATH")};
    if (as_user_) env.insert(env.end(), {"USER=nobody", "LOGNAME=nobody", "SUDO_USER", "SUDO_UID"});
    return env;
  }

  // From here on run.sh runs as an unprivileged user (nobody, with the
  // test's home and runtime folders as its own) and builds as a user would
  // (the build itself stands in: it writes down that it was asked); the
  // programs that install or raise rights are stand-ins that write down
  // their calls and fail.
  void AsUnprivilegedUser() {
    for (const char* name : {"apt-get", "apt", "aptitude", "sudo", "su", "pkexec", "doas", "cmake"}) {
      std::ofstream(root_ + "/shim/" + name) << "#!/bin/sh\nprintf '%s\\n' \"$0 $*\" >> '" << PrivilegedLog()
                                             << "'\n" << (std::string(name) == "cmake" ? "exit 0" : "exit 1") << "\n";
      ASSERT_EQ(chmod((root_ + "/shim/" + name).c_str(), 0755), 0);
    }
    int status = -1;
    Shell("chown -R " + std::to_string(kUser) + ":" + std::to_string(kUser) + " " + Quote(root_) + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    // The tree and the build must be open to other users, as a checkout in
    // a home folder is to its owner.
    Shell("setpriv --reuid=" + std::to_string(kUser) + " --regid=" + std::to_string(kUser) + " --clear-groups -- " +
              "test -r " + Quote(Source() + "/scripts/run.sh") + " -a -x " + Quote(Binary() + "/bin/Parlavo"),
          &status);
    ASSERT_EQ(status, 0) << "user " << kUser << " cannot read " << Source() << " or run " << Binary() << "/bin/Parlavo";
    as_user_ = true;
  }
  std::string PrivilegedLog() const { return root_ + "/privileged.log"; }
  static constexpr uid_t kUser = 65534;
  static uid_t OwnerOf(pid_t pid) {
    struct stat st;
    return stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
  }

  std::string RunOutput(size_t i) const { return root_ + "/run-" + std::to_string(i + 1) + ".out"; }

  // Starts run.sh in a process group of its own, as a terminal runs it.
  PeerProcess& Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"bash", Source() + "/scripts/run.sh"};
    if (as_user_)
      argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUser),
                                 "--clear-groups", "--"});
    argv.insert(argv.end(), args.begin(), args.end());
    PeerProcess::Io io;
    io.output = RunOutput(runs_.size());
    io.environment = Environment();
    runs_.push_back(std::make_unique<PeerProcess>());
    EXPECT_TRUE(runs_.back()->Start(argv, io));
    return *runs_.back();
  }

  // The client a run started (its child named Parlavo).
  pid_t ClientOf(const PeerProcess& run) {
    pid_t client = -1;
    WaitFor([&] {
      for (const ProcessInfo& p : Processes())
        if (p.parent == run.pid() && p.name == "Parlavo") client = p.pid;
      return client > 0;
    }, 60000);
    return client;
  }

  std::string AgentLog(int n) const {
    return ReadFile(root_ + "/data/parlavo/home-demo" + std::to_string(n) + "/.parlavo/logs/agent.log");
  }
  int SignIns(int n) const {
    const std::string log = AgentLog(n), line = "sign-in demo" + std::to_string(n) + "@localhost: 0";
    int count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  }

  // Presses Enter in the client's sign-in window, as the user does, until
  // the agent reports one more successful sign-in.
  ::testing::AssertionResult SignIn(int n, pid_t client) {
    const int before = SignIns(n);
    const std::string xdo = "DISPLAY=" + display_name_ + " xdotool ";
    for (int attempt = 0; attempt < 6; ++attempt) {
      std::string window;
      WaitFor([&] {
        std::istringstream found(Shell(xdo + "search --onlyvisible --pid " + std::to_string(client) +
                                       " --name Login 2>/dev/null"));
        found >> window;
        return !window.empty();
      }, 30000);
      if (window.empty()) return ::testing::AssertionFailure() << "no sign-in window of demo" << n;
      Shell(xdo + "windowfocus --sync " + window + " key Return 2>&1");
      if (WaitFor([&] { return SignIns(n) > before; }, 15000)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "demo" << n << " did not sign in:\n" << AgentLog(n);
  }

  pid_t ServerPid() const { return pid_t(std::atol(ReadFile(srv_ + "/prosody.pid").c_str())); }
  int ServerPort() const { return std::atoi(ReadFile(srv_ + "/port").c_str()); }
  std::string Password(int n) const {
    std::smatch m;
    const std::string text = ReadFile(srv_ + "/demo-passwords");
    return std::regex_search(text, m, std::regex("demo" + std::to_string(n) + " (\\S+)")) ? m[1].str() : "";
  }
  // The stored (scrambled) password of demo account N.
  std::string StoredPassword(int n) const {
    std::smatch m;
    const std::string text = ReadFile(root_ + "/data/parlavo/home-demo" + std::to_string(n) + "/.parlavo/parlavorc");
    return std::regex_search(text, m, std::regex("\"password\": \"([0-9a-f]+)\"")) ? m[1].str() : "";
  }

  // The processes whose argument lists hold `secret`.
  std::vector<std::string> ArgumentsHolding(const std::string& secret) {
    std::vector<std::string> found;
    for (const ProcessInfo& p : Processes()) {
      std::string cmdline = ReadFile("/proc/" + std::to_string(p.pid) + "/cmdline");
      if (cmdline.find(secret) != std::string::npos) {
        for (char& c : cmdline)
          if (c == '\0') c = ' ';
        found.push_back(std::to_string(p.pid) + ": " + cmdline);
      }
    }
    return found;
  }

  // A client that is not ours signs in as demo account N and reports
  // whether it sees `jid` online.
  ::testing::AssertionResult SeesOnline(int n, const std::string& jid) {
    probe_.Stop();
    PeerProcess::Io io;
    io.output = root_ + "/probe.out";
    int in[2];
    if (pipe(in) != 0) return ::testing::AssertionFailure() << "pipe";
    io.in_fd = in[0];
    const bool started =
        probe_.Start({"/usr/bin/python3", Source() + "/tests/platform/agent/local_server/demo_peer.py",
                      "demo" + std::to_string(n) + "@localhost", Password(n), std::to_string(ServerPort()),
                      srv_ + "/ca.pem"},
                     io);
    close(in[0]);
    const bool seen = started && WaitFor([&] {
      return ReadFile(io.output).find("presence " + jid + " online") != std::string::npos;
    }, 20000);
    close(in[1]);
    probe_.Stop();
    if (seen) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << jid << " not seen online:\n" << ReadFile(io.output);
  }

  ::testing::AssertionResult EndsWith(PeerProcess& run, int expected, int ms) {
    int status = -1;
    if (!WaitFor([&] { return run.Exited(&status); }, ms))
      return ::testing::AssertionFailure() << "run.sh still runs after " << ms << " ms";
    if (WIFEXITED(status) && WEXITSTATUS(status) == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "run.sh ended with wait status " << status;
  }

  bool ServerStops(int ms) {
    return WaitFor([&] {
      int status = 0;
      ServerScript("ls_running " + Quote(srv_), &status);
      return status != 0;
    }, ms);
  }

  TempFolder folder_{"lc-run"};
  bool as_user_ = false;
  std::string root_, user_run_, srv_, display_name_;
  int sound_ = -1;
  PeerProcess display_, probe_;
  std::vector<std::unique_ptr<PeerProcess>> runs_;
};

TEST_F(RunScript, TwoClientsShareOneServerAndCtrlCEndsOnlyItsOwnTerminalsClient) {
  PeerProcess& first = Run({});
  const pid_t one = ClientOf(first);
  ASSERT_GT(one, 0) << ReadFile(RunOutput(0));
  ASSERT_TRUE(SignIn(1, one));
  const pid_t server = ServerPid();
  PeerProcess& second = Run({"--second"});
  const pid_t two = ClientOf(second);
  ASSERT_GT(two, 0) << ReadFile(RunOutput(1));
  ASSERT_TRUE(SignIn(2, two));
  EXPECT_EQ(ServerPid(), server) << "the second run uses the first one's server";
  const int prosodies = ProsodiesServing(srv_);
  EXPECT_EQ(prosodies, 1);

  // The server and each client run in a session of their own.
  for (pid_t p : {server, one, two}) EXPECT_EQ(getsid(p), p) << p;
  // The first client keeps the user's runtime folder, where their sound
  // server is; the second has its own, pointed at the same sound server.
  EXPECT_EQ(EnvironmentOf(one, "XDG_RUNTIME_DIR"), user_run_);
  EXPECT_NE(EnvironmentOf(two, "XDG_RUNTIME_DIR"), user_run_);
  EXPECT_EQ(EnvironmentOf(two, "PULSE_SERVER"), "unix:" + user_run_ + "/pulse/native");

  for (int n : {1, 2}) {
    ASSERT_FALSE(Password(n).empty());
    ASSERT_FALSE(StoredPassword(n).empty());
    for (const std::string& secret : {Password(n), StoredPassword(n)}) {
      const std::vector<std::string> found = ArgumentsHolding(secret);
      EXPECT_TRUE(found.empty()) << "demo" << n << "'s password in the arguments of " << found.front();
      const std::string calls = ReadFile(ArgvLog());
      EXPECT_FALSE(calls.empty());
      EXPECT_EQ(calls.find(secret), std::string::npos) << "demo" << n << "'s password passed to a program:\n" << calls;
    }
  }

  // Ctrl+C in the first terminal: its client quits, nothing else moves.
  kill(-first.pid(), SIGINT);
  EXPECT_TRUE(EndsWith(first, 0, 60000));
  EXPECT_TRUE(WaitFor([&] { return !Running(one); }, 10000));
  EXPECT_TRUE(Running(two));
  EXPECT_TRUE(Running(second.pid()));
  EXPECT_TRUE(Running(server));
  EXPECT_TRUE(SeesOnline(1, "demo2@localhost")) << "the second client stays signed in";
  EXPECT_NE(ReadFile(RunOutput(0)).find("run: ending demo1's client"), std::string::npos);

  // The second terminal is closed; the last client out stops the server.
  kill(-second.pid(), SIGHUP);
  EXPECT_TRUE(EndsWith(second, 0, 60000));
  EXPECT_TRUE(ServerStops(10000));
}

TEST_F(RunScript, AfterBothAreKilledWithSigkillTheNextRunRecovers) {
  PeerProcess& first = Run({});
  const pid_t one = ClientOf(first);
  ASSERT_GT(one, 0) << ReadFile(RunOutput(0));
  ASSERT_TRUE(SignIn(1, one));
  PeerProcess& second = Run({"--second"});
  const pid_t two = ClientOf(second);
  ASSERT_GT(two, 0) << ReadFile(RunOutput(1));
  ASSERT_TRUE(SignIn(2, two));

  for (pid_t p : {first.pid(), second.pid(), one, two}) kill(p, SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return first.Exited() && second.Exited(); }, 10000));
  EXPECT_TRUE(ServerStops(15000)) << "no client runs any more";

  PeerProcess& again = Run({});
  const pid_t three = ClientOf(again);
  ASSERT_GT(three, 0) << ReadFile(RunOutput(2));
  ASSERT_TRUE(SignIn(1, three));
  kill(-again.pid(), SIGINT);
  EXPECT_TRUE(EndsWith(again, 0, 60000));
  EXPECT_TRUE(ServerStops(10000));
}

TEST_F(RunScript, AProsodyThatDoesNotListenIsStoppedAndStartedAgain) {
  int status = -1;
  ServerScript("ls_setup " + Quote(srv_), &status);
  ASSERT_EQ(status, 0);
  // Another program took the server's port, and a prosody started then runs
  // on without listening.
  const int port = ServerPort();
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 4), 0);
  ServerScript("ls_launch " + Quote(srv_), &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(srv_ + "/prosody.log").find("Failed to open server port") != std::string::npos; },
                      20000));
  const pid_t stale = ServerPid();
  ASSERT_TRUE(Running(stale));

  PeerProcess& run = Run({});
  const pid_t one = ClientOf(run);
  ASSERT_GT(one, 0) << ReadFile(RunOutput(0));
  ASSERT_TRUE(SignIn(1, one));
  EXPECT_NE(ReadFile(RunOutput(0)).find("does not listen on port " + std::to_string(port)), std::string::npos)
      << ReadFile(RunOutput(0));
  EXPECT_FALSE(Running(stale));
  EXPECT_NE(ServerPort(), port);
  close(holder);
}

// Where the packages are present run.sh needs no root: as nobody it checks
// them (installing nothing, raising no rights), builds, starts the server,
// which listens, and the client, which signs in; Ctrl+C ends both.
TEST_F(RunScript, RunsWithoutRootWhereThePackagesArePresent) {
  AsUnprivilegedUser();
  PeerProcess& run = Run({});
  const pid_t one = ClientOf(run);
  ASSERT_GT(one, 0) << ReadFile(RunOutput(0));
  EXPECT_EQ(OwnerOf(one), kUser);
  EXPECT_EQ(OwnerOf(ServerPid()), kUser);
  int status = -1;
  ServerScript("ls_accepts " + std::to_string(ServerPort()), &status);
  EXPECT_EQ(status, 0) << "the server does not listen on " << ServerPort();
  ASSERT_TRUE(SignIn(1, one));
  const std::string calls = ReadFile(PrivilegedLog());
  // The build goes to the build folder named, an absolute one too.
  const size_t build = calls.find("/shim/cmake --build ");
  ASSERT_NE(build, std::string::npos) << "no build was asked for:\n" << calls;
  std::istringstream words(calls.substr(build + 20));
  std::string folder;
  words >> folder;
  EXPECT_EQ(std::filesystem::weakly_canonical(folder), std::filesystem::weakly_canonical(Binary())) << calls;
  for (const char* name : {"apt-get", "apt", "aptitude", "sudo", "su", "pkexec", "doas"})
    EXPECT_EQ(calls.find(std::string("/shim/") + name + " "), std::string::npos) << name << " was called:\n" << calls;
  kill(-run.pid(), SIGINT);
  EXPECT_TRUE(EndsWith(run, 0, 60000));
  EXPECT_TRUE(ServerStops(10000));
}

// A launch that takes a while to become prosody, its pid file named in the
// configuration emptied meanwhile (as prosody rewrites its own), is waited
// for: the server comes up once, on the port its clients know.
TEST(LocalServerStart, AServerSlowToBecomeProsodyStartsOnceOnItsOwnPort) {
  TempFolder folder("lc-run");
  const std::string srv = folder.path() + "/server", slow = folder.path() + "/slow-prosody";
  // Its command line names no configuration until prosody's own does.
  std::ofstream(slow) << "#!/bin/sh\n"
                         "pidfile=$(sed -n 's/^pidfile = \"\\(.*\\)\"$/\\1/p' \"$2\")\n"
                         ": > \"$pidfile\"\n"
                         "CFG=\"$2\" exec bash -c 'sleep 1.5; exec /usr/bin/prosody --config \"$CFG\" -F'\n";
  ASSERT_EQ(chmod(slow.c_str(), 0700), 0);
  const std::string script = "source " + Quote(Source() + "/scripts/local_server.sh") + " && ";
  int status = -1;
  Shell("bash -c " + Quote(script + "ls_setup " + Quote(srv)) + " 2>&1", &status);
  ASSERT_EQ(status, 0);
  const std::string port = ReadFile(srv + "/port");
  const std::string out = Shell("LS_PROSODY=" + Quote(slow) + " LS_CONFD=/nonexistent bash -c " +
                                    Quote(script + "ls_start " + Quote(srv) + " && ls_listens " + Quote(srv)) + " 2>&1",
                                &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(ReadFile(srv + "/port"), port) << out;
  EXPECT_EQ(out.find("started again"), std::string::npos) << out;
  const int prosodies = ProsodiesServing(srv);
  EXPECT_EQ(prosodies, 1);
  Shell("bash -c " + Quote(script + "ls_stop " + Quote(srv)));
  EXPECT_TRUE(WaitFor([&] { return ProsodiesServing(srv) == 0; }, 10000));
}

TEST(RunScriptOptions, UnknownOptionsAreAnsweredWithTheUsageText) {
  TempFolder folder("lc-run");
  const std::string env = "HOME=" + folder.path() + " XDG_DATA_HOME=" + folder.path() + "/data LC_RUN_BUILD=0 ";
  struct Case {
    const char* args;
    int status;
  } cases[] = {
      {"--bogus", 2}, {"-x", 2}, {"--server", 2}, {"--server --second", 2}, {"--second --server host", 2},
      {"--second --second", 2}, {"extra", 2}, {"--help", 0}, {"-h", 0},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::string out =
        Shell(env + "bash " + Source() + "/scripts/run.sh " + c.args + " 2>&1 </dev/null", &status);
    EXPECT_EQ(status, c.status) << c.args << ": " << out;
    EXPECT_NE(out.find("usage: scripts/run.sh"), std::string::npos) << c.args << ": " << out;
    EXPECT_EQ(out.find("run: server"), std::string::npos) << c.args << ": nothing is started";
  }
  struct stat st;
  EXPECT_NE(stat((folder.path() + "/data").c_str(), &st), 0) << "no server folder was made";
}

}  // namespace
