// The hardware wizard over the real agent and engine on the virtual sound
// devices: its lists are the engine's devices, the speakers page plays the
// test melody on the speaker, and the microphone page's level scale rises
// with a tone on the microphone and falls with silence.

#include <gtest/gtest.h>

#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/settings/window/settings_windows.h"
#include "client/settings/window/setup_main.h"
#include "client/settings/wizard/byte_array_list_model.h"
#include "client/settings/wizard/hardware_wizard.h"
#include "client/settings/wizard/hardware_wizard_window.h"
#include "platform/agent/bridge_agent.h"
#include "tests/platform/agent/engine/engine_agent.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/shell_fixture.h"
#include "tests/platform/agent/engine/sound_files.h"

namespace {

const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "settings_engine_tests";
  setup.privateHome = true;
  return setup;
}());


class WizardOnTheEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    testApp();
    ASSERT_TRUE(dir_.isValid());
    // 1 kHz at half scale for 400 ms, then 400 ms of silence, over and over;
    // the virtual devices read these when the engine starts.
    ASSERT_TRUE(sound_files::writeToneThenSilence(path("tone.wav"), 1000, 0.5, 400, 400));
    qputenv("PARLAVO_AUDIO_SOURCE", QByteArray::fromStdString(path("tone.wav")));
    qputenv("PARLAVO_AUDIO_RECORD", QByteArray::fromStdString(path("speaker.wav")));
    qputenv("PARLAVO_AUDIO_DEVICES", "2");
    const QString logs = dir_.path() + "/logs";
    agent_ = makeEngineAgent(dir_.path() + "/parlavorc", logs);
    ASSERT_TRUE(agent_->hasEngine());
    agent_->setSoundFolder(engineBuildTree() + "/share/parlavo");
    setAgentApi(agent_.get());
    initShellResources();
    registerSettingsWindows();
    AgentOptions::instance()->load();
    wizard_ = qobject_cast<HardwareWizardWindow*>(
        WindowsController::instance()->getWindow(WindowsController::HardwareWizard));
    ASSERT_NE(wizard_, nullptr);
  }
  void TearDown() override {
    closeWindows({WindowsController::Setup, WindowsController::HardwareWizard});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dropClientState();
    if (agent_) agent_->quit();
    agent_.reset();
  }
  std::string path(const char* name) { return (dir_.path() + "/" + name).toStdString(); }
  QQuickItem* item(const QString& name) { return find(wizard_->view(), name); }
  // Segments of the level scale shown, counted on the window's picture.
  int litSegments() {
    QQuickWindow* view = wizard_->view();
    QImage shot = view->grabWindow();
    // The software renderer draws into the window's backing store.
    if (shot.isNull() && view->screen()) shot = view->screen()->grabWindow(view->winId()).toImage();
    int lit = 0;
    for (int i = 0; i < 10; ++i) {
      QQuickItem* segment = item(QString("levelSegment%1").arg(i));
      if (!segment) return -1;
      const QRect r = picture_checks::regionOf(segment, shot).adjusted(2, 2, -2, -2);
      if (picture_checks::shareOf(shot, r, QColor("#3fae49"), 12) > 0.9) ++lit;
    }
    return lit;
  }
  // Counts taken every 40 ms until `done` holds for them, or `ms` passed.
  std::vector<int> watchScale(int ms, const std::function<bool(const std::vector<int>&)>& done) {
    std::vector<int> seen;
    spin(ms, [&] {
      seen.push_back(litSegments());
      if (done(seen)) return true;
      spin(40);
      return false;
    });
    return seen;
  }
  static QStringList rows(QAbstractItemModel* model) {
    QStringList names;
    for (int r = 0; r < model->rowCount(); ++r) names << model->index(r, 0).data(256).toString();
    return names;
  }

  QTemporaryDir dir_;
  std::unique_ptr<BridgeAgent> agent_;
  HardwareWizardWindow* wizard_ = nullptr;
};

// Whether the counts climbed to `high` or more, fell to 0, then climbed again.
bool risesFallsRises(const std::vector<int>& counts, int high) {
  int phase = 0;
  for (int c : counts) {
    if ((phase == 0 || phase == 2) && c >= high) ++phase;
    if (phase == 1 && c == 0) ++phase;
  }
  return phase >= 3;
}

TEST_F(WizardOnTheEngine, PlaysTheMelodyAndTheMicrophoneScaleFollowsTheTone) {
  auto* mics = qobject_cast<QAbstractItemModel*>(wizard_->getMicModel().value<QObject*>());
  auto* speakers = qobject_cast<QAbstractItemModel*>(wizard_->getSpeakerModel().value<QObject*>());
  ASSERT_TRUE(mics && speakers);
  ASSERT_TRUE(spin(5000, [&] { return mics->rowCount() > 0 && speakers->rowCount() > 0; }));
  EXPECT_EQ(rows(mics), (QStringList{"Virtual Microphone", "Virtual Microphone 2"}));
  EXPECT_EQ(rows(speakers), (QStringList{"Virtual Speaker", "Virtual Speaker 2"}));

  emit agent_->startWizard();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard_->view()));
  ASSERT_TRUE(spin(3000, [&] { return item("speakersPage") != nullptr; })) << qmlWarnings().join("\n").toStdString();
  // The speakers page runs the speaker test: the melody, again and again.
  const std::vector<int> speaker = watchScale(6000, [&](const std::vector<int>& seen) {
    return risesFallsRises(seen, 3) && sound_files::melodiesIn(sound_files::readWave(path("speaker.wav"))) >= 2;
  });
  EXPECT_GE(sound_files::melodiesIn(sound_files::readWave(path("speaker.wav"))), 2);
  EXPECT_TRUE(risesFallsRises(speaker, 3)) << ::testing::PrintToString(speaker);

  spin(30);
  click(wizard_->view(), item("wizardTab1"));
  ASSERT_TRUE(spin(3000, [&] { return item("microphonePage") != nullptr; }));
  // Half scale lights five segments; the silence none.
  const std::vector<int> mic = watchScale(5000, [](const std::vector<int>& seen) { return risesFallsRises(seen, 4); });
  EXPECT_TRUE(risesFallsRises(mic, 4)) << ::testing::PrintToString(mic);
  EXPECT_LE(*std::max_element(mic.begin(), mic.end()), 6) << ::testing::PrintToString(mic);
  // Hidden, the wizard ends its test: the level goes to 0 and stays.
  std::vector<int> levels;
  QObject listening;  // the connection ends with this body, before the agent's quit
  QObject::connect(agent_.get(), &AgentApi::notifyMicrophoneLevel, &listening, [&](int l) { levels.push_back(l); });
  wizard_->view()->hide();
  ASSERT_TRUE(spin(2000, [&] { return !levels.empty() && levels.back() == 0; })) << ::testing::PrintToString(levels);
  const size_t ended = levels.size();
  spin(500);
  EXPECT_EQ(levels.size(), ended) << "no level after the wizard was hidden";
}

// The hardware page of the settings window: microphone 2 and volume 40,
// Apply, and the engine holds them (the agent tells what the engine reads
// back); the page shows the engine's values when opened again.
TEST_F(WizardOnTheEngine, HardwarePageChoicesAreTheEnginesAfterApply) {
  auto* window = qobject_cast<SettingsWindow*>(WindowsController::instance()->getWindow(WindowsController::Setup));
  ASSERT_NE(window, nullptr);
  SetupMain* view = window->setupMain();
  auto press = [&](const char* name) {
    ASSERT_TRUE(spin(3000, [&] { return find(view, name) != nullptr; })) << name;
    spin(30);
    click(view, find(view, name));
  };
  QHash<QString, QVariant> told;
  QObject listening;  // the connection ends with this body, before the agent's quit
  QObject::connect(agent_.get(), &AgentApi::optionChanged, &listening,
                   [&](const QString& k, const QVariant& v) { told[k] = v; });
  view->display();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  press("hardwareEntry");
  ASSERT_TRUE(spin(3000, [&] { return find(view, "microphoneBox") && find(view, "micVolumeField"); }));
  ASSERT_TRUE(spin(3000, [&] { return find(view, "microphoneBox")->property("text").toString() == "Virtual Microphone"; }));
  find(view, "microphoneBox")->setProperty("text", "Virtual Microphone 2");
  find(view, "micVolumeField")->setProperty("text", "40");
  press("applyButton");
  ASSERT_TRUE(spin(5000, [&] { return told.contains("microphone") && told.contains("microphone.value"); }));
  EXPECT_EQ(told.value("microphone"), QVariant(QByteArray("Virtual Microphone 2"))) << "the engine's mic.current";
  EXPECT_EQ(told.value("microphone.value").toString(), "40") << "the engine's mic.vol";
  press("cancelButton");
  view->display();
  press("hardwareEntry");
  ASSERT_TRUE(spin(3000, [&] { return find(view, "microphoneBox") != nullptr; }));
  EXPECT_EQ(find(view, "microphoneBox")->property("text").toString(), "Virtual Microphone 2");
  EXPECT_EQ(find(view, "micVolumeField")->property("text").toString(), "40");
  view->hide();
}

}  // namespace
