#pragma once
// The settings window object (window type 12): holder of the settings view
// and the route through which the option cache writes and reads option sets.
// The settings side derives from it and supplies the view.

#include "client/app/agent/gui_records.h"
#include "client/app/agent_options.h"
#include "client/app/shell/windows/agent_window.h"

class SetupWindow : public AgentWindow, public OptionsGateway {
  Q_OBJECT

 public:
  SetupWindow();
  ~SetupWindow() override;

  QWindow* getWidget() override { return view_; }
  bool isWidgetCreated() override { return view_ != nullptr; }

  void setOptions(const gui::OptionsHash& options) override;
  void getOptions(gui::OptionsHash& options) override;

 signals:
  void optionsChanged();

 protected:
  // The settings view; its display() slot follows the action "settingsID".
  void setView(QWindow* view);

 private:
  QWindow* view_ = nullptr;
};
