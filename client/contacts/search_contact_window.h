#pragma once
// The contact search form (window type 8): it has no view of its own and
// installs itself into the contact list's view, whose side panel runs it.

#include "client/app/shell/windows/agent_window.h"

class BaseDeclarativeView;

class SearchContactWindow : public AgentWindow {
  Q_OBJECT

 public:
  SearchContactWindow() = default;
  QWindow* getWidget() override { return nullptr; }
  bool isWidgetCreated() override { return false; }

  void setAccount(const QString& account) { account_ = account; }
  QString account() const { return account_; }
  void setContext(BaseDeclarativeView* view);
  // The search source code for a source name.
  static int contactTypeOf(const QString& type);

  Q_INVOKABLE void sendSearchInfo(QString type, QString account, QString phone, QString email,
                                  QString fullName, QString country, QString city, QString nickName);

 private:
  QString account_;
};
