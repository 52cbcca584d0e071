#pragma once

// A prosody server for one test: a temporary folder with its configuration,
// a test CA and server certificate made with openssl, plain-text test
// accounts, on a free loopback port. Stopped and removed at the end, and
// stopped also when the test process ends without getting there.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "tests/support/listening_port.h"
#include "tests/support/peer_process.h"

namespace xmpp_test {

class ProsodyServer {
 public:
  static constexpr const char* kBinary = "/usr/bin/prosody";
  // The most texts a chat room may be set to keep.
  static constexpr int kRoomHistory = 200;

  ~ProsodyServer() { Stop(); }

  // Adds the chat-room component "conference.localhost" at the next start.
  // With real_addresses its new rooms show each occupant's real address to
  // all (non-anonymous), else only to moderators.
  void EnableRooms(bool real_addresses = false) {
    rooms_ = true;
    real_addresses_ = real_addresses;
  }
  // Adds it with prosody's own defaults instead (a new room stays locked
  // until its creator configures it).
  void EnableDefaultRooms() {
    rooms_ = true;
    default_rooms_ = true;
  }
  // Adds the administration commands (ad-hoc "add-user", "delete-user", ...)
  // with `user`@localhost as the server's administrator, at the next start.
  void EnableAdminCommands(const std::string& user) { admin_ = user; }
  // Adds vcard-temp storage (mod_vcard) at the next start.
  void EnableVCards() { vcards_ = true; }
  // The largest stanza the server takes from its clients (its own default
  // when 0), set before Start.
  void set_stanza_limit(size_t bytes) { stanza_limit_ = bytes; }

  // cert_name: the name the server certificate is made out to.
  ::testing::AssertionResult Start(const std::map<std::string, std::string>& accounts,
                                   const std::string& cert_name = "localhost") {
    if (access(kBinary, X_OK) != 0) return ::testing::AssertionFailure() << "prosody is not installed at " << kBinary;
    char tmpl[] = "/tmp/lc-prosody-XXXXXX";
    if (!mkdtemp(tmpl)) return ::testing::AssertionFailure() << "no temporary folder";
    dir_ = tmpl;
    if (!MakeCertificates(cert_name)) return ::testing::AssertionFailure() << "openssl could not make the test certificates";
    const std::string accounts_dir = dir_ + "/data/localhost/accounts";
    if (std::system(("mkdir -p " + accounts_dir).c_str()) != 0) return ::testing::AssertionFailure() << "mkdir";
    for (const auto& a : accounts) {
      std::ofstream f(accounts_dir + "/" + a.first + ".dat");
      f << "return {\n\t[\"password\"] = \"" << a.second << "\";\n};\n";
    }
    // The free port may be taken again before prosody binds it; prosody then
    // runs on without listening, so it is started again on another port.
    for (int attempt = 0; attempt < 3; ++attempt) {
      Launch();
      for (int i = 0; i < 200 && !PortRefused(); ++i) {
        // Its own listener: a port another test's server took answers too.
        if (Accepts() && test_support::ListenerInGroup(unsigned(port_), peer_.pid()) && !PortRefused())
          return ::testing::AssertionSuccess();
        if (peer_.Exited()) return ::testing::AssertionFailure() << "prosody exited; see " << dir_;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!PortRefused()) break;
      End();
    }
    return ::testing::AssertionFailure() << "prosody did not listen on port " << port_;
  }

  // A paused server keeps its connections but answers nothing.
  void Pause(bool paused) {
    peer_.Signal(paused ? SIGSTOP : SIGCONT);
  }

  void Stop() {
    End();
    if (!dir_.empty() && !::testing::Test::HasFailure()) {
      if (std::system(("rm -rf " + dir_).c_str()) != 0) {
      }
    }
  }

  std::string Log() const {
    std::ifstream f(dir_ + "/prosody.log");
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  uint16_t port() const { return port_; }
  std::string ca_file() const { return dir_ + "/ca.pem"; }
  const std::string& dir() const { return dir_; }

 private:
  bool PortRefused() const { return Log().find("Failed to open server port") != std::string::npos; }

  // Ends the server process; its folder stays.
  void End() { peer_.Stop(2000); }

  // Writes the configuration for a fresh free port and starts prosody.
  void Launch() {
    port_ = FreePort();
    const std::string data = dir_ + "/data";
    std::remove((dir_ + "/prosody.log").c_str());
    std::ofstream cfg(dir_ + "/prosody.cfg.lua");
    cfg << "run_as_root = true\n"
        << "pidfile = \"" << dir_ << "/prosody.pid\"\n"
        << "data_path = \"" << data << "\"\n"
        << "log = { { levels = { min = \"debug\" }, to = \"file\", filename = \"" << dir_
        << "/prosody.log\" } }\n"
        << "modules_enabled = { \"roster\", \"saslauth\", \"tls\", \"disco\", \"ping\", \"posix\""
        << (vcards_ ? ", \"vcard\"" : "") << (admin_.empty() ? "" : ", \"adhoc\", \"admin_adhoc\"")
        << " }\n"
        << "modules_disabled = { \"s2s\" }\n"
        << "c2s_ports = { " << port_ << " }\n"
        << "c2s_direct_tls_ports = { }\n"
        << "s2s_ports = { }\n"
        << "c2s_require_encryption = true\n"
        << "allow_unencrypted_plain_auth = false\n"
        << "authentication = \"internal_plain\"\n"
        << "storage = \"internal\"\n";
    if (!admin_.empty()) cfg << "admins = { \"" << admin_ << "@localhost\" }\n";
    if (stanza_limit_) cfg << "c2s_stanza_size_limit = " << stanza_limit_ << "\n";
    cfg << "VirtualHost \"localhost\"\n"
        << "  ssl = { key = \"" << dir_ << "/server.key\", certificate = \"" << dir_ << "/server.pem\" }\n";
    // A room may keep up to kRoomHistory texts; unless prosody's defaults
    // are asked for, rooms open at once, without the creator's configuration.
    if (rooms_) cfg << "Component \"conference.localhost\" \"muc\"\n"
                    << "  max_history_messages = " << kRoomHistory << "\n";
    if (rooms_ && !default_rooms_)
      cfg << "  muc_room_locking = false\n"
          << (real_addresses_ ? "  muc_room_default_public_jids = true\n" : "");
    cfg.close();
    PeerProcess::Io io;
    io.output = dir_ + "/stdout.txt";
    peer_.Start({kBinary, "--config", dir_ + "/prosody.cfg.lua", "-F"}, io);
  }

  bool MakeCertificates(const std::string& name) {
    const std::string d = dir_;
    std::string cmd = "cd " + d +
                      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                      "-subj '/CN=Linkcore Test CA' >/dev/null 2>&1"
                      " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=" +
                      name + "' >/dev/null 2>&1 && printf 'subjectAltName=DNS:" + name +
                      "\\n' > ext.cnf && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                      "-out server.pem -days 2 -extfile ext.cnf >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }

  static uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
  }

  bool Accepts() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  }

  std::string dir_;
  bool rooms_ = false;
  bool default_rooms_ = false;
  bool real_addresses_ = false;
  bool vcards_ = false;
  std::string admin_;
  size_t stanza_limit_ = 0;
  uint16_t port_ = 0;
  PeerProcess peer_;
};

}  // namespace xmpp_test
