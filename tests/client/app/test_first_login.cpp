// The first-login flag after handing "CMD:signOut" to a running instance.
// The application object is made here, so this program has no other tests.
#include <gtest/gtest.h>

#include <QWindow>

#include "client/app/application.h"
#include "client/app/local_server.h"
#include "tests/client/app/process_fixture.h"

namespace {

TEST(FirstLogin, FalseFromTheStartAfterSignOutWasHandedOver) {
  ClientWorld world(ClientWorld::fakeAgent("fake_agent"));
  QProcess* running = world.start("running", {});
  ASSERT_TRUE(running->waitForStarted());
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(world.socketPath()).replace("/parlavodesk", ""));
  qputenv("QT_QPA_PLATFORM", "offscreen");

  int argc = 2;
  char program[] = "Parlavo";
  char word[] = "signOut";
  char* argv[] = {program, word, nullptr};
  for (int i = 0; i < 200 && !singleInstanceAlive(world.socketPath()); ++i) QThread::msleep(50);
  ASSERT_TRUE(singleInstanceAlive(world.socketPath()));

  AgentApplication app(argc, argv);
  EXPECT_TRUE(app.shouldContinue());
  EXPECT_FALSE(app.firstLogin());
  ASSERT_TRUE(running->waitForFinished(10000)) << "signOut must end the running instance";
  EXPECT_EQ(running->exitCode(), 0);
  EXPECT_FALSE(world.journal("running").contains("quit")) << "signOut leaves without the quit path";
}

TEST(FirstLogin, TrueOnceWithoutARunningInstance) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("run");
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
      if (e->type() == QEvent::LanguageChange) ++changes;
      return QWindow::event(e);
    }
  };
  CountingWindow one, two;
  QEvent change(QEvent::LanguageChange);
  QCoreApplication::sendEvent(&app, &change);
  QCoreApplication::processEvents();
  EXPECT_GE(one.changes, 1);
  EXPECT_GE(two.changes, 1);
}

}  // namespace
