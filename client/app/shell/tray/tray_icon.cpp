#include "client/app/shell/tray/tray_icon.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include "client/app/agent_options.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/helpers.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/tray/dock.h"
#include "client/app/shell/tray/tray_pictures.h"
#include "client/app/singletons.h"

namespace {
SystemTrayControl* g_instance = nullptr;
}

SystemTrayControl* SystemTrayControl::instance() {
  if (!g_instance) {
    g_instance = new SystemTrayControl(qApp);
    registerSingleton(g_instance);
  }
  return g_instance;
}

void SystemTrayControl::release() { delete g_instance; }

SystemTrayControl::SystemTrayControl(QObject* parent)
    : QObject(parent), tray_(new QSystemTrayIcon(this)), menu_(new QMenu), timer_(new QTimer(this)) {
  tray_->setContextMenu(menu_);
  setToolTip(tr("Parlavo Desk"));
  connect(timer_, &QTimer::timeout, this, &SystemTrayControl::onAnimationTimeout);
  connect(tray_, &QSystemTrayIcon::activated, this, &SystemTrayControl::trayActivated);
}

SystemTrayControl::~SystemTrayControl() {
  if (g_instance == this) g_instance = nullptr;
  delete status_menu_;
  delete menu_;
}

void SystemTrayControl::setToolTip(const QString& text) {
  tool_tip_ = text;
  refreshToolTip();
}

void SystemTrayControl::refreshToolTip() {
  const QString badge = MacDock::badge();
  tray_->setToolTip(badge.isEmpty() ? tool_tip_ : tool_tip_ + QLatin1Char('\n') + badge);
}

void SystemTrayControl::setIconByStatus(int status) {
  setIconByStatus(static_cast<gui::AccountStatus>(status));
}

void SystemTrayControl::setIconByStatus(gui::AccountStatus status) {
  status_icon_ = tray_pictures::statusIcon(status);
  tray_->setIcon(status_icon_);
  // Where the desktop has no tray there is nothing to show the icon in.
  tray_->setVisible(QSystemTrayIcon::isSystemTrayAvailable());
  status_ = status;
  setToolTip(QStringLiteral("Parlavo (") + statusToString(status) + QLatin1Char(')'));
}

void SystemTrayControl::setIconByNotification(int status) {
  if (status == notification_) return;
  notification_ = status;
  qDebug() << "GUI: SystemTrayControl is going to start notificate";
  timer_->start(500);
}

void SystemTrayControl::setInterval(int ms) {
  if (timer_->interval() != ms) timer_->setInterval(ms);
}

void SystemTrayControl::onAnimationTimeout() {
  AgentProxyOptions* options = AgentProxyOptions::instance();
  if (!options->isVisualEffectsTurnOn()) {
    noVisualEffects();
  } else if (options->isVisualEffectsBlinking()) {
    blink();
    setInterval(500);
  } else if (options->isVisualEffectsColorChange()) {
    slowColorChange();
    setInterval(100);
  } else {
    qDebug() << "GUI: SystemControl: NO ANIMATION";
  }
}

void SystemTrayControl::noVisualEffects() {
  tray_->setIcon(QIcon(tray_pictures::notificationPicture(notification_)));
}

void SystemTrayControl::blink() {
  if (blink_phase_) {
    tray_->setIcon(QIcon());
    blink_phase_ = false;
  } else {
    tray_->setIcon(QIcon(tray_pictures::notificationPicture(notification_)));
    blink_phase_ = true;
  }
}

void SystemTrayControl::slowColorChange() {
  qDebug() << "GUI: SystemControl: SLOW COLOR CHANGE ";
  color_level_ += color_step_;
  if (color_level_ <= 0 || color_level_ >= 100) color_step_ = -color_step_;
  const QPixmap note = tray_pictures::notificationPicture(notification_);
  QPixmap picture = tray_pictures::statusPicture(status_);
  if (picture.isNull()) picture = note;
  if (!picture.isNull() && !note.isNull()) {
    QPainter painter(&picture);
    painter.setOpacity(color_level_ / 100.0);
    painter.drawPixmap(note.rect(), note);
  }
  tray_->setIcon(QIcon(picture));
}

void SystemTrayControl::trayActivated(QSystemTrayIcon::ActivationReason reason) {
  const bool doubleClickOpens =
      AgentOptions::instance()->getOption("options.ui.systemtray.use-double-click").toBool();
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      if (!doubleClickOpens) emit trayIconDoubleClicked();
      timer_->stop();
      tray_->setIcon(status_icon_);
      emit trayIconClicked();
      break;
    case QSystemTrayIcon::DoubleClick:
      if (doubleClickOpens) emit trayIconDoubleClicked();
      break;
    case QSystemTrayIcon::Context:
      menu_->popup(tray_->geometry().center());
      break;
    default:
      break;
  }
}

void SystemTrayControl::stopIndication() {
  timer_->stop();
  tray_->setIcon(status_icon_);
}

void SystemTrayControl::startAnimation() { timer_->start(500); }
void SystemTrayControl::stopAnimation() { timer_->stop(); }

void SystemTrayControl::showLoginMenu() {
  AgentActions* actions = AgentActions::instance();
  menu_->clear();
  menu_->addAction(actions->getAction("restoreActID"));
  menu_->addAction(actions->getAction("exitProgramID"));
}

void SystemTrayControl::showRosterMenu() {
  AgentActions* actions = AgentActions::instance();
  delete status_menu_;
  status_menu_ = new QMenu(tr("Set status"));
  menu_->clear();
  menu_->addMenu(status_menu_);
  menu_->addAction(actions->getAction("restoreActID"));
  menu_->addAction(actions->getAction("signOutID"));
  menu_->addAction(actions->getAction("exitProgramID"));
  for (const char* id : {"onlineID", "awayID", "dndID", "offlineID"})
    status_menu_->addAction(actions->getAction(id));
}

void SystemTrayControl::onLanguageChanged() {
  setToolTip(QStringLiteral("Parlavo Desk (") +
             statusToString(static_cast<gui::AccountStatus>(status_)) + QLatin1Char(')'));
  if (status_menu_) status_menu_->setTitle(tr("Set status"));
}

void SystemTrayControl::showMessage(QString title, QString message) {
  tray_->showMessage(title, message, QSystemTrayIcon::Information, 10000);
}

void SystemTrayControl::hide() { tray_->hide(); }

QRect SystemTrayControl::geometry() const { return tray_->geometry(); }
