#pragma once
// What the shell needs of the hardware wizard (window type 15).

#include "client/app/shell/windows/agent_window.h"

class HardwareWizardWindowBase : public AgentWindow {
  Q_OBJECT

 public:
  explicit HardwareWizardWindowBase(QObject* parent = nullptr) : AgentWindow(parent) {}

  // True while the wizard was started and not yet closed.
  virtual bool isVisible() = 0;
  // Marks it running and shows its view.
  virtual void startWizard() = 0;
};
