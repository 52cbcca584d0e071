// Start-up of real Parlavo processes: the single-instance decision, the
// commands handed to a running instance, and the agent library binding.
#include <gtest/gtest.h>

#include <csignal>

#include "client/app/application.h"
#include "client/app/local_server.h"
#include "tests/client/support/process_fixture.h"

namespace {

struct InstanceCase {
  const char* name;
  QStringList args;
  bool running;             // an instance runs before the second start
  bool secondContinues;     // the second process goes on (loads its agent)
  const char* firstOutcome; // "showUp", "quit" (agent told, exits), "leave" (exits, agent not told)
};

std::ostream& operator<<(std::ostream& os, const InstanceCase& c) { return os << c.name; }

class SingleInstance : public ::testing::TestWithParam<InstanceCase> {};

// An instance may already have ended while the test waited for another one.
bool finishes(QProcess* p, int ms = 10000) {
  return p->state() == QProcess::NotRunning || p->waitForFinished(ms);
}

TEST_P(SingleInstance, CommandsReachTheRunningInstance) {
  testApp();
  const InstanceCase& c = GetParam();
  ClientWorld world(ClientWorld::fakeAgent("fake_agent"));

  QProcess* first = nullptr;
  if (c.running) {
    first = world.start("first", {});
    ASSERT_TRUE(world.waitForListener(30000))
        << "first instance never listened (" << (first->state() == QProcess::NotRunning ? "ended, code " : "running, ")
        << first->exitCode() << ")\n"
        << first->readAllStandardError().toStdString() << world.guiLog("first").toStdString();
  }

  QProcess* second = world.start("second", c.args);
  if (c.secondContinues) {
    ASSERT_TRUE(spin(20000, [&] { return world.journal("second").contains("checkForUpdates"); }))
        << "second process did not go on";
    EXPECT_EQ(second->state(), QProcess::Running);
  } else {
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(world.journal("second"), "") << "agent library loaded by a process that stops";
  }

  if (!first) return;
  const QString outcome = c.firstOutcome;
  if (outcome == "showUp") {
    EXPECT_TRUE(spin(20000, [&] { return world.guiLog("first").contains("AgentApplication::slotShowUp"); }));
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_FALSE(world.journal("first").contains("quit"));
  } else {
    ASSERT_TRUE(finishes(first)) << "running instance did not end";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(world.journal("first").contains("quit"), outcome == "quit");
  }

  if (c.secondContinues) {
    // Once the first is gone the second takes over the socket.
    EXPECT_TRUE(world.waitForListener());
    EXPECT_EQ(second->state(), QProcess::Running);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SingleInstance,
    ::testing::Values(
        InstanceCase{"NoArgsRunning", {}, true, false, "showUp"},
        InstanceCase{"QuitRunning", {"quit"}, true, false, "quit"},
        InstanceCase{"DashQuitRunning", {"-quit"}, true, false, "quit"},
        InstanceCase{"QuitAlone", {"quit"}, false, false, ""},
        InstanceCase{"RebootRunning", {"reboot"}, true, true, "quit"},
        InstanceCase{"SignOutRunning", {"-signOut"}, true, true, "leave"},
        InstanceCase{"RebootAlone", {"reboot"}, false, true, ""},
        InstanceCase{"SignOutAlone", {"signOut"}, false, true, ""},
        InstanceCase{"QuitAndRebootRunning", {"quit", "reboot"}, true, true, "quit"},
        InstanceCase{"OtherCaseIsNoWord", {"Quit"}, true, false, "showUp"}),
    [](const ::testing::TestParamInfo<InstanceCase>& info) { return std::string(info.param.name); });

struct BindingCase {
  const char* name;
  const char* library;  // fake agent library, or nullptr for none
  const char* logged;
};

std::ostream& operator<<(std::ostream& os, const BindingCase& c) { return os << c.name; }

class AgentBinding : public ::testing::TestWithParam<BindingCase> {};

TEST_P(AgentBinding, FailureIsLoggedAndEndsCleanly) {
  testApp();
  const BindingCase& c = GetParam();
  ClientWorld world(c.library ? ClientWorld::fakeAgent(c.library) : QString());
  QProcess* p = world.start("only", {});
  ASSERT_TRUE(p->waitForFinished(15000));
  EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p->exitCode(), 0);
  const QString err = QString::fromUtf8(p->readAllStandardError());
  EXPECT_TRUE(err.contains(c.logged)) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, AgentBinding,
    ::testing::Values(BindingCase{"MissingLibrary", nullptr, "GUI: Cannot resolve entry point"},
                      BindingCase{"NoEntryPoint", "fake_agent_no_entry",
                                  "GUI: Cannot resolve entry point"},
                      BindingCase{"NullAgent", "fake_agent_null", "MAIN: fail to init library."}),
    [](const ::testing::TestParamInfo<BindingCase>& info) { return std::string(info.param.name); });

TEST(AgentBinding, MissingLibraryNamesTheFile) {
  testApp();
  ClientWorld world{QString()};
  QProcess* p = world.start("only", {});
  ASSERT_TRUE(p->waitForFinished(15000));
  const QString err = QString::fromUtf8(p->readAllStandardError());
  EXPECT_TRUE(err.contains("GUI: failed to load the agent library:")) << err.toStdString();
  EXPECT_TRUE(err.contains(world.programPath().replace("Parlavo", "libagent.so")));
}

// A file that exists but is no loadable library ends like a missing one.
TEST(AgentBinding, UnloadableLibraryEndsLikeAMissingOne) {
  testApp();
  ClientWorld world{QString()};
  const QString library = world.programPath().replace("Parlavo", "libagent.so");
  QFile file(library);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("this is not a shared library\n");
  file.close();
  QProcess* p = world.start("only", {});
  ASSERT_TRUE(p->waitForFinished(15000));
  EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p->exitCode(), 0);
  const QString err = QString::fromUtf8(p->readAllStandardError());
  EXPECT_TRUE(err.contains("GUI: failed to load the agent library:")) << err.toStdString();
  EXPECT_TRUE(err.contains(library)) << err.toStdString();
  EXPECT_TRUE(err.contains("GUI: Cannot resolve entry point")) << err.toStdString();
}

TEST(StandInAgent, ClientStartsAndWritesAClearLog) {
  testApp();
  ClientWorld world(ClientWorld::standInAgent());
  // The user turned the quit question off, so "quit" ends the client without a dialog.
  QDir().mkpath(world.home() + "/.parlavo");
  QFile settings(world.home() + "/.parlavo/parlavorc");
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write(R"({"options": {"options.ui.quit.auto-popup": true}, "logins": []})");
  settings.close();
  QProcess* p = world.start("only", {});
  ASSERT_TRUE(world.waitForListener());
  const QString log = world.home() + "/.parlavo/logs/gui.log";
  ASSERT_TRUE(spin(20000, [&] { return QFile::exists(log); }));
  // Let the start-up announcements and option answers arrive.
  spin(1500);
  EXPECT_EQ(p->state(), QProcess::Running);
  const QString text = readFile(log);
  for (const char* bad : {"Warning", "Critical", "Fatal", "ERROR", "No such signal"})
    EXPECT_FALSE(text.contains(bad)) << text.toStdString();
  const QString err = QString::fromUtf8(p->readAllStandardError());
  EXPECT_FALSE(err.contains("No such signal")) << err.toStdString();

  QProcess* quitter = world.start("quitter", {"quit"});
  ASSERT_TRUE(quitter->waitForFinished(10000));
  ASSERT_TRUE(finishes(p));
  EXPECT_EQ(p->exitCode(), 0);
  EXPECT_TRUE(QFile::exists(world.home() + "/.parlavo/parlavorc"));
}

// A quit nobody can confirm ends the client without the quit question,
// which the user has not turned off here: the quit command of a later start,
// SIGTERM (a script, the session's end), SIGINT (Ctrl+C) and SIGHUP (the
// terminal closed).
TEST(StandInAgent, ScriptedQuitsEndTheClientWithoutAsking) {
  testApp();
  const struct {
    const char* how;
    int signal;  // 0: "Parlavo quit"
  } cases[] = {{"quit command", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ClientWorld world(ClientWorld::standInAgent());
    QProcess* p = world.start("only", {});
    ASSERT_TRUE(world.waitForListener());
    const QString log = world.home() + "/.parlavo/logs/gui.log";
    ASSERT_TRUE(spin(20000, [&] { return QFile::exists(log); }));
    spin(500);
    ASSERT_EQ(p->state(), QProcess::Running);
    if (c.signal == 0) {
      QProcess* quitter = world.start("quitter", {"quit"});
      ASSERT_TRUE(quitter->waitForFinished(10000));
    } else {
      ASSERT_EQ(::kill(pid_t(p->processId()), c.signal), 0);
    }
    ASSERT_TRUE(finishes(p, 10000)) << "still waiting, on a question?";
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_FALSE(readFile(log).contains("Sure you want to quit")) << readFile(log).toStdString();
  }
}

// The engine's main-thread timers run from the client's own main loop: with
// the engine started by the agent, its pump thread "HX:MT" never starts.
TEST(StandInAgent, EngineTimersRunOnTheMainLoop) {
  testApp();
  ClientWorld world(ClientWorld::standInAgent());
  // The agent finds the engine beside itself: the library the program maps.
  QString engine = world.programPath();
  engine.replace("/Parlavo", "/liblinkcore.so");
  ASSERT_TRUE(QFile::link(ClientWorld::buildDir() + "/bin/liblinkcore.so", engine));
  QProcess* p = world.start("only", {});
  auto threads = [&] {
    QStringList names;
    const QString tasks = QString("/proc/%1/task").arg(p->processId());
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      names << readFile(tasks + "/" + task + "/comm").trimmed();
    return names;
  };
  // The engine starts its notification thread, then installs its timer: a
  // pump would follow within microseconds.
  ASSERT_TRUE(spin(20000, [&] { return threads().contains("HX:NC"); })) << threads().join(",").toStdString();
  EXPECT_FALSE(spin(2000, [&] { return threads().contains("HX:MT"); })) << threads().join(",").toStdString();
  EXPECT_EQ(p->state(), QProcess::Running);
}

// The start-up sequence logs the steps that ran, and nothing for steps
// that do nothing yet.
TEST(StartUp, LogsOnlyTheStepsThatRan) {
  testApp();
  ClientWorld world(ClientWorld::fakeAgent("fake_agent_sync"));
  QProcess* p = world.start("only", {});
  ASSERT_TRUE(spin(20000, [&] { return world.guiLog("only").contains("main => app.exec()"); }))
      << world.guiLog("only").toStdString();
  const QString text = world.guiLog("only");
  EXPECT_TRUE(text.contains("main => buildWindows()")) << text.toStdString();
  EXPECT_FALSE(text.contains("Controller()")) << text.toStdString();
  EXPECT_EQ(p->state(), QProcess::Running);
}

TEST(LibraryPaths, ProgramFolderThenParentFolders) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("app/bin");
  QDir(dir.path()).mkpath("app/lib");
  const QString bin = dir.path() + "/app/bin";
  const QStringList folders = clientLibraryFolders(bin);
  // "lib" exists; "plugins" does not, so the parent stands in for it.
  EXPECT_EQ(folders, (QStringList{bin, dir.path() + "/app/lib", dir.path() + "/app"}));
}

TEST(CommandLine, PriorityAndExactWords) {
  const struct {
    QStringList args;
    const char* command;
  } rows[] = {
      {{"/x/Parlavo"}, "CMD:showUp"},
      {{"/x/Parlavo", "quit"}, "CMD:quit"},
      {{"/x/Parlavo", "reboot", "quit"}, "CMD:quit"},
      {{"/x/Parlavo", "-reboot", "signOut"}, "CMD:reboot"},
      {{"/x/Parlavo", "-signOut"}, "CMD:signOut"},
      {{"/x/Parlavo", "Quit", "--quit", "signout"}, "CMD:showUp"},
      {{"quit"}, "CMD:quit"},  // the program path is matched too
  };
  for (const auto& row : rows)
    EXPECT_EQ(commandForArguments(row.args), row.command) << row.args.join(' ').toStdString();
}

}  // namespace
