/*
 * Sends the contacts gathered in invited_ to the agent as members of the named group.
 */
#include "client/contacts/create_group_window.h"

#include <QQmlEngine>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/contacts/avatar_provider.h"
#include "client/contacts/invited_users_model.h"

CreateGroupWindow::CreateGroupWindow() : invited_(new InvitedUsersModel(this)) {
  // The QML engine takes ownership of the provider, so it is not deleted here.
  engine()->addImageProvider(QStringLiteral("avatars"), new AvatarProvider);
  setGeometry(QRect());
}

void CreateGroupWindow::createGroup(QString name) {
  // Without an agent the request is dropped and the picked list stays as it was.
  if (AgentApi* agent = agentApi()) agent->addContactsToGroup(name, invited_->getUsersList());
}
