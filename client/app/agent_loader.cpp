#include "client/app/agent_loader.h"

#include <QDebug>
#include <QGuiApplication>
#include <QLibrary>
#include <QMessageBox>

#include "client/app/agent/agent_api.h"
#include "client/app/agent/gui_metatypes.h"

namespace {

AgentApi* g_agent = nullptr;

// Lives until process exit. The library is never unmapped while the process
// runs: the agent may own threads that still execute its code.
QLibrary& agentLibrary() {
  static QLibrary* library = new QLibrary;
  return *library;
}

// A modal box needs someone to answer it; without a real display it would
// only block the program.
bool canShowMessageBox() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

AgentApi* agentApi() { return g_agent; }

void setAgentApi(AgentApi* agent) { g_agent = agent; }

QString agentLibraryPath(const QString& programDir) { return programDir + "/libagent.so"; }

bool bindAgentLibrary(const QString& programDir) {
  gui::registerMetaTypes();

  QLibrary& library = agentLibrary();
  library.setFileName(agentLibraryPath(programDir));
  library.setLoadHints(QLibrary::PreventUnloadHint);
  if (!library.load()) {
    const QString message = QString("%1 %2\n %3")
                                .arg("GUI: failed to load the agent library:",
                                     library.errorString(), library.fileName());
    if (canShowMessageBox())
      QMessageBox::critical(nullptr, "Error", "Cannot resolve entry point", QMessageBox::Ok);
    qDebug().noquote() << message;
  }

  typedef QObject* (*EntryPoint)();
  auto entry = reinterpret_cast<EntryPoint>(library.resolve(AGENT_ENTRY_POINT));
  if (!entry) {
    qDebug() << "GUI: Cannot resolve entry point";
    return false;
  }

  QObject* object = entry();
  // The agent library carries its own copy of the class's meta-object, so
  // the check goes by class name rather than by qobject_cast.
  if (!object || !object->inherits("AgentApi")) {
    qDebug() << "MAIN: fail to init library.";
    return false;
  }
  g_agent = static_cast<AgentApi*>(object);
  return true;
}
