#include "client/communication/chat/chat_html.h"

#include <QRegularExpression>
#include <QVector>

namespace chat_html {

namespace {

bool dropped(QChar c) {
  const ushort u = c.unicode();
  if (u == '\n' || u == '\t') return false;
  if (u < 0x20 || (u >= 0x7f && u < 0xa0)) return true;
  if (u >= 0x202a && u <= 0x202e) return true;  // embeddings and overrides
  if (u >= 0x2066 && u <= 0x2069) return true;  // isolates
  return false;
}

const QRegularExpression& webLink() {
  static const QRegularExpression re(
      QStringLiteral("(https?://|ftp://|file://|www\\.)[-A-Z0-9+&@#/%?=~_|!:,.;]*[-A-Z0-9+&@#/%=~_|]"),
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

const QRegularExpression& mailLink() {
  static const QRegularExpression re(
      QStringLiteral("(mailto:)?[-A-Z0-9+&#/%?=~_|!:,.;]+@[-A-Z0-9+&#/%?=~_|!:,.;]*[-A-Z0-9]"),
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

struct Span {
  int pos, len;
  QString href;  // empty: shown as text
};

QString anchor(const QString& href, const QString& shown) {
  return QStringLiteral("<a href=\"%1\">%2</a>").arg(href.toHtmlEscaped(), shown.toHtmlEscaped());
}

QString textWithEmoticons(const QString& text, const Emoticons* emoticons) {
  if (!emoticons || emoticons->codes.isEmpty()) return text.toHtmlEscaped();
  QString out;
  QString run;
  for (int i = 0; i < text.size();) {
    const QString* hit = nullptr;
    for (const QString& code : emoticons->codes)
      if (!code.isEmpty() && text.midRef(i, code.size()) == code) {
        hit = &code;
        break;
      }
    if (!hit) {
      run += text[i++];
      continue;
    }
    out += run.toHtmlEscaped();
    run.clear();
    out += QStringLiteral("<img src=\"%1\"/>").arg(emoticons->url(*hit).toHtmlEscaped());
    i += hit->size();
  }
  return out + run.toHtmlEscaped();
}

}  // namespace

QString clean(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text)
    if (!dropped(c)) out += c;
  return out;
}

QString escape(const QString& text) { return clean(text).toHtmlEscaped(); }

QString render(const QString& raw, int fontSize, const Emoticons* emoticons) {
  const QString text = clean(raw);
  // Links over the plain text: web addresses first, then mail addresses in
  // what lies between them.
  QVector<Span> spans;
  auto web = webLink().globalMatch(text);
  int from = 0;
  auto addMail = [&](int begin, int end) {
    auto mail = mailLink().globalMatch(text.mid(begin, end - begin));
    while (mail.hasNext()) {
      const auto m = mail.next();
      QString href = m.captured(0);
      if (!href.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) href.prepend(QLatin1String("mailto:"));
      spans.push_back({begin + int(m.capturedStart()), int(m.capturedLength()), href});
    }
  };
  while (web.hasNext()) {
    const auto m = web.next();
    addMail(from, m.capturedStart());
    const QString shown = m.captured(0);
    QString href;
    if (shown.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        shown.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
      href = shown;
    else if (shown.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
      href = QStringLiteral("http://") + shown;
    spans.push_back({int(m.capturedStart()), int(m.capturedLength()), href});
    from = m.capturedEnd();
  }
  addMail(from, text.size());
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.pos < b.pos; });

  QString body;
  int at = 0;
  for (const Span& s : spans) {
    body += textWithEmoticons(text.mid(at, s.pos - at), emoticons);
    const QString shown = text.mid(s.pos, s.len);
    body += s.href.isEmpty() ? shown.toHtmlEscaped() : anchor(s.href, shown);
    at = s.pos + s.len;
  }
  body += textWithEmoticons(text.mid(at), emoticons);
  body.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
  return QStringLiteral("<span style=\"font-family:'Arial Unicode MS'; font-size:%1px; white-space:pre-wrap;\">%2</span>")
      .arg(QString::number(fontSize), body);
}

}  // namespace chat_html
