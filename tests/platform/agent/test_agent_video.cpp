// The agent's video on the fake engine port: the client's native windows
// reach the engine while a video call talks and are taken back when hidden
// or when the call ends; the video switch puts the picture camera in the
// camera's place; a camera that cannot be opened is told as "cam.busy";
// a click in the remote video gives the party drawn there the window.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <thread>
#include <vector>

#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port_private.h"
#include "platform/agent/fake_engine_port_conferences.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/signed_in_agent.h"

namespace {

const char kAlice[] = "alice@example.org";
const char kBob[] = "bob@example.org";
// The client's three windows: local, remote, shared screen.
const QList<WId> kWindows{0x100, 0x200, 0x300};

class AgentVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_ = signedInAgent(dir_.path() + "/parlavorc", &port_);
    QObject::connect(agent_.get(), &AgentApi::optionChanged, [this](const QString& key, const QVariant& value) {
      if (key.startsWith("cam.")) told_ << key + "=" + value.toString();
    });
  }

  // Bob's call, placed by alice, talking.
  void talkToBob(unsigned id = 7) {
    port_->clearOperations();
    gui::ContactInfo bob;
    bob.jid = kBob;
    agent_->startCall(kAlice, bob);
    port_->setCall({id, QString(kBob) + "/desk", "Bob", 1});
    port_->events()->onCallCreated(id);
    port_->events()->onCallConnected(id);
    ASSERT_TRUE(waitFor([&] { return !video().isEmpty(); })) << port_->operations().join(" | ").toStdString();
  }

  QStringList video() const {
    QStringList out;
    for (const QString& op : port_->operations())
      if (op.startsWith("preview") || op.startsWith("remote") || op.startsWith("party") ||
          op.startsWith("option cam.current"))
        out << op;
    return out;
  }

  QTemporaryDir dir_;
  std::unique_ptr<BridgeAgent> agent_;
  FakeConferencePort* port_ = nullptr;
  QStringList told_;
};

// Each step's video operations, in order, from windows set before the call
// to the end of the call.
TEST_F(AgentVideo, TheWindowsFollowTheCallAndTheirVisibility) {
  agent_->setVideoWindows(kWindows);
  EXPECT_TRUE(video().isEmpty()) << "no call: nothing to draw";
  gui::ContactInfo bob;
  bob.jid = kBob;
  port_->clearOperations();
  agent_->startCall(kAlice, bob);
  EXPECT_EQ(port_->operations(), QStringList{"call bob@example.org 1"}) << "placed with video";
  port_->setCall({7, QString(kBob) + "/desk", "Bob", 1});
  port_->events()->onCallCreated(7);
  settle();
  EXPECT_TRUE(video().isEmpty()) << "calling: nothing yet";

  struct Step {
    const char* what;
    std::function<void()> act;
    QStringList expect;
  };
  void* settingsView = reinterpret_cast<void*>(quintptr(0x900));
  const std::vector<Step> steps{
      {"answered", [&] { port_->events()->onCallConnected(7); }, {"preview 256", "remote 7 512"}},
      {"local hidden", [&] { agent_->setLocalVideoVisible(false); }, {"preview end"}},
      {"local hidden again", [&] { agent_->setLocalVideoVisible(false); }, {}},
      {"local shown", [&] { agent_->setLocalVideoVisible(true); }, {"preview 256"}},
      {"remote hidden", [&] { agent_->setRemoteVideoVisible(false); }, {"remote 7 end"}},
      {"remote shown", [&] { agent_->setRemoteVideoVisible(true); }, {"remote 7 512"}},
      {"the same windows made anew", [&] { agent_->setVideoWindows(kWindows); }, {"preview 256", "remote 7 512"}},
      {"other windows", [&] { agent_->setVideoWindows({0x101, 0x201, 0x301}); }, {"preview 257", "remote 7 513"}},
      {"the settings' preview during the call", [&] { agent_->showVideoPreview(settingsView, "Cam"); }, {}},
      {"hung up", [&] { port_->events()->onCallEnded(7); }, {"preview end"}},
      {"the settings' preview after it", [&] { agent_->showVideoPreview(settingsView, "Cam"); }, {"preview 2304"}},
  };
  for (const Step& s : steps) {
    port_->clearOperations();
    s.act();
    settle();
    EXPECT_EQ(video(), s.expect) << s.what;
  }
}

// An incoming call is answered with video; a call placed while the
// settings show the camera takes it over, and hands it back to no one.
TEST_F(AgentVideo, AnIncomingCallIsAnsweredWithVideoAndTakesTheCameraFromThePreview) {
  agent_->setVideoWindows(kWindows);
  agent_->showVideoPreview(reinterpret_cast<void*>(quintptr(0x900)), "Cam");
  bool rang = false;
  QObject::connect(agent_.get(), &AgentApi::notifyIncomingCall, [&] { rang = true; });
  port_->setCall({11, QString(kBob) + "/desk", "Bob", 2});
  port_->events()->onCallIncoming(11);
  ASSERT_TRUE(waitFor([&] { return rang; }));
  port_->clearOperations();
  agent_->answerCall(kBob, 3);
  EXPECT_EQ(port_->operations(), QStringList{"accept 11 1"});
  port_->events()->onCallConnected(11);
  ASSERT_TRUE(waitFor([&] { return video().size() == 2; }));
  EXPECT_EQ(video(), (QStringList{"preview 256", "remote 11 512"}));
  port_->clearOperations();
  agent_->releaseVideoPreview();
  EXPECT_TRUE(video().isEmpty()) << "the preview was the call's already";
  port_->events()->onCallEnded(11);
  ASSERT_TRUE(waitFor([&] { return video() == QStringList{"preview end"}; }));
}

// Video off: the engine's picture camera for the call, the camera used
// before once it is on again or the call ends; the switch is told back.
TEST_F(AgentVideo, VideoOffShowsThePeerTheCameraOffPicture) {
  const QString picture = QString("option cam.current=") + BridgeAgent::kPictureCamera;
  port_->setOptionValue("cam.current", "Band A");
  agent_->setVideoWindows(kWindows);
  struct Step {
    const char* what;
    std::function<void()> act;
    QStringList expect;
  };
  const std::vector<Step> steps{
      {"off before the call", [&] { agent_->setOption("cam.mute", true); }, {}},
      {"the call talks", [&] { talkToBob(); }, {"preview 256", "remote 7 512", picture}},
      {"on", [&] { agent_->setOption("cam.mute", false); }, {"option cam.current=Band A"}},
      {"on again", [&] { agent_->setOption("cam.mute", false); }, {}},
      {"off", [&] { agent_->setOptions({{"cam.mute", true}}); }, {picture}},
      {"the call ends", [&] { port_->events()->onCallEnded(7); }, {"preview end", "option cam.current=Band A"}},
  };
  for (const Step& s : steps) {
    port_->clearOperations();
    s.act();
    settle();
    EXPECT_EQ(video(), s.expect) << s.what;
  }
  EXPECT_TRUE(told_.contains("cam.mute=true"));
  EXPECT_EQ(told_.last(), "cam.mute=true") << "the switch stays as the user left it";

  // The engine refuses the picture camera: the switch goes back on.
  agent_->setOption("cam.mute", false);
  port_->setResult("option", 4);
  talkToBob(8);
  settle();
  told_.clear();
  agent_->setOption("cam.mute", true);
  ASSERT_TRUE(waitFor([&] { return told_.size() >= 2; }));
  EXPECT_EQ(told_, (QStringList{"cam.mute=true", "cam.mute=false"}));
}

// The camera cannot be opened in a call: "cam.busy" once however often the
// engine says so, one pop-up; the running renderer or the end of the call
// (of the preview) clears it. The reports come from the call manager's adapter on its thread.
TEST_F(AgentVideo, ABusyCameraIsToldOnceAndClearedWhenItRuns) {
  std::vector<QString> popups;
  QObject::connect(agent_.get(), &AgentApi::showPopup, [&](const QString& t, const QString&) { popups.push_back(t); });
  call_manager_port::Events adapter(agent_.get());
  agent_->setVideoWindows(kWindows);
  talkToBob();
  told_.clear();
  std::thread([&] {
    for (int i = 0; i < 3; ++i) adapter.OnLocalVideoState(nullptr, 9);
  }).join();
  ASSERT_TRUE(waitFor([&] { return !told_.isEmpty(); }));
  settle();
  EXPECT_EQ(told_, QStringList{"cam.busy=true"});
  EXPECT_EQ(popups.size(), 1u);
  std::thread([&] { adapter.OnLocalVideoState(nullptr, 0); }).join();
  ASSERT_TRUE(waitFor([&] { return told_.size() == 2; }));
  EXPECT_EQ(told_.last(), "cam.busy=false");
  std::thread([&] { adapter.OnLocalVideoState(nullptr, 9); }).join();
  ASSERT_TRUE(waitFor([&] { return told_.size() == 3; }));
  port_->events()->onCallEnded(7);
  ASSERT_TRUE(waitFor([&] { return told_.size() == 4; }));
  EXPECT_EQ(told_.last(), "cam.busy=false") << "no call, no camera to wait for";

  // The settings' preview: busy until it is released, whatever the call's
  // windows do meanwhile.
  agent_->showVideoPreview(reinterpret_cast<void*>(quintptr(0x900)), "Cam");
  std::thread([&] { adapter.OnLocalVideoState(nullptr, 9); }).join();
  ASSERT_TRUE(waitFor([&] { return told_.size() == 5; }));
  agent_->setLocalVideoVisible(true);
  agent_->setVideoWindows(kWindows);
  settle();
  EXPECT_EQ(told_.last(), "cam.busy=true");
  agent_->releaseVideoPreview();
  ASSERT_TRUE(waitFor([&] { return told_.size() == 6; }));
  EXPECT_EQ(told_.last(), "cam.busy=false");
}

// A click picks the party whose place holds the point (y from the bottom,
// as the renderer counts); a point in no place, or no remote video, picks
// nothing.
TEST_F(AgentVideo, AClickGivesThePartyUnderItTheRemoteWindow) {
  agent_->setVideoWindows(kWindows);
  port_->setParty(7, 1, EngineParty{});
  port_->setParty(7, 2, EngineParty{});
  port_->setParticipantRect(7, 1, QRect(0, 0, 320, 240));
  port_->setParticipantRect(7, 2, QRect(320, 0, 320, 240));
  agent_->clickRemoteVideo(10, 10);
  EXPECT_TRUE(video().isEmpty()) << "no call";
  talkToBob();
  const struct {
    int x, y;
    QStringList expect;
  } clicks[] = {{10, 10, {"party 7 1 512"}}, {330, 239, {"party 7 2 512"}}, {700, 10, {}}, {10, 300, {}}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(QString("%1,%2").arg(c.x).arg(c.y).toStdString());
    port_->clearOperations();
    agent_->clickRemoteVideo(c.x, c.y);
    EXPECT_EQ(video(), c.expect);
  }
  agent_->setRemoteVideoVisible(false);
  port_->clearOperations();
  agent_->clickRemoteVideo(10, 10);
  EXPECT_TRUE(video().isEmpty()) << "the remote video is hidden";
}

}  // namespace
