#include "client/app/shell/windows/agent_window.h"

#include <QWindow>

void AgentWindow::hide() {
  if (!isWidgetCreated()) return;
  if (QWindow* view = getWidget()) view->hide();
}

void AgentWindow::close() {
  if (!isWidgetCreated()) return;
  if (QWindow* view = getWidget()) view->close();
}
