// gui.log: line format, level filtering, function suffix, opening rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/client_log.h"
#include "tests/client/support/qt_test_support.h"

namespace {

// Position in the text does not decide: "error trace" and "trace,error" both give 6, and "debug
// fatal" gives 5, so the word furthest along fatal, error, warn, info, debug, trace wins. Case is
// ignored. A text without a level word returns the current value, as 4 stays 4 for "nothing here".
TEST(LogLevelWords, LastListedWordWins) {
  const struct {
    const char* text;
    int current;
    int level;
  } rows[] = {
      {"fatal", 0, 1},       {"error", 0, 2},         {"warn", 0, 3},
      {"WARNING", 0, 3},     {"info", 0, 4},          {"Debug", 0, 5},
      {"trace", 0, 6},       {"error trace", 0, 6},   {"trace,error", 0, 6},
      {"debug fatal", 0, 5}, {"nothing here", 4, 4},  {"", 2, 2},
  };
  for (const auto& row : rows)
    EXPECT_EQ(LogWrapper::levelFromText(row.text, row.current), row.level) << row.text;
}

class ClientLog : public FakeAgentTest {
 protected:
  void SetUp() override {
    FakeAgentTest::SetUp();
    // Must be set before a test creates the log, because creating it is what asks the agent for
    // the folder.
    agent_.values.insert("log.path", dir_.path());
  }
  // Creates the log and lets the agent's answers arrive.
  void open(const char* level = nullptr) {
    // With no level given the option stays unset and LogWrapper::level() remains 0, which
    // DirectLinesNeedNoLevel relies on.
    if (level) agent_.values.insert("agent.log.level", level);
    log_ = LogWrapper::instance();
    ASSERT_TRUE(spin(20000, [&] { return !log_->filePath().isEmpty(); }));
    // The level is requested after the folder, so its answer can still be queued when filePath()
    // is already set. One more round of events delivers it.
    QCoreApplication::processEvents();
  }
  QString path() const { return dir_.path() + "/gui.log"; }
  // Reads the file anew on each call while the log still has it open, so a line must reach the
  // disk as soon as it is written.
  QString text() const { return readFile(path()); }

  QTemporaryDir dir_;
  LogWrapper* log_ = nullptr;
};

TEST_F(ClientLog, AsksTheAgentForFolderThenLevel) {
  open("debug");
  // The whole list is compared, so a repeated or additional request fails as well as a wrong
  // order.
  EXPECT_EQ(agent_.calls, (QStringList{"requestOption:log.path", "requestOption:agent.log.level"}));
  EXPECT_EQ(log_->filePath(), path());
  EXPECT_EQ(LogWrapper::level(), 5);
}

TEST_F(ClientLog, LineFormatPerMessageType) {
  open("trace");
  const struct {
    QtMsgType type;
    const char* word;
  } rows[] = {{QtDebugMsg, "Debug"},
              {QtWarningMsg, "Warning"},
              {QtCriticalMsg, "Critical"},
              {QtFatalMsg, "Fatal"}};
  for (const auto& row : rows) {
    QMessageLogContext withFunction("file.cpp", 12, "void Widget::paint()", "default");
    // The handler is called directly, since qFatal() would abort the program. The context also
    // carries a file name and line number, but only the function may show up in the log.
    messageOutput(row.type, withFunction, QString("text of %1").arg(row.word));
    // A default context has a null function name, which must leave out the "function=" line.
    QMessageLogContext bare;
    messageOutput(row.type, bare, QString("bare %1").arg(row.word));
  }
  const QString log = text();
  for (const auto& row : rows) {
    const QString word = row.word;
    // MultilineOption lets ^ and $ match at every line break, so each pattern finds its own entry
    // among the eight in the file.
    QRegularExpression withFunction("^" + word +
                                    ": \\d\\d:\\d\\d:\\d\\d\\.\\d{3} text of " + word +
                                    "\nfunction=void Widget::paint\\(\\)$",
                                    QRegularExpression::MultilineOption);
    QRegularExpression bare("^" + word + ": \\d\\d:\\d\\d:\\d\\d\\.\\d{3} bare " + word + "$",
                            QRegularExpression::MultilineOption);
    EXPECT_TRUE(withFunction.match(log).hasMatch()) << word.toStdString() << "\n" << log.toStdString();
    EXPECT_TRUE(bare.match(log).hasMatch()) << word.toStdString();
  }
  // The bare pattern ends at the line break and would still match if a function line followed, so
  // that is ruled out here.
  EXPECT_FALSE(log.contains("bare Fatal\nfunction="));
}

TEST_F(ClientLog, QtMessagesNameTheirFunction) {
  open("debug");
  // Goes through the installed Qt handler. TestBody is the method that the TEST_F macro generates
  // around this code.
  qWarning("from a test body");
  EXPECT_TRUE(text().contains(QRegularExpression("Warning: [0-9:.]+ from a test body\nfunction=.*TestBody")))
      << text().toStdString();
}

TEST_F(ClientLog, LevelFiltersMessageTypes) {
  open();
  const struct {
    const char* level;
    bool debug, warning, critical, fatal;
  } rows[] = {
      {"fatal", false, false, false, true},  {"error", false, false, true, true},
      {"warn", false, true, true, true},     {"info", false, true, true, true},
      {"debug", true, true, true, true},     {"trace", true, true, true, true},
  };
  int n = 0;
  for (const auto& row : rows) {
    // Changes the level of the log that is already open. No events are processed before the
    // messages below, so the new level has to apply by the time this call returns.
    agent_.reportOption("agent.log.level", row.level);
    QMessageLogContext context;
    // Lines of earlier rows stay in the file, so each row needs its own tag: the "warn" row, at
    // index 2, looks for "#2#w".
    const QString tag = QString("#%1#").arg(n++);
    messageOutput(QtDebugMsg, context, tag + "d");
    messageOutput(QtWarningMsg, context, tag + "w");
    messageOutput(QtCriticalMsg, context, tag + "c");
    messageOutput(QtFatalMsg, context, tag + "f");
    messageOutput(QtInfoMsg, context, tag + "i");
    const QString log = text();
    EXPECT_EQ(log.contains(tag + "d"), row.debug) << row.level;
    EXPECT_EQ(log.contains(tag + "w"), row.warning) << row.level;
    EXPECT_EQ(log.contains(tag + "c"), row.critical) << row.level;
    EXPECT_EQ(log.contains(tag + "f"), row.fatal) << row.level;
    EXPECT_FALSE(log.contains(tag + "i")) << "info messages are never written";
  }
}

TEST_F(ClientLog, DirectLinesNeedNoLevel) {
  open();  // no level: the handler writes nothing
  ASSERT_EQ(LogWrapper::level(), 0);
  qWarning("dropped warning");
  // These methods write their line whatever the level is, with the level word in capitals.
  log_->error("e text");
  log_->info("i text");
  log_->debug("d text");
  const QString log = text();
  EXPECT_FALSE(log.contains("dropped warning"));
  EXPECT_TRUE(QRegularExpression("^ERROR: \\d\\d:\\d\\d:\\d\\d\\.\\d{3} e text$",
                                 QRegularExpression::MultilineOption).match(log).hasMatch()) << log.toStdString();
  // Twelve characters are the exact length of a time such as 12:34:56.789.
  EXPECT_TRUE(QRegularExpression("^INFO: [0-9:.]{12} i text$", QRegularExpression::MultilineOption)
                  .match(log).hasMatch());
  EXPECT_TRUE(QRegularExpression("^DEBUG: [0-9:.]{12} d text$", QRegularExpression::MultilineOption)
                  .match(log).hasMatch());
  EXPECT_FALSE(log.contains("function="));
}

TEST_F(ClientLog, NothingIsWrittenBeforeTheFolderArrives) {
  // Takes back the folder set in SetUp(). The helper open() cannot be used here, as it waits for a
  // path that never comes.
  agent_.values.remove("log.path");
  log_ = LogWrapper::instance();
  QCoreApplication::processEvents();
  log_->error("lost");
  EXPECT_TRUE(log_->filePath().isEmpty());
  EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(ClientLog, FileIsTruncatedAtStart) {
  {
    // The inner scope closes this handle, so the old text is on disk before the log opens the same
    // file.
    QFile old(path());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("left from the last run\n");
  }
  open("debug");
  log_->info("fresh");
  EXPECT_FALSE(text().contains("left from the last run"));
  // Without this check an unreadable or missing file would pass the one above.
  EXPECT_TRUE(text().contains("fresh"));
}

TEST_F(ClientLog, LaterFolderIsIgnoredOnceOpen) {
  open("debug");
  QTemporaryDir other;
  agent_.reportOption("log.path", other.path());
  log_->info("still here");
  EXPECT_EQ(log_->filePath(), path());
  EXPECT_TRUE(text().contains("still here"));
  EXPECT_FALSE(QFile::exists(other.path() + "/gui.log"));
}

TEST_F(ClientLog, UnusableFolderIsRetriedWithTheNextValue) {
  // The parent folders do not exist and the log does not create them, so opening fails and
  // filePath() stays empty.
  agent_.values.insert("log.path", dir_.path() + "/missing/folder");
  log_ = LogWrapper::instance();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(log_->filePath().isEmpty());
  agent_.reportOption("log.path", dir_.path());
  // Checked with no event round in between: the log opens within the report itself.
  EXPECT_EQ(log_->filePath(), path());
}

}  // namespace
