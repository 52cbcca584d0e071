/*
 * Writes Qt's messages and the client's direct lines to one file. The constructor asks the agent
 * for folder and level, and the answers come back through optionChanged: the folder opens the file
 * and installs messageOutput, the level sets its filter. Direct lines skip the filter but also
 * need the open file. One mutex guards the stream for both paths.
 */
#include "client/app/client_log.h"

#include <QDir>
#include <QMutexLocker>
#include <QTime>
#include <atomic>
#include <cstdio>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/singletons.h"

namespace {

// Starts at 0, so messageOutput drops everything until a level arrives. Atomic because messages
// can come from any thread.
std::atomic<int> g_level{0};
std::atomic<bool> g_opened{false};
LogWrapper* g_instance = nullptr;

QString timeStamp() { return QTime::currentTime().toString("hh:mm:ss.zzz"); }

}  // namespace

LogWrapper* LogWrapper::instance() {
  if (!g_instance) {
    g_instance = new LogWrapper;
    registerSingleton(g_instance);
  }
  return g_instance;
}

LogWrapper::LogWrapper() {
  AgentApi* agent = agentApi();
  if (!agent) return;
  // Connected before the requests, so an immediate answer is not missed. The text signatures are
  // matched at run time and must follow any renaming.
  connect(agent, SIGNAL(optionChanged(QString, QVariant)), this,
          SLOT(optionChanged(QString, QVariant)));
  agent->requestOption("log.path");
  agent->requestOption("agent.log.level");
}

LogWrapper::~LogWrapper() {
  // The old handler goes back first, so that new messages stop coming to an object about to
  // vanish.
  if (g_opened) qInstallMessageHandler(previous_);
  if (file_.isOpen()) {
    QMutexLocker lock(&mutex_);
    stream_.flush();
    file_.close();
  }
  if (g_instance == this) {
    g_instance = nullptr;
    g_opened = false;
    g_level = 0;
  }
}

int LogWrapper::level() { return g_level; }

int LogWrapper::levelFromText(const QString& text, int current) {
  static const char* const words[] = {"fatal", "error", "warn", "info", "debug", "trace"};
  int level = current;
  for (int i = 0; i < 6; ++i) {
    // There is no break, so the highest level named wins: "info,trace" gives 6. "Warning" contains
    // "warn" and gives 3.
    if (text.contains(QLatin1String(words[i]), Qt::CaseInsensitive)) level = i + 1;
  }
  return level;
}

QString LogWrapper::filePath() const { return file_.isOpen() ? file_.fileName() : QString(); }

void LogWrapper::optionChanged(const QString& key, const QVariant& value) {
  if (key == QLatin1String("log.path")) {
    // An invalid value is no answer; an empty text names the current folder.
    if (!g_opened && value.isValid()) openIn(value.toString());
  } else if (key == QLatin1String("agent.log.level")) {
    g_level = levelFromText(value.toString(), g_level);
  }
}

void LogWrapper::openIn(const QString& folder) {
  QMutexLocker lock(&mutex_);
  const QString path =
      QDir::toNativeSeparators(folder.isEmpty() ? QStringLiteral("gui.log") : folder + "/gui.log");
  file_.setFileName(path);
  // Each run overwrites the last log. On failure g_opened stays false, so a later "log.path" can
  // try again.
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return;
  // The stream needs its device before the handler is installed, as messageOutput discards lines
  // without one.
  stream_.setDevice(&file_);
  previous_ = qInstallMessageHandler(messageOutput);
  g_opened = true;
}

void LogWrapper::writeDirect(const char* label, const QString& text) {
  // The mutex is recursive, so a Qt message raised by this write can enter messageOutput on the
  // same thread without a deadlock.
  QMutexLocker lock(&mutex_);
  if (!stream_.device()) return;
  stream_ << label << timeStamp() << ' ' << text << Qt::endl;
}

void LogWrapper::error(const QString& text) { writeDirect("ERROR: ", text); }
void LogWrapper::info(const QString& text) { writeDirect("INFO: ", text); }
void LogWrapper::debug(const QString& text) { writeDirect("DEBUG: ", text); }

void messageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  LogWrapper* log = LogWrapper::instance();
  QMutexLocker lock(&log->mutex_);
  const int level = g_level;
  if (level == 0 || !log->stream_.device()) return;

  const char* word = nullptr;
  switch (type) {
    // At level 3, for example, warnings, critical and fatal messages pass and debug messages are
    // dropped.
    case QtDebugMsg: word = level >= 5 ? "Debug: " : nullptr; break;
    case QtWarningMsg: word = level >= 3 ? "Warning: " : nullptr; break;
    case QtCriticalMsg: word = level >= 2 ? "Critical: " : nullptr; break;
    case QtFatalMsg: word = level >= 1 ? "Fatal: " : nullptr; break;
    default: break;
  }
  if (!word) return;

  QString line = QLatin1String(word) + timeStamp() + ' ' + message;
  if (context.function) line += QStringLiteral("\nfunction=") + QString::fromUtf8(context.function);
  log->stream_ << line << Qt::endl;
  const QByteArray utf8 = line.toUtf8();
  // Printed through "%s" so that percent signs in a message are not read as formats.
  std::fprintf(stderr, "%s\n", utf8.constData());
  std::fflush(stderr);
}
