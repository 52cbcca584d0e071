#pragma once

// An ejabberd server for one test, private to it: a temporary folder with
// its own ejabberd.yml and ejabberdctl.cfg, spool and logs, a test CA and
// server certificate, its own Erlang node name and cookie, distribution on
// a port of its own (no epmd), the client port on loopback, and the default
// chat-room service (mod_muc with default options but for its rooms'
// history, conference.localhost).
// Accounts are registered with ejabberdctl; LC_EJABBERD_DEBUG set logs
// every stanza. The server runs in the
// foreground and is stopped by the process it started, also when the test
// process ends without getting there.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/free_tcp_port.h"
#include "tests/support/listening_port.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_certificates.h"

namespace xmpp_test {

class EjabberdServer {
 public:
  static constexpr const char* kControl = "/usr/sbin/ejabberdctl";
  // The package's script runs only as root or as this user.
  static constexpr const char* kUser = "ejabberd";
  // The texts each chat room keeps.
  static constexpr int kRoomHistory = 200;

  ~EjabberdServer() { Stop(); }

  // Adds the administration commands (ad-hoc "add-user", "delete-user", ...)
  // with `user`@localhost as the server's administrator, at the next start.
  void EnableAdminCommands(const std::string& user) { admin_ = user; }

  ::testing::AssertionResult Start(const std::map<std::string, std::string>& accounts) {
    if (access(kControl, X_OK) != 0)
      return ::testing::AssertionFailure() << "ejabberd is not installed at " << kControl;
    passwd* user = getpwnam(kUser);
    if (getuid() != 0 && (!user || getuid() != user->pw_uid))
      return ::testing::AssertionFailure() << "ejabberdctl runs only as root or " << kUser;
    char tmpl[] = "/tmp/lc-ejabberd-XXXXXX";
    if (!mkdtemp(tmpl)) return ::testing::AssertionFailure() << "no temporary folder";
    dir_ = tmpl;
    if (!test_support::MakeTestCertificates(dir_, "localhost"))
      return ::testing::AssertionFailure() << "openssl could not make the test certificates";
    if (std::system(("mkdir -p '" + dir_ + "/spool' '" + dir_ + "/logs'").c_str()) != 0)
      return ::testing::AssertionFailure() << "mkdir";
    // A free port may be taken again before ejabberd binds it: then another.
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = uint16_t(test_support::FreeTcpPort());
      dist_port_ = uint16_t(test_support::FreeTcpPort());
      if (port_ == 0 || dist_port_ == 0 || port_ == dist_port_) continue;
      WriteConfiguration();
      PeerProcess::Io io;
      io.output = dir_ + "/foreground.txt";
      if (!peer_.Start(Control({"foreground"}), io))
        return ::testing::AssertionFailure() << "ejabberdctl did not start";
      if (WaitListening()) break;
      if (peer_.Exited() && Log().find("eaddrinuse") == std::string::npos)
        return ::testing::AssertionFailure() << "ejabberd exited; see " << dir_ << "\n" << Log();
      peer_.Stop(5000);
    }
    if (!peer_.started() || peer_.Exited())
      return ::testing::AssertionFailure() << "ejabberd did not listen; see " << dir_;
    for (const auto& a : accounts) {
      std::string out;
      if (!Ctl({"register", a.first, "localhost", a.second}, &out))
        return ::testing::AssertionFailure() << "ejabberdctl register " << a.first << ": " << out;
    }
    return ::testing::AssertionSuccess();
  }

  // Two local users in each other's rosters, both subscribed.
  ::testing::AssertionResult AddContacts(const std::string& one, const std::string& other) const {
    for (auto pair : {std::make_pair(one, other), std::make_pair(other, one)}) {
      std::string out;
      if (!Ctl({"add_rosteritem", pair.first, "localhost", pair.second, "localhost", pair.second,
                "", "both"},
               &out))
        return ::testing::AssertionFailure()
               << "ejabberdctl add_rosteritem " << pair.first << ": " << out;
    }
    return ::testing::AssertionSuccess();
  }

  void Stop() {
    peer_.Stop(5000);
    if (!dir_.empty() && !::testing::Test::HasFailure()) {
      if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) {
      }
      dir_.clear();
    }
  }

  // Runs one ejabberdctl command against this node; its output into `out`.
  bool Ctl(const std::vector<std::string>& words, std::string* out = nullptr) const {
    const std::string file = dir_ + "/ctl-" + std::to_string(++ctl_runs_) + ".txt";
    PeerProcess ctl;
    PeerProcess::Io io;
    io.output = file;
    if (!ctl.Start(Control(words), io)) return false;
    int status = -1;
    for (int waited = 0; waited < 30000 && !ctl.Exited(&status); waited += 50)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream f(file);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (out) *out = text;
    return status == 0;
  }

  std::string Log() const {
    std::string all;
    for (const char* name : {"/logs/ejabberd.log", "/logs/error.log", "/foreground.txt"}) {
      std::ifstream f(dir_ + name);
      all += std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return all;
  }

  uint16_t port() const { return port_; }
  std::string ca_file() const { return dir_ + "/ca.pem"; }
  const std::string& dir() const { return dir_; }
  // Named after the folder: the spool's database belongs to the node's name.
  std::string node() const { return "lctest-" + dir_.substr(dir_.rfind('-') + 1) + "@localhost"; }

 private:
  std::vector<std::string> Control(const std::vector<std::string>& words) const {
    std::vector<std::string> argv = {kControl,
                                     "--config",
                                     dir_ + "/ejabberd.yml",
                                     "--ctl-config",
                                     dir_ + "/ejabberdctl.cfg",
                                     "--spool",
                                     dir_ + "/spool",
                                     "--logs",
                                     dir_ + "/logs",
                                     "--node",
                                     node()};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }

  void WriteConfiguration() {
    std::ofstream ctl(dir_ + "/ejabberdctl.cfg");
    // Distribution on a port of this node's own, without epmd; a cookie of
    // its own, so that no other node on the machine talks to it.
    ctl << "ERL_DIST_PORT=" << dist_port_
        << "\n"
        // As the test's own user, in the group the test started (the
        // package's script would switch to its own user, in a session of its
        // own that outlives the group).
        << "EXEC_CMD=as_current_user\n"
        // Schedulers that sleep when idle instead of spinning: on a busy
        // machine spinning ones took ejabberd 88 s to boot, these 7.
        << "ERL_OPTIONS=\"-setcookie lc" << dist_port_ << "x" << getpid()
        << " +sbwt none +sbwtdcpu none +sbwtdio none\"\n";
    ctl.close();
    std::ofstream cfg(dir_ + "/ejabberd.yml");
    cfg << "hosts:\n  - localhost\n"
        << "loglevel: " << (getenv("LC_EJABBERD_DEBUG") ? "debug" : "info") << "\n"
        << "certfiles:\n  - \"" << dir_ << "/server.pem\"\n  - \"" << dir_ << "/server.key\"\n"
        << "  - \"" << dir_ << "/ca.pem\"\n"
        << "listen:\n"
        << "  -\n    port: " << port_ << "\n    ip: \"127.0.0.1\"\n    module: ejabberd_c2s\n"
        << "    starttls_required: true\n"
        << "s2s_access: none\n"
        << "acl:\n  local:\n    user_regexp: \"\"\n";
    if (!admin_.empty()) cfg << "  admin:\n    user: \"" << admin_ << "@localhost\"\n";
    cfg << "access_rules:\n  local:\n    allow: local\n  c2s:\n    allow: all\n";
    if (!admin_.empty()) cfg << "  configure:\n    allow: admin\n";
    cfg << "modules:\n";
    if (!admin_.empty()) cfg << "  mod_adhoc: {}\n  mod_configure: {}\n";
    cfg << "  mod_admin_extra: {}\n"
        << "  mod_disco: {}\n"
        << "  mod_muc:\n    history_size: " << kRoomHistory << "\n"
        << "  mod_ping: {}\n"
        << "  mod_roster: {}\n";
  }

  bool WaitListening() {
    for (int waited = 0; waited < 30000; waited += 100) {
      if (peer_.Exited()) return false;
      if (test_support::ListenerInGroup(unsigned(port_), peer_.pid()) &&
          Log().find("Start accepting TCP connections at 127.0.0.1:" + std::to_string(port_)) !=
              std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string dir_;
  uint16_t port_ = 0;
  uint16_t dist_port_ = 0;
  std::string admin_;
  mutable int ctl_runs_ = 0;
  PeerProcess peer_;
};

}  // namespace xmpp_test
