#include "client/app/application.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QWindow>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/local_server.h"
#include "client/app/agent_options.h"
#include "client/app/shell/action.h"
#include "client/app/shell/agent_actions.h"
#include "client/app/shell/base_declarative_view.h"
#include "client/app/shell/hardware_wizard_window_base.h"
#include "client/app/shell/hot_keys.h"
#include "client/app/shell/proxy.h"
#include "client/app/shell/roster_window_base.h"
#include "client/app/shell/shell_windows.h"
#include "client/app/shell/status_presets.h"
#include "client/app/shell/windows_controller.h"

#ifndef LC_INSTALLED_PROGRAM_DIR
#define LC_INSTALLED_PROGRAM_DIR "/usr/local/bin"
#endif

QString installedProgramDir() { return QStringLiteral(LC_INSTALLED_PROGRAM_DIR); }

QStringList clientLibraryFolders(const QString& programDir) {
  QStringList folders{programDir};
  for (const char* sub : {"lib", "plugins"}) {
    QDir dir(programDir);
    dir.cdUp();
    dir.cd(QString::fromLatin1(sub));  // stays at the parent when missing
    folders << dir.absolutePath();
  }
  return folders;
}

void setupLibraryPaths(const char* argv0, const QString& installedDir) {
  const QString programDir = QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
  if (programDir == installedDir) QCoreApplication::setLibraryPaths(QStringList());
  for (const QString& folder : clientLibraryFolders(programDir))
    QCoreApplication::addLibraryPath(folder);
}

CommandWords readCommandWords(const QStringList& arguments) {
  auto has = [&arguments](const char* word) {
    const QString plain = QString::fromLatin1(word);
    return arguments.contains(plain) || arguments.contains('-' + plain);
  };
  return CommandWords{has("quit"), has("reboot"), has("signOut")};
}

QString commandForArguments(const QStringList& arguments) {
  const CommandWords words = readCommandWords(arguments);
  if (words.quit) return QStringLiteral("CMD:quit");
  if (words.reboot) return QStringLiteral("CMD:reboot");
  if (words.signOut) return QStringLiteral("CMD:signOut");
  return QStringLiteral("CMD:showUp");
}

AgentApplication::AgentApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("Parlavo Desk");
  setOrganizationName("Parlavo");
  setApplicationVersion("7.0.0");
  setQuitOnLastWindowClosed(false);

  probe_ = new QLocalSocket;
  const QStringList args = arguments();
  const CommandWords words = readCommandWords(args);

  probe_->connectToServer(singleInstanceSocketPath(), QIODevice::ReadWrite);
  const bool answered = probe_->waitForConnected(30000);
  if (answered) {
    const QString command = commandForArguments(args);
    if (command == QLatin1String("CMD:signOut")) firstLogin_ = false;
    probe_->write(command.toUtf8());
    probe_->flush();
    probe_->waitForBytesWritten(1000);
    QThread::msleep(100);
    probe_->close();
  }

  if ((!words.quit && !answered) || words.reboot || words.signOut) {
    continue_ = true;
    startLocalServer();
  }
}

AgentApplication::~AgentApplication() {
  if (server_) server_->stop();
  if (probe_->state() != QLocalSocket::UnconnectedState) probe_->close();
  delete probe_;
  delete server_;
}

void AgentApplication::startLocalServer() {
  server_ = new LocalServer;
  server_->start(QThread::InheritPriority);
  connect(server_, &LocalServer::showUp, this, &AgentApplication::slotShowUp);
  connect(server_, &LocalServer::quitNow, this, &AgentApplication::slotExit);
  connect(server_, &LocalServer::reboot, this, &AgentApplication::slotExit);
  connect(server_, &LocalServer::signOut, this, &QCoreApplication::quit);
  connect(this, &QCoreApplication::aboutToQuit, server_, &LocalServer::stop,
          Qt::DirectConnection);
}

bool AgentApplication::firstLogin() {
  const bool first = firstLogin_;
  firstLogin_ = false;
  return first;
}

QString AgentApplication::dataDir() { return QDir::homePath() + "/.parlavo"; }

QString AgentApplication::tempDir() { return dataDir() + "/temp"; }

void AgentApplication::createActions() {
  // The option cache has loaded: the hot-key registry follows its changes
  // and the status presets start from the loaded table.
  AgentOptions* options = AgentOptions::instance();
  auto* shortcuts = new Shortcuts(options);
  connect(options, SIGNAL(optionChanged(const QString&, const QVariant&)), shortcuts,
          SLOT(onOptionsChanged(const QString&, const QVariant&)));
  shortcuts->readFromOptions(options->loadedOptions());
  Shortcuts::setCurrent(shortcuts);
  StatusControl::instance()->init();
  // "Restore" of the tray menus brings the client to the front.
  connect(AgentActions::instance()->getAction("restoreActID"), &QAction::triggered, this,
          &AgentApplication::slotShowUp);
}

void AgentApplication::buildWindows() {
  registerShellWindows();
  WindowsController::instance()->buildWindows();
}

void AgentApplication::createEntryCallController() {}

void AgentApplication::createInvitationController() {}

void AgentApplication::createPopUpController() {}

void AgentApplication::slotShowUp() {
  qDebug() << "AgentApplication::slotShowUp";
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

void AgentApplication::slotExit() { Proxy::instance()->exit(); }

bool AgentApplication::event(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    for (QWindow* window : QGuiApplication::allWindows())
      QCoreApplication::postEvent(window, new QEvent(QEvent::LanguageChange));
  }
  return QApplication::event(event);
}
