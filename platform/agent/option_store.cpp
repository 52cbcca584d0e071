/*
 * Keeps option values and logins in memory, over a table of built-in defaults, and moves them to
 * and from one JSON file. load() fills the store and checks each stored option against the type of
 * its default; value(), contains() and keys() then answer from the stored values first and the
 * defaults second. Changes stay in memory until save() is called. The record of the last load() is
 * kept in `read_`, and save() consults it so that a damaged file is not overwritten before a copy
 * exists. Call load() before save(): a store that has read nothing sees no damage and replaces the
 * file with what it holds.
 */
#include "platform/agent/option_store.h"

#include "platform/agent/json_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

// Only remembers the name; nothing is read until load().
OptionStore::OptionStore(const QString& file) : file_(file) {}

QString OptionStore::defaultFile() { return QDir::homePath() + "/.parlavo/parlavorc"; }

namespace {

// The settings pages' defaults: what a new user starts with.
gui::OptionsHash pageDefaults() {
  // The type of each default matters as much as its value, because fits() accepts stored values by
  // it. The font size 12 is an integer, so a file may hold 14 or "14" there but not true. Changing
  // a default from a number to a text would make load() refuse the numbers in existing files.
  gui::OptionsHash d{
      // General
      {"options.ui.roster.always-on-top", false},
      {"options.ui.remember-window-sizes", true},
      {"options.auto-start.load-on-startup", true},
      {"options.ui.systemtray.use-double-click", true},
      {"options.contactlist.hide-on-start", false},
      {"agent.login.auto", true},
      // Appearance
      {"options.ui.roster.use-opacity", false},
      {"options.ui.roster.opacity", 0},
      {"options.appearance.visual-effects.turn-on", true},
      {"options.appearance.visual-effects.blinking", true},
      {"options.appearance.visual-effects.slow-color-change", false},
      {"options.appearance.chat-font-size", 12},
      {"options.appearance.basic-font", "Calibri"},
      {"options.appearance.skin-name", "Parlavo"},
      {"options.appearance.show-avatars-roster", true},
      {"options.appearance.show-server-roster", false},
      {"options.appearance.extended-view", false},
      {"agent.layout.visible", false},
      // Chat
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
      {"options.ui.file.folder", ""},
      // Notifications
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
      {"options.ui.notifications.taskbar.blinking", true},
      // Statuses
      {"options.status.auto-away.use-away", true},
      {"options.status.auto-away.message", "Auto status"},
      {"options.status.auto-away.away-after", 10},
      {"options.status.auto-away.use-not-available", true},
      {"options.status.auto-away.not-availible-after", 30},
      // Network
      {"connection.compress", true},
      {"connection.reconnect", true},
      {"connection.encrypt", true},
      {"connection.cookies", true},
      {"call.video_max_kbps", 0},
      // Hot keys
      {"options.hotkeys.enable-all", false},
  };
  // Each pair becomes two options. "chat.send-msg" gives "options.hotkeys.chat.send-msg-enabled"
  // with true and "options.hotkeys.chat.send-msg-keys" with "Ctrl+S".
  static const char* const kHotKeys[][2] = {{"roster.rename-contact", "Ctrl+P"},
                                            {"roster.send-msg-selected-contact", "Ctrl+M"},
                                            {"roster.accept-incoming-msg", "Ctrl+A"},
                                            {"roster.delete-selected-contact", "Ctrl+D"},
                                            {"chat.send-msg", "Ctrl+S"},
                                            {"chat.open-tab-next-contact", "Ctrl+N"},
                                            {"chat.open-tab-prev-contact", "Ctrl+P"},
                                            {"chat.search-text", "Ctrl+F"},
                                            {"chat.close-current-tab", "Ctrl+W"},
                                            {"chat.open-history", "Ctrl+H"},
                                            {"chat.show-contact-profile", "Ctrl+I"}};
  for (const auto& k : kHotKeys) {
    const QString stem = QStringLiteral("options.hotkeys.") + QLatin1String(k[0]);
    d.insert(stem + "-enabled", true);
    d.insert(stem + "-keys", QString::fromLatin1(k[1]));
  }
  // Sound signals: each event's file and its switch, and the master switch.
  static const char* const kSounds[][2] = {{"incoming-message", "sound/chat2.wav"},
                                           {"new-chat", "sound/chat1.wav"},
                                           {"chat-message", "sound/chat2.wav"},
                                           {"system-message", "sound/chat2.wav"},
                                           {"contact-online", "sound/online.wav"},
                                           {"contact-offline", "sound/offline.wav"},
                                           {"outgoing-chat", "sound/send.wav"},
                                           {"incoming-file-transfer", "sound/ft-incoming.wav"},
                                           {"completed-file-transfer", "sound/ft-complete.wav"},
                                           {"incoming-call", "sound/cellph.wav"}};
  d.insert("options.ui.notifications.sounds.enable", true);
  // The hardware wizard's test melody.
  d.insert("options.ui.notifications.sounds.test", QStringLiteral("sound/test.wav"));
  // Here the bare key holds the file and the suffix is "-enable", unlike the "-enabled" of the hot
  // keys: "new-chat" gives "options.ui.notifications.sounds.new-chat" with "sound/chat1.wav", and
  // the same key plus "-enable" with true.
  for (const auto& k : kSounds) {
    const QString key = QStringLiteral("options.ui.notifications.sounds.") + QLatin1String(k[0]);
    d.insert(key, QString::fromLatin1(k[1]));
    d.insert(key + "-enable", true);
  }
  return d;
}

}  // namespace

gui::OptionsHash OptionStore::defaults() {
  // The page defaults are built once, on the first call. Each call then copies them and adds the
  // entries below, so a loop should fetch the result once, as load() does.
  static const gui::OptionsHash pages = pageDefaults();
  const QString data = QDir::homePath() + "/.parlavo";
  gui::OptionsHash d = pages;
  {
    const gui::OptionsHash own{
        {"log.path", data + "/logs"},
        {"agent.log.level", "info"},
        {"agent.version", "7.0.0"},
        {"agent.core-version", "7.0.0"},
        {"agent.update.auto", false},
        {"gui.language", "English"},
        {"gui.language-list", QStringList{"English"}},
        {"connection.domain", ""},
        {"connection.domain.port", 5222},
        {"connection.proxy.server", ""},
        {"connection.proxy.server.port", 3128},
        {"connection.proxy.login", ""},
        {"connection.proxy.encodePassword", ""},
        {"connection.sip.enable", false},
    };
    // insert() replaces, so an entry of `own` wins over a page default with the same key.
    for (auto it = own.cbegin(); it != own.cend(); ++it) d.insert(it.key(), it.value());
  }
  return d;
}

namespace {

// A stored value for a key whose default is `def`: the same kind of value
// (a number for a number, a list of texts for one), or a boolean written as
// 0, 1, "true" or "false". Keys without a default take any value.
bool fits(const QVariant& def, const QJsonValue& v, QVariant& out) {
  // An invalid default means the key is unknown. Its value is stored unchecked, so options this
  // table does not list survive a load and a save.
  if (!def.isValid()) {
    out = v.toVariant();
    return true;
  }
  switch (def.type()) {
    case QVariant::Bool:
      // Besides real booleans only the exact forms pass: 1 becomes true and "false" becomes false,
      // while 2 or "yes" is refused. On refusal `out` stays as it was, here and in the other
      // cases.
      if (v.isBool()) out = v.toBool();
      else if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1)) out = v.toDouble() == 1;
      else if (v.isString() && (v.toString() == "true" || v.toString() == "false")) out = v.toString() == "true";
      else return false;
      return true;
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
      if (v.isDouble()) {
        out = v.toVariant();
        return true;
      }
      if (v.isString()) {
        bool number = false;
        v.toString().toDouble(&number);
        // The conversion is only a test. "14" is stored as the text "14", so a reader must still
        // convert it to a number.
        if (number) out = v.toString();
        return number;
      }
      return false;
    case QVariant::String:
      if (!v.isString()) return false;
      out = v.toString();
      return true;
    case QVariant::StringList: {
      if (!v.isArray()) return false;
      QStringList list;
      for (const QJsonValue& item : v.toArray()) {
        // One item that is not a text refuses the whole list; no shortened list is stored.
        if (!item.isString()) return false;
        list << item.toString();
      }
      out = list;
      return true;
    }
    default:
      out = v.toVariant();
      return true;
  }
}

// Words the type for the problem lines of load(). Null and undefined values both come out as
// "null".
QString kindOf(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a text");
    case QJsonValue::Array: return QStringLiteral("a list");
    case QJsonValue::Object: return QStringLiteral("an object");
    default: return QStringLiteral("null");
  }
}

}  // namespace

bool OptionStore::load(bool repair) {
  // Replaces the record of any earlier load, including the name of the copy made then. Problems
  // found further down are added to the same record, so a file that is valid JSON can still end up
  // damaged.
  read_ = readJsonFile(file_);
  values_.clear();
  logins_.clear();
  const QJsonObject& root = read_.root;
  const QJsonValue options = root.value("options");
  // Gives an empty object when "options" is absent or of another type; the original value is kept
  // to tell those two cases apart later.
  QJsonObject o = options.toObject();
  if (read_.damaged()) {
    // Option lines read after a damaged "options" line land in the top
    // object: they are options still.
    for (auto it = root.begin(); it != root.end(); ++it)
      if (it.key().contains('.') && !o.contains(it.key())) o.insert(it.key(), it.value());
  }
  // The second test lets in options rescued from the top level when "options" itself could not be
  // read.
  if (options.isObject() || !o.isEmpty()) {
    const gui::OptionsHash known = defaults();
    for (auto it = o.begin(); it != o.end(); ++it) {
      // A null is skipped without a problem line, so it does not make the file count as damaged.
      if (it.value().isNull()) continue;  // no value: the default holds
      QVariant value;
      // A refused option is simply not stored, so value() answers its default from then on, and
      // the next save() leaves it out of the file. A key without a default gives an invalid
      // variant here, which fits() takes as permission for any value.
      if (fits(known.value(it.key()), it.value(), value))
        values_.insert(it.key(), value);
      else
        read_.problems << QStringLiteral("\"%1\" is %2, refused").arg(it.key(), kindOf(it.value()));
    }
  }
  // An absent "options" is fine and leaves everything at its default; a present one that is no
  // object, null included, is damage.
  if (!options.isUndefined() && !options.isObject())
    read_.problems << QStringLiteral("\"options\" is %1, refused").arg(kindOf(options));
  const QJsonValue logins = root.value("logins");
  if (logins.isArray()) {
    for (const QJsonValue& entry : logins.toArray()) {
      const QJsonObject o = entry.toObject();
      const QJsonValue login = o.value("login"), password = o.value("password");
      // A login needs a name that is a non-empty text. The password may be missing, which gives an
      // empty one, but a password of another type refuses the entry. The other entries are still
      // read.
      if (!entry.isObject() || !login.isString() || login.toString().isEmpty() ||
          !(password.isString() || password.isUndefined())) {
        read_.problems << QStringLiteral("a login of the wrong form, refused");
        continue;
      }
      logins_ << gui::LoginInfo{login.toString(), password.toString()};
    }
  } else if (!logins.isUndefined()) {
    read_.problems << QStringLiteral("\"logins\" is %1, refused").arg(kindOf(logins));
  }
  if (!read_.damaged()) return true;
  // The problems stay in the record without a copy, so a later save() still has to make the copy
  // before it may write.
  if (!repair) return false;
  for (const QString& problem : read_.problems)
    qWarning("agent: settings file %s: %s", qPrintable(file_), qPrintable(problem));
  // The damaged file is copied aside before a sound one takes its place.
  if (keepIfDamaged(file_, read_)) {
    qWarning("agent: settings file %s kept as %s", qPrintable(file_), qPrintable(read_.keptAs));
    // The copy is named in the record by now, so save() goes straight to writing. The values
    // refused above are missing from the new file but remain in the copy.
    save();
  } else {
    // What was read stays in use in memory. Each later save() tries the copy again and returns
    // false while that fails.
    qWarning("agent: no copy of the settings file %s could be kept: it is left as it is", qPrintable(file_));
  }
  return false;
}

QString OptionStore::damageMessage() const {
  // The leading colons are needed: without them the name would mean this method, which takes no
  // arguments. The record outlives a repair, so the message is still available after load() has
  // rewritten the file.
  return ::damageMessage(QCoreApplication::translate("Agent", "settings"), file_, read_);
}

// Const although it may make the copy and note its name, which is why `read_` is mutable. Once a
// copy is named, further saves make no new one.
bool OptionStore::save() const {
  // A damaged file is only replaced once a copy of it is kept.
  if (!read_.replaceable() && !keepIfDamaged(file_, read_)) return false;
  QJsonArray logins;
  for (const gui::LoginInfo& login : logins_)
    logins.append(QJsonObject{{"login", login.login}, {"password", login.password}});
  // Only values that were loaded or set are written, not the defaults. A default changed in the
  // program therefore reaches every user whose file does not hold that key.
  const QJsonObject root{{"options", QJsonObject::fromVariantHash(values_)}, {"logins", logins}};
  return writeJsonFile(file_, root);
}

// True for a key with a default even if nobody has set it, so this does not tell whether a value
// is stored.
bool OptionStore::contains(const QString& key) const {
  return values_.contains(key) || defaults().contains(key);
}

// A key that is neither stored nor has a default gives an invalid QVariant.
QVariant OptionStore::value(const QString& key) const {
  auto it = values_.constFind(key);
  if (it != values_.constEnd()) return it.value();
  return defaults().value(key);
}

// The type is not compared with the default here; the next load() does that and refuses a value
// that does not fit.
void OptionStore::setValue(const QString& key, const QVariant& value) { values_.insert(key, value); }

// Takes away the stored value only. A key with a default falls back to it and still appears in
// keys().
void OptionStore::remove(const QString& key) { values_.remove(key); }

// Stored keys come first, then the defaults not among them, so no key appears twice. Both parts
// come from hashes, so their order means nothing.
QStringList OptionStore::keys() const {
  QStringList all = values_.keys();
  for (const QString& key : defaults().keys())
    if (!values_.contains(key)) all << key;
  return all;
}
