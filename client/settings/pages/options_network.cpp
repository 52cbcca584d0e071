#include "client/settings/pages/options_network.h"

#include <QtQml>

#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_options.h"

namespace {
const char kProxyPassword[] = "connection.proxy.encodePassword";
const char kSipPassword[] = "connection.sip.encodePassword";
}  // namespace

OptionsNetwork::OptionsNetwork(QQuickItem* parent) : SimpleOptionsPage(parent) {
  qmlRegisterType<OptionsNetwork>("OptionsNetwork", 1, 0, "OptionsNetwork");
}

QStringList OptionsNetwork::keys() const {
  return {"connection.domain",
          "connection.proxy.server",
          "connection.proxy.server.port",
          "connection.proxy.login",
          kProxyPassword,
          "connection.sip.server",
          "connection.sip.login",
          kSipPassword,
          "connection.compress",
          "connection.reconnect",
          "connection.encrypt",
          "connection.cookies"};
}

QList<QPair<QString, QVariant>> OptionsNetwork::defaults() const {
  return {{"connection.compress", true},
          {"connection.reconnect", true},
          {"connection.encrypt", true},
          {"connection.cookies", true},
          {"call.video_max_kbps", 0}};
}

QString OptionsNetwork::getProxyPassword() const {
  return decodePassword(getOption(kProxyPassword).toString(), proxyPasswordKey());
}

QString OptionsNetwork::getSipPassword() const {
  return decodePassword(getOption(kSipPassword).toString(), sipPasswordKey());
}

void OptionsNetwork::setProxyPassword(const QString& password) {
  optionsChanged(kProxyPassword, encodePassword(password, proxyPasswordKey()));
}

void OptionsNetwork::setSipPassword(const QString& password) {
  optionsChanged(kSipPassword, encodePassword(password, sipPasswordKey()));
}

void OptionsNetwork::apply(const QString& className) {
  if (!isMe(className)) return;
  qDebug().noquote() << "OPTIONS SERVER PORT = " +
                            AgentOptions::instance()->getOption("connection.proxy.server.port").toString();
}

void OptionsNetwork::cancel() {
  qDebug("GUI: OptionsNetwork CANCEL");
  SimpleOptionsPage::cancel();
}
