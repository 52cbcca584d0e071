// Chat text from the network renders as text: markup in it stays visible
// characters, only http, https and mailto addresses become links, and
// emoticon pictures come from the skin's list only.

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "client/communication/chat/chat_html.h"
#include "tests/client/communication/communication_test_support.h"

namespace {

// What Qt's rich text engine makes of a piece of HTML. The tests compare this instead of the HTML
// string, so they stay valid if the renderer writes the same result with other tags.
struct Shown {
  QString text;        // what a reader sees, pictures as "[img]"
  QStringList links;   // anchor targets in order
  QStringList images;  // picture sources in order
};

// Loads the HTML into a QTextDocument and walks it block by block, then fragment by fragment; a
// fragment is a run of text with one format. Markup that got through unescaped would vanish from
// the text here and so fail the comparison.
Shown show(const QString& html) {
  QTextDocument doc;
  doc.setHtml(html);
  Shown out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    if (b != doc.begin()) out.text += QLatin1Char('\n');
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat format = f.charFormat();
      // A picture's own text is a placeholder character, so the marker stands in for it. The
      // continue keeps a picture inside a link from being recorded as a link of its own.
      if (format.isImageFormat()) {
        out.images << format.toImageFormat().name();
        out.text += QStringLiteral("[img]");
        continue;
      }
      QString t = f.text();
      // Qt holds a line break within a block as U+2028. Turned back into a newline, "line
      // one\nline two" compares equal to what was sent.
      t.replace(QChar::LineSeparator, QLatin1Char('\n'));
      out.text += t;
      // One anchor can come as several fragments, for instance when a picture splits it, and each
      // adds its address. The duplicates are removed at the end, so a message that links the same
      // address twice also lists it once.
      if (format.isAnchor() && (out.links.isEmpty() || !f.text().isEmpty())) out.links << format.anchorHref();
    }
  }
  out.links.removeDuplicates();
  return out;
}

// The picture source is made from the length of the code, so ":)" gives qrc:/emo/2 and ":-P" gives
// qrc:/emo/3. The tests rely on the prefix to tell that a picture came from this list.
const chat_html::Emoticons& emoticons() {
  static const chat_html::Emoticons e{{":)", "<3", ":-P"},
                                      [](const QString& code) { return "qrc:/emo/" + QString::number(code.size()); }};
  return e;
}

TEST(ChatHtml, HostileMessagesRenderAsTheirOwnText) {
  // Some literals are split after a hex escape because the compiler would take a following f, d or
  // e as more hex digits.
  struct Case {
    const char* text;
    const char* shown;  // null: the text itself
  } cases[] = {
      {"<script>alert(1)</script>", nullptr},
      {"<img src=x onerror=alert(1)>", nullptr},
      {"\"><a href=\"javascript:alert(1)\">click</a>", nullptr},
      {"<a href='file:///etc/passwd'>x</a>", nullptr},
      {"javascript:alert(document.cookie)", nullptr},
      {"&lt;b&gt; &amp; &#60;i&#62;", nullptr},
      {"<style>body{display:none}</style>", nullptr},
      {"%1 %2 %3", nullptr},
      {"line one\nline two", nullptr},
      {"abc\xE2\x80\xAE" "fdp.exe", "abcfdp.exe"},
      {"\xE2\x81\xA6nested\xE2\x81\xA9 \xE2\x80\xAA" "embed", "nested embed"},
      {"bell\x07 and escape\x1b[31m", "bell and escape[31m"},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    const Shown s = show(chat_html::render(text, 12, nullptr));
    EXPECT_EQ(s.text, c.shown ? QString::fromUtf8(c.shown) : text) << c.text;
    EXPECT_TRUE(s.links.isEmpty()) << c.text << " -> " << s.links.join(' ').toStdString();
    EXPECT_TRUE(s.images.isEmpty()) << c.text;
  }
}

TEST(ChatHtml, OnlyWebAndMailAddressesBecomeLinks) {
  struct Case {
    const char* text;
    QStringList links;
  } cases[] = {
      {"see http://example.org/a?b=1&c=2 now", {"http://example.org/a?b=1&c=2"}},
      {"HTTPS://Example.org/x", {"HTTPS://Example.org/x"}},
      {"www.example.org", {"http://www.example.org"}},
      {"mail me: bob@example.org", {"mailto:bob@example.org"}},
      {"mailto:ann@example.org", {"mailto:ann@example.org"}},
      {"file:///etc/passwd", {}},
      {"ftp://example.org/pub", {}},
      {"javascript:alert(1)", {}},
      {"data:text/html,<script>alert(1)</script>", {}},
      {"http://a.org\"onmouseover=\"alert(1)", {"http://a.org"}},
      {"http://a.org/<script>", {"http://a.org/"}},
      {"two http://a.org and https://b.org", {"http://a.org", "https://b.org"}},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    const Shown s = show(chat_html::render(text, 12, nullptr));
    EXPECT_EQ(s.text, text) << c.text;
    EXPECT_EQ(s.links, c.links) << c.text << " -> " << s.links.join(' ').toStdString();
  }
}

// "&lt;3" must stay text: it only looks like the code "<3" once it is unescaped, so codes have to
// be matched against the message as typed.
TEST(ChatHtml, EmoticonsNextToMarkupGivePicturesAndNoMarkup) {
  struct Case {
    const char* text;
    const char* shown;
    int images;
  } cases[] = {
      {"hi :)", "hi [img]", 1},
      {"<b>:)</b>", "<b>[img]</b>", 1},
      {"<3<3", "[img][img]", 2},
      {"&lt;3", "&lt;3", 0},
      {"<img src=\":)\">", "<img src=\"[img]\">", 1},
      {":-P http://x.org/:) :)", "[img] http://x.org/[img] [img]", 3},
  };
  for (const Case& c : cases) {
    const Shown s = show(chat_html::render(QString::fromUtf8(c.text), 12, &emoticons()));
    EXPECT_EQ(s.text, QString::fromUtf8(c.shown)) << c.text;
    // Pictures are counted with repeats, unlike links, so "<3<3" gives 2.
    EXPECT_EQ(s.images.size(), c.images) << c.text;
    for (const QString& src : s.images) EXPECT_TRUE(src.startsWith("qrc:/emo/")) << c.text;
  }
}

TEST(ChatHtml, EscapeDropsDirectionControls) {
  // Compares the raw string, since parsing it would turn the entities back into characters.
  // U+202E, which reverses the reading direction, is dropped and not escaped.
  EXPECT_EQ(chat_html::escape(QString::fromUtf8("<b>Eve\xE2\x80\xAE</b>")), "&lt;b&gt;Eve&lt;/b&gt;");
}

}  // namespace
