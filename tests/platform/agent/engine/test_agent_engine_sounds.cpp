// The agent's device tests and sounds on the real engine and the virtual
// sound devices: the microphone test's level follows a tone on the
// microphone, the speaker test plays the test melody again and again on
// the chosen speaker, and a sound option's file is played.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include "platform/agent/bridge_agent.h"
#include "tests/platform/agent/engine/engine_agent.h"
#include "tests/platform/agent/agent_test_support.h"
#include "tests/platform/agent/engine/sound_files.h"

namespace {


// The virtual devices read their environment once, when the process's first
// engine starts: every test of this program sees the same devices, tone and
// recordings, made here before any engine.
class SoundDevices : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // 1 kHz at half scale for 400 ms, then 400 ms of silence, over and over.
    ASSERT_TRUE(sound_files::writeToneThenSilence(file("tone.wav"), 1000, 0.5, 400, 400));
    qputenv("PARLAVO_AUDIO_SOURCE", QByteArray::fromStdString(file("tone.wav")));
    qputenv("PARLAVO_AUDIO_DEVICES", "2");
    qputenv("PARLAVO_AUDIO_RECORD", QByteArray::fromStdString(file("speaker.wav")));
    qputenv("PARLAVO_AUDIO_RECORD2", QByteArray::fromStdString(file("speaker2.wav")));
  }
  static std::string file(const char* name) { return (dir_.path() + "/" + name).toStdString(); }

 private:
  static QTemporaryDir dir_;
};
QTemporaryDir SoundDevices::dir_;
const auto* const kDevices = ::testing::AddGlobalTestEnvironment(new SoundDevices);

// Melodies recorded so far at a speaker (its recording grows for the
// process's life).
int melodies(const char* speaker) { return sound_files::melodiesIn(sound_files::readWave(SoundDevices::file(speaker))); }

class AgentEngineSounds : public ::testing::Test {
 protected:
  void start() {
    app();
    ASSERT_TRUE(dir_.isValid());
    const QString logs = dir_.path() + "/logs";
    agent_ = makeEngineAgent(dir_.path() + "/parlavorc", logs);
    ASSERT_TRUE(agent_->hasEngine());
    agent_->setSoundFolder(engineBuildTree() + "/share/parlavo");
    QObject::connect(agent_.get(), &AgentApi::notifyMicrophoneLevel, [this](int l) { mic_.push_back(l); });
    QObject::connect(agent_.get(), &AgentApi::notifySpeakerLevel, [this](int l) { speaker_.push_back(l); });
    QObject::connect(agent_.get(), &AgentApi::showPopup, [this](const QString& t, const QString&) { popups_ << t; });
  }
  void TearDown() override {
    if (agent_) agent_->quit();
  }
  QTemporaryDir dir_;
  std::unique_ptr<BridgeAgent> agent_;
  std::vector<int> mic_, speaker_;
  QStringList popups_;
};

// Whether `levels` climbed to at least `high`, then fell to at most `low`,
// then climbed again.
bool risesFallsRises(const std::vector<int>& levels, int high, int low) {
  int phase = 0;
  for (int l : levels) {
    if ((phase == 0 || phase == 2) && l >= high) ++phase;
    if (phase == 1 && l <= low) ++phase;
    if (phase == 3) return true;
  }
  return false;
}

TEST_F(AgentEngineSounds, MicrophoneTestLevelFollowsTheToneAndEndsAtZero) {
  start();
  agent_->testDevice(true, false);
  EXPECT_TRUE(waitFor([&] { return risesFallsRises(mic_, 40, 2); }, 5000))
      << "levels: " << ::testing::PrintToString(mic_);
  ASSERT_FALSE(mic_.empty());
  EXPECT_LE(*std::max_element(mic_.begin(), mic_.end()), 55) << "about half scale";
  EXPECT_TRUE(speaker_.empty()) << "the meter is on the microphone";
  agent_->testDevice(false, false);
  ASSERT_TRUE(waitFor([&] { return !mic_.empty() && mic_.back() == 0; }, 2000));
  const size_t told = mic_.size();
  waitFor([] { return false; }, 300);
  EXPECT_EQ(mic_.size(), told) << "nothing after the test ended";
  EXPECT_TRUE(popups_.isEmpty()) << popups_.join("; ").toStdString();
}

TEST_F(AgentEngineSounds, SpeakerTestPlaysTheMelodyAgainAndAgainOnTheChosenSpeaker) {
  start();
  const int before[2] = {melodies("speaker.wav"), melodies("speaker2.wav")};
  QVariant chosen;
  QObject listening;  // the connection ends with this body, before the agent's quit
  QObject::connect(agent_.get(), &AgentApi::optionChanged, &listening, [&](const QString& k, const QVariant& v) {
    if (k == "speaker") chosen = v;
  });
  agent_->setOption("speaker", QByteArray("Virtual Speaker 2"));
  ASSERT_TRUE(waitFor([&] { return chosen.isValid(); }, 3000));
  ASSERT_EQ(chosen, QVariant(QByteArray("Virtual Speaker 2")));
  agent_->testDevice(true, true);
  // The melody lasts 1.2 s: twice in the recording means it was played again.
  ASSERT_TRUE(waitFor([&] { return melodies("speaker2.wav") >= before[1] + 2; }, 6000))
      << "melodies: " << melodies("speaker2.wav") - before[1];
  EXPECT_EQ(melodies("speaker.wav"), before[0]) << "not on the other speaker";
  EXPECT_TRUE(risesFallsRises(speaker_, 30, 2)) << "levels: " << ::testing::PrintToString(speaker_);
  EXPECT_TRUE(mic_.empty()) << "the meter is on the speaker";
  agent_->testDevice(false, true);
  ASSERT_TRUE(waitFor([&] { return !speaker_.empty() && speaker_.back() == 0; }, 2000));
  EXPECT_TRUE(popups_.isEmpty()) << popups_.join("; ").toStdString();
}

TEST_F(AgentEngineSounds, PlaySoundPlaysTheFileItsOptionNamesAndTellsAMissingOne) {
  start();
  const int before = melodies("speaker.wav");
  agent_->playSound("options.ui.notifications.sounds.test");
  ASSERT_TRUE(waitFor([&] { return melodies("speaker.wav") >= before + 1; }, 5000));
  EXPECT_TRUE(speaker_.empty()) << "no test runs, no level";
  agent_->setOption("options.ui.notifications.sounds.test", QString("sound/none.wav"));
  agent_->playSound("options.ui.notifications.sounds.test");
  ASSERT_TRUE(waitFor([&] { return !popups_.isEmpty(); }, 2000));
  EXPECT_TRUE(popups_[0].contains("sound/none.wav")) << popups_[0].toStdString();
}

}  // namespace
