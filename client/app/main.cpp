#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/agent_proxy_options.h"
#include "client/app/application.h"
#include "client/app/client_log.h"
#include "client/app/shell/shell_startup.h"
#ifdef LC_HAVE_CONTACTS
#include "client/contacts/contact_windows.h"
#endif
#ifdef LC_HAVE_COMMUNICATION
#include "client/communication/communication_windows.h"
#endif

int main(int argc, char* argv[]) {
  setupLibraryPaths(argv[0], installedProgramDir());

  AgentApplication app(argc, argv);
  if (!app.shouldContinue()) return 0;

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
  buildWindows();
  log->debug("main => buildWindows()");

  agentApi()->checkForUpdates();
  log->debug("main => getUpdateInfo()");
  log->debug("main => app.exec()");
  return app.exec();
}
