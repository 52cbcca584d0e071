// The hardware wizard's window object and the hardware page: the shared
// device lists, the wizard's running state, and what the page records and
// draws.

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QSignalSpy>
#include <QTest>

#include "client/app/agent_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/devices/media_device_state.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/settings/window/settings_windows.h"
#include "client/settings/window/setup_main.h"
#include "client/settings/wizard/byte_array_list_model.h"
#include "client/settings/wizard/hardware_wizard.h"
#include "client/settings/wizard/hardware_wizard_window.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/shell_fixture.h"

namespace {

TEST_F(FakeAgentTest, DeviceListsResetOnlyWhenTheyDiffer) {
  HardwareWizardWindow wizard;
  // Only the last three recorded calls are compared, so whatever the fixture made the agent do
  // earlier does not matter. Constructing the wizard is enough to request the lists, in this
  // order.
  EXPECT_EQ(agent_.calls.mid(agent_.calls.size() - 3),
            (QStringList{"requestSpeakerList", "requestMicrophoneList", "requestCameraList"}));
  ByteArrayListModel* mics = wizard.micModel();
  QSignalSpy resets(mics, &QAbstractItemModel::modelReset);
  struct Case {
    const char* what;
    QList<QByteArray> names;
    // The total so far, not the number for this case: the spy is never cleared, so "the same
    // again" stays at 1.
    int resets;
    QStringList shown;
  };
  // The explicit length 10 keeps the bytes after the zero: five for "Mic 2", the zero itself and
  // four more. Lists are compared by all their bytes, so "junk" against "jank" resets the model,
  // although the text shown ends at the zero and stays "Mic 2".
  const Case cases[] = {
      {"first list", {"Mic 1", QByteArray("Mic 2\0junk", 10)}, 1, {"Mic 1", "Mic 2"}},
      {"the same again", {"Mic 1", QByteArray("Mic 2\0junk", 10)}, 1, {"Mic 1", "Mic 2"}},
      {"a byte differs after the zero", {"Mic 1", QByteArray("Mic 2\0jank", 10)}, 2, {"Mic 1", "Mic 2"}},
      {"shorter", {"Mic 1"}, 3, {"Mic 1"}},
      {"empty", {}, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The results are checked right after the signal, without running the event loop, so the model
    // has to be updated before emit returns.
    emit agent_.notifyMicrophoneList(c.names);
    EXPECT_EQ(resets.count(), c.resets);
    QStringList shown;
    for (int row = 0; row < mics->rowCount(); ++row) {
      // 256 is Qt::UserRole and 257 the role after it; both serve the same text.
      shown << mics->data(mics->index(row), 256).toString();
      EXPECT_EQ(mics->data(mics->index(row), 257), mics->data(mics->index(row), 256));
      EXPECT_FALSE(mics->data(mics->index(row), Qt::DisplayRole).isValid()) << "the standard role is not served";
    }
    EXPECT_EQ(shown, c.shown);
  }
  emit agent_.notifySpeakerList({"Speaker A"});
  emit agent_.notifyCameraList({"Cam"});
  // Each list signal has to fill its own model and no other.
  EXPECT_EQ(wizard.speakerModel()->textAt(0), "Speaker A");
  EXPECT_EQ(wizard.cameraModel()->indexOf("Cam"), 0);
  EXPECT_EQ(wizard.cameraModel()->indexOf("Other"), -1);
}

TEST_F(FakeAgentTest, WizardFinishesOncePerShowingAndTellsTheCloseWhileRunWizardIsOne) {
  initShellResources();
  HardwareWizardWindow wizard;
  // Watches the action through which the rest of the program learns that the wizard was closed.
  QSignalSpy closed(AgentActions::instance()->getAction("hardwareWizardClosedID"), &QAction::triggered);
  struct Case {
    const char* what;
    bool started;
    // The expectations match a conversion to int that has to give exactly 1: true and the text "1"
    // do, while "yes" and a missing value give 0.
    QVariant runWizard;
    int finished;  // wizardFinished calls
    // Whether closing triggers the action. It depends on the option alone: the case that closes an
    // already closed wizard still expects it, though wizardFinished is not called.
    bool action;
  };
  const Case cases[] = {
      {"shown, run.wizard true", true, true, 1, true},
      {"shown, run.wizard 1 as text", true, QString("1"), 1, true},
      {"closed while closed", false, 1, 0, true},
      {"run.wizard 0", true, 0, 1, false},
      {"run.wizard 2", true, 2, 1, false},
      {"run.wizard not a number", true, QString("yes"), 1, false},
      {"run.wizard missing", true, QVariant(), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Options live in a singleton, so each case sets its own value before the wizard starts.
    AgentOptions::instance()->updateOption("run.wizard", c.runWizard);
    if (c.started) {
      emit agent_.startWizard();
      ASSERT_TRUE(wizard.view()->isVisible());
      // The page may appear later than the window, so it is waited for; if it never comes, the QML
      // warnings are printed to show why.
      ASSERT_TRUE(spin(3000, [&] { return find(wizard.view(), "speakersPage") != nullptr; }))
          << qmlWarnings().join("\n").toStdString();
    }
    EXPECT_EQ(wizard.isVisible(), c.started);
    // Cleared only after the wizard is up, because showing it makes agent calls of its own, a
    // releaseVideoPreview among them. The counts below are then those of the close.
    agent_.calls.clear();
    closed.clear();
    // The view ends the wizard whenever it hides; a close while closed too.
    if (c.started)
      wizard.view()->hide();
    else
      wizard.closeWizard();
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(agent_.calls.count("wizardFinished"), c.finished);
    EXPECT_EQ(agent_.calls.count("releaseVideoPreview"), 1) << "released in every case";
    EXPECT_EQ(closed.count(), c.action ? 1 : 0);
  }
  agent_.calls.clear();
  wizard.startDynamicTest();
  wizard.stopDynamicTest();
  wizard.startMicrophoneTest();
  wizard.stopMicrophoneTest();
  // Starting and stopping each make one testDevice call, so two tests give four.
  EXPECT_EQ(agent_.calls.count("testDevice"), 4);
  // The last case left the view hidden, so this also shows that levels reach it while it is not on
  // screen.
  QSignalSpy levels(wizard.view(), &HardwareWizard::micLevelChanged);
  emit agent_.notifyMicrophoneLevel(37);
  emit agent_.notifyMicrophoneLevel(37);
  emit agent_.notifySpeakerVolume(60);
  EXPECT_EQ(wizard.view()->micLevel(), 37);
  EXPECT_EQ(levels.count(), 2) << "an unchanged level is announced too";
  EXPECT_EQ(wizard.view()->speakerVolume(), 60);
}

// The wizard's pages: tests follow the page shown, the level scales light
// as many segments as the level's step, the video page lays the preview
// over its place unless the camera is busy, and choices are stored at once.
// The window of type 15 with two microphones, two speakers and a camera.
class WizardListsTest : public FakeAgentTest {
 protected:
  // The window types are registered before the controller is asked for one. The lists are emitted
  // last, since a signal sent before the wizard window exists would reach nobody there.
  void SetUp() override {
    FakeAgentTest::SetUp();
    initShellResources();
    registerSettingsWindows();
    wizard_ = qobject_cast<HardwareWizardWindow*>(
        WindowsController::instance()->getWindow(WindowsController::HardwareWizard));
    ASSERT_NE(wizard_, nullptr) << "window type 15";
    emit agent_.notifyMicrophoneList({"Mic 1", "Mic 2"});
    emit agent_.notifySpeakerList({"Speaker 1", "Speaker 2"});
    emit agent_.notifyCameraList({"Cam 1"});
  }
  void TearDown() override {
    // Deferred deletions normally wait for the event loop, which does not run again before the
    // base TearDown; the next line carries them out at once.
    closeWindows({WindowsController::HardwareWizard});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the view before the singletons
    FakeAgentTest::TearDown();
  }
  HardwareWizardWindow* wizard_ = nullptr;
};

// Adds a wizard that is already started, with the speakers page loaded.
class WizardViewTest : public WizardListsTest {
 protected:
  void SetUp() override {
    WizardListsTest::SetUp();
    // The second microphone of the list, so a page that ignored the stored choice and took the
    // first would be noticed. It has to be stored before the wizard starts.
    AgentOptions::instance()->updateOption("microphone", QByteArray("Mic 2"));
    // Call counts in the tests therefore begin with the start of the wizard.
    agent_.calls.clear();
    emit agent_.startWizard();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard_->view()));
    ASSERT_TRUE(spin(3000, [&] { return item("speakersPage") != nullptr; })) << qmlWarnings().join("\n").toStdString();
  }
  void TearDown() override {
    // Hiding ends the wizard while its window, its lists and the fake agent still exist.
    wizard_->view()->hide();
    WizardListsTest::TearDown();
  }
  // Null while the page holding the item is not loaded, which is how the tests wait for a page.
  QQuickItem* item(const char* name) { return find(wizard_->view(), name); }
  // Clicks a tab and waits for its page: 0 is speakers, 1 microphone and 2 video. A failed ASSERT
  // in here leaves only this helper, and the calling test goes on.
  void open(int tab, const char* page) {
    spin(30);
    click(wizard_->view(), item(QString("wizardTab%1").arg(tab).toLatin1().constData()));
    ASSERT_TRUE(spin(3000, [&] { return item(page) != nullptr; }));
  }
};

TEST_F(WizardViewTest, PagesRunTheirTestsAndTheVideoPageShowsThePreview) {
  // These calls come from starting the wizard in SetUp.
  EXPECT_EQ(agent_.calls.count("testDevice"), 2) << "speaker test on, microphone test off";
  EXPECT_EQ(agent_.calls.count("releaseVideoPreview"), 1);
  open(1, "microphonePage");
  EXPECT_EQ(find(wizard_->view(), "microphoneWizardBox")->property("text").toString(), "Mic 2");
  agent_.calls.clear();
  open(2, "videoPage");
  EXPECT_EQ(agent_.calls.count("testDevice"), 2) << "both tests off";
  EXPECT_EQ(agent_.calls.count("showVideoPreview"), 1) << "the first camera shown";
  // The preview is a window of its own and not an item in the scene, so its position has to be
  // kept equal to that of the placeholder item.
  QWindow* preview = wizard_->view()->preview();
  QQuickItem* place = item("preview");
  ASSERT_TRUE(spin(3000, [&] {
    // Maps the placeholder's top left corner to scene coordinates. The geometry may follow the
    // page change with a delay, so it is polled.
    return preview->geometry() == QRect(place->mapToScene(QPointF(0, 0)).toPoint(), QSize(250, 250));
  }));
  EXPECT_TRUE(preview->isVisible());
  EXPECT_EQ(item("videoStatus")->property("text").toString(), "Your camera is ready!");
  agent_.calls.clear();
  open(0, "speakersPage");
  // Leaving the page has to hide the preview and release the camera, or the picture would stay on
  // top of the other pages.
  EXPECT_FALSE(preview->isVisible());
  EXPECT_EQ(agent_.calls.count("releaseVideoPreview"), 1);
  // A busy camera: the page shows the text, the window stays hidden.
  emit agent_.optionChanged("cam.busy", true);
  open(2, "videoPage");
  EXPECT_FALSE(preview->isVisible());
  EXPECT_EQ(item("videoStatus")->property("text").toString(),
            "Can't start video. Try closing other programs that might be using your webcam.");
  // Sets the state back, so that a later test does not start with a busy camera.
  emit agent_.optionChanged("cam.busy", false);
}

TEST_F(WizardViewTest, LevelScalesLightTheLevelsStep) {
  struct Case {
    int level;
    int lit;      // segments of ten
    int picture;  // the microphone picture
  };
  // The lit count is the level divided by ten and rounded half up: 44 gives 4, while 94 gives 9
  // and 95 gives 10. The picture moves in coarser steps: 5 and 44 both show 30, 50 shows 60, and
  // only the full scale shows 100.
  const Case cases[] = {{0, 0, 0}, {4, 0, 0}, {5, 1, 30}, {44, 4, 30}, {50, 5, 60}, {94, 9, 90}, {95, 10, 100}, {100, 10, 100}};
  open(1, "microphonePage");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    emit agent_.notifyMicrophoneLevel(c.level);
    const QImage shot = grab(wizard_->view(), QString("wizard_mic_level_%1").arg(c.level));
    int lit = 0;
    for (int i = 0; i < 10; ++i) {
      // Shrunk by two pixels on each side so that the segment's edges, which may be blended with
      // the background, do not count.
      const QRect segment = picture_checks::regionOf(item(QString("levelSegment%1").arg(i).toLatin1().constData()), shot)
                                .adjusted(2, 2, -2, -2);
      // A segment counts as lit when more than 90% of what remains has the lit colour.
      if (picture_checks::shareOf(shot, segment, QColor("#3fae49"), 12) > 0.9) ++lit;
    }
    EXPECT_EQ(lit, c.lit);
    EXPECT_EQ(item("micPicture")->property("picture").toInt(), c.picture);
  }
}

TEST_F(WizardViewTest, ChoicesAreStoredAtOnce) {
  // Emptied so that a recorded call can only come from the edit below.
  agent_.setOptionsCalls.clear();
  QQuickItem* field = find(wizard_->view(), "speaker.valueWizardVolumeField");
  ASSERT_NE(field, nullptr);
  field->setProperty("text", "150");
  // The field corrects itself: 150 is cut to the upper limit of 100, and the corrected value is
  // what gets sent and stored.
  EXPECT_EQ(field->property("text").toString(), "100");
  ASSERT_FALSE(agent_.setOptionsCalls.isEmpty()) << "sent without Apply";
  EXPECT_EQ(agent_.setOptionsCalls.last().value("speaker.value"), QVariant(100));
  EXPECT_EQ(AgentOptions::instance()->getOption("speaker.value"), QVariant(100));
  // Another microphone: stored at once, its name as the agent sends names.
  open(1, "microphonePage");
  agent_.setOptionsCalls.clear();
  // Looked up only now, since the box belongs to the page just opened.
  find(wizard_->view(), "microphoneWizardBox")->setProperty("text", "Mic 1");
  ASSERT_FALSE(agent_.setOptionsCalls.isEmpty());
  EXPECT_EQ(agent_.setOptionsCalls.last().value("microphone"), QVariant(QByteArray("Mic 1")));
  // The speakers page's answers.
  open(0, "speakersPage");
  // The first No does not settle it here: the heading is checked after the second. OK brings back
  // the opening text, so the questions can start over.
  click(wizard_->view(), item("speakersNo"));
  click(wizard_->view(), item("speakersNo"));
  EXPECT_EQ(item("speakersHeading")->property("text").toString(), "Sorry, but it seems the problem is caused by hardware.");
  click(wizard_->view(), item("speakersOk"));
  EXPECT_EQ(item("speakersHeading")->property("text").toString(), "Press to check speakers");
  agent_.calls.clear();
  click(wizard_->view(), item("playMelody"));
  EXPECT_EQ(agent_.calls.count("playSound"), 1);
}

// Shows the settings page in a view of its own. It builds on the wizard's fixture for the device
// lists emitted there, which the page's boxes offer too.
class HardwarePageTest : public WizardListsTest {
 protected:
  void SetUp() override {
    WizardListsTest::SetUp();
    // The pending changes sit in a singleton, so leftovers from an earlier test have to go.
    AgentOptions::instance()->changedOptions().clear();
  }
  void TearDown() override {
    // The page's context refers to the shared singletons, so the view is destroyed before the base
    // class takes its part down.
    view_.reset();
    WizardListsTest::TearDown();
  }
  // Loads the page with the given options. They are stored first and the context names set next,
  // because the page reads both while it loads.
  void open(const gui::OptionsHash& stored) {
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
      AgentOptions::instance()->updateOption(it.key(), it.value());
    view_ = std::make_unique<SetupMain>();
    // The same object goes under two names, both of which are set before the page loads.
    view_->rootContext()->setContextProperty("widget", view_.get());
    view_->rootContext()->setContextProperty("setupMain", view_.get());
    view_->rootContext()->setContextProperty("mediaDeviceState", MediaDeviceState::instance());
    view_->setSource(QUrl("qrc:/qml/SetupHardware.qml"));
    ASSERT_NE(view_->rootObject(), nullptr) << qmlWarnings().join("\n").toStdString();
    view_->resize(560, 560);
    // The qualified call goes straight to the base class and bypasses any show() that SetupMain
    // declares.
    view_->QQuickView::show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    // From here on, pending() reports only what happens after the page was opened.
    AgentOptions::instance()->changedOptions().clear();
  }
  QQuickItem* item(const char* name) { return find(view_.get(), name); }
  // Gives an invalid QVariant for an option without a pending change.
  QVariant pending(const char* key) { return AgentOptions::instance()->changedOptions().value(key); }

  std::unique_ptr<SetupMain> view_;
};

TEST_F(HardwarePageTest, DeviceBoxesShowTheStoredDeviceAndFollowTheLists) {
  // Three situations: a stored device that is in the list, one that is not, and an empty name. The
  // last two fall back to the first device offered.
  open({{"microphone", QByteArray("Mic 2")}, {"speaker", QByteArray("Gone speaker")}, {"camera", QByteArray()}});
  EXPECT_EQ(item("microphoneBox")->property("text").toString(), "Mic 2") << "the stored device";
  EXPECT_EQ(item("speakerBox")->property("text").toString(), "Speaker 1") << "a missing one: the first";
  EXPECT_EQ(item("cameraBox")->property("text").toString(), "Cam 1");
  EXPECT_TRUE(AgentOptions::instance()->changedOptions().isEmpty()) << "opening records nothing";
  // The user picks microphone 1: recorded as bytes.
  item("microphoneBox")->setProperty("text", "Mic 1");
  EXPECT_EQ(pending("microphone"), QVariant(QByteArray("Mic 1")));
  // An equal list keeps the choice; a list without it takes its first.
  emit agent_.notifyMicrophoneList({"Mic 1", "Mic 2"});
  EXPECT_EQ(item("microphoneBox")->property("text").toString(), "Mic 1");
  // The chosen microphone is gone, so the box takes the first of the new list, and that
  // replacement is recorded as a change too.
  emit agent_.notifyMicrophoneList({"Mic 3"});
  EXPECT_EQ(item("microphoneBox")->property("text").toString(), "Mic 3");
  EXPECT_EQ(pending("microphone"), QVariant(QByteArray("Mic 3")));
  // With nothing to choose from, the box goes blank.
  emit agent_.notifyMicrophoneList({});
  EXPECT_EQ(item("microphoneBox")->property("text").toString(), "");
  expectNoQmlWarnings();
}

TEST_F(HardwarePageTest, VolumeFieldsAndAutoSetup) {
  struct Case {
    const char* typed;
    QString shown;
    int slider;
  };
  // The cases run in turn on one open page, each starting from the value the last one left. The
  // empty text comes after 150 was cut to 100, so 100 is also the value held before it.
  const Case cases[] = {
      {"40", "40", 40},
      {"150", "100", 100},
      {"", "100", 100},
      {"7", "7", 7},
  };
  open({{"microphone.value", 55}, {"voice.wx.agc", false}});
  QQuickItem* field = item("micVolumeField");
  QQuickItem* slider = item("micVolumeSlider");
  EXPECT_EQ(field->property("text").toString(), "55");
  EXPECT_EQ(slider->property("value").toInt(), 55);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    field->setProperty("text", QString(c.typed));
    EXPECT_EQ(field->property("text").toString(), c.shown);
    // The slider holds a real number, hence the rounding.
    EXPECT_EQ(qRound(slider->property("value").toDouble()), c.slider);
    EXPECT_EQ(pending("microphone.value"), QVariant(c.shown)) << "pending as text";
  }
  // The slider writes the field.
  slider->setProperty("value", 30.0);
  // The link works both ways: the field moved the slider above, and now the slider rewrites the
  // field and the pending text.
  EXPECT_EQ(field->property("text").toString(), "30");
  EXPECT_EQ(pending("microphone.value"), QVariant(QString("30")));
  EXPECT_TRUE(item("micVolume")->isEnabled());
  click(view_.get(), item("micAutoCheck"));
  EXPECT_EQ(pending("voice.wx.agc"), QVariant(true));
  // Turning on the auto setup also sets the volume to 100, replacing the 30 just recorded.
  EXPECT_EQ(pending("microphone.value"), QVariant(QString("100")));
  EXPECT_FALSE(item("micVolume")->isEnabled()) << "the volume row follows the auto setup";
}

// The preview place is dark while the camera is free and carries the busy
// text (light pixels) while it is taken.
TEST_F(HardwarePageTest, DrawsThePreviewPlaceAndTheBusyText) {
  // One auto setup on and the other off, so the two volume rows have to differ; the loop checks
  // this in both camera states.
  open({{"voice.wx.agc", true}, {"options.audio.auto_speaker", false}});
  struct Case {
    bool busy;
    const char* shot;
  };
  const Case cases[] = {{false, "settings_hardware_free"}, {true, "settings_hardware_busy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    emit agent_.optionChanged("cam.busy", c.busy);
    // The text follows the signal through bindings, so its visibility is waited for before the
    // screenshot.
    ASSERT_TRUE(spin(2000, [&] { return item("busyText")->isVisible() == c.busy; }));
    const QImage shot = grab(view_.get(), c.shot);
    const QRect preview = picture_checks::regionOf(item("preview"), shot);
    EXPECT_EQ(preview.size(), QSize(150, 150));
    // The place has 150 x 150 = 22500 pixels. The busy text must light more than 2% of them, which
    // is 450, while a free camera allows fewer than 23 stray ones.
    const double light = picture_checks::shareOf(shot, preview, QColor("#ffffff"), 60);
    if (c.busy)
      EXPECT_GT(light, 0.02);
    else
      EXPECT_LT(light, 0.001);
    // Text covers only a small part, so the place has to stay mostly black in both states.
    EXPECT_GT(picture_checks::shareOf(shot, preview, QColor("#000000"), 10), 0.7);
    EXPECT_FALSE(item("micVolume")->isEnabled());
    EXPECT_TRUE(item("speakerVolume")->isEnabled());
  }
}

}  // namespace
