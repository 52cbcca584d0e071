#pragma once
// The application object: identity, command-line words, the single-instance
// decision and the local server, and the start-up sequence's singletons.

#include <QApplication>
#include <QString>
#include <QStringList>

class LocalServer;
class QLocalSocket;

// Library and plug-in folders for a program in `programDir`: the folder
// itself, then its parent's "lib" and "plugins" (the parent itself where
// one is missing). `installedDir` is the folder of an installed client.
QStringList clientLibraryFolders(const QString& programDir);
// Applies them before the application object exists; a program running
// from the installed folder drops Qt's default entries first.
void setupLibraryPaths(const char* argv0, const QString& installedDir);
// Folder of an installed client.
QString installedProgramDir();

// Command-line words, each matched exactly, also with a leading "-".
struct CommandWords {
  bool quit = false;
  bool reboot = false;
  bool signOut = false;
};
CommandWords readCommandWords(const QStringList& arguments);

// The command sent to a running instance for these arguments, in order of
// priority quit, reboot, signOut, else showUp.
QString commandForArguments(const QStringList& arguments);

class AgentApplication : public QApplication {
  Q_OBJECT

 public:
  AgentApplication(int& argc, char** argv);
  ~AgentApplication() override;

  bool shouldContinue() const { return continue_; }
  // True at most once per process; false from the start after this process
  // handed "CMD:signOut" to a running instance.
  bool firstLogin();

  static QString dataDir();
  static QString tempDir();

  LocalServer* localServer() const { return server_; }

  // The window layer (client/app/shell) answers showUpRequested,
  // exitRequested and scriptedExitRequested; the application object knows
  // no window.
 signals:
  void showUpRequested();
  // The user's own quit, which may ask first.
  void exitRequested();
  // A quit nobody is there to confirm: "CMD:quit" and "CMD:reboot" from a
  // later start, SIGTERM, SIGINT and SIGHUP (a script, Ctrl+C, the end of
  // the session or terminal).
  void scriptedExitRequested();

 public slots:
  void slotShowUp();
  void slotExit();
  void slotScriptedExit();

 protected:
  bool event(QEvent* event) override;

 private:
  void startLocalServer();
  // SIGTERM, SIGINT and SIGHUP become scriptedExitRequested on the main
  // thread; the third of them ends the process at once.
  void watchQuitSignals();

  QLocalSocket* probe_ = nullptr;
  LocalServer* server_ = nullptr;
  bool continue_ = false;
  bool firstLogin_ = true;
};
