// A PulseAudio user daemon for a test: its own runtime folder and home, as
// on a desktop, the native protocol on a socket in that folder and the
// modules the test loads; pactl against it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

// Whether `pactl args` succeeds, against the server this process's
// environment names.
inline bool Pactl(const std::string& args) { return system(("pactl " + args + " >/dev/null 2>&1").c_str()) == 0; }

// What `pactl args` prints.
inline std::string PactlOutput(const std::string& args) {
  std::string out;
  if (FILE* f = popen(("pactl " + args + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof(buf), f)) out += buf;
    pclose(f);
  }
  return out;
}

class PulseDaemon {
 public:
  // Makes root/run (mode 700) and root/home; with `pulseDefault`, a
  // .asoundrc in that home that takes ALSA's default PCM and control
  // through the pulse plug-in.
  bool Prepare(const std::string& root, bool pulseDefault) {
    run = root + "/run";
    home = root + "/home";
    log = root + "/pulse.log";
    server = "unix:" + run + "/native";
    if (system(("mkdir -p '" + run + "' '" + home + "' && chmod 700 '" + run + "'").c_str()) != 0) return false;
    if (pulseDefault) {
      std::ofstream(home + "/.asoundrc") << "pcm.!default {\n  type pulse\n"
                                            "  hint { show on description \"Default ALSA Output (PulseAudio)\" }\n}\n"
                                            "ctl.!default { type pulse }\n";
    }
    return true;
  }

  // What a process needs in its environment to reach this server.
  std::map<std::string, std::string> Env() const {
    return {{"HOME", home}, {"XDG_RUNTIME_DIR", run}, {"PULSE_SERVER", server}};
  }

  // Points this process (and what it starts) at this server alone.
  void Export() const {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("PULSE_SERVER", server.c_str(), 1);
    unsetenv("PULSE_SINK");
    unsetenv("PULSE_SOURCE");
  }

  // The daemon's command line, each of `modules` loaded after the socket.
  std::vector<std::string> Argv(const std::vector<std::string>& modules) const {
    std::vector<std::string> argv = {"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--use-pid-file=no", "--system=no", "--disable-shm=yes",
                                     "--log-target=file:" + log,
                                     "-L", "module-native-protocol-unix socket=" + run + "/native auth-anonymous=1"};
    for (const std::string& m : modules) {
      argv.push_back("-L");
      argv.push_back(m);
    }
    return argv;
  }

  // Starts the daemon with this process's environment.
  bool Spawn(const std::vector<std::string>& modules) {
    std::vector<std::string> argv = Argv(modules);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    return posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), environ) == 0;
  }

  // Whether all of `commands` (pactl's arguments) succeed in turn against
  // this server, tried every 100 ms for about 10 s.
  bool WaitUp(const std::vector<std::string>& commands) const {
    for (int i = 0; i < 100; ++i) {
      bool all = true;
      for (const std::string& c : commands) {
        if (!PactlHere(c)) {
          all = false;
          break;
        }
      }
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Whether `pactl args` succeeds against this server.
  bool PactlHere(const std::string& args) const {
    return system(("env PULSE_SERVER='" + server + "' HOME='" + home + "' pactl " + args + " >/dev/null 2>&1")
                      .c_str()) == 0;
  }

  // Ends a spawned daemon, one held with SIGSTOP too.
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }

  pid_t pid = -1;
  std::string run, home, server, log;
};

}  // namespace test_support
