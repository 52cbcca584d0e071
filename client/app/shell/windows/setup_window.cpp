#include "client/app/shell/windows/setup_window.h"

#include <QWindow>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"

SetupWindow::SetupWindow() { AgentOptions::instance()->setGateway(this); }

SetupWindow::~SetupWindow() {
  AgentOptions::instance()->setGateway(nullptr);
  if (view_) view_->deleteLater();
}

void SetupWindow::setView(QWindow* view) {
  view_ = view;
  if (view_ && view_->metaObject()->indexOfSlot("display()") >= 0)
    connect(AgentActions::instance()->getAction("settingsID"), SIGNAL(triggered()), view_,
            SLOT(display()));
}

void SetupWindow::setOptions(const gui::OptionsHash& options) {
  agentApi()->setOptions(options);
  emit optionsChanged();
}

void SetupWindow::getOptions(gui::OptionsHash& options) {
  agentApi()->getOptions(options);
  emit optionsChanged();
}
