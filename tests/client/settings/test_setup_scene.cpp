// The settings window as the client shows it: "setup.qml" with its page
// list, the general page it opens on, and its four buttons.

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QTest>
#include <QTranslator>

#include "client/app/agent_options.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/settings/window/settings_windows.h"
#include "client/settings/window/setup_main.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/app/shell/actions/status_presets.h"
#include "client/app/shell/scene/string_list_model.h"
#include "client/settings/dialogs/input_dialog.h"
#include "client/settings/pages/options_statuses.h"
#include "client/settings/pages/options_advanced.h"
#include "tests/client/support/picture_checks.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/client/support/shell_fixture.h"
#include "client/skin/skin.h"

namespace {

// Drives the whole settings window against a fake agent: clicks reach the QML controls, the
// controls write to the pending set in AgentOptions, and the window's buttons decide what goes to
// the agent as setOptions calls. The fixture stores known values; tests then open the window, go
// to a page and compare its controls, the pending set, the recorded calls and sometimes the drawn
// pixels. AgentOptions, Skin and the other singletons are shared, so recorded state is cleared
// just before the step being measured. A page may appear only some time after a click, so its
// object name is waited for before its controls are used.
const char* const kGeneralChecks[][2] = {
    {"alwaysOnTopCheck", "options.ui.roster.always-on-top"},
    {"loadOnStartupCheck", "options.auto-start.load-on-startup"},
    {"autoLoginCheck", "agent.login.auto"},
    {"doubleClickCheck", "options.ui.systemtray.use-double-click"},
    {"hideOnStartCheck", "options.contactlist.hide-on-start"},
};

// SetUp builds the view without displaying it, so a test can still store options or raise flags
// before it calls open.
class SetupSceneTest : public FakeAgentTest {
 protected:
  void SetUp() override {
    FakeAgentTest::SetUp();
    initShellResources();
    AgentOptions::instance()->changedOptions().clear();
    // Some values are the opposite of the defaults the restore test expects: automatic login is
    // off here and on by default, hide-on-start is on here and off by default. A restore therefore
    // changes something visible.
    store({{"options.ui.roster.always-on-top", false},
           {"options.auto-start.load-on-startup", true},
           {"agent.login.auto", false},
           {"options.ui.systemtray.use-double-click", true},
           {"options.contactlist.hide-on-start", true},
           {"options.ui.remember-window-sizes", false},
           {"gui.language", "English"}});
    view_ = std::make_unique<SetupMain>();
  }
  void TearDown() override {
    view_.reset();
    FakeAgentTest::TearDown();
  }
  // Writes through updateOption, so the values count as stored and are what getOption and a newly
  // opened page read.
  static void store(const gui::OptionsHash& values) {
    for (auto it = values.cbegin(); it != values.cend(); ++it)
      AgentOptions::instance()->updateOption(it.key(), it.value());
  }
  // Can be called again after hide, and relies on the window opening on the general page. A failed
  // ASSERT here leaves only this helper; the calling test carries on.
  void open() {
    view_->display();
    ASSERT_NE(view_->rootObject(), nullptr) << qmlWarnings().join("\n").toStdString();
    view_->resize(850, 650);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    ASSERT_TRUE(spin(3000, [&] { return item("OptionsAgentSettings") != nullptr; }));
    AgentOptions::instance()->changedOptions().clear();  // the controls' own first reports
  }
  QQuickItem* item(const char* name) { return find(view_.get(), name); }
  // Clicks an entry once the scene has placed it (columns lay out late).
  void press(const char* name) {
    ASSERT_TRUE(spin(3000, [&] { return item(name) != nullptr; })) << name;
    // The item can exist before it has its final position, and a click is aimed at the position,
    // so events are processed for a moment first.
    spin(30);
    click(view_.get(), item(name));
  }
  bool checked(const char* name) { return item(name)->property("checked").toBool(); }
  // Merges the recorded setOptions calls into one set; for a key sent more than once the later
  // call wins. Useful where the number of calls does not matter.
  gui::OptionsHash sent() {
    gui::OptionsHash all;
    for (const gui::OptionsHash& call : agent_.setOptionsCalls) all.insert(call);
    return all;
  }

  std::unique_ptr<SetupMain> view_;
};

TEST_F(SetupSceneTest, ButtonsActOnTheEditsOfTheShownPage) {
  struct Case {
    const char* button;
    bool sends;
    bool pendingAfter;
    bool visibleAfter;
  };
  // Apply keeps the edits pending after sending them and leaves the window up. Save and Cancel
  // both end with an empty set and a hidden window, and differ only in whether the agent is
  // called.
  const Case cases[] = {
      {"applyButton", true, true, true},
      {"saveButton", true, false, false},
      {"cancelButton", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    open();
    EXPECT_EQ(view_->currentType(), SetupMain::AgentSettings);
    // Cleared after opening, so the single call counted below can only come from the button.
    agent_.setOptionsCalls.clear();
    click(view_.get(), item("alwaysOnTopCheck"));
    click(view_.get(), item("autoLoginCheck"));
    const gui::OptionsHash edits{{"options.ui.roster.always-on-top", true}, {"agent.login.auto", true}};
    // Comparing the whole set also shows that no other control recorded anything.
    EXPECT_EQ(AgentOptions::instance()->changedOptions(), edits);
    click(view_.get(), item(c.button));
    if (c.sends) {
      ASSERT_EQ(agent_.setOptionsCalls.size(), 1);
      EXPECT_EQ(agent_.setOptionsCalls[0], edits) << "exactly the pending set";
    } else {
      EXPECT_TRUE(agent_.setOptionsCalls.isEmpty());
    }
    EXPECT_EQ(!AgentOptions::instance()->changedOptions().isEmpty(), c.pendingAfter);
    EXPECT_EQ(view_->isVisible(), c.visibleAfter);
    // The next opening shows what is stored: the edits when sent, else the old values.
    AgentOptions::instance()->changedOptions().clear();
    // Apply leaves the window up, so it is hidden here to make all three cases reopen from the
    // same state.
    view_->hide();
    open();
    // Both edits turn a box from off to on, so "was it sent" is also the state expected after
    // reopening.
    EXPECT_EQ(checked("alwaysOnTopCheck"), c.sends);
    EXPECT_EQ(checked("autoLoginCheck"), c.sends);
    EXPECT_TRUE(checked("hideOnStartCheck"));
    // Puts both options back to off. Otherwise the clicks of the next case would turn the boxes
    // off and record false instead of the expected true.
    store({{"options.ui.roster.always-on-top", false}, {"agent.login.auto", false}});
    view_->hide();
  }
  expectNoQmlWarnings();
}

TEST_F(SetupSceneTest, RestoreDefaultsRebuildsTheShownPageFromTheDefaults) {
  open();
  // Leaves one edit pending at the time of the restore; it has to be gone afterwards, both from
  // the pending set and from the box.
  click(view_.get(), item("alwaysOnTopCheck"));
  agent_.setOptionsCalls.clear();
  click(view_.get(), item("restoreButton"));
  // The defaults may be spread over several calls, so the merged set is examined instead of one
  // call.
  const gui::OptionsHash all = sent();
  const gui::OptionsHash general{{"options.ui.roster.always-on-top", false},
                                 {"options.ui.remember-window-sizes", true},
                                 {"options.auto-start.load-on-startup", true},
                                 {"options.ui.systemtray.use-double-click", true},
                                 {"options.contactlist.hide-on-start", false},
                                 {"agent.login.auto", true}};
  for (auto it = general.cbegin(); it != general.cend(); ++it) EXPECT_EQ(all.value(it.key()), it.value()) << it.key().toStdString();
  // The language is left out of the restore: it is not sent and keeps its stored value.
  EXPECT_FALSE(all.contains("gui.language"));
  EXPECT_EQ(AgentOptions::instance()->getOption("gui.language"), QVariant("English"));
  EXPECT_TRUE(AgentOptions::instance()->changedOptions().isEmpty());
  // The page is rebuilt, so the box can be missing for a while and is tested for null first. It
  // was stored as on, so finding it off proves that the new page is up.
  ASSERT_TRUE(spin(3000, [&] { return item("hideOnStartCheck") && !checked("hideOnStartCheck"); }));
  EXPECT_FALSE(checked("alwaysOnTopCheck"));
  EXPECT_TRUE(checked("autoLoginCheck")) << "the page read the defaults again";
  EXPECT_TRUE(view_->isVisible());
}

TEST_F(SetupSceneTest, NavigationOpensPagesAndKeepsTheType) {
  open();
  struct Case {
    const char* entry;
    SetupMain::SetupType type;
    const char* shown;  // object name of the page, or null: not built yet
  };
  // The order matters: the "eventsSub" entries exist only while the events group is open, so
  // "eventsEntry" comes before them. "chatEntry" is last because the check after the loop expects
  // the groups to be closed.
  const Case cases[] = {
      {"networkEntry", SetupMain::Network, "OptionsNetwork"},
      {"hardwareEntry", SetupMain::Hardware, "OptionsHardware"},
      {"generalEntry", SetupMain::AgentSettings, "OptionsAgentSettings"},
      {"eventsEntry", SetupMain::Notifications, "OptionsNotifications"},
      {"eventsSub1", SetupMain::Statuses, "OptionsStatuses"},
      {"eventsSub2", SetupMain::Signals, "OptionsSignals"},
      {"chatEntry", SetupMain::Chat, "OptionsChat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    press(c.entry);
    EXPECT_EQ(view_->currentType(), c.type);
    if (c.shown) {
      ASSERT_TRUE(spin(3000, [&] { return item(c.shown) != nullptr; }));
      EXPECT_FALSE(item("notAvailableText")->isVisible());
    } else {
      ASSERT_TRUE(spin(3000, [&] { return item("notAvailableText")->isVisible(); }));
    }
  }
  EXPECT_EQ(item("eventsSub2"), nullptr) << "a single entry closes the groups";
  // The group's last visited page was the third one, yet reopening the group selects its first.
  press("eventsEntry");
  EXPECT_NE(item("eventsSub2"), nullptr) << "the events group is open";
  EXPECT_TRUE(item("eventsSub0")->property("selected").toBool()) << "on its first page";
  EXPECT_FALSE(item("eventsSub1")->property("selected").toBool());
  EXPECT_EQ(item("generalSub0"), nullptr) << "and the general group closed";
  EXPECT_FALSE(item("advancedEntry")->isVisible());
  // This call is a toggle: the first one shows the advanced entry, and the second, further down,
  // would hide it if its page were not the one on show.
  view_->changeAdvancedVisible();
  EXPECT_TRUE(item("advancedEntry")->isVisible());
  press("advancedEntry");
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsAdvanced") != nullptr; }));
  EXPECT_EQ(view_->currentType(), SetupMain::Advanced);
  EXPECT_FALSE(item("uploadButton")->isEnabled()) << "until the file layout is picked";
  view_->changeAdvancedVisible();
  EXPECT_TRUE(item("advancedEntry")->isVisible()) << "kept while its page is shown";
  // The accounts page, offered in the extended view, connects nothing.
  EXPECT_FALSE(item("accountsEntry")->isVisible());
  Skin::instance()->setExtendedViewFlag(true);
  // The window is closed and opened again with the flag raised before the accounts entry is
  // expected.
  view_->hide();
  open();
  ASSERT_TRUE(item("accountsEntry")->isVisible());
  press("accountsEntry");
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsAccounts") != nullptr; }));
  EXPECT_EQ(view_->currentType(), SetupMain::Accounts);
  EXPECT_FALSE(item("connectButton")->isEnabled());
  EXPECT_EQ(item("accountHeading")->property("text").toString(), "Enter your ZUV account information");
  // Choosing another account kind only changes the heading; nothing becomes pending.
  click(view_.get(), item("accountKind2"));
  EXPECT_EQ(item("accountHeading")->property("text").toString(), "Enter your Jabber account information");
  EXPECT_TRUE(AgentOptions::instance()->changedOptions().isEmpty());
  agent_.setOptionsCalls.clear();
  click(view_.get(), item("applyButton"));
  EXPECT_TRUE(agent_.setOptionsCalls.isEmpty()) << "no page object behind it";
  press("generalEntry");
  EXPECT_FALSE(item("accountsEntry")->isVisible()) << "hidden after the first click elsewhere";
  // The flag lives in the Skin singleton and would otherwise carry over into later tests.
  Skin::instance()->setExtendedViewFlag(false);
  clearQmlWarnings();  // the pages not built yet
}

// Each built page as stored, opened through the page list: every shown
// check box carries the button colour's mark exactly when its key is on.
TEST_F(SetupSceneTest, DrawsEachPagesCheckBoxesAsStored) {
  // The values mix on and off, so both a present and an absent mark get checked.
  store({{"options.ui.notifications.passive-popups.enabled", true},
         {"options.ui.notifications.passive-popups.status.other-changes", false},
         {"options.ui.incoming-call.auto-popup", true},
         {"agent.alert.visible", false},
         {"options.ui.notifications.passive-popups.mail-received", true},
         {"connection.compress", true},
         {"connection.encrypt", false},
         {"voice.wx.agc", true},
         {"options.status.auto-away.use-away", true},
         {"options.status.auto-away.use-not-available", false},
         {"options.ui.notifications.sounds.incoming-call-enable", true},
         {"options.ui.notifications.sounds.outgoing-chat-enable", false},
         {"view.name", false}});
  open();
  struct Case {
    const char* entry;  // null: the page the window opens on
    const char* page;
    const char* shot;
    int checks;  // the check boxes the page shows
  };
  // As in the navigation test, "eventsEntry" has to precede its sub-entries. The exact counts make
  // the test fail when a page loses or gains a visible check box, and prove that the inner loop
  // really looked at some.
  const Case cases[] = {
      {nullptr, "OptionsAgentSettings", "settings_page_general", 5},
      {"generalSub1", "OptionsAppearence", "settings_page_appearance", 7},
      {"eventsEntry", "OptionsNotifications", "settings_page_notifications", 17},
      {"eventsSub1", "OptionsStatuses", "settings_page_statuses", 2},
      {"eventsSub2", "OptionsSignals", "settings_page_signals", 7},
      {"networkEntry", "OptionsNetwork", "settings_page_network", 4},
      {"hardwareEntry", "OptionsHardware", "settings_page_hardware", 3},
      {"chatEntry", "OptionsChat", "settings_page_chat", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    if (c.entry) press(c.entry);
    ASSERT_TRUE(spin(3000, [&] { return item(c.page) != nullptr; }));
    const QImage shot = grab(view_.get(), c.shot);
    int seen = 0;
    for (QQuickItem* check : findAll(item(c.page), QString())) {
      // Check boxes are recognised by an object name ending in "Check", so a box named otherwise
      // is not counted. Hidden and zero-width ones are skipped because they draw nothing.
      if (!check->objectName().endsWith("Check") || !check->isVisible() || check->width() <= 0) continue;
      ++seen;
      QRect box = picture_checks::regionOf(check, shot);
      // A patch of 6 by 4 pixels inside the mark, level with the middle of the control. With the
      // left edge at 100 it covers columns 105 to 110, clear of the box's frame.
      box = QRect(box.left() + 5, box.center().y() - 2, 6, 4);
      const double mark = picture_checks::shareOf(shot, box, QColor("#2f7bd0"), 10);
      const bool on = check->property("checked").toBool();
      EXPECT_EQ(mark > 0.9, on) << check->objectName().toStdString() << " mark " << mark;
      // Together with the line above this rejects a half-drawn mark. A share of 0.5 fails the
      // first check when the box is on, and this one when it is off.
      EXPECT_EQ(on || mark < 0.05, true) << check->objectName().toStdString();
    }
    EXPECT_EQ(seen, c.checks);
  }
  // The minutes are recorded as typed, without a check.
  press("eventsEntry");
  press("eventsSub1");
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsStatuses") != nullptr; }));
  item("awayField")->setProperty("text", "abc");
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.status.auto-away.away-after"), QVariant("abc"));
  // The notifications page's boxes follow the stored values; the mailbox
  // one is shown only in the extended view.
  press("eventsSub0");
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsNotifications") != nullptr; }));
  EXPECT_TRUE(checked("popupsCheck"));
  EXPECT_TRUE(checked("callCheck"));
  EXPECT_FALSE(checked("alertCheck"));
  EXPECT_FALSE(checked("statusPopupCheck"));
  // Compared with the flag itself, so the check holds whichever state the shared Skin is in.
  EXPECT_EQ(item("mailPopupCheck")->isVisible(), Skin::instance()->getExtendedViewFlag());
  EXPECT_FALSE(item("authorizationCheck")->isVisible());
}

TEST_F(SetupSceneTest, NotificationBoxesRecordTheirOwnKeysOnly) {
  open();
  press("eventsEntry");
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsNotifications") != nullptr; }));
  // What the page's own controls report on loading is dropped, so that the count of four below
  // covers the clicks alone.
  AgentOptions::instance()->changedOptions().clear();
  struct Case {
    const char* box;
    const char* key;
  };
  const Case cases[] = {
      {"popupsCheck", "options.ui.notifications.passive-popups.enabled"},
      {"quitCheck", "options.ui.quit.auto-popup"},
      {"awayOpenCheck", "options.ui.notifications.popup-dialogs.suppress-while-away"},
      {"alertCheck", "agent.alert.visible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    // Read from the box before the click, so the expected value is the opposite of whatever was
    // stored and the cases need no known starting values.
    const bool before = checked(c.box);
    click(view_.get(), item(c.box));
    EXPECT_EQ(AgentOptions::instance()->changedOptions().value(c.key), QVariant(!before));
  }
  // Four boxes clicked and four keys pending means that no box wrote a second key.
  EXPECT_EQ(AgentOptions::instance()->changedOptions().size(), 4);
  // Flipping the main pop-up box must not touch the boxes beneath it, so this one still equals its
  // stored option.
  EXPECT_TRUE(checked("messagePopupCheck") == AgentOptions::instance()->getOption(
                  "options.ui.notifications.passive-popups.incoming-message").toBool())
      << "the indented boxes keep their values";
  agent_.setOptionsCalls.clear();
  click(view_.get(), item("applyButton"));
  ASSERT_EQ(agent_.setOptionsCalls.size(), 1);
  EXPECT_EQ(agent_.setOptionsCalls[0].size(), 4);
}

// The history period and "Clear history" stay hidden; each period reaches
// clearHistory as its text, which only logs: nothing is pending, Apply and
// Cancel send nothing of them.
TEST_F(SetupSceneTest, HiddenHistoryControlsOnlyLogTheChosenPeriod) {
  open();
  press("chatEntry");
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsChat") != nullptr; }));
  QQuickItem* period = item("historyPeriodBox");
  QQuickItem* clear = item("clearHistoryButton");
  ASSERT_TRUE(period && clear);
  EXPECT_FALSE(period->isVisible());
  EXPECT_FALSE(clear->isVisible());
  // A Qt message handler is a plain function pointer, so the lambda cannot capture anything; a
  // static list is the way to hand the lines out.
  static QStringList lines;
  struct Case {
    int row;
    const char* text;
    const char* button;
  };
  const Case cases[] = {
      {0, "For all period", "applyButton"},
      {1, "For last month", "cancelButton"},
      {2, "For last week", "applyButton"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Cancel in the second case closes the window and the page can go with it, so the third case
    // may have to open it again.
    if (!item("OptionsChat")) {
      open();
      press("chatEntry");
      ASSERT_TRUE(spin(3000, [&] { return item("OptionsChat") != nullptr; }));
    }
    // Looked up anew in each pass because reopening builds another page, which would leave the
    // earlier pointer dangling.
    period = item("historyPeriodBox");
    const QStringList rows = period->property("model").toStringList();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.value(c.row), c.text);
    // A hidden box cannot be clicked, so the choice is made by setting its row and its text, the
    // latter being what the log line is compared with.
    period->setProperty("currentIndex", c.row);
    period->setProperty("text", rows.value(c.row));
    AgentOptions::instance()->changedOptions().clear();
    agent_.setOptionsCalls.clear();
    lines.clear();
    // The handler is in place only for the one signal and keeps just the lines that begin with the
    // expected prefix, so other messages cannot upset the comparison.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { if (text.startsWith("GUI: Clear")) lines << text; });
    // Emits the button's signal by name, since a hidden button receives no mouse clicks.
    QMetaObject::invokeMethod(item("clearHistoryButton"), "clicked");
    qInstallMessageHandler(previous);
    EXPECT_EQ(lines, QStringList{QString("GUI: Clear history for ") + c.text});
    EXPECT_TRUE(AgentOptions::instance()->changedOptions().isEmpty());
    click(view_.get(), item(c.button));
    EXPECT_TRUE(sent().isEmpty()) << c.button;
  }
}

// "Back to default" stores at once; a played row passes its key; turning
// all signals off leaves the rows and their switches alone.
TEST_F(SetupSceneTest, SoundRowsPlayAndRestoreTheirOwnKey) {
  const QString key = "options.ui.notifications.sounds.incoming-call";
  // The stored sound differs from the default, so that going back to the default is a visible
  // change.
  store({{key, "/home/me/ring.wav"}, {key + "-enable", true}, {"options.ui.notifications.sounds.enable", true}});
  open();
  press("eventsEntry");
  press("eventsSub2");
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsSignals") != nullptr; }));
  AgentOptions::instance()->changedOptions().clear();
  agent_.setOptionsCalls.clear();
  agent_.calls.clear();
  static QStringList lines;
  lines.clear();
  // Unlike in the history test every message is kept, and the check only asks whether the expected
  // one is among them.
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
  click(view_.get(), item("play_incoming-call"));
  qInstallMessageHandler(previous);
  EXPECT_EQ(agent_.calls.count("playSound"), 1);
  EXPECT_TRUE(lines.contains("GUI::  PLAY SOUND = " + key)) << lines.join("|").toStdString();
  click(view_.get(), item("default_incoming-call"));
  ASSERT_EQ(agent_.setOptionsCalls.size(), 1) << "sent at once";
  // The call holds this one key and nothing else: the button goes straight to the agent and does
  // not pass through the pending set.
  EXPECT_EQ(agent_.setOptionsCalls[0], (gui::OptionsHash{{key, QString("sound/cellph.wav")}}));
  EXPECT_EQ(AgentOptions::instance()->getOption(key), QVariant("sound/cellph.wav"));
  EXPECT_TRUE(AgentOptions::instance()->changedOptions().isEmpty()) << "nothing pending";
  click(view_.get(), item("allOffCheck"));
  // The box reads "all off", so checking it records false under the enable key. The row's own
  // switch is not part of the set.
  EXPECT_EQ(AgentOptions::instance()->changedOptions(),
            (gui::OptionsHash{{"options.ui.notifications.sounds.enable", false}}));
  EXPECT_TRUE(item("signal_incoming-callCheck")->isEnabled());
  EXPECT_TRUE(item("signal_incoming-callCheck")->property("checked").toBool());
  // The row's switch was stored as on, so one click records false under the key with "-enable"
  // added.
  click(view_.get(), item("signal_incoming-callCheck"));
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value(key + "-enable"), QVariant(false));
  // Cancel: the stored default stays, the edits go.
  click(view_.get(), item("cancelButton"));
  // Cancel drops only pending edits. The default was stored by its own button beforehand, so it
  // survives.
  EXPECT_EQ(AgentOptions::instance()->getOption(key), QVariant("sound/cellph.wav"));
  EXPECT_TRUE(AgentOptions::instance()->changedOptions().isEmpty());
}

TEST_F(SetupSceneTest, ChatPageInvertsHistoryPairsTheFolderChoiceAndBoundsTheSize) {
  store({{"options.messages.history.save", false},
         {"options.ui.file.allow-choose-folder", true},
         {"options.ui.file.save-to-folder", false},
         {"options.appearance.chat-font-size", 19}});
  open();
  press("chatEntry");
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsChat") != nullptr; }));
  AgentOptions::instance()->changedOptions().clear();
  EXPECT_TRUE(checked("noHistoryCheck")) << "history not saved";
  click(view_.get(), item("noHistoryCheck"));
  // The box says the opposite of the option: stored false shows as checked, and unchecking it
  // records true.
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.messages.history.save"), QVariant(true));
  // One click on a radio button records both options of the pair with opposite values, so the two
  // never end up on together.
  click(view_.get(), item("saveToFolderRadio"));
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.ui.file.save-to-folder"), QVariant(true));
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.ui.file.allow-choose-folder"), QVariant(false));
  EXPECT_FALSE(checked("chooseFolderRadio"));
  QQuickItem* size = item("fontSizeSpin");
  EXPECT_EQ(size->property("value").toInt(), 19);
  // Starts at 19: the first click gives 20 and the other two change nothing.
  for (int i = 0; i < 3; ++i) click(view_.get(), find(size, "spinUp"));
  EXPECT_EQ(size->property("value").toInt(), 20) << "stepping stops at 20";
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.appearance.chat-font-size"), QVariant(20));
  QQuickItem* field = size->property("field").value<QQuickItem*>();
  field->setProperty("text", "3");
  // Setting the text does not finish editing by itself. Only with this signal is the value brought
  // into range, here from 3 up to 10.
  QMetaObject::invokeMethod(field, "editingFinished");
  EXPECT_EQ(size->property("value").toInt(), 10) << "typing below ends at 10";
  agent_.setOptionsCalls.clear();
  click(view_.get(), item("applyButton"));
  ASSERT_EQ(agent_.setOptionsCalls.size(), 1);
  EXPECT_EQ(agent_.setOptionsCalls[0].value("options.appearance.chat-font-size"), QVariant(10));
  // The four keys are the history option, the two folder options and the font size. The size went
  // through 20 but is sent once, with its last value of 10.
  EXPECT_EQ(agent_.setOptionsCalls[0].size(), 4);
}

TEST_F(SetupSceneTest, AppearancePageKeepsItsPairsAndTheExtendedView) {
  store({{"options.ui.roster.use-opacity", true},
         {"options.ui.roster.opacity", 20},
         {"options.appearance.visual-effects.turn-on", true},
         {"options.appearance.visual-effects.blinking", true},
         {"options.appearance.visual-effects.slow-color-change", false},
         {"vnc.client.scaling", "25"},
         {"options.ui.look.contactlist.big-button", "call"},
         {"options.ui.roster.show.hidden-contacts-group", true},
         {"options.appearance.extended-view", false}});
  Skin::instance()->setExtendedViewFlag(true);  // as the unlock sequence leaves it
  open();
  press("generalSub1");
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsAppearence") != nullptr; }));
  EXPECT_FALSE(Skin::instance()->getExtendedViewFlag()) << "the page switched it off";
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.appearance.extended-view"), QVariant(false));
  AgentOptions::instance()->changedOptions().clear();
  // A stored scaling that matches no button leaves all of them unchecked. The page must not
  // replace it either, which is checked further down by the key not being pending.
  EXPECT_FALSE(checked("fitRadio") || checked("originalRadio") || checked("halfRadio")) << "25 is none of them";
  EXPECT_TRUE(checked("callRadio"));
  EXPECT_FALSE(checked("groupsCheck")) << "stored inverted";
  // Typing 150: the field shows 100, the slider follows, 100 is recorded once.
  QQuickItem* field = item("opacityField")->property("input").value<QQuickItem*>();
  field->setProperty("text", "150");
  EXPECT_EQ(item("opacityField")->property("text").toString(), "100");
  EXPECT_EQ(qRound(item("opacitySlider")->property("value").toDouble()), 100);
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.ui.roster.opacity"), QVariant(100));
  // The link also works the other way: moving the slider to 42.0 writes "42" into the field and 42
  // into the option.
  item("opacitySlider")->setProperty("value", 42.0);
  EXPECT_EQ(item("opacityField")->property("text").toString(), "42");
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.ui.roster.opacity"), QVariant(42));
  click(view_.get(), item("opacityCheck"));
  EXPECT_FALSE(item("opacityRow")->isEnabled());
  // The animation pair holds opposite values.
  click(view_.get(), item("slowRadio"));
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.appearance.visual-effects.slow-color-change"),
            QVariant(true));
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.appearance.visual-effects.blinking"), QVariant(false));
  EXPECT_FALSE(checked("blinkingRadio"));
  EXPECT_FALSE(AgentOptions::instance()->changedOptions().contains("vnc.client.scaling"));
  // Done after the animation click, because the row is disabled from here on and its buttons would
  // no longer respond.
  click(view_.get(), item("effectsCheck"));
  EXPECT_FALSE(item("animationRow")->isEnabled()) << "the animation row follows its box";
  click(view_.get(), item("halfRadio"));
  // Recorded as the text "50", the same form as the stored "25".
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("vnc.client.scaling"), QVariant("50"));
  // Stored true shows as unchecked, so checking the box records false.
  click(view_.get(), item("groupsCheck"));
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.ui.roster.show.hidden-contacts-group"),
            QVariant(false));
}

// The hot-key page has no entry; loaded by its file it shows the stored
// combinations, and a key press the field leaves alone becomes the cell's
// combination, recorded on Enter.
TEST_F(SetupSceneTest, HotKeyCellsCatchCombinations) {
  store({{"options.hotkeys.chat.send-msg-keys", "Ctrl+S"}, {"options.hotkeys.chat.send-msg-enabled", true}});
  open();
  QQuickItem* loader = item("pageLoader");
  // Two steps are needed: show is given the page's file, from which the type follows, and the
  // loader is pointed at the page itself.
  view_->show("./SetupHotKeys.qml");
  loader->setProperty("source", QUrl("qrc:/qml/SetupHotKeys.qml"));
  EXPECT_EQ(view_->currentType(), SetupMain::HotKeys);
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsHotKeys") != nullptr; }));
  AgentOptions::instance()->changedOptions().clear();
  QQuickItem* field = item("hotKey_chat.send-msgField");
  EXPECT_EQ(field->property("text").toString(), "Ctrl+S");
  EXPECT_TRUE(checked("hotKey_chat.send-msgCheck"));
  field->forceActiveFocus();
  // Cleared again after the focus change, so that only what the key presses record is left to
  // compare.
  AgentOptions::instance()->changedOptions().clear();
  QTest::keyClick(view_.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(field->property("text").toString(), "Ctrl+Shift+K");
  // Until Enter the combination is only text in the field; Enter makes it a pending option.
  QTest::keyClick(view_.get(), Qt::Key_Return);
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.hotkeys.chat.send-msg-keys"),
            QVariant("Ctrl+Shift+K"));
  click(view_.get(), item("hotKey_chat.send-msgCheck"));
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("options.hotkeys.chat.send-msg-enabled"), QVariant(false));
  agent_.setOptionsCalls.clear();
  click(view_.get(), item("applyButton"));
  ASSERT_EQ(agent_.setOptionsCalls.size(), 1);
  EXPECT_EQ(agent_.setOptionsCalls[0].value("options.hotkeys.chat.send-msg-keys"), QVariant("Ctrl+Shift+K"));
}

// The hardware page gets the camera preview window over its "preview"
// place, with the camera shown asked of the agent; leaving the page
// releases it. A busy camera shows no window.
TEST_F(SetupSceneTest, CameraPreviewLiesOverThePreviewPlaceWhileTheHardwarePageIsShown) {
  registerSettingsWindows();
  // The camera list arrives as a signal from the agent. It is sent before the page opens and holds
  // the same name as the stored camera.
  emit agent_.notifyCameraList({"Cam 1"});
  store({{"camera", QByteArray("Cam 1")}});
  open();
  agent_.calls.clear();
  press("hardwareEntry");
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsHardware") != nullptr; }));
  ASSERT_TRUE(view_->hasPreview());
  QWindow* preview = view_->getPreview();
  EXPECT_EQ(preview->parent(), view_.get()) << "a child of the settings view";
  EXPECT_TRUE(agent_.calls.contains("showVideoPreview"));
  QQuickItem* place = item("preview");
  // The page's layout can still move the place, so the comparison is repeated. Scene coordinates
  // can be compared directly with the window's geometry because the preview is a child window of
  // the view and is positioned relative to it.
  ASSERT_TRUE(spin(3000, [&] {
    const QPoint at = place->mapToScene(QPointF(0, 0)).toPoint();
    return preview->geometry() == QRect(at, QSize(150, 150));
  })) << "preview at " << preview->geometry().x() << "," << preview->geometry().y();
  EXPECT_TRUE(preview->isVisible());
  // Cleared so that the release seen next is the one caused by leaving the page.
  agent_.calls.clear();
  press("networkEntry");
  EXPECT_TRUE(agent_.calls.contains("releaseVideoPreview"));
  EXPECT_FALSE(view_->hasPreview());
  // With the camera busy the page opens without a window.
  emit agent_.optionChanged("cam.busy", true);
  press("hardwareEntry");
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsHardware") != nullptr; }));
  // Either outcome is accepted: no preview window at all, or one that stays hidden.
  EXPECT_TRUE(!view_->hasPreview() || !view_->getPreview()->isVisible());
  emit agent_.optionChanged("cam.busy", false);
  view_->hide();
  EXPECT_FALSE(view_->hasPreview()) << "hiding the window releases it";
  // The wizard is a window of its own and does not go away with the settings view, so it is closed
  // explicitly.
  closeWindows({WindowsController::HardwareWizard});
}

// The general page as stored: checked boxes carry the button colour, open
// ones only the field white; the primary Save button is filled.
TEST_F(SetupSceneTest, DrawsTheGeneralPageAsStored) {
  open();
  const QImage shot = grab(view_.get(), "settings_general_page");
  for (const auto& row : kGeneralChecks) {
    SCOPED_TRACE(row[0]);
    QQuickItem* check = item(row[0]);
    const bool on = AgentOptions::instance()->getOption(row[1]).toBool();
    // The control's state is settled first; the pixels below are then judged against a value known
    // to be the stored one.
    ASSERT_EQ(checked(row[0]), on);
    // The box: 16 px at the check box's left, its mark the middle 8 px.
    QRect box = picture_checks::regionOf(check, shot);
    // Starts one pixel inside the mark and ends one pixel before its right edge: the mark takes
    // columns 4 to 11 of the box, the patch columns 5 to 10.
    box = QRect(box.left() + 5, box.center().y() - 2, 6, 4);
    const double mark = picture_checks::shareOf(shot, box, QColor("#2f7bd0"), 10);
    if (on)
      EXPECT_GT(mark, 0.9);
    else
      EXPECT_LT(mark, 0.05);
  }
  // Four pixels are cut from each side so that the button's edge and corners are not counted.
  const QRect save = picture_checks::regionOf(item("saveButton"), shot).adjusted(4, 4, -4, -4);
  // Half is enough, since the caption covers part of the button's colour.
  EXPECT_GT(picture_checks::shareOf(shot, save, QColor("#2f7bd0"), 10), 0.5);
  const QRect cancel = picture_checks::regionOf(item("cancelButton"), shot).adjusted(4, 4, -4, -4);
  EXPECT_GT(picture_checks::shareOf(shot, cancel, QColor("#e3e8ee"), 10), 0.5);
}

// The add-preset window opened from the statuses page: OK adds the name at
// the top and makes it current, Apply sends it; Cancel, an empty name and a
// name already listed add nothing, the last two keeping the window open.
TEST_F(SetupSceneTest, AddPresetWindowAddsANewNameAndRefusesEmptyOrTakenOnes) {
  StatusControl* presets = StatusControl::instance();
  // The preset list belongs to a singleton, so changes not yet applied are dropped before the test
  // starts.
  presets->rollback();
  open();
  press("eventsEntry");
  press("eventsSub1");
  ASSERT_TRUE(spin(3000, [&] { return item("OptionsStatuses") != nullptr; }));
  auto* page = qobject_cast<OptionsStatuses*>(item("OptionsStatuses"));
  ASSERT_NE(page, nullptr);
  // showDlgAddPreset returns nothing here, so the window is searched for among the top-level ones.
  // Only a visible one counts, as a closed dialog may still exist for a short time.
  auto openDialog = [&]() -> settings::InputDialog* {
    page->showDlgAddPreset();
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (auto* d = qobject_cast<settings::InputDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
  };
  struct Case {
    const char* what;
    const char* text;
    const char* button;
    bool added;
    bool openAfter;
    const char* reason;  // the refusal the window shows
  };
  // The cases build on each other: "At lunch" is refused in the last one only because the first
  // one added it.
  const Case cases[] = {
      {"a new name", "At lunch", "presetOkButton", true, false, ""},
      {"blanks are a name", "   ", "presetOkButton", true, false, ""},
      {"cancel", "Gone home", "presetCancelButton", false, false, ""},
      {"empty", "", "presetOkButton", false, true, ""},
      {"already listed", "At lunch", "presetOkButton", false, true, "A preset with this name already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList before = presets->presetsModel()->stringList();
    settings::InputDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->size(), QSize(200, 220));
    // The dialog gets deleted after closing. This pointer then turns null, where the plain one
    // would dangle.
    QPointer<settings::InputDialog> alive(dialog);
    find(dialog, "presetNameField")->setProperty("text", QString(c.text));
    EXPECT_EQ(find(dialog, "presetNameMarker")->property("text").toString(), c.openAfter ? "*" : "ok");
    QQuickItem* ok = find(dialog, "presetOkButton");
    // The button follows the name and not the outcome. In the cancel case "Gone home" would be a
    // valid name, so OK is enabled although nothing gets added.
    EXPECT_EQ(ok->isEnabled(), c.added || std::string(c.button) == "presetCancelButton");
    QQuickItem* reason = find(dialog, "presetNameRefusal");
    // The text counts only while the item is visible. An empty name disables OK without giving a
    // reason.
    EXPECT_EQ(reason->isVisible() ? reason->property("text").toString() : QString(), QString(c.reason));
    click(dialog, find(dialog, c.button));
    if (c.openAfter) dialog->btOkClicked(c.text);  // refused even when called past the button
    // Gives the event loop time to carry out the closing before the window is examined.
    spin(50);
    EXPECT_EQ(!alive.isNull() && alive->isVisible(), c.openAfter);
    const QStringList after = presets->presetsModel()->stringList();
    if (c.added) {
      // The new name stands before all the earlier ones, whose order stays as it was.
      EXPECT_EQ(after, QStringList{c.text} + before);
      EXPECT_EQ(presets->currentPreset(), c.text);
      EXPECT_TRUE(presets->added().contains(c.text));
    } else {
      EXPECT_EQ(after, before);
    }
    // A dialog still around is cancelled and waited for, so that the next case cannot pick up this
    // one when it searches the windows.
    if (alive) {
      alive->btCancelClicked();
      ASSERT_TRUE(spin(1000, [&] { return alive.isNull(); })) << "the hidden window goes";
    }
  }
  agent_.calls.clear();
  click(view_.get(), item("applyButton"));
  // Two presets were added, but Apply hands them to the agent in a single call.
  EXPECT_EQ(agent_.calls.count("applyStatusPresets"), 1);
  EXPECT_TRUE(presets->added().isEmpty());
  // The blank name was added after "At lunch" and each addition goes to the top, so it comes
  // first.
  EXPECT_EQ(presets->presetsModel()->stringList().mid(0, 2), (QStringList{"   ", "At lunch"})) << "kept after Apply";
  presets->rollback();
  expectNoQmlWarnings();
}

// The advanced page's resolution and codec panel, shown only in the "ZVK"
// set: the stored size picks its button (a size of none of the four its own
// custom button), HD and ED need more than 3 processors, a choice records
// its three options and moves the dot; the web box disables both groups.
TEST_F(SetupSceneTest, AdvancedPanelPicksTheStoredResolutionAndCodecAndRecordsChoices) {
  struct Case {
    const char* set;
    const char* size;
    int cpus;
    const char* checkedRadio;  // null: no panel
    bool fast;                 // HD and ED enabled
  };
  // With 2 processors the two largest sizes are off, with 4 or 8 they are on. "{800;600}" is a
  // proper size outside the four and gets the custom button, while ";600" does not parse into one
  // and ends at the SD button.
  const Case cases[] = {
      {"ZVK", "{1280;720}", 4, "hdRadio", true},
      {"ZVK", "{800;600}", 2, "customSizeRadio", false},
      {"ZVK", ";600", 8, "sdRadio", true},
      {"", "{1280;720}", 4, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + c.size);
    AgentProxyOptions::instance()->setCustomSet(c.set);
    store({{"video.size", c.size}, {"agent.cpu.total", c.cpus}, {"codec.name", "GSM"}, {"agent.web-options", false}});
    // Hiding and reopening makes the page be built from the values just stored, and not left as
    // the previous case ended.
    view_->hide();
    open();
    // The call is a toggle and the entry may still be shown from the previous pass, in which case
    // calling it again would hide it.
    if (!item("advancedEntry")->isVisible()) view_->changeAdvancedVisible();
    press("advancedEntry");
    ASSERT_TRUE(spin(3000, [&] { return item("OptionsAdvanced") != nullptr; }));
    AgentOptions::instance()->changedOptions().clear();
    EXPECT_EQ(item("extendedPanel")->isVisible(), c.checkedRadio != nullptr);
    EXPECT_EQ(item("webOptionsCheck")->isVisible(), c.checkedRadio == nullptr);
    // In the last case there is no panel, so nothing below applies.
    if (!c.checkedRadio) continue;
    for (const char* radio : {"hdRadio", "edRadio", "hqRadio", "sdRadio", "customSizeRadio"})
      EXPECT_EQ(checked(radio), std::string(radio) == c.checkedRadio) << radio;
    // The custom button appears only for a size outside the fixed rows, with that size written in
    // its caption.
    EXPECT_EQ(item("customSizeRadio")->isVisible(), std::string(c.checkedRadio) == "customSizeRadio");
    if (std::string(c.checkedRadio) == "customSizeRadio")
      EXPECT_EQ(item("customSizeRadio")->property("text").toString(), "Custom (800x600)");
    EXPECT_EQ(item("hdRadio")->isEnabled(), c.fast);
    EXPECT_EQ(item("edRadio")->isEnabled(), c.fast);
    EXPECT_TRUE(item("hqRadio")->isEnabled());
    // The sign between the two numbers is the Cyrillic letter U+0445, not a Latin "x" as in the
    // custom button's caption. The two look alike but do not compare equal, so it has to be kept
    // in step with the page's text.
    EXPECT_EQ(item("edRadio")->property("text").toString(),
              QString::fromUtf8("ED (864\u0445480) ") + (c.fast ? "" : "Not enough CPU power"));
    EXPECT_TRUE(checked("codec_GSM"));
    // Codec rows are found by the prefix of their object names; a codec added to or taken from the
    // list changes this number.
    EXPECT_EQ(findAll(item("codecGroup"), "codec_").size(), 25);
    // A resolution and a codec chosen: three options, one codec, the dots move.
    click(view_.get(), item("hqRadio"));
    click(view_.get(), item("codec_iLBC"));
    // One click on a resolution records three options and one on a codec a single option. All four
    // values are texts, including the bit rate.
    const gui::OptionsHash expected{{"video.size", "{640;480}"},
                                    {"video.encoder.bitrate", "1100"},
                                    {"video.ars.bitrate", "{60;2500}"},
                                    {"codec.name", "iLBC"}};
    EXPECT_EQ(AgentOptions::instance()->changedOptions(), expected);
    EXPECT_FALSE(checked(c.checkedRadio));
    // The custom button goes away once another size is chosen, so the stored size cannot be picked
    // again on this page.
    EXPECT_FALSE(item("customSizeRadio")->isVisible());
    EXPECT_FALSE(checked("codec_GSM"));
    const QImage shot = grab(view_.get(), "settings_page_advanced_panel");
    // Measures a patch of 4 by 4 pixels starting 6 pixels from the row's left edge and level with
    // its middle, where a chosen button has its dot.
    auto dot = [&](const char* radio) {
      const QRect ring = picture_checks::regionOf(item(radio), shot);
      return picture_checks::shareOf(shot, QRect(ring.left() + 6, ring.center().y() - 2, 4, 4), QColor("#2f7bd0"), 10);
    };
    EXPECT_GT(dot("hqRadio"), 0.9);
    EXPECT_GT(dot("codec_iLBC"), 0.9);
    EXPECT_LT(dot("sdRadio"), 0.05);
    EXPECT_LT(dot("codec_GSM"), 0.05);
    // Every row records its own three options; a disabled row records
    // nothing. HQ last, so the choice above is the one applied.
    struct Row {
      const char* radio;
      const char* size;
      const char* bitrate;
      const char* ars;
    };
    const Row rows[] = {{"hdRadio", "{1280;720}", "2000", "{60;4500}"},
                        {"edRadio", "{864;480}", "1300", "{60;3000}"},
                        {"sdRadio", "{320;240}", "500", "{60;1200}"},
                        {"hqRadio", "{640;480}", "1100", "{60;2500}"}};
    for (const Row& r : rows) {
      SCOPED_TRACE(r.radio);
      const gui::OptionsHash before = AgentOptions::instance()->changedOptions();
      click(view_.get(), item(r.radio));
      // Starts from what is pending and replaces only the three resolution keys, so the codec
      // chosen earlier must survive each click. With 2 processors the HD and ED clicks must leave
      // the set as it was.
      gui::OptionsHash want = before;
      if (item(r.radio)->isEnabled()) {
        want.insert("video.size", r.size);
        want.insert("video.encoder.bitrate", r.bitrate);
        want.insert("video.ars.bitrate", r.ars);
      }
      EXPECT_EQ(AgentOptions::instance()->changedOptions(), want);
      EXPECT_EQ(checked(r.radio), item(r.radio)->isEnabled());
    }
    // The last row clicked was HQ, so the set is back to what the first choice produced, with no
    // keys left over from the other rows.
    EXPECT_EQ(AgentOptions::instance()->changedOptions(), expected);
    // Settings from the web server: both groups off.
    click(view_.get(), item("panelWebOptionsCheck"));
    EXPECT_FALSE(item("resolutionGroup")->isEnabled());
    EXPECT_FALSE(item("codecGroup")->isEnabled());
    agent_.setOptionsCalls.clear();
    click(view_.get(), item("applyButton"));
    ASSERT_EQ(agent_.setOptionsCalls.size(), 1);
    // Disabling the groups does not withdraw the choices made in them: the four earlier options
    // are sent together with the web option.
    gui::OptionsHash withWeb = expected;
    withWeb.insert("agent.web-options", true);
    EXPECT_EQ(agent_.setOptionsCalls[0], withWeb);
  }
  // The custom set is kept in a singleton and would decide which controls later tests see.
  AgentProxyOptions::instance()->setCustomSet(QString());
  expectNoQmlWarnings();
}

// A language with two of the layout names translated.
class LayoutTranslator : public QTranslator {
 public:
  // A QTranslator with no file loaded counts as empty, and for an empty one Qt sends no language
  // change event when it is installed. The page would then never hear of it.
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* text, const char*, int) const override {
    // A null string means "no translation", so Qt falls back to the source text. All other
    // contexts and texts stay in English this way.
    if (QLatin1String(context) != QLatin1String("QObject")) return QString();
    if (QLatin1String(text) == QLatin1String("Custom layout")) return "Eigenes Layout";
    if (QLatin1String(text) == QLatin1String("Tribune")) return "Tribuene";
    return QString();
  }
};

// The layout drop-down's rows follow a language change, heard through the
// wizard's view, or the application when there is no wizard.
TEST_F(SetupSceneTest, LayoutListFollowsALanguageChange) {
  for (const bool withWizard : {false, true}) {
    SCOPED_TRACE(withWizard ? "through the wizard's view" : "without a wizard");
    if (withWizard) registerSettingsWindows();
    else WindowsController::setFactory(WindowsController::HardwareWizard, [] { return nullptr; });
    // The view from SetUp is replaced in each pass, so that its pages are created with the factory
    // chosen above.
    view_ = std::make_unique<SetupMain>();
    open();
    if (!item("advancedEntry")->isVisible()) view_->changeAdvancedVisible();
    press("advancedEntry");
    ASSERT_TRUE(spin(3000, [&] { return item("OptionsAdvanced") != nullptr; }));
    auto* page = qobject_cast<OptionsAdvanced*>(item("OptionsAdvanced"));
    ASSERT_NE(page, nullptr);
    // Two layouts from the agent follow the four fixed rows. "tribune" has a name of its own and
    // is shown as "Tribune", which can be translated; "mine" is shown as it came.
    emit agent_.notifyCustomLayouts({{"t", "tribune"}, {"m", "mine"}});
    auto* model = qobject_cast<QAbstractItemModel*>(page->getLayoutModel());
    auto rows = [&] {
      QStringList out;
      // Reads the rows the drop-down has built and not the model, so the check covers what the
      // user would see.
      for (QQuickItem* row : findAll(item("layoutBox"), "comboRow_")) out << row->property("rowText").toString();
      return out;
    };
    const QStringList before{"Default server layout", "Original layout", "New layout", "Custom layout", "Tribune", "mine"};
    ASSERT_TRUE(spin(2000, [&] { return rows() == before; })) << rows().join("|").toStdString();
    LayoutTranslator german;
    QCoreApplication::installTranslator(&german);
    const QStringList after{"Default server layout", "Original layout", "New layout", "Eigenes Layout", "Tribuene", "mine"};
    EXPECT_TRUE(spin(2000, [&] { return rows() == after; })) << rows().join("|").toStdString();
    // Row 3 now reads "Eigenes Layout" but still carries the id "file"; the choice is tied to the
    // id, which must not depend on the language.
    EXPECT_EQ(model->index(3, 0).data(OptionsAdvanced::LayoutModel::LayoutIdRole).toString(), "file") << "ids stay";
    QCoreApplication::removeTranslator(&german);
    // Removing the translator is a language change too, and the rows have to return to the English
    // names.
    EXPECT_TRUE(spin(2000, [&] { return rows() == before; })) << rows().join("|").toStdString();
    view_->hide();
  }
  // Leaves the regular factories in the shared controller for later tests, whichever pass ran
  // last.
  registerSettingsWindows();
}

}  // namespace
