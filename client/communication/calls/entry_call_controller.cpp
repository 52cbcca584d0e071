#include "client/communication/calls/entry_call_controller.h"

#include <QCoreApplication>
#include <QTimer>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/singletons.h"
#include "client/communication/calls/entry_call_window.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/communication/notifications/ringer.h"
#include "client/contacts/contact_hooks.h"

namespace {
QPointer<EntryCallController> g_instance;
}

EntryCallController* EntryCallController::instance() {
  if (!g_instance) {
    g_instance = new EntryCallController(QCoreApplication::instance());
    registerSingleton(g_instance);
  }
  return g_instance;
}

EntryCallController::EntryCallController(QObject* parent)
    : QObject(parent), ringer_(new Ringer(this)) {
  connect(agentApi(), &AgentApi::notifyIncomingCall, this, &EntryCallController::incomingCall);
}

EntryCallController::~EntryCallController() {
  for (const QPointer<EntryCallWindow>& w : windows_) delete w.data();
}

void EntryCallController::incomingCall(const QString& jid, const gui::ContactInfo& caller) {
  QPointer<EntryCallWindow>& window = windows_[jid];
  if (!window) window = new EntryCallWindow(jid, caller);
  window->showEntryCall();
  NotificationController::instance()->notificateAboutCall(caller.jid);
  // A call already running is never ended by itself: the new one rings.
  ContactCommunications* comms = ContactCommunications::current();
  if (!AgentOptions::instance()
           ->getOption(QStringLiteral("options.ui.incoming-call.auto-popup"))
           .toBool() ||
      (comms && comms->hasCall())) {
    updateRinging();
    return;
  }
  // Answered as the window's own Answer button does, once this call is told.
  QPointer<EntryCallWindow> answering = window;
  QTimer::singleShot(0, this, [answering] {
    if (answering) answering->onBtAnswerClicked();
  });
}

void EntryCallController::updateRinging() {
  bool shown = false;
  for (const QPointer<EntryCallWindow>& w : qAsConst(windows_))
    if (w && w->view() && w->view()->isVisible()) shown = true;
  if (shown)
    ringer_->start();
  else
    ringer_->stop();
}

void EntryCallController::activate(const QString& jid) {
  for (const QPointer<EntryCallWindow>& window : qAsConst(windows_)) {
    if (!window || window->getIncomingJid() != jid) continue;
    window->showEntryCall();
    NotificationController::instance()->notificateAboutCall(jid);
    updateRinging();
    return;
  }
}

// Deleted later: the window's own Answer button comes here.
void EntryCallController::closeInvitation(const QString& jid) {
  if (!windows_.contains(jid)) return;
  QPointer<EntryCallWindow> window = windows_.take(jid);
  if (!window) return;
  window->hideEntryCall();
  NotificationController::instance()->stopNotificateAboutCall(window->getIncomingJid());
  window->deleteLater();
  updateRinging();
}

void EntryCallController::closeAll() {
  const QMap<QString, QPointer<EntryCallWindow>> windows = windows_;
  windows_.clear();
  for (const QPointer<EntryCallWindow>& window : windows) {
    if (!window) continue;
    window->hideEntryCall();
    NotificationController::instance()->stopNotificateAboutCall(window->getIncomingJid());
    window->deleteLater();
  }
  ringer_->stop();
}
