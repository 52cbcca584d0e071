// The camera preview on a real X server: the window whose id the agent
// hands the engine is mapped over the "preview" item, 250 x 250 on the
// wizard's video page and 150 x 150 on the settings' hardware page, and
// leaving the page ends the preview.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/settings/window/settings_windows.h"
#include "client/settings/window/setup_main.h"
#include "client/settings/wizard/hardware_wizard.h"
#include "client/settings/wizard/hardware_wizard_window.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/fake_engine_port.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/shell_fixture.h"
#include "tests/client/support/x_display.h"

namespace {

// Xvfb before the application: this environment is registered first.
const bool g_display = XDisplay::Register(false);
// The bool exists only so that the registration runs during static initialization, before main.
// Initialisers in one source file run from top to bottom, so this must stay below the display's
// line.
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "settings_preview_tests";
  setup.privateHome = true;
  return setup;
}());

// Runs the real agent over a fake engine port, so each test can compare two sides: the window id
// written in the port's operation list, and what the X server reports for that same window.
class PreviewOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XDisplay::started_) << XDisplay::x_.why();
    testApp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // The agent takes ownership of the port this factory returns; port_ is only a borrowed pointer
    // kept for reading the operations, so it must not be used once agent_ is reset.
    agent_ = std::make_unique<BridgeAgent>(dir_.path() + "/parlavorc", [this](EngineEvents* events) {
      auto port = std::make_unique<FakeEnginePort>(events);
      port_ = port.get();
      return port;
    });
    setAgentApi(agent_.get());
    initShellResources();
    registerSettingsWindows();
    AgentOptions::instance()->load();
    // The option and the announced list name the same camera, and both are in place before the
    // wizard window is first asked for.
    AgentOptions::instance()->updateOption("camera", QByteArray("Cam 1"));
    emit agent_->notifyCameraList({"Cam 1"});
    wizard_ = qobject_cast<HardwareWizardWindow*>(
        WindowsController::instance()->getWindow(WindowsController::HardwareWizard));
    ASSERT_NE(wizard_, nullptr);
  }
  void TearDown() override {
    closeWindows({WindowsController::Setup, WindowsController::HardwareWizard});
    // Deletions posted with deleteLater normally wait for an event loop. Delivering them here lets
    // the closed windows go while the agent still exists, since it is destroyed last.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dropClientState();
    agent_.reset();
  }
  // The window of the last "preview <id>" the engine was asked for; 0 none.
  quint64 previewAsked() const {
    // The digits in the pattern keep "preview end" out, and the last match wins when a preview was
    // asked for more than once. For "preview 4194311", mid(8) drops the eight characters of
    // "preview " and leaves 4194311.
    const QStringList ops = port_->operations().filter(QRegularExpression("^preview \\d+$"));
    return ops.isEmpty() ? 0 : ops.last().mid(8).toULongLong();
  }
  // Waits until the X window lies mapped over `place` of `view`.
  void expectOver(quint64 window, QQuickWindow* view, QQuickItem* place, QSize size) {
    // The item's corner goes through scene coordinates to the screen: an item at 20,60 in a view
    // whose content starts at 100,100 gives 120,160. This is computed once, before the wait, so
    // the view has to stay where it is meanwhile.
    const QRect wanted(view->mapToGlobal(place->mapToScene(QPointF(0, 0)).toPoint()), size);
    XWindowInfo g;
    EXPECT_TRUE(spin(5000, [&] {
      // Kept outside the lambda so that a failure prints the last geometry read.
      g = xwininfo(window);
      return g.viewable && g.absolute == wanted;
    })) << "viewable " << g.viewable << " at " << g.absolute.x() << "," << g.absolute.y() << " " << g.absolute.width()
        << "x" << g.absolute.height() << ", wanted " << wanted.x() << "," << wanted.y() << " " << size.width()
        << "x" << size.height();
  }

  QTemporaryDir dir_;
  std::unique_ptr<BridgeAgent> agent_;
  FakeEnginePort* port_ = nullptr;
  HardwareWizardWindow* wizard_ = nullptr;
};

TEST_F(PreviewOnX, TheWizardsVideoPageGivesTheEngineTheWindowOverItsPlace) {
  emit agent_->startWizard();
  HardwareWizard* view = wizard_->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  ASSERT_TRUE(spin(3000, [&] { return find(view, "speakersPage") != nullptr; }));
  // Forgets what was asked on the way here, so a preview found below comes from opening the video
  // page.
  port_->clearOperations();
  spin(30);
  click(view, find(view, "wizardTab2"));
  ASSERT_TRUE(spin(3000, [&] { return find(view, "videoPage") != nullptr; }));
  ASSERT_TRUE(spin(3000, [&] { return previewAsked() != 0; })) << port_->operations().join(" | ").toStdString();
  const quint64 window = previewAsked();
  EXPECT_EQ(window, quint64(view->preview()->winId()));
  expectOver(window, view, find(view, "preview"), QSize(250, 250));

  // Cleared again, so the "preview end" waited for can only follow from leaving the page. The id
  // stays in `window`, because previewAsked() would now return 0.
  port_->clearOperations();
  click(view, find(view, "wizardTab0"));
  ASSERT_TRUE(spin(3000, [&] { return port_->operations().contains("preview end"); }))
      << port_->operations().join(" | ").toStdString();
  // Read once without waiting: the window must already be unmapped when the end has been recorded.
  EXPECT_FALSE(xwininfo(window).viewable);
  view->hide();
}

TEST_F(PreviewOnX, TheHardwarePageGivesTheEngineTheWindowOverItsPlace) {
  auto* owner = qobject_cast<SettingsWindow*>(WindowsController::instance()->getWindow(WindowsController::Setup));
  ASSERT_NE(owner, nullptr);
  SetupMain* settings = owner->setupMain();
  settings->display();
  settings->resize(850, 650);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
  ASSERT_TRUE(spin(3000, [&] { return find(settings, "hardwareEntry") != nullptr; }));
  port_->clearOperations();
  spin(30);
  click(settings, find(settings, "hardwareEntry"));
  ASSERT_TRUE(spin(3000, [&] { return find(settings, "OptionsHardware") != nullptr; }));
  ASSERT_TRUE(spin(3000, [&] { return previewAsked() != 0; })) << port_->operations().join(" | ").toStdString();
  const quint64 window = previewAsked();
  // Fatal on failure, because the next line dereferences the preview.
  ASSERT_TRUE(settings->hasPreview());
  EXPECT_EQ(window, quint64(settings->getPreview()->winId()));
  expectOver(window, settings, find(settings, "preview"), QSize(150, 150));

  port_->clearOperations();
  settings->hide();
  // Unlike the tab change in the wizard test there is no wait here, so hide() itself has to end
  // the preview before it returns.
  EXPECT_TRUE(port_->operations().contains("preview end")) << port_->operations().join(" | ").toStdString();
}

}  // namespace
