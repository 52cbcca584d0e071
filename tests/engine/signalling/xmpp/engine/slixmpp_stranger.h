#pragma once

// An independent XMPP client (slixmpp, driven line by line by
// slixmpp_stranger.py) signed in as carol, who need not be a contact.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/peer_process.h"

namespace xmpp_test {

inline constexpr const char* kStrangerPython = "/usr/bin/python3";

class Stranger {
 public:
  ~Stranger() {
    if (in_ >= 0) close(in_);
    peer_.Stop(5000);
  }
  // `peer` is the full JID every message and ping goes to.
  ::testing::AssertionResult Start(const std::string& dir, uint16_t port, const std::string& ca,
                                   const std::string& peer = "alice@localhost/norvan") {
    if (access(kStrangerPython, X_OK) != 0) return ::testing::AssertionFailure() << "no " << kStrangerPython;
    if (std::system((std::string(kStrangerPython) + " -c 'import slixmpp' 2>/dev/null").c_str()) != 0)
      return ::testing::AssertionFailure() << "python3-slixmpp is not installed";
    out_ = dir + "/stranger.txt";
    std::string script =
        std::string(getenv("LC_SOURCE_DIR")) + "/tests/engine/signalling/xmpp/engine/slixmpp_stranger.py";
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "pipe";
    PeerProcess::Io io;
    io.output = out_;
    io.errors = out_ + ".err";
    io.in_fd = pipe_fds[0];
    bool started = peer_.Start({kStrangerPython, script, "carol@localhost/slix", "pw", std::to_string(port), ca,
                                peer},
                               io);
    close(pipe_fds[0]);
    in_ = pipe_fds[1];
    if (!started) return ::testing::AssertionFailure() << "slixmpp_stranger.py could not be started";
    return ::testing::AssertionSuccess();
  }
  // Sends one command and waits until the stranger has carried it out.
  bool Do(const std::string& command) {
    const std::string line = command + "\n";
    if (write(in_, line.data(), line.size()) != ssize_t(line.size())) return false;
    const std::string word = command.substr(0, command.find(' '));
    return WaitFor("did " + word, ++done_[word]);
  }
  std::string Output() const {
    std::ifstream f(out_);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // The last line printed that begins with `head`.
  std::string LastLine(const std::string& head) const {
    std::istringstream in(Output());
    std::string line, last;
    while (std::getline(in, line))
      if (line.compare(0, head.size(), head) == 0) last = line;
    return last;
  }
  int Count(const std::string& text) const {
    const std::string out = Output();
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }
  // Waits until the text has been printed at least `times` times.
  bool WaitFor(const std::string& text, int times = 1, int ms = 20000) const {
    for (int waited = 0; waited < ms; waited += 50) {
      if (Count(text) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  PeerProcess peer_;
  std::string out_;
  int in_ = -1;
  std::map<std::string, int> done_;
};

}  // namespace xmpp_test
