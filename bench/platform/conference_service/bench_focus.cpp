// The conference focus's CPU while it forwards the cameras of 3, 8 and 25
// parties (more than five spread the legs over several media engines of
// five channels a kind), beside a bare UDP loop forwarding the same packets
// (count and size) to the same number of receivers: CPU seconds per
// forwarded packet, the ratio, and the goal (at most 20 times the bare
// loop's cost a packet) met or MISSED; at the end how the ratio grows with
// the parties against the smallest conference. The parties and the focus
// are processes on run.sh's local server (prosody), as in the focus tests,
// every camera sending small pictures (160x120 at 10 frames a second) so
// that the machine carries 25; the focus also mixes the voices, which the
// ratio includes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/thread_cpu.h"
#include "tests/platform/conference_service/focus/focus_programs.h"

namespace {

constexpr double kGoal = 20;  // the focus's CPU a packet against the bare loop's
constexpr int kSeconds = 10;
constexpr const char* kWidth = "160";
constexpr const char* kHeight = "120";
constexpr const char* kFrameRate = "10";

std::string Script(const std::string& text, bool* ok) { return focus_test::Script(LC_SOURCE, text, ok); }
using focus_test::WriteFile;

// A program with its output lines kept; Wait gives the first line from
// `from` holding the pattern, or an empty text.
class Program : public focus_test::LineProgram {
 public:
  std::string Wait(const std::string& pattern, size_t from, int ms) {
    return Line(LineProgram::Wait(".*(" + pattern + ").*", from, ms));
  }
  void Send(const std::string& line) {
    if (!LineProgram::Send(line)) std::fprintf(stderr, "write failed\n");
  }
  void Close() { CloseInput(); }
  pid_t Pid() { return process().pid(); }
};

// A process's user and system CPU seconds.
double ProcessCpu(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t at = text.rfind(')');
  if (at == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = at + 2; i <= text.size(); ++i)
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  if (fields.size() < 13) return 0;
  return double(std::stoull(fields[11]) + std::stoull(fields[12])) / double(::sysconf(_SC_CLK_TCK));
}

struct Counts {
  uint64_t packets = 0, bytes = 0;
};

// A party's answer: how many senders it decoded at least three pictures of
// in the window, and the packets and bytes received so far from each sender
// that had a picture decoded in the window, by SSRC.
struct Received {
  bool answered = false;
  size_t senders = 0;
  std::map<uint32_t, Counts> bySsrc;
};

Received PartyReceived(Program& p, int windowMs) {
  size_t from = p.Count();
  p.Send("video " + std::to_string(windowMs));
  std::string line = p.Wait("^video ", from, 10000);
  Received r;
  r.answered = !line.empty();
  std::regex entry(R"((\d+):(\d+):(\d+):(\d+):(\d+))");
  for (std::sregex_iterator it(line.begin(), line.end(), entry), end; it != end; ++it) {
    Counts& c = r.bySsrc[uint32_t(std::stoul((*it)[1]))];
    c.packets += std::stoull((*it)[4]);
    c.bytes += std::stoull((*it)[5]);
    if (std::stoi((*it)[2]) >= 3) ++r.senders;
  }
  return r;
}

// What a party received between two answers, summed over the senders; false
// with the reason when an answer is missing or a sender's count went back.
bool Between(const Received& before, const Received& after, Counts* sum, std::string* why) {
  if (!before.answered || !after.answered) return *why = "no answer to \"video\"", false;
  for (const auto& [ssrc, b] : before.bySsrc) {
    auto a = after.bySsrc.find(ssrc);
    if (a == after.bySsrc.end()) return *why = "SSRC " + std::to_string(ssrc) + " gone from the second answer", false;
    if (a->second.packets < b.packets || a->second.bytes < b.bytes)
      return *why = "SSRC " + std::to_string(ssrc) + "'s count went back", false;
  }
  for (const auto& [ssrc, a] : after.bySsrc) {
    auto b = before.bySsrc.find(ssrc);
    const Counts from = b == before.bySsrc.end() ? Counts{} : b->second;
    sum->packets += a.packets - from.packets;
    sum->bytes += a.bytes - from.bytes;
  }
  return true;
}

struct Result {
  bool ok = false;
  double cpu = 0;
  uint64_t packets = 0, bytes = 0;
};

// One conference of n parties: the focus's CPU and the packets it sent the
// parties over kSeconds.
Result Conference(int n, const std::string& dir) {
  Result out;
  const std::string server = dir + "/server";
  bool ok;
  std::string text = Script("ls_setup " + server, &ok);
  if (!ok) return std::fprintf(stderr, "%s\n", text.c_str()), out;
  const std::string id = "c4711", secret = "focus-secret-1";
  std::vector<std::string> passwords;
  for (int i = 1; i <= n; ++i) {
    if (i <= 2) {
      passwords.push_back(Script("ls_password " + server + " " + std::to_string(i), &ok));
    } else {
      passwords.push_back("pw" + std::to_string(i));
      WriteFile(server + "/data/localhost/accounts/demo" + std::to_string(i) + ".dat",
                "return {\n\t[\"password\"] = \"" + passwords.back() + "\";\n};\n");
    }
  }
  WriteFile(server + "/data/localhost/accounts/" + id + ".dat",
            "return {\n\t[\"password\"] = \"" + secret + "\";\n};\n");
  text = Script("ls_open " + server + " " + std::to_string(::getpid()), &ok);
  if (!ok) return std::fprintf(stderr, "%s\n", text.c_str()), out;
  const std::string port = Script("ls_port " + server, &ok);
  ::mkdir((server + "/conferences").c_str(), 0700);
  std::string admitted;
  for (int i = 1; i <= n; ++i)
    admitted += std::string(i > 1 ? "," : "") + "\"demo" + std::to_string(i) + "@localhost\"";
  WriteFile(server + "/conferences/" + id + ".members.json",
            "{\"owner\":\"demo1@localhost\",\"moderators\":[],\"admitted\":[" + admitted + "]}");
  {
    Program focus;
    focus.Start({FOCUS, server, id}, {});
    focus.Send(secret);
    focus.Close();
    std::vector<std::unique_ptr<Program>> parties;
    if (!focus.Wait("signed in as", 0, 20000).empty()) {
      for (int i = 1; i <= n; ++i) {
        const std::string logs = dir + "/demo" + std::to_string(i);
        ::mkdir(logs.c_str(), 0700);
        parties.push_back(std::make_unique<Program>());
        parties.back()->Start(
            {PARTY, "demo" + std::to_string(i), passwords[size_t(i - 1)], port, server + "/ca.pem",
             logs},
            {"PARLAVO_AUDIO=virtual", "PARLAVO_VIDEO=virtual", "PARLAVO_AUDIO_TONE=440",
             "PARLAVO_AUDIO_RECORD", "PARLAVO_AUDIO_SOURCE", "PARLAVO_AUDIO_DEVICES"});
      }
      bool in = true;
      for (auto& p : parties) in = in && !p->Wait("signed-in", 0, 20000).empty();
      for (auto& p : parties) {
        size_t from = p->Count();
        p->Send(std::string("size ") + kWidth + " " + kHeight);
        p->Send(std::string("rate ") + kFrameRate);
        in = in && !p->Wait("^camera 0", from, 5000).empty();
        from = p->Count();
        p->Send("call " + id + "@localhost");
        in = in && !p->Wait("^connected", from, 20000).empty();
      }
      // Everyone sees every other before the count starts.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      bool all = false;
      while (in && !all && std::chrono::steady_clock::now() < deadline) {
        all = true;
        for (auto& p : parties) all = all && PartyReceived(*p, 1000).senders == size_t(n - 1);
        if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      if (all) {
        // The counts cover every sender seen since then: a sender whose
        // pictures paused for a moment at a reading stays in it.
        const int window = 60000;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::vector<Received> before;
        for (auto& p : parties) before.push_back(PartyReceived(*p, window));
        const double cpu0 = ProcessCpu(focus.Pid());
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        const double cpu1 = ProcessCpu(focus.Pid());
        Counts sum;
        bool counted = true;
        for (size_t i = 0; i < parties.size() && counted; ++i) {
          std::string why;
          counted = Between(before[i], PartyReceived(*parties[i], window), &sum, &why);
          if (!counted) std::fprintf(stderr, "%d parties: party %zu's counts: %s\n", n, i + 1, why.c_str());
        }
        if (counted) out = {true, cpu1 - cpu0, sum.packets, sum.bytes};
      } else {
        std::fprintf(stderr, "%d parties: not everyone saw every other\n", n);
      }
      for (auto& p : parties) p->Send("quit");
      for (auto& p : parties) p.reset();
    }
  }
  Script("ls_stop " + server, &ok);
  return out;
}

int Bind(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// The bare loop: one thread receives datagrams of `size` bytes and sends
// each to `fanout` receivers; its CPU seconds for `packets` sent.
double BareLoop(uint64_t packets, size_t size, int fanout) {
  uint16_t inPort;
  int in = Bind(&inPort);
  timeval tv{0, 200000};
  ::setsockopt(in, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::vector<int> sinks;
  std::vector<sockaddr_in> to;
  for (int i = 0; i < fanout; ++i) {
    uint16_t p;
    sinks.push_back(Bind(&p));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(p);
    to.push_back(a);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> drains;
  for (int fd : sinks)
    drains.emplace_back([fd, &stop] {
      char b[2048];
      timeval t{0, 100000};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
      while (!stop) ::recv(fd, b, sizeof b, 0);
    });
  std::atomic<double> cpu{0};
  const uint64_t incoming = packets / uint64_t(fanout);
  std::thread loop([&] {
    ::pthread_setname_np(::pthread_self(), "bare-loop");
    char b[2048];
    const double c0 = ThreadCpu()["bare-loop"].seconds;
    for (uint64_t got = 0; got < incoming;) {
      ssize_t n = ::recv(in, b, sizeof b, 0);
      if (n <= 0) break;
      ++got;
      for (const sockaddr_in& a : to)
        ::sendto(in, b, size_t(n), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    cpu = ThreadCpu()["bare-loop"].seconds - c0;
  });
  // The senders' packets at the conference's pace.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(inPort);
  uint16_t outPort;
  int out = Bind(&outPort);
  std::vector<char> datagram(size, 'x');
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < incoming; ++i) {
    ::sendto(out, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::this_thread::sleep_until(
        start + std::chrono::microseconds(i * uint64_t(kSeconds) * 1000000 / incoming));
  }
  loop.join();
  stop = true;
  for (auto& t : drains) t.join();
  for (int fd : sinks) ::close(fd);
  ::close(in);
  ::close(out);
  return cpu;
}

std::string g_folder;
// The ratio of each conference run, by parties.
std::map<int, double> g_ratios;

// One conference of state.range(0) parties, once: the manual time is the
// focus's CPU seconds; the line beside it gives the ratio and the verdict.
void BM_FocusForwarding(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    const std::string dir = g_folder + "/" + std::to_string(n);
    ::mkdir(dir.c_str(), 0700);
    Result r = Conference(n, dir);
    if (!r.ok || !r.packets) {
      std::printf("%d parties: no result (MISSED)\n", n);
      state.SkipWithError("the conference gave no result");
      break;
    }
    const double bare = BareLoop(r.packets, size_t(r.bytes / r.packets), n - 1);
    const double ours = r.cpu / double(r.packets), base = bare / double(r.packets);
    const double ratio = base > 0 ? ours / base : 0;
    state.SetIterationTime(r.cpu);
    state.counters["focus_us_a_packet"] = ours * 1e6;
    state.counters["bare_us_a_packet"] = base * 1e6;
    state.counters["ratio"] = ratio;
    g_ratios[n] = ratio;
    std::printf(
        "%d parties: %llu camera packets forwarded in %d s (%.0f/s), focus %.3f CPU s (%.1f us a "
        "packet, voice mixing included), bare UDP loop %.3f CPU s (%.1f us a packet), focus/bare "
        "%.1f; goal %.0f %s\n",
        n, static_cast<unsigned long long>(r.packets), kSeconds, double(r.packets) / kSeconds, r.cpu,
        ours * 1e6, bare, base * 1e6, ratio, kGoal, ratio > 0 && ratio <= kGoal ? "met" : "MISSED");
  }
}
BENCHMARK(BM_FocusForwarding)->Arg(3)->Arg(8)->Arg(25)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/lc-bench-focus-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  g_folder = folder;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // How the cost a packet grows with the parties, against the smallest.
  if (!g_ratios.empty()) {
    const auto first = *g_ratios.begin();
    bool all = true;
    for (auto& r : g_ratios) {
      all = all && r.second > 0 && r.second <= kGoal;
      std::printf("%d parties: focus/bare %.1f, %.2f times the %d-party ratio\n", r.first, r.second,
                  first.second > 0 ? r.second / first.second : 0.0, first.first);
    }
    std::printf("goal %.0f for every size: %s\n", kGoal, all && g_ratios.size() == 3 ? "met" : "MISSED");
  }
  std::system((std::string("rm -rf ") + folder).c_str());
  return 0;
}
