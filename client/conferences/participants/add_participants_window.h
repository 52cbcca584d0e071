#pragma once
// Picking more people for a conference: contacts from the tree or typed SIP
// and H.323 addresses. "conference_going" invites them to the running
// conference; "conference_edit" hands them to the list being edited.

#include <QStringList>

#include "client/app/shell/scene/base_declarative_view.h"

class InvitedUsersModel;

class AddParticipantsWindow : public BaseDeclarativeView {
  Q_OBJECT

 public:
  AddParticipantsWindow();

  InvitedUsersModel* invitedUsers() const { return invited_; }
  // The party a typed address names: "sip:" added unless it holds "sip:" or
  // "h323:"; the name "SIP/h323:  " and the text.
  static QPair<QString, QString> typedParty(const QString& text);

  Q_INVOKABLE void sendInvitationToUsers();
  Q_INVOKABLE void updateConferenceSchedule();
  Q_INVOKABLE void onLanguageChanged();
  Q_INVOKABLE void addTypedParty(QString text);

 signals:
  void usersListChanged(QStringList jids);

 private:
  InvitedUsersModel* invited_;
};
