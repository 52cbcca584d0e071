// Two agents on the real engine through run.sh's local server (prosody on
// loopback), on an Xvfb display of the test's own with openbox: demo1
// shares a pattern window of the test over VNC in a call with demo2;
// demo2 is offered it, shows it in its sharing window (a native window of
// the test) and that window's pixels are demo1's pattern; hidden and shown
// again; demo1 stops and demo2 is told the end once; shared again, the
// window closed ends the share on both sides.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "platform/agent/bridge_agent.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/local_server/local_server_agents.h"
#include "tests/platform/coregraphics/x_session.h"

namespace {

const QString kDemo1 = QStringLiteral("demo1@localhost");
const QString kDemo2 = QStringLiteral("demo2@localhost");

// Smooth enough for the encoding to keep it close.
uint32_t gradient(uint32_t x, uint32_t y) {
  return (x * 255 / 320) << 16 | (y * 255 / 240) << 8 | ((x + y) * 255 / 560);
}

double psnr(const XwdPicture& a, const XwdPicture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift : {0, 8, 16}) {
      const double d = double((a.pixels[i] >> shift) & 0xff) - double((b.pixels[i] >> shift) & 0xff);
      sum += d * d;
    }
  const double mse = sum / (a.pixels.size() * 3.0);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// One display for the whole program: the VNC library, loaded once, keeps
// its connection.
std::unique_ptr<XSession> g_display;

// What an agent told about sharing, in order.
struct Heard {
  QStringList statuses;  // "<jid> <status>"
  QStringList offers;
  int count(const QString& line) const { return statuses.count(line); }
};

class AgentSharingVnc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (g_display) return;
    g_display.reset(new XSession);
    if (g_display->Start(true)) setenv("DISPLAY", g_display->name().c_str(), 1);
  }
  void SetUp() override {
    ASSERT_FALSE(x_.name().empty()) << "Xvfb and openbox are needed";
    setenv("PARLAVO_AUDIO", "virtual", 1);
    app();
    ASSERT_TRUE(dir_.isValid());
    srv_ = dir_.path() + "/server";
    ASSERT_TRUE(openLocalServer(srv_, 2))
        << "the local server did not start";
    a_ = makeAgent(1, &heardA_);
    b_ = makeAgent(2, &heardB_);
    ASSERT_TRUE(a_ && b_);
    ASSERT_NO_FATAL_FAILURE(signInSavedLogin(a_.get()));
    ASSERT_NO_FATAL_FAILURE(signInSavedLogin(b_.get()));
    ASSERT_TRUE(shared_.Open(x_.name(), "shared", "Shared", 0, 0, 320, 240, gradient));
    ASSERT_TRUE(viewer_.Open(x_.name(), "viewer", "Viewer", 400, 300, 320, 240, [](uint32_t, uint32_t) { return 0u; }));
    ASSERT_TRUE(x_.WaitViewable(shared_.id()));
    ASSERT_TRUE(x_.WaitViewable(viewer_.id()));
    ASSERT_NO_FATAL_FAILURE(call());
    // demo2's sharing window is the third of its video windows.
    b_->setVideoWindows({0, 0, WId(viewer_.id())});
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    localServerScript(QString("ls_stop '%1'").arg(srv_));
    if (HasFailure()) dir_.setAutoRemove(false);
  }
  std::unique_ptr<BridgeAgent> makeAgent(int n, Heard* heard) {
    auto agent = localServerAgent(dir_.path() + QString("/home%1/.parlavo/parlavorc").arg(n),
                                  dir_.path() + QString("/logs%1").arg(n));
    if (!agent) return nullptr;
    agent->setOption("engine.log.level", "full");
    agent->setOption("engine.log.vnc", "true");
    QObject::connect(agent.get(), &AgentApi::notifySharingStatus, [heard](const QString& jid, gui::SharingStatus s) {
      heard->statuses << QString("%1 %2").arg(jid).arg(int(s));
    });
    QObject::connect(agent.get(), &AgentApi::notifyIncomingSharing, [heard](const QString& jid) { heard->offers << jid; });
    return agent;
  }
  // demo1 calls demo2, who answers; both talk.
  void call() {
    bool talkingA = false, talkingB = false;
    auto ringing = QObject::connect(b_.get(), &AgentApi::notifyIncomingCall,
                                    [this](const QString& jid, const gui::ContactInfo&) { b_->answerCall(jid, 3); });
    auto sa = QObject::connect(a_.get(), &AgentApi::notifyCallStatus, [&](const QString&, gui::CallStatus s) {
      talkingA = talkingA || s == gui::CallTalking;
    });
    auto sb = QObject::connect(b_.get(), &AgentApi::notifyCallStatus, [&](const QString&, gui::CallStatus s) {
      talkingB = talkingB || s == gui::CallTalking;
    });
    gui::ContactInfo callee;
    callee.jid = kDemo2;
    a_->startCall(kDemo1, callee);
    ASSERT_TRUE(waitFor([&] { return talkingA && talkingB; }, 30000)) << "the call never talked";
    QObject::disconnect(ringing);
    QObject::disconnect(sa);
    QObject::disconnect(sb);
  }
  double viewerPsnr() {
    XwdPicture a, b;
    if (!x_.Xwd(std::to_string(shared_.id()), &a) || !x_.Xwd(std::to_string(viewer_.id()), &b)) return 0;
    return psnr(a, b);
  }
  // demo1 shares the pattern window; demo2 is offered it and shows it.
  void shareAndShow() {
    const int offers = heardB_.offers.size();
    a_->shareWindow(kDemo2, gui::WindowInfo{"Shared : shared", shared_.id()});
    ASSERT_TRUE(waitFor([&] { return heardA_.count(kDemo2 + " 3") > 0; }, 30000)) << heardA_.statuses.join(", ").toStdString();
    ASSERT_TRUE(waitFor([&] { return heardB_.offers.size() > offers; }, 30000)) << "demo2 was never offered the window";
    EXPECT_EQ(kDemo1, heardB_.offers.back());
    const int shown = heardB_.count(kDemo1 + " 0");
    b_->hideSharedWindow(kDemo1, false);
    ASSERT_TRUE(waitFor([&] { return heardB_.count(kDemo1 + " 0") > shown; }, 30000))
        << heardB_.statuses.join(", ").toStdString();
    double seen = 0;
    EXPECT_TRUE(waitFor([&] { return (seen = viewerPsnr()) > 30; }, 30000)) << "PSNR " << seen;
  }

  XSession& x_ = *g_display;
  QTemporaryDir dir_;
  QString srv_;
  std::unique_ptr<BridgeAgent> a_, b_;
  Heard heardA_, heardB_;
  PatternWindow shared_, viewer_;
};

TEST_F(AgentSharingVnc, TheWindowListHoldsTheDesktopFirstAndTheTestsWindow) {
  gui::WindowList listed;
  QObject::connect(a_.get(), &AgentApi::notifySharingWindowList,
                   [&](const QString&, const gui::WindowList& list) { listed = list; });
  a_->requestWindowList(kDemo2);
  ASSERT_TRUE(waitFor([&] { return !listed.isEmpty(); }, 5000));
  EXPECT_EQ("Desktop", listed[0].name);
  EXPECT_EQ(0u, listed[0].windowId);
  bool found = false;
  for (const gui::WindowInfo& w : listed) found = found || (w.windowId == shared_.id() && w.name.contains("shared"));
  EXPECT_TRUE(found) << "the test's window is not listed";
}

TEST_F(AgentSharingVnc, SharedShownHiddenShownStoppedOnceThenEndedByClosingTheWindow) {
  ASSERT_NO_FATAL_FAILURE(shareAndShow());

  b_->hideSharedWindow(kDemo1, true);
  ASSERT_TRUE(waitFor([&] { return heardB_.count(kDemo1 + " 1") == 1; }, 15000))
      << heardB_.statuses.join(", ").toStdString();
  b_->hideSharedWindow(kDemo1, false);
  ASSERT_TRUE(waitFor([&] { return heardB_.count(kDemo1 + " 0") == 2; }, 30000))
      << heardB_.statuses.join(", ").toStdString();
  double seen = 0;
  EXPECT_TRUE(waitFor([&] { return (seen = viewerPsnr()) > 30; }, 30000)) << "PSNR " << seen;

  // Stopped by demo1: demo2 is told the end once, demo1 too.
  a_->stopSharing(kDemo2);
  ASSERT_TRUE(waitFor([&] { return heardB_.count(kDemo1 + " 2") > 0; }, 30000))
      << heardB_.statuses.join(", ").toStdString();
  ASSERT_TRUE(waitFor([&] { return heardA_.count(kDemo2 + " 2") > 0; }, 15000))
      << heardA_.statuses.join(", ").toStdString();
  waitFor([] { return false; }, 2000);
  EXPECT_EQ(1, heardB_.count(kDemo1 + " 2")) << heardB_.statuses.join(", ").toStdString();
  EXPECT_EQ(1, heardA_.count(kDemo2 + " 2")) << heardA_.statuses.join(", ").toStdString();
  EXPECT_EQ((QStringList{kDemo1 + " 0", kDemo1 + " 1", kDemo1 + " 0", kDemo1 + " 2"}), heardB_.statuses);

  // Shared again, then the window goes: the share ends on both sides.
  heardA_.statuses.clear();
  heardB_.statuses.clear();
  ASSERT_NO_FATAL_FAILURE(shareAndShow());
  shared_.Close();
  EXPECT_TRUE(waitFor([&] { return heardA_.count(kDemo2 + " 2") == 1; }, 30000))
      << heardA_.statuses.join(", ").toStdString();
  EXPECT_TRUE(waitFor([&] { return heardB_.count(kDemo1 + " 2") == 1; }, 30000))
      << heardB_.statuses.join(", ").toStdString();
  EXPECT_EQ((QStringList{kDemo2 + " 3", kDemo2 + " 2"}), heardA_.statuses);
  EXPECT_EQ((QStringList{kDemo1 + " 0", kDemo1 + " 2"}), heardB_.statuses);
}

}  // namespace
