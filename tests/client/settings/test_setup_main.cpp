// The settings window: what Apply, Save, Cancel and Restore default values
// send to the agent and leave pending, the unlock sequence and Ctrl+Y, and
// the pages' own recording of edits.

#include <gtest/gtest.h>

#include <QFontDialog>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTimer>

#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_options.h"
#include "client/settings/pages/options_advanced.h"
#include "client/settings/pages/options_appearence.h"
#include "client/settings/pages/options_chat.h"
#include "client/settings/pages/options_hardware.h"
#include "client/settings/pages/options_hot_keys.h"
#include "client/settings/pages/options_network.h"
#include "client/settings/pages/options_signals.h"
#include "client/settings/pages/options_statuses.h"
#include "client/app/shell/actions/status_presets.h"
#include "client/app/shell/scene/string_list_model.h"
#include "client/settings/window/settings_windows.h"
#include "client/settings/window/setup_main.h"
#include "client/app/shell/windows/windows_controller.h"
#include "tests/client/support/shell_fixture.h"
#include "client/skin/skin.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// Registered during static initialization, ahead of the first fixture, under a program name
// different from that of the settings keys test.
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "settings_tests";
  setup.privateHome = true;
  return setup;
}());

// Holds a settings view on top of the fake agent and can load a small scene with one page in it.
// Tests that need just a page's methods build that page themselves and load no scene.
class SetupMainTest : public FakeAgentTest {
 protected:
  void SetUp() override {
    // The base goes first here and last in TearDown(), so the view is built and destroyed while
    // what the base sets up is in place.
    FakeAgentTest::SetUp();
    view_ = std::make_unique<SetupMain>();
    // changedOptions() is the pending set itself, not a copy, and it belongs to a shared instance.
    // Clearing it lets each test count from an empty set.
    AgentOptions::instance()->changedOptions().clear();
  }
  void TearDown() override {
    // Destroys the view ahead of the base's teardown, not with the fixture's members, which would
    // come after it.
    view_.reset();
    FakeAgentTest::TearDown();
  }
  // Shows `page` as the scene would: its own object as the scene's root.
  void showPage(const char* className) {
    // The X's are replaced by a unique name, so repeated calls in one test load different files.
    // Resetting the pointer deletes the file of the call before.
    scene_.reset(new QTemporaryFile(QDir::tempPath() + "/pageXXXXXX.qml"));
    ASSERT_TRUE(scene_->open());
    // One arg() fills the three places of %1: the module to import, the type to create and its
    // objectName. For OptionsNetwork the scene imports OptionsNetwork 1.0 and creates one such
    // object inside an Item.
    scene_->write(QString("import QtQuick 2.0\nimport %1 1.0\nItem { width: 200; height: 200\n"
                          "Item { %1 { objectName: \"%1\" } } }\n")
                      .arg(className)
                      .toUtf8());
    // The view opens the file by its name, so the text must have left the write buffer by then;
    // otherwise it could read an empty or cut-off scene.
    scene_->flush();
    view_->setSource(QUrl::fromLocalFile(scene_->fileName()));
    // The root object is null when the scene failed to load, for instance because the page's type
    // is not registered. Stopping here keeps shown() from using a null pointer.
    ASSERT_NE(view_->rootObject(), nullptr);
    // Cuts off "Options", seven letters, so OptionsNetwork becomes ./SetupNetwork.qml. The class
    // name must start with that word. This call tells the window which page is current, while the
    // objects come from the scene loaded above.
    view_->show(QString("./Setup%1.qml").arg(QString(className).mid(7)));
    // Qualified because SetupMain's own show(), which takes a page name, hides the inherited one.
    // The window has to be really visible, or the checks of what a button does to it would prove
    // nothing.
    view_->QQuickView::show();
  }
  // Null when the scene holds no page object. The root object must exist, so showPage() has to be
  // called before this.
  OptionsViewInterface* shown() { return view_->rootObject()->findChildren<OptionsViewInterface*>().value(0); }
  // The event is delivered straight to the view and handled before the call returns, so the test
  // needs no keyboard focus and no event loop. sendEvent() does not take ownership, which is why
  // the event may live on the stack.
  void release(int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(view_.get(), &e);
  }

  std::unique_ptr<SetupMain> view_;
  std::unique_ptr<QTemporaryFile> scene_;
};

// The three buttons run over the same four edits. The edits come from two pages on purpose: the
// pending set is shared, so a button on the network page also carries a change made on the
// hardware page.
TEST_F(SetupMainTest, ButtonsSendExactlyThePendingSetOrNothing) {
  struct Case {
    const char* what;
    // A pointer to the button's slot, so the cases go through one body.
    void (SetupMain::*button)();
    bool sends;
    // Apply sends the set and still leaves it pending, whereas Save and Cancel leave it empty.
    bool pendingAfter;
    bool visibleAfter;
  };
  const Case cases[] = {
      {"apply", &SetupMain::onApply, true, true, true},
      {"save", &SetupMain::onSave, true, false, false},
      {"cancel", &SetupMain::onCancel, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The agent is shared by the cases, so the call of an earlier one has to be dropped before
    // this one is counted.
    agent_.setOptionsCalls.clear();
    showPage("OptionsNetwork");
    auto* page = qobject_cast<OptionsNetwork*>(shown());
    ASSERT_NE(page, nullptr);
    page->optionsChanged("connection.proxy.server", "proxy.local");
    page->optionsChanged("connection.compress", false);
    page->setProxyPassword("abc");
    // An edit on another page goes in the same pending set.
    view_->page(SetupMain::Hardware)->optionsChanged("microphone", "Mic 2");
    // A copy, taken before the button is pressed: Save and Cancel empty the original, and there
    // would be nothing left to compare with what was sent.
    const gui::OptionsHash pending = AgentOptions::instance()->changedOptions();
    // Two direct edits, the proxy password under its own key, and the microphone from the other
    // page make four.
    ASSERT_EQ(pending.size(), 4);
    EXPECT_EQ(pending.value("microphone"), QVariant(QByteArray("Mic 2"))) << "devices as bytes";
    (view_.get()->*c.button)();
    if (c.sends) {
      // The whole set must go in a single call. The ASSERT also protects the index below.
      ASSERT_EQ(agent_.setOptionsCalls.size(), 1);
      EXPECT_EQ(agent_.setOptionsCalls[0], pending);
      // What was sent is also what the option cache answers from now on.
      EXPECT_EQ(AgentOptions::instance()->getOption("connection.proxy.server"), QVariant("proxy.local"));
    } else {
      EXPECT_TRUE(agent_.setOptionsCalls.isEmpty());
      // Cancel must clear the page's own record of edits as well as the shared pending set.
      EXPECT_TRUE(page->getOptions().isEmpty());
    }
    EXPECT_EQ(!AgentOptions::instance()->changedOptions().isEmpty(), c.pendingAfter);
    EXPECT_EQ(view_->isVisible(), c.visibleAfter);
    // Needed after Apply, whose set is still pending; otherwise the next case would start with
    // leftovers.
    AgentOptions::instance()->changedOptions().clear();
  }
}

// Compares everything that Restore sends with one complete table, so a page whose defaults change,
// or that gains an option with a default, has to be followed here.
TEST_F(SetupMainTest, RestoreDefaultsSendsEveryPagesTableAndRebuildsThePage) {
  showPage("OptionsHardware");
  // An unsaved edit that disagrees with the default of 100. It shows that Restore drops pending
  // edits: the end of the test finds 100 in the cache and nothing pending.
  shown()->optionsChanged("speaker.value", "30");
  // Connected before the restore, since a spy counts signals from its construction on.
  QSignalSpy reload(view_.get(), &SetupMain::reloadPage);
  view_->onRestoreDefault();
  gui::OptionsHash sent;
  // The defaults may arrive in one call or several; merging them makes the check independent of
  // that. A later call's value replaces an earlier one for the same key.
  for (const gui::OptionsHash& call : agent_.setOptionsCalls) sent.insert(call);
  const gui::OptionsHash expected{{"voice.wx.agc", true},
                                  {"options.audio.auto_speaker", true},
                                  {"microphone.value", 100},
                                  {"speaker.value", 100},
                                  {"options.video.show-name-over-video", true},
                                  {"options.audio.show-network-indicator", true},
                                  {"connection.compress", true},
                                  {"connection.reconnect", true},
                                  {"connection.encrypt", true},
                                  {"connection.cookies", true},
                                  {"call.video_max_kbps", 0},
                                  {"options.ui.roster.always-on-top", false},
                                  {"options.ui.remember-window-sizes", true},
                                  {"options.auto-start.load-on-startup", true},
                                  {"options.ui.systemtray.use-double-click", true},
                                  {"options.contactlist.hide-on-start", false},
                                  {"agent.login.auto", true},
                                  {"options.ui.roster.use-opacity", false},
                                  {"options.ui.roster.opacity", 0},
                                  {"options.appearance.visual-effects.turn-on", true},
                                  {"options.appearance.visual-effects.blinking", true},
                                  {"options.appearance.visual-effects.slow-color-change", false},
                                  {"options.appearance.chat-font-size", 12},
                                  {"options.appearance.basic-font", QString("Calibri")},
                                  {"options.appearance.skin-name", QString("Parlavo")},
                                  {"options.appearance.show-avatars-roster", true},
                                  {"options.appearance.show-server-roster", false},
                                  {"options.appearance.extended-view", false},
                                  {"agent.layout.visible", false},
                                  {"options.hotkeys.enable-all", false},
                                  {"options.hotkeys.roster.rename-contact-enabled", true},
                                  {"options.hotkeys.roster.rename-contact-keys", QString("Ctrl+P")},
                                  {"options.hotkeys.roster.send-msg-selected-contact-enabled", true},
                                  {"options.hotkeys.roster.send-msg-selected-contact-keys", QString("Ctrl+M")},
                                  {"options.hotkeys.roster.accept-incoming-msg-enabled", true},
                                  {"options.hotkeys.roster.accept-incoming-msg-keys", QString("Ctrl+A")},
                                  {"options.hotkeys.roster.delete-selected-contact-enabled", true},
                                  {"options.hotkeys.roster.delete-selected-contact-keys", QString("Ctrl+D")},
                                  {"options.hotkeys.chat.send-msg-enabled", true},
                                  {"options.hotkeys.chat.send-msg-keys", QString("Ctrl+S")},
                                  {"options.hotkeys.chat.open-tab-next-contact-enabled", true},
                                  {"options.hotkeys.chat.open-tab-next-contact-keys", QString("Ctrl+N")},
                                  {"options.hotkeys.chat.open-tab-prev-contact-enabled", true},
                                  {"options.hotkeys.chat.open-tab-prev-contact-keys", QString("Ctrl+P")},
                                  {"options.hotkeys.chat.search-text-enabled", true},
                                  {"options.hotkeys.chat.search-text-keys", QString("Ctrl+F")},
                                  {"options.hotkeys.chat.close-current-tab-enabled", true},
                                  {"options.hotkeys.chat.close-current-tab-keys", QString("Ctrl+W")},
                                  {"options.hotkeys.chat.open-history-enabled", true},
                                  {"options.hotkeys.chat.open-history-keys", QString("Ctrl+H")},
                                  {"options.hotkeys.chat.show-contact-profile-enabled", true},
                                  {"options.hotkeys.chat.show-contact-profile-keys", QString("Ctrl+I")},
                                  {"options.shortcuts.chat.send", true},
                                  {"options.ui.chat.use-expanding-line-edit", true},
                                  {"options.html.chat.render", true},
                                  {"options.ui.automatically-copy-selected-text", false},
                                  {"options.ui.message.auto-grab-urls-from-clipboard", false},
                                  {"options.messages.force-incoming-message-type", true},
                                  {"options.ui.message.show-subjects", true},
                                  {"options.ui.message.show-character-count", false},
                                  {"options.ui.emoticons.use-emoticons", true},
                                  {"options.ui.emoticons.use-animated", true},
                                  {"options.messages.send-composing-events", true},
                                  {"options.ui.chat.direction", true},
                                  {"options.messages.history.save", true},
                                  {"options.ui.file.allow-choose-folder", true},
                                  {"options.ui.file.save-to-folder", false},
                                  {"options.ui.file.folder", QString()},
                                  {"options.ui.notifications.passive-popups.enabled", false},
                                  {"options.ui.notifications.passive-popups.incoming-message", true},
                                  {"options.ui.notifications.passive-popups.incoming-file-transfer", true},
                                  {"options.ui.notifications.passive-popups.status.online", true},
                                  {"options.ui.notifications.passive-popups.status.offline", true},
                                  {"options.ui.notifications.passive-popups.status.other-changes", false},
                                  {"options.ui.notifications.passive-popups.mail-received", true},
                                  {"options.messages.ignore-non-roster-contacts", false},
                                  {"options.ui.message.auto-popup", false},
                                  {"options.ui.file-transfer.auto-popup", false},
                                  {"options.ui.sharing.auto-popup", false},
                                  {"options.ui.incoming-call.auto-popup", false},
                                  {"options.ui.incoming-conference.auto-popup", false},
                                  {"options.ui.notifications.popup-dialogs.suppress-while-away", false},
                                  {"options.ui.notifications.popup-dialogs.suppress-when-not-on-roster", false},
                                  {"options.subscriptions.automatically-allow-authorization", true},
                                  {"options.ui.notifications.successful-subscription", false},
                                  {"agent.alert.visible", true},
                                  {"options.ui.notifications.sounds.enable", true},
                                  {"options.ui.notifications.sounds.incoming-message", QString("sound/chat2.wav")},
                                  {"options.ui.notifications.sounds.incoming-message-enable", true},
                                  {"options.ui.notifications.sounds.new-chat", QString("sound/chat1.wav")},
                                  {"options.ui.notifications.sounds.new-chat-enable", true},
                                  {"options.ui.notifications.sounds.chat-message", QString("sound/chat2.wav")},
                                  {"options.ui.notifications.sounds.chat-message-enable", true},
                                  {"options.ui.notifications.sounds.system-message", QString("sound/chat2.wav")},
                                  {"options.ui.notifications.sounds.system-message-enable", true},
                                  {"options.ui.notifications.sounds.contact-online", QString("sound/online.wav")},
                                  {"options.ui.notifications.sounds.contact-online-enable", true},
                                  {"options.ui.notifications.sounds.contact-offline", QString("sound/offline.wav")},
                                  {"options.ui.notifications.sounds.contact-offline-enable", true},
                                  {"options.ui.notifications.sounds.outgoing-chat", QString("sound/send.wav")},
                                  {"options.ui.notifications.sounds.outgoing-chat-enable", true},
                                  {"options.ui.notifications.sounds.incoming-file-transfer", QString("sound/ft-incoming.wav")},
                                  {"options.ui.notifications.sounds.incoming-file-transfer-enable", true},
                                  {"options.ui.notifications.sounds.completed-file-transfer", QString("sound/ft-complete.wav")},
                                  {"options.ui.notifications.sounds.completed-file-transfer-enable", true},
                                  {"options.ui.notifications.sounds.incoming-call", QString("sound/cellph.wav")},
                                  {"options.ui.notifications.sounds.incoming-call-enable", true},
                                  {"options.status.auto-away.use-away", true},
                                  {"options.status.auto-away.message", QString("Auto status")},
                                  {"options.status.auto-away.away-after", 10},
                                  {"options.status.auto-away.use-not-available", true},
                                  {"options.status.auto-away.not-availible-after", 30},
                                  {"agent.layout.type", QString("default")},
                                  {"agent.layout.file", QString()},
                                  {"view.rating", false},
                                  {"view.stat", false},
                                  {"agent.web-options", true},
                                  {"options.ui.notifications.taskbar.blinking", true}};
  // Equality of the whole hash: a missing key, an additional key and a different value each fail.
  EXPECT_EQ(sent, expected);
  // Settings that a restore must leave as the user has them, such as the chosen devices, the proxy
  // server, the language and the status presets. The comparison above covers them too, but this
  // loop names the key at fault.
  for (const char* kept :
       {"microphone", "speaker", "camera", "view.name", "connection.proxy.server", "gui.language", "gui.language-list",
        "options.ui.look.contactlist.big-button", "vnc.client.scaling", "options.ui.roster.show.offline-contacts",
        "options.ui.roster.show.hidden-contacts-group", "options.ui.quit.auto-popup", "options.status.presets",
        "video.size", "video.encoder.bitrate", "video.ars.bitrate", "codec.name"})
    EXPECT_FALSE(sent.contains(kept)) << kept;
  EXPECT_TRUE(AgentOptions::instance()->changedOptions().isEmpty());
  // Exactly one reload, although defaults of several pages were sent.
  EXPECT_EQ(reload.count(), 1);
  EXPECT_EQ(AgentOptions::instance()->getOption("speaker.value"), QVariant(100));
}

TEST_F(SetupMainTest, AccountsPageAppliesNothing) {
  // The page is chosen by its scene's name alone. No scene is loaded here, as the test needs the
  // current type and no page object.
  view_->show("./SetupAccounts.qml");
  EXPECT_EQ(view_->currentType(), SetupMain::Accounts);
  // Put into the pending set directly, so that Apply has something it could send; without it the
  // check below would hold for an empty set as well.
  AgentOptions::instance()->insertChangedOption("connection.compress", false);
  view_->onApply();
  EXPECT_TRUE(agent_.setOptionsCalls.isEmpty());
  // A name that matches no page leaves the current type as it was.
  view_->show("nothing known");
  EXPECT_EQ(view_->currentType(), SetupMain::Accounts);
}

TEST_F(SetupMainTest, UnlockSequenceAndCtrlYToggleTheirViews) {
  struct Case {
    const char* what;
    QString typed;        // key releases, one character each; '_' a key without text
    int extendedToggles;  // net toggles of the skin's extended view
  };
  // The sequence is matched by a strict position. In "pinewXolf37" the X sets it back to the
  // start, and the following o is not the first letter, so nothing is unlocked. In "ppinewolf37"
  // the second p is the wrong key for position two; it resets the match but does not itself count
  // as a new first letter, so the rest fails too. "pinXpinewolf37" works because a complete
  // sequence follows the reset.
  const Case cases[] = {
      {"the sequence", "pinewolf37", 1},
      {"twice", "pinewolf37pinewolf37", 0},
      {"keys without text do not break it", "pine_wolf_37", 1},
      {"a wrong key restarts it", "pinewXolf37", 0},
      {"the wrong key is not a first letter", "ppinewolf37", 0},
      {"restarted after a wrong key", "pinXpinewolf37", 1},
      {"upper case is another key", "PINEWOLF37", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new view for each case, so a half-typed sequence from the case before can't be continued.
    view_ = std::make_unique<SetupMain>();
    // Read again for each case, because the skin is shared and keeps the state in which the last
    // case left it.
    const bool before = Skin::instance()->getExtendedViewFlag();
    // Qt's key codes for letters and digits are their upper-case characters, so p and P give the
    // same key and differ in the text alone. That is what makes the upper-case row a test of the
    // text. An underscore is sent as Shift with no text.
    for (QChar ch : c.typed)
      release(ch == '_' ? Qt::Key_Shift : ch.toUpper().unicode(), ch == '_' ? QString() : QString(ch));
    // Two toggles cancel each other, so the flag is expected to flip for an odd count alone.
    EXPECT_EQ(Skin::instance()->getExtendedViewFlag(), c.extendedToggles % 2 ? !before : before);
  }
  // Attached to the view of the last case, whose advanced pages have not been toggled yet.
  QSignalSpy advanced(view_.get(), &SetupMain::advancedVisibleChanged);
  EXPECT_FALSE(view_->isAdvancedVisible());
  // With Ctrl held the text is the control character 25, not "y", so the shortcut has to be
  // recognised by key and modifier.
  release(Qt::Key_Y, QString(QChar(25)), Qt::ControlModifier);
  EXPECT_TRUE(view_->isAdvancedVisible());
  release(Qt::Key_Y, "y");
  EXPECT_TRUE(view_->isAdvancedVisible()) << "Y alone";
  // Meta works like Ctrl here, even with no text at all. Qt reports the Control key as Meta on
  // macOS by default.
  release(Qt::Key_Y, QString(), Qt::MetaModifier);
  EXPECT_FALSE(view_->isAdvancedVisible());
  // Two toggles, two signals: the Y without a modifier must not have sent one.
  EXPECT_EQ(advanced.count(), 2);
}

// Passwords are pending only scrambled, read back through the page, and the
// window's change log names their key alone.
TEST_F(SetupMainTest, NetworkPasswordsArePendingScrambledAndNeverLogged) {
  // The page works without a scene, since its setters write to the shared pending set.
  OptionsNetwork page;
  page.setProxyPassword("abc");
  const QString pending = AgentOptions::instance()->changedOptions().value("connection.proxy.encodePassword").toString();
  // Twelve hex digits for the three characters of "abc"; the pattern also shows that the text
  // itself is not what is pending.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}$").match(pending).hasMatch()) << pending.toStdString();
  EXPECT_EQ(page.getProxyPassword(), "abc");
  // Decodes the pending value with the proxy password's key, apart from the page's getter, so the
  // two ways of reading it are checked separately.
  EXPECT_EQ(decodePassword(pending, proxyPasswordKey()), "abc");
  page.setSipPassword("");
  // An empty password is stored as an empty string and not as a scrambled value. It is still an
  // entry in the pending set, so clearing a password can be sent.
  EXPECT_EQ(AgentOptions::instance()->changedOptions().value("connection.sip.encodePassword"), QVariant(QString()));
  clearWarningLines();
  // Static, because a message handler is a plain function pointer: the lambda converts to one only
  // if it captures nothing, and a static local needs no capture.
  static QStringList lines;
  // The list outlives the test body, so a repeated run in the same process would otherwise begin
  // with old lines.
  lines.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
  // The slot is called directly, so the messages caught here are those of the window and exactly
  // two are expected.
  view_->onOptionsChanged("connection.proxy.encodePassword", pending);
  view_->onOptionsChanged("connection.proxy.login", "user7");
  // Put back before the checks, so that output of failing checks and of later tests goes its
  // normal way.
  qInstallMessageHandler(previous);
  ASSERT_EQ(lines.size(), 2);
  // The line ends after the key: neither the password nor its scrambled form may follow, while the
  // login below is written with its value.
  EXPECT_EQ(lines[0], "GUI:: SetupMain option= connection.proxy.encodePassword");
  EXPECT_EQ(lines[1], "GUI:: SetupMain option= connection.proxy.login; new_value= user7");
}

TEST_F(SetupMainTest, KeySequencesAreWrittenAsPortableTextWithoutCommas) {
  OptionsHotKeys page;
  struct Case {
    // Up to four key strokes, each a key code combined with its modifiers. A 0 marks an unused
    // place.
    int k[4];
    const char* text;
  };
  // Qt separates the strokes of a sequence with a comma and a space; the expected texts keep the
  // space and lose the comma. As all commas go, the stroke Alt+, turns into "Alt+": the third row
  // would be "Ctrl+Shift+F1, X, Alt+,, Y" and becomes "Ctrl+Shift+F1 X Alt+ Y". In the fourth row
  // Z is dropped because a 0 stands before it.
  const Case cases[] = {
      {{int(Qt::CTRL) | Qt::Key_P, 0, 0, 0}, "Ctrl+P"},
      {{int(Qt::CTRL) | Qt::Key_A, int(Qt::CTRL) | Qt::Key_B, 0, 0}, "Ctrl+A Ctrl+B"},
      {{int(Qt::CTRL | Qt::SHIFT) | Qt::Key_F1, Qt::Key_X, int(Qt::ALT) | Qt::Key_Comma, Qt::Key_Y},
       "Ctrl+Shift+F1 X Alt+ Y"},  // the comma key's own name goes too
      {{Qt::Key_W, 0, Qt::Key_Z, 0}, "W"},  // a 0 ends the sequence
      {{0, 0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(page.keySequenceToString(c.k[0], c.k[1], c.k[2], c.k[3]), c.text);
  }
  // The other three arguments may be left out and then count as unused.
  EXPECT_EQ(page.keySequenceToString(int(Qt::META) | Qt::Key_Y), "Meta+Y") << "one argument";
}

TEST_F(SetupMainTest, SoundDefaultsAreKnownForSoundKeysOnly) {
  const char* const p = "options.ui.notifications.sounds.";
  struct Case {
    QString key;
    QVariant file;
  };
  // Keys that name a sound file have a default; their "-enable" switches, the master switch and
  // keys outside the sounds give an invalid value. Two events may share one file, as chat-message
  // and system-message do.
  const Case cases[] = {
      {QString(p) + "new-chat", QString("sound/chat1.wav")},
      {QString(p) + "chat-message", QString("sound/chat2.wav")},
      {QString(p) + "system-message", QString("sound/chat2.wav")},
      {QString(p) + "incoming-call", QString("sound/cellph.wav")},
      {QString(p) + "incoming-call-enable", QVariant()},
      {QString(p) + "enable", QVariant()},
      {"speaker", QVariant()},
  };
  for (const Case& c : cases) EXPECT_EQ(OptionsSignals::getDefaultValue(c.key), c.file) << c.key.toStdString();
}

// Preset changes go out only through the statuses page shown: Apply sends
// the change set, empty or not; Cancel there takes additions back; Apply on
// another page leaves them pending.
TEST_F(SetupMainTest, StatusPresetChangesGoWithTheStatusesPageOnly) {
  // One store shared by the whole process, so the test rolls it back before, between and after its
  // cases.
  StatusControl* presets = StatusControl::instance();
  presets->rollback();
  struct Case {
    const char* what;
    const char* page;
    void (SetupMain::*button)();
    bool add;
    int sent;          // applyStatusPresets calls
    bool addedAfter;   // the addition still pending in the store
  };
  // In the first row Apply sends an empty change set, which still counts as one call. In the last
  // row the addition survives because the current page is not the statuses page, so nothing was
  // sent or taken back.
  const Case cases[] = {
      {"apply with nothing changed", "OptionsStatuses", &SetupMain::onApply, false, 1, false},
      {"apply an addition", "OptionsStatuses", &SetupMain::onApply, true, 1, false},
      {"save an addition", "OptionsStatuses", &SetupMain::onSave, true, 1, false},
      {"cancel an addition", "OptionsStatuses", &SetupMain::onCancel, true, 0, false},
      {"apply on another page", "OptionsNetwork", &SetupMain::onApply, true, 0, true},
  };
  // Counts through the cases so that each uses its own preset name. A preset that an earlier case
  // applied can then not be taken for the one added now.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Comes before the page is shown, so the page starts from a store without pending changes.
    presets->rollback();
    agent_.calls.clear();
    showPage(c.page);
    const QString name = QString("Preset %1").arg(++n);
    if (c.add) presets->addPreset({name});
    (view_.get()->*c.button)();
    EXPECT_EQ(agent_.calls.count("applyStatusPresets"), c.sent);
    // After Apply or Save the preset is no longer an addition, and after Cancel it is gone;
    // `added()` is without it either way, so the model is checked for Cancel below.
    EXPECT_EQ(presets->added().contains(name), c.addedAfter);
    // Cancel must take the name out of the list that is shown, not just out of the pending
    // additions.
    if (c.button == &SetupMain::onCancel) EXPECT_EQ(presets->presetsModel()->stringList().indexOf(name), -1);
  }
  // The last case leaves its addition pending on purpose; this drops it before other tests use the
  // store.
  presets->rollback();
  OptionsStatuses page;
  const QString before = page.currentPreset();
  page.setCurrentPreset("");
  EXPECT_EQ(page.currentPreset(), before) << "an empty name is ignored";
  // An unknown name gives an empty status and does not fall back to another preset's.
  EXPECT_EQ(page.statusForPreset("no such preset"), QString());
}

TEST_F(SetupMainTest, LayoutModelHoldsTheBuiltInLayoutsThenTheServersLast) {
  OptionsAdvanced page;
  // The request goes out when the page is built. The agent answers with a signal, which the test
  // sends by hand below.
  EXPECT_TRUE(agent_.calls.contains("requestCustomLayouts"));
  auto* model = qobject_cast<QAbstractItemModel*>(page.getLayoutModel());
  ASSERT_NE(model, nullptr);
  // Reads the rows anew on each call, so the same lambda shows the model before and after the
  // agent's answer. Role 257 holds the shown name and 256, which is Qt::UserRole, the layout's id.
  auto shown = [&] {
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row) out << model->index(row, 0).data(257).toString();
    return out;
  };
  const QStringList builtIn{"Default server layout", "Original layout", "New layout", "Custom layout"};
  EXPECT_EQ(shown(), builtIn);
  // Sent twice with different lists to show that the second replaces the first and is not appended
  // to it. The four built-in rows stay in front.
  emit agent_.notifyCustomLayouts({{"a", "filmstrip"}, {"b", "my own"}});
  emit agent_.notifyCustomLayouts({{"t", "tribune(pip)"}, {"u", "Team view"}});
  // The agent's name for a layout is shown as it came if the page has no wording of its own for
  // it, as with "Team view".
  EXPECT_EQ(shown(), (builtIn + QStringList{"Tribunt (Picture-in-picture)", "Team view"})) << "only the last list";
  // Rows 0 to 3 are built in, so row 4 is the first layout the agent sent.
  EXPECT_EQ(model->index(4, 0).data(256).toString(), "t");
  EXPECT_EQ(model->index(4, 0).data(Qt::DisplayRole), model->index(4, 0).data(259));
  // The model has six rows at this point, so row 9 does not exist and gives an invalid value.
  EXPECT_FALSE(model->index(9, 0).data(256).isValid());
  struct Case {
    QString id;
    QString name;
  };
  // Ids are looked up among the agent's and the built-in layouts alike. An unknown one gives the
  // name of the default layout.
  const Case names[] = {{"u", "Team view"}, {"file", "Custom layout"}, {"nothing", "Default server layout"}};
  for (const Case& c : names) EXPECT_EQ(page.getLayoutName(c.id), c.name) << c.id.toStdString();
  struct Pick {
    int index;
    QString id;
  };
  // Index 3 is the last built-in layout and 5 the agent's second, 4 + 1. Index 6 lies one past the
  // end and -1 is a combo box without a selection; both choose the default.
  const Pick picks[] = {{3, "file"}, {5, "u"}, {6, "default"}, {-1, "default"}};
  for (const Pick& p : picks) {
    page.selectComboboxLayoutIndex(p.index);
    EXPECT_EQ(AgentOptions::instance()->changedOptions().value("agent.layout.type"), QVariant(p.id)) << p.index;
  }
}

TEST_F(SetupMainTest, ClearingChatHistoryOnlyLogs) {
  OptionsChat page;
  static QStringList lines;
  lines.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
  page.clearHistory("For last week");
  qInstallMessageHandler(previous);
  // Comparing the whole list shows that one line was written and nothing else.
  EXPECT_EQ(lines, QStringList{"GUI: Clear history for For last week"});
  EXPECT_TRUE(AgentOptions::instance()->changedOptions().isEmpty());
  EXPECT_TRUE(agent_.setOptionsCalls.isEmpty());
}

// getFont as a scene calls it; answer runs on the dialog once it is up.
QFont PickFont(OptionsAppearence* page, const QString& family,
               const std::function<void(QFontDialog*)>& answer) {
  // getFont() opens a dialog and returns after it is closed, so the test can't act on it from the
  // next line. The timer fires inside the dialog's own event loop and answers from there.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFontDialog*>(w);
      // The dialog object can exist before it is on screen; such a poll is skipped and the next
      // one tries again.
      if (!dialog || !dialog->isVisible()) continue;
      // Stopped before the answer runs, so that a further tick can't answer the same dialog twice.
      poll.stop();
      answer(dialog);
      return;
    }
  });
  // Started before the call below, which blocks until the answer has closed the dialog.
  poll.start(10);
  QVariant result;
  // Called by name with a QString and a QVariant result, the way QML reaches it. If the method's
  // signature changed, the invocation would fail here and not at compile time.
  EXPECT_TRUE(QMetaObject::invokeMethod(page, "getFont", Q_RETURN_ARG(QVariant, result),
                                        Q_ARG(QString, family)));
  EXPECT_TRUE(result.canConvert<QFont>());
  // Gives a default font if the result can't be converted; the check above has then already
  // failed.
  return result.value<QFont>();
}

TEST_F(SetupMainTest, FontDialogStartsOnTheFamilyAndGivesTheChoiceOrTheStart) {
  OptionsAppearence page;
  QFont shown;
  bool parentless = false;
  // The lambda runs before PickFont() returns, so the locals it captures by reference are alive
  // and filled when they are checked.
  const QFont cancelled = PickFont(&page, "DejaVu Serif", [&](QFontDialog* dialog) {
    shown = dialog->currentFont();
    parentless = dialog->parentWidget() == nullptr;
    // Picks another font and then rejects the dialog, so a version that returned the dialog's
    // current font on Cancel would be noticed.
    dialog->setCurrentFont(QFont("DejaVu Sans", 31));
    dialog->reject();
  });
  EXPECT_TRUE(parentless);
  EXPECT_EQ(shown.family(), "DejaVu Serif");
  // Compares the complete font, so the size and style must also be those of a plain font of that
  // family.
  EXPECT_EQ(cancelled, QFont("DejaVu Serif"));
  EXPECT_FALSE(cancelled.italic());
  EXPECT_EQ(cancelled.weight(), QFont::Normal);

  QFont picked;
  const QFont accepted = PickFont(&page, "DejaVu Serif", [&](QFontDialog* dialog) {
    dialog->setCurrentFont(QFont("DejaVu Sans", 31));
    // Read back from the dialog, so a failure can be told apart: either the dialog never took the
    // font, or the page did not return it.
    picked = dialog->currentFont();
    dialog->accept();
  });
  EXPECT_EQ(picked.family(), "DejaVu Sans");
  EXPECT_EQ(accepted.family(), "DejaVu Sans");
  EXPECT_EQ(accepted.pointSize(), 31);
  // Choosing a font gives it to the caller but records no option, in the accepted case as in the
  // rejected one.
  EXPECT_TRUE(AgentOptions::instance()->changedOptions().isEmpty());
}

TEST_F(SetupMainTest, PageReadsDevicesAsTextAndNumbersAsInts) {
  OptionsHardware page;
  // The length of 10 is given because the constructor would otherwise stop at the zero byte: 5
  // characters, the zero and 4 more. Read as a device, the value must end at that zero and come
  // out as "Cam A".
  AgentOptions::instance()->updateOption("camera", QByteArray("Cam A\0junk", 10));
  // The same name with a capital letter is a different key and no device, so its bytes come back
  // untouched.
  AgentOptions::instance()->updateOption("Camera", QByteArray("raw"));
  AgentOptions::instance()->updateOption("speaker.value", QString("abc"));
  AgentOptions::instance()->updateOption("microphone.value", QString("40"));
  EXPECT_EQ(page.getOption("camera"), QVariant(QString("Cam A")));
  EXPECT_EQ(page.getOption("Camera"), QVariant(QByteArray("raw")));
  EXPECT_FALSE(page.getOption("no.such.key").isValid());
  // Text that is no number counts as 0, and "40" becomes the number 40; the result is an int in
  // both cases.
  EXPECT_EQ(page.getOptionInt("speaker.value"), QVariant(0));
  EXPECT_EQ(page.getOptionInt("microphone.value"), QVariant(40));
  // An edit made on a page is held by the page too, until cancel() drops it.
  page.optionsChanged("view.name", true);
  page.cancel();
  EXPECT_TRUE(page.getOptions().isEmpty());
}

}  // namespace

namespace {

// Window type 12 is the settings window with this view; the option cache
// writes through it, and the settings action opens it.
TEST_F(FakeAgentTest, SettingsWindowIsTypeTwelveAndCarriesTheOptionWrites) {
  // Has to come before getWindow(), which is asked for the settings window by its type.
  registerSettingsWindows();
  auto* window = qobject_cast<SettingsWindow*>(WindowsController::instance()->getWindow(WindowsController::Setup));
  ASSERT_NE(window, nullptr);
  // The widget that the window shows is the settings view itself, which the option writes below go
  // through.
  EXPECT_EQ(window->getWidget(), window->setupMain());
  // Drops what was sent while the window was being made, so the single write below can be counted.
  // The list in agent_.calls is not cleared and still holds the earlier requests.
  agent_.setOptionsCalls.clear();
  AgentOptions::instance()->setOptions({{"connection.compress", false}});
  ASSERT_EQ(agent_.setOptionsCalls.size(), 1);
  // The agent gets exactly the option that was set; no other pending or cached option is sent
  // along.
  EXPECT_EQ(agent_.setOptionsCalls[0], (gui::OptionsHash{{"connection.compress", false}}));
  EXPECT_TRUE(agent_.calls.contains("requestOption:mic.mute")) << "the device switches exist";
  // The window is held by the shared controller, not by this test, so it is closed here and not
  // left open for the tests that follow.
  closeWindows({WindowsController::Setup});
}

}  // namespace
