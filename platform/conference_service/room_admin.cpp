/*
 * Keeps one signed-in XMPP connection and runs room jobs, pings and general requests over it.
 * start connects, handle moves state_ from Connecting through Tls, Auth and Bind to Ready, and
 * fail brings a loss back to Offline and arms the retry timer. Jobs wait in jobs_ and run one at a
 * time, the first staying in the list until finish takes it, so a lost connection repeats it.
 * Pings and requests run beside the jobs, and answers are matched to them by iq id.
 */
#include "platform/conference_service/room_admin.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace confd {

namespace {

const QString kMuc = QStringLiteral("http://jabber.org/protocol/muc");
const QString kMucUser = QStringLiteral("http://jabber.org/protocol/muc#user");
const QString kMucAdmin = QStringLiteral("http://jabber.org/protocol/muc#admin");
const QString kMucOwner = QStringLiteral("http://jabber.org/protocol/muc#owner");
const QString kTls = QStringLiteral("urn:ietf:params:xml:ns:xmpp-tls");
const QString kSasl = QStringLiteral("urn:ietf:params:xml:ns:xmpp-sasl");
const QString kBind = QStringLiteral("urn:ietf:params:xml:ns:xmpp-bind");
const QString kStanzas = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
const QString kFormStep = QStringLiteral("form");
const QString kConfigStep = QStringLiteral("config");
const QString kData = QStringLiteral("jabber:x:data");
const QString kHistoryLength = QStringLiteral("muc#roomconfig_historylength");

// The conference room's settings: only its members enter, every occupant
// sees the others' real addresses, it stays when the last one leaves and
// no room list shows it; it keeps `history` texts where `offered` has the
// field for it.
QString roomForm(const QStringList& offered, int history) {
  QList<QPair<QString, QString>> fields = {
      {"FORM_TYPE", "http://jabber.org/protocol/muc#roomconfig"},
      {"muc#roomconfig_membersonly", "1"},
      {"muc#roomconfig_whois", "anyone"},
      {"muc#roomconfig_persistentroom", "1"},
      {"muc#roomconfig_publicroom", "0"},
      {"muc#roomconfig_passwordprotectedroom", "0"}};
  // A server whose form has no such field is not sent one, and a history of 0 or less leaves the
  // setting out as well. The values are constants or numbers, so they go in unescaped.
  if (offered.contains(kHistoryLength) && history > 0)
    fields.append({kHistoryLength, QString::number(history)});
  QString out = QStringLiteral("<x xmlns='jabber:x:data' type='submit'>");
  for (const auto& f : fields)
    out += QStringLiteral("<field var='%1'><value>%2</value></field>").arg(f.first, f.second);
  return out + QStringLiteral("</x>");
}

QString bare(const QString& jid) { return jid.section(QLatin1Char('/'), 0, 0); }

// The defined condition of an error stanza, e.g. "registration-required".
QString condition(const Element& stanza) {
  // The condition is the first child in the stanza-error namespace that is not the descriptive
  // text; without one the plain word error is returned.
  if (const Element* error = stanza.child("error"))
    for (const Element& c : error->children)
      if (c.ns == kStanzas && c.name != QLatin1String("text")) return c.name;
  return QStringLiteral("error");
}

}  // namespace

// toHtmlEscaped leaves the single quote alone, yet the stanzas here put attribute values between
// single quotes. The quote is replaced afterwards, as the ampersand of its entity would otherwise
// be escaped again.
QString XmlEscaped(const QString& text) {
  QString out = text.toHtmlEscaped();  // & < > "
  out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
  return out;
}

RoomAdmin::RoomAdmin(Account account, QObject* parent) : QObject(parent), account_(std::move(account)) {
  retry_.setSingleShot(true);
  retry_.setInterval(3000);
  connect(&retry_, &QTimer::timeout, this, &RoomAdmin::start);
  connect(&socket_, &QSslSocket::connected, this, &RoomAdmin::openStream);
  connect(&socket_, &QSslSocket::encrypted, this, &RoomAdmin::openStream);
  connect(&socket_, &QSslSocket::readyRead, this, &RoomAdmin::onData);
  // One loss can raise both disconnected and errorOccurred; fail returns at once on the second, as
  // state_ is Offline by then.
  connect(&socket_, &QSslSocket::disconnected, this, [this] { fail(QStringLiteral("disconnected")); });
  connect(&socket_, &QAbstractSocket::errorOccurred, this,
          [this](QAbstractSocket::SocketError) { fail(socket_.errorString()); });
  connect(&socket_, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
          [this](const QList<QSslError>& errors) {
            fail(errors.isEmpty() ? QStringLiteral("TLS refused") : errors.first().errorString());
          });

  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setCaCertificates(QSslCertificate::fromPath(account_.caFile));
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  socket_.setSslConfiguration(tls);
  // The socket connects to account_.host, by default a loopback address, so the certificate is
  // checked against the domain instead.
  socket_.setPeerVerifyName(account_.domain);
}

RoomAdmin::~RoomAdmin() {
  // abort can emit disconnected, which would run fail and start the retry timer on an object being
  // destroyed.
  socket_.disconnect(this);
  socket_.abort();
}

void RoomAdmin::start() {
  if (state_ != Offline) return;
  state_ = Connecting;
  reader_.restart();
  socket_.connectToHost(account_.host, account_.port);
}

void RoomAdmin::fail(const QString& why) {
  if (state_ == Offline) return;
  // Set before abort, as the signals abort raises lead back here and must find the state already
  // changed.
  state_ = Offline;
  socket_.abort();
  // A job under way is tried again from its start on the next connection.
  if (busy_ && !jobs_.isEmpty()) jobs_.first().iq.clear(), jobs_.first().items.clear();
  busy_ = false;
  pings_.clear();
  Q_UNUSED(why);
  retry_.start();
  // Requests under way have no answer coming; those not sent yet wait.
  QStringList lost;
  // The ids are gathered first because a callback may add or remove requests while it runs. A
  // request it makes now waits, since state_ is Offline.
  for (const Request& r : qAsConst(requests_))
    if (r.sent) lost << r.id;
  for (const QString& id : qAsConst(lost)) answerRequest(id, nullptr);
}

void RoomAdmin::send(const QString& xml) { socket_.write(xml.toUtf8()); }

void RoomAdmin::openStream() {
  // XMPP begins a new stream after connecting, after TLS and after sign-in, so a full sign-in runs
  // this three times, each time with a fresh reader.
  reader_.restart();
  send(QStringLiteral("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                      "xmlns:stream='http://etherx.jabber.org/streams' version='1.0' to='%1'>")
           .arg(XmlEscaped(account_.domain)));
}

void RoomAdmin::onData() {
  QList<Element> elements;
  const bool ok = reader_.feed(socket_.readAll(), &elements);
  for (const Element& e : qAsConst(elements)) {
    // An element before this one may have failed the connection; the rest of the batch belongs to
    // a stream that is gone.
    if (state_ == Offline) return;
    handle(e);
  }
  if (!ok) fail(reader_.error());
}

void RoomAdmin::handle(const Element& e) {
  if (e.name == QLatin1String("features")) {
    if (state_ == Connecting) {
      if (!e.child("starttls", kTls)) return fail(QStringLiteral("the server offers no TLS"));
      state_ = Tls;
      send(QStringLiteral("<starttls xmlns='%1'/>").arg(kTls));
    } else if (state_ == Auth && socket_.isEncrypted()) {
      // The PLAIN message is an empty authorisation name, the user and the password, parted by
      // zero bytes and sent as base64. It is written only once the socket is encrypted.
      const QByteArray plain = QByteArray(1, '\0') + account_.user.toUtf8() + QByteArray(1, '\0') +
                               account_.password.toUtf8();
      send(QStringLiteral("<auth xmlns='%1' mechanism='PLAIN'>%2</auth>")
               .arg(kSasl, QString::fromLatin1(plain.toBase64())));
    } else if (state_ == Bind) {
      send(QStringLiteral("<iq type='set' id='bind'><bind xmlns='%1'><resource>%2</resource></bind></iq>")
               .arg(kBind, XmlEscaped(account_.resource)));
    }
    return;
  }
  if (e.name == QLatin1String("proceed") && state_ == Tls) {
    state_ = Auth;
    socket_.startClientEncryption();  // encrypted() opens the new stream
    return;
  }
  if (e.name == QLatin1String("success") && state_ == Auth) {
    state_ = Bind;
    openStream();
    return;
  }
  if (e.name == QLatin1String("failure")) return fail(QStringLiteral("refused: ") + (e.children.isEmpty() ? QString() : e.children.first().name));
  if (e.name == QLatin1String("iq") && state_ == Bind && e.attribute("id") == QLatin1String("bind")) {
    if (e.attribute("type") != QLatin1String("result")) return fail(QStringLiteral("no resource bound"));
    state_ = Ready;
    emit signedIn();
    next();
    sendRequests();
    return;
  }
  // A reply counts only from the address that was asked, whatever its case. An error such as
  // feature-not-implemented still shows that somebody answered, while the four conditions below
  // mean absent.
  if (state_ == Ready && e.name == QLatin1String("iq") && pings_.contains(e.attribute("id")) &&
      pings_.value(e.attribute("id")).compare(e.attribute("from"), Qt::CaseInsensitive) == 0) {
    const QString jid = pings_.take(e.attribute("id"));
    const QString why = e.attribute("type") == QLatin1String("error") ? condition(e) : QString();
    const bool absent = why == QLatin1String("service-unavailable") || why == QLatin1String("recipient-unavailable") ||
                        why == QLatin1String("item-not-found") || why == QLatin1String("remote-server-not-found");
    emit pinged(jid, !absent);
    return;
  }
  if (state_ == Ready && e.name == QLatin1String("iq") &&
      (e.attribute("type") == QLatin1String("result") ||
       e.attribute("type") == QLatin1String("error"))) {
    const QString id = e.attribute("id");
    const QString from = e.attribute("from");
    for (const Request& r : qAsConst(requests_)) {
      // Only from where it went (the server itself may leave `from` out).
      const bool fromThere =
          from.compare(r.to, Qt::CaseInsensitive) == 0 ||
          (from.isEmpty() && r.to.compare(account_.domain, Qt::CaseInsensitive) == 0);
      // Returning at once matters, because answerRequest removes an entry from the list this loop
      // walks. An iq that fits no request falls through to handleReady, where the current job
      // looks for its own.
      if (r.sent && r.id == id && fromThere) return answerRequest(id, &e);
    }
  }
  if (state_ == Ready) handleReady(e);
}

void RoomAdmin::request(const QString& to, const QString& type, const QString& payload, Reply done,
                        int ms) {
  // ids_ is shared by requests, pings and jobs, so no two of their iqs carry the same number.
  const QString id = QStringLiteral("req%1").arg(++ids_);
  requests_.append({id, to, type, payload, std::move(done), false});
  // The time runs from here even while the request waits for a sign-in. When the answer came
  // earlier, the id is gone and the timer finds nothing to do.
  QTimer::singleShot(ms, this, [this, id] { answerRequest(id, nullptr); });
  sendRequests();
}

void RoomAdmin::sendRequests() {
  if (state_ != Ready) return;
  for (Request& r : requests_) {
    if (r.sent) continue;
    r.sent = true;
    // payload goes in as it is, so it must be well-formed XML; only the address is escaped.
    send(QStringLiteral("<iq type='%1' to='%2' id='%3'>%4</iq>")
             .arg(r.type, XmlEscaped(r.to), r.id, r.payload));
  }
}

void RoomAdmin::answerRequest(const QString& id, const Element* answer) {
  for (int i = 0; i < requests_.size(); ++i) {
    if (requests_[i].id != id) continue;
    // Taken out before the callback runs, so the callback can make new requests and no id is
    // answered twice.
    const Reply done = requests_.takeAt(i).done;
    if (done) done(answer);
    return;
  }
}

void RoomAdmin::ping(const QString& fullJid) {
  if (state_ != Ready) return;
  const QString id = QStringLiteral("ping%1").arg(++ids_);
  pings_.insert(id, fullJid);
  send(QStringLiteral("<iq type='get' to='%1' id='%2'><ping xmlns='urn:xmpp:ping'/></iq>").arg(XmlEscaped(fullJid), id));
}

void RoomAdmin::makeRoom(const QString& room, const QString& owner, const QStringList& members) {
  jobs_.append({Job::Make, room, account_.resource, owner, members, {}, {}, QString()});
  next();
}

void RoomAdmin::enterRoom(const QString& room, const QString& nick) {
  jobs_.append({Job::Enter, room, nick, QString(), {}, {}, {}, QString()});
  next();
}

void RoomAdmin::next() {
  // One job at a time: handleReady takes the stanzas that come from the room to be about
  // jobs_.first().
  if (state_ != Ready || busy_ || jobs_.isEmpty()) return;
  busy_ = true;
  const Job& job = jobs_.first();
  send(QStringLiteral("<presence to='%1/%2'><x xmlns='%3'/></presence>")
           .arg(XmlEscaped(job.room), XmlEscaped(job.nick), kMuc));
}

void RoomAdmin::finish(bool ok, const QString& text) {
  // A copy, since the callers' Job reference dies with the list entry; they return straight after
  // this call. busy_ is cleared before the signal, so a slot that queues a job may start the next
  // one, and the next() below then does nothing.
  const Job job = jobs_.takeFirst();
  busy_ = false;
  if (job.kind == Job::Make) {
    send(QStringLiteral("<presence to='%1/%2' type='unavailable'/>").arg(XmlEscaped(job.room), XmlEscaped(job.nick)));
    emit roomMade(job.room, ok, text);
  } else {
    emit entered(job.room, ok, text);
  }
  next();
}

void RoomAdmin::sendAffiliation(Job& job) {
  // Runs once for each item and a last time with none left: an owner and one other member make
  // four requests (form, config, owner, member) before the job ends here.
  if (job.items.isEmpty()) return finish(true, QString());
  if (job.items.first() == kFormStep) {
    job.iq = QStringLiteral("form%1").arg(++ids_);
    send(QStringLiteral("<iq type='get' to='%1' id='%2'><query xmlns='%3'/></iq>")
             .arg(XmlEscaped(job.room), job.iq, kMucOwner));
    return;
  }
  if (job.items.first() == kConfigStep) {
    job.iq = QStringLiteral("cfg%1").arg(++ids_);
    send(QStringLiteral("<iq type='set' to='%1' id='%2'><query xmlns='%3'>%4</query></iq>")
             .arg(XmlEscaped(job.room), job.iq, kMucOwner,
                  roomForm(job.offered, account_.historyLength)));
    return;
  }
  const QString affiliation = job.items.first().section(QLatin1Char(' '), 0, 0);
  const QString jid = job.items.first().section(QLatin1Char(' '), 1);
  job.iq = QStringLiteral("aff%1").arg(++ids_);
  send(QStringLiteral("<iq type='set' to='%1' id='%2'><query xmlns='%3'><item affiliation='%4' jid='%5'/></query></iq>")
           .arg(XmlEscaped(job.room), job.iq, kMucAdmin, affiliation, XmlEscaped(jid)));
}

void RoomAdmin::handleReady(const Element& e) {
  if (!busy_ || jobs_.isEmpty()) return;
  Job& job = jobs_.first();
  const QString from = e.attribute("from");
  if (bare(from).compare(job.room, Qt::CaseInsensitive) != 0) return;
  // An empty job.iq means the entry is still awaited; once a request is out, presences from the
  // room are passed over.
  if (e.name == QLatin1String("presence") && job.iq.isEmpty()) {
    if (e.attribute("type") == QLatin1String("error")) return finish(false, condition(e));
    if (e.attribute("type") == QLatin1String("unavailable")) return;  // an earlier visit leaving
    // Our own presence back from the room: we are in.
    const Element* x = e.child("x", kMucUser);
    // The nick may come back altered by the room, so status 110 also marks the presence as ours.
    bool self = from.section(QLatin1Char('/'), 1) == job.nick;
    if (x)
      for (const Element& c : x->children)
        if (c.name == QLatin1String("status") && c.attribute("code") == QLatin1String("110")) self = true;
    if (!self) return;
    const Element* item = x ? x->child("item") : nullptr;
    const QString affiliation = item ? item->attribute("affiliation") : QString();
    if (job.kind == Job::Enter) {
      send(QStringLiteral("<presence to='%1/%2' type='unavailable'/>").arg(XmlEscaped(job.room), XmlEscaped(job.nick)));
      return finish(true, affiliation);
    }
    // Its settings first, then one item a request: owner, then each member.
    job.items = QStringList{kFormStep, kConfigStep};
    job.offered.clear();
    if (!job.owner.isEmpty()) job.items << QStringLiteral("owner ") + bare(job.owner);
    // The owner is left out here, since a later member item would take the ownership away again.
    for (const QString& m : qAsConst(job.members))
      if (bare(m) != bare(job.owner)) job.items << QStringLiteral("member ") + bare(m);
    return sendAffiliation(job);
  }
  if (e.name == QLatin1String("iq") && !job.iq.isEmpty() && e.attribute("id") == job.iq) {
    if (e.attribute("type") != QLatin1String("result")) return finish(false, condition(e));
    if (job.items.first() == kFormStep) {
      // The fields this server's rooms have; the settings follow.
      const Element* query = e.child("query", kMucOwner);
      const Element* form = query ? query->child("x", kData) : nullptr;
      if (form)
        for (const Element& f : form->children)
          if (f.name == QLatin1String("field") && !f.attribute("var").isEmpty())
            job.offered << f.attribute("var");
    }
    // The job reference must not be used after sendAffiliation, which may finish the job and
    // remove it.
    job.items.removeFirst();
    sendAffiliation(job);
  }
}

}  // namespace confd
