// The first-login flag after handing "CMD:signOut" to a running instance,
// and the application's own action handlers. The application object is made
// here, so this program has no other tests.
#include <gtest/gtest.h>

#include <QWindow>

#include "client/app/application.h"
#include "client/app/local_server.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/app/shell/windows/roster_window_base.h"
#include "client/app/shell/shell_startup.h"
#include "client/app/shell/windows/windows_controller.h"
#include "tests/client/support/process_fixture.h"

namespace {

// The first instance runs as a child process, while the second is the application object built in
// this process with "signOut" as its argument.
TEST(FirstLogin, FalseFromTheStartAfterSignOutWasHandedOver) {
  ClientWorld world(ClientWorld::fakeAgent("fake_agent"));
  QProcess* running = world.start("running", {});
  ASSERT_TRUE(running->waitForStarted());
  // Cutting off the socket's file name leaves the runtime folder, so the application below works
  // out the same socket path as the running instance. It has to be set before that object is
  // built.
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(world.socketPath()).replace("/parlavodesk", ""));
  qputenv("QT_QPA_PLATFORM", "offscreen");

  int argc = 2;
  char program[] = "Parlavo";
  char word[] = "signOut";
  char* argv[] = {program, word, nullptr};
  // A started process is not yet a listening one. This polls for up to 200 * 50 ms = 10 s, as the
  // command can only be handed over once the socket answers.
  for (int i = 0; i < 200 && !singleInstanceAlive(world.socketPath()); ++i) QThread::msleep(50);
  ASSERT_TRUE(singleInstanceAlive(world.socketPath()));

  AgentApplication app(argc, argv);
  EXPECT_TRUE(app.shouldContinue());
  EXPECT_FALSE(app.firstLogin());
  ASSERT_TRUE(running->waitForFinished(10000)) << "signOut must end the running instance";
  EXPECT_EQ(running->exitCode(), 0);
  EXPECT_FALSE(world.journal("running").contains("quit")) << "signOut leaves without the quit path";
}

// The argument is "signOut" again, but nobody is there to take it, so this start counts as a first
// login.
TEST(FirstLogin, TrueOnceWithoutARunningInstance) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("run");
  // Owner-only access, since singleInstanceSocketPath() passes over a runtime folder that others
  // may enter.
  QFile::setPermissions(dir.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path() + "/run"));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 2;
  char program[] = "Parlavo";
  char word[] = "signOut";
  char* argv[] = {program, word, nullptr};
  AgentApplication app(argc, argv);
  EXPECT_TRUE(app.shouldContinue());
  EXPECT_TRUE(app.firstLogin());
  // Reading the flag clears it: the first call answers true and later ones false.
  EXPECT_FALSE(app.firstLogin());
  EXPECT_EQ(AgentApplication::applicationName(), "Parlavo Desk");
  EXPECT_EQ(AgentApplication::organizationName(), "Parlavo");
  EXPECT_EQ(AgentApplication::applicationVersion(), "7.0.0");
  EXPECT_FALSE(app.quitOnLastWindowClosed());
  EXPECT_EQ(AgentApplication::tempDir(), QDir::homePath() + "/.parlavo/temp");

  // A language change reaches every window, so each scene can re-translate.
  struct CountingWindow : QWindow {
    int changes = 0;
    bool event(QEvent* e) override {
      // Counts the event and still passes it on, so the window's normal handling is kept.
      if (e->type() == QEvent::LanguageChange) ++changes;
      return QWindow::event(e);
    }
  };
  CountingWindow one, two;
  QEvent change(QEvent::LanguageChange);
  // The event goes to the application object only, which has to spread it to both windows. A
  // window may get it more than once, hence the checks for at least one.
  QCoreApplication::sendEvent(&app, &change);
  QCoreApplication::processEvents();
  EXPECT_GE(one.changes, 1);
  EXPECT_GE(two.changes, 1);
}

// A signed-in contact list that counts how often it is brought up.
class SignedInRoster : public RosterWindowBase {
 public:
  // Static because the factory makes the object and the test never holds a pointer to it.
  static int shows;
  QWindow* getWidget() override { return nullptr; }
  bool isSignIn() override { return true; }
  gui::AccountStatus currentStatus() override { return gui::StatusOnline; }
  void setOfflineStatus() override {}
  void startCall(const QString&) override {}
  void createConference(const QString&) override {}
  void addUsersToConference(QStringList&) override {}
  void show() override { ++shows; }
};
int SignedInRoster::shows = 0;

TEST(ApplicationActions, RestoreBringsTheSignedInContactListToTheFront) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("run");
  QFile::setPermissions(dir.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path() + "/run"));
  // Keeps anything written below the home folder inside the temporary directory.
  qputenv("HOME", QFile::encodeName(dir.path()));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char program[] = "Parlavo";
  char* argv[] = {program, nullptr};
  AgentApplication app(argc, argv);
  ASSERT_TRUE(app.shouldContinue());
  // The factory has to be in place before the action is triggered, so that the controller builds
  // this class as its contact list.
  WindowsController::setFactory(WindowsController::Roster, [] { return new SignedInRoster; });
  createActions(app);

  // Actions are found by their id, and this one exists only after createActions() has run.
  Action* restore = AgentActions::instance()->getAction("restoreActID");
  ASSERT_NE(restore, nullptr);
  restore->trigger();
  // Exactly one call: neither creating the list nor the restore action may show it a second time.
  EXPECT_EQ(SignedInRoster::shows, 1);
}

}  // namespace
