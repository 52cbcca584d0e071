#pragma once
// The client log "gui.log": Qt's messages filtered by "agent.log.level",
// plus direct lines without a level check. Nothing reaches the file until
// the agent names the folder through "log.path".

#include <QFile>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QTextStream>
#include <QVariant>

class LogWrapper : public QObject {
  Q_OBJECT

 public:
  // Created on first use; asks the agent for "log.path" and "agent.log.level".
  static LogWrapper* instance();
  ~LogWrapper() override;

  void error(const QString& text);
  void info(const QString& text);
  void debug(const QString& text);

  // 0 nothing, 1 fatal, 2 error, 3 warning, 4 info, 5 debug, 6 trace.
  static int level();
  // Level named by an "agent.log.level" value; `current` when it names none.
  static int levelFromText(const QString& text, int current);

  // Full path of the open log file; empty while not open.
  QString filePath() const;

 public slots:
  void optionChanged(const QString& key, const QVariant& value);

 private:
  LogWrapper();
  void openIn(const QString& folder);
  void writeDirect(const char* label, const QString& text);
  friend void messageOutput(QtMsgType, const QMessageLogContext&, const QString&);

  QFile file_;
  QTextStream stream_;
  QtMessageHandler previous_ = nullptr;
  QRecursiveMutex mutex_;
};

// The Qt message handler installed once the log file is open.
void messageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);
