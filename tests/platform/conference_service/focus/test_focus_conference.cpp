// parlavo-focus on run.sh's local server (prosody through
// scripts/local_server.sh): three participants, each a call manager in a
// process of its own with a virtual microphone playing its tone and a
// virtual speaker recorded to a file and a virtual camera (a moving test
// picture), call the focus the test starts with a members file it writes.
// The video test runs on an ejabberd of its own as well.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/engine/signalling/xmpp/ejabberd_fixture.h"
#include "tests/platform/conference_service/focus/focus_programs.h"
#include "tests/support/shell_output.h"

namespace {

using Clock = std::chrono::system_clock;

std::string Source() { return std::getenv("LC_SOURCE_DIR"); }

std::string Script(const std::string& text, bool* ok, const std::string& confd = "/nonexistent") {
  return focus_test::Script(Source(), text, ok, confd);
}
using focus_test::ReadFile;
using focus_test::WriteFile;

// A program of the test (the focus, a party) whose output lines are kept.
class Program : public focus_test::LineProgram {
 public:
  void Send(const std::string& line) {
    if (!LineProgram::Send(line)) ADD_FAILURE() << "write failed";
  }
};

// A 16-bit PCM recording and the time its file was last written.
struct Recording {
  std::vector<float> samples;
  int rate = 0;
  Clock::time_point written;
  // The sample index of a moment of the wall clock.
  long IndexAt(Clock::time_point t) const {
    return long(samples.size()) +
           long(std::chrono::duration<double>(t - written).count() * rate);
  }
  // The power of a tone in [from, from + length) samples, in dB.
  double Level(double hz, long from, long length) const {
    from = std::max(0L, from);
    long to = std::min(long(samples.size()), from + length);
    if (to - from < rate / 10) return NAN;
    double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (long i = from; i < to; ++i) {
      double s0 = samples[size_t(i)] + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    double power = (s1 * s1 + s2 * s2 - c * s1 * s2) / double(to - from) / double(to - from);
    return 10 * std::log10(power + 1e-12);
  }
};

bool ReadWave(const std::string& path, Recording* out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::string bytes = ReadFile(path);
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return false;
  int channels = 1;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::string id = bytes.substr(at, 4);
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (id == "fmt ") {
      uint16_t ch;
      uint32_t rate;
      std::memcpy(&ch, bytes.data() + at + 10, 2);
      std::memcpy(&rate, bytes.data() + at + 12, 4);
      channels = ch;
      out->rate = int(rate);
    } else if (id == "data") {
      size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2 / size_t(channels);
      out->samples.resize(n);
      for (size_t i = 0; i < n; ++i) {
        int16_t v;
        std::memcpy(&v, bytes.data() + at + 8 + i * 2 * size_t(channels), 2);
        out->samples[i] = v / 32768.0f;
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  out->written = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return out->rate > 0;
}

const int kTones[3] = {440, 660, 880};

class FocusConference : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lc-focus-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    dir_ = tmpl;
    server_ = dir_ + "/server";
    bool ok;
    if (ejabberd_) {
      // A server folder for the focus (its port and CA) beside ejabberd.
      // With the service, its account the server's administrator.
      const bool service = confd_ != "/nonexistent";
      ejabberd_server_ = std::make_unique<xmpp_test::EjabberdServer>();
      std::map<std::string, std::string> accounts = {{kId, kPassword}};
      std::vector<std::string> demos;
      for (int n = 1; n <= accounts_; ++n) {
        demos.push_back("demo" + std::to_string(n));
        accounts[demos.back()] = "pw" + std::to_string(n);
      }
      if (service) {
        ejabberd_server_->EnableAdminCommands("conference");
        accounts["conference"] = kServicePassword;
      }
      ASSERT_TRUE(ejabberd_server_->Start(accounts));
      for (const std::string& demo : demos) {
        ASSERT_TRUE(ejabberd_server_->AddContacts(demo, kId));
        if (service) ASSERT_TRUE(ejabberd_server_->AddContacts(demo, "conference"));
      }
      ASSERT_EQ(0, ::mkdir(server_.c_str(), 0700));
      port_ = std::to_string(ejabberd_server_->port());
      WriteFile(server_ + "/port", port_ + "\n");
      for (const char* name : {"/ca.pem", "/server.pem", "/server.key"})
        WriteFile(server_ + name, ReadFile(ejabberd_server_->dir() + name));
      ::mkdir((server_ + "/conferences").c_str(), 0700);
      if (service) {
        WriteFile(server_ + "/service-password", std::string(kServicePassword) + "\n");
        PeerProcess::Io io;
        io.output = server_ + "/confd-out.txt";
        ASSERT_TRUE(confd_process_.Start({confd_, server_}, io));
      }
      return;
    }
    std::string out = Script("ls_setup " + server_, &ok);
    ASSERT_TRUE(ok) << out;
    // The participants after the local server's two and the conference's
    // own account.
    std::vector<std::pair<std::string, std::string>> accounts = {{kId, kPassword}};
    for (int n = 3; n <= accounts_; ++n)
      accounts.push_back({"demo" + std::to_string(n), "pw" + std::to_string(n)});
    for (auto& account : accounts)
      WriteFile(server_ + "/data/localhost/accounts/" + account.first + ".dat",
                "return {\n\t[\"password\"] = \"" + account.second + "\";\n};\n");
    out = Script("ls_open " + server_ + " " + std::to_string(::getpid()), &ok, confd_);
    ASSERT_TRUE(ok) << out;
    port_ = Script("ls_port " + server_, &ok);
    ::mkdir((server_ + "/conferences").c_str(), 0700);
  }
  void TearDown() override {
    if (HasFailure() && focus_) std::printf("focus:\n%s", focus_->All().c_str());
    for (auto& p : parties_) p.reset();
    focus_.reset();
    bool ok;
    if (ejabberd_server_) {
      confd_process_.Stop(5000);
      if (HasFailure())
        std::printf("service:\n%s\n%s\nejabberd:\n%s", ReadFile(server_ + "/confd-out.txt").c_str(),
                    ReadFile(server_ + "/conferences/logs/confd.log").c_str(),
                    ejabberd_server_->Log().c_str());
      ejabberd_server_.reset();
    } else {
      Script("ls_stop " + server_, &ok, confd_);
    }
    if (!HasFailure()) std::system(("rm -rf " + dir_).c_str());
  }
  void Members(const std::string& admitted, const std::string& moderators = "") {
    WriteFile(server_ + "/conferences/" + kId + ".members.json",
              "{\"owner\":\"demo1@localhost\",\"moderators\":[" + moderators + "],\"admitted\":[" + admitted + "]}");
  }
  std::string FocusState() { return ReadFile(server_ + "/conferences/" + kId + ".focus.json"); }
  void StartFocus() {
    focus_ = std::make_unique<Program>();
    std::vector<std::string> env{"PARLAVO_FOCUS_LOG=full"};
    if (dtls_) env.push_back("PARLAVO_FOCUS_DTLS=1");
    ASSERT_TRUE(focus_->Start({FOCUS, server_, kId}, env));
    focus_->Send(kPassword);
    focus_->CloseInput();
    // The service answers an entry once the focus is there; so do we.
    ASSERT_LE(0, focus_->Wait("focus: signed in as c4711@localhost")) << focus_->All();
  }
  // Starts party n; with `wait`, waits until it has signed in.
  Program* Party(int n, bool wait = true) {
    auto& p = parties_[n - 1];
    p = std::make_unique<Program>();
    std::string name = "demo" + std::to_string(n);
    std::string logs = dir_ + "/" + name;
    ::mkdir(logs.c_str(), 0700);
    bool ok;
    std::string pw = n >= 3 || ejabberd_
                         ? "pw" + std::to_string(n)
                         : Script("ls_password " + server_ + " " + std::to_string(n), &ok);
    std::vector<std::string> argv{PARTY, name, pw, port_, server_ + "/ca.pem", logs};
    if (dtls_) argv.push_back("dtls");
    std::vector<std::string> env{"PARLAVO_AUDIO=virtual",
                                 "PARLAVO_VIDEO=virtual",
                                 "PARLAVO_AUDIO_TONE=" + std::to_string(tones_[size_t(n - 1)]),
                                 "PARLAVO_AUDIO_RECORD=" + Record(n),
                                 "PARLAVO_AUDIO_SOURCE" + Source(n),
                                 "PARLAVO_AUDIO_DEVICES"};
    // The test's own entries over these.
    for (const std::string& e : partyEnv_) {
      const std::string name = e.substr(0, e.find('='));
      env.erase(
          std::remove_if(env.begin(), env.end(),
                         [&](const std::string& x) { return x.substr(0, x.find('=')) == name; }),
          env.end());
      env.push_back(e);
    }
    EXPECT_TRUE(p->Start(argv, env, true));
    if (wait) EXPECT_LE(0, p->Wait("signed-in")) << p->All();
    return p.get();
  }
  // With a tone amplitude set, party n's microphone plays a second of its
  // tone from a file at that amplitude (the tone's own is 0.3): many
  // tones mixed stay clear of the limiter.
  std::string Source(int n) {
    if (toneAmplitude_ <= 0) return "";
    const std::string path = dir_ + "/tone" + std::to_string(n) + ".wav";
    const uint32_t rate = 48000, bytes = rate * 2;
    std::string wav = "RIFF";
    auto le = [&](uint32_t v, int size) {
      for (int i = 0; i < size; ++i) wav += char((v >> (8 * i)) & 0xff);
    };
    le(36 + bytes, 4);
    wav += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(rate, 4), le(rate * 2, 4), le(2, 2), le(16, 2);
    wav += "data";
    le(bytes, 4);
    for (uint32_t i = 0; i < rate; ++i)
      le(uint16_t(int16_t(std::lround(32767 * toneAmplitude_ *
                                      std::sin(2 * M_PI * tones_[size_t(n - 1)] * i / rate)))),
         2);
    WriteFile(path, wav);
    return "=" + path;
  }
  std::string Record(int n) { return dir_ + "/speaker" + std::to_string(n) + ".wav"; }
  Recording Heard(int n) {
    Recording r;
    EXPECT_TRUE(ReadWave(Record(n), &r)) << Record(n);
    return r;
  }
  // Joins and waits until the party is connected.
  void Enter(Program* p) {
    size_t from = p->Count();
    p->Send(std::string("call ") + kId + "@localhost");
    ASSERT_LE(0, p->Wait("connected", from)) << p->All();
  }
  // Every listed program shows exactly this list (its last list line).
  void ExpectLists(const std::vector<Program*>& programs, const std::string& list) {
    for (Program* p : programs) {
      bool ok = false;
      for (int i = 0; i < 100 && !ok; ++i) {
        std::string all = p->Output();
        size_t at = all.rfind("list ");
        ok = at != std::string::npos && all.substr(at, all.find('\n', at) - at) == "list " + list;
        if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      EXPECT_TRUE(ok) << "want list " << list << "\n" << p->All();
    }
  }

  // Each of `parties` hears the others' tones and not its own, >= 20 dB
  // over it, and the others alike (within 6 dB), in the last two seconds.
  // With `expect` every miss fails the test; without, it is only told.
  bool MixMinus(const std::vector<int>& parties, const std::string& when, bool expect) {
    bool all = true;
    for (int n : parties) {
      Recording r;
      if (!ReadWave(Record(n), &r)) {
        EXPECT_FALSE(expect) << Record(n);
        all = false;
        continue;
      }
      long last = long(r.samples.size()) - 2 * r.rate;
      double own = r.Level(tones_[size_t(n - 1)], last, 2 * r.rate);
      double loudest = -1e9, quietest = 1e9;
      for (int k : parties) {
        if (k == n) continue;
        double other = r.Level(tones_[size_t(k - 1)], last, 2 * r.rate);
        loudest = std::max(loudest, other);
        quietest = std::min(quietest, other);
        bool ok = other - own >= 20.0;
        all = all && ok;
        if (!expect) continue;
        std::printf("%s: party %d hears %d Hz at %.1f dB, %.1f dB over its own %d Hz\n",
                    when.c_str(), n, tones_[size_t(k - 1)], other, other - own,
                    tones_[size_t(n - 1)]);
        EXPECT_TRUE(ok) << when << ": party " << n << " hears " << tones_[size_t(k - 1)]
                        << " Hz at " << other << " dB, its own at " << own << " dB";
      }
      all = all && loudest - quietest <= 6.0;
      if (expect) {
        EXPECT_LE(loudest - quietest, 6.0) << when << ": party " << n << " hears the others unequally";
      }
    }
    return all;
  }
  // Waits (20 s at most) for the mix to settle after a join, then checks it.
  void ExpectMixMinus(const std::vector<int>& parties, const std::string& when) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    while (!MixMinus(parties, when, false) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    MixMinus(parties, when, true);
  }

  // The pictures a party decoded in the last `ms`, by sender SSRC: the
  // pictures and how many of them differ.
  using Seen = std::map<uint32_t, std::pair<int, int>>;
  Seen Pictures(Program* p, int ms) {
    size_t from = p->Count();
    p->Send("video " + std::to_string(ms));
    int at = p->Wait("video .*", from, 5000);
    EXPECT_LE(0, at) << p->All();
    Seen seen;
    std::string list = p->Line(at).substr(6);
    std::regex entry(R"((\d+):(\d+):(\d+):\d+:\d+)");
    for (std::sregex_iterator it(list.begin(), list.end(), entry), end; it != end; ++it)
      seen[uint32_t(std::stoul((*it)[1]))] = {std::stoi((*it)[2]), std::stoi((*it)[3])};
    return seen;
  }
  // The senders whose pictures keep coming and change (a moving picture,
  // not one frozen or repeated).
  std::set<uint32_t> Moving(Program* p, int ms) {
    std::set<uint32_t> out;
    for (auto& s : Pictures(p, ms))
      if (s.second.first >= 3 && s.second.second >= 2) out.insert(s.first);
    return out;
  }
  // Waits up to `ms` until `want` holds for every party's moving senders;
  // the last sets seen.
  template <typename Want>
  bool WaitMoving(const std::vector<Program*>& parties, int ms, std::vector<std::set<uint32_t>>* last, Want want) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      last->clear();
      bool all = true;
      for (Program* p : parties) {
        last->push_back(Moving(p, 1000));
        all = all && want(last->size() - 1, last->back());
      }
      if (all) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // A three-party want of WaitMoving: the two others' pictures.
  static bool TwoOthers(size_t, const std::set<uint32_t>& s) { return s.size() == 2; }
  // demo1, demo2 and demo3 admitted, the focus started and all three in
  // with the full list, until each decodes the two others' moving pictures;
  // `p` the parties, `seen` what each saw last.
  void ThreeMoving(std::vector<Program*>* p, std::vector<std::set<uint32_t>>* seen) {
    const std::string all = "demo1@localhost,demo2@localhost,demo3@localhost";
    Members("\"demo1@localhost\",\"demo2@localhost\",\"demo3@localhost\"");
    StartFocus();
    *p = {Party(1), Party(2), Party(3)};
    for (Program* x : *p) Enter(x);
    ExpectLists(*p, all);
    const bool moving = WaitMoving(*p, 20000, seen, TwoOthers);
    std::string sizes;
    for (const auto& s : *seen) sizes += " " + std::to_string(s.size());
    ASSERT_TRUE(moving) << "pictures:" << sizes << "\nfocus:\n" << focus_->All();
  }

  static constexpr const char* kId = "c4711";
  static constexpr const char* kPassword = "focus-secret-1";
  std::string confd_ = "/nonexistent";
  bool dtls_ = false;
  // On an ejabberd of the test's own instead of the local server.
  bool ejabberd_ = false;
  std::unique_ptr<xmpp_test::EjabberdServer> ejabberd_server_;
  PeerProcess confd_process_;
  static constexpr const char* kServicePassword = "service-secret-1";
  std::vector<std::string> partyEnv_;
  // The parties' accounts (demo1 .. demoN) and tones.
  int accounts_ = 3;
  std::vector<int> tones_{std::begin(kTones), std::end(kTones)};
  double toneAmplitude_ = 0;
  std::string dir_, server_, port_;
  std::unique_ptr<Program> focus_;
  std::unique_ptr<Program> parties_[25];
};

const std::string kAll = "demo1@localhost,demo2@localhost,demo3@localhost";

TEST_F(FocusConference, AdmissionMixMinusPartyListsModerationAndTheEnd) {
  Members("\"demo1@localhost\",\"demo2@localhost\"");
  StartFocus();
  Program* one = Party(1);
  Program* two = Party(2);
  Program* three = Party(3);

  // Not admitted: refused; admitted at the next call (the file is re-read).
  size_t from = three->Count();
  three->Send(std::string("call ") + kId + "@localhost");
  ASSERT_LE(0, three->Wait("ended", from)) << three->All();
  EXPECT_EQ(-1, three->Wait("connected", from, 10));
  Members("\"demo1@localhost\",\"demo2@localhost\",\"demo3@localhost\"");

  Enter(one);
  Enter(two);
  Enter(three);
  ExpectLists({one, two, three}, kAll);
  EXPECT_LE(0, one->Wait("party demo1@localhost banned=0 speaker=1 moderator=1 owner=1"));

  // Each hears the two others alike, not itself, once the last join has settled.
  ExpectMixMinus({1, 2, 3}, "all three in");

  // A plain member's request changes nothing.
  two->Send("attr demo3@localhost speaker 0");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  {
    Recording r = Heard(1);
    long last = long(r.samples.size()) - r.rate;
    EXPECT_GE(r.Level(880, last, r.rate) - r.Level(440, last, r.rate), 20.0);
  }
  EXPECT_EQ(-1, one->Wait("party demo3@localhost .*speaker=0.*", 0, 10)) << one->All();

  // The owner turns the third's sound off: gone from the others within 1 s.
  auto muted = Clock::now();
  from = one->Count();
  one->Send("attr demo3@localhost speaker 0");
  EXPECT_LE(0, one->Wait("party demo3@localhost .*speaker=0.*", from)) << one->All();
  EXPECT_LE(0, two->Wait("party demo3@localhost .*speaker=0.*")) << two->All();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  for (int n : {1, 2}) {
    Recording r = Heard(n);
    long at = r.IndexAt(muted) + r.rate;
    double other = r.Level(kTones[2 - n], at, r.rate);  // the remaining one: 660 at demo1, 440 at demo2
    double third = r.Level(880, at, r.rate);
    std::printf("party %d, 1-2 s after speaker 0: 880 Hz %.1f dB under the other\n", n, other - third);
    EXPECT_GE(other - third, 20.0) << "party " << n << ": 880 Hz at " << third << " dB, the other at " << other;
  }
  // Back on speaker 1 (the voice's buffers fill again first: 2 s).
  auto back = Clock::now();
  one->Send("attr demo3@localhost speaker 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  for (int n : {1, 2}) {
    Recording r = Heard(n);
    long at = r.IndexAt(back) + 2 * r.rate;
    double own = r.Level(kTones[n - 1], at, r.rate);
    double third = r.Level(880, at, r.rate);
    std::printf("party %d, 2-3 s after speaker 1: 880 Hz %.1f dB over its own\n", n, third - own);
    EXPECT_GE(third - own, 20.0) << "party " << n << ": 880 Hz not back";
  }

  // A leave and a join, seen alike by all; a role kept across the drop.
  one->Send("attr demo2@localhost moderator 1");
  EXPECT_LE(0, three->Wait("party demo2@localhost .*moderator=1.*")) << three->All();
  from = two->Count();
  two->Send("hangup");
  ASSERT_LE(0, two->Wait("ended", from)) << two->All();
  ExpectLists({one, three}, "demo1@localhost,demo3@localhost");
  Enter(two);
  ExpectLists({one, two, three}, kAll);
  EXPECT_LE(0, two->Wait("party demo2@localhost .*moderator=1.*", from)) << two->All();
  EXPECT_NE(std::string::npos, FocusState().find("\"demo2@localhost\":\"moderator\"")) << FocusState();

  // Kick closes the call; ban refuses the next one and is kept.
  from = three->Count();
  two->Send("attr demo3@localhost kick 1");
  ASSERT_LE(0, three->Wait("ended", from)) << three->All();
  ExpectLists({one, two}, "demo1@localhost,demo2@localhost");
  Enter(three);
  from = three->Count();
  one->Send("attr demo3@localhost banned 2");
  ASSERT_LE(0, three->Wait("ended", from)) << three->All();
  EXPECT_NE(std::string::npos, FocusState().find("\"banned\":[\"demo3@localhost\"]")) << FocusState();
  struct stat st {};
  ASSERT_EQ(0, ::stat((server_ + "/conferences/" + kId + ".focus.json").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  from = three->Count();
  three->Send(std::string("call ") + kId + "@localhost");
  ASSERT_LE(0, three->Wait("ended", from)) << three->All();
  EXPECT_EQ(-1, three->Wait("connected", from, 10));

  // SIGTERM closes every call and ends the focus.
  size_t from1 = one->Count(), from2 = two->Count();
  focus_->process().Signal(SIGTERM);
  EXPECT_LE(0, one->Wait("ended", from1, 5000)) << one->All();
  EXPECT_LE(0, two->Wait("ended", from2, 5000)) << two->All();
  bool exited = false;
  for (int i = 0; i < 100 && !exited; ++i) {
    exited = focus_->process().Exited();
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(exited);
}

// Three parties with cameras: each decodes both others' moving pictures,
// never its own; "visible" off for one hides its picture from the others
// and on brings it back; one that leaves and comes back is seen again and
// sees the others within 3 s. Plain RTP, and DTLS-SRTP as the clients call
// (every leg's keys its own).
// On the local server (prosody) and on ejabberd alike.
class FocusVideo : public FocusConference,
                   public ::testing::WithParamInterface<std::tuple<bool, std::string>> {
 protected:
  FocusVideo() {
    dtls_ = std::get<0>(GetParam());
    ejabberd_ = std::get<1>(GetParam()) == "ejabberd";
  }
};

INSTANTIATE_TEST_SUITE_P(Legs, FocusVideo,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values("prosody", "ejabberd")),
                         [](const ::testing::TestParamInfo<std::tuple<bool, std::string>>& i) {
                           return std::string(std::get<0>(i.param) ? "DtlsSrtp_" : "Plain_") +
                                  std::get<1>(i.param);
                         });

// Each party's camera SSRC from the senders the parties decode: the one a
// party does not see is its own. False unless there is one sender a
// party, each seen by exactly all the others; then each party's senders
// are printed.
bool SendersOf(const std::vector<std::set<uint32_t>>& seen, std::vector<uint32_t>* ssrcOf) {
  const size_t n = seen.size();
  std::map<uint32_t, std::set<size_t>> seenBy;
  for (size_t i = 0; i < n; ++i)
    for (uint32_t ssrc : seen[i]) seenBy[ssrc].insert(i);
  bool ok = seenBy.size() == n;
  ssrcOf->assign(n, 0);
  for (auto& s : seenBy) {
    ok = ok && s.second.size() == n - 1;
    for (size_t k = 0; k < n; ++k)
      if (!s.second.count(k)) (*ssrcOf)[k] = s.first;
  }
  if (!ok)
    for (size_t i = 0; i < n; ++i) {
      std::printf("party %zu decodes:", i + 1);
      for (uint32_t ssrc : seen[i]) std::printf(" %u", ssrc);
      std::printf("\n");
    }
  return ok;
}

bool SendersOf(const std::vector<std::set<uint32_t>>& seen, uint32_t ssrcOf[3]) {
  std::vector<uint32_t> all;
  if (seen.size() != 3 || !SendersOf(seen, &all)) return false;
  std::copy(all.begin(), all.end(), ssrcOf);
  return true;
}

TEST_P(FocusVideo, EachSeesBothOthersNeverItselfVisibleHidesAndAComebackIsSeen) {
  std::vector<Program*> p;
  std::vector<std::set<uint32_t>> seen;
  ASSERT_NO_FATAL_FAILURE(ThreeMoving(&p, &seen));
  // Nothing else decoded, and each sender seen by exactly the two others:
  // three senders, none coming back to its own party.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(2u, Pictures(p[i], 2000).size()) << "party " << i + 1;
  uint32_t ssrcOf[3] = {};
  ASSERT_TRUE(SendersOf(seen, ssrcOf)) << "focus:\n" << focus_->All();

  // "visible" off for demo3: gone from demo1 and demo2, the other stays.
  p[0]->Send("attr demo3@localhost visible 0");
  ASSERT_LE(0, focus_->Wait("focus: hidden: demo3@localhost")) << focus_->All();
  std::vector<Program*> others = {p[0], p[1]};
  EXPECT_TRUE(WaitMoving(others, 3000, &seen, [&](size_t i, const std::set<uint32_t>& s) {
    return !s.count(ssrcOf[2]) && s.count(ssrcOf[1 - i]);
  })) << "demo3 still seen";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(0u, Pictures(p[i], 1000).count(ssrcOf[2])) << "party " << i + 1;
  // On again: back within 3 s.
  p[0]->Send("attr demo3@localhost visible 1");
  EXPECT_TRUE(WaitMoving(others, 3000, &seen, [&](size_t, const std::set<uint32_t>& s) {
    return s.count(ssrcOf[2]) == 1;
  })) << "demo3 not back";

  // demo2 leaves: the two others see each other only; back, all see both
  // others within 3 s of its call connecting.
  size_t from = p[1]->Count();
  p[1]->Send("hangup");
  ASSERT_LE(0, p[1]->Wait("ended", from)) << p[1]->All();
  std::vector<Program*> stayed = {p[0], p[2]};
  EXPECT_TRUE(WaitMoving(stayed, 5000, &seen, [&](size_t, const std::set<uint32_t>& s) {
    return s.size() == 1 && !s.count(ssrcOf[1]);
  }));
  Enter(p[1]);
  auto back = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitMoving(p, 3000, &seen, TwoOthers))
      << "pictures: " << seen[0].size() << " " << seen[1].size() << " " << seen[2].size();
  std::printf("all pictures again %.2f s after the comeback connected\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count());
}

// A conference of more parties than one engine holds channels of a kind
// (five): every party hears every other's tone (one of its own each,
// quiet enough that the mixer's limiter leaves them apart) and not its
// own, and decodes every other's moving picture, one sender a party.
class FocusCrowd : public FocusConference {
 protected:
  void Crowd(int n, int width, int height, int fps) {
    accounts_ = n;
    tones_.clear();
    // 150 Hz apart below the codec's upper band.
    for (int k = 0; k < n; ++k) tones_.push_back(350 + 150 * k);
    toneAmplitude_ = 0.3 / (n - 1);
    ASSERT_NO_FATAL_FAILURE(FocusConference::SetUp());
    std::string admitted;
    for (int k = 1; k <= n; ++k)
      admitted += (k > 1 ? ",\"demo" : "\"demo") + std::to_string(k) + "@localhost\"";
    Members(admitted);
    StartFocus();
    std::vector<Program*> p;
    for (int k = 1; k <= n; ++k) p.push_back(Party(k, false));
    for (Program* x : p) ASSERT_LE(0, x->Wait("signed-in", 0, 30000)) << x->All();
    // They call five at a time, as people come in, not all in one instant.
    for (size_t at = 0; at < p.size(); at += 5) {
      const size_t end = std::min(p.size(), at + 5);
      for (size_t i = at; i < end; ++i) {
        size_t from = p[i]->Count();
        p[i]->Send("size " + std::to_string(width) + " " + std::to_string(height));
        p[i]->Send("rate " + std::to_string(fps));
        ASSERT_LE(0, p[i]->Wait("camera 0", from)) << p[i]->All();
        p[i]->Send(std::string("call ") + kId + "@localhost");
      }
      for (size_t i = at; i < end; ++i)
        ASSERT_LE(0, p[i]->Wait("connected", 0, 30000)) << p[i]->All();
    }
    const auto in = std::chrono::steady_clock::now();
    ASSERT_LE(0, focus_->Wait("focus: joined: demo" + std::to_string(n) + "@localhost", 0, 30000))
        << focus_->All();
    EXPECT_EQ(-1, focus_->Wait("focus: left: .*", 0, 10)) << focus_->All();

    std::vector<std::set<uint32_t>> seen;
    auto everyOther = [&](size_t, const std::set<uint32_t>& s) {
      return s.size() == size_t(n - 1);
    };
    const bool all = WaitMoving(p, 30000, &seen, everyOther);
    std::string counts;
    for (auto& s : seen) counts += std::to_string(s.size()) + " ";
    ASSERT_TRUE(all) << "moving senders at each party: " << counts << "\nfocus:\n" << focus_->All();
    std::printf("%d parties: each decodes %d moving pictures %.1f s after the last connected\n", n,
                n - 1,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - in).count());
    std::vector<uint32_t> ssrcOf;
    EXPECT_TRUE(SendersOf(seen, &ssrcOf)) << "a sender seen by some but not all the others";

    std::vector<int> everyone;
    for (int k = 1; k <= n; ++k) everyone.push_back(k);
    ExpectCrowdHears(everyone);

    // SIGTERM closes every leg, and the focus ends cleanly with all its engines.
    std::vector<size_t> from;
    for (Program* x : p) from.push_back(x->Count());
    focus_->process().Signal(SIGTERM);
    for (size_t i = 0; i < p.size(); ++i)
      EXPECT_LE(0, p[i]->Wait("ended", from[i], 10000)) << "party " << i + 1;
    int status = -1;
    bool exited = false;
    for (int i = 0; i < 150 && !exited; ++i) {
      exited = focus_->process().Exited(&status);
      if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "focus wait status " << status;
  }

  // Every party hears each other's tone >= 20 dB over the level at its own
  // tone, in the last two seconds (waits up to 20 s for the mix to settle).
  void ExpectCrowdHears(const std::vector<int>& parties) {
    auto margins = [&](bool report) {
      bool ok = true;
      for (int n : parties) {
        Recording r;
        if (!ReadWave(Record(n), &r)) {
          if (report) ADD_FAILURE() << Record(n);
          ok = false;
          continue;
        }
        const long last = long(r.samples.size()) - 2 * r.rate;
        const double own = r.Level(tones_[size_t(n - 1)], last, 2 * r.rate);
        double least = 1e9;
        int quietest = 0;
        for (int k : parties) {
          if (k == n) continue;
          const double margin = r.Level(tones_[size_t(k - 1)], last, 2 * r.rate) - own;
          if (margin < least) least = margin, quietest = k;
          if (report)
            EXPECT_GE(margin, 20.0)
                << "party " << n << " hears party " << k << "'s " << tones_[size_t(k - 1)] << " Hz "
                << margin << " dB over its own";
        }
        ok = ok && least >= 20.0;
        if (report)
          std::printf(
              "party %d hears all %zu others, the quietest (party %d, %d Hz) %.1f dB over its own "
              "%d Hz\n",
              n, parties.size() - 1, quietest, tones_[size_t(quietest - 1)], least,
              tones_[size_t(n - 1)]);
      }
      return ok;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    while (!margins(false) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    margins(true);
  }

  void SetUp() override {}
};

TEST_F(FocusCrowd, EightPartiesEachHearAndSeeEveryOther) { Crowd(8, 320, 240, 10); }

// As the service starts the focus: every leg's keys its own, in every engine.
TEST_F(FocusCrowd, EightPartiesOverDtlsSrtpEachHearAndSeeEveryOther) {
  dtls_ = true;
  Crowd(8, 320, 240, 10);
}

TEST_F(FocusCrowd, TwentyFivePartiesEachHearAndSeeEveryOther) { Crowd(25, 160, 120, 5); }

// The RTP bytes (headers and payloads) each SSRC sent on loopback in `seconds`
// as tshark counts them, on the flow that carried most of them: a forwarded
// camera's packets go in to the focus and out again unchanged.
std::map<uint32_t, uint64_t> RtpBytesOnTheWire(int seconds, const std::set<uint32_t>& ssrcs,
                                               std::string* log) {
  const std::string command =
      "tshark -n -i lo -f udp -a duration:" + std::to_string(seconds) +
      " -o rtp.heuristic_rtp:TRUE -Y rtp -T fields -e rtp.ssrc -e udp.srcport"
      " -e udp.dstport -e udp.length 2>&1";
  std::map<std::pair<uint32_t, std::string>, uint64_t> flows;
  FILE* p = ::popen(command.c_str(), "r");
  char line[256];
  while (p && std::fgets(line, sizeof line, p)) {
    char ssrc[32], src[16], dst[16];
    unsigned length = 0;
    if (std::sscanf(line, "%31s %15s %15s %u", ssrc, src, dst, &length) != 4) {
      *log += line;
      continue;
    }
    const uint32_t id = uint32_t(std::strtoul(ssrc, nullptr, 16));
    if (ssrcs.count(id) && length > 8) flows[{id, std::string(src) + ">" + dst}] += length - 8;
  }
  if (p) ::pclose(p);
  std::map<uint32_t, uint64_t> out;
  for (auto& f : flows) out[f.first.first] = std::max(out[f.first.first], f.second);
  return out;
}

// A moderator limits demo3 to 128 kbit/s: the focus asks its camera for no
// more (TMMBR on its leg), and after a settling time its camera's RTP on
// the wire holds 128 kbit/s within a tenth over 10 s while the others, with
// the same grainy pictures, send more.
TEST_F(FocusConference, ABitRateLimitIsMetOnTheWire) {
  partyEnv_ = {"PARLAVO_PARTY_GRAIN=1"};
  std::vector<Program*> p;
  std::vector<std::set<uint32_t>> seen;
  ASSERT_NO_FATAL_FAILURE(ThreeMoving(&p, &seen));
  // Each party's SSRC: the one the two others see.
  uint32_t ssrcOf[3] = {};
  ASSERT_TRUE(SendersOf(seen, ssrcOf)) << "focus:\n" << focus_->All();

  p[0]->Send("attr demo3@localhost bitrate 128");
  ASSERT_LE(0, focus_->Wait("focus: limit: demo3@localhost 128000")) << focus_->All();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::string log;
  auto bytes = RtpBytesOnTheWire(10, {ssrcOf[0], ssrcOf[1], ssrcOf[2]}, &log);
  double rate[3];
  for (int k = 0; k < 3; ++k) {
    rate[k] = double(bytes[ssrcOf[k]]) * 8 / 10;
    std::printf("demo%d's camera on the wire: %.1f kbit/s%s\n", k + 1, rate[k] / 1000,
                k == 2 ? " (limited to 128)" : "");
  }
  EXPECT_LE(rate[2], 1.1 * 128000) << log;
  EXPECT_GE(rate[2], 0.9 * 128000) << log;
  EXPECT_GT(rate[0], 1.1 * 128000);
  EXPECT_GT(rate[1], 1.1 * 128000);
  // Pictures still come from the limited party.
  EXPECT_TRUE(WaitMoving(p, 3000, &seen, TwoOthers));
}

// A moderator limits demo3 to 128 kbit/s; demo3 drops and calls again: the
// focus asks its new camera stream for no more, and its RTP on the wire
// holds 128 kbit/s within a tenth over 10 s while the others send more.
TEST_F(FocusConference, ABitRateLimitHoldsOverALeaveAndAComeback) {
  partyEnv_ = {"PARLAVO_PARTY_GRAIN=1"};
  std::vector<Program*> p;
  std::vector<std::set<uint32_t>> seen;
  ASSERT_NO_FATAL_FAILURE(ThreeMoving(&p, &seen));
  p[0]->Send("attr demo3@localhost bitrate 128");
  ASSERT_LE(0, focus_->Wait("focus: limit: demo3@localhost 128000")) << focus_->All();

  size_t from = p[2]->Count();
  p[2]->Send("hangup");
  ASSERT_LE(0, p[2]->Wait("ended", from)) << p[2]->All();
  ExpectLists({p[0], p[1]}, "demo1@localhost,demo2@localhost");
  size_t asked = focus_->Count();
  Enter(p[2]);
  ExpectLists(p, kAll);
  ASSERT_LE(0, focus_->Wait("focus: limit: demo3@localhost 128000", asked)) << focus_->All();
  ASSERT_TRUE(WaitMoving(p, 10000, &seen, TwoOthers));
  // Each party's SSRC now: the one the two others see.
  uint32_t ssrcOf[3] = {};
  ASSERT_TRUE(SendersOf(seen, ssrcOf)) << "focus:\n" << focus_->All();

  std::this_thread::sleep_for(std::chrono::seconds(8));
  std::string log;
  auto bytes = RtpBytesOnTheWire(10, {ssrcOf[0], ssrcOf[1], ssrcOf[2]}, &log);
  double rate[3];
  for (int k = 0; k < 3; ++k) {
    rate[k] = double(bytes[ssrcOf[k]]) * 8 / 10;
    std::printf("after the comeback demo%d's camera on the wire: %.1f kbit/s%s\n", k + 1,
                rate[k] / 1000, k == 2 ? " (limited to 128)" : "");
  }
  EXPECT_LE(rate[2], 1.1 * 128000) << log;
  EXPECT_GE(rate[2], 0.9 * 128000) << log;
  EXPECT_GT(rate[0], 1.1 * 128000);
  EXPECT_GT(rate[1], 1.1 * 128000);
}

// The receivers' shown sizes reach the sender: each receiver asks the focus
// for the rate its places need (320x180: 115.2 kbit/s at its 20 frames/s), and
// the focus asks each camera for the most any of its receivers needs, and
// no more than the moderator's limit. Measured on the wire (tshark, 10 s).
TEST_F(FocusConference, TheReceiversShownSizesBoundTheSendersRate) {
  partyEnv_ = {"PARLAVO_PARTY_GRAIN=1"};
  std::vector<Program*> p;
  std::vector<std::set<uint32_t>> seen;
  ASSERT_NO_FATAL_FAILURE(ThreeMoving(&p, &seen));
  uint32_t ssrcOf[3] = {};
  ASSERT_TRUE(SendersOf(seen, ssrcOf)) << "focus:\n" << focus_->All();
  auto shown = [&](int party, int width, int height) {
    size_t from = p[size_t(party - 1)]->Count();
    p[size_t(party - 1)]->Send("shown " + std::to_string(width) + " " + std::to_string(height));
    ASSERT_LE(0, p[size_t(party - 1)]->Wait("shown 0", from, 3000)) << p[size_t(party - 1)]->All();
  };
  // The cameras' rates after a settling time, kbit/s.
  auto measure = [&](const char* when) {
    std::this_thread::sleep_for(std::chrono::seconds(8));
    std::string log;
    auto bytes = RtpBytesOnTheWire(10, {ssrcOf[0], ssrcOf[1], ssrcOf[2]}, &log);
    std::vector<double> rate(3);
    for (int k = 0; k < 3; ++k) {
      rate[size_t(k)] = double(bytes[ssrcOf[k]]) * 8 / 10 / 1000;
      std::printf("%s: demo%d's camera on the wire %.1f kbit/s\n", when, k + 1, rate[size_t(k)]);
    }
    return rate;
  };
  const double small = 115.2;

  // demo1 shows the others small, demo2 large: demo3 still sends for demo2.
  shown(1, 320, 180);
  auto rate = measure("demo1 small");
  EXPECT_GT(rate[2], 1.5 * small);
  EXPECT_GT(rate[1], 1.5 * small);
  // Both receivers of demo3 small: its rate falls to what they need; demo1
  // and demo2 still send for demo3, which shows them large.
  shown(2, 320, 180);
  rate = measure("demo1 and demo2 small");
  EXPECT_LE(rate[2], 1.1 * small);
  EXPECT_GE(rate[2], 0.5 * small);
  EXPECT_GT(rate[0], 1.5 * small);
  EXPECT_GT(rate[1], 1.5 * small);
  // The moderator's limit below what the receivers need: the lower holds.
  p[0]->Send("attr demo3@localhost bitrate 100");
  ASSERT_LE(0, focus_->Wait("focus: limit: demo3@localhost 100000")) << focus_->All();
  rate = measure("demo3 limited to 100");
  EXPECT_LE(rate[2], 1.1 * 100);
  EXPECT_GE(rate[2], 0.8 * 100);
  // A receiver showing it large again: the limit, not the size, bounds it.
  shown(2, 1280, 720);
  rate = measure("demo2 large again, demo3 limited to 100");
  EXPECT_LE(rate[2], 1.1 * 100);
  EXPECT_GE(rate[2], 0.8 * 100);
  EXPECT_TRUE(WaitMoving(p, 3000, &seen, TwoOthers));
}

// What the last picture decoded from each sender shows, by SSRC: the
// camera number of its code strip (-1 unreadable) and its size.
struct Shown {
  int camera;
  std::string size;
};
std::map<uint32_t, Shown> Cameras(focus_test::LineProgram* p) {
  size_t from = p->Count();
  p->Send("cameras");
  int at = p->Wait("cameras.*", from, 5000);
  std::map<uint32_t, Shown> out;
  if (at < 0) return out;
  std::string list = p->Line(at);
  std::regex entry(R"((\d+):(-?\d+):(\d+x\d+))");
  for (std::sregex_iterator it(list.begin(), list.end(), entry), end; it != end; ++it)
    out[uint32_t(std::stoul((*it)[1]))] = {std::stoi((*it)[2]), (*it)[3]};
  return out;
}

// demo3 switches from its first camera to its second (another picture) in
// a running conference, then to another size: demo1 and demo2 decode the
// new picture within 2 s each time, and it keeps moving.
TEST_F(FocusConference, ASwitchedCameraReachesTheOthersWithinTwoSeconds) {
  partyEnv_ = {"PARLAVO_VIDEO=virtual:2"};
  std::vector<Program*> p;
  std::vector<std::set<uint32_t>> seen;
  ASSERT_NO_FATAL_FAILURE(ThreeMoving(&p, &seen));
  uint32_t ssrcOf[3] = {};
  ASSERT_TRUE(SendersOf(seen, ssrcOf)) << "focus:\n" << focus_->All();
  std::vector<Program*> others = {p[0], p[1]};
  for (size_t i = 0; i < 2; ++i) {
    auto shown = Cameras(others[i]);
    ASSERT_TRUE(shown.count(ssrcOf[2])) << "party " << i + 1;
    // Every party's first camera is its process's camera 0.
    EXPECT_EQ(0, shown[ssrcOf[2]].camera) << "party " << i + 1;
    EXPECT_EQ(0, shown[ssrcOf[1 - i]].camera) << "party " << i + 1;
    EXPECT_NE("640x480", shown[ssrcOf[2]].size) << "party " << i + 1;
    std::printf("party %zu sees demo3's camera 0 at %s\n", i + 1, shown[ssrcOf[2]].size.c_str());
  }

  // Until both others' last picture from demo3 is `want`: the seconds it
  // took, or -1 after 5 s. demo3's stream may come under a new SSRC: any
  // sender but the other party counts.
  auto reached = [&](const std::function<bool(const Shown&)>& want, std::string* last) {
    auto from = std::chrono::steady_clock::now();
    bool done[2] = {false, false};
    while (std::chrono::steady_clock::now() - from < std::chrono::seconds(5)) {
      last->clear();
      for (size_t i = 0; i < 2; ++i) {
        for (auto& s : Cameras(others[i])) {
          *last += "party " + std::to_string(i + 1) + " " + std::to_string(s.first) + ":" +
                   std::to_string(s.second.camera) + ":" + s.second.size + " ";
          if (s.first != ssrcOf[1 - i] && want(s.second)) done[i] = true;
        }
      }
      if (done[0] && done[1])
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1.0;
  };
  std::string last;
  size_t from = p[2]->Count();
  p[2]->Send("camera Virtual Camera 2");
  double took = reached([](const Shown& s) { return s.camera == 1; }, &last);
  ASSERT_LE(0, p[2]->Wait("camera 0", from, 2000)) << p[2]->All();
  std::printf("the second camera's picture at both others %.2f s after the switch (%s)\n", took,
              last.c_str());
  EXPECT_GE(took, 0.0) << last << "\nfocus:\n" << focus_->All();
  EXPECT_LE(took, 2.0) << last;
  // Still moving after the switch.
  EXPECT_TRUE(WaitMoving(p, 3000, &seen, TwoOthers));

  // Another size from the same camera: 640x480 at both others.
  p[2]->Send("size 640 480");
  took = reached([](const Shown& s) { return s.camera == 1 && s.size == "640x480"; }, &last);
  std::printf("the 640x480 picture at both others %.2f s after the change (%s)\n", took,
              last.c_str());
  EXPECT_GE(took, 0.0) << last;
  EXPECT_LE(took, 2.0) << last;
  EXPECT_TRUE(WaitMoving(p, 3000, &seen, TwoOthers));
}

TEST_F(FocusConference, EndsTenSecondsAfterTheLastLeave) {
  Members("\"demo1@localhost\"");
  StartFocus();
  Program* one = Party(1);
  Enter(one);
  size_t from = one->Count();
  one->Send("hangup");
  ASSERT_LE(0, one->Wait("ended", from)) << one->All();
  auto left = std::chrono::steady_clock::now();
  while (!focus_->process().Exited() && std::chrono::steady_clock::now() - left < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - left).count();
  EXPECT_GE(after, 9.5);
  EXPECT_LE(after, 13.0);
}

// A focus told to end (the conference's time is up) while two parties are
// in converts what it recorded before it ends: a done recording in the
// materials folder (its folder made when missing), as long as the
// conference ran, both tones in its sound.
TEST_F(FocusConference, EndedWithPartiesInItsRecordingIsDone) {
  WriteFile(server_ + "/conferences/" + kId + ".members.json",
            "{\"owner\":\"demo1@localhost\",\"moderators\":[],"
            "\"admitted\":[\"demo1@localhost\",\"demo2@localhost\"],\"record\":true}");
  StartFocus();
  Program* one = Party(1);
  Program* two = Party(2);
  Enter(one);
  const auto from = std::chrono::steady_clock::now();
  Enter(two);
  ExpectMixMinus({1, 2}, "recorded, 2 in");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  focus_->process().Signal(SIGTERM);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  const auto told = std::chrono::steady_clock::now();
  while (!focus_->process().Exited() &&
         std::chrono::steady_clock::now() - told < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(focus_->process().Exited()) << focus_->All();
  const std::string list = ReadFile(server_ + "/conferences/" + kId + ".recordings.json");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(list, m, std::regex(R"re("file":"([^"]+)")re"))) << list;
  EXPECT_NE(std::string::npos, list.find("\"status\":0")) << list;
  const std::string file = server_ + "/conferences/materials/" + std::string(m[1]);
  int status = -1;
  const std::string probe = ShellOutput(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' 2>&1", &status);
  ASSERT_EQ(0, status) << probe;
  EXPECT_NEAR(std::atof(probe.c_str()), seconds, 1.0) << probe;
  const std::string pcm = dir_ + "/ended.pcm";
  ShellOutput("ffmpeg -nostdin -v error -i '" + file + "' -map a:0 -f s16le -ac 1 -ar 16000 '" +
              pcm + "' 2>&1");
  const std::string bytes = ReadFile(pcm);
  Recording heard;
  heard.rate = 16000;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int16_t v;
    std::memcpy(&v, bytes.data() + i, 2);
    heard.samples.push_back(v / 32768.0f);
  }
  const long length = 2 * heard.rate, at = long(heard.samples.size()) - length - heard.rate;
  ASSERT_GT(at, 0);
  const double floor = std::max(heard.Level(550, at, length), heard.Level(1000, at, length));
  for (int tone : {kTones[0], kTones[1]})
    EXPECT_GE(heard.Level(tone, at, length) - floor, 20.0) << tone << " Hz";
}

// The same parties through the conference service and the focus it starts,
// over DTLS-SRTP as the clients call: the conference made and entered by
// every road a client takes.
// On the local server (prosody) and on ejabberd alike.
class ServiceRoads : public FocusConference, public ::testing::WithParamInterface<std::string> {
 protected:
  ServiceRoads() {
    confd_ = CONFD;
    dtls_ = true;
    ejabberd_ = GetParam() == "ejabberd";
    ::setenv("PARLAVO_FOCUS", FOCUS, 1);
  }
  // One request to the service and its answer's line; false when refused.
  bool Ask(Program* p, const std::string& op, const std::string& fields) {
    const int seq = ++seq_;
    size_t from = p->Count();
    p->Send("ask {\"op\":\"" + op + "\",\"seq\":" + std::to_string(seq) + "," + fields + "}");
    int at = p->Wait("service .*\"seq\":" + std::to_string(seq) + "[,}].*", from, 20000);
    EXPECT_LE(0, at) << op << " unanswered\n" << p->All();
    std::string line = p->Line(at);
    answer_ = line;
    EXPECT_NE(std::string::npos, line.find("\"ok\":true")) << op << ": " << line;
    return line.find("\"ok\":true") != std::string::npos;
  }
  // Entered at the service, then called: connected.
  void Join(Program* p, const std::string& id, bool password) {
    ASSERT_TRUE(Ask(p, "enter", "\"id\":\"" + id + "\"" + (password ? ",\"password\":\"00ff00ff\"" : "")));
    size_t from = p->Count();
    p->Send("call " + id + "@localhost");
    ASSERT_LE(0, p->Wait("connected", from, 20000)) << p->All();
  }
  void Leave(Program* p) {
    size_t from = p->Count();
    p->Send("hangup");
    EXPECT_LE(0, p->Wait("ended", from, 10000)) << p->All();
  }
  int seq_ = 0;
  std::string answer_;  // the last answer's line
};

INSTANTIATE_TEST_SUITE_P(Servers, ServiceRoads, ::testing::Values("prosody", "ejabberd"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

TEST_P(ServiceRoads, EveryoneHearsEveryoneWhateverTheRoadIn) {
  // invited: at the creation; entries: who enters in which order, each
  // either invited (accepts, then enters), by password (not invited) or
  // invited while the conference runs.
  struct Entry {
    int party;
    enum { Creator, Invited, Password, InvitedLater } how;
  };
  struct Road {
    const char* name;
    const char* invited;
    std::vector<Entry> entries;
  } roads[] = {
      {"created, both invited", "\"demo2@localhost\",\"demo3@localhost\"",
       {{1, Entry::Creator}, {2, Entry::Invited}, {3, Entry::Invited}}},
      {"planned, the invitees in before the creator", "\"demo2@localhost\",\"demo3@localhost\"",
       {{2, Entry::Invited}, {3, Entry::Invited}, {1, Entry::Creator}}},
      {"instant, the third invited while it runs", "\"demo2@localhost\"",
       {{1, Entry::Creator}, {2, Entry::Invited}, {3, Entry::InvitedLater}}},
      {"joined by number and password", "\"demo2@localhost\"",
       {{1, Entry::Creator}, {2, Entry::Invited}, {3, Entry::Password}}},
  };
  Program* p[3] = {Party(1), Party(2), Party(3)};
  int road = 0;
  for (const Road& r : roads) {
    SCOPED_TRACE(r.name);
    const std::string id = "70000000" + std::to_string(++road);
    const double now = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  Clock::now().time_since_epoch()).count());
    char times[96];
    std::snprintf(times, sizeof times, "\"start\":%.0f,\"stop\":%.0f", now - 60000, now + 3600000);
    ASSERT_TRUE(Ask(p[0], "create", "\"conference\":{\"id\":\"" + id + "\",\"topic\":\"Roads\"," + times +
                                        ",\"participants\":[" + r.invited + "],\"password\":\"00ff00ff\"}"));
    std::vector<int> in;
    for (const Entry& e : r.entries) {
      Program* who = p[e.party - 1];
      if (e.how == Entry::InvitedLater) {
        ASSERT_TRUE(Ask(p[0], "invite", "\"id\":\"" + id + "\",\"jids\":[\"demo" + std::to_string(e.party) +
                                            "@localhost\"]"));
      }
      if (e.how == Entry::Invited || e.how == Entry::InvitedLater) {
        ASSERT_TRUE(Ask(who, "accept", "\"id\":\"" + id + "\""));
      }
      Join(who, id, e.how == Entry::Password);
      in.push_back(e.party);
      if (in.size() < 2) continue;
      ExpectMixMinus(in, std::string(r.name) + ", " + std::to_string(in.size()) + " in");
    }
    for (Program* who : p) Leave(who);
  }
}

// Two conferences at once, each on a focus process of its own: the one of
// the first killed (SIGKILL) mid-conference ends its parties' calls only;
// the second's keep hearing each other, and the first's enter again on a
// new focus and hear each other as before.
class ServiceFocuses : public ServiceRoads {
 protected:
  ServiceFocuses() {
    accounts_ = 4;
    tones_ = {440, 660, 880, 1100};
  }
  // The focus process the service started for conference `id`.
  pid_t FocusOf(const std::string& id) {
    const std::string want = std::string(FOCUS) + '\0' + server_ + '\0' + id + '\0';
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      if (ReadFile("/proc/" + pid + "/cmdline") == want) return pid_t(std::stol(pid));
    }
    return 0;
  }
  void Create(Program* owner, const std::string& id, const std::string& invitee) {
    const double now = double(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    char times[96];
    std::snprintf(times, sizeof times, "\"start\":%.0f,\"stop\":%.0f", now - 60000, now + 3600000);
    ASSERT_TRUE(Ask(owner, "create", "\"conference\":{\"id\":\"" + id + "\",\"topic\":\"Apart\"," + times +
                                         ",\"participants\":[\"" + invitee + "\"],\"password\":\"00ff00ff\"}"));
  }
};

INSTANTIATE_TEST_SUITE_P(Servers, ServiceFocuses, ::testing::Values("prosody", "ejabberd"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

TEST_P(ServiceFocuses, OneKilledEndsOnlyItsOwnConferenceWhichIsEnteredAgain) {
  Program* p[4] = {Party(1), Party(2), Party(3), Party(4)};
  const std::string first = "72000001", second = "72000002";
  ASSERT_NO_FATAL_FAILURE(Create(p[0], first, "demo2@localhost"));
  ASSERT_NO_FATAL_FAILURE(Create(p[2], second, "demo4@localhost"));
  ASSERT_TRUE(Ask(p[1], "accept", "\"id\":\"" + first + "\""));
  ASSERT_TRUE(Ask(p[3], "accept", "\"id\":\"" + second + "\""));
  for (int n : {1, 2}) ASSERT_NO_FATAL_FAILURE(Join(p[n - 1], first, false));
  for (int n : {3, 4}) ASSERT_NO_FATAL_FAILURE(Join(p[n - 1], second, false));
  ExpectMixMinus({1, 2}, "the first conference");
  ExpectMixMinus({3, 4}, "the second conference");
  const pid_t one = FocusOf(first), two = FocusOf(second);
  ASSERT_NE(0, one);
  ASSERT_NE(0, two);
  ASSERT_NE(one, two);

  std::vector<size_t> from;
  for (Program* x : p) from.push_back(x->Count());
  ASSERT_EQ(0, ::kill(one, SIGKILL));
  for (int n : {1, 2}) EXPECT_LE(0, p[n - 1]->Wait("ended", from[size_t(n - 1)], 30000)) << p[n - 1]->All();
  // The second's calls stay up and carry their sound on.
  for (int n : {3, 4}) EXPECT_EQ(-1, p[n - 1]->Wait("ended", from[size_t(n - 1)], 10)) << p[n - 1]->All();
  EXPECT_EQ(two, FocusOf(second));
  ExpectMixMinus({3, 4}, "the second conference, the first's focus killed");

  // The first's parties enter again: a new focus, both heard.
  for (int n : {1, 2}) ASSERT_NO_FATAL_FAILURE(Join(p[n - 1], first, false));
  const pid_t again = FocusOf(first);
  EXPECT_NE(0, again);
  EXPECT_NE(one, again);
  ExpectMixMinus({1, 2}, "the first conference entered again");
  for (int n : {3, 4}) EXPECT_EQ(-1, p[n - 1]->Wait("ended", from[size_t(n - 1)], 10)) << p[n - 1]->All();
  for (Program* x : p) Leave(x);
}

// A conference planned with recording on: its focus records the three
// parties' voices and pictures from the first entry to the last leave; the
// owner lists the recording among the materials (recording, then processed)
// and downloads it: a file ffprobe reads without an error, as long as the
// conference, its sound every party's tone. One without the flag records
// nothing.
TEST_P(ServiceRoads, ARecordedConferenceIsAMaterialWithEveryonesTone) {
  Program* p[3] = {Party(1), Party(2), Party(3)};
  auto create = [&](const std::string& id, bool record) {
    const double now = double(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
    char times[96];
    std::snprintf(times, sizeof times, "\"start\":%.0f,\"stop\":%.0f", now - 60000, now + 3600000);
    ASSERT_TRUE(Ask(p[0], "create",
                    "\"conference\":{\"id\":\"" + id + "\",\"topic\":\"Recorded\"," + times +
                        ",\"participants\":[\"demo2@localhost\",\"demo3@localhost\"],"
                        "\"settings\":{\"record\":" +
                        (record ? "true" : "false") + "}}"));
    for (int n : {2, 3}) ASSERT_TRUE(Ask(p[n - 1], "accept", "\"id\":\"" + id + "\""));
  };
  const std::string materials = server_ + "/conferences/materials";
  auto recordingsIn = [&] {
    return ShellOutput("ls '" + materials + "' | grep -c -- -recording- || true");
  };

  // Without the flag: three in and out, nothing recorded.
  ASSERT_NO_FATAL_FAILURE(create("71000001", false));
  for (Program* who : p) ASSERT_NO_FATAL_FAILURE(Join(who, "71000001", false));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (Program* who : p) Leave(who);

  ASSERT_NO_FATAL_FAILURE(create("71000002", true));
  ASSERT_NO_FATAL_FAILURE(Join(p[0], "71000002", false));
  const auto from = Clock::now();
  ASSERT_NO_FATAL_FAILURE(Join(p[1], "71000002", false));
  ASSERT_NO_FATAL_FAILURE(Join(p[2], "71000002", false));
  const double allIn = std::chrono::duration<double>(Clock::now() - from).count();
  ExpectMixMinus({1, 2, 3}, "recorded, 3 in");
  std::this_thread::sleep_for(std::chrono::seconds(8));
  const double allOut = std::chrono::duration<double>(Clock::now() - from).count();
  // While it runs the owner sees it being recorded.
  ASSERT_TRUE(Ask(p[0], "materials", "\"id\":\"71000002\""));
  EXPECT_NE(std::string::npos, answer_.find("\"recordStatus\":1")) << answer_;
  for (Program* who : p) Leave(who);
  const double seconds = std::chrono::duration<double>(Clock::now() - from).count();

  // Processed, then done.
  std::regex entry(R"re(\{[^{}]*"name":"(Recording [^"]+\.avi)"[^{}]*\})re");
  std::string name, listed;
  bool processing = false;
  for (int i = 0; i < 240 && name.empty(); ++i) {
    ASSERT_TRUE(Ask(p[0], "materials", "\"id\":\"71000002\""));
    std::smatch m;
    if (std::regex_search(answer_, m, entry)) {
      listed = m[0];
      processing = processing || listed.find("\"recordStatus\":2") != std::string::npos;
      if (listed.find("\"recordStatus\":0") != std::string::npos) name = m[1];
    }
    if (name.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_FALSE(name.empty()) << answer_;
  EXPECT_TRUE(processing) << "never listed as being processed";
  EXPECT_NE(std::string::npos, listed.find("\"owner\":\"demo1@localhost\"")) << listed;
  EXPECT_NE(std::string::npos, listed.find("\"record\":true")) << listed;

  // Downloaded over the materials' HTTPS endpoint.
  ASSERT_TRUE(Ask(p[0], "download", "\"id\":\"71000002\",\"name\":\"" + name + "\""));
  std::smatch url;
  ASSERT_TRUE(std::regex_search(answer_, url, std::regex(R"re("url":"([^"]+)")re"))) << answer_;
  const std::string file = dir_ + "/recorded.avi";
  int status = -1;
  const std::string fetched =
      ShellOutput("curl -sS --max-time 60 --cacert '" + server_ + "/ca.pem' -o '" + file + "' '" +
                      std::string(url[1]) + "' 2>&1",
                  &status);
  ASSERT_EQ(0, status) << fetched;
  if (std::getenv("LC_KEEP_RECORDING"))
    ShellOutput("cp -r '" + file + "' '" + server_ + "/conferences' /tmp/");
  const std::string probe = ShellOutput(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' 2>&1", &status);
  ASSERT_EQ(0, status) << probe;
  const double duration = std::atof(probe.c_str());
  std::printf("recorded %.2f s of a conference of %.2f s (in %.2f s, out %.2f s)\n", duration,
              seconds, allIn, allOut);
  EXPECT_EQ(std::string::npos, probe.find_first_not_of("0123456789.\n")) << probe;
  EXPECT_NEAR(duration, seconds, 1.0);
  EXPECT_EQ("", ShellOutput("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1", &status));
  EXPECT_EQ(0, status);

  // The picture while all three were in: the layout's three cells (three
  // quarters) each show a camera's picture (its red band), the fourth the
  // background; a second later every picture has moved.
  EXPECT_EQ(
      "h264",
      ShellOutput(
          "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" +
          file + "'")
          .substr(0, 4));
  auto frame = [&](double at) {
    const std::string yuv = dir_ + "/frame.yuv";
    ShellOutput("ffmpeg -nostdin -v error -y -ss " + std::to_string(at) + " -i '" + file +
                "' -frames:v 1 -f rawvideo -pix_fmt yuv420p '" + yuv + "' 2>&1");
    return ReadFile(yuv);
  };
  const double still = allOut - 3.0;
  const std::string a = frame(still), b = frame(still + 1.0);
  const int W = 640, H = 480;
  ASSERT_EQ(size_t(W * H * 3 / 2), a.size());
  ASSERT_EQ(a.size(), b.size());
  int pictures = 0;
  for (int q = 0; q < 4; ++q) {
    const int x0 = (q % 2) * W / 2, y0 = (q / 2) * H / 2;
    int red = 0, moved = 0, lit = 0;
    for (int y = y0; y < y0 + H / 2; y += 2)
      for (int x = x0; x < x0 + W / 2; x += 2) {
        const int Y = uint8_t(a[size_t(y * W + x)]),
                  U = uint8_t(a[size_t(W * H + (y / 2) * (W / 2) + x / 2)]),
                  V = uint8_t(a[size_t(W * H * 5 / 4 + (y / 2) * (W / 2) + x / 2)]);
        red += std::abs(Y - 82) < 20 && std::abs(U - 90) < 20 && std::abs(V - 240) < 20;
        lit += Y > 40;
        moved += std::abs(Y - int(uint8_t(b[size_t(y * W + x)]))) > 40;
      }
    std::printf("cell %d: %d red, %d lit, %d moved\n", q, red, lit, moved);
    // The frame code above the band changes every frame, the block below
    // it moves (slowly where it turns): a still picture moves nothing.
    if (red > 200 && moved > 30) ++pictures;
    if (q == 3) EXPECT_LT(lit, 50) << "the fourth cell is not the background";
  }
  EXPECT_EQ(3, pictures);

  // The sound while all three were in: each tone 20 dB over the floor.
  const std::string pcm = dir_ + "/recorded.pcm";
  ShellOutput("ffmpeg -nostdin -v error -i '" + file + "' -map a:0 -f s16le -ac 1 -ar 16000 '" +
              pcm + "' 2>&1");
  const std::string bytes = ReadFile(pcm);
  Recording heard;
  heard.rate = 16000;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int16_t v;
    std::memcpy(&v, bytes.data() + i, 2);
    heard.samples.push_back(v / 32768.0f);
  }
  const long at = long((allIn + 1.5) * heard.rate),
             length = long(std::min(4.0, allOut - allIn - 2.0) * heard.rate);
  ASSERT_GT(length, heard.rate) << "too short a time with all three in";
  double floor = -1e9;
  for (double hz : {300.0, 550.0, 770.0, 1000.0, 1200.0})
    floor = std::max(floor, heard.Level(hz, at, length));
  for (int tone : kTones) {
    const double level = heard.Level(tone, at, length);
    std::printf("recorded %d Hz at %.1f dB, %.1f dB over the floor\n", tone, level, level - floor);
    EXPECT_GE(level - floor, 20.0) << tone << " Hz";
  }

  // The conference without the flag has no recording, nor any material.
  EXPECT_EQ("1\n", recordingsIn());
  ASSERT_TRUE(Ask(p[0], "materials", "\"id\":\"71000001\""));
  EXPECT_NE(std::string::npos, answer_.find("\"materials\":[]")) << answer_;
  struct stat st {};
  EXPECT_NE(0, ::stat((server_ + "/conferences/71000001.recordings.json").c_str(), &st));
}

}  // namespace
