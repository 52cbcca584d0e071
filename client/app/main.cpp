#include <cstdio>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/application.h"
#include "client/app/client_log.h"
#include "client/app/shell/shell_startup.h"
#include "client/app/shell/tray/tray_icon.h"
#include "client/app/shell/windows/shell_windows.h"
#include "client/app/shell/windows/windows_controller.h"
#include "platform/carbon/qt_main_loop_timer.h"
#ifdef LC_HAVE_CONTACTS
#include "client/contacts/contact_windows.h"
#endif
#ifdef LC_HAVE_COMMUNICATION
#include "client/communication/windows/communication_windows.h"
#endif
#ifdef LC_HAVE_SETTINGS
#include "client/settings/window/settings_windows.h"
#endif
#ifdef LC_HAVE_CONFERENCES
#include "client/conferences/conference_windows.h"
#include "client/conferences/sharing/sharing_windows.h"
#endif
#ifdef LC_HAVE_CONFERENCE_WEB
#include "client/conferences/web/conference_web_windows.h"
#endif

int main(int argc, char* argv[]) {
  setupLibraryPaths(argv[0], installedProgramDir());

  AgentApplication app(argc, argv);
  if (!app.shouldContinue()) return 0;
  // Before any scene exists: the scene graph's back-end is fixed by the first.
  if (chooseSceneGraphBackend().startsWith(QLatin1String("software (")))
    fprintf(stderr,
            "Parlavo: no OpenGL on this display: scenes are drawn by the software renderer.\n");

  // The engine's main-thread timers run from this main loop, not from a pump
  // thread of their own; the form lives as long as the process (the engine
  // may remove its timers late in the exit).
  if (!QtMainLoopTimer_InstallInEngine(new tQtMainLoopTimer))
    qWarning("main: no engine library in the program, its main-thread timers run on their own thread");

  if (!bindAgentLibrary(QCoreApplication::applicationDirPath())) return 0;

  AgentOptions::instance()->load();
  LogWrapper* log = LogWrapper::instance();
  createActions(app);

  AgentProxyOptions::instance();
  log->debug("main => AgentProxyOptions()");
#ifdef LC_HAVE_CONTACTS
  registerContactWindows();
#endif
#ifdef LC_HAVE_COMMUNICATION
  registerCommunicationWindows();
#endif
#ifdef LC_HAVE_SETTINGS
  registerSettingsWindows();
#endif
#ifdef LC_HAVE_CONFERENCE_WEB
  registerConferenceWebWindows();
#endif
#ifdef LC_HAVE_CONFERENCES
  registerSharingWindows();
#endif
  buildWindows();
  log->debug("main => buildWindows()");
#ifdef LC_HAVE_CONFERENCES
  installConferenceWindows();
#ifdef LC_HAVE_CONFERENCE_WEB
  setConferenceAppointmentOpener(showConferenceAppointmentWindow);
#endif
#endif

  agentApi()->checkForUpdates();
  log->debug("main => getUpdateInfo()");
  log->debug("main => app.exec()");
  const int result = app.exec();
  // The scenes go before the option cache, the skin and the other objects
  // their bindings read, which go with the application object.
  WindowsController::instance()->deleteWindows();
  // Widgets left to the application object's children would be deleted
  // after the GUI under them is gone.
  SystemTrayControl::release();
  return result;
}
