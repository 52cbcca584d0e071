/*
 * Starts one child process per conference id and tracks it in running_ until its finished signal
 * arrives. Start adds the entry, the finished handler removes it and emits ended, and Stop and
 * StopAll only signal or wait.
 */
#include "platform/conference_service/focus_runner.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace confd {

FocusRunner::FocusRunner(QString program, QString serverDir, QObject* parent)
    : QObject(parent), program_(std::move(program)), serverDir_(std::move(serverDir)) {}

// Runs while running_ and the child QProcess objects still exist; QObject's destructor deletes the
// children afterwards.
FocusRunner::~FocusRunner() { StopAll(3000); }

QString FocusRunner::ProgramIn(const QString& folder) {
  const QString given = qEnvironmentVariable("PARLAVO_FOCUS");
  return given.isEmpty() ? folder + "/parlavo-focus" : given;
}

bool FocusRunner::Start(const QString& id, const QString& password, QString* error) {
  if (Running(id)) return true;
  if (!QFileInfo(program_).isExecutable()) {
    *error = "no focus program at " + program_;
    return false;
  }
  auto* p = new QProcess(this);
  p->setProcessChannelMode(QProcess::ForwardedChannels);
  p->setProgram(program_);
  p->setArguments({serverDir_, id});
  // Its callers are the clients, whose calls carry DTLS-SRTP only.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PARLAVO_FOCUS_DTLS"), QStringLiteral("1"));
  p->setProcessEnvironment(env);
  connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this, p, id] {
    auto it = running_.find(id);
    // The pointer is compared so that a late signal cannot erase a newer process under the same
    // id.
    if (it != running_.end() && it->second == p) running_.erase(it);
    p->deleteLater();
    emit ended(id);
  });
  p->start();
  if (!p->waitForStarted(5000)) {
    *error = "the focus did not start: " + p->errorString();
    // Without this the handler could still emit ended for a focus that never ran.
    p->disconnect(this);
    p->deleteLater();
    return false;
  }
  running_[id] = p;
  p->write((password + "\n").toUtf8());
  p->closeWriteChannel();
  return true;
}

// The entry stays, and Running(id) stays true, until the process has really ended.
void FocusRunner::Stop(const QString& id) {
  auto it = running_.find(id);
  if (it != running_.end()) it->second->terminate();
}

void FocusRunner::StopAll(int ms) {
  // A copy, because waitForFinished can run the finished handler, which erases from running_.
  const auto all = running_;
  for (auto& e : all) e.second->terminate();
  for (auto& e : all)
    if (!e.second->waitForFinished(ms)) e.second->kill(), e.second->waitForFinished(1000);
}

}  // namespace confd
