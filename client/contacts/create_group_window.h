#pragma once
// Behind the create-group panel: the picked contacts and the request that
// puts them into the new group.

#include "client/app/shell/scene/base_declarative_view.h"

class InvitedUsersModel;

class CreateGroupWindow : public BaseDeclarativeView {
  Q_OBJECT

 public:
  CreateGroupWindow();
  InvitedUsersModel* invitedUsersModel() const { return invited_; }

 public slots:
  void createGroup(QString name);

 private:
  InvitedUsersModel* invited_;
};
