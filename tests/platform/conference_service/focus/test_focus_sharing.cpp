// A share through parlavo-focus on run.sh's local server (prosody through
// scripts/local_server.sh), under Xvfb with openbox: three parties, each a
// call manager in a process of its own with a virtual camera, call the
// focus; one shares a window of moving blocks as video, the two others
// are told of it and decode its pictures; the share's end is told to both
// and its pictures stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/conference_service/focus/focus_programs.h"
#include "tests/platform/coregraphics/x_session.h"

namespace {

using focus_test::WriteFile;

std::string Source() { return std::getenv("LC_SOURCE_DIR"); }

std::string Script(const std::string& text, bool* ok) {
  return focus_test::Script(Source(), text, ok);
}

class Program : public focus_test::LineProgram {
 public:
  void Send(const std::string& line) {
    if (!LineProgram::Send(line)) ADD_FAILURE() << "write failed";
  }
};

constexpr const char* kId = "c4712";
constexpr const char* kPassword = "focus-secret-2";

class FocusSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Start(true)) << "Xvfb and openbox are needed";
    char tmpl[] = "/tmp/lc-fshare-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    dir_ = tmpl;
    server_ = dir_ + "/server";
    bool ok;
    std::string out = Script("ls_setup " + server_, &ok);
    ASSERT_TRUE(ok) << out;
    for (auto& account : {std::make_pair(std::string("demo3"), std::string("pw3")),
                          std::make_pair(std::string(kId), std::string(kPassword))})
      WriteFile(server_ + "/data/localhost/accounts/" + account.first + ".dat",
                "return {\n\t[\"password\"] = \"" + account.second + "\";\n};\n");
    out = Script("ls_open " + server_ + " " + std::to_string(::getpid()), &ok);
    ASSERT_TRUE(ok) << out;
    port_ = Script("ls_port " + server_, &ok);
    ::mkdir((server_ + "/conferences").c_str(), 0700);
    WriteFile(server_ + "/conferences/" + std::string(kId) + ".members.json",
              "{\"owner\":\"demo1@localhost\",\"moderators\":[],\"admitted\":"
              "[\"demo1@localhost\",\"demo2@localhost\",\"demo3@localhost\"]}");
  }
  void TearDown() override {
    if (HasFailure()) {
      if (focus_) std::printf("focus:\n%s", focus_->All().c_str());
      for (auto& p : parties_)
        if (p) std::printf("party:\n%s", p->All().c_str());
    }
    for (auto& p : parties_) p.reset();
    focus_.reset();
    bool ok;
    Script("ls_stop " + server_, &ok);
    if (!HasFailure()) std::system(("rm -rf " + dir_).c_str());
  }
  void StartFocus() {
    focus_ = std::make_unique<Program>();
    ASSERT_TRUE(focus_->Start({FOCUS, server_, kId}, {"PARLAVO_FOCUS_LOG=full"}));
    focus_->Send(kPassword);
    focus_->CloseInput();
    ASSERT_LE(0, focus_->Wait(std::string("focus: signed in as ") + kId + "@localhost"))
        << focus_->All();
  }
  // Signed in and in the conference.
  Program* Enter(int n) {
    auto& p = parties_[n - 1];
    p = std::make_unique<Program>();
    const std::string name = "demo" + std::to_string(n), logs = dir_ + "/" + name;
    ::mkdir(logs.c_str(), 0700);
    bool ok;
    const std::string pw =
        n == 3 ? "pw3" : Script("ls_password " + server_ + " " + std::to_string(n), &ok);
    EXPECT_TRUE(p->Start({PARTY, name, pw, port_, server_ + "/ca.pem", logs},
                         {"PARLAVO_AUDIO=virtual", "PARLAVO_VIDEO=virtual", "DISPLAY=" + x_.name(),
                          "PARLAVO_AUDIO_TONE", "PARLAVO_AUDIO_RECORD", "PARLAVO_AUDIO_SOURCE",
                          "PARLAVO_AUDIO_DEVICES"},
                         true));
    EXPECT_LE(0, p->Wait("signed-in")) << p->All();
    size_t from = p->Count();
    p->Send(std::string("call ") + kId + "@localhost");
    EXPECT_LE(0, p->Wait("connected", from)) << p->All();
    return p.get();
  }
  struct Share {
    int frames = 0, distinct = 0;
    double psnr = 0;
  };
  // The shared window's pictures a party decoded in the last `ms`, by SSRC.
  std::map<uint32_t, Share> Shares(Program* p, int ms) {
    size_t from = p->Count();
    p->Send("shares " + std::to_string(ms));
    int at = p->Wait("shares .*", from, 5000);
    EXPECT_LE(0, at) << p->All();
    std::map<uint32_t, Share> out;
    const std::string list = p->Line(at).substr(7);
    static const std::regex entry(R"((\d+):(\d+):(\d+):([0-9.]+))");
    for (std::sregex_iterator it(list.begin(), list.end(), entry), end; it != end; ++it)
      out[uint32_t(std::stoul((*it)[1]))] = {std::stoi((*it)[2]), std::stoi((*it)[3]),
                                             std::stod((*it)[4])};
    return out;
  }

  // Waits up to `ms` for one sender's moving share at the party; its SSRC
  // (0: none) and what was seen.
  uint32_t WaitShare(Program* p, int ms, Share* out) {
    std::map<uint32_t, Share> seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      seen = Shares(p, 1500);
    } while ((seen.size() != 1 || seen.begin()->second.distinct < 3) &&
             std::chrono::steady_clock::now() < deadline);
    if (seen.size() != 1) return 0;
    *out = seen.begin()->second;
    return seen.begin()->first;
  }

  XSession x_;
  std::string dir_, server_, port_;
  std::unique_ptr<Program> focus_;
  std::unique_ptr<Program> parties_[3];
};

TEST_F(FocusSharing, AShareReachesBothOthersMovingAndItsEndReachesThemToo) {
  StartFocus();
  Program* p[3] = {Enter(1), Enter(2), Enter(3)};
  Program* viewers[2] = {p[1], p[2]};
  // The cameras first: each decodes the two others'.
  for (Program* v : viewers)
    ASSERT_LE(0, v->Wait("list demo1@localhost,demo2@localhost,demo3@localhost")) << v->All();
  size_t from[2] = {viewers[0]->Count(), viewers[1]->Count()};
  const size_t sharerFrom = p[0]->Count();
  p[0]->Send("share");
  ASSERT_LE(0, p[0]->Wait("shared", sharerFrom, 20000)) << p[0]->All();
  for (int i = 0; i < 2; ++i)
    EXPECT_LE(0, viewers[i]->Wait("window-received demo1@localhost", from[i], 10000))
        << viewers[i]->All();

  // Both viewers decode one sender's pictures of the window's size, its
  // still half as drawn and its moving half changing; the sharer none.
  uint32_t ssrc[2] = {};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("demo" + std::to_string(i + 2));
    Share s;
    ssrc[i] = WaitShare(viewers[i], 20000, &s);
    ASSERT_NE(0u, ssrc[i]) << "no one share seen";
    std::printf(
        "demo%d decodes the share: %d pictures in 1.5 s, %d different, still half %.1f dB\n", i + 2,
        s.frames, s.distinct, s.psnr);
    EXPECT_GE(s.frames, 3);
    EXPECT_GE(s.distinct, 3);
    EXPECT_GT(s.psnr, 25.0);
  }
  EXPECT_EQ(ssrc[0], ssrc[1]) << "the share's SSRC changed on the way";
  EXPECT_TRUE(Shares(p[0], 1500).empty()) << "the sharer got its own share back";

  // The sharer stops: both are told, and its pictures stop coming.
  from[0] = viewers[0]->Count();
  from[1] = viewers[1]->Count();
  p[0]->Send("unshare");
  for (int i = 0; i < 2; ++i)
    EXPECT_LE(0, viewers[i]->Wait("window-closed demo1@localhost", from[i], 10000))
        << viewers[i]->All();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (Program* v : viewers) {
    std::map<uint32_t, Share> seen = Shares(v, 1000);
    EXPECT_TRUE(seen.empty() || seen.begin()->second.distinct <= 1) << v->All();
  }
}

// A party that comes in while a share runs is told of it and sees it within
// a few seconds (the sharer asked for a key frame); a second party's share
// is refused while the first runs; the sharer's hang-up ends its share.
TEST_F(FocusSharing, ALateComerSeesTheShareASecondIsRefusedAndTheSharersLeaveEndsIt) {
  StartFocus();
  Program* one = Enter(1);
  Program* two = Enter(2);
  ASSERT_LE(0, two->Wait("list demo1@localhost,demo2@localhost")) << two->All();
  size_t from = one->Count();
  one->Send("share");
  ASSERT_LE(0, one->Wait("shared", from, 20000)) << one->All();
  Share s;
  const uint32_t ssrc = WaitShare(two, 20000, &s);
  ASSERT_NE(0u, ssrc);

  Program* three = Enter(3);
  const auto in = std::chrono::steady_clock::now();
  EXPECT_LE(0, three->Wait("window-received demo1@localhost", 0, 10000)) << three->All();
  EXPECT_EQ(ssrc, WaitShare(three, 10000, &s)) << "the late comer does not see the share";
  std::printf(
      "demo3 sees the running share %.2f s after its call connected (%d pictures in 1.5 s)\n",
      std::chrono::duration<double>(std::chrono::steady_clock::now() - in).count(), s.frames);
  EXPECT_GE(s.distinct, 3);

  from = two->Count();
  const size_t threeFrom = three->Count();
  two->Send("share");
  // Refused at once, not left to the presenter wait's 10 s.
  EXPECT_LE(0, two->Wait("share [1-9][0-9]*", from, 4000)) << two->All();
  EXPECT_EQ(-1, two->Wait("shared", from, 10)) << two->All();
  EXPECT_EQ(-1, three->Wait("window-received demo2@localhost", threeFrom, 10)) << three->All();
  EXPECT_EQ(ssrc, WaitShare(three, 3000, &s)) << "the first share stopped";

  from = two->Count();
  const size_t threeFrom2 = three->Count();
  one->Send("hangup");
  EXPECT_LE(0, two->Wait("window-closed demo1@localhost", from, 10000)) << two->All();
  EXPECT_LE(0, three->Wait("window-closed demo1@localhost", threeFrom2, 10000)) << three->All();
}

}  // namespace
