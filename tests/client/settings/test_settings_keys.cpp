// Every key the settings pages show, in one table: the code that acts on it
// (a file that names it, or the option cache's property it is read through),
// or "stored only" with the reason. Read from the tree itself: a key some
// code starts to read, or stops reading, without the README's list of
// stored-only keys following, fails here, and so does a page key the table
// does not know. Beside it, the keys whose acting code runs here (the
// sound switches, automatic away) are each changed and seen to change it.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <map>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/communication/notifications/event_sounds.h"
#include "client/settings/pages/options_view_interface.h"
#include "client/settings/window/setup_main.h"
#include "platform/agent/auto_away.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// The registration is the initializer of a namespace-scope constant, so it runs during static
// initialization, before gtest starts a test. The bool exists to give that call a place to happen;
// nothing below reads it.
const bool g_environment = addQtTestEnvironment([] {
  QtTestSetup setup;
  setup.programName = "settings_keys_tests";
  setup.privateHome = true;
  return setup;
}());

// One key: `reader` the file (from the tree's root) that acts on it and
// `needle` the text it acts through there (the quoted key when empty); a
// null reader is a key that is stored only, for `why`.
struct KeyRow {
  // Must be unique in the table: the test collects the keys in a set and fails a second row of the
  // same key as "listed twice".
  const char* key;
  // Looked up as it stands in sources(), so it must be spelt as relativeFilePath() gives it:
  // forward slashes, no leading slash, and lying under one of the folders scanned there.
  const char* reader;
  // Empty, not null, when there is nothing special to look for, because the test dereferences it
  // to choose between this text and the quoted key. Rows without a reader are not searched for it.
  const char* needle;
  // Checked for rows with a null reader, where an empty text fails the test. Rows that name a
  // reader leave it empty.
  const char* why;
};

// A named null pointer, so that a row says at its second column that the key is stored only. The
// test recognises such rows by `!row.reader`.
constexpr const char* kStored = nullptr;
// The reason shared by keys that simply have no reader. It is non-empty, so it passes the check
// that a stored-only row explains itself.
const char kNoReader[] = "nothing reads it yet";

// Paths used by several rows are named once here. When such a file is moved, its constant has to
// follow, or the lookup of its first row in sources() fails.
const char kRoster[] = "client/contacts/roster_window.cpp";
const char kHistory[] = "client/communication/history/history_model.cpp";
const char kChatPanel[] = "client/resources/qml/communication/ChatPanel.qml";
const char kNotify[] = "client/communication/notifications/notification_controller.cpp";
const char kAgent[] = "platform/agent/bridge_agent.cpp";
const char kDevices[] = "platform/agent/bridge_agent_devices.cpp";
const char kOptions[] = "platform/agent/bridge_agent_options.cpp";
const char kAway[] = "platform/agent/auto_away.cpp";
const char kCommWindow[] = "client/communication/windows/communication_window.cpp";
const char kContactRow[] = "client/resources/qml/contacts/ContactDetailDelegate.qml";

// Three kinds of row. {"microphone", kDevices, "", ""} wants the text "microphone", quotes
// included, in the devices file. A row with a needle wants that text instead, for code that works
// through a property or a shorter name: a sound's file and switch share the event's quoted name,
// and a hot key's two rows share the action's. A kStored row wants the key to be absent outside
// the settings' own files.
const KeyRow kRows[] = {
    // General page.
    {"options.ui.roster.always-on-top", kRoster, "", ""},
    {"options.ui.remember-window-sizes", kStored, "", "windows open at their own sizes"},
    {"options.auto-start.load-on-startup", "platform/agent/bridge_agent_options.cpp", "", ""},
    {"options.ui.systemtray.use-double-click", "client/app/shell/tray/tray_icon.cpp", "", ""},
    {"options.contactlist.hide-on-start", kRoster, "", ""},
    {"gui.language", "client/app/shell/actions/agent_actions.cpp", "languageChanged", ""},
    {"gui.language-list", "client/resources/qml/SetupAgentSettings.qml", "", ""},
    {"agent.login.auto", "client/app/shell/windows/login_window.cpp", "", ""},
    // Appearance.
    {"agent.layout.visible", kStored, "", kNoReader},
    {"options.appearance.basic-font", kStored, "", kNoReader},
    {"options.appearance.chat-font-size", kHistory, "", ""},
    {"options.appearance.extended-view", "client/resources/qml/SetupAppearence.qml", "skin.extendedViewFlag = checked", ""},
    {"options.appearance.show-avatars-roster", kContactRow, "showAvatarFlag", ""},
    {"options.appearance.show-server-roster", "client/contacts/roster_filters.cpp", "", ""},
    {"options.appearance.skin-name", "client/skin/skin.cpp", "", ""},
    {"options.appearance.visual-effects.blinking", kContactRow, "visualEffectsBlinking", ""},
    {"options.appearance.visual-effects.slow-color-change", kStored, "", kNoReader},
    {"options.appearance.visual-effects.turn-on", kContactRow, "visualEffectsTurnOn", ""},
    {"options.ui.roster.opacity", kRoster, "", ""},
    {"options.ui.roster.use-opacity", kRoster, "", ""},
    {"options.ui.look.contactlist.big-button", kRoster, "", ""},
    {"options.ui.roster.show.hidden-contacts-group", "client/contacts/roster_model.cpp", "", ""},
    {"options.ui.roster.show.offline-contacts", kRoster, "", ""},
    {"vnc.client.scaling", "client/conferences/sharing/sharing_window.cpp", "", ""},
    // Chat.
    {"options.html.chat.render", kStored, "", kNoReader},
    {"options.messages.force-incoming-message-type", kStored, "", kNoReader},
    {"options.messages.history.save", kStored, "", kNoReader},
    {"options.messages.send-composing-events", "platform/agent/bridge_agent_chat.cpp", "", ""},
    {"options.shortcuts.chat.send", kChatPanel, "enterFlag", ""},
    {"options.ui.automatically-copy-selected-text", kChatPanel, "autoCopyFlag", ""},
    {"options.ui.chat.direction", "client/resources/qml/communication/ChatView.qml", "chatDirectionFlag", ""},
    {"options.ui.chat.use-expanding-line-edit", kChatPanel, "fieldSizeFlag", ""},
    {"options.ui.emoticons.use-animated", kStored, "", kNoReader},
    {"options.ui.emoticons.use-emoticons", kHistory, "", ""},
    {"options.ui.file.allow-choose-folder", kHistory, "", ""},
    {"options.ui.file.folder", kHistory, "", ""},
    {"options.ui.file.save-to-folder", kStored, "", kNoReader},
    {"options.ui.message.auto-grab-urls-from-clipboard", kStored, "", kNoReader},
    {"options.ui.message.show-character-count", kChatPanel, "symbolCounterFlag", ""},
    {"options.ui.message.show-subjects", kStored, "", kNoReader},
    // Notifications.
    {"options.ui.notifications.passive-popups.enabled", kNotify, "", ""},
    {"options.ui.notifications.passive-popups.incoming-message", kNotify, "", ""},
    {"options.ui.notifications.passive-popups.incoming-file-transfer", kNotify, "", ""},
    {"options.ui.notifications.passive-popups.status.online", kNotify, "", ""},
    {"options.ui.notifications.passive-popups.status.offline", kNotify, "", ""},
    {"options.ui.notifications.passive-popups.status.other-changes", kNotify, "", ""},
    {"options.ui.notifications.passive-popups.mail-received", kStored, "", kNoReader},
    {"options.messages.ignore-non-roster-contacts", kNotify, "", ""},
    {"options.ui.message.auto-popup", kNotify, "", ""},
    {"options.ui.file-transfer.auto-popup", kNotify, "", ""},
    {"options.ui.sharing.auto-popup", "client/communication/windows/communication_window_sharing.cpp", "", ""},
    {"options.ui.incoming-call.auto-popup", "client/communication/calls/entry_call_controller.cpp", "", ""},
    {"options.ui.incoming-conference.auto-popup", kStored, "", kNoReader},
    {"options.ui.notifications.popup-dialogs.suppress-while-away", kNotify, "", ""},
    {"options.ui.notifications.popup-dialogs.suppress-when-not-on-roster", kNotify, "", ""},
    {"options.subscriptions.automatically-allow-authorization", "platform/agent/bridge_agent_contacts.cpp", "", ""},
    {"options.ui.notifications.successful-subscription", kStored, "", kNoReader},
    {"agent.alert.visible", "client/resources/qml/communication/P2PCall.qml", "alertVisibleFlag", ""},
    {"options.ui.notifications.taskbar.blinking", kNotify, "", ""},
    {"options.ui.quit.auto-popup", "client/app/shell/scene/proxy.cpp", "", ""},
    // Statuses.
    {"options.status.auto-away.use-away", kAway, "", ""},
    {"options.status.auto-away.away-after", kAway, "", ""},
    {"options.status.auto-away.use-not-available", kAway, "", ""},
    {"options.status.auto-away.not-availible-after", kAway, "", ""},
    {"options.status.auto-away.message", kAway, "", ""},
    {"options.status.presets", "client/app/shell/actions/status_presets.cpp", "", ""},
    // Sound signals: the switch, and each event's file and switch.
    {"options.ui.notifications.sounds.enable", "client/communication/notifications/event_sounds.cpp", "", ""},
    {"options.ui.notifications.sounds.incoming-message", kNotify, "\"incoming-message\"", ""},
    {"options.ui.notifications.sounds.incoming-message-enable", kNotify, "\"incoming-message\"", ""},
    {"options.ui.notifications.sounds.new-chat", kNotify, "\"new-chat\"", ""},
    {"options.ui.notifications.sounds.new-chat-enable", kNotify, "\"new-chat\"", ""},
    {"options.ui.notifications.sounds.chat-message", kNotify, "\"chat-message\"", ""},
    {"options.ui.notifications.sounds.chat-message-enable", kNotify, "\"chat-message\"", ""},
    {"options.ui.notifications.sounds.system-message", kNotify, "\"system-message\"", ""},
    {"options.ui.notifications.sounds.system-message-enable", kNotify, "\"system-message\"", ""},
    {"options.ui.notifications.sounds.contact-online", kNotify, "\"contact-online\"", ""},
    {"options.ui.notifications.sounds.contact-online-enable", kNotify, "\"contact-online\"", ""},
    {"options.ui.notifications.sounds.contact-offline", kNotify, "\"contact-offline\"", ""},
    {"options.ui.notifications.sounds.contact-offline-enable", kNotify, "\"contact-offline\"", ""},
    {"options.ui.notifications.sounds.outgoing-chat", kNotify, "\"outgoing-chat\"", ""},
    {"options.ui.notifications.sounds.outgoing-chat-enable", kNotify, "\"outgoing-chat\"", ""},
    {"options.ui.notifications.sounds.incoming-file-transfer", kNotify, "\"incoming-file-transfer\"", ""},
    {"options.ui.notifications.sounds.incoming-file-transfer-enable", kNotify, "\"incoming-file-transfer\"", ""},
    {"options.ui.notifications.sounds.completed-file-transfer", kNotify, "\"completed-file-transfer\"", ""},
    {"options.ui.notifications.sounds.completed-file-transfer-enable", kNotify, "\"completed-file-transfer\"", ""},
    {"options.ui.notifications.sounds.incoming-call", "client/communication/notifications/ringer.cpp", "\"incoming-call\"", ""},
    {"options.ui.notifications.sounds.incoming-call-enable", "client/communication/notifications/ringer.cpp", "\"incoming-call\"", ""},
    // Hot keys: the master switch, then each action's switch and keys.
    {"options.hotkeys.enable-all", "client/app/shell/actions/hot_keys.cpp", "", ""},
    {"options.hotkeys.roster.rename-contact-enabled", kRoster, "\"options.hotkeys.roster.rename-contact\"", ""},
    {"options.hotkeys.roster.rename-contact-keys", kRoster, "\"options.hotkeys.roster.rename-contact\"", ""},
    {"options.hotkeys.roster.send-msg-selected-contact-enabled", kRoster, "\"options.hotkeys.roster.send-msg-selected-contact\"", ""},
    {"options.hotkeys.roster.send-msg-selected-contact-keys", kRoster, "\"options.hotkeys.roster.send-msg-selected-contact\"", ""},
    {"options.hotkeys.roster.accept-incoming-msg-enabled", kRoster, "\"options.hotkeys.roster.accept-incoming-msg\"", ""},
    {"options.hotkeys.roster.accept-incoming-msg-keys", kRoster, "\"options.hotkeys.roster.accept-incoming-msg\"", ""},
    {"options.hotkeys.roster.delete-selected-contact-enabled", kRoster, "\"options.hotkeys.roster.delete-selected-contact\"", ""},
    {"options.hotkeys.roster.delete-selected-contact-keys", kRoster, "\"options.hotkeys.roster.delete-selected-contact\"", ""},
    {"options.hotkeys.chat.send-msg-enabled", kCommWindow, "\"send-msg\"", ""},
    {"options.hotkeys.chat.send-msg-keys", kCommWindow, "\"send-msg\"", ""},
    {"options.hotkeys.chat.open-tab-next-contact-enabled", kCommWindow, "\"open-tab-next-contact\"", ""},
    {"options.hotkeys.chat.open-tab-next-contact-keys", kCommWindow, "\"open-tab-next-contact\"", ""},
    {"options.hotkeys.chat.open-tab-prev-contact-enabled", kCommWindow, "\"open-tab-prev-contact\"", ""},
    {"options.hotkeys.chat.open-tab-prev-contact-keys", kCommWindow, "\"open-tab-prev-contact\"", ""},
    {"options.hotkeys.chat.search-text-enabled", kCommWindow, "\"search-text\"", ""},
    {"options.hotkeys.chat.search-text-keys", kCommWindow, "\"search-text\"", ""},
    {"options.hotkeys.chat.close-current-tab-enabled", kCommWindow, "\"close-current-tab\"", ""},
    {"options.hotkeys.chat.close-current-tab-keys", kCommWindow, "\"close-current-tab\"", ""},
    {"options.hotkeys.chat.open-history-enabled", kCommWindow, "\"open-history\"", ""},
    {"options.hotkeys.chat.open-history-keys", kCommWindow, "\"open-history\"", ""},
    {"options.hotkeys.chat.show-contact-profile-enabled", kCommWindow, "\"show-contact-profile\"", ""},
    {"options.hotkeys.chat.show-contact-profile-keys", kCommWindow, "\"show-contact-profile\"", ""},
    // Sound and video devices.
    {"microphone", kDevices, "", ""},
    {"speaker", kDevices, "", ""},
    {"camera", kDevices, "", ""},
    {"view.name", kOptions, "", ""},
    {"microphone.value", kDevices, "", ""},
    {"speaker.value", kDevices, "", ""},
    {"voice.wx.agc", kDevices, "", ""},
    {"options.audio.auto_speaker", kStored, "", kNoReader},
    {"options.audio.show-network-indicator", kStored, "", kNoReader},
    {"options.video.show-name-over-video", kStored, "", kNoReader},
    // Network.
    {"connection.domain", kAgent, "", ""},
    {"connection.reconnect", kAgent, "", ""},
    {"connection.compress", kStored, "", "the engine's streams are never compressed"},
    {"connection.encrypt", kStored, "", "the engine always asks the server for TLS"},
    {"connection.cookies", kStored, "", "the engine keeps no cookies"},
    {"connection.proxy.server", kAgent, "", ""},
    {"connection.proxy.server.port", kAgent, "", ""},
    {"connection.proxy.login", kAgent, "", ""},
    {"connection.proxy.encodePassword", kAgent, "", ""},
    {"connection.sip.server", "platform/agent/sip_settings.cpp", "", ""},
    {"connection.sip.login", kAgent, "", ""},
    {"connection.sip.encodePassword", kAgent, "", ""},
    {"call.video_max_kbps", kStored, "", "the engine has no limit of its own for a call's video rate"},
    // Advanced.
    {"view.rating", kOptions, "", ""},
    {"view.stat", kOptions, "", ""},
    {"codec.name", kOptions, "", ""},
    {"video.size", kOptions, "", ""},
    {"video.encoder.bitrate", kOptions, "", ""},
    {"video.ars.bitrate", kOptions, "", ""},
    {"agent.layout.file", kStored, "", kNoReader},
    {"agent.layout.type", kStored, "", kNoReader},
    {"agent.web-options", kStored, "", kNoReader},
};

// Gives an empty string when the variable is unset. Paths built on that would begin at the file
// system's root, so the test asserts that it is set before it touches the tree.
QString root() { return qEnvironmentVariable("LC_SOURCE_DIR"); }

// A file that can't be opened gives the same empty text as an empty file, with no error. Callers
// see it as a text without matches, so they need checks of their own, such as the one for an empty
// README list.
QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The settings' own files, where a key is shown, defaulted, cached or kept:
// naming a key there is no acting on it.
bool settingsOwn(const QString& path) {
  // The first alternative is a folder prefix; the others end in `$` and name whole files. So
  // client/settings/ matches at any depth and client/resources/qml/SetupAppearence.qml matches,
  // while client/resources/qml/communication/ChatPanel.qml does not. This filter is used for
  // stored-only rows alone: a row may still name a Setup scene as its reader, as the extended
  // view's row does.
  static const QRegularExpression own(
      "^(client/settings/|client/resources/qml/(Setup[A-Za-z]*|HardwareWizard|setup|connectionSetup)\\.qml$|"
      "client/app/option_keys\\.cpp$|client/app/agent_proxy_options\\.(cpp|h)$|"
      "client/app/shell/windows/connection_window\\.cpp$|platform/agent/option_store\\.cpp$|"
      "platform/agent/standin_agent\\.cpp$)");
  return own.match(path).hasMatch();
}

// Every source and scene file of the client, the agent and the call manager,
// by its path from the tree's root.
const std::map<QString, QString>& sources() {
  // The tree is read once, on the first call, and kept for the process. The root must be set by
  // then, since a later change of the environment variable would not cause a second read.
  static const std::map<QString, QString> files = [] {
    std::map<QString, QString> out;
    for (const char* folder : {"client", "platform", "components"}) {
      // The name filters decide what counts as code here: a key named in some other kind of file,
      // the README for one, is not found by this scan.
      QDirIterator it(root() + "/" + folder, {"*.cpp", "*.h", "*.qml", "*.js"}, QDir::Files,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString path = it.next();
        // Keyed by the path from the root, because both the table's readers and the patterns of
        // settingsOwn() are written that way.
        out[QDir(root()).relativeFilePath(path)] = readAll(path);
      }
    }
    return out;
  }();
  return files;
}

// The option cache's property of each key it caches.
QHash<QString, QString> cachedProperties() {
  QHash<QString, QString> out;
  // Takes two string literals that follow an opening brace: from `{"a.b", "someProp"` it captures
  // a.b and someProp. The white space between them may include a line break. The second literal
  // must consist of letters alone, otherwise the entry is passed over and the key counts as not
  // cached.
  static const QRegularExpression row("\\{\"([^\"]+)\",\\s*\"([A-Za-z]+)\"");
  auto it = row.globalMatch(readAll(root() + "/client/app/agent_proxy_options.cpp"));
  while (it.hasNext()) {
    const auto m = it.next();
    // If a key appeared in two entries, the later one would replace the earlier.
    out.insert(m.captured(1), m.captured(2));
  }
  return out;
}

// The keys the README names as stored only.
QSet<QString> readmeStoredOnly() {
  const QString text = readAll(root() + "/README.md");
  // The list is found by this exact wording and ends at the first blank line after it. Rewording
  // the README's sentence, or putting a blank line inside the list, changes what is read here.
  const int start = text.indexOf("Stored only (kept and shown by the settings");
  // The empty set means that the sentence was not found. The test treats that as a failure of its
  // own, not as a list with no keys.
  if (start < 0) return {};
  const int end = text.indexOf("\n\n", start);
  QSet<QString> out;
  // A key is a quoted word that starts with a small letter and goes on with letters, digits, dots,
  // hyphens or underscores, so "call.video_max_kbps" is taken. Quoted text with a space in it is
  // not.
  static const QRegularExpression quoted("\"([a-z][A-Za-z0-9_.-]+)\"");
  auto it = quoted.globalMatch(text.mid(start, end - start));
  while (it.hasNext()) out.insert(it.next().captured(1));
  return out;
}

// Adds nothing to its base; the subclass gives these tests a suite name of their own.
class SettingsKeysTest : public FakeAgentTest {};

// Works in three steps: the keys the pages show must equal the keys of the table, each row must
// agree with the source text, and the rows without a reader must agree with the README. A new page
// key therefore needs a row, and a reader or a reason, before this passes.
TEST_F(SettingsKeysTest, EveryKeyThePagesShowIsActedOnOrNamedStoredOnlyInTheReadme) {
  // Comes before the first call of sources(), which would otherwise scan from an empty root and
  // keep that result.
  ASSERT_FALSE(root().isEmpty());
  ASSERT_FALSE(sources().empty());
  QSet<QString> shown;
  {
    // Lives in a block of its own, so the window is gone before the source scan starts.
    SetupMain view;
    // Walks the page types by number, which relies on AgentSettings being the first and Advanced
    // the last, with the rest between them. A type added after Advanced would not be visited.
    // Types for which page() gives null are skipped.
    for (int type = SetupMain::AgentSettings; type <= SetupMain::Advanced; ++type)
      if (OptionsViewInterface* page = view.page(SetupMain::SetupType(type))) {
        gui::OptionsHash names;
        // Fills the hash with the page's option table. The keys are what counts here; the values
        // are ignored.
        page->getOptionsName(names);
        for (auto it = names.cbegin(); it != names.cend(); ++it) shown.insert(it.key());
      }
  }
  // Keys a page's scene edits besides its own table (kept on a restore).
  static const QRegularExpression edited("optionsChanged\\(\"([^\"]+)\"");
  // Finds calls whose first argument is a literal, such as optionsChanged("gui.language", ...). A
  // key that a scene puts together at run time is not seen by this pattern.
  for (const auto& file : sources()) {
    // The anchors limit this to Setup scenes lying directly in the qml folder; scenes in its
    // subfolders are passed over.
    if (!QRegularExpression("^client/resources/qml/Setup[A-Za-z]*\\.qml$").match(file.first).hasMatch()) continue;
    auto it = edited.globalMatch(file.second);
    while (it.hasNext()) shown.insert(it.next().captured(1));
  }
  // A floor against a broken collection: if the pages or scenes gave few keys, the test ends here
  // with one message in place of a failure for each row of the table.
  ASSERT_GT(shown.size(), 100);

  QSet<QString> listed, storedOnly;
  // Both sets are filled completely before anything is compared, because the checks below go in
  // both directions.
  for (const KeyRow& row : kRows) {
    SCOPED_TRACE(row.key);
    EXPECT_FALSE(listed.contains(row.key)) << "listed twice";
    listed.insert(row.key);
    if (!row.reader) storedOnly.insert(row.key);
  }
  for (const QString& key : shown) EXPECT_TRUE(listed.contains(key)) << key.toStdString() << ": a page key the table lacks";
  // The reverse direction: a key taken off the pages must lose its row too, so the table can't
  // keep entries for settings that are gone.
  for (const QString& key : listed) EXPECT_TRUE(shown.contains(key)) << key.toStdString() << ": no page shows it";

  const QHash<QString, QString> cached = cachedProperties();
  for (const KeyRow& row : kRows) {
    SCOPED_TRACE(row.key);
    // The quotes are part of the search. With them, "speaker" is not found inside "speaker.value",
    // because the closing quote has to follow the name at once.
    const QString quotedKey = QString("\"%1\"").arg(row.key);
    if (row.reader) {
      // The file that acts on it does name it (or its cached property).
      const auto file = sources().find(row.reader);
      // An ASSERT, because the iterator is dereferenced below. A reader that was moved or renamed
      // ends the whole test here and prints the path that was looked for.
      ASSERT_NE(file, sources().end()) << row.reader;
      // For gui.language this gives languageChanged, the row's own needle; for microphone, whose
      // needle is empty, it gives the quoted key.
      const QString needle = *row.needle ? QString(row.needle) : quotedKey;
      EXPECT_TRUE(file->second.contains(needle)) << row.reader << " does not hold " << needle.toStdString();
      continue;
    }
    // Stored only: no code outside the settings' own names it, nor the
    // property the option cache reads it into.
    EXPECT_TRUE(*row.why) << "a stored-only key needs its reason";
    // Empty for a key that the cache does not map to a property; the pattern below depends on
    // that.
    const QString property = cached.value(row.key);
    // `(?!)` is a pattern that can never match, so a key without a cached property is judged by
    // its quoted name alone. An empty pattern would match every file. The `\b` on both sides keeps
    // a property from being found inside a longer identifier.
    const QRegularExpression word(property.isEmpty() ? QString("(?!)") : "\\b" + property + "\\b");
    for (const auto& file : sources()) {
      // The pages have to name the key in order to show and store it, so their files are left out;
      // without this each stored-only row would fail on its own page.
      if (settingsOwn(file.first)) continue;
      // This is a search of plain text, not of parsed code: the quoted key in a comment or a log
      // message counts as a reader as well.
      EXPECT_FALSE(file.second.contains(quotedKey)) << file.first.toStdString() << " reads it";
      EXPECT_FALSE(word.match(file.second).hasMatch())
          << file.first.toStdString() << " reads it through the cache's " << property.toStdString();
    }
  }

  // The README's list, both ways, over the keys the pages show.
  const QSet<QString> readme = readmeStoredOnly();
  // Without this, a README whose list could not be found would show up as one failure for each
  // stored-only key.
  ASSERT_FALSE(readme.isEmpty()) << "no stored-only list in the README";
  for (const QString& key : storedOnly) EXPECT_TRUE(readme.contains(key)) << key.toStdString() << ": the README does not name it";
  // Names in the README's list that no page shows are passed over, so the list may also hold keys
  // from elsewhere. For the others the table has to agree.
  for (const QString& key : readme)
    if (shown.contains(key))
      EXPECT_TRUE(storedOnly.contains(key)) << key.toStdString() << ": named stored only but acted on";
}

// Changing a key changes what it names, and nothing else: each row's key
// set to two values (the others as a new install has them) gives two
// different observations of the code that acts on it.
struct Probe {
  // Set in two copies of the same base options, with `before` in one and `after` in the other.
  QString key;
  // The two values must lead to different observations under the base options. Each `before` below
  // equals the base's value, so the first copy behaves like a new install.
  QVariant before, after;
  // What the acting code does with the options as they stand.
  std::function<QString(const gui::OptionsHash&)> observe;
};

// The middle part of the sound keys: new-chat stands for the keys ending in sounds.new-chat and
// sounds.new-chat-enable. The names must not contain spaces, because soundsPlayed() joins its
// result with them and the test splits it again.
const char* const kEvents[] = {
    "incoming-message",        "new-chat",        "chat-message",  "system-message",
    "contact-online",          "contact-offline", "outgoing-chat", "incoming-file-transfer",
    "completed-file-transfer", "incoming-call"};

// An agent that keeps the sound options it was asked to play.
class SoundAgent : public FakeAgentApi {
 public:
  // Records the request and plays nothing, so the observation does not depend on a sound device.
  void playSound(const QString& soundOption) override { played << soundOption; }
  QStringList played;
};

// Which events' sounds play, through the client's event sounds and an agent.
QString soundsPlayed(const gui::OptionsHash& options) {
  // A local object whose address is handed to the global agent pointer, so the pointer must be put
  // back before this function returns.
  SoundAgent agent;
  AgentApi* before = agentApi();
  setAgentApi(&agent);
  // Writes into the shared option cache, and the values stay there afterwards. Callers therefore
  // pass the complete set of switches: a hash with a key missing would be judged by what an
  // earlier call left.
  for (auto it = options.cbegin(); it != options.cend(); ++it)
    AgentOptions::instance()->setOption(it.key(), it.value());
  // Asks for the events in a fixed order, so two results can be compared as plain strings. If
  // nothing plays, the result is the empty string.
  for (const char* event : kEvents) event_sounds::play(event);
  setAgentApi(before);
  return agent.played.join(' ');
}

// The automatic statuses after 15 and then 40 idle minutes.
QString autoAwayAfter(const gui::OptionsHash& options) {
  // The settings get their values through a lookup function, so this observation reads the hash
  // directly and needs neither the cache nor an agent.
  const AutoAwaySettings settings =
      AutoAwaySettings::from([&](const QString& key) { return options.value(key); });
  // A new object for each observation, starting online and with no text, so nothing carries over
  // from an earlier probe.
  AutoAway away;
  AutoAway::Change now{gui::StatusOnline, QString()};
  QStringList out;
  // 15 minutes lies past the default away limit of 10 but short of 30, and 40 lies past both. One
  // run thus shows both steps. The limits are compared with idle time in milliseconds: 15 minutes
  // is passed as 900000.
  for (int64_t minutes : {15, 40}) {
    const auto change = away.idle(minutes * 60000, settings, now);
    // The new status is fed back in, so the second step starts from the state that the first one
    // left.
    if (change) now = *change;
    // A dash stands for "no change", which keeps two entries in the result: with the first step
    // missing it reads "- | ..." and can't be confused with a missing second step.
    out << (change ? QString("%1 %2").arg(int(change->status)).arg(change->text) : QString("-"));
  }
  return out.join(" | ");
}

std::vector<Probe> probes() {
  const QString sounds = "options.ui.notifications.sounds.";
  std::vector<Probe> out;
  // All ten sounds play with the first value and none with the second.
  out.push_back({sounds + "enable", true, false, soundsPlayed});
  for (const char* event : kEvents)
    out.push_back({sounds + event + "-enable", true, false, soundsPlayed});
  out.push_back({"options.status.auto-away.use-away", true, false, autoAwayAfter});
  // At 15 idle minutes a limit of 10 has passed and one of 20 has not, so the first entry of the
  // observation differs.
  out.push_back({"options.status.auto-away.away-after", 10, 20, autoAwayAfter});
  out.push_back({"options.status.auto-away.use-not-available", true, false, autoAwayAfter});
  // At 40 idle minutes a limit of 30 has passed and one of 60 has not. The key's spelling is the
  // one used in the table above and has to stay the same in both places.
  out.push_back({"options.status.auto-away.not-availible-after", 30, 60, autoAwayAfter});
  out.push_back({"options.status.auto-away.message", "Auto status", "Back soon", autoAwayAfter});
  return out;
}

// First pins down what the base options do, then changes one key at a time. Without the base
// checks, a probe could differ for a reason that has nothing to do with its key.
TEST_F(SettingsKeysTest, ChangingAKeyChangesTheBehaviourItNames) {
  // As a new install has them: every sound on, both automatic steps on.
  gui::OptionsHash base{{"options.ui.notifications.sounds.enable", true},
                        {"options.status.auto-away.use-away", true},
                        {"options.status.auto-away.away-after", 10},
                        {"options.status.auto-away.use-not-available", true},
                        {"options.status.auto-away.not-availible-after", 30},
                        {"options.status.auto-away.message", "Auto status"}};
  for (const char* event : kEvents)
    base.insert(QString("options.ui.notifications.sounds.%1-enable").arg(event), true);
  // Splitting an empty string gives a list of one empty entry, so even "nothing played" is counted
  // as 1 and can't pass for the ten events.
  EXPECT_EQ(soundsPlayed(base).split(' ').size(), int(std::size(kEvents)));
  EXPECT_EQ(
      autoAwayAfter(base),
      QString("%1 Auto status | %2 Auto status").arg(int(gui::StatusAway)).arg(int(gui::StatusXa)));

  for (const Probe& probe : probes()) {
    SCOPED_TRACE(probe.key.toStdString());
    // Both start as copies of the base and differ in the probed key alone, so a difference between
    // the observations can be put down to that key.
    gui::OptionsHash a = base, b = base;
    a.insert(probe.key, probe.before);
    b.insert(probe.key, probe.after);
    const QString seenA = probe.observe(a), seenB = probe.observe(b);
    EXPECT_NE(seenA, seenB) << "both give " << seenA.toStdString();
    // An event's own switch silences that event alone.
    const QString& key = probe.key;
    // The master switch ends in ".enable", not "-enable", so it does not enter this branch; it
    // silences more than one event and has its own check at the end.
    if (key.endsWith("-enable") && key.startsWith("options.ui.notifications.sounds.")) {
      QStringList others = seenA.split(' ');
      // The agent is asked for the option that holds the sound's file, so cutting "-enable" off
      // the switch's key gives the entry that should vanish: sounds.new-chat-enable removes
      // sounds.new-chat. The remaining entries must be there in the same order.
      others.removeAll(key.chopped(int(strlen("-enable"))));
      EXPECT_EQ(seenB, others.join(' '));
    }
  }
  // The master switch off: no event plays.
  gui::OptionsHash off = base;
  // The events' own switches stay on in this copy, so silence can come from the master switch
  // alone.
  off.insert("options.ui.notifications.sounds.enable", false);
  EXPECT_EQ(soundsPlayed(off), QString());
}

}  // namespace
