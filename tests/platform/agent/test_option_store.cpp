// The agent's settings file: round trip, atomic replacement, damaged files.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <utility>
#include <vector>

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

// A new user starts from the settings pages' defaults, one of each page.
TEST(OptionStore, NewUserStartsFromThePagesDefaults) {
  QTemporaryDir dir;
  OptionStore store(dir.path() + "/parlavorc");
  ASSERT_TRUE(store.load());
  const std::vector<std::pair<const char*, QVariant>> cases{
      {"agent.login.auto", true},
      {"options.appearance.chat-font-size", 12},
      {"options.appearance.skin-name", "Parlavo"},
      {"options.ui.chat.use-expanding-line-edit", true},
      {"options.ui.message.auto-popup", false},
      {"options.ui.notifications.passive-popups.enabled", false},
      {"options.subscriptions.automatically-allow-authorization", true},
      {"options.status.auto-away.away-after", 10},
      {"options.status.auto-away.message", "Auto status"},
      {"options.ui.notifications.sounds.new-chat", "sound/chat1.wav"},
      {"options.ui.notifications.sounds.incoming-call-enable", true},
      {"options.hotkeys.enable-all", false},
      {"options.hotkeys.chat.send-msg-keys", "Ctrl+S"},
      {"options.hotkeys.roster.rename-contact-enabled", true},
      {"call.video_max_kbps", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_TRUE(store.contains(c.first));
    EXPECT_EQ(store.value(c.first), c.second);
  }
  // A stored value wins over its default.
  store.setValue("options.appearance.chat-font-size", 16);
  EXPECT_EQ(store.value("options.appearance.chat-font-size").toInt(), 16);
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
  EXPECT_EQ(store.keptAs(), file + ".bad-1");
  EXPECT_TRUE(QFile::exists(file + ".bad-1"));
  EXPECT_EQ(store.value("gui.language"), QVariant("English"));
  ASSERT_TRUE(store.save());
  EXPECT_TRUE(QFile::exists(file + ".bad-1")) << "the damaged copy stays for the user";
}

TEST(OptionStore, UnwritableFolderReportsFailure) {
  OptionStore store("/proc/parlavo-test/parlavorc");
  store.setValue("a", 1);
  EXPECT_FALSE(store.save());
}

}  // namespace
