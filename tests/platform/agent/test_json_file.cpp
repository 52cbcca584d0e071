// The agent's JSON files: a key repeated within one object makes the file
// damaged (a copy is kept, as of any file the parser refuses), the same key
// in different objects does not; and a written file replaces the old one
// whole, owner-only, with no temporary file left; the folders the agent
// makes for its files and logs are the owner's only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/agent/json_file.h"

namespace {

TEST(JsonFile, RepeatedKeysWithinOneObject) {
  const struct {
    const char* text;
    bool repeated;
  } cases[] = {
      {R"({"a": 1, "b": 2})", false},
      {R"({"a": 1, "a": 2})", true},
      {R"({"a": {"b": 1}, "a": 2})", true},
      {R"({"a": {"b": 1}, "c": {"b": 2}})", false},
      {R"({"a": [{"b": 1, "b": 2}]})", true},
      {R"({"a": [{"b": 1}, {"b": 2}]})", false},
      {R"({"a": 1, "\u0061": 2})", true},
      {R"({"a\"": 1, "a\\": 2, "a": 3})", false},
      {R"({"x": "a", "a": "x", "y": ["a", "a"]})", false},
      {R"({"é": 1, "\u00e9": 2})", true},
      {R"({"a": {}, "a": {})", true},  // unfinished, still counted
      {R"({"a)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasRepeatedKey(c.text), c.repeated) << c.text;
}

TEST(JsonFile, RepeatedKeyFileIsKeptAsideAndWritesReplaceWhole) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/f.json";
  const QByteArray damaged = R"({"a": {"b": 1}, "a": 2})";
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(damaged);
  }
  JsonFileRead read = readJsonFile(file);
  EXPECT_TRUE(read.damaged());
  EXPECT_FALSE(read.replaceable());
  EXPECT_EQ(read.root.value("a").toInt(), 2) << "the last value of the key given twice";
  ASSERT_TRUE(keepIfDamaged(file, read));
  EXPECT_EQ(read.keptAs, file + ".bad-1");
  EXPECT_TRUE(read.replaceable());
  QFile kept(read.keptAs);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), damaged);
  EXPECT_TRUE(QFile::exists(file)) << "the file itself stays until it is written";

  ASSERT_TRUE(writeJsonFile(file, QJsonObject{{"k", "first"}}));
  ASSERT_TRUE(writeJsonFile(file, QJsonObject{{"k", "second"}}));
  read = readJsonFile(file);
  EXPECT_FALSE(read.damaged());
  EXPECT_EQ(read.root.value("k").toString(), "second");
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(QFile::encodeName(file + ".bad-1").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"f.json", "f.json.bad-1"}));
}

TEST(JsonFile, FoldersAreMadeForTheOwnerOnlyAndExistingOnesKept) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/shared"));
  QFile::setPermissions(dir.path() + "/shared", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                    QFileDevice::ExeGroup);
  const mode_t before = umask(0);
  const bool made = makePrivateFolders(dir.path() + "/shared/logs/day");
  const bool written = writeJsonFile(dir.path() + "/accounts/a.json", QJsonObject{{"k", 1}});
  umask(before);
  ASSERT_TRUE(made);
  ASSERT_TRUE(written);
  auto mode = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(stat(QFile::encodeName(dir.path() + "/" + name).constData(), &st), 0) << name;
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode("shared"), 0750u);  // there already: left alone
  EXPECT_EQ(mode("shared/logs"), 0700u);
  EXPECT_EQ(mode("shared/logs/day"), 0700u);
  EXPECT_EQ(mode("accounts"), 0700u);
  EXPECT_FALSE(makePrivateFolders(QString()));
  QFile plain(dir.path() + "/file");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  EXPECT_FALSE(makePrivateFolders(dir.path() + "/file"));
}

}  // namespace
