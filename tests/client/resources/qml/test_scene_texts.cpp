// Every text item of every scene shows its text as plain text: a name, a
// group or a message from a peer or a server must never be read as markup
// (styled, or fetching a remote picture). The one exception is the chat
// transcript, whose HTML the client builds itself with every peer text
// escaped.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// The source with comments and the insides of strings blanked, so that
// braces and names in them count for nothing; offsets stay.
QString masked(const QString& src) {
  QString out = src;
  const int n = src.size();
  for (int i = 0; i < n;) {
    if (src.midRef(i, 2) == QLatin1String("//")) {
      while (i < n && src[i] != '\n') out[i++] = ' ';
    } else if (src.midRef(i, 2) == QLatin1String("/*")) {
      const int end = src.indexOf(QLatin1String("*/"), i + 2);
      const int stop = end < 0 ? n : end + 2;
      for (; i < stop; ++i)
        if (src[i] != '\n') out[i] = ' ';
    } else if (src[i] == '"' || src[i] == '\'' || src[i] == '`') {
      const QChar quote = src[i++];
      while (i < n && src[i] != quote) {
        if (src[i] == '\\' && i + 1 < n) out[i++] = ' ';
        out[i++] = ' ';
      }
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

struct Declaration {
  QString type;  // the last part of a dotted type name
  int line = 0;
  QString top;         // the body without its nested objects
  QString textFormat;  // the value of a top-level textFormat, or empty
};

QList<Declaration> declarations(const QString& src) {
  const QString m = masked(src);
  static const QRegularExpression decl(
      QStringLiteral("(?<![\\w.])([A-Z][A-Za-z0-9_]*(?:\\.[A-Z][A-Za-z0-9_]*)*)\\s*\\{"));
  static const QRegularExpression format(QStringLiteral("\\btextFormat\\s*:\\s*([A-Za-z.]+)"));
  QList<Declaration> out;
  for (auto it = decl.globalMatch(m); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    Declaration d;
    d.type = match.captured(1).section('.', -1);
    d.line = src.leftRef(match.capturedStart()).count('\n') + 1;
    int depth = 1;
    for (int i = match.capturedEnd(); i < m.size() && depth > 0; ++i) {
      const QChar c = m[i];
      if (c == '{') ++depth;
      if (c == '}') --depth;
      d.top += (depth == 1 && c != '}') || (depth == 2 && c == '{') ? c : QChar(' ');
    }
    const QRegularExpressionMatch f = format.match(d.top);
    if (f.hasMatch()) d.textFormat = f.captured(1);
    out << d;
  }
  return out;
}

bool plain(const QString& value) { return value.endsWith(QLatin1String(".PlainText")); }

struct SceneFile {
  QString path;  // relative to the scene folder
  QString type;  // the element name the file defines
  QList<Declaration> declarations;
};

QList<SceneFile> sceneFiles() {
  QList<SceneFile> files;
  QDirIterator it(QStringLiteral(LC_QML_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    SceneFile s;
    s.path = QDir(QStringLiteral(LC_QML_DIR)).relativeFilePath(path);
    s.type = QFileInfo(path).completeBaseName();
    s.declarations = declarations(QString::fromUtf8(f.readAll()));
    files << s;
  }
  return files;
}

// Where rich text is allowed: the transcript views, which show the HTML the
// client builds.
const QSet<QString> kRichTextAllowed = {QStringLiteral("communication/ChatView.qml"),
                                        QStringLiteral("communication/ChatTranscript.qml")};

}  // namespace

TEST(SceneTexts, TheCheckSeesThroughCommentsStringsAndNesting) {
  const QList<Declaration> found =
      declarations(QStringLiteral("Item {\n"
                                  "  // Text { comment }\n"
                                  "  property string s: \"Text { in a string }\"\n"
                                  "  Text { textFormat: Text.PlainText; Rectangle { } }\n"
                                  "  Text { Text { textFormat: Text.RichText } }\n"
                                  "  Foo.Text { textFormat: Text.StyledText }\n"
                                  "}\n"));
  QStringList seen;
  for (const Declaration& d : found)
    seen << QString("%1:%2:%3").arg(d.type).arg(d.line).arg(d.textFormat);
  EXPECT_EQ(seen, QStringList({"Item:1:", "Text:4:Text.PlainText", "Rectangle:4:", "Text:5:",
                               "Text:5:Text.RichText", "Text:6:Text.StyledText"}));
}

TEST(SceneTexts, EveryTextOfEverySceneIsPlain) {
  const QList<SceneFile> files = sceneFiles();
  ASSERT_GT(files.size(), 40) << "the scenes are found in " << LC_QML_DIR;
  // Elements whose root is a text item, and whether that root is plain.
  QMap<QString, bool> textElements{{QStringLiteral("Text"), false},
                                   {QStringLiteral("TextEdit"), false}};
  for (bool grew = true; grew;) {
    grew = false;
    for (const SceneFile& f : files) {
      if (f.declarations.isEmpty() || textElements.contains(f.type)) continue;
      const Declaration& root = f.declarations.first();
      if (!textElements.contains(root.type)) continue;
      textElements.insert(f.type, root.textFormat.isEmpty() ? textElements.value(root.type)
                                                            : plain(root.textFormat));
      grew = true;
    }
  }
  for (const char* element : {"AgentText", "SmallText", "HeadingText", "TitleText", "LinkText"})
    EXPECT_TRUE(textElements.value(element)) << element << " is plain by default";

  QStringList offending;
  int texts = 0;
  for (const SceneFile& f : files) {
    for (const Declaration& d : f.declarations) {
      if (!textElements.contains(d.type)) continue;
      ++texts;
      const bool ok = d.textFormat.isEmpty() ? textElements.value(d.type) : plain(d.textFormat);
      if (!ok && !kRichTextAllowed.contains(f.path))
        offending << QString("%1:%2 %3 %4")
                         .arg(f.path)
                         .arg(d.line)
                         .arg(d.type, d.textFormat.isEmpty() ? "(AutoText)" : d.textFormat);
    }
  }
  EXPECT_GT(texts, 100);
  EXPECT_TRUE(offending.isEmpty()) << offending.join("\n").toStdString();
}
