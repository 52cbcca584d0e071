#pragma once

// What the focus tests and the focus benchmark share: run.sh's local-server
// functions, files written as the service writes them, and programs (the
// focus, the parties) whose output lines are kept and waited for.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peer_process.h"
#include "tests/support/shell_output.h"

namespace focus_test {

// The local server's functions of `source`/scripts/local_server.sh; `confd`
// is the conference service it starts beside prosody (none by default).
// Ended after 300 s.
inline std::string Script(const std::string& source, const std::string& text, bool* ok,
                          const std::string& confd = "/nonexistent") {
  int status = -1;
  std::string out = ShellOutput("LS_CONFD='" + confd + "' timeout -k 5 300 bash -c 'source \"" + source +
                                    "/scripts/local_server.sh\" && " + text + "' 2>&1",
                                &status);
  *ok = status == 0;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Through a 0600 temporary file renamed over path.
inline void WriteFile(const std::string& path, const std::string& text) {
  std::string temp = path + ".tmp";
  {
    std::ofstream f(temp);
    f << text;
  }
  ::chmod(temp.c_str(), 0600);
  ::rename(temp.c_str(), path.c_str());
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The service's log lines begin with the time of day ("07:43:55.612 ").
inline std::string WithoutTimeOfDay(const std::string& line) {
  static const std::regex time(R"(^\d\d:\d\d:\d\d\.\d{3} )");
  return std::regex_replace(line, time, "", std::regex_constants::format_first_only);
}

// A program with its standard input and output as pipes; its output lines
// are kept without their time of day. With `errorsApart` its standard
// error, where libraries log in pieces of their own, has a pipe of its own,
// so that it never splits an output line; it is kept for the test's
// messages. Without, its standard error is among its output lines.
class LineProgram {
 public:
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             bool errorsApart = false) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return false;
    PeerIo io;
    io.in_fd = in[0];
    io.out_fd = out[1];
    io.err_fd = errorsApart ? err[1] : out[1];
    io.environment = env;
    bool ok = process_.Start(argv, io);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    errorReader_ = std::thread([this, fd = err[0]] {
      char buffer[1024];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        std::lock_guard<std::mutex> lock(m_);
        errors_.append(buffer, size_t(n));
        if (errors_.size() > kErrorsKept) errors_.erase(0, errors_.size() - kErrorsKept);
      }
      ::close(fd);
    });
    reader_ = std::thread([this, fd = out[0]] {
      char buffer[1024];
      std::string part;
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        part.append(buffer, size_t(n));
        size_t nl;
        while ((nl = part.find('\n')) != std::string::npos) {
          std::lock_guard<std::mutex> lock(m_);
          lines_.push_back(WithoutTimeOfDay(part.substr(0, nl)));
          part.erase(0, nl + 1);
          changed_.notify_all();
        }
      }
      ::close(fd);
    });
    return ok;
  }
  ~LineProgram() {
    CloseInput();
    process_.Stop();
    if (reader_.joinable()) reader_.join();
    if (errorReader_.joinable()) errorReader_.join();
  }
  // False when the line could not be written whole.
  bool Send(const std::string& line) {
    std::string s = line + "\n";
    return in_ >= 0 && ::write(in_, s.data(), s.size()) == ssize_t(s.size());
  }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // Waits for a line the pattern matches whole after line `from`; its index
  // or -1.
  int Wait(const std::string& pattern, size_t from = 0, int ms = 15000) {
    std::regex re(pattern);
    std::unique_lock<std::mutex> lock(m_);
    int found = -1;
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (size_t i = from; i < lines_.size(); ++i)
        if (std::regex_match(lines_[i], re)) return found = int(i), true;
      return false;
    });
    return found;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_);
    return lines_.size();
  }
  std::string Line(int i) {
    std::lock_guard<std::mutex> lock(m_);
    return i >= 0 && size_t(i) < lines_.size() ? lines_[size_t(i)] : std::string();
  }
  // The output lines.
  std::string Output() {
    std::lock_guard<std::mutex> lock(m_);
    std::string s;
    for (auto& l : lines_) s += l + "\n";
    return s;
  }
  // The output lines, then the last of the standard error.
  std::string All() {
    std::string s = Output();
    std::lock_guard<std::mutex> lock(m_);
    return errors_.empty() ? s : s + "(standard error, its last part)\n" + errors_;
  }
  PeerProcess& process() { return process_; }

 private:
  PeerProcess process_;
  int in_ = -1;
  static constexpr size_t kErrorsKept = 16384;
  std::thread reader_, errorReader_;
  std::mutex m_;
  std::string errors_;  // the last of the standard error
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace focus_test
