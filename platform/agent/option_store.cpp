#include "platform/agent/option_store.h"

#include "platform/agent/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

OptionStore::OptionStore(const QString& file) : file_(file) {}

QString OptionStore::defaultFile() { return QDir::homePath() + "/.parlavo/parlavorc"; }

gui::OptionsHash OptionStore::defaults() {
  const QString data = QDir::homePath() + "/.parlavo";
  return {
      {"log.path", data + "/logs"},
      {"agent.log.level", "info"},
      {"agent.version", "7.0.0"},
      {"agent.core-version", "7.0.0"},
      {"agent.login.auto", false},
      {"agent.update.auto", false},
      {"gui.language", "English"},
      {"gui.language-list", QStringList{"English"}},
      {"options.appearance.skin-name", "default"},
      {"connection.domain", ""},
      {"connection.domain.port", 5222},
      {"connection.proxy.server", ""},
      {"connection.proxy.server.port", 3128},
      {"connection.proxy.login", ""},
      {"connection.proxy.encodePassword", ""},
      {"connection.compress", true},
      {"connection.reconnect", true},
      {"connection.encrypt", true},
      {"connection.cookies", true},
      {"connection.sip.enable", false},
  };
}

bool OptionStore::load() {
  QJsonObject root;
  if (!readJsonFile(file_, root)) return false;
  values_ = root.value("options").toObject().toVariantHash();
  logins_.clear();
  for (const QJsonValue& entry : root.value("logins").toArray()) {
    const QJsonObject o = entry.toObject();
    logins_ << gui::LoginInfo{o.value("login").toString(), o.value("password").toString()};
  }
  return true;
}

bool OptionStore::save() const {
  QJsonArray logins;
  for (const gui::LoginInfo& login : logins_)
    logins.append(QJsonObject{{"login", login.login}, {"password", login.password}});
  const QJsonObject root{{"options", QJsonObject::fromVariantHash(values_)}, {"logins", logins}};
  return writeJsonFile(file_, root);
}

bool OptionStore::contains(const QString& key) const {
  return values_.contains(key) || defaults().contains(key);
}

QVariant OptionStore::value(const QString& key) const {
  auto it = values_.constFind(key);
  if (it != values_.constEnd()) return it.value();
  return defaults().value(key);
}

void OptionStore::setValue(const QString& key, const QVariant& value) { values_.insert(key, value); }

void OptionStore::remove(const QString& key) { values_.remove(key); }

QStringList OptionStore::keys() const {
  QStringList all = values_.keys();
  for (const QString& key : defaults().keys())
    if (!values_.contains(key)) all << key;
  return all;
}
