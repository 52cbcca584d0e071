// Stored-password scrambling shared with the agent layer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "client/app/agent/password_scrambling.h"

namespace {

TEST(PasswordScrambling, KnownForms) {
  const struct {
    const char* text;
    const char* key;
    const char* scrambled;
  } rows[] = {
      {"abc", "abc", "000000000000"},        // key equal to the text
      {"abc", "A", "002000230022"},          // 'a'^'A'=0x20, 'b'^'A'=0x23, 'c'^'A'=0x22
      {"", "key", ""},
      {"secret", "", "secret"},              // no key: unchanged
      {"\xc3\xa9", "e", "008c"},             // U+00E9 ^ 'e' (0x65) = 0x8c
  };
  for (const auto& row : rows) {
    const QString text = QString::fromUtf8(row.text);
    EXPECT_EQ(encodePassword(text, row.key), row.scrambled) << row.text;
    EXPECT_EQ(decodePassword(row.scrambled, row.key), text) << row.text;
  }
}

TEST(PasswordScrambling, DecodeIsTheInverseForAnyKey) {
  const QString texts[] = {"p", "pässwörd", "a much longer password than its key", QString(QChar(0xffff))};
  QTemporaryDir settings;
  const QString keys[] = {"k", "login@example.org", proxyPasswordKey(settings.path()),
                          sipPasswordKey(settings.path())};
  for (const QString& text : texts) {
    for (const QString& key : keys) {
      const QString scrambled = encodePassword(text, key);
      EXPECT_EQ(scrambled.size(), text.size() * 4);
      EXPECT_EQ(decodePassword(scrambled, key), text);
      EXPECT_EQ(decodePassword(scrambled.toUpper(), key), text) << "upper-case digits";
      EXPECT_EQ(decodePassword(scrambled + "ab", key), text) << "trailing partial group";
    }
  }
}

TEST(PasswordScrambling, ShortAndMalformedInput) {
  EXPECT_EQ(decodePassword("abc", "k"), "");
  EXPECT_EQ(decodePassword("zz6b", "k"), QString(QChar(0x6b ^ 'k')));  // non-hex counts as 0
  EXPECT_EQ(decodePassword("abc", ""), "abc");
}

// The keys of one install: made on first use, kept in a 0600 file of the
// settings folder, read back unchanged; another install has its own.
TEST(PasswordScrambling, KeysAreMadePerInstallAndKept) {
  QTemporaryDir one, two;
  const QString proxy = proxyPasswordKey(one.path());
  const QString sip = sipPasswordKey(one.path());
  EXPECT_EQ(proxy.size(), 64);
  EXPECT_EQ(sip.size(), 62);
  EXPECT_NE(proxy.left(62), sip);
  for (const QString& key : {proxy, sip})
    for (QChar c : key) EXPECT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7f) << key.toStdString();
  const QString file = passwordKeyFile(one.path());
  EXPECT_EQ(file, one.path() + "/password-keys");
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Read again (as after a restart): the same keys.
  EXPECT_EQ(proxyPasswordKey(one.path()), proxy);
  EXPECT_EQ(sipPasswordKey(one.path()), sip);
  // Another install.
  EXPECT_NE(proxyPasswordKey(two.path()), proxy);
  EXPECT_NE(sipPasswordKey(two.path()), sip);
  // The stored form is the scrambled one, 4n hex digits, readable only with
  // this install's key.
  const QString stored = encodePassword("proxy-secret", proxy);
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{48}$").match(stored).hasMatch()) << stored.toStdString();
  EXPECT_EQ(decodePassword(stored, proxyPasswordKey(one.path())), "proxy-secret");
  EXPECT_NE(decodePassword(stored, proxyPasswordKey(two.path())), "proxy-secret");
}

// A key file that holds no sound pair is replaced; a sound one that others
// could read keeps its keys and is made private.
TEST(PasswordScrambling, DamagedOrOpenKeyFiles) {
  const QByteArray good = "proxy=" + QByteArray(64, 'p') + "\nsip=" + QByteArray(62, 's') + "\n";
  const struct {
    const char* what;
    QByteArray content;
    bool kept;
  } cases[] = {
      {"empty", "", false},
      {"short proxy key", "proxy=abc\nsip=" + QByteArray(62, 's') + "\n", false},
      {"no sip key", "proxy=" + QByteArray(64, 'p') + "\n", false},
      {"blank in a key", "proxy=" + QByteArray(63, 'p') + " \nsip=" + QByteArray(62, 's') + "\n", false},
      {"binary", QByteArray("\x00\xff\x10", 3), false},
      {"sound", good, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const QString file = passwordKeyFile(dir.path());
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    chmod(QFile::encodeName(file).constData(), 0644);
    const QString proxy = proxyPasswordKey(dir.path());
    EXPECT_EQ(proxy == QString(64, 'p'), c.kept);
    EXPECT_EQ(proxy.size(), 64);
    EXPECT_EQ(sipPasswordKey(dir.path()).size(), 62);
    EXPECT_EQ(proxyPasswordKey(dir.path()), proxy) << "kept from now on";
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// Where no file can be written the keys hold for this process, and the
// warning names the file, never a key.
TEST(PasswordScrambling, UnwritableFolderKeepsKeysForTheProcessAndLogsNoKey) {
  QTemporaryDir dir;
  QFile blocker(dir.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString folder = dir.path() + "/file/settings";  // below a plain file
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
  const QString proxy = proxyPasswordKey(folder);
  const QString sip = sipPasswordKey(folder);
  qInstallMessageHandler(previous);
  EXPECT_EQ(proxy.size(), 64);
  EXPECT_EQ(proxyPasswordKey(folder), proxy);
  EXPECT_EQ(sipPasswordKey(folder), sip);
  ASSERT_FALSE(logged.isEmpty());
  for (const QString& line : logged) {
    EXPECT_FALSE(line.contains(proxy)) << line.toStdString();
    EXPECT_FALSE(line.contains(sip)) << line.toStdString();
  }
}

}  // namespace
