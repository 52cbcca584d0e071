// "Start Parlavo Desk when system starts": applying the option writes or
// removes the XDG autostart entry under $XDG_CONFIG_HOME, running the
// client's own program and nothing else; a failure is shown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "platform/agent/autostart.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/fake_engine_port.h"
#include "tests/platform/agent/agent_test_support.h"

namespace {

const char kKey[] = "options.auto-start.load-on-startup";

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    old_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8() + "/config");
    agent_ = std::make_unique<BridgeAgent>(dir_.path() + "/parlavorc", [](EngineEvents* events) {
      return std::make_unique<FakeEnginePort>(events);
    });
    QObject::connect(agent_.get(), &AgentApi::showPopup,
                     [this](const QString& text, const QString& type) { popups_.push_back(type + ": " + text); });
  }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", old_); }

  QString entry() const { return dir_.path() + "/config/autostart/parlavo.desktop"; }

  QTemporaryDir dir_;
  QByteArray old_;
  std::unique_ptr<BridgeAgent> agent_;
  std::vector<QString> popups_;
};

TEST_F(Autostart, ApplyingTheOptionWritesAndRemovesTheEntry) {
  ASSERT_EQ(autostart::entryPath(), entry());
  agent_->setOptions({{kKey, true}});
  QFile file(entry());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "written on Apply";
  const QString text = QString::fromUtf8(file.readAll());
  file.close();
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(text.contains("\nType=Application\n"));
  EXPECT_TRUE(text.contains("\nExec=" + autostart::execValue(QCoreApplication::applicationFilePath()) + "\n"))
      << text.toStdString();
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(entry()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  agent_->setOption(kKey, false);
  EXPECT_FALSE(QFile::exists(entry()));
  agent_->setOptions({{kKey, false}});  // nothing to remove: no complaint
  agent_->setOptions({{"options.status.auto-away.message", QString("x")}});
  EXPECT_FALSE(QFile::exists(entry())) << "other options leave it alone";
  EXPECT_TRUE(popups_.empty()) << popups_.front().toStdString();
  gui::OptionsHash stored{{kKey, QVariant()}};
  agent_->getOptions(stored);
  EXPECT_EQ(stored.value(kKey), QVariant(false)) << "the option is stored too";
}

TEST_F(Autostart, AnEntryThatCannotBeWrittenIsShown) {
  // "autostart" is a file, so the folder cannot be made.
  ASSERT_TRUE(QDir().mkpath(dir_.path() + "/config"));
  QFile blocker(dir_.path() + "/config/autostart");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  agent_->setOptions({{kKey, true}});
  ASSERT_EQ(popups_.size(), 1u);
  EXPECT_TRUE(popups_[0].startsWith("Error: "));
  EXPECT_TRUE(popups_[0].contains(entry())) << popups_[0].toStdString();
}

// At start the entry follows the stored box: on a first start the box's
// default (on) writes it, so a new install does not claim an entry that is
// not there; a box stored off removes one left behind.
TEST_F(Autostart, AtStartTheEntryAgreesWithTheStoredBox) {
  ASSERT_FALSE(QFile::exists(entry()));
  agent_->applyStoredAutostart();
  QCoreApplication::processEvents();
  gui::OptionsHash stored{{kKey, QVariant()}};
  agent_->getOptions(stored);
  EXPECT_EQ(stored.value(kKey), QVariant(true)) << "ticked by default";
  EXPECT_TRUE(QFile::exists(entry())) << "and so the entry is there from the first start";

  // Stored off, with an entry left from elsewhere: the next start removes it.
  agent_->setOption(kKey, false);
  agent_.reset();
  ASSERT_TRUE(autostart::apply(true, "/usr/bin/Parlavo").isEmpty());
  agent_ = std::make_unique<BridgeAgent>(dir_.path() + "/parlavorc", [](EngineEvents* events) {
    return std::make_unique<FakeEnginePort>(events);
  });
  agent_->applyStoredAutostart();
  QCoreApplication::processEvents();
  EXPECT_FALSE(QFile::exists(entry()));
  stored = {{kKey, QVariant()}};
  agent_->getOptions(stored);
  EXPECT_EQ(stored.value(kKey), QVariant(false));

  // Stored on, the entry gone: the start writes it again.
  agent_->setOption(kKey, true);
  ASSERT_TRUE(QFile::remove(entry()));
  agent_->applyStoredAutostart();
  QCoreApplication::processEvents();
  EXPECT_TRUE(QFile::exists(entry()));
  EXPECT_TRUE(popups_.empty());
}

// A start whose entry cannot be written says so once the client listens.
TEST_F(Autostart, AStartThatCannotWriteTheEntryIsShown) {
  ASSERT_TRUE(QDir().mkpath(dir_.path() + "/config"));
  QFile blocker(dir_.path() + "/config/autostart");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  agent_->applyStoredAutostart();
  EXPECT_TRUE(popups_.empty()) << "not before the event loop";
  QCoreApplication::processEvents();
  ASSERT_EQ(popups_.size(), 1u);
  EXPECT_TRUE(popups_[0].contains(entry())) << popups_[0].toStdString();
}

TEST(AutostartExec, TheProgramPathIsQuotedSoNothingElseRuns) {
  const std::vector<std::pair<QString, QString>> cases{
      {"/usr/bin/Parlavo", R"("/usr/bin/Parlavo")"},
      {"/opt/Parlavo Desk/bin/Parlavo", R"("/opt/Parlavo Desk/bin/Parlavo")"},
      {"/opt/a;rm -rf ~/bin/Parlavo", R"("/opt/a;rm -rf ~/bin/Parlavo")"},
      {"/opt/$HOME/`id`/Parlavo", R"("/opt/\\$HOME/\\`id\\`/Parlavo")"},
      {"/opt/\"q\"/Parlavo", R"("/opt/\\"q\\"/Parlavo")"},
      {"/opt/back\\slash/Parlavo", R"("/opt/back\\\\slash/Parlavo")"},
      {"/opt/100%u/Parlavo", R"("/opt/100%%u/Parlavo")"},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart::execValue(c.first), c.second) << c.first.toStdString();
}

}  // namespace
