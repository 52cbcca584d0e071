#pragma once
// Runs real Parlavo processes, each group of them in a private world: its
// own HOME, TMPDIR and XDG_RUNTIME_DIR, so parallel tests never share the
// single-instance socket. The processes end with the test process.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "client/app/local_server.h"
#include "tests/client/support/qt_test_support.h"
#include "tests/support/bound_qprocess.h"

class ClientWorld {
 public:
  // agentLibrary: a file in the fake agent folder, the stand-in "libagent.so"
  // of the build, or empty for none.
  explicit ClientWorld(const QString& agentLibrary) {
    root_ = dir_.path();
    QDir(root_).mkpath("home");
    QDir(root_).mkpath("tmp");
    QDir(root_).mkpath("run");
    QFile::setPermissions(root_ + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(root_).mkpath("bin");
    const QString build = buildDir();
    QFile::copy(build + "/bin/Parlavo", programPath());
    if (!agentLibrary.isEmpty()) QFile::copy(agentLibrary, root_ + "/bin/libagent.so");
  }

  ~ClientWorld() {
    for (auto& p : processes_) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(3000);
      }
    }
  }

  // LC_BINARY_DIR, else the build folder that holds this test program
  // (test programs live in <build>/tests/bin).
  static QString buildDir() {
    const QString fromEnv = qEnvironmentVariable("LC_BINARY_DIR");
    if (!fromEnv.isEmpty()) return fromEnv;
    QDir dir = QFileInfo(QFileInfo("/proc/self/exe").canonicalFilePath()).dir();
    dir.cd("../..");
    return dir.absolutePath();
  }
  static QString fakeAgent(const char* name) {
    return buildDir() + "/tests/fake_agents/lib" + name + ".so";
  }
  static QString standInAgent() { return buildDir() + "/bin/libagent.so"; }

  QString programPath() const { return root_ + "/bin/Parlavo"; }
  QString socketPath() const { return root_ + "/run/parlavodesk"; }
  QString home() const { return root_ + "/home"; }
  // Folder of the instance started with `tag` (its gui.log and journal).
  QString instanceDir(const QString& tag) const { return root_ + "/instance-" + tag; }
  QString journal(const QString& tag) const { return readFile(instanceDir(tag) + "/journal.txt"); }
  QString guiLog(const QString& tag) const { return readFile(instanceDir(tag) + "/gui.log"); }

  QProcess* start(const QString& tag, const QStringList& args) {
    QDir().mkpath(instanceDir(tag));
    auto process = std::make_unique<BoundQProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home());
    env.insert("TMPDIR", root_ + "/tmp");
    env.insert("XDG_RUNTIME_DIR", root_ + "/run");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("FAKE_AGENT_DIR", instanceDir(tag));
    process->setProcessEnvironment(env);
    process->setProgram(programPath());
    process->setArguments(args);
    process->start();
    process->waitForStarted(5000);
    processes_.push_back(std::move(process));
    return processes_.back().get();
  }

  // Waits until something accepts connections on the world's socket.
  bool waitForListener(int ms = 10000) const {
    return spin(ms, [this] { return singleInstanceAlive(socketPath()); });
  }

 private:
  QTemporaryDir dir_;
  QString root_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};
