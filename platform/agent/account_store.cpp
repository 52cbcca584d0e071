#include "platform/agent/account_store.h"

#include "platform/agent/json_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

QString timeText(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }
QDateTime timeOf(const QJsonValue& v) {
  QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
  return t.isValid() ? t.toLocalTime() : t;
}

}  // namespace

AccountStore::AccountStore(const QString& folder, const QString& account)
    : account_(account.toLower()), file_(fileFor(folder, account)) {}

QString AccountStore::fileFor(const QString& folder, const QString& account) {
  const QByteArray name = QUrl::toPercentEncoding(account.toLower(), "@._-");
  // "." and ".." stay harmless behind the suffix.
  return folder + "/" + QString::fromLatin1(name) + ".json";
}

const gui::ContactInfo* AccountStore::contact(const QString& jid) const {
  for (const gui::ContactInfo& c : contacts_)
    if (c.jid.compare(jid, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

void AccountStore::putContact(const gui::ContactInfo& contact) {
  for (gui::ContactInfo& c : contacts_) {
    if (c.jid.compare(contact.jid, Qt::CaseInsensitive) == 0) {
      c = contact;
      return;
    }
  }
  contacts_ << contact;
  // What the person wrote before joining the list is now a contact's history.
  const QString key = contact.jid.toLower();
  const QList<gui::ChatMessageInfo> before = strangers_.take(key);
  if (!before.isEmpty()) {
    QList<gui::ChatMessageInfo>& list = chats_[key];
    list = before + list;
    while (list.size() > kMessagesPerPeer) list.removeFirst();
  }
}

bool AccountStore::removeContact(const QString& jid) {
  for (int i = 0; i < contacts_.size(); ++i) {
    if (contacts_[i].jid.compare(jid, Qt::CaseInsensitive) == 0) {
      contacts_.removeAt(i);
      return true;
    }
  }
  return false;
}

QList<gui::ChatMessageInfo> AccountStore::messages(const QString& peer) const {
  const QString key = peer.toLower();
  auto it = chats_.constFind(key);
  return it != chats_.constEnd() ? it.value() : strangers_.value(key);
}

void AccountStore::addMessage(const QString& peer, const gui::ChatMessageInfo& message) {
  const QString key = peer.toLower();
  if (contact(key) || chats_.contains(key)) {
    QList<gui::ChatMessageInfo>& list = chats_[key];
    list << message;
    while (list.size() > kMessagesPerPeer) list.removeFirst();
    return;
  }
  if (!strangers_.contains(key) && strangers_.size() >= kStrangers) {
    // Room for a new one: the person heard from longest ago goes.
    auto oldest = strangers_.begin();
    for (auto it = strangers_.begin(); it != strangers_.end(); ++it)
      if (it.value().last().time < oldest.value().last().time) oldest = it;
    strangers_.erase(oldest);
  }
  QList<gui::ChatMessageInfo>& list = strangers_[key];
  list << message;
  while (list.size() > kMessagesPerStranger) list.removeFirst();
}

void AccountStore::addCall(const gui::CallInfo& call) {
  calls_ << call;
  while (calls_.size() > kCalls) calls_.removeFirst();
}

bool AccountStore::removeCall(const gui::CallInfo& call) {
  for (int i = 0; i < calls_.size(); ++i) {
    if (calls_[i].id == call.id && calls_[i].time == call.time) {
      calls_.removeAt(i);
      return true;
    }
  }
  return false;
}

bool AccountStore::load() {
  contacts_.clear();
  chats_.clear();
  strangers_.clear();
  calls_.clear();
  read_ = readJsonFile(file_);
  const QJsonObject& root = read_.root;
  // A section of the wrong kind, or an entry of one, is refused.
  auto section = [this, &root](const char* name, bool list) {
    const QJsonValue v = root.value(QLatin1String(name));
    if (!v.isUndefined() && (list ? !v.isArray() : !v.isObject()))
      read_.problems << QStringLiteral("\"%1\" is of the wrong kind, refused").arg(QLatin1String(name));
    return v;
  };
  auto entry = [this](const QJsonValue& v, const char* name) {
    if (!v.isObject()) read_.problems << QStringLiteral("an entry of \"%1\" is no object, refused").arg(QLatin1String(name));
    return v.isObject();
  };
  for (const QJsonValue& v : section("contacts", true).toArray()) {
    if (!entry(v, "contacts")) continue;
    const QJsonObject o = v.toObject();
    gui::ContactInfo c;
    c.jid = o.value("jid").toString().toLower();
    if (c.jid.isEmpty()) continue;
    c.name = o.value("name").toString();
    c.group = o.value("group").toString();
    c.sip = o.value("sip").toString();
    c.contactType = o.value("type").toInt(gui::ContactXmpp) == gui::ContactSip ? gui::ContactSip : gui::ContactXmpp;
    putContact(c);
  }
  // Contacts' histories first, so that a name in both sections stays one
  // contact's history.
  for (const char* name : {"chats", "strangers"}) {
    const QJsonObject chats = section(name, false).toObject();
    for (auto it = chats.begin(); it != chats.end(); ++it) {
      if (it.key().isEmpty()) continue;
      if (!it.value().isArray()) {
        read_.problems << QStringLiteral("a history in \"%1\" is no list, refused").arg(QLatin1String(name));
        continue;
      }
      for (const QJsonValue& v : it.value().toArray()) {
        if (!entry(v, name)) continue;
        const QJsonObject o = v.toObject();
        gui::ChatMessageInfo m;
        m.from = o.value("from").toString();
        m.senderName = o.value("name").toString();
        m.text = o.value("text").toString();
        m.time = timeOf(o.value("time"));
        m.chatStatus = gui::ChatNotComposing;
        addMessage(it.key(), m);
      }
    }
  }
  for (const QJsonValue& v : section("calls", true).toArray()) {
    if (!entry(v, "calls")) continue;
    const QJsonObject o = v.toObject();
    gui::CallInfo c;
    c.id = o.value("id").toString();
    c.name = o.value("name").toString();
    c.time = timeOf(o.value("time"));
    c.callType = o.value("type").toString();
    // Files of earlier versions spelt the directions out.
    if (c.callType == "incoming") c.callType = "in";
    if (c.callType == "outgoing") c.callType = "out";
    c.contactType = o.value("contactType").toInt();
    c.extraText = o.value("seconds").toString();
    addCall(c);
  }
  if (!read_.damaged()) return true;
  for (const QString& problem : read_.problems)
    qWarning("agent: account file %s: %s", qPrintable(file_), qPrintable(problem));
  // The damaged file is copied aside before a sound one takes its place.
  if (keepIfDamaged(file_, read_)) {
    qWarning("agent: account file %s kept as %s", qPrintable(file_), qPrintable(read_.keptAs));
    save();
  } else {
    qWarning("agent: no copy of the account file %s could be kept: it is left as it is", qPrintable(file_));
  }
  return false;
}

QString AccountStore::damageMessage() const {
  return ::damageMessage(QCoreApplication::translate("Agent", "account"), file_, read_);
}

AccountStore::Snapshot AccountStore::snapshot() const {
  return Snapshot{account_, contacts_, chats_, strangers_, calls_, read_.replaceable()};
}

bool AccountStore::save() const { return write(file_, snapshot()); }

bool AccountStore::write(const QString& file, const Snapshot& snapshot) {
  if (!snapshot.mayReplace) return false;
  const QString folder = QFileInfo(file).absolutePath();
  makePrivateFolders(folder);
  QJsonArray contacts;
  for (const gui::ContactInfo& c : snapshot.contacts) {
    contacts.append(QJsonObject{{"jid", c.jid}, {"name", c.name}, {"group", c.group},
                                {"sip", c.sip}, {"type", c.contactType}});
  }
  auto histories = [](const QHash<QString, QList<gui::ChatMessageInfo>>& from) {
    QJsonObject chats;
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
      QJsonArray list;
      for (const gui::ChatMessageInfo& m : it.value())
        list.append(QJsonObject{{"from", m.from}, {"name", m.senderName}, {"text", m.text},
                                {"time", timeText(m.time)}});
      chats.insert(it.key(), list);
    }
    return chats;
  };
  QJsonArray calls;
  for (const gui::CallInfo& c : snapshot.calls)
    calls.append(QJsonObject{{"id", c.id}, {"name", c.name}, {"time", timeText(c.time)},
                             {"type", c.callType}, {"contactType", c.contactType},
                             {"seconds", c.extraText}});
  const QJsonObject root{{"account", snapshot.account}, {"contacts", contacts}, {"chats", histories(snapshot.chats)},
                         {"strangers", histories(snapshot.strangers)}, {"calls", calls}};
  return writeJsonFile(file, root);
}
