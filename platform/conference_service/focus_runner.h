#pragma once
// The focus processes of the running conferences, one each:
//   FOCUS SERVER-FOLDER ID
// with the conference account's password as the first line of its
// standard input (closed after it). Ended with SIGTERM; a focus may also
// end by itself, and ended(id) tells either way.

#include <QObject>
#include <QString>

#include <map>

class QProcess;

namespace confd {

class FocusRunner : public QObject {
  Q_OBJECT

 public:
  FocusRunner(QString program, QString serverDir, QObject* parent = nullptr);
  ~FocusRunner() override;

  // The focus program: PARLAVO_FOCUS when set, else parlavo-focus in
  // `folder` (the service's own).
  static QString ProgramIn(const QString& folder);

  // Starts the focus of `id` unless one runs; false with a text when it
  // does not start.
  bool Start(const QString& id, const QString& password, QString* error);
  // Asks the focus of `id` to end (SIGTERM).
  void Stop(const QString& id);
  // Ends them all, waiting at most `ms` for each.
  void StopAll(int ms);
  bool Running(const QString& id) const { return running_.count(id) != 0; }

 signals:
  void ended(QString id);

 private:
  QString program_;
  QString serverDir_;
  std::map<QString, QProcess*> running_;
};

}  // namespace confd
