#pragma once
// What the shell needs of the contact-list window (window type 4). The
// contact list derives from this and registers itself with the registry.

#include <QString>
#include <QStringList>
#include <QVariant>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/agent_window.h"

class RosterWindowBase : public AgentWindow {
  Q_OBJECT

 public:
  explicit RosterWindowBase(QObject* parent = nullptr) : AgentWindow(parent) {}

  // True while the user is signed in.
  virtual bool isSignIn() = 0;
  // The own status the agent last confirmed; 0 is offline.
  virtual gui::AccountStatus currentStatus() = 0;
  // Sends status 0; the agent's confirmation comes back as statusChanged().
  virtual void setOfflineStatus() = 0;
  virtual void startCall(const QString& id) = 0;
  virtual void createConference(const QString& jid) = 0;
  virtual void addUsersToConference(QStringList& jids) = 0;

 public slots:
  virtual void show() = 0;

 signals:
  void statusChanged();
};
