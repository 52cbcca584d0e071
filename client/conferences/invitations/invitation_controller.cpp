/*
 * Turns the agent's invitation and removal notices into a set of open InvitationWindows, one per
 * jid, and keeps the ringer and the notifications in step with it. windows_ owns the windows, so
 * each path that closes one takes it out of the map before deleting it. A window leaves through
 * its own finished signal, the agent's removal notice or closeAll, and followRinging then decides
 * whether the ringing goes on.
 */
#include "client/conferences/invitations/invitation_controller.h"

#include <QCoreApplication>
#include <QPointer>
#include <cstdlib>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/app/singletons.h"
#include "client/communication/notifications/notification_controller.h"
#include "client/communication/notifications/ringer.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/invitations/invitation_window.h"
#include "client/conferences/list/conference_list_model.h"

namespace {

QPointer<InvitationController> g_instance;

// A repeated invitation moving neither time by a minute or more is no news.
bool sameTimes(const QDateTime& keptStart, const QDateTime& keptStop, const gui::ConferenceInfo& info) {
  // Compares whole seconds in both directions: a start moved by 59 seconds counts as the same, one
  // moved by 60 does not. Both start and stop have to match.
  return std::llabs(keptStart.secsTo(info.start)) <= 59 && std::llabs(keptStop.secsTo(info.stop)) < 60;
}

}  // namespace

InvitationController* InvitationController::instance() {
  if (!g_instance) {
    // The application as parent destroys the controller at the exit; g_instance then turns null,
    // which the activation callback tests.
    g_instance = new InvitationController(QCoreApplication::instance());
    registerSingleton(g_instance);
  }
  return g_instance;
}

InvitationController::InvitationController(QObject* parent) : QObject(parent), ringer_(new Ringer(this)) {
  if (AgentApi* agent = agentApi()) {
    connect(agent, &AgentApi::notifyIncomingConference, this, &InvitationController::incomingConference);
    connect(agent, &AgentApi::notifyConferenceRemoved, this, &InvitationController::closeInvitation);
  }
  NotificationController::setConferenceActivation([](const QString& jid) {
    if (g_instance) g_instance->activate(jid);
  });
}

InvitationController::~InvitationController() {
  NotificationController::setConferenceActivation(nullptr);
  const QMap<QString, InvitationWindow*> windows = windows_;
  windows_.clear();
  qDeleteAll(windows);
}

void InvitationController::incomingConference(const gui::ConferenceInfo& info, const gui::ContactInfo&) {
  ConferenceListModel* list = ConferenceListModel::instance();
  bool show = true;
  if (Conference* listed = list->getConference(info.jid)) {
    // Copied before updateConference is given the new record; read afterwards, the times could
    // already be the new ones and the comparison would say nothing.
    const QDateTime keptStart = listed->getTimeStart(), keptStop = listed->getTimeStop();
    list->updateConference(info);
    Proxy::instance()->getMaterialList(info.jid);
    auto* communication = qobject_cast<CommunicationWindowBase*>(
        WindowsController::instance()->window(WindowsController::Communication));
    if (communication && communication->getConference() == listed) show = false;
    if (sameTimes(keptStart, keptStop, info)) show = false;
  }
  // An open window takes the new record even when show is false, so its times follow a small
  // change as well.
  if (InvitationWindow* window = windows_.value(info.jid)) {
    window->proceedConfInvitation(info);
    return;
  }
  if (!show) return;
  auto* window = new InvitationWindow(info);
  connect(window, &InvitationWindow::finished, this, &InvitationController::widgetClose);
  windows_.insert(info.jid, window);
  NotificationController::instance()->notificateAboutConference(info.jid);
  followRinging();
}

void InvitationController::closeInvitation(const QString& confJid) {
  InvitationWindow* window = windows_.value(confJid);
  if (!window) return;
  NotificationController::instance()->stopNotificateAboutConference(confJid);
  windows_.remove(confJid);
  delete window;
  followRinging();
}

// Deleted later: the window is still emitting.
void InvitationController::widgetClose() {
  auto* window = qobject_cast<InvitationWindow*>(sender());
  // sender() is null outside a signal call, and key() gives an empty key for a window no longer in
  // the map. The test below catches both, so a second finished signal from the same window does
  // nothing.
  const QString jid = window ? windows_.key(window) : QString();
  if (!window || !windows_.contains(jid) || windows_.value(jid) != window) return;
  windows_.remove(jid);
  NotificationController::instance()->stopNotificateAboutConference(jid);
  window->deleteLater();
  followRinging();
}

void InvitationController::activate(const QString& confJid) {
  InvitationWindow* window = windows_.value(confJid);
  if (!window) return;
  if (window->view()) window->view()->showActivate();
  NotificationController::instance()->notificateAboutConference(confJid);
}

void InvitationController::closeAll() {
  // Works on a copy with the map already empty, so nothing called during the deletion can find a
  // window that is about to go.
  const QMap<QString, InvitationWindow*> windows = windows_;
  windows_.clear();
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    NotificationController::instance()->stopNotificateAboutConference(it.key());
    delete it.value();
  }
  followRinging();
}

void InvitationController::followRinging() {
  // Looks at the map as it is now, so it has to be called after the change. With two windows open,
  // closing one keeps the ringing on and closing the second stops it.
  if (windows_.isEmpty())
    ringer_->stop();
  else
    ringer_->start();
}
