// The settings window over the agent's own option store: what Apply,
// Cancel and Restore default values leave stored, read back by a new agent
// on the same settings file, as after a restart.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/settings/window/settings_windows.h"
#include "client/settings/window/setup_main.h"
#include "platform/agent/standin_agent.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/shell_fixture.h"

namespace {

const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "settings_store_tests";
  setup.privateHome = true;
  return setup;
}());

// Each test gets its own temporary directory and so begins without a settings file. The file
// outlives the agents and windows, which stop() and start() replace, so whatever is seen after
// restart() has been through the file.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testApp();
    initShellResources();
    file_ = dir_.path() + "/parlavorc";
    start();
  }
  void TearDown() override { stop(); }
  // A client start over the settings file: agent, options, window 12.
  void start() {
    agent_ = std::make_unique<StandInAgent>(file_);
    setAgentApi(agent_.get());
    registerSettingsWindows();
    AgentOptions::instance()->load();
    window_ = qobject_cast<SettingsWindow*>(WindowsController::instance()->getWindow(WindowsController::Setup));
    ASSERT_NE(window_, nullptr);
  }
  // Windows go first, then the client state, and the agent last, as the earlier ones may still use
  // it. After this window_ is stale until start() looks the window up again.
  void stop() {
    closeWindows({WindowsController::Setup, WindowsController::HardwareWizard});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dropClientState();
    agent_.reset();
  }
  void restart() {
    stop();
    start();
  }
  // Asked for on every use and never stored, so the helpers work on the new window after a
  // restart.
  SetupMain* view() { return window_->setupMain(); }
  QQuickItem* item(const char* name) { return find(view(), name); }
  void open() {
    view()->display();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view()));
    // The window opens on the general page; waiting for it lets callers use that page's items at
    // once.
    ASSERT_TRUE(spin(3000, [&] { return item("OptionsAgentSettings") != nullptr; }));
  }
  void press(const char* name) {
    ASSERT_TRUE(spin(3000, [&] { return item(name) != nullptr; })) << name;
    spin(30);
    click(view(), item(name));
  }
  // What a fresh agent on the same file holds.
  QVariant stored(const char* key) {
    // A second agent reads the file while agent_ may still be running, so a value held only in the
    // running agent's memory does not count as stored. The key goes in with an invalid value,
    // which is how a key with nothing stored can be told apart.
    StandInAgent reader(file_);
    gui::OptionsHash one{{key, QVariant()}};
    reader.getOptions(one);
    return one.value(key);
  }

  QTemporaryDir dir_;
  QString file_;
  std::unique_ptr<StandInAgent> agent_;
  SettingsWindow* window_ = nullptr;
};

// Three boxes on three pages are toggled before a single button press, so edits must outlive the
// page changes. If a box starts checked, Cancel must leave true or nothing stored and show it
// checked after the restart; Apply must store false and show it unchecked.
TEST_F(SettingsStoreTest, EditsAcrossPagesAreStoredByApplyOnlyAndSurviveARestart) {
  struct Edit {
    const char* entry;  // null: the general page the window opens on
    const char* page;
    const char* box;
    const char* key;
  };
  const Edit edits[] = {
      {nullptr, "OptionsAgentSettings", "alwaysOnTopCheck", "options.ui.roster.always-on-top"},
      {"chatEntry", "OptionsChat", "emoticonsCheck", "options.ui.emoticons.use-emoticons"},
      {"networkEntry", "OptionsNetwork", "compressCheck", "connection.compress"},
  };
  struct Case {
    const char* button;
    bool kept;
  };
  // Cancel comes first, while nothing has been applied yet; the Apply round then starts from the
  // client restarted after it.
  const Case cases[] = {{"cancelButton", false}, {"applyButton", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    QHash<QString, bool> before;
    open();
    for (const Edit& e : edits) {
      if (e.entry) press(e.entry);
      ASSERT_TRUE(spin(3000, [&] { return item(e.page) != nullptr; }));
      // The starting state is read from the page in each round, so the test does not depend on the
      // defaults of these options.
      before[e.key] = item(e.box)->property("checked").toBool();
      click(view(), item(e.box));
    }
    press(c.button);
    for (const Edit& e : edits) {
      const QVariant value = stored(e.key);
      if (c.kept) {
        EXPECT_EQ(value, QVariant(!before[e.key])) << e.key << " stored as a bool";
      } else {
        // Cancel need not write anything, so a missing key passes as well as one holding the old
        // value.
        EXPECT_TRUE(!value.isValid() || value.toBool() == before[e.key]) << e.key;
      }
    }
    // After a restart the pages show what is stored.
    restart();
    open();
    for (const Edit& e : edits) {
      if (e.entry) press(e.entry);
      ASSERT_TRUE(spin(3000, [&] { return item(e.page) != nullptr; }));
      EXPECT_EQ(item(e.box)->property("checked").toBool(), c.kept ? !before[e.key] : before[e.key]) << e.key;
    }
    view()->hide();
  }
}

TEST_F(SettingsStoreTest, RestoreDefaultsStoresEachPagesTableAndKeepsTheExcludedKeys) {
  // Seeds values that differ from the expected defaults, next to keys that must be kept. The
  // restart that follows makes the client load them from the file before the button is pressed.
  agent_->setOptions({{"gui.language", "Deutsch"},
                      {"microphone", QByteArray("Mic 2")},
                      {"options.ui.look.contactlist.big-button", "call"},
                      {"options.hotkeys.chat.send-msg-keys", "Ctrl+K"},
                      {"options.status.auto-away.away-after", 3},
                      {"connection.compress", false}});
  restart();
  open();
  // Apply is not pressed afterwards, so the restore must reach the file by itself.
  press("restoreButton");
  restart();
  struct Case {
    const char* key;
    QVariant value;
  };
  // Ctrl+K must turn into Ctrl+S, 3 into 10 and false into true. The sound and the automatic login
  // were not seeded, so their rows check that defaults are stored for keys the test never set.
  const Case cases[] = {
      {"options.hotkeys.chat.send-msg-keys", QString("Ctrl+S")},   // a page with no entry
      {"options.status.auto-away.away-after", 10},
      {"connection.compress", true},
      {"options.ui.notifications.sounds.incoming-call", QString("sound/cellph.wav")},
      {"agent.login.auto", true},
      {"gui.language", QString("Deutsch")},                        // kept
      {"options.ui.look.contactlist.big-button", QString("call")}, // kept
  };
  for (const Case& c : cases) EXPECT_EQ(stored(c.key), c.value) << c.key;
  // Compared as bytes, apart from the table, so the check does not depend on the type the value
  // has when read back.
  EXPECT_EQ(stored("microphone").toByteArray(), QByteArray("Mic 2")) << "devices kept";
}

}  // namespace
