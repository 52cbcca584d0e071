#include "client/app/shell/shell_startup.h"

#include <QAction>

#include "client/app/agent_options.h"
#include "client/app/application.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/hardware_wizard_window_base.h"
#include "client/app/shell/actions/hot_keys.h"
#include "client/app/shell/scene/proxy.h"
#include "client/app/shell/windows/roster_window_base.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/actions/status_presets.h"
#include "client/app/shell/windows/windows_controller.h"

void createActions(AgentApplication& app) {
  AgentOptions* options = AgentOptions::instance();
  auto* shortcuts = new Shortcuts(options);
  QObject::connect(options, SIGNAL(optionChanged(const QString&, const QVariant&)), shortcuts,
                   SLOT(onOptionsChanged(const QString&, const QVariant&)));
  shortcuts->readFromOptions(options->loadedOptions());
  Shortcuts::setCurrent(shortcuts);
  StatusControl::instance()->init();
  QObject::connect(AgentActions::instance()->getAction("restoreActID"), &QAction::triggered, &app,
                   &AgentApplication::slotShowUp);
  QObject::connect(&app, &AgentApplication::showUpRequested, &app, &showUpClient);
  QObject::connect(&app, &AgentApplication::exitRequested, &app,
                   [] { Proxy::instance()->exit(); });
  QObject::connect(&app, &AgentApplication::scriptedExitRequested, &app,
                   [] { Proxy::instance()->exitWithoutAsking(); });
}

void buildWindows() {
  registerShellWindows();
  WindowsController::instance()->buildWindows();
}

void showUpClient() {
  WindowsController* windows = WindowsController::instance();
  auto* roster = qobject_cast<RosterWindowBase*>(windows->getWindow(WindowsController::Roster));
  if (roster && roster->isSignIn()) {
    roster->show();
    return;
  }
  auto* wizard = qobject_cast<HardwareWizardWindowBase*>(
      windows->getWindow(WindowsController::HardwareWizard));
  if (wizard && wizard->isVisible()) {
    wizard->startWizard();
    return;
  }
  if (AgentWindow* login = windows->getWindow(WindowsController::Login))
    if (auto* view = qobject_cast<BaseDeclarativeView*>(login->getWidget())) view->showActivate();
}
