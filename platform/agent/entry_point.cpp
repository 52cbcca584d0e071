// The library's one exported symbol: the client resolves it by name.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>

#include "client/app/agent/gui_metatypes.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port.h"

extern "C" __attribute__((visibility("default"))) QObject* getAgentApi();

namespace {

// liblinkcore.so is looked for beside this library, in the installed "lib"
// folder next to it, then beside the program.
QStringList engineFolders() {
  QStringList folders;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&getAgentApi), &info) && info.dli_fname) {
    const QString own = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    folders << own << QDir(own).absoluteFilePath("../lib");
  }
  folders << QCoreApplication::applicationDirPath();
  folders.removeDuplicates();
  return folders;
}

// The sounds are in the installed "share/parlavo" folder beside "bin".
QString soundFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&getAgentApi), &info) && info.dli_fname)
    return QDir(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath()).absoluteFilePath("../share/parlavo");
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../share/parlavo");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) QObject* getAgentApi() {
  static BridgeAgent* agent = nullptr;
  if (!agent) {
    gui::registerMetaTypes();
    // Only the log folder: the agent's own store reads (and mends) the file.
    OptionStore options;
    options.load(false);
    const QString logFolder = options.value("log.path").toString();
    agent = new BridgeAgent(OptionStore::defaultFile(), [logFolder](EngineEvents* events) {
      QString error;
      std::unique_ptr<EnginePort> port = openCallManagerPort(events, engineFolders(), logFolder, &error);
      if (!port) qWarning("agent: no engine, every request that needs it fails: %s", qPrintable(error));
      return port;
    });
    agent->setSoundFolder(QDir::cleanPath(soundFolder()));
    agent->applyStoredAutostart();
  }
  return agent;
}
