/*
 * The constructor decides whether this process stays: it probes the single-instance socket, hands
 * its command to an instance that answers, and starts its own LocalServer when it is to go on.
 * Callers read the outcome from shouldContinue(). Commands from later starts come in through
 * LocalServer, quit signals through a pipe, and both are handled on the main thread.
 * setupLibraryPaths has to run before the object is constructed.
 */
#include "client/app/application.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QWindow>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/local_server.h"
#include "client/app/agent_options.h"

#ifndef LC_INSTALLED_PROGRAM_DIR
#define LC_INSTALLED_PROGRAM_DIR "/usr/local/bin"
#endif

QString installedProgramDir() { return QStringLiteral(LC_INSTALLED_PROGRAM_DIR); }

QStringList clientLibraryFolders(const QString& programDir) {
  QStringList folders{programDir};
  // For /opt/x/bin this adds /opt/x/lib and /opt/x/plugins; with no plugins folder the last entry
  // is /opt/x.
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
  // addLibraryPath puts each folder in front, so the last one added is searched first.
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
  // With no listener this fails at once; the 30 seconds only limit the wait for a busy one.
  const bool answered = probe_->waitForConnected(30000);
  if (answered) {
    const QString command = commandForArguments(args);
    if (command == QLatin1String("CMD:signOut")) firstLogin_ = false;
    // No event loop runs yet, so the bytes must be pushed out by hand before the socket closes.
    probe_->write(command.toUtf8());
    probe_->flush();
    probe_->waitForBytesWritten(1000);
    QThread::msleep(100);
    probe_->close();
    // Otherwise the second start would end without a word.
    if (command == QLatin1String("CMD:showUp"))
      fputs("Parlavo is already running: its window was raised.\n", stderr);
  }

  // A plain start stays only if nobody answered, and quit alone never stays. With reboot or
  // signOut the process stays either way, and LocalServer waits until the old instance gives up
  // the socket.
  if ((!words.quit && !answered) || words.reboot || words.signOut) {
    continue_ = true;
    startLocalServer();
  }
}

// stop() joins the server thread before its object is deleted. server_ is still null if this
// process did not continue.
AgentApplication::~AgentApplication() {
  if (server_) server_->stop();
  if (probe_->state() != QLocalSocket::UnconnectedState) probe_->close();
  delete probe_;
  delete server_;
}

void AgentApplication::startLocalServer() {
  server_ = new LocalServer;
  server_->start(QThread::InheritPriority);
  watchQuitSignals();
  // The LocalServer object belongs to the main thread although run() reads on its own, so commands
  // are queued and handled once the event loop runs.
  connect(server_, &LocalServer::showUp, this, &AgentApplication::slotShowUp);
  connect(server_, &LocalServer::quitNow, this, &AgentApplication::slotScriptedExit);
  connect(server_, &LocalServer::reboot, this, &AgentApplication::slotScriptedExit);
  connect(server_, &LocalServer::signOut, this, &QCoreApplication::quit);
  connect(this, &QCoreApplication::aboutToQuit, server_, &LocalServer::stop,
          Qt::DirectConnection);
}

// Reading clears the flag, so even a caller that only wants to look uses it up.
bool AgentApplication::firstLogin() {
  const bool first = firstLogin_;
  firstLogin_ = false;
  return first;
}

QString AgentApplication::dataDir() { return QDir::homePath() + "/.parlavo"; }

QString AgentApplication::tempDir() { return dataDir() + "/temp"; }

void AgentApplication::slotShowUp() {
  qDebug() << "AgentApplication::slotShowUp";
  emit showUpRequested();
}

void AgentApplication::slotExit() { emit exitRequested(); }

// quitNow and reboot both arrive here, so listeners cannot tell them apart.
void AgentApplication::slotScriptedExit() { emit scriptedExitRequested(); }

namespace {

int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_signalsSeen = 0;

// Runs in signal context, so only async-signal-safe calls are allowed. The count covers all three
// signals together: SIGINT, SIGINT, SIGTERM ends the process on the third.
void onQuitSignal(int number) {
  if (++g_signalsSeen >= 3) {
    // Asked three times: the quit is stuck.
    ::signal(number, SIG_DFL);
    ::raise(number);
    // The raised signal is blocked while its handler runs and takes effect on return.
    return;
  }
  const int saved = errno;
  const char byte = char(number);
  // A full pipe drops the byte without harm, since those already waiting wake the notifier.
  if (::write(g_signalPipe[1], &byte, 1) < 0) {
  }
  errno = saved;
}

}  // namespace

void AgentApplication::watchQuitSignals() {
  if (g_signalPipe[0] >= 0) return;
  // Non-blocking keeps the handler from hanging and lets the read loop below end once the pipe is
  // empty.
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    qWarning("GUI: no pipe for the quit signals: they end the process at once");
    return;
  }
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    bool any = false;
    while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) any = true;
    if (!any) return;
    qDebug() << "AgentApplication: quit signal";
    emit scriptedExitRequested();
  });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Installed last, because the handler needs the pipe to exist.
  for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

bool AgentApplication::event(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    // postEvent takes ownership, so each window needs an event of its own.
    for (QWindow* window : QGuiApplication::allWindows())
      QCoreApplication::postEvent(window, new QEvent(QEvent::LanguageChange));
  }
  return QApplication::event(event);
}
