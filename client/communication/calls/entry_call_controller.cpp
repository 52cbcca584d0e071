#include "client/communication/calls/entry_call_controller.h"

#include <QCoreApplication>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/singletons.h"
#include "client/communication/calls/entry_call_window.h"
#include "client/communication/notifications/notification_controller.h"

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

EntryCallController::EntryCallController(QObject* parent) : QObject(parent) {
  connect(agentApi(), &AgentApi::notifyIncomingCall, this, &EntryCallController::incomingCall);
}

EntryCallController::~EntryCallController() {
  for (const QPointer<EntryCallWindow>& w : windows_) delete w.data();
}

void EntryCallController::incomingCall(const QString& jid, const gui::ContactInfo& caller) {
  QPointer<EntryCallWindow>& window = windows_[jid];
  if (!window) window = new EntryCallWindow(jid, caller);
  window->showEntryCall();
  NotificationController::instance()->notificateAboutCall(jid);
}

void EntryCallController::activate(const QString& jid) {
  EntryCallWindow* window = windows_.value(jid);
  if (!window) return;
  window->showEntryCall();
  NotificationController::instance()->notificateAboutCall(jid);
}

void EntryCallController::closeInvitation(const QString& jid) {
  QPointer<EntryCallWindow> window = windows_.take(jid);
  if (window) {
    window->hideEntryCall();
    window->deleteLater();
  }
  NotificationController::instance()->stopNotificateAboutCall(jid);
}
