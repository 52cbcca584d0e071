#pragma once
// The connection setup window (window type 2): asks the agent for the
// server and proxy settings whenever it is shown and sends the edited
// record back. The proxy password travels only in scrambled form.

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/agent_window.h"

class BaseDeclarativeView;

class ConnectionSetupWindow : public AgentWindow {
  Q_OBJECT

 public:
  ConnectionSetupWindow();
  ~ConnectionSetupWindow() override;

  QWindow* getWidget() override;
  BaseDeclarativeView* view() const { return view_; }

  Q_INVOKABLE void save();
  // Writes the record into the option cache and the scene.
  void setConnectionSettings(const gui::ConnectionSettingsInfo& info);

 public slots:
  void notifyConnectionSettings(gui::ConnectionSettingsInfo info, bool resOk);
  void onBaseShown();
  void onLanguageChanged();

 private:
  BaseDeclarativeView* view_;
};
