/*
 * Parses JSON text by recursive descent and keeps going after errors instead of giving up. One
 * read position is shared by all the parsing methods: object() and array() loop over their
 * contents, value() picks the reader for what comes next, and nested containers come back through
 * value(). When a part cannot be read, the container notes its byte position and calls resync() to
 * find a later line to continue from. A container that ends early still returns what it has
 * collected, and its parent may keep it.
 */
#include "platform/agent/json_salvage.h"

#include <QJsonArray>
#include <QString>

namespace {

// Limits the recursion of value(), object() and array(). The top object has depth 1 and the
// innermost container allowed has depth 64; one nested deeper is treated as unreadable.
constexpr int kMaxDepth = 64;
// Counts the lines the caller put in the list beforehand. With one already there, 19 more are
// added, then "and more", and after that the list stays at 21.
constexpr int kMaxProblems = 20;

class Salvager {
 public:
  Salvager(const QByteArray& text, QStringList* problems)
      : s_(text.constData()), n_(text.size()), problems_(problems) {}

  // Good for one call, since the read position is never set back. Text after the closing brace of
  // the top object is not looked at.
  QJsonObject run() {
    skipSpace();
    if (i_ >= n_ || s_[i_] != '{') {
      note(QStringLiteral("no JSON object at the start"));
      return QJsonObject();
    }
    ++i_;
    return object(1);
  }

 private:
  void note(const QString& text) {
    if (!problems_) return;
    if (problems_->size() < kMaxProblems) *problems_ << text;
    else if (problems_->size() == kMaxProblems) *problems_ << QStringLiteral("and more");
  }

  void skipSpace() {
    while (i_ < n_ && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  static bool startsValue(char c) {
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' ||
           c == 'n';
  }

  // Whether a member ("key": ...) starts at the read position.
  bool atMember() const {
    // Looks ahead with its own index and leaves the read position alone. The colon decides: "a": 1
    // is a member, while "a", is a list element.
    if (i_ >= n_ || s_[i_] != '"') return false;
    int j = i_ + 1;
    while (j < n_ && s_[j] != '"' && s_[j] != '\n') j += s_[j] == '\\' ? 2 : 1;
    if (j >= n_ || s_[j] != '"') return false;
    for (++j; j < n_ && (s_[j] == ' ' || s_[j] == '\t'); ++j) {
    }
    return j < n_ && s_[j] == ':';
  }

  enum class Resync { Found, Leave, End };
  // To the next line that starts a member (in an object) or an element (in
  // an array), or closes the container. In an array a member's line, in an
  // object a list's end, means the container's own end was lost: Leave, at
  // that line, for the container around it.
  Resync resync(bool inObject) {
    // Each round passes a line end or stops at the end of the text, so the loops in object() and
    // array() move forward after every error.
    for (;;) {
      while (i_ < n_ && s_[i_] != '\n') ++i_;
      if (i_ >= n_) return Resync::End;
      ++i_;
      while (i_ < n_ && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
      if (i_ >= n_) return Resync::End;
      const char c = s_[i_];
      if (inObject && (c == '"' || c == '}')) return Resync::Found;
      // The line is left unread so that array(), which called for this object, finds its own
      // closing bracket there.
      if (inObject && c == ']') return Resync::Leave;
      if (!inObject && atMember()) return Resync::Leave;
      if (!inObject && (c == ']' || startsValue(c))) return Resync::Found;
    }
  }

  bool literal(const char* word, const QJsonValue& as, QJsonValue& out) {
    const int len = int(qstrlen(word));
    // Matches only the word itself: "trueish" passes here, and the delimiter check in object() or
    // array() then turns it down.
    if (n_ - i_ < len || qstrncmp(s_ + i_, word, uint(len)) != 0) return false;
    i_ += len;
    out = as;
    return true;
  }

  bool string(QString& out) {
    out.clear();
    ++i_;  // the opening quote
    // Plain bytes are gathered and decoded together, because decoding them one by one would break
    // characters of several UTF-8 bytes.
    QByteArray run;
    for (;;) {
      if (i_ >= n_) return false;
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        out += QString::fromUtf8(run);
        return true;
      }
      // The read position stays on the line end, so resync() starts from there and the following
      // line is not lost.
      if (static_cast<unsigned char>(c) < 0x20) return false;  // a raw line end: no string of ours
      if (c != '\\') {
        run += c;
        ++i_;
        continue;
      }
      if (i_ + 1 >= n_) return false;
      out += QString::fromUtf8(run);
      run.clear();
      const char e = s_[i_ + 1];
      i_ += 2;
      switch (e) {
        case '"': out += QLatin1Char('"'); break;
        case '\\': out += QLatin1Char('\\'); break;
        case '/': out += QLatin1Char('/'); break;
        case 'b': out += QLatin1Char('\b'); break;
        case 'f': out += QLatin1Char('\f'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'u': {
          if (n_ - i_ < 4) return false;
          bool ok = false;
          const ushort unit = QByteArray(s_ + i_, 4).toUShort(&ok, 16);
          if (!ok) return false;
          out += QChar(unit);
          i_ += 4;
          break;
        }
        default: return false;
      }
    }
  }

  bool number(QJsonValue& out) {
    const int start = i_;
    while (i_ < n_ && (s_[i_] == '-' || s_[i_] == '+' || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E' ||
                       (s_[i_] >= '0' && s_[i_] <= '9')))
      ++i_;
    bool ok = false;
    const double d = QByteArray(s_ + start, i_ - start).toDouble(&ok);
    if (!ok) return false;
    out = d;
    return true;
  }

  bool value(QJsonValue& out, int depth) {
    skipSpace();
    if (i_ >= n_) return false;
    switch (s_[i_]) {
      case '{':
        if (depth >= kMaxDepth) return false;
        ++i_;
        // Succeeds even if the object was cut short, so its readable members reach the parent.
        out = object(depth + 1);
        return true;
      case '[':
        if (depth >= kMaxDepth) return false;
        ++i_;
        out = array(depth + 1);
        return true;
      case '"': {
        QString text;
        if (!string(text)) return false;
        out = text;
        return true;
      }
      case 't': return literal("true", true, out);
      case 'f': return literal("false", false, out);
      case 'n': return literal("null", QJsonValue(), out);
      // Any other character lands here too; number() then gathers nothing, and the empty text
      // fails to convert.
      default: return number(out);
    }
  }

  QJsonObject object(int depth) {
    QJsonObject o;
    for (;;) {
      skipSpace();
      if (i_ >= n_) {
        note(QStringLiteral("cut short inside an object"));
        return o;
      }
      const char c = s_[i_];
      if (c == '}') {
        ++i_;
        return o;
      }
      // Commas are simply passed over, so doubled or trailing ones do no harm.
      if (c == ',') {
        ++i_;
        continue;
      }
      const int start = i_;
      QString key;
      QJsonValue v;
      bool read = false;
      if (c == '"' && string(key)) {
        skipSpace();
        if (i_ < n_ && s_[i_] == ':') {
          ++i_;
          // The value on the key's line, as the agent writes it: a key
          // left by damage never takes the next line's member.
          while (i_ < n_ && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
          read = i_ < n_ && s_[i_] != '\n' && s_[i_] != '\r' && value(v, depth);
        }
      }
      if (read) {
        // A value counts only if a delimiter follows. At the end of the text, {"a": "x" keeps its
        // member because the closing quote proves it whole, while {"a": 12 drops it, as 12 may
        // have been 123.
        skipSpace();
        // A number at the very end may have lost digits.
        if ((i_ < n_ && (s_[i_] == ',' || s_[i_] == '}')) || (i_ >= n_ && !v.isDouble())) {
          if (o.contains(key)) note(QStringLiteral("key \"%1\" given twice: the last value kept").arg(key));
          o.insert(key, v);
          continue;
        }
      }
      if (i_ >= n_) {
        note(key.isEmpty() ? QStringLiteral("cut short inside an object")
                           : QStringLiteral("cut short in \"%1\"").arg(key));
        return o;
      }
      note(QStringLiteral("unreadable member at byte %1").arg(start));
      // Both Leave and End finish this object with the members read so far.
      if (resync(true) != Resync::Found) return o;
    }
  }

  QJsonArray array(int depth) {
    QJsonArray a;
    for (;;) {
      skipSpace();
      if (i_ >= n_) {
        note(QStringLiteral("cut short inside a list"));
        return a;
      }
      const char c = s_[i_];
      if (c == ']') {
        ++i_;
        return a;
      }
      if (c == ',') {
        ++i_;
        continue;
      }
      const int start = i_;
      QJsonValue v;
      if (value(v, depth)) {
        skipSpace();
        // The same rule as for members: a list cut after [1, 2 gives only 1.
        if ((i_ < n_ && (s_[i_] == ',' || s_[i_] == ']')) || (i_ >= n_ && !v.isDouble())) {
          a.append(v);
          continue;
        }
      }
      if (i_ >= n_) {
        note(QStringLiteral("cut short inside a list"));
        return a;
      }
      note(QStringLiteral("unreadable element at byte %1").arg(start));
      if (resync(false) != Resync::Found) return a;
    }
  }

  // Points into the caller's text, which must stay alive and unchanged while the Salvager is in
  // use.
  const char* s_;
  const int n_;
  int i_ = 0;
  // May be null; note() then drops its messages.
  QStringList* problems_;
};

}  // namespace

QJsonObject salvageJson(const QByteArray& text, QStringList* problems) {
  return Salvager(text, problems).run();
}
