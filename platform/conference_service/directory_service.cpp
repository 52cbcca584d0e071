/*
 * Answers directory searches for a chat server over a component connection that it opens and keeps
 * up itself. Bytes from the socket go through the stanza reader in onData(), and each finished
 * stanza after the handshake goes to DirectoryAnswer(), whose non-empty result is sent back. That
 * part is made of plain functions without shared state: the entries and the component's own
 * address are passed in. The connection is driven by state_, from Offline through Connecting and
 * Handshake to Ready; a loss in a later state leads through fail() back to Offline and a timed
 * retry.
 */
#include "platform/conference_service/directory_service.h"

#include <QCryptographicHash>
#include <QFile>

#include "platform/conference_service/room_admin.h"

namespace confd {

namespace {

const QString kSearch = QStringLiteral("jabber:iq:search");
const QString kData = QStringLiteral("jabber:x:data");
const QString kDiscoInfo = QStringLiteral("http://jabber.org/protocol/disco#info");
const QString kDiscoItems = QStringLiteral("http://jabber.org/protocol/disco#items");
const QString kStanzas = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
const QString kInstructions = QStringLiteral("Give a part of the address or of the name.");

// What a word is matched against.
enum class Where { Address, Name, AddressOrName };

struct Word {
  Where where;
  QString text;
};

// All five values go into one arg() call, which substitutes in a single pass: a "%1" inside a name
// or an id stays text. Chained calls would substitute it again. The body is inserted as finished
// XML, so callers escape what they put in it.
QString Reply(const Element& iq, const QString& self, const QString& type, const QString& body) {
  return QString("<iq type=\"%1\" id=\"%2\" from=\"%3\" to=\"%4\">%5</iq>")
      .arg(type, XmlEscaped(iq.attribute("id")), XmlEscaped(self), XmlEscaped(iq.attribute("from")),
           body);
}

// The condition becomes an element name and is not escaped, so pass a literal; the text is escaped
// here.
QString Error(const Element& iq, const QString& self, const QString& type, const QString& condition,
              const QString& text = QString()) {
  QString body = QString("<%1 xmlns=\"%2\"/>").arg(condition, kStanzas);
  if (!text.isEmpty())
    body += QString("<text xmlns=\"%1\">%2</text>").arg(kStanzas, XmlEscaped(text));
  return Reply(iq, self, QStringLiteral("error"),
               QString("<error type=\"%1\">%2</error>").arg(type, body));
}

// The field names offered here are the ones TakeWord() knows; a field added to one needs adding to
// the other.
QString SearchForm() {
  return QString(
             "<query xmlns=\"%1\"><instructions>%2</instructions><first/><last/><nick/>"
             "<x xmlns=\"%3\" type=\"form\"><title>User "
             "directory</title><instructions>%2</instructions>"
             "<field type=\"hidden\" var=\"FORM_TYPE\"><value>%1</value></field>"
             "<field type=\"text-single\" var=\"jid\" label=\"Address\"/>"
             "<field type=\"text-single\" var=\"fn\" label=\"Name\"/></x></query>")
      .arg(kSearch, kInstructions, kData);
}

// The word of one field, without the wildcards at its ends; a known field
// only.
bool TakeWord(const QString& field, const QString& value, QList<Word>* words) {
  Where where;
  if (field == QLatin1String("jid"))
    where = Where::Address;
  else if (field == QLatin1String("fn") || field == QLatin1String("first") ||
           field == QLatin1String("last"))
    where = Where::Name;
  else if (field == QLatin1String("nick"))
    where = Where::AddressOrName;
  else
    return false;
  QString text = value.trimmed();
  while (text.startsWith(QLatin1Char('*'))) text.remove(0, 1);
  while (text.endsWith(QLatin1Char('*'))) text.chop(1);
  // Trimmed a second time for blanks that stood inside the wildcards: "* ann *" becomes " ann "
  // and then "ann".
  text = text.trimmed();
  // A field left blank or holding only "*" sets no condition, though it still counts as known.
  if (!text.isEmpty()) words->append({where, text});
  return true;
}

// All words must hit. For ann.berg@localhost named Ann Smith, first=ann with nick=berg matches,
// since nick also looks in the address; first=ann with last=berg does not. An empty list would
// match every entry, so Search() refuses it beforehand.
bool Matches(const DirectoryEntry& e, const QList<Word>& words) {
  for (const Word& w : words) {
    const bool inAddress = e.jid.contains(w.text, Qt::CaseInsensitive);
    const bool inName = e.name.contains(w.text, Qt::CaseInsensitive);
    const bool hit = w.where == Where::Address ? inAddress
                     : w.where == Where::Name  ? inName
                                               : inAddress || inName;
    if (!hit) return false;
  }
  return true;
}

// Only the value is escaped; var must be a plain literal.
QString Field(const QString& var, const QString& value) {
  return QString("<field var=\"%1\"><value>%2</value></field>").arg(var, XmlEscaped(value));
}

QString Search(const Element& iq, const Element& query, const QString& self,
               const QList<DirectoryEntry>& entries) {
  QList<Word> words;
  const Element* form = nullptr;
  // Without a break, the last data form wins if there are several. Once a form is found, the
  // legacy fields beside it are ignored.
  for (const Element& c : query.children)
    if (c.name == QLatin1String("x") && c.ns == kData) form = &c;
  if (form) {
    for (const Element& f : form->children) {
      if (f.name != QLatin1String("field")) continue;
      const Element* v = f.child("value");
      // FORM_TYPE and other unknown fields are dropped by TakeWord(), and a field without a value
      // counts as blank.
      TakeWord(f.attribute("var"), v ? v->text : QString(), &words);
    }
  } else {
    for (const Element& c : query.children) TakeWord(c.name, c.text, &words);
  }
  for (const Word& w : words)
    if (w.text.size() > kMaxWord)
      return Error(iq, self, "modify", "not-acceptable", QStringLiteral("A word is too long."));
  if (words.isEmpty())
    return Error(iq, self, "modify", "not-acceptable",
                 QStringLiteral("Give a part of the address or of the name."));

  // The pointers refer into the caller's list, which outlives this call.
  QList<const DirectoryEntry*> hits;
  for (const DirectoryEntry& e : entries) {
    // Hits come in file order and stop at kMaxHits; the reply does not tell that more exist.
    if (hits.size() >= kMaxHits) break;
    if (Matches(e, words)) hits.append(&e);
  }
  QString body = QString("<query xmlns=\"%1\">").arg(kSearch);
  // The result takes the shape of the request: a data form for a form, legacy items otherwise.
  if (form) {
    body += QString(
                "<x xmlns=\"%1\" type=\"result\">"
                "<field type=\"hidden\" var=\"FORM_TYPE\"><value>%2</value></field>"
                "<reported><field var=\"jid\" label=\"Address\" type=\"jid-single\"/>"
                "<field var=\"fn\" label=\"Name\" type=\"text-single\"/></reported>")
                .arg(kData, kSearch);
    for (const DirectoryEntry* e : hits)
      body += "<item>" + Field("jid", e->jid) + Field("fn", e->name) + "</item>";
    body += "</x>";
  } else {
    for (const DirectoryEntry* e : hits) {
      // The name is split at its first space: "Anna Maria Berg" gives first "Anna" and last "Maria
      // Berg"; a single word leaves last empty.
      const QString first = e->name.section(QLatin1Char(' '), 0, 0);
      const QString last = e->name.section(QLatin1Char(' '), 1);
      body +=
          QString("<item jid=\"%1\"><first>%2</first><last>%3</last><nick>%4</nick><email/></item>")
              .arg(XmlEscaped(e->jid), XmlEscaped(first), XmlEscaped(last),
                   XmlEscaped(e->jid.section(QLatin1Char('@'), 0, 0)));
    }
  }
  body += "</query>";
  return Reply(iq, self, QStringLiteral("result"), body);
}

}  // namespace

QList<DirectoryEntry> ParseDirectory(const QByteArray& text) {
  QList<DirectoryEntry> out;
  for (const QByteArray& raw : text.split('\n')) {
    if (out.size() >= kMaxDirectoryEntries) break;
    const QString line = QString::fromUtf8(raw).trimmed();
    const int eq = line.indexOf(QLatin1Char('='));
    // Zero is passed over too, as nothing stands before the "=". Only the first "=" splits, so a
    // name may contain others.
    if (eq <= 0) continue;
    const QString jid = line.left(eq).trimmed();
    if (!jid.contains(QLatin1Char('@'))) continue;
    out.append({jid, line.mid(eq + 1).trimmed()});
  }
  return out;
}

QList<DirectoryEntry> ReadDirectory(const QString& file) {
  QFile f(file);
  // A file that can't be opened gives an empty directory, so searches succeed with no hits.
  if (!f.open(QIODevice::ReadOnly)) return {};
  // At most 4 MiB are read; entries beyond that are not seen.
  return ParseDirectory(f.read(4 << 20));
}

QString DirectoryAnswer(const Element& stanza, const QString& self,
                        const QList<DirectoryEntry>& entries) {
  if (stanza.name != QLatin1String("iq")) return QString();
  const QString type = stanza.attribute("type");
  // Results and errors get no reply; answering them could set two parties bouncing errors at each
  // other.
  if (type != QLatin1String("get") && type != QLatin1String("set")) return QString();
  const Element* query = nullptr;
  for (const Element& c : stanza.children)
    if (c.name != QLatin1String("error")) {
      query = &c;
      break;
    }
  if (!query) return Error(stanza, self, "modify", "bad-request");
  // A disco query of type "set" matches neither branch below and ends as service-unavailable.
  const bool get = type == QLatin1String("get");
  if (query->ns == kDiscoInfo && query->name == QLatin1String("query") && get) {
    if (!query->attribute("node").isEmpty()) return Error(stanza, self, "cancel", "item-not-found");
    return Reply(stanza, self, "result",
                 QString("<query xmlns=\"%1\"><identity category=\"directory\" type=\"user\" "
                         "name=\"User directory\"/>"
                         "<feature var=\"%1\"/><feature var=\"%2\"/></query>")
                     .arg(kDiscoInfo, kSearch));
  }
  if (query->ns == kDiscoItems && query->name == QLatin1String("query") && get) {
    if (!query->attribute("node").isEmpty()) return Error(stanza, self, "cancel", "item-not-found");
    return Reply(stanza, self, "result", QString("<query xmlns=\"%1\"/>").arg(kDiscoItems));
  }
  // A "get" asks for the form to fill in, a "set" carries the search.
  if (query->ns == kSearch && query->name == QLatin1String("query"))
    return get ? Reply(stanza, self, "result", SearchForm())
               : Search(stanza, *query, self, entries);
  return Error(stanza, self, "cancel", "service-unavailable");
}

DirectoryComponent::DirectoryComponent(Account account, QObject* parent)
    : QObject(parent), account_(std::move(account)) {
  retry_.setSingleShot(true);
  retry_.setInterval(3000);
  connect(&retry_, &QTimer::timeout, this, &DirectoryComponent::start);
  connect(&socket_, &QTcpSocket::connected, this, [this] {
    // Each connection is a new XML stream, so the reader and the handshake flag start afresh.
    reader_.restart();
    state_ = Handshake;
    handshakeSent_ = false;
    send(QString("<?xml version='1.0'?><stream:stream xmlns=\"jabber:component:accept\" "
                 "xmlns:stream=\"http://etherx.jabber.org/streams\" to=\"%1\">")
             .arg(XmlEscaped(account_.name)));
  });
  connect(&socket_, &QTcpSocket::readyRead, this, &DirectoryComponent::onData);
  connect(&socket_, &QTcpSocket::disconnected, this,
          [this] { fail(QStringLiteral("disconnected")); });
  connect(&socket_, &QAbstractSocket::errorOccurred, this,
          [this](QAbstractSocket::SocketError) { fail(socket_.errorString()); });
}

DirectoryComponent::~DirectoryComponent() {
  // Disconnected first, because abort() can emit disconnected, which would run fail() on an object
  // being destroyed.
  socket_.disconnect(this);
  socket_.abort();
}

void DirectoryComponent::start() {
  if (state_ != Offline) return;
  // Set before connecting, since fail() ignores errors while Offline and no retry would follow.
  state_ = Connecting;
  socket_.connectToHost(account_.host, account_.port);
}

void DirectoryComponent::send(const QString& xml) { socket_.write(xml.toUtf8()); }

void DirectoryComponent::fail(const QString& why) {
  if (state_ == Offline) return;
  // Set before abort(), whose disconnected signal calls fail() again. One loss may also report
  // both an error and a disconnect; the check above lets only the first emit failed() and start
  // the timer.
  state_ = Offline;
  socket_.abort();
  emit failed(why);
  retry_.start();
}

void DirectoryComponent::onData() {
  QList<Element> got;
  const bool ok = reader_.feed(socket_.readAll(), &got);
  // The digest needs the server's stream id, which may arrive over several reads. The flag keeps
  // later reads from sending a second handshake before the server has answered.
  if (state_ == Handshake && ok && !handshakeSent_ && reader_.opened() &&
      !reader_.streamId().isEmpty()) {
    handshakeSent_ = true;
    // The stream id comes before the secret, and the SHA-1 is sent as lower-case hex.
    const QByteArray digest =
        QCryptographicHash::hash((reader_.streamId() + account_.secret).toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex();
    send(QString("<handshake>%1</handshake>").arg(QString::fromLatin1(digest)));
  }
  for (const Element& e : got) {
    if (state_ == Handshake) {
      if (e.name == QLatin1String("handshake")) {
        state_ = Ready;
        emit connected();
        continue;
      }
      // Until the handshake is confirmed, any other element counts as a refusal; the rest of the
      // batch is dropped.
      return fail(QStringLiteral("the server refused the component: ") + e.name);
    }
    // The file is read again for each stanza, so edits to it show without a reconnect.
    const QString answer = DirectoryAnswer(e, account_.name, ReadDirectory(account_.file));
    if (!answer.isEmpty()) send(answer);
  }
  // Checked last, so stanzas completed before the broken XML are still answered.
  if (!ok) fail(reader_.error());
}

}  // namespace confd
