// The agent's settings file: round trip, atomic replacement, damaged files.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "platform/agent/option_store.h"

namespace {

TEST(OptionStore, ValuesAndLoginsSurviveARestart) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/nested/parlavorc";
  {
    OptionStore store(file);
    ASSERT_TRUE(store.load());  // no file yet: defaults
    EXPECT_EQ(store.value("agent.log.level"), QVariant("info"));
    store.setValue("options.ui.roster.opacity", 70);
    store.setValue("gui.language", "Deutsch");
    store.setValue("options.ui.chat.direction", false);
    store.setLogins({{"alice", "0001"}, {"bob", "0002"}});
    ASSERT_TRUE(store.save());
  }
  OptionStore again(file);
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.value("options.ui.roster.opacity").toInt(), 70);
  EXPECT_EQ(again.value("gui.language").toString(), "Deutsch");
  EXPECT_EQ(again.value("options.ui.chat.direction").toBool(), false);
  ASSERT_EQ(again.logins().size(), 2);
  EXPECT_EQ(again.logins()[1].login, "bob");
  EXPECT_EQ(again.logins()[1].password, "0002");
  EXPECT_FALSE(again.contains("never.set"));
  EXPECT_FALSE(again.value("never.set").isValid());
}

TEST(OptionStore, FileIsPrivateAndReplacedWhole) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/parlavorc";
  OptionStore store(file);
  store.setValue("connection.proxy.encodePassword", "00aa00bb");
  ASSERT_TRUE(store.save());
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  store.setValue("gui.language", "English");
  ASSERT_TRUE(store.save());
  // Only the settings file remains: the save leaves no temporary beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"parlavorc"});
}

TEST(OptionStore, DamagedFileIsKeptAsideAndDefaultsApply) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/parlavorc";
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"options\": {\"gui.language\": ");  // cut off mid-write
  }
  OptionStore store(file);
  EXPECT_FALSE(store.load());
  EXPECT_TRUE(QFile::exists(file + ".bad"));
  EXPECT_EQ(store.value("gui.language"), QVariant("English"));
  ASSERT_TRUE(store.save());
  EXPECT_TRUE(QFile::exists(file + ".bad")) << "the damaged copy stays for the user";
}

TEST(OptionStore, UnwritableFolderReportsFailure) {
  OptionStore store("/proc/parlavo-test/parlavorc");
  store.setValue("a", 1);
  EXPECT_FALSE(store.save());
}

}  // namespace
