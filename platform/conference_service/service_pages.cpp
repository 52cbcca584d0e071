/*
 * Answers the HTTPS pages, one request for each connection. An Exchange gathers head and body,
 * ParsePageRequest reads the head, and Respond checks host and origin and picks a page by path;
 * the answer returns through a callback because scheduling waits for create_. Join and Board admit
 * a caller by conference ID and password through Member, while the appointment page goes by the
 * session's user. A board's strokes sit in boards_, filled from a JSON file on first use and
 * written back after each change. Passwords are kept scrambled, keyed by what AddressOf returns
 * for the ID.
 */
#include "platform/conference_service/service_pages.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace confd {

namespace {

constexpr int kMaxHead = 8192;
// Room for the longest stroke the board script sends: 4000 points of at most 13 encoded bytes, as
// in 1200%2C800%20, come to 52,000 bytes.
constexpr qint64 kMaxBody = 256 * 1024;
constexpr int kIdleMs = 30000;
// The script's mouse positions, ParseStroke's limits and both pictures rest on this size. Strokes
// read back from a file pass ParseStroke as well, so a smaller board would lose old strokes that
// reach outside it.
constexpr int kBoardWidth = 1200, kBoardHeight = 800;
// The board script stops a line at 4000 points as well; with a lower limit here, strokes it lets
// the user draw would be refused.
constexpr int kMaxPoints = 4000;
constexpr size_t kMaxStrokes = 5000;

const char kWrongId[] = "Incorrect conference ID";
const char kWrongPassword[] = "Incorrect conference password";
const char kNoSession[] = "The session is not valid; sign in to the service again";

// The pages put attribute values between single quotes, which toHtmlEscaped leaves as they are, so
// the quote is replaced as well.
QString Html(const QString& text) {
  return text.toHtmlEscaped().replace('\'', QLatin1String("&#39;"));
}

// Only the title is escaped here. body and script go in as markup, so callers pass user text
// through Html first.
QByteArray Page(const QString& title, const QString& body, const QString& script = QString()) {
  QString page = "<!DOCTYPE html>\n<html><head><meta charset='utf-8'><title>" + Html(title) +
                 "</title><style>body{font-family:sans-serif;margin:16px}"
                 "table{border-collapse:collapse}td,th{padding:2px 8px;text-align:left}"
                 "body.readonly #board{cursor:not-allowed}#board{display:inline-block;border:1px "
                 "solid #999}#board svg{display:block;background:#fff}"
                 "</style></head><body>\n" +
                 body + "\n";
  if (!script.isEmpty()) page += "<script>\n" + script + "\n</script>\n";
  return (page + "</body></html>\n").toUtf8();
}

ServicePages::Answer Refusal(int code, const QString& text) {
  ServicePages::Answer a;
  a.code = code;
  a.body = Page(text, "<h1 id='refusal'>" + Html(text) + "</h1>");
  return a;
}

const char* Reason(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Internal Server Error";
  }
}

// extra stands right before the Connection line, so each header in it must end in CRLF. The
// content policy permits inline script and requests to this service, which the board page needs; a
// script or style loaded from a file would be blocked.
QByteArray Head(const ServicePages::Answer& a) {
  return "HTTP/1.1 " + QByteArray::number(a.code) + " " + Reason(a.code) +
         "\r\nContent-Type: " + a.type +
         "\r\nContent-Length: " + QByteArray::number(a.body.size()) +
         "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: "
         "no-referrer\r\n"
         "X-Frame-Options: DENY\r\nContent-Security-Policy: default-src 'none'; script-src "
         "'unsafe-inline'; "
         "style-src 'unsafe-inline'; img-src 'self'; connect-src 'self'; form-action 'self'; "
         "frame-ancestors 'none'; base-uri 'none'\r\n" +
         a.extra + "Connection: close\r\n\r\n";
}

QString DateText(int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString("dd.MM.yyyy HH:mm");
}

// Percent-encoding keeps a password such as a&b one value (a%26b) instead of starting a new
// parameter. The link still has to go through Html before it enters a page.
QString EnterLink(const QString& id, const QString& password) {
  return "parlavo://enter?conf=" + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
         "&pwd=" + QString::fromLatin1(QUrl::toPercentEncoding(password));
}

// Undoes ScrambledPassword: every four hex digits are one UTF-16 unit XORed with the key, which
// repeats. With the key k, 002a gives 2a xor 6b = 41, the letter A. A group that is not hex yields
// a null string, and fewer than four digits left at the end are ignored.
QString UnscrambledPassword(const QString& text, const QString& key) {
  if (key.isEmpty()) return text;
  QString out;
  for (int g = 0; g + 4 <= text.size(); g += 4) {
    bool ok = false;
    const ushort v = ushort(text.mid(g, 4).toUInt(&ok, 16));
    if (!ok) return QString();
    out.append(QChar(ushort(v ^ key.at((g / 4) % key.size()).unicode())));
  }
  return out;
}

// Built digit by digit, so leading zeros stay and Digits(4) can give 0042.
QString Digits(int n) {
  QString s;
  for (int i = 0; i < n; ++i) s += QChar('0' + int(QRandomGenerator::system()->bounded(10)));
  return s;
}

// The board page's script: the picture, its renewal from the service, and
// the strokes the user draws.
const char kBoardScript[] = R"JS(
var WB = {
  readonly: false,
  onSVGChange: function() {},
  base: '/service/svg' + location.search,
  readonlySwitch: function(on) {
    WB.readonly = !!on;
    document.body.className = WB.readonly ? 'readonly' : '';
  },
  renewsvgedit: function() {
    var x = new XMLHttpRequest();
    x.open('GET', WB.base + '&task=getsvg');
    x.onload = function() {
      if (x.status == 200) { document.getElementById('board').innerHTML = x.responseText; WB.bind(); }
    };
    x.send();
  },
  send: function(form) {
    var x = new XMLHttpRequest();
    x.open('POST', WB.base + '&task=' + form.task);
    x.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
    x.onload = function() { if (x.status == 200) { WB.renewsvgedit(); WB.onSVGChange(); } };
    x.send(form.body);
  },
  bind: function() {
    var svg = document.querySelector('#board svg');
    if (!svg) return;
    var line = null, points = [];
    function at(e) {
      var r = svg.getBoundingClientRect();
      return Math.round((e.clientX - r.left) * svg.viewBox.baseVal.width / r.width) + ',' +
             Math.round((e.clientY - r.top) * svg.viewBox.baseVal.height / r.height);
    }
    svg.onmousedown = function(e) {
      if (WB.readonly) return;
      points = [at(e)];
      line = document.createElementNS('http://www.w3.org/2000/svg', 'polyline');
      line.setAttribute('fill', 'none');
      line.setAttribute('stroke', document.getElementById('color').value);
      line.setAttribute('stroke-width', '3');
      line.setAttribute('points', points.join(' '));
      svg.appendChild(line);
      e.preventDefault();
    };
    svg.onmousemove = function(e) {
      if (!line || points.length >= 4000) return;
      points.push(at(e));
      line.setAttribute('points', points.join(' '));
    };
    svg.onmouseup = function() {
      if (!line) return;
      line = null;
      WB.send({task: 'stroke', body: 'points=' + encodeURIComponent(points.join(' ')) + '&color=' +
               encodeURIComponent(document.getElementById('color').value) + '&width=3'});
    };
  }
};
document.getElementById('clear').onclick = function() { if (!WB.readonly) WB.send({task: 'clear', body: 'all=1'}); };
WB.bind();
)JS";

// The system requirements, as a one-page PDF.
QByteArray RequirementsPdf(const QString& lang) {
  const QString text = "Parlavo Desk system requirements (" + lang + ")";
  const QStringList lines = {text, "Debian 12 or a like desktop system, 64-bit, with X11",
                             "A dual-core processor, 2 GB of memory",
                             "A microphone, speakers or a headset, a camera",
                             "A network connection of 1 Mbit/s each way for video"};
  // The text starts at 60,760 and T* moves down by the 20 set with TL, so the five lines stand at
  // heights 760 to 680.
  QByteArray stream = "BT /F1 14 Tf 60 760 Td 20 TL\n";
  // A PDF string may hold balanced parentheses, as in (en); a lone one or a backslash in these
  // lines would need a backslash before it.
  for (const QString& l : lines) stream += "(" + l.toLatin1() + ") Tj T*\n";
  stream += "ET\n";
  // The position in this list, counted from 1, is the object's number, and references such as 4 0
  // R count on it: moving an entry means renumbering them.
  const QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 842] /Resources << /Font << /F1 5 0 R >> "
      ">> /Contents 4 0 R >>",
      "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  QByteArray pdf = "%PDF-1.4\n";
  QList<int> offsets;
  for (int i = 0; i < objects.size(); ++i) {
    // Taken before the object is added, since the table lists where each one begins; the first is
    // at 9, the length of the header line.
    offsets << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const int xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  // Each entry has to be exactly 20 bytes: ten digits padded with zeros and the ten characters
  // after them. Readers find an entry by multiplying its number.
  for (int o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

// One connection: its head, its body, one answer.
class Exchange : public QObject {
 public:
  // A child of the socket, so it goes when the socket does; idle_ ends a connection on which
  // nothing arrives for 30 seconds.
  Exchange(QSslSocket* socket, ServicePages* pages)
      : QObject(socket), socket_(socket), pages_(pages) {
    connect(socket, &QSslSocket::readyRead, this, [this] { Read(); });
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, [this] { socket_->abort(); });
    idle_.start(kIdleMs);
  }

 private:
  void Read() {
    idle_.start(kIdleMs);
    if (answered_) {
      socket_->readAll();
      return;
    }
    data_ += socket_->readAll();
    if (!headDone_) {
      const int end = data_.indexOf("\r\n\r\n");
      if (end < 0) {
        if (data_.size() > kMaxHead) Send(Refusal(431, "Request Header Fields Too Large"));
        return;
      }
      // The blank line may arrive in the same read that passes the limit, so a complete head is
      // measured as well.
      if (end > kMaxHead) return Send(Refusal(431, "Request Header Fields Too Large"));
      headDone_ = true;
      if (!ParsePageRequest(data_.left(end + 4), &request_))
        return Send(Refusal(400, "Bad Request"));
      // Refused from the announced length, before the body is gathered. This limit also keeps the
      // cast to int below in range.
      if (request_.length > kMaxBody) return Send(Refusal(413, "Payload Too Large"));
      data_.remove(0, end + 4);
    }
    // Waits for more reads until the announced bytes are there; whatever comes beyond them is cut
    // off.
    if (data_.size() < request_.length) return;
    data_.truncate(int(request_.length));
    // Set before Respond, as scheduling may answer later and data arriving meanwhile must not
    // start a second Respond.
    answered_ = true;
    // The connection may close and take this object along before the answer is ready; the callback
    // then does nothing.
    QPointer<Exchange> self(this);
    pages_->Respond(request_, data_, [self](const ServicePages::Answer& a) {
      if (self) self->Send(a);
    });
  }

  void Send(const ServicePages::Answer& a) {
    answered_ = true;
    socket_->write(Head(a) + a.body);
    socket_->disconnectFromHost();
  }

  QSslSocket* socket_;
  ServicePages* pages_;
  QTimer idle_;
  QByteArray data_;
  bool headDone_ = false, answered_ = false;
  PageRequest request_;
};

}  // namespace

// Parts are split before decoding, so an encoded & or = stays inside its value, and + becomes a
// space before percent-decoding, so that %2B remains a plus: a=1%2B2+3&b gives a as "1+2 3" and b
// as empty.
FormItems ParseForm(const QByteArray& text) {
  FormItems items;
  for (const QByteArray& part : text.split('&')) {
    if (part.isEmpty()) continue;
    const int eq = part.indexOf('=');
    QByteArray key = eq < 0 ? part : part.left(eq),
               value = eq < 0 ? QByteArray() : part.mid(eq + 1);
    key.replace('+', ' ');
    value.replace('+', ' ');
    items << qMakePair(QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
  }
  return items;
}

// The first of several equal keys wins. A missing key and an empty value look alike to the caller.
QString FormValue(const FormItems& items, const QString& key) {
  for (const auto& item : items)
    if (item.first == key) return item.second;
  return QString();
}

bool ParsePageRequest(const QByteArray& head, PageRequest* out) {
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) return false;
  const QByteArray method = first[0], target = first[1];
  if (method.isEmpty() || method.size() > 10) return false;
  for (char c : method)
    if (c < 'A' || c > 'Z') return false;
  if (!target.startsWith('/') || target.size() > 4096 || target.contains('#')) return false;
  for (char c : target)
    if (uchar(c) <= ' ' || uchar(c) >= 0x7f) return false;
  const int q = target.indexOf('?');
  *out = PageRequest();
  out->method = method;
  // The path stays percent-encoded while the query is decoded, so Respond compares it byte for
  // byte as it was sent.
  out->path = q < 0 ? target : target.left(q);
  if (q >= 0) out->query = ParseForm(target.mid(q + 1));
  bool lengthSeen = false;
  for (int i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    if (line[0] == ' ' || line[0] == '\t') return false;  // no folded lines
    const int colon = line.indexOf(':');
    if (colon <= 0) return false;
    const QByteArray name = line.left(colon).toLower(), value = line.mid(colon + 1).trimmed();
    if (name.contains(' ') || name.contains('\t')) return false;
    if (name == "content-length") {
      // At most 15 digits, which always fit in 64 bits, and no sign; a repeated header is refused
      // instead of one being chosen.
      if (lengthSeen || value.isEmpty() || value.size() > 15) return false;
      for (char c : value)
        if (c < '0' || c > '9') return false;
      out->length = value.toLongLong();
      lengthSeen = true;
    } else if (name == "transfer-encoding") {
      return false;
    } else if (name == "origin") {
      out->origin = value;
    } else if (name == "host") {
      if (!out->host.isEmpty()) return false;
      out->host = value;
    }
  }
  return true;
}

// Serves both for posted strokes and for those read back from a board's file, so the same limits
// hold for the two. On false, out may be partly filled and should be thrown away.
bool ParseStroke(const FormItems& form, Stroke* out) {
  *out = Stroke();
  static const QRegularExpression color("^#[0-9a-fA-F]{6}$");
  out->color = FormValue(form, "color").toLower();
  if (!color.match(out->color).hasMatch()) return false;
  bool ok = false;
  out->width = FormValue(form, "width").toInt(&ok);
  if (!ok || out->width < 1 || out->width > 40) return false;
  const QStringList points = FormValue(form, "points").split(' ', Qt::SkipEmptyParts);
  if (points.isEmpty() || points.size() > kMaxPoints) return false;
  for (const QString& p : points) {
    const QStringList xy = p.split(',');
    bool okx = false, oky = false;
    const int x = xy.value(0).toInt(&okx), y = xy.value(1).toInt(&oky);
    // The board's edges count as inside, so 0,0 and 1200,800 pass. The size test catches 3,4,5,
    // whose first two numbers alone would do.
    if (xy.size() != 2 || !okx || !oky || x < 0 || y < 0 || x > kBoardWidth || y > kBoardHeight)
      return false;
    out->points.emplace_back(x, y);
  }
  return true;
}

// Each UTF-16 unit becomes four hex digits, padded so that UnscrambledPassword can cut them apart
// again: A (41) with the key k (6b) gives 002a. An empty key leaves the text as it is, in both
// directions.
QString ScrambledPassword(const QString& plain, const QString& key) {
  if (key.isEmpty()) return plain;
  QString out;
  for (int i = 0; i < plain.size(); ++i)
    out += QString::number(ushort(plain.at(i).unicode() ^ key.at(i % key.size()).unicode()), 16)
               .rightJustified(4, '0');
  return out;
}

ServicePages::ServicePages(ConferenceRecords* records, QString domain, QString boards,
                           Create create)
    : records_(records),
      domain_(std::move(domain)),
      boards_folder_(std::move(boards)),
      create_(std::move(create)) {}

bool ServicePages::Start(const QString& certificateFile, const QString& keyFile, quint16 port,
                         QString* error) {
  return Listen(certificateFile, keyFile, port, "pages'", error);
}

void ServicePages::Serve(QSslSocket* socket) { new Exchange(socket, this); }

QString ServicePages::Origin() const {
  return "https://" + domain_ + ":" + QString::number(serverPort());
}

void ServicePages::Respond(const PageRequest& request, const QByteArray& body,
                           std::function<void(const Answer&)> done) {
  // Only under the service's own name: no other site's name that leads here.
  const QByteArray port = ":" + QByteArray::number(serverPort());
  if (request.host != domain_.toUtf8() + port && request.host != "127.0.0.1" + port)
    return done(Refusal(400, "Bad Request"));
  const bool get = request.method == "GET", post = request.method == "POST";
  // Posts come from the service's own pages only.
  if (post && !request.origin.isEmpty() && request.origin != Origin().toUtf8())
    return done(Refusal(403, "Forbidden"));
  const QByteArray& path = request.path;
  if (path == "/service/appointment") {
    if (!get && !post) return done(Refusal(405, "Method Not Allowed"));
    // A post carries its session in the form, a get in the query; the hidden sid field of the
    // schedule form is there for this.
    const FormItems form = post ? ParseForm(body) : request.query;
    const QString user = records_->SessionUser(FormValue(form, "sid"));
    if (user.isEmpty()) return done(Refusal(403, kNoSession));
    if (post && !FormValue(form, "task").isEmpty()) return Schedule(user, form, std::move(done));
    return done(Appointment(user, FormValue(form, "sid"), FormValue(form, "lang"), QString()));
  }
  if (path == "/service/svg") {
    if (!get && !post) return done(Refusal(405, "Method Not Allowed"));
    return done(Board(request, body));
  }
  if (path == "/service/join/" || path == "/service/join") {
    if (!get) return done(Refusal(405, "Method Not Allowed"));
    return done(Join(request));
  }
  static const QRegularExpression requirements(
      "^/service/download/Parlavo-system_requirements-([a-z]{2,3}(_[A-Z]{2})?)\\.pdf$");
  const QRegularExpressionMatch m = requirements.match(QString::fromLatin1(path));
  if (m.hasMatch() && get) {
    Answer a;
    a.type = "application/pdf";
    a.body = RequirementsPdf(m.captured(1));
    return done(a);
  }
  done(Refusal(404, "Not Found"));
}

// A conference's ID and plain password, as the join link and the
// whiteboard give them.
const Record* ServicePages::Member(const FormItems& query, Answer* refusal) const {
  // Schedule trims and lowers the ID in the same way before it creates a conference, so the two
  // meet on one spelling.
  const QString id = FormValue(query, "confid").trimmed().toLower();
  const auto it = records_->records().find(id);
  // The stored password is scrambled, so the one given is scrambled with the same key and the
  // results compared, with no need to recover the plain text.
  const QString scrambled =
      ScrambledPassword(FormValue(query, "confpass"), records_->AddressOf(id));
  if (it == records_->records().end()) {
    *refusal = Refusal(404, kWrongId);
    return nullptr;
  }
  // A record without a password refuses everyone here; otherwise an empty confpass, which
  // scrambles to an empty string, would match it.
  if (it->second.password.isEmpty() ||
      !ConferenceRecords::SameSecret(scrambled, it->second.password)) {
    *refusal = Refusal(403, kWrongPassword);
    return nullptr;
  }
  // Points into the records themselves, so use it within the current call and not after the
  // records change.
  return &it->second;
}

ServicePages::Answer ServicePages::Appointment(const QString& user, const QString& sid,
                                               const QString& lang, const QString& note) const {
  QString body = "<h1>Conferences of " + Html(user) + "</h1>\n";
  if (!note.isEmpty()) body += "<p id='note'>" + Html(note) + "</p>\n";
  body +=
      "<table "
      "id='conferences'><tr><th>Topic</th><th>ID</th><th>Start</th><th>End</th><th></th></tr>\n";
  for (const auto& e : records_->records()) {
    const Record& r = e.second;
    if (r.creator != user && !r.participants.contains(user)) continue;
    // Just the creator's link carries the password; a participant's has an empty pwd.
    const QString password =
        r.creator == user ? UnscrambledPassword(r.password, records_->AddressOf(r.id)) : QString();
    body += "<tr><td>" + Html(r.topic) + "</td><td>" + Html(r.id) + "</td><td>" +
            DateText(r.start) + "</td><td>" + DateText(r.stop) + "</td><td><a href='" +
            Html(EnterLink(r.id, password)) + "'>Enter the conference</a></td></tr>\n";
  }
  body += "</table>\n";
  const QDateTime start = QDateTime::currentDateTime().addSecs(3600);
  const QDateTime stop = start.addSecs(3600);
  auto field = [](const QString& label, const QString& name, const QString& value) {
    return "<label>" + label + " <input name='" + name + "' value='" + Html(value) +
           "'></label><br>\n";
  };
  // The field names here are those Schedule reads, so a change has to be made in both. sid and
  // lang travel along hidden, so that the page shown afterwards keeps the session and language.
  body +=
      "<h2>Schedule a conference</h2>\n<form id='schedule' method='post' "
      "action='/service/appointment'>\n"
      "<input type='hidden' name='task' value='create'>\n<input type='hidden' name='sid' value='" +
      Html(sid) + "'>\n<input type='hidden' name='lang' value='" +
      Html(lang.isEmpty() ? QStringLiteral("en") : lang) + "'>\n" +
      field("Conference ID", "confid", Digits(6)) + field("Password", "password", Digits(4)) +
      field("Topic", "topic", "") + field("Start date", "startdate", start.toString("dd.MM.yyyy")) +
      field("Start hour", "starttime_hh", start.toString("HH")) +
      field("Start minute", "starttime_mm", start.toString("mm")) +
      field("End date", "finishdate", stop.toString("dd.MM.yyyy")) +
      field("End hour", "finishtime_hh", stop.toString("HH")) +
      field("End minute", "finishtime_mm", stop.toString("mm")) +
      "<input type='submit' value='Schedule'>\n</form>\n";
  Answer a;
  a.body = Page("Conference appointment", body);
  return a;
}

void ServicePages::Schedule(const QString& user, const FormItems& form,
                            std::function<void(const Answer&)> done) {
  if (FormValue(form, "task") != "create") return done(Refusal(400, "Bad Request"));
  // Joins the three fields to one local time, with seconds set to 00. A missing or malformed field
  // makes the result invalid, which is refused below.
  auto when = [&form](const char* date, const char* hh, const char* mm) {
    return QDateTime::fromString(
        FormValue(form, date) + " " + FormValue(form, hh) + ":" + FormValue(form, mm) + ":00",
        "dd.MM.yyyy HH:mm:ss");
  };
  const QDateTime start = when("startdate", "starttime_hh", "starttime_mm");
  const QDateTime stop = when("finishdate", "finishtime_hh", "finishtime_mm");
  if (!start.isValid() || !stop.isValid())
    return done(Refusal(400, "The start or end of the conference is not valid"));
  const QString id = FormValue(form, "confid").trimmed().toLower();
  const QString password = FormValue(form, "password");
  // An empty password has to be refused, as Member lets nobody into a conference without one.
  if (password.isEmpty() || password.size() > 64)
    return done(Refusal(400, "The conference needs a password"));
  // The password leaves here scrambled under the key AddressOf gives for this ID; Member looks up
  // its key by the trimmed, lowered ID, so the same form is used here. The times go as doubles,
  // which hold milliseconds of this size exactly.
  const QJsonObject conference{{"id", id},
                               {"topic", FormValue(form, "topic")},
                               {"start", double(start.toMSecsSinceEpoch())},
                               {"stop", double(stop.toMSecsSinceEpoch())},
                               {"participants", QJsonArray()},
                               {"password", ScrambledPassword(password, records_->AddressOf(id))}};
  const QJsonObject request{{"op", "create"}, {"conference", conference}};
  const QString lang = FormValue(form, "lang"), sid = FormValue(form, "sid");
  // create_ may call back after this object is gone; the request then gets no answer from here.
  QPointer<ServicePages> self(this);
  create_(user, QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(),
          [self, user, sid, lang, id, done](const std::string& json) {
            if (!self) return;
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
            if (!o.value("ok").toBool()) return done(Refusal(409, o.value("text").toString()));
            Answer a = self->Appointment(user, sid, lang, "The conference " + id + " is scheduled");
            a.code = 201;
            return done(a);
          });
}

ServicePages::Answer ServicePages::Join(const PageRequest& request) const {
  Answer refusal;
  const Record* r = Member(request.query, &refusal);
  if (!r) return refusal;
  const QString lang = FormValue(request.query, "lng");
  // Keeps to the tags the download route in Respond accepts, so the link works: de and pt_BR stay,
  // while DE or an empty value becomes en.
  static const QRegularExpression code("^[a-z]{2,3}(_[A-Z]{2})?$");
  const QString requirements = "/service/download/Parlavo-system_requirements-" +
                               (code.match(lang).hasMatch() ? lang : QStringLiteral("en")) + ".pdf";
  const QString body =
      "<h1 id='topic'>" + Html(r->topic) + "</h1>\n<p>Conference " + Html(r->id) + ", from " +
      DateText(r->start) + " to " + DateText(r->stop) + "</p>\n<p><a id='enter' href='" +
      Html(EnterLink(r->id, FormValue(request.query, "confpass"))) +
      "'>Enter the conference</a> with Parlavo Desk</p>\n<p><a id='requirements' href='" +
      Html(requirements) + "'>System requirements</a></p>";
  Answer a;
  a.body = Page(r->topic, body);
  return a;
}

ServicePages::Answer ServicePages::Board(const PageRequest& request, const QByteArray& body) {
  Answer refusal;
  const Record* r = Member(request.query, &refusal);
  if (!r) return refusal;
  const QString id = r->id;
  const QString task = FormValue(request.query, "task");
  Answer a;
  if (request.method == "POST") {
    std::vector<Stroke>& board = Strokes(id);
    // Kept to undo the change if saving fails, so the board in memory and its file do not drift
    // apart.
    const std::vector<Stroke> before = board;
    if (task == "stroke") {
      Stroke s;
      if (!ParseStroke(ParseForm(body), &s)) return Refusal(400, "The stroke is not valid");
      if (board.size() >= kMaxStrokes) return Refusal(413, "The whiteboard is full");
      board.push_back(std::move(s));
    } else if (task == "clear") {
      board.clear();
    } else {
      return Refusal(400, "Bad Request");
    }
    if (!SaveBoard(id)) {
      board = before;
      return Refusal(500, "The whiteboard could not be stored");
    }
    a.type = "text/plain; charset=utf-8";
    a.body = QByteArray::number(qulonglong(board.size())) + "\n";
    return a;
  }
  if (task == "getsvg" || task == "getsvgfile") {
    a.type = "image/svg+xml";
    a.body = BoardSvg(id);
    if (task == "getsvgfile")
      a.extra = "Content-Disposition: attachment; filename=\"whiteboard.svg\"\r\n";
    return a;
  }
  if (task == "getimg") {
    a.type = "image/png";
    a.body = BoardPng(id);
    a.extra = "Content-Disposition: attachment; filename=\"whiteboard.png\"\r\n";
    return a;
  }
  if (!task.isEmpty()) return Refusal(404, "Not Found");
  const QString name = FormValue(request.query, "username").left(100);
  const QString page =
      "<p>Whiteboard of <b id='topic'>" + Html(r->topic) + "</b>, drawing as <b id='user'>" +
      Html(name) +
      "</b> <input id='color' type='color' value='#1f4e9e'> <button id='clear'>Clear</button>"
      "</p>\n<div id='board'>" +
      QString::fromUtf8(BoardSvg(id)) + "</div>";
  a.body = Page("Whiteboard", page, QString::fromLatin1(kBoardScript));
  return a;
}

std::vector<Stroke>& ServicePages::Strokes(const QString& id) {
  auto it = boards_.find(id);
  if (it != boards_.end()) return it->second;
  // The entry is made before the file is read, so a board without a file is kept as empty and the
  // disk is not asked again until Forget.
  std::vector<Stroke>& board = boards_[id];
  // The ID is a record's, which holds no path separator.
  QFile file(boards_folder_ + "/" + id + ".json");
  if (!file.open(QIODevice::ReadOnly)) return board;
  for (const QJsonValue& v : QJsonDocument::fromJson(file.read(8 << 20)).array()) {
    const QJsonObject o = v.toObject();
    Stroke s;
    // Shaped like a posted form so that ParseStroke judges it too; a stroke that fails is skipped
    // and the rest are kept.
    FormItems form = {{"color", o.value("color").toString()},
                      {"width", QString::number(o.value("width").toInt())},
                      {"points", o.value("points").toString()}};
    if (ParseStroke(form, &s) && board.size() < kMaxStrokes) board.push_back(std::move(s));
  }
  return board;
}

bool ServicePages::SaveBoard(const QString& id) {
  QJsonArray strokes;
  for (const Stroke& s : Strokes(id)) {
    // Written as x,y pairs parted by spaces, the form ParseStroke takes when Strokes reads the
    // file back.
    QStringList points;
    for (const auto& p : s.points)
      points << QString::number(p.first) + "," + QString::number(p.second);
    strokes.append(
        QJsonObject{{"color", s.color}, {"width", s.width}, {"points", points.join(' ')}});
  }
  return WriteOwnerOnly((boards_folder_ + "/" + id + ".json").toStdString(),
                        QJsonDocument(strokes).toJson(QJsonDocument::Compact));
}

// Both have to go: a file left behind would be loaded again by Strokes if the same ID were used
// for a new conference.
void ServicePages::Forget(const QString& id) {
  boards_.erase(id);
  QFile::remove(boards_folder_ + "/" + id + ".json");
}

QByteArray ServicePages::BoardSvg(const QString& id) {
  // The script scales the mouse by this viewBox: on a picture shown 600 pixels wide, 150 pixels
  // from the left is 150 * 1200 / 600 = 300 on the board.
  QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" +
                   QByteArray::number(kBoardWidth) + "' height='" +
                   QByteArray::number(kBoardHeight) + "' viewBox='0 0 " +
                   QByteArray::number(kBoardWidth) + " " + QByteArray::number(kBoardHeight) +
                   "'><rect width='100%' height='100%' fill='#ffffff'/>";
  for (const Stroke& s : Strokes(id)) {
    svg += "<polyline fill='none' stroke-linecap='round' stroke='" + s.color.toLatin1() +
           "' stroke-width='" + QByteArray::number(s.width) + "' points='";
    for (size_t i = 0; i < s.points.size(); ++i)
      svg += (i ? " " : "") + QByteArray::number(s.points[i].first) + "," +
             QByteArray::number(s.points[i].second);
    svg += "'/>";
  }
  return svg + "</svg>";
}

QByteArray ServicePages::BoardPng(const QString& id) {
  QImage image(kBoardWidth, kBoardHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is saved.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Stroke& s : Strokes(id)) {
      painter.setPen(QPen(QColor(s.color), s.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPolygon line;
      for (const auto& p : s.points) line << QPoint(p.first, p.second);
      // A click without a move is a stroke of one point, which drawPolyline would not draw;
      // drawPoint sets a round dot as wide as the pen.
      if (line.size() == 1)
        painter.drawPoint(line[0]);
      else
        painter.drawPolyline(line);
    }
  }
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return out.data();
}

}  // namespace confd
