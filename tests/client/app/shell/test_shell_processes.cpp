// The window layer inside real Parlavo processes with a scripted agent:
// automatic sign-in, sign-in notices, and the quit, restart and sign-out
// commands between instances.
#include <gtest/gtest.h>

#include <QThread>

#include "client/app/agent/password_scrambling.h"
#include "tests/client/support/process_fixture.h"

namespace {

QString scriptedAgent() { return ClientWorld::buildDir() + "/tests/fake_agents/libscripted_agent.so"; }

class ShellProcesses : public ::testing::Test {
 protected:
  // Environment changes outlive a case, so each one starts from these values and overrides what it
  // needs before it starts a process.
  void SetUp() override {
    testApp();
    qputenv("FAKE_AGENT_OPTIONS", "");
    qputenv("FAKE_AGENT_LOGINS", "");
    qputenv("FAKE_LOGIN_RESULT", "3");
  }
  // Polls the journal until a whole line equals the text or the time runs out; count() below reads
  // it once and matches only the start of a line.
  static bool journalHas(ClientWorld& world, const QString& tag, const QString& line, int ms = 10000) {
    return spin(ms, [&] { return world.journal(tag).split('\n').contains(line); });
  }
  static int count(ClientWorld& world, const QString& tag, const QString& prefix) {
    int n = 0;
    for (const QString& line : world.journal(tag).split('\n'))
      if (line.startsWith(prefix)) ++n;
    return n;
  }
};

TEST_F(ShellProcesses, AutomaticSignInHappensOnceAndItsResultIsShown) {
  qputenv("FAKE_AGENT_OPTIONS", "agent.login.auto=true");
  qputenv("FAKE_AGENT_LOGINS", "ann@example.org:one,bob:two");
  ClientWorld world(scriptedAgent());
  QProcess* client = world.start("client", {});
  // The agent journals name, scrambled password, save and autoLogin, so "1 1" means both flags
  // were set. Of the two stored logins, the first is the one used.
  ASSERT_TRUE(journalHas(world, "client", "login ann@example.org " +
                                            encodePassword("one", "ann@example.org") + " 1 1"));
  // A second sign-in would come later than the first, so the count is only meaningful after some
  // time has passed.
  QThread::msleep(1500);
  QCoreApplication::processEvents();
  EXPECT_EQ(count(world, "client", "login "), 1);
  // The agent answers with result 3 from SetUp(), and the client must turn it into this text in
  // its log.
  EXPECT_TRUE(spin(20000, [&] { return world.guiLog("client").contains("Incorrect login or password"); }));
  EXPECT_FALSE(world.guiLog("client").contains(".qml")) << world.guiLog("client").toStdString();
  EXPECT_EQ(client->state(), QProcess::Running);
}

TEST_F(ShellProcesses, SignOutHandsOverAndTheNewInstanceDoesNotSignIn) {
  qputenv("FAKE_AGENT_OPTIONS", "agent.login.auto=true");
  qputenv("FAKE_AGENT_LOGINS", "ann:one");
  ClientWorld world(scriptedAgent());
  QProcess* first = world.start("first", {});
  ASSERT_TRUE(journalHas(world, "first", "login ann " + encodePassword("one", "ann") + " 1 1"));
  // The first instance must be listening before the second starts, or the sign-out command would
  // find nobody to take it.
  ASSERT_TRUE(world.waitForListener());
  QProcess* second = world.start("second", {"-signOut"});
  ASSERT_TRUE(first->waitForFinished(10000));
  EXPECT_EQ(first->exitCode(), 0);
  ASSERT_TRUE(journalHas(world, "second", "getOptions"));
  // The stored logins arrive 500 ms after getOptions, so 1500 ms leaves about a second in which a
  // wrong automatic sign-in would reach the journal.
  QThread::msleep(1500);
  EXPECT_EQ(count(world, "second", "login "), 0) << "no automatic sign-in after a sign-out";
  EXPECT_EQ(second->state(), QProcess::Running);
}

TEST_F(ShellProcesses, QuitAndRebootCommandsEndTheRunningInstanceThroughTheQuitFlow) {
  // The user ticked "Do not ask me again" earlier.
  qputenv("FAKE_AGENT_OPTIONS", "options.ui.quit.auto-popup=true");
  // Both words must end the running instance in the same way; they differ in what becomes of the
  // sender. Each pass builds its own world, so the journals and the listener of one word do not
  // carry over to the next.
  for (const char* word : {"quit", "-reboot"}) {
    ClientWorld world(scriptedAgent());
    QProcess* running = world.start("running", {});
    ASSERT_TRUE(journalHas(world, "running", "getOptions"));
    ASSERT_TRUE(world.waitForListener());
    QProcess* sender = world.start("sender", {word});
    ASSERT_TRUE(running->waitForFinished(10000)) << word;
    EXPECT_EQ(running->exitCode(), 0);
    EXPECT_EQ(count(world, "running", "quit"), 1) << word;  // the agent was told once
    if (QString(word) == "quit") {
      ASSERT_TRUE(sender->waitForFinished(10000));
      EXPECT_EQ(sender->exitCode(), 0);
    } else {
      // The restarted instance goes on and takes over the socket.
      EXPECT_TRUE(world.waitForListener());
      // Here the sender is itself the new instance, so it must still run after the old one has
      // exited.
      EXPECT_EQ(sender->state(), QProcess::Running);
    }
  }
}

}  // namespace
