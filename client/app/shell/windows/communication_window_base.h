#pragma once
// What the shell needs of the communication window (window type 11).

#include <QObject>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/agent_window.h"

class CommunicationWindowBase : public AgentWindow {
  Q_OBJECT

 public:
  explicit CommunicationWindowBase(QObject* parent = nullptr) : AgentWindow(parent) {}

  // Closes every communication; asks first when a call or conference is
  // open and answers false when the user keeps it.
  virtual bool closeAllCommunications() = 0;
  // The running conference, or null.
  virtual QObject* getConference() = 0;
  virtual void setSharingWindowInfo(const gui::WindowInfo& info) = 0;
};
