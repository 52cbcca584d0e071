// The device switches reach the agent as mute options and move only when
// the agent announces them; a busy camera is told again every second.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/devices/media_device_state.h"
#include "client/app/shell/devices/repeating_timer.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// The initialiser runs before main(), so the environment is registered by the time the tests
// start. The bool only gives the call a place at namespace scope.
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "media_device_state_tests";
  return setup;
}());

// Holds one state object wired to the fake agent and to a timer moved by hand, so no test waits
// for real time.
class MediaDeviceStateTest : public FakeAgentTest {
 protected:
  void SetUp() override {
    FakeAgentTest::SetUp();
    timer_ = new FakeRepeatingTimer;
    state_ = std::make_unique<MediaDeviceState>(&agent_, timer_);
    // Drops the option requests made by the constructor, so a test sees only the calls it causes
    // itself.
    agent_.calls.clear();
  }
  void TearDown() override {
    // The state holds a pointer to the agent, so it is destroyed before the base fixture is torn
    // down.
    state_.reset();
    FakeAgentTest::TearDown();
  }
  // The option writes since the last look, as "key=value" with bool values.
  QStringList writes() {
    // A call is logged by key only, so the value is looked up in the agent's table. Two writes of
    // one key between looks would therefore both show the later value. Anything but a real bool
    // prints as "?", so the text "true" would not pass for true.
    QStringList out;
    for (const QString& call : agent_.calls) {
      if (!call.startsWith("setOption:")) continue;
      // "setOption:" is 10 characters long, so "setOption:mic.mute" leaves "mic.mute".
      const QString key = call.mid(10);
      const QVariant value = agent_.values.value(key);
      out << key + "=" + (value.type() == QVariant::Bool ? (value.toBool() ? "true" : "false") : "?");
    }
    // Emptying the log makes each look cover only what happened since the one before.
    agent_.calls.clear();
    return out;
  }
  FakeRepeatingTimer* timer_ = nullptr;
  std::unique_ptr<MediaDeviceState> state_;
};

TEST_F(MediaDeviceStateTest, StartsAllOnAndAsksForTheThreeMuteOptionsOnly) {
  FakeAgentApi agent;
  // Built with an agent of its own, because the fixture has already cleared the calls its own
  // state made at construction.
  MediaDeviceState state(&agent, new FakeRepeatingTimer);
  EXPECT_TRUE(state.isMicOn());
  EXPECT_TRUE(state.isSoundOn());
  EXPECT_TRUE(state.isVideoOn());
  EXPECT_FALSE(state.isVideoBusy());
  EXPECT_EQ(agent.calls,
            (QStringList{"requestOption:mic.mute", "requestOption:spk.mute", "requestOption:cam.mute"}));
}

// A switch writes the option and changes nothing here until the agent says so.
TEST_F(MediaDeviceStateTest, SwitchesWriteTheMuteOptionAndFollowTheAgent) {
  // One row per switch: the action, the write it must cause, how to read the switch back and the
  // signal that reports it. The row that goes through setProperty() checks that the property leads
  // to the same write as the setter.
  struct Case {
    const char* name;
    std::function<void(MediaDeviceState&)> act;
    const char* write;
    std::function<bool(const MediaDeviceState&)> on;
    const char* signal;
  };
  const Case cases[] = {
      {"mic off", [](MediaDeviceState& s) { s.setMicOn(false); }, "mic.mute=true",
       [](const MediaDeviceState& s) { return s.isMicOn(); }, SIGNAL(micOnChanged())},
      {"sound off", [](MediaDeviceState& s) { s.setSoundOn(false); }, "spk.mute=true",
       [](const MediaDeviceState& s) { return s.isSoundOn(); }, SIGNAL(soundOnChanged())},
      {"video off", [](MediaDeviceState& s) { s.setVideoOn(false); }, "cam.mute=true",
       [](const MediaDeviceState& s) { return s.isVideoOn(); }, SIGNAL(videoOnChanged())},
      {"mic off by property", [](MediaDeviceState& s) { s.setProperty("micOn", false); }, "mic.mute=true",
       [](const MediaDeviceState& s) { return s.isMicOn(); }, SIGNAL(micOnChanged())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSignalSpy changed(state_.get(), c.signal);
    c.act(*state_);
    EXPECT_EQ(writes(), QStringList{c.write});
    // The write alone must leave the switch on and unsignalled; only the report below moves it.
    EXPECT_TRUE(c.on(*state_));
    EXPECT_EQ(changed.count(), 0);
    // Takes the part before "=", so "mic.mute=true" gives "mic.mute".
    const QString key = QString(c.write).section('=', 0, 0);
    // The option is the reverse of the switch: muted true means the switch is off.
    agent_.reportOption(key, true);
    EXPECT_FALSE(c.on(*state_));
    EXPECT_EQ(changed.count(), 1);
    // Turns the switch on again, because all rows share one state object and each expects to start
    // from on.
    agent_.reportOption(key, false);
    EXPECT_TRUE(c.on(*state_));
  }
}

TEST_F(MediaDeviceStateTest, NotificationsMoveOnlyTheirOwnSwitchAndEachIsSignalled) {
  // The three bools are the switches' expected states after the row, and the counts are the
  // signals of that row alone.
  struct Case {
    const char* key;
    QVariant value;
    bool mic, sound, video;
    int micSignals, soundSignals, videoSignals;
  };
  // The rows build on each other and cannot be reordered: the microphone stays off from the first
  // row until "mic.mute" false near the end. Keys must match exactly, including case, while values
  // are converted, so the text "true" and the number 1 both mute.
  const Case cases[] = {
      {"mic.mute", true, false, true, true, 1, 0, 0},
      {"mic.mute", true, false, true, true, 1, 0, 0},  // same value: signalled again
      {"MIC.MUTE", false, false, true, true, 0, 0, 0},
      {"mic.mute.extra", false, false, true, true, 0, 0, 0},
      {"voice.mute", false, false, true, true, 0, 0, 0},
      {"spk.mute", QString("true"), false, false, true, 0, 1, 0},
      {"cam.mute", 1, false, false, false, 0, 0, 1},
      {"Cam.mute", false, false, false, false, 0, 0, 0},
      {"cam.mute", false, false, false, true, 0, 0, 1},
      {"mic.mute", false, true, false, true, 1, 0, 0},
      {"video.size", true, true, false, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // New spies for each row, so the counts start from zero.
    QSignalSpy mic(state_.get(), SIGNAL(micOnChanged()));
    QSignalSpy sound(state_.get(), SIGNAL(soundOnChanged()));
    QSignalSpy video(state_.get(), SIGNAL(videoOnChanged()));
    QSignalSpy busy(state_.get(), SIGNAL(videoBusyChanged(bool)));
    agent_.reportOption(c.key, c.value);
    EXPECT_EQ(state_->isMicOn(), c.mic);
    EXPECT_EQ(state_->isSoundOn(), c.sound);
    EXPECT_EQ(state_->isVideoOn(), c.video);
    EXPECT_EQ(mic.count(), c.micSignals);
    EXPECT_EQ(sound.count(), c.soundSignals);
    EXPECT_EQ(video.count(), c.videoSignals);
    EXPECT_EQ(busy.count(), 0);
  }
  // A report from the agent must not be written back to it as an option.
  EXPECT_TRUE(writes().isEmpty());
}

TEST_F(MediaDeviceStateTest, BusyCameraIsToldAtOnceAndEverySecondUntilFree) {
  QSignalSpy busy(state_.get(), SIGNAL(videoBusyChanged(bool)));
  // Returns the busy values signalled since the last call and clears the spy, so each check covers
  // one stretch of time.
  auto told = [&busy] {
    QList<bool> out;
    for (const QList<QVariant>& args : busy) out << args.at(0).toBool();
    busy.clear();
    return out;
  };
  agent_.reportOption("cam.busy", true);
  EXPECT_TRUE(state_->isVideoBusy());
  EXPECT_EQ(told(), (QList<bool>{true}));
  EXPECT_EQ(timer_->interval(), 1000);
  // 999 ms is one short of the interval, and the single millisecond after it completes the second.
  timer_->advance(999);
  EXPECT_EQ(told(), QList<bool>{});
  timer_->advance(1);
  EXPECT_EQ(told(), (QList<bool>{true}));
  // 3500 ms holds three full seconds, so three repeats come and 500 ms of the next second have
  // already run.
  timer_->advance(3500);
  EXPECT_EQ(told(), (QList<bool>{true, true, true}));
  // Told again while busy: at once, and the second counts from now.
  agent_.reportOption("cam.busy", true);
  EXPECT_EQ(told(), (QList<bool>{true}));
  // Without a restart the next repeat would be due after 500 ms. Silence for 999 ms shows that the
  // repeated report began a new second.
  timer_->advance(999);
  EXPECT_EQ(told(), QList<bool>{});
  // Becoming free is told once and stops the timer, so the 10 seconds below stay silent.
  agent_.reportOption("cam.busy", false);
  EXPECT_FALSE(state_->isVideoBusy());
  EXPECT_EQ(told(), (QList<bool>{false}));
  EXPECT_FALSE(timer_->isActive());
  timer_->advance(10000);
  EXPECT_EQ(told(), QList<bool>{});
  EXPECT_TRUE(writes().isEmpty());
}

TEST_F(MediaDeviceStateTest, MenuActionsAndAllOnWriteTheOptions) {
  struct Case {
    const char* action;
    const char* write;
  };
  const Case cases[] = {
      {"micOnID", "mic.mute=false"},   {"micOffID", "mic.mute=true"},   {"soundOnID", "spk.mute=false"},
      {"soundOffID", "spk.mute=true"}, {"videoOnID", "cam.mute=false"}, {"videoOffID", "cam.mute=true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // Nothing here hands the action to the state object: triggering the shared action must be
    // enough to cause the write.
    AgentActions::instance()->getAction(c.action)->trigger();
    EXPECT_EQ(writes(), QStringList{c.write});
  }
  // All three go out, microphone first, though all are on already.
  state_->setAllDeviceOn();
  // The list comparison checks the order as well as the values.
  EXPECT_EQ(writes(), (QStringList{"mic.mute=false", "spk.mute=false", "cam.mute=false"}));
  EXPECT_TRUE(state_->isMicOn());
}

}  // namespace
