// Received files land inside the download folder under a safe name and
// never replace a file that is there.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "client/communication/chat/received_file.h"
#include "tests/client/communication/communication_test_support.h"

namespace {

// Resolves the parent folder, not the file, because canonicalFilePath is empty for a file that
// does not exist yet. Resolving both sides also copes with a temporary folder reached through a
// symbolic link. The folder must exist, and a path in a subfolder of it does not count as inside.
bool insideFolder(const QString& folder, const QString& path) {
  const QFileInfo info(path);
  return QFileInfo(info.absolutePath()).canonicalFilePath() == QFileInfo(folder).canonicalFilePath();
}

TEST(ReceivedFile, HostileNamesLandInsideTheFolderUnderASafeName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Takes the name report.pdf beforehand, so the offer of that name below has to get a number.
  QFile existing(dir.filePath("report.pdf"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  const QString longStem = QString(300, QLatin1Char('a'));
  // The order matters, as the cases share one folder and each path handed out stays taken: "..",
  // "" and "dir/" all clean to temp.file and so get no number, 1 and 2. The length 7 is given
  // where the name contains a null character, which would otherwise end the string.
  struct Case {
    QString offered;
    QString name;  // expected file name; empty: only checked for safety
  } cases[] = {
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Windows\\system.ini", "system.ini"},
      {QString::fromUtf8("a\0b.txt", 7), "ab.txt"},
      {"evil\nname.txt", "evilname.txt"},
      {"...hidden", "hidden"},
      {QString::fromUtf8(". \xE2\x80\x80.profile "), "profile"},  // a wide space before the dot
      {"..", "temp.file"},
      {"", "temp (1).file"},  // each offer gets a path of its own
      {"dir/", "temp (2).file"},
      {"a..b", "ab"},
      {QString::fromUtf8("cv\xE2\x80\xAEtxt.exe"), QString::fromUtf8("cvtxt.exe")},
      {"report.pdf", "report (1).pdf"},
      {"plain", "plain"},
      {longStem + ".txt", ""},
  };
  for (const Case& c : cases) {
    const QString path = received_file::targetPath(dir.path(), c.offered);
    const QString name = QFileInfo(path).fileName();
    EXPECT_TRUE(insideFolder(dir.path(), path)) << path.toStdString();
    if (!c.name.isEmpty()) EXPECT_EQ(name, c.name) << c.offered.toStdString();
    EXPECT_LE(name.toUtf8().size(), 255) << c.offered.toStdString();
    EXPECT_FALSE(name.startsWith('.')) << c.offered.toStdString();
    for (QChar ch : name) EXPECT_GE(ch.unicode(), 0x20) << c.offered.toStdString();
  }
  // The loop has already offered this name, so this is its second path. The stem is what gets cut,
  // not the extension, and with one byte per letter the result can fill the 255 bytes exactly.
  const QString longName = QFileInfo(received_file::targetPath(dir.path(), longStem + ".txt")).fileName();
  EXPECT_TRUE(longName.endsWith(".txt"));
  EXPECT_EQ(longName.toUtf8().size(), 255);
}

TEST(ReceivedFile, NumbersGoUpUntilTheNameIsFree) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"x.tar", "x (1).tar", "x (2).tar"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(QFileInfo(received_file::targetPath(dir.path(), "x.tar")).fileName(), "x (3).tar");
  // Only 204 characters but 404 bytes, so a limit counted in characters would let it through.
  const QString wide = QString(200, QChar(0x00e9)) + ".txt";  // 404 bytes
  const QString first = received_file::targetPath(dir.path(), wide);
  QFile f(first);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  const QString second = QFileInfo(received_file::targetPath(dir.path(), wide)).fileName();
  EXPECT_NE(QFileInfo(first).fileName(), second);
  // The number must survive the shortening. " (1).txt" takes 8 bytes and leaves 247 for the stem;
  // two-byte letters can use at most 246 of them, hence a limit and not an exact size below.
  EXPECT_TRUE(second.endsWith(" (1).txt"));
  EXPECT_LE(second.toUtf8().size(), 255);
}

TEST(ReceivedFile, TwoOffersOfOneNameGetTwoPathsBeforeEitherFileIsWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QStringList paths;
  for (const char* offered : {"report.pdf", "report.pdf", "../report.pdf", "report.pdf"})
    paths << QFileInfo(received_file::targetPath(dir.path(), offered)).fileName();
  EXPECT_EQ(paths,
            QStringList({"report.pdf", "report (1).pdf", "report (2).pdf", "report (3).pdf"}));
  // The folder is still empty, so the numbers cannot come from files on disk: targetPath remembers
  // the paths it has handed out.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty())
      << "nothing is written before the transfer";
}

TEST(ReceivedFile, AnEmptyFolderMeansTheDownloadFolder) {
  const QString path = received_file::targetPath(QString(), "../x.bin");
  // Expects the name without a number, so the download folder must not already hold an x.bin when
  // the test runs.
  EXPECT_EQ(QFileInfo(path).fileName(), "x.bin");
  EXPECT_FALSE(QFileInfo(path).absolutePath().contains(".."));
}

}  // namespace
