// Two engines, each in its own process on ALSA's "default" PCM, which goes
// through ALSA's pulse plug-in to a PulseAudio server that the test starts
// as a user daemon in a private runtime folder, as on a desktop: a null sink
// as the speaker and a tone as the microphone of each engine. Each engine's
// tone is found at the other's sink monitor for 30 s without an xrun, though
// the server is late three times; stopping the server mid-call gives the
// device notification and no hang; a new call on a new server carries sound
// again. In first calls neither engine sends the other's own tone back.

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <complex>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The environment of this process with some variables replaced.
std::vector<std::string> EnvWith(const std::map<std::string, std::string>& set) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    const std::string key = s.substr(0, s.find('='));
    if (!set.count(key) && key != "PARLAVO_AUDIO") out.push_back(s);
  }
  for (const auto& kv : set) out.push_back(kv.first + "=" + kv.second);
  return out;
}

// A child process with pipes to its standard input and output.
class tChild {
 public:
  bool Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool pipes) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pipes) {
      if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
      posix_spawn_file_actions_adddup2(&fa, in[0], 0);
      posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    // A process group of its own: a kill reaches nothing else.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int r = posix_spawn(&m_pid, a[0], &fa, &attr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (pipes) {
      close(in[0]);
      close(out[1]);
      m_in = in[1];
      m_out = out[0];
    }
    if (r != 0) m_pid = -1;
    return r == 0;
  }
  ~tChild() { Kill(); }
  void Kill() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
    CloseIn();
    if (m_out >= 0) close(m_out);
    m_out = -1;
    m_partial.clear();
    m_lines.clear();
  }
  // Ends the process with SIGTERM, SIGKILL after `ms`; true when it ended by itself.
  bool Terminate(int ms) {
    if (m_pid <= 0) return true;
    kill(m_pid, SIGTERM);
    return Reap(ms);
  }
  bool Reap(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Kill();
    return false;
  }
  void CloseIn() {
    if (m_in >= 0) close(m_in);
    m_in = -1;
  }
  bool Send(const std::string& line) {
    const std::string s = line + "\n";
    return m_in >= 0 && write(m_in, s.data(), s.size()) == ssize_t(s.size());
  }
  // The next line that starts with `prefix`, waiting up to `ms`; other lines
  // are kept in the log. Empty when none came.
  std::string Expect(const std::string& prefix, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].compare(0, prefix.size(), prefix) == 0) {
          std::string s = m_lines[i];
          log.push_back(s);
          m_lines.erase(m_lines.begin() + long(i));
          return s;
        }
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0 || m_out < 0) return std::string();
      pollfd p = {m_out, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char buf[512];
      const ssize_t n = read(m_out, buf, sizeof(buf));
      if (n <= 0) {
        close(m_out);
        m_out = -1;
        continue;
      }
      m_partial.append(buf, size_t(n));
      size_t nl;
      while ((nl = m_partial.find('\n')) != std::string::npos) {
        m_lines.push_back(m_partial.substr(0, nl));
        m_partial.erase(0, nl + 1);
      }
    }
  }
  pid_t pid() const { return m_pid; }
  std::vector<std::string> log;

 private:
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
  std::string m_partial;
  std::vector<std::string> m_lines;
};

const char* const kPeer = LC_SOUND_SERVER_PEER;
const double kToneHz[2] = {440, 700};

class SoundServerCall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    ASSERT_TRUE(pulse.Prepare(tmp.path(), true));
    ASSERT_TRUE(StartServer());
  }
  void TearDown() override {
    for (tChild& e : engines) e.Kill();
    for (tChild& k : keepers) k.Kill();
    daemon.Kill();  // on every path
  }
  bool StartServer() {
    // Each engine's microphone is a tone generator playing into a null sink
    // of its own, whose monitor the engine records: a source that follows
    // the latency its client asks for, as a sound card's does. (The sine
    // source module has a fixed latency of 2 s: it hands its tone over in
    // 2 s lumps, which no call can carry.)
    std::vector<std::string> modules;
    for (int i = 0; i < 2; ++i) {
      const std::string n = std::to_string(i);
      modules.insert(modules.end(), {"module-null-sink sink_name=sink" + n, "module-null-sink sink_name=mic" + n,
                                     "module-sine sink=mic" + n + " frequency=" + std::to_string(int(kToneHz[i]))});
    }
    // Up once pactl reaches it.
    if (!daemon.Spawn(pulse.Argv(modules), EnvWith(pulse.Env()), false) || !pulse.WaitUp({"info"})) return false;
    // A null sink that nobody asks for a latency renders two seconds at a
    // time, so a new recorder of its monitor waits that long for its first
    // sample; a sound card's source starts at once. A recorder at 10 ms on
    // each microphone's monitor keeps it at a sound card's pace.
    for (int i = 0; i < 2; ++i)
      if ((keepers[i].Kill(), !keepers[i].Spawn({"/usr/bin/parec", "--device=mic" + std::to_string(i) + ".monitor", "--latency-msec=10",
                             "--file-format=wav", "/dev/null"},
                            EnvWith(pulse.Env()), false)))
        return false;
    return true;
  }
  bool StartEngines() {
    for (int i = 0; i < 2; ++i) {
      auto env = pulse.Env();
      env["PULSE_SINK"] = "sink" + std::to_string(i);
      env["PULSE_SOURCE"] = "mic" + std::to_string(i) + ".monitor";
      if (!engines[i].Spawn({kPeer}, EnvWith(env), true)) return false;
    }
    return true;
  }
  // A channel opened on each side: its RTP and RTCP ports.
  void Open(unsigned ports[2][2]) {
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(engines[i].Send("open"));
      const std::string p = engines[i].Expect("ports ", 20000);
      ASSERT_FALSE(p.empty()) << "engine " << i << " opened no channel";
      std::istringstream(p.substr(6)) >> ports[i][0] >> ports[i][1];
    }
  }
  // A channel on each side, each sending to the other.
  void Call() {
    unsigned ports[2][2] = {};
    Open(ports);
    if (::testing::Test::HasFatalFailure()) return;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(engines[i].Send("start " + std::to_string(ports[1 - i][0]) + " " + std::to_string(ports[1 - i][1])));
      ASSERT_EQ(engines[i].Expect("started", 20000), "started") << "engine " << i;
    }
  }
  // `seconds` of sink i's monitor, mono 8 kHz, as floats.
  std::vector<float> Record(int sink, double seconds) {
    const std::string file = tmp.Path("sink" + std::to_string(sink) + ".raw");
    const std::string cmd = "env PULSE_SERVER='" + pulse.server + "' HOME='" + pulse.home + "' timeout " +
                            std::to_string(seconds) + " parec --device=sink" + std::to_string(sink) +
                            ".monitor --format=s16le --channels=1 --rate=8000 --raw --latency-msec=20 > '" + file +
                            "' 2>/dev/null";
    if (system(cmd.c_str()) == -1) return {};
    std::ifstream in(file, std::ios::binary);
    std::vector<float> out;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) out.push_back(float(s) / 32768.0f);
    return out;
  }
  // `seconds` of sink i's monitor, mono 8 kHz, as floats; `first` is when
  // the first sample came.
  std::vector<float> RecordFrom(int sink, double seconds, Clock::time_point* first) {
    const std::string cmd = "env PULSE_SERVER='" + pulse.server + "' HOME='" + pulse.home + "' timeout " +
                            std::to_string(seconds) + " parec --device=sink" + std::to_string(sink) +
                            ".monitor --format=s16le --channels=1 --rate=8000 --raw --latency-msec=10 2>/dev/null";
    std::vector<float> out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    int16_t buf[80];
    size_t n;
    while ((n = fread(buf, 2, 80, f)) > 0) {
      if (out.empty()) *first = Clock::now() - std::chrono::microseconds(125 * n);
      for (size_t i = 0; i < n; ++i) out.push_back(float(buf[i]) / 32768.0f);
    }
    pclose(f);
    return out;
  }
  // Sink i carries the other engine's tone (and not its own engine's).
  static bool Carries(const float* x, size_t n, int sink) {
    const double want = audio_test::GoertzelAmplitude(x, n, kToneHz[1 - sink], 8000);
    const double other = audio_test::GoertzelAmplitude(x, n, kToneHz[sink], 8000);
    return want > 0.01 && want > 4 * other;
  }
  bool BothCarry(int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      std::vector<float> r[2];
      std::thread t([&] { r[1] = Record(1, 1.0); });
      r[0] = Record(0, 1.0);
      t.join();
      if (r[0].size() >= 4000 && r[1].size() >= 4000 && Carries(r[0].data() + r[0].size() - 4000, 4000, 0) &&
          Carries(r[1].data() + r[1].size() - 4000, 4000, 1))
        return true;
    }
    return false;
  }
  // The peaks at each engine's five hook points, for failure messages.
  std::string Levels() {
    std::string out;
    for (int i = 0; i < 2; ++i)
      out += " engine " + std::to_string(i) + ": " + (engines[i].Send("levels") ? engines[i].Expect("levels", 5000) : "");
    return out;
  }
  long Xruns(int i) {
    if (!engines[i].Send("xruns")) return -1;
    const std::string s = engines[i].Expect("xruns ", 10000);
    return s.empty() ? -1 : atol(s.c_str() + 6);
  }

  TempFolder tmp{"lc_sound_server"};
  test_support::PulseDaemon pulse;
  tChild daemon;
  tChild keepers[2];
  tChild engines[2];
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedPace = true;
#else
constexpr bool kSanitizedPace = false;
#endif

TEST_F(SoundServerCall, ToneBothWaysSurvivesTheServerGoingAndComingBack) {
  ASSERT_TRUE(StartEngines());
  Call();
  ASSERT_TRUE(BothCarry(20)) << "no tone each way at the sink monitors;" << Levels();
  const long before[2] = {Xruns(0), Xruns(1)};
  ASSERT_GE(before[0], 0);
  ASSERT_GE(before[1], 0);

  // 30 s of call: every second of either monitor carries the other's tone,
  // with the server held up for 60 ms three times, as a loaded desktop does.
  std::vector<float> r[2];
  long afterFirst[2] = {-1, -1};
  std::thread t([&] { r[1] = Record(1, 30.0); });
  std::thread late([&] {
    for (int k = 0; k < 3; ++k) {
      std::this_thread::sleep_for(std::chrono::seconds(k == 0 ? 8 : 6));
      kill(daemon.pid(), SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      kill(daemon.pid(), SIGCONT);
      std::this_thread::sleep_for(std::chrono::seconds(2));
      if (k == 0)
        for (int i = 0; i < 2; ++i) afterFirst[i] = Xruns(i);
    }
  });
  r[0] = Record(0, 30.0);
  t.join();
  late.join();
  for (int s = 0; s < 2; ++s) {
    ASSERT_GE(r[s].size(), size_t(8000 * 28)) << "sink " << s;
    int bad = 0;
    for (size_t k = 0; k + 8000 <= r[s].size(); k += 8000) bad += !Carries(r[s].data() + k, 8000, s);
    EXPECT_EQ(bad, 0) << "seconds without the tone at sink " << s << ";" << Levels();
  }
  // The first hold outlasts the least playback queue a server in time is
  // given: its dropout is counted (one a direction at most), and the queue
  // grows to outlast the next. No dropout from the later holds in the plain
  // build; under AddressSanitizer's slowdown a refill after a hold can come
  // late: at most one a hold there (the tone above still has to be in every
  // second).
  const long allowed = kSanitizedPace ? 2 : 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_GE(afterFirst[i], before[i]) << "engine " << i;
    EXPECT_LE(afterFirst[i], before[i] + 2) << "engine " << i << " at the first hold";
    EXPECT_LE(Xruns(i), afterFirst[i] + allowed) << "engine " << i << " at the later holds";
  }

  // The server goes mid-call: each engine reports its devices gone to the
  // null device (notification 7, state 2) and still answers.
  ASSERT_TRUE(daemon.Terminate(10000));
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(engines[i].Expect("note 7 ", 20000).empty()) << "engine " << i << " posted no device notification";
    EXPECT_GE(Xruns(i), 0) << "engine " << i << " hangs";
  }

  // A new server, a new call: sound again.
  ASSERT_TRUE(StartServer());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(engines[i].Send("close"));
    ASSERT_EQ(engines[i].Expect("closed", 20000), "closed");
  }
  Call();
  EXPECT_TRUE(BothCarry(20)) << "no tone after the server came back;" << Levels();

  for (int i = 0; i < 2; ++i) {
    engines[i].Send("quit");
    EXPECT_EQ(engines[i].Expect("bye", 20000), "bye") << "engine " << i << " did not stop";
    EXPECT_TRUE(engines[i].Reap(10000));
  }
}

// The far tone at each sink from a quarter second after both channels are
// started (the device start, the codec and the server's buffers) through the
// first second: the canceller's start-up passes the microphone on.
TEST_F(SoundServerCall, FirstSecondAfterTheAnswerCarriesSoundBothWays) {
  ASSERT_TRUE(StartEngines());
  unsigned ports[2][2] = {};
  ASSERT_NO_FATAL_FAILURE(Open(ports));
  // The monitors are recorded from before the start; each recorder notes
  // when its first sample came.
  std::vector<float> r[2];
  Clock::time_point begun[2];
  std::thread t[2];
  for (int s = 0; s < 2; ++s)
    t[s] = std::thread([&, s] { r[s] = RecordFrom(s, 8.0, &begun[s]); });
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 300 && begun[s] == Clock::time_point(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(engines[i].Send("start " + std::to_string(ports[1 - i][0]) + " " + std::to_string(ports[1 - i][1])));
  for (int i = 0; i < 2; ++i) ASSERT_EQ(engines[i].Expect("started", 20000), "started") << "engine " << i;
  const Clock::time_point answered = Clock::now();
  for (auto& th : t) th.join();
  for (int s = 0; s < 2; ++s) {
    ASSERT_NE(begun[s], Clock::time_point()) << "sink " << s << " was not recorded";
    const double at = std::chrono::duration<double>(answered - begun[s]).count();
    ASSERT_GT(at, 0.0);
    const size_t from = size_t(at * 8000);
    ASSERT_GE(r[s].size(), from + 8000 * 3) << "sink " << s;
    // The steady level, two to three seconds after the answer.
    const double level = audio_test::GoertzelAmplitude(r[s].data() + from + 16000, 8000, kToneHz[1 - s], 8000);
    ASSERT_GT(level, 0.01) << "no tone at sink " << s << " after two seconds;" << Levels();
    // 20 ms windows from 250 ms on; one may hold the receiver's concealment
    // of a packet late at the start of playout (10 ms of fade), not more.
    std::string quiet;
    int windows = 0;
    for (size_t k = from + 2000; k + 160 <= from + 8000; k += 160)
      if (!(audio_test::GoertzelAmplitude(r[s].data() + k, 160, kToneHz[1 - s], 8000) > level / 2)) {
        quiet += " " + std::to_string(int((k - from) / 8)) + "ms";
        ++windows;
      }
    EXPECT_LE(windows, 1) << "sink " << s << " lacks the far tone in the first second at" << quiet << ";" << Levels();
  }
  for (int i = 0; i < 2; ++i) {
    engines[i].Send("quit");
    EXPECT_EQ(engines[i].Expect("bye", 20000), "bye") << "engine " << i << " did not stop";
    EXPECT_TRUE(engines[i].Reap(10000));
  }
}

// A sink loaded and unloaded twice during 30 s of call, as when a headset
// comes and goes or an application makes a sink: each sink monitor carries
// the far tone in every 20 ms window but those within 100 ms of a change.
TEST_F(SoundServerCall, SinksComingAndGoingMidCallLeaveNoGapEitherWay) {
  ASSERT_TRUE(StartEngines());
  Call();
  ASSERT_TRUE(BothCarry(20)) << "no tone each way at the sink monitors;" << Levels();
  const long before[2] = {Xruns(0), Xruns(1)};
  std::vector<float> r[2];
  Clock::time_point begun[2];
  std::thread t[2];
  for (int s = 0; s < 2; ++s) t[s] = std::thread([&, s] { r[s] = RecordFrom(s, 30.0, &begun[s]); });
  const std::string pactl = "env PULSE_SERVER='" + pulse.server + "' HOME='" + pulse.home + "' pactl ";
  std::vector<Clock::time_point> changes;
  bool loaded = true;
  for (int k = 0; k < 2 && loaded; ++k) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::string index;
    if (FILE* f = popen((pactl + "load-module module-null-sink sink_name=extra 2>/dev/null").c_str(), "r")) {
      char line[64] = {};
      if (fgets(line, sizeof(line), f)) index = line;
      pclose(f);
    }
    changes.push_back(Clock::now());
    loaded = atol(index.c_str()) > 0;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const bool unloaded = loaded && system((pactl + "unload-module " + std::to_string(atol(index.c_str())) +
                                            " >/dev/null 2>&1").c_str()) == 0;
    changes.push_back(Clock::now());
    loaded = loaded && unloaded;
  }
  for (auto& th : t) th.join();
  ASSERT_TRUE(loaded) << "pactl could not load and unload the sink";
  for (int s = 0; s < 2; ++s) {
    ASSERT_NE(begun[s], Clock::time_point()) << "sink " << s << " was not recorded";
    ASSERT_GE(r[s].size(), size_t(8000 * 28)) << "sink " << s;
    const double farHz = kToneHz[1 - s];
    const double level = audio_test::GoertzelAmplitude(r[s].data(), 16000, farHz, 8000);
    ASSERT_GT(level, 0.01) << "no far tone at sink " << s << " before the first change;" << Levels();
    std::vector<double> at;  // each change, s into the recording
    for (const auto& c : changes) at.push_back(std::chrono::duration<double>(c - begun[s]).count());
    std::string quiet;
    int windows = 0;
    for (size_t k = 0; k + 160 <= r[s].size(); k += 160) {
      const double from = double(k) / 8000, to = double(k + 160) / 8000;
      bool near = false;
      for (double c : at) near = near || (to > c - 0.1 && from < c + 0.1);
      if (near || audio_test::GoertzelAmplitude(r[s].data() + k, 160, farHz, 8000) > level / 2) continue;
      if (++windows <= 10) quiet += " " + std::to_string(int(from * 1000)) + "ms";
    }
    std::string marks;
    for (double c : at) marks += " " + std::to_string(int(c * 1000)) + "ms";
    EXPECT_EQ(windows, 0) << "sink " << s << ": 20 ms windows without the far tone at" << quiet << " (changes at"
                          << marks << ");" << Levels();
  }
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Xruns(i), before[i]) << "engine " << i;
  for (int i = 0; i < 2; ++i) {
    engines[i].Send("quit");
    EXPECT_EQ(engines[i].Expect("bye", 20000), "bye") << "engine " << i << " did not stop";
    EXPECT_TRUE(engines[i].Reap(10000));
  }
}

// Ten first calls, each between two new engine processes. There is no
// acoustic path here: a side's own tone at its sink monitor can only be the
// far engine sending back what it plays. It stays below -70 dBFS from the
// answer to the hang-up, in windows of a second (fine enough to tell it
// from the codec's distortion of the far tone 20 Hz away and from the
// codec's noise), while the far tone is there. A window in which the far
// tone itself starts or breaks (within 20 ms its level or its phase jumps,
// or more than the codec's noise is left beside it) is left out: its
// splash covers every frequency. At least five windows of each side of
// each call are judged, so an own tone loud enough to count as a break
// fails too.
TEST_F(SoundServerCall, NoOwnToneComesBackInFirstCalls) {
  const double limit = pow(10.0, -70.0 / 20);
  const size_t kSub = 160, kWindow = 8000, kHop = 2000;
  for (int call = 0; call < 10; ++call) {
    ASSERT_TRUE(StartEngines());
    unsigned ports[2][2] = {};
    ASSERT_NO_FATAL_FAILURE(Open(ports));
    std::vector<float> r[2];
    Clock::time_point begun[2];
    std::thread t[2];
    for (int s = 0; s < 2; ++s)
      t[s] = std::thread([&, s] { r[s] = RecordFrom(s, 8.0, &begun[s]); });
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < 300 && begun[s] == Clock::time_point(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(engines[i].Send("start " + std::to_string(ports[1 - i][0]) + " " + std::to_string(ports[1 - i][1])));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(engines[i].Expect("started", 20000), "started") << "engine " << i;
    const Clock::time_point answered = Clock::now();
    for (auto& th : t) th.join();
    const std::string levels = Levels();
    std::string figures;
    for (int s = 0; s < 2; ++s) {
      ASSERT_NE(begun[s], Clock::time_point()) << "call " << call << ": sink " << s << " was not recorded";
      const double at = std::chrono::duration<double>(answered - begun[s]).count();
      ASSERT_GT(at, 0.0);
      const size_t from = size_t(at * 8000);
      ASSERT_GE(r[s].size(), from + 8000 * 4) << "call " << call << ": sink " << s;
      const float* x = r[s].data() + from;
      const size_t n = r[s].size() - from;
      const double farHz = kToneHz[1 - s], ownHz = kToneHz[s];
      const double far = audio_test::GoertzelAmplitude(x + 16000, 8000, farHz, 8000);
      EXPECT_GT(far, 0.01) << "call " << call << ": no far tone at sink " << s << ";" << levels;
      // Each 20 ms: the far tone at its level and in phase with the 20 ms before.
      const double turn = 2 * audio_test::kPi * farHz * double(kSub) / 8000;
      std::vector<bool> steady(n / kSub);
      std::complex<double> before = 0;
      for (size_t j = 0; j < steady.size(); ++j) {
        const float* y = x + j * kSub;
        const std::complex<double> c = audio_test::ToneAt(y, kSub, farHz, 8000);
        const double slip = std::arg(c * std::polar(1.0, -turn) / (before + 1e-30));
        // What is not the tone: the codec's noise, 35 dB down, or a gap.
        double rest = 0;
        for (size_t i = 0; i < kSub; ++i) {
          const double v = y[i] - std::real(c * std::polar(1.0, 2 * audio_test::kPi * farHz * double(i) / 8000));
          rest += v * v;
        }
        steady[j] = std::abs(c) > far / 2 && std::abs(c) < far * 2 && j > 0 && fabs(slip) < 0.1 &&
                    sqrt(2 * rest / double(kSub)) < 0.05 * std::abs(c);
        before = c;
      }
      double own = 0;
      size_t worst = 0;
      int judged = 0, left = 0;
      for (size_t k = 0; k + kWindow <= n; k += kHop) {
        bool whole = true;
        for (size_t j = k / kSub; j < (k + kWindow) / kSub; ++j) whole = whole && steady[j];
        if (!whole) {
          ++left;
          continue;
        }
        ++judged;
        const double a = audio_test::WindowedAmplitude(x + k, kWindow, ownHz, 8000);
        if (a > own) own = a, worst = k;
      }
      const double db = 20 * log10(std::max(own, 1e-9));
      figures += " sink " + std::to_string(s) + " own " + std::to_string(int(lrint(db))) +
                 " dBFS at " + std::to_string(int(worst / 8)) + " ms (" + std::to_string(judged) +
                 " windows, " + std::to_string(left) + " left out), far " +
                 std::to_string(int(lrint(20 * log10(std::max(far, 1e-9))))) + " dBFS;";
      EXPECT_LT(own, limit) << "call " << call << ": sink " << s << " carries its own tone at "
                            << db << " dBFS, " << worst / 8 << " ms after the answer;" << levels;
      EXPECT_GE(judged, 5) << "call " << call << ": the far tone at sink " << s
                           << " breaks too often;" << levels;
    }
    printf("call %d:%s\n", call, figures.c_str());
    for (int i = 0; i < 2; ++i) {
      engines[i].Send("quit");
      EXPECT_EQ(engines[i].Expect("bye", 20000), "bye") << "call " << call << ": engine " << i << " did not stop";
      EXPECT_TRUE(engines[i].Reap(10000));
      engines[i].Kill();
    }
  }
}

}  // namespace
