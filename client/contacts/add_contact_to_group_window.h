#pragma once
// Adds one person to the contact list into a chosen, a new or no group
// (window type 10).

#include <QPointer>
#include <QStringListModel>

#include "client/app/shell/windows/agent_window.h"

class BaseDeclarativeView;

class AddContactToGroupWindow : public AgentWindow {
  Q_OBJECT

 public:
  AddContactToGroupWindow();
  ~AddContactToGroupWindow() override;

  QWindow* getWidget() override;
  bool isWidgetCreated() override { return !view_.isNull(); }

  void addContact(const QString& contact) { contact_ = contact; }
  void setAccount(const QString& account) { account_ = account; }
  void setRosterGroups(const QStringList& groups);
  QStringListModel* groups() const { return groups_; }

  Q_INVOKABLE void addToGroup(QString group) const;

 private slots:
  void onLanguageChanged();

 private:
  void createView();

  QPointer<BaseDeclarativeView> view_;
  QString contact_;
  QString account_;
  QStringListModel* groups_;
};
