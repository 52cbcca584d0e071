#include "client/app/shell/windows/connection_window.h"

#include <QQmlContext>
#include <QQuickItem>

#include "client/app/agent/agent_api.h"
#include "client/app/agent/password_scrambling.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/helpers.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/scene/base_declarative_view.h"

ConnectionSetupWindow::ConnectionSetupWindow() : view_(new BaseDeclarativeView) {
  view_->setFlag(Qt::WindowStaysOnTopHint, true);
  connect(view_, SIGNAL(languageChanged()), this, SLOT(onLanguageChanged()));
  onLanguageChanged();
  view_->setMinimumSize(571, 400);
  view_->setGeometry(getCentralRect(571, 400));
  view_->setResizeMode(QQuickView::SizeRootObjectToView);
  connect(view_, SIGNAL(isShown()), this, SLOT(onBaseShown()));
  view_->rootContext()->setContextProperty("connectionSetupWindow", this);
  view_->setSource(QUrl(getResourceUrl("/connectionSetup.qml")));

  connect(AgentActions::instance()->getAction("connectionSettingsID"), SIGNAL(triggered()), view_,
          SLOT(show()));
  connect(agentApi(),
          SIGNAL(notifyConnectionSettings(const gui::ConnectionSettingsInfo&, bool)), this,
          SLOT(notifyConnectionSettings(gui::ConnectionSettingsInfo, bool)));
}

ConnectionSetupWindow::~ConnectionSetupWindow() { delete view_; }

QWindow* ConnectionSetupWindow::getWidget() { return view_; }

void ConnectionSetupWindow::onLanguageChanged() {
  view_->setTitle(tr("Connection settings") + " - Parlavo Desk");
}

void ConnectionSetupWindow::onBaseShown() { agentApi()->requestConnectionSettings(); }

void ConnectionSetupWindow::setConnectionSettings(const gui::ConnectionSettingsInfo& info) {
  gui::OptionsHash& loaded = AgentOptions::instance()->loadedOptions();
  loaded.insert("connection.domain", info.server);
  loaded.insert("connection.domain.port", info.serverPort);
  loaded.insert("connection.proxy.server", info.proxy);
  loaded.insert("connection.proxy.server.port", info.proxyPort);
  loaded.insert("connection.proxy.login", info.proxyLogin);
  loaded.insert("connection.proxy.encodePassword", info.proxyPassword);
  loaded.insert("connection.compress", info.compress);
  loaded.insert("connection.reconnect", info.reconnect);
  loaded.insert("connection.encrypt", info.encrypt);
  loaded.insert("connection.cookies", info.cookies);

  QQuickItem* root = view_->rootObject();
  if (!root) return;
  root->setProperty("server", info.server);
  root->setProperty("serverPort", QString::number(info.serverPort));
  root->setProperty("proxy", info.proxy);
  root->setProperty("proxyPort", QString::number(info.proxyPort));
  root->setProperty("login", info.proxyLogin);
  root->setProperty("password", info.proxyLogin.isEmpty()
                                    ? QString()
                                    : decodePassword(info.proxyPassword, proxyPasswordKey()));
  root->setProperty("compress", info.compress);
  root->setProperty("reconnect", info.reconnect);
  root->setProperty("encrypt", info.encrypt);
  root->setProperty("cookies", info.cookies);
}

void ConnectionSetupWindow::notifyConnectionSettings(gui::ConnectionSettingsInfo info,
                                                     bool resOk) {
  setConnectionSettings(info);
  if (resOk) {
    view_->hide();
  } else {
    view_->setWaiting(false);
    view_->setEnabled(true);
    view_->show();
  }
}

void ConnectionSetupWindow::save() {
  gui::ConnectionSettingsInfo info;
  QQuickItem* root = view_->rootObject();
  if (!root) return;
  info.server = root->property("server").toString();
  info.serverPort = root->property("serverPort").toString().toInt();
  info.proxy = root->property("proxy").toString();
  info.proxyPort = root->property("proxyPort").toString().toInt();
  info.proxyLogin = root->property("login").toString();
  info.proxyPassword = info.proxyLogin.isEmpty()
                           ? QString()
                           : encodePassword(root->property("password").toString(), proxyPasswordKey());
  info.compress = root->property("compress").toBool();
  info.reconnect = root->property("reconnect").toBool();
  info.encrypt = root->property("encrypt").toBool();
  info.cookies = root->property("cookies").toBool();
  agentApi()->setConnectionSettings(info);
  view_->setWaiting(true);
  view_->setDisabled(true);
}
