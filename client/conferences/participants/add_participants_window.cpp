/*
 * Builds the window that collects people for a conference and passes the choice on in one of two
 * ways. The scene and addTypedParty() both work on invited_, which holds the choice until the
 * window is done. sendInvitationToUsers() then hands the jids to the agent, while
 * updateConferenceSchedule() emits them to whoever opened the window. Both end by closing it.
 */
#include "client/conferences/participants/add_participants_window.h"

#include <QDebug>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTime>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/helpers.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/contacts/avatar_provider.h"
#include "client/contacts/invited_users_model.h"
#include "client/contacts/roster_model.h"

AddParticipantsWindow::AddParticipantsWindow() : invited_(new InvitedUsersModel(this)) {
  // The QML engine takes ownership of the provider, so it is not deleted here.
  engine()->addImageProvider(QStringLiteral("avatars"), new AvatarProvider);
  // Context properties are set before setSource(), since the scene's bindings look these names up
  // while it loads.
  QQmlContext* context = rootContext();
  context->setContextProperty("rosterModel", RosterModel::instance());
  context->setContextProperty(
      "rosterWindow", static_cast<QObject*>(WindowsController::instance()->window(WindowsController::Roster)));
  context->setContextProperty("invitedUsersModel", invited_);
  context->setContextProperty("model", this);
  // This is the starting mode; ConferenceUsersListModel::showAddParticipantsWindow() replaces it
  // after construction.
  context->setContextProperty("mode", QStringLiteral("conference_going"));
  setSource(QUrl(getResourceUrl("/conferences/AddParticipantsWindow.qml")));
  setGeometry(100, 100, 950, 700);
  setMinimumSize(311, 260);
  setResizeMode(QQuickView::SizeRootObjectToView);
  onLanguageChanged();
  connect(this, &BaseDeclarativeView::languageChanged, this, &AddParticipantsWindow::onLanguageChanged);
}

void AddParticipantsWindow::onLanguageChanged() { setTitle(tr("Add participants - Parlavo Desk")); }

QPair<QString, QString> AddParticipantsWindow::typedParty(const QString& text) {
  const bool hasScheme = text.contains(QLatin1String("sip:")) || text.contains(QLatin1String("h323:"));
  return {hasScheme ? text : QStringLiteral("sip:") + text, QStringLiteral("SIP/h323:  ") + text};
}

void AddParticipantsWindow::addTypedParty(QString text) {
  const auto party = typedParty(text);
  invited_->addUser(party.first, party.second);
}

void AddParticipantsWindow::sendInvitationToUsers() {
  const QStringList jids = invited_->getUsersList();
  qDebug() << "GUI: Invited users =" << jids;
  agentApi()->inviteToConference(jids, true);
  PopUpController::instance()->addInfoWidget(
      tr("An invitation to the conference has been sent to the chosen users. As soon as the invitation is accepted "
         "by them, they will appear in the list of conference participants."),
      QString(), QString(), QTime::currentTime());
  close();
}

void AddParticipantsWindow::updateConferenceSchedule() {
  // The list goes out before close(), because the listening model lets go of this window once it
  // is hidden.
  emit usersListChanged(invited_->getUsersList());
  close();
}
