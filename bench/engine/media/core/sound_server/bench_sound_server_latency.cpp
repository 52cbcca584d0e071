// Mouth-to-ear through a PulseAudio user daemon, and through PipeWire with
// its PulseAudio server, as on a desktop: two engines, each in its own
// process on ALSA's "default" PCM routed to the daemon, in a PCMU call on
// loopback. A tone burst is played into engine A's
// microphone (a null sink whose monitor A records) and found at engine B's
// speaker (a null sink whose monitor this program records). A's packets pass
// a relay here, which notes when the first loud one goes by. The engines'
// hook points give the stages in between (capture, encoder, network, jitter
// buffer and decoder, playout, device), on the steady clock all processes
// share. A null sink hands what it plays to its monitor as it takes it, so
// the burst is at A's microphone when it shows at that monitor, and at B's
// ear when it shows at B's sink's monitor. The baseline, measured in the
// same run: the interval of A's packets. The bursts start 1 ms apart in
// the phase of the engines' 10 ms blocks, as a voice's onsets fall.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <math.h>
#include <netinet/in.h>
#include <poll.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pipewire_daemon.h"
#include "tests/support/pulse_daemon.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000, kChunk = 240;  // 5 ms
constexpr double kBurstLevel = 0.3, kFound = 0.1;
constexpr int kClicks = 10;

int64_t NowUs() { return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count(); }

// An engine process with pipes to its standard input and output.
class tPeer {
 public:
  bool Spawn(const std::vector<std::string>& env) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> e;
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    char* argv[] = {const_cast<char*>(LC_SOUND_SERVER_PEER), nullptr};
    const int r = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv, e.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
    if (r != 0) m_pid = -1;
    return r == 0;
  }
  ~tPeer() {
    if (m_pid > 0) {
      Send("quit");
      close(m_in);
      const auto end = Clock::now() + std::chrono::seconds(10);
      while (waitpid(m_pid, nullptr, WNOHANG) != m_pid) {
        if (Clock::now() > end) {
          kill(m_pid, SIGKILL);
          waitpid(m_pid, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (m_out >= 0) close(m_out);
  }
  bool Send(const std::string& line) {
    const std::string s = line + "\n";
    return write(m_in, s.data(), s.size()) == ssize_t(s.size());
  }
  // The next line starting with `prefix` within `ms`; empty when none came.
  std::string Expect(const std::string& prefix, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      size_t nl;
      while ((nl = m_buf.find('\n')) != std::string::npos) {
        std::string line = m_buf.substr(0, nl);
        m_buf.erase(0, nl + 1);
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
      }
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return {};
      pollfd p = {m_out, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char b[512];
      const ssize_t n = read(m_out, b, sizeof(b));
      if (n <= 0) return {};
      m_buf.append(b, size_t(n));
    }
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
  std::string m_buf;
};

// A's RTP on its way to B; notes when the first packet with a loud sample
// (a mu-law code of at least 1/8 of full scale) passes after Arm.
class tRelay {
 public:
  bool Open(uint16_t to) {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return false;
    socklen_t len = sizeof(a);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    m_to = a;
    m_to.sin_port = htons(to);
    m_thread = std::thread([this] { Run(); });
    return true;
  }
  ~tRelay() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
  }
  void Arm() { loudUs = 0; }
  // Mean interval of the packets so far, ms.
  double IntervalMs() const {
    const int64_t n = m_count.load();
    return n > 1 ? double(m_last.load() - m_first.load()) / 1000.0 / double(n - 1) : 0.0;
  }
  uint16_t port = 0;
  std::atomic<int64_t> loudUs{0};

 private:
  void Run() {
    uint8_t b[2048];
    while (!m_stop) {
      pollfd p = {m_fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = recv(m_fd, b, sizeof(b), 0);
      if (n < 12) continue;
      const int64_t at = NowUs();
      if (m_count++ == 0) m_first = at;
      m_last = at;
      sendto(m_fd, b, size_t(n), 0, reinterpret_cast<sockaddr*>(&m_to), sizeof(m_to));
      size_t head = 12 + 4 * (b[0] & 0x0f);
      if ((b[0] & 0x10) && size_t(n) >= head + 4) head += 4 + 4 * ((b[head + 2] << 8) | b[head + 3]);
      bool loud = false;
      for (size_t i = head; i < size_t(n) && !loud; ++i) loud = ((~b[i] >> 4) & 7) >= 5;
      int64_t none = 0;
      if (loud) loudUs.compare_exchange_strong(none, at);
    }
  }
  int m_fd = -1;
  std::atomic<int64_t> m_count{0}, m_first{0}, m_last{0};
  sockaddr_in m_to = {};
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

// Silence into a sink, 5 ms at a time, and on request a 1 kHz burst.
class tPlayer {
 public:
  bool Open(const char* sink) {
    pa_sample_spec ss = {PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr ba = {uint32_t(-1), uint32_t(4 * kChunk * 2), uint32_t(-1), uint32_t(-1), uint32_t(-1)};
    m_pa = pa_simple_new(nullptr, "bench", PA_STREAM_PLAYBACK, sink, "burst", &ss, nullptr, &ba, nullptr);
    if (!m_pa) return false;
    m_thread = std::thread([this] { Run(); });
    return true;
  }
  ~tPlayer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_pa) pa_simple_free(m_pa);
  }
  // A burst that starts `delay` samples after the next chunk's start (a
  // delay longer than a chunk runs on into the chunks after it).
  void Burst(int delay) {
    m_delay = delay;
    m_burst = true;
  }

 private:
  void Run() {
    int16_t b[kChunk];
    int wait = 0, left = 0, phase = 0;
    while (!m_stop) {
      if (m_burst.exchange(false)) {
        wait = m_delay;
        left = kRate / 10;
        phase = 0;
      }
      for (int i = 0; i < kChunk; ++i) {
        if (wait > 0) {
          --wait;
          b[i] = 0;
          continue;
        }
        b[i] = left > 0 ? int16_t(kBurstLevel * 32767 * sin(2 * M_PI * 1000.0 * phase / kRate)) : 0;
        --left;
        ++phase;
      }
      int e = 0;
      if (pa_simple_write(m_pa, b, sizeof(b), &e) < 0) return;
    }
  }
  pa_simple* m_pa = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_stop{false}, m_burst{false};
  std::atomic<int> m_delay{0};
};

// A sink's monitor, 5 ms at a time; the time the first sample above a tenth
// of full scale was played after Arm.
class tListener {
 public:
  bool Open(const char* source) {
    pa_sample_spec ss = {PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr ba = {uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(kChunk * 2)};
    m_pa = pa_simple_new(nullptr, "bench", PA_STREAM_RECORD, source, "listen", &ss, nullptr, &ba, nullptr);
    if (!m_pa) return false;
    m_thread = std::thread([this] { Run(); });
    return true;
  }
  ~tListener() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_pa) pa_simple_free(m_pa);
  }
  void Arm() {
    foundUs = 0;
    m_armed = true;
  }
  std::atomic<int64_t> foundUs{0};

 private:
  void Run() {
    int16_t b[kChunk];
    while (!m_stop) {
      int e = 0;
      if (pa_simple_read(m_pa, b, sizeof(b), &e) < 0) return;
      const int64_t now = NowUs();
      const pa_usec_t lat = pa_simple_get_latency(m_pa, &e);
      if (!m_armed) continue;
      for (int i = 0; i < kChunk; ++i)
        if (abs(b[i]) > kFound * 32767) {
          foundUs = now - int64_t(lat) - int64_t(kChunk - i) * 1000000 / kRate;
          m_armed = false;
          break;
        }
    }
  }
  pa_simple* m_pa = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_stop{false}, m_armed{false};
};

std::vector<int64_t> Onsets(tPeer& p) {
  std::vector<int64_t> t(7, 0);
  if (!p.Send("onsets")) return t;
  std::istringstream in(p.Expect("onsets ", 5000).substr(7));
  for (auto& v : t) in >> v;
  return t;
}

std::vector<std::string> EnvWith(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e, key = s.substr(0, s.find('='));
    bool replaced = key == "PARLAVO_AUDIO";
    for (const auto& kv : set) replaced = replaced || kv.first == key;
    if (!replaced) out.push_back(s);
  }
  for (const auto& kv : set) out.push_back(kv.first + "=" + kv.second);
  return out;
}

// One server's figure: Daemon is its test fixture (PulseAudio's daemon, or
// PipeWire with its PulseAudio server), `server` its name in the lines.
template <class Daemon>
void MouthToEar(benchmark::State& state, const char* server) {
  for (auto _ : state) {
    char folder[] = "/tmp/lc_bench_pulse_XXXXXX";
    if (!mkdtemp(folder)) return state.SkipWithError("no folder");
    const std::string root = folder;
    struct tRemove {
      std::string path;
      ~tRemove() {
        if (system(("rm -rf '" + path + "'").c_str()) != 0) std::printf("%s left behind\n", path.c_str());
      }
    } remove{root};
    Daemon pulse;
    if (!pulse.Prepare(root, true)) return state.SkipWithError("no folder");
    pulse.Export();
    struct tStop {
      Daemon* d;
      ~tStop() { d->Stop(); }
    } stop{&pulse};
    if (!pulse.Spawn({"module-null-sink sink_name=sink0", "module-null-sink sink_name=sink1",
                      "module-null-sink sink_name=mic0", "module-null-sink sink_name=mic1"}) ||
        !pulse.WaitUp({"info"}))
      return state.SkipWithError("the sound server did not start");
    {
      tPeer peer[2];
      for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        if (!peer[i].Spawn(EnvWith({{"PULSE_SINK", "sink" + n}, {"PULSE_SOURCE", "mic" + n + ".monitor"}})))
          return state.SkipWithError("no engine");
      }
      uint16_t ports[2][2] = {};
      for (int i = 0; i < 2; ++i) {
        peer[i].Send("open");
        std::istringstream(peer[i].Expect("ports ", 20000).substr(6)) >> ports[i][0] >> ports[i][1];
        if (!ports[i][0]) return state.SkipWithError("no channel");
      }
      tRelay relay;
      if (!relay.Open(ports[1][0])) return state.SkipWithError("no relay");
      tPlayer mouth;
      tListener ear, direct;
      if (!mouth.Open("mic0") || !ear.Open("sink1.monitor") || !direct.Open("mic0.monitor"))
        return state.SkipWithError("no stream to the daemon");
      peer[0].Send("start " + std::to_string(relay.port) + " " + std::to_string(ports[1][1]));
      peer[1].Send("start " + std::to_string(ports[0][0]) + " " + std::to_string(ports[0][1]));
      for (auto& p : peer)
        if (p.Expect("started", 20000).empty()) return state.SkipWithError("no call");
      std::this_thread::sleep_for(std::chrono::seconds(4));

      const char* names[] = {"capture", "canceller to encoder", "encoder", "network", "jitter buffer and decoder",
                             "playout", "device"};
      std::vector<double> sum(7, 0);
      double total = 0, low = 1e9, high = 0;
      int n = 0;
      for (int k = 0; k < kClicks; ++k) {
        for (auto& p : peer) {
          p.Send("arm");
          p.Expect("armed", 5000);
        }
        relay.Arm();
        ear.Arm();
        direct.Arm();
        // The player's chunks keep one phase against the engines' 10 ms
        // blocks for the whole call: burst k starts k ms after a chunk's
        // start, so the ten bursts' mean is over every phase of a block.
        mouth.Burst(k * kRate / 1000);
        const auto end = Clock::now() + std::chrono::seconds(3);
        while ((!ear.foundUs || !direct.foundUs) && Clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::vector<int64_t> a = Onsets(peer[0]), b = Onsets(peer[1]);
        const int64_t t0 = direct.foundUs, heard = ear.foundUs, sent = relay.loudUs;
        // A: h1 device capture, h6 encoder input; B: h7 decoder output, h2 device render.
        if (!t0 || !heard || !sent || !a[0] || !a[5] || !b[6] || !b[1]) {
          std::printf("burst %d: not found all the way (%lld %lld %lld %lld %lld %lld)\n", k, (long long)heard,
                      (long long)sent, (long long)a[0], (long long)a[5], (long long)b[6], (long long)b[1]);
          continue;
        }
        const int64_t at[] = {t0, a[0], a[5], sent, sent, b[6], b[1], heard};
        std::printf("burst %d:", k);
        for (int s = 0; s < 7; ++s) {
          sum[s] += double(at[s + 1] - at[s]) / 1000.0;
          std::printf(" %.1f", double(at[s + 1] - at[s]) / 1000.0);
        }
        std::printf("\n");
        const double ms = double(heard - t0) / 1000.0;
        total += ms;
        low = std::min(low, ms);
        high = std::max(high, ms);
        ++n;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
      }
      if (n == 0) return state.SkipWithError("no burst went through");
      const double mean = total / n, packet = relay.IntervalMs();
      std::printf("mouth-to-ear through %s, %d bursts: mean %.1f ms (%.1f..%.1f) = %.2f x the measured "
                  "packet interval (%.1f ms)\n",
                  server, n, mean, low, high, packet > 0 ? mean / packet : 0.0, packet);
      for (int s = 0; s < 7; ++s) std::printf("  %-26s %6.1f ms\n", names[s], sum[s] / n);
      std::printf("target through %s: mean at most 80 ms: %s\n", server, mean <= 80 ? "met" : "MISSED");
      state.counters["mouth_to_ear_ms"] = mean;
      state.counters["packet_ms"] = packet;
    }
  }
}

}  // namespace

void BM_MouthToEarThroughPulseAudio(benchmark::State& state) { MouthToEar<test_support::PulseDaemon>(state, "PulseAudio"); }
void BM_MouthToEarThroughPipeWire(benchmark::State& state) { MouthToEar<test_support::PipeWireDaemon>(state, "PipeWire"); }

BENCHMARK(BM_MouthToEarThroughPulseAudio)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MouthToEarThroughPipeWire)->Iterations(1)->Unit(benchmark::kMillisecond);
