// Event sounds over the real agent and engine on the virtual speaker: an
// incoming message plays its sound into the speaker's recording, and with
// its switch off the speaker stays silent.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/communication/windows/communication_windows.h"
#include "client/contacts/contact_windows.h"
#include "client/skin/skin_resources.h"
#include "platform/agent/bridge_agent.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/shell_fixture.h"
#include "tests/platform/agent/engine/engine_agent.h"
#include "tests/platform/agent/engine/sound_files.h"

namespace {

// Sends one incoming message through the notification code with a real agent and engine beneath
// it, and judges the outcome by the loudest sample in the wave file that the virtual speaker
// records. The test parameter is the event's own switch. Setup runs from the bottom up: audio
// settings, agent, client resources and windows, options, then the notification controller;
// teardown removes the client side before the agent quits. The static initializer here registers
// the Qt environment, with a private home, before any test runs.
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "event_sounds_engine_tests";
  setup.privateHome = true;
  return setup;
}());

class EventSoundsOnTheEngine : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    testApp();
    ASSERT_TRUE(dir_.isValid());
    // Both variables are set before the agent is made, so they are in place when its engine
    // starts.
    qputenv("PARLAVO_AUDIO", "virtual");
    qputenv("PARLAVO_AUDIO_RECORD", QByteArray::fromStdString(path("speaker.wav")));
    agent_ = makeEngineAgent(dir_.path() + "/parlavorc", dir_.path() + "/logs");
    ASSERT_TRUE(agent_->hasEngine());
    agent_->setSoundFolder(engineBuildTree() + "/share/parlavo");
    // Client code reaches the agent through this setting, so it comes before the options are
    // loaded and the controllers are used.
    setAgentApi(agent_.get());
    initSkinResources();
    initShellResources();
    registerContactWindows();
    registerCommunicationWindows();
    AgentOptions::instance()->load();
    // Called only for its effect: the controller has to exist before the test emits a message.
    NotificationController::instance();
    // The communication window takes the agent's messages, as in the program.
    ASSERT_NE(WindowsController::instance()->getWindow(WindowsController::Communication), nullptr);
  }
  void TearDown() override {
    closeWindows({WindowsController::Communication, WindowsController::P2P});
    // No event loop runs at this point, so deletions queued by closing the windows are carried out
    // by hand while the agent is still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dropClientState();
    // Teardown also runs after a failed setup, when there may be no agent yet.
    if (agent_) agent_->quit();
    agent_.reset();
  }
  std::string path(const char* name) { return (dir_.path() + "/" + name).toStdString(); }
  // Reads the whole recording again on each call, so it can be polled while the file grows. The
  // peak is the largest absolute value, and a recording without samples gives 0.
  float loudest() {
    const std::vector<float> x = sound_files::readWave(path("speaker.wav"));
    float peak = 0;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    return peak;
  }

  // Declared before the agent and so destroyed after it; the settings, logs and recording lie in
  // this folder.
  QTemporaryDir dir_;
  std::unique_ptr<BridgeAgent> agent_;
};

TEST_P(EventSoundsOnTheEngine, AnIncomingMessagePlaysItsSoundExactlyWhenItsSwitchIsOn) {
  const bool on = GetParam();
  AgentOptions::instance()->setOption("options.ui.notifications.sounds.enable", true);
  AgentOptions::instance()->setOption("options.ui.notifications.sounds.incoming-message-enable",
                                      on);
  gui::ChatMessageInfo m;
  m.from = "anna@x";
  m.senderName = "Anna Berg";
  m.text = "Are you there?";
  m.time = QDateTime::currentDateTime();
  m.chatStatus = gui::ChatNotComposing;
  emit agent_->notifyMessage("anna@x", m);
  if (on) {
    EXPECT_TRUE(spin(8000, [&] { return loudest() > 0.05f; })) << "peak " << loudest();
  } else {
    // Silence can't be waited for as a sound can, so the test allows two seconds in which a wrong
    // sound would be recorded.
    spin(2000);
    EXPECT_LT(loudest(), 0.001f);
  }
  EXPECT_EQ(NotificationController::instance()->getJidCount("anna@x"), 1) << "noticed either way";
}

INSTANTIATE_TEST_SUITE_P(Switch, EventSoundsOnTheEngine, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "on" : "off";
                         });

}  // namespace
