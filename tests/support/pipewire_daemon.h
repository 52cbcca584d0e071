// A PipeWire session for a test, as on a desktop that runs PipeWire: the
// daemon, its session manager and its PulseAudio server in a runtime folder
// of their own, so that pactl, PulseAudio clients and ALSA's pulse plug-in
// reach it as they reach a PulseAudio daemon.
#pragma once

#include <fcntl.h>

#include "tests/support/pulse_daemon.h"

namespace test_support {

class PipeWireDaemon : public PulseDaemon {
 public:
  bool Prepare(const std::string& root, bool pulseDefault) {
    if (!PulseDaemon::Prepare(root, pulseDefault)) return false;
    server = "unix:" + run + "/pulse/native";
    log = root + "/pipewire.log";
    return true;
  }

  // Starts a session bus (the session manager needs one) and the three
  // programs with this process's environment (Export first) and the bus's
  // address, which goes into this process's environment too; once the
  // PulseAudio side answers, loads each of `modules`.
  bool Spawn(const std::vector<std::string>& modules) {
    const std::string bus = run + "/bus", address = "--address=unix:path=" + bus;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
    const std::vector<std::vector<std::string>> programs = {
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", address},
        {"/usr/bin/pipewire"},
        {"/usr/bin/wireplumber"},
        {"/usr/bin/pipewire-pulse"}};
    for (const auto& program : programs) {
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      posix_spawn_file_actions_adddup2(&fa, 1, 2);
      std::vector<char*> argv;
      for (const std::string& a : program) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      pid_t p = -1;
      const int e = posix_spawn(&p, argv[0], &fa, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&fa);
      if (e != 0) return false;
      pids.push_back(p);
      // Each connects to the one before: the bus's socket, then the daemon's.
      const std::string wait = pids.size() == 1 ? bus : pids.size() == 2 ? run + "/pipewire-0" : "";
      for (int i = 0; i < 100 && !wait.empty() && access(wait.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = pids.back();
    if (!WaitUp({"info"})) return false;
    for (const std::string& m : modules)
      if (!PactlHere("load-module " + m)) return false;
    return true;
  }

  void Stop() {
    for (auto it = pids.rbegin(); it != pids.rend(); ++it) {
      kill(*it, SIGCONT);
      kill(*it, SIGTERM);
      waitpid(*it, nullptr, 0);
    }
    pids.clear();
    pid = -1;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  std::vector<pid_t> pids;
};

}  // namespace test_support
