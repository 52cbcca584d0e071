// The hot-key page on a real X server: a combination caught on the page and
// applied acts when the X server hands the keys (xdotool) to the contact
// list window; the combination it replaced and one never set do nothing.

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/actions/hot_keys.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/contacts/contact_windows.h"
#include "client/contacts/roster_window.h"
#include "client/settings/window/settings_windows.h"
#include "client/settings/window/setup_main.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/fake_engine_port.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/shell_fixture.h"
#include "tests/client/support/x_display.h"

namespace {

const bool g_display = XDisplay::Register(true);
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "hot_keys_page_tests";
  setup.privateHome = true;
  return setup;
}());

const char kAccept[] = "options.hotkeys.roster.accept-incoming-msg";

// Asks for the keyboard again until the window manager gives it: on a busy
// machine a single request can be passed over while another window maps.
bool activate(QWindow* window) {
  for (int tries = 0; tries < 20; ++tries) {
    window->requestActivate();
    if (QTest::qWaitForWindowActive(window, 500)) return true;
  }
  return false;
}

TEST(HotKeysPageOnX, ACombinationSetOnThePageActsAndAnUnsetOneDoesNot) {
  ASSERT_TRUE(XDisplay::started_) << XDisplay::x_.why();
  testApp();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  QTemporaryDir dir;
  BridgeAgent agent(dir.path() + "/parlavorc",
                    [](EngineEvents* events) { return std::make_unique<FakeEnginePort>(events); });
  setAgentApi(&agent);
  initShellResources();
  registerSettingsWindows();
  registerContactWindows();
  AgentOptions::instance()->load();
  // As the program's start-up: the registry hears what the cache applies.
  Shortcuts registry;
  QObject::connect(AgentOptions::instance(), &AgentOptions::optionChanged, &registry, &Shortcuts::onOptionsChanged);
  Shortcuts::setCurrent(&registry);
  int accepted = 0;
  QObject::connect(AgentActions::instance()->getAction("acceptIncomingMsgID"), &QAction::triggered, &registry,
                   [&] { ++accepted; });
  auto* roster = qobject_cast<RosterWindow*>(WindowsController::instance()->getWindow(WindowsController::Roster));
  ASSERT_NE(roster, nullptr);
  ASSERT_NE(registry.shortcut(kAccept), nullptr) << "the contact list registers its hot keys";

  // The page: hot keys control on, Ctrl+F8 caught in the field (a key the text field leaves alone), Apply.
  auto* owner = qobject_cast<SettingsWindow*>(WindowsController::instance()->getWindow(WindowsController::Setup));
  ASSERT_NE(owner, nullptr);
  SetupMain* settings = owner->setupMain();
  // The navigation has no entry for the page: its loader is given the file.
  const auto showPage = [&]() -> ::testing::AssertionResult {
    settings->display();
    settings->resize(850, 650);
    if (!activate(settings)) return ::testing::AssertionFailure() << "the settings window never got the keyboard";
    if (!spin(5000, [&] { return find(settings, "pageLoader") != nullptr; }))
      return ::testing::AssertionFailure() << "no page loader";
    QQuickItem* loader = find(settings, "pageLoader");
    loader->setProperty("source", loader->property("source").toUrl().resolved(QUrl("SetupHotKeys.qml")));
    settings->show(QStringLiteral("SetupHotKeys.qml"));
    if (!spin(5000, [&] { return find(settings, "OptionsHotKeys") != nullptr; }))
      return ::testing::AssertionFailure() << "the hot-key page did not load";
    return ::testing::AssertionSuccess();
  };
  ASSERT_TRUE(showPage());
  QQuickItem* all = find(settings, "enableAllCheck");
  QQuickItem* field = find(settings, "hotKey_roster.accept-incoming-msgField");
  ASSERT_TRUE(all && field);
  EXPECT_EQ(field->property("text").toString(), "Ctrl+A") << "the default combination";
  click(settings, all);
  ASSERT_TRUE(activate(settings));
  field->forceActiveFocus();
  ASSERT_TRUE(spin(2000, [&] { return field->hasActiveFocus(); }))
      << "visible " << field->isVisible() << " enabled " << field->isEnabled() << " active " << settings->isActive()
      << " focus " << (settings->activeFocusItem() ? settings->activeFocusItem()->metaObject()->className() : "none")
      << " " << (field->window() == settings);
  QTest::keyClick(settings, Qt::Key_F8, Qt::ControlModifier);
  EXPECT_EQ(field->property("text").toString(), "Ctrl+F8");
  QTest::keyClick(settings, Qt::Key_Return);
  settings->onApply();
  EXPECT_TRUE(AgentOptions::instance()->getOption("options.hotkeys.enable-all").toBool());
  EXPECT_EQ(AgentOptions::instance()->getOption(QString(kAccept) + "-keys").toString(), "Ctrl+F8");
  settings->hide();

  // The keys through the X server to the contact list window.
  BaseDeclarativeView* view = roster->view();
  view->show();
  ASSERT_TRUE(activate(view));
  const auto key = [](const char* keys) {
    int status = -1;
    XDisplay::x_.Run(std::string("xdotool key --clearmodifiers ") + keys, &status);
    return status;
  };
  ASSERT_EQ(key("ctrl+a"), 0);  // the replaced combination
  ASSERT_EQ(key("ctrl+alt+j"), 0);  // never set
  spin(500);
  EXPECT_EQ(accepted, 0) << "keys no hot key has do nothing";
  ASSERT_EQ(key("ctrl+F8"), 0);
  EXPECT_TRUE(spin(5000, [&] { return accepted == 1; })) << "the set combination acts";

  // Switched off on the page, the same keys do nothing.
  ASSERT_TRUE(showPage());
  click(settings, find(settings, "hotKey_roster.accept-incoming-msgCheck"));
  settings->onApply();
  settings->hide();
  ASSERT_TRUE(activate(view));
  ASSERT_EQ(key("ctrl+F8"), 0);
  spin(500);
  EXPECT_EQ(accepted, 1) << "its switch off";

  Shortcuts::setCurrent(nullptr);
  closeWindows({WindowsController::Setup, WindowsController::Roster});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  dropClientState();
}

}  // namespace
