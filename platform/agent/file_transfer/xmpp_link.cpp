/*
 * Signs in to an XMPP server over one socket and then carries IQ requests and presences. Input
 * goes from readInput() through the stanza reader to handle(). The stream is started on
 * connecting, again inside TLS and again after authentication; each time the server's features
 * lead to the next step, chosen by the encrypted and authenticated flags, until a resource is
 * bound and the link is ready. Waiting requests are kept by id and are answered by the server, by
 * the expiry timer or, with a null node, when the link ends. end() handles failures and close()
 * the deliberate shutdown.
 */
#include "platform/agent/file_transfer/xmpp_link.h"

#include <QDateTime>
#include <QFile>
#include <QSslConfiguration>

namespace {
const QString kStreams = QStringLiteral("http://etherx.jabber.org/streams");
const QString kTls = QStringLiteral("urn:ietf:params:xml:ns:xmpp-tls");
const QString kSasl = QStringLiteral("urn:ietf:params:xml:ns:xmpp-sasl");
const QString kBind = QStringLiteral("urn:ietf:params:xml:ns:xmpp-bind");
const QString kSession = QStringLiteral("urn:ietf:params:xml:ns:xmpp-session");
}  // namespace

XmppLink::XmppLink(QObject* parent) : QObject(parent) {
  // Deadlines are looked at once a second, so a 30 second timeout may be told about a second late.
  expiry_.setInterval(1000);
  connect(&expiry_, &QTimer::timeout, this, [this] {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Late answers are called only after the loop: a callback may send another IQ, and that insert
    // would invalidate the iterator.
    QList<Answer> late;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->deadline <= now) {
        late.append(it->answer);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    for (const Answer& a : late)
      if (a) a(XmlNode());
  });
}

XmppLink::~XmppLink() {
  pending_.clear();
  // Going away says nothing: the owner may be half destroyed by now.
  if (socket_) {
    // Otherwise abort() could emit disconnected and run end(), which calls back into the owner.
    socket_->disconnect(this);
    socket_->abort();
  }
}

void XmppLink::open(const XmppAccount& account) {
  account_ = account;
  delete socket_;
  socket_ = new QSslSocket(this);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (!account.caFile.isEmpty()) {
    // The extra authorities are added to the default ones and do not replace them.
    QList<QSslCertificate> extra = QSslCertificate::fromPath(account.caFile, QSsl::Pem);
    QList<QSslCertificate> all = tls.caCertificates();
    all += extra;
    tls.setCaCertificates(all);
  }
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  socket_->setSslConfiguration(tls);
  // The certificate must name the account's domain even when another host is connected to; by
  // default the name checked would be that of the host.
  socket_->setPeerVerifyName(account.domain);
  connect(socket_, &QSslSocket::connected, this, &XmppLink::startStream);
  connect(socket_, &QSslSocket::encrypted, this, [this] {
    encrypted_ = true;
    startStream();
  });
  connect(socket_, &QSslSocket::readyRead, this, &XmppLink::readInput);
  connect(socket_, &QSslSocket::bytesWritten, this, [this] { emit written(); });
  connect(socket_, &QSslSocket::disconnected, this, [this] { end(tr("the server closed the connection")); });
  // One failure can raise both this signal and disconnected; end() reports only the first.
  connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    end(socket_->errorString());
  });
  connect(socket_, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), this,
          [this](const QList<QSslError>& errors) {
            end(tr("the server's certificate is not trusted: %1")
                    .arg(errors.isEmpty() ? QString() : errors.first().errorString()));
          });
  // Set before connecting, because end() stays silent in Idle and an early failure would go
  // untold.
  state_ = State::Connecting;
  encrypted_ = false;
  authenticated_ = false;
  expiry_.start();
  socket_->connectToHost(account.host.isEmpty() ? account.domain : account.host, account.port);
}

// Blocks the calling thread for up to two waits of 500 ms, one second in all, and does not emit
// ended().
void XmppLink::close() {
  if (!socket_ || state_ == State::Ended) return;
  // Cut in the middle of the TLS handshake, the server sees a broken
  // connection: the handshake is let finish first, so the stream ends inside
  // TLS. The process may end right after, so the close is waited for too.
  const bool handshaking = socket_->state() == QAbstractSocket::ConnectedState &&
                           socket_->mode() == QSslSocket::SslClientMode && !socket_->isEncrypted();
  // Remembered before the state changes, since the closing presence is sent only from a link that
  // was ready. Ended is set first so that signals raised during the waits find end() doing
  // nothing.
  const bool ready = state_ == State::Ready;
  state_ = State::Ended;
  // When the handshake completes in this wait, the encrypted signal runs startStream(), so the end
  // tag below closes a stream opened inside TLS.
  if (handshaking) socket_->waitForEncrypted(kCloseWaitMs);
  if (ready) sendRaw("<presence type=\"unavailable\"/>");
  sendRaw("</stream:stream>");
  socket_->flush();
  socket_->disconnectFromHost();
  if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->waitForDisconnected(kCloseWaitMs);
  answerAll();
}

void XmppLink::startStream() {
  // The server answers with a new XML document, which a parser still inside the old one would
  // reject.
  reader_.restart();
  sendRaw(QString("<?xml version='1.0'?><stream:stream to=\"%1\" xmlns=\"jabber:client\" "
                  "xmlns:stream=\"http://etherx.jabber.org/streams\" version=\"1.0\">")
              .arg(xmlEscaped(account_.domain)));
}

// Writes the text as it is, so callers escape their values first; without a connection it is
// silently dropped.
void XmppLink::sendRaw(const QString& xml) {
  if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) socket_->write(xml.toUtf8());
}

qint64 XmppLink::pendingBytes() const { return socket_ ? socket_->bytesToWrite() : 0; }

// The payload must be well-formed XML, as it goes in unescaped. Without a callback nothing is
// registered, and the reply is ignored when it comes.
void XmppLink::sendIq(const QString& type, const QString& to, const QString& payload, Answer answer) {
  const QString id = QString("ft%1").arg(++nextId_);
  if (state_ != State::Ready) {
    // Deferred to the event loop, so the callback never runs before sendIq() has returned.
    if (answer) QTimer::singleShot(0, this, [answer] { answer(XmlNode()); });
    return;
  }
  if (answer) pending_.insert(id, {answer, QDateTime::currentMSecsSinceEpoch() + kIqTimeoutMs});
  // Filling all places in one arg() call keeps a percent sign and digit inside the payload from
  // being taken for a placeholder.
  sendRaw(QString("<iq type=\"%1\" id=\"%2\"%3>%4</iq>")
              .arg(type, id, to.isEmpty() ? QString() : QString(" to=\"%1\"").arg(xmlEscaped(to)), payload));
}

void XmppLink::sendResult(const XmlNode& iq, const QString& payload) {
  sendRaw(QString("<iq type=\"result\" id=\"%1\" to=\"%2\">%3</iq>")
              .arg(xmlEscaped(iq.attr("id")), xmlEscaped(iq.attr("from")), payload));
}

// Only the text and the request's own attributes are escaped; type and condition must be plain XML
// names.
void XmppLink::sendError(const XmlNode& iq, const QString& type, const QString& condition, const QString& text) {
  QString body = QString("<%1 xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/>").arg(condition);
  if (!text.isEmpty())
    body += QString("<text xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\">%1</text>").arg(xmlEscaped(text));
  sendRaw(QString("<iq type=\"error\" id=\"%1\" to=\"%2\"><error type=\"%3\">%4</error></iq>")
              .arg(xmlEscaped(iq.attr("id")), xmlEscaped(iq.attr("from")), type, body));
}

// The state is checked before each element because handling one may end the link. Elements that
// came together with the stream's end tag are handled before the end is reported.
void XmppLink::readInput() {
  if (!socket_) return;
  const QByteArray bytes = socket_->readAll();
  if (!reader_.feed(bytes)) {
    end(tr("the server sent what is not XMPP: %1").arg(reader_.error()));
    return;
  }
  XmlNode node;
  while (state_ != State::Ended && reader_.next(node)) handle(node);
  if (state_ != State::Ended && reader_.closed()) end(tr("the server ended the stream"));
}

void XmppLink::handle(const XmlNode& node) {
  if (node.ns == kStreams && node.name == "features") {
    features(node);
    return;
  }
  if (node.ns == kStreams && node.name == "error") {
    end(tr("the server ended the stream (%1)").arg(node.children.isEmpty() ? QString() : node.children[0].name));
    return;
  }
  if (node.ns == kTls) {
    if (node.name == "proceed") {
      state_ = State::Tls;
      // This only begins the handshake; the stream starts anew when the encrypted signal comes.
      socket_->startClientEncryption();
    } else {
      end(tr("the server refused TLS"));
    }
    return;
  }
  if (node.ns == kSasl) {
    if (node.name == "success") {
      // Set before the new stream, so that its features lead to binding and not to a second
      // sign-in.
      authenticated_ = true;
      startStream();
    } else {
      end(tr("the server refused the password"));
    }
    return;
  }
  if (node.name == "iq") {
    const QString type = node.attr("type");
    if (type == "result" || type == "error") {
      auto it = pending_.find(node.attr("id"));
      // An answer that comes after its request expired finds no entry and is dropped.
      if (it == pending_.end()) return;
      // Copied and erased before the call, since the callback may send an IQ and change the table.
      Answer answer = it->answer;
      pending_.erase(it);
      if (answer) answer(node);
      return;
    }
    if (state_ == State::Ready) emit iqRequest(node);
    return;
  }
  if (node.name == "presence" && state_ == State::Ready) emit presence(node);
}

void XmppLink::features(const XmlNode& node) {
  // Nothing past this point runs before TLS is up: PLAIN carries the password merely
  // base64-encoded.
  if (!encrypted_) {
    if (!node.child("starttls", kTls)) {
      end(tr("the server offers no TLS"));
      return;
    }
    sendRaw("<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>");
    return;
  }
  if (!authenticated_) {
    const XmlNode* mechanisms = node.child("mechanisms", kSasl);
    bool plain = false;
    if (mechanisms)
      for (const XmlNode& m : mechanisms->children) plain = plain || m.text.trimmed() == "PLAIN";
    if (!plain) {
      end(tr("the server offers no password sign-in this client knows"));
      return;
    }
    state_ = State::Auth;
    QByteArray response;
    // An empty authorization identity, the user and the password, separated by zero bytes: "ann"
    // with "pw" gives 1 + 3 + 1 + 2 = 7 bytes, 12 characters in base64.
    response.append('\0').append(account_.user.toUtf8()).append('\0').append(account_.password.toUtf8());
    sendRaw(QString("<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"PLAIN\">%1</auth>")
                .arg(QString::fromLatin1(response.toBase64())));
    return;
  }
  state_ = State::Bind;
  // The session request is made only if the server offers it without marking it optional.
  const bool needsSession = node.child("session", kSession) && !node.child("session", kSession)->child("optional");
  const QString id = QString("ft%1").arg(++nextId_);
  // Registered by hand, because sendIq() turns requests away until the link is ready.
  pending_.insert(id, {[this, needsSession](const XmlNode& answer) {
                         const XmlNode* bind = answer.child("bind", kBind);
                         const XmlNode* jid = bind ? bind->child("jid") : nullptr;
                         // A null node from a timeout has no type and counts as a refusal. If the
                         // link is already ending, this end() call does nothing.
                         if (answer.attr("type") != "result" || !jid) {
                           end(tr("the server refused the resource"));
                           return;
                         }
                         jid_ = jid->text.trimmed();
                         auto go = [this] {
                           // Ready comes before the signal, so its handlers can call sendIq() at
                           // once.
                           state_ = State::Ready;
                           sendRaw("<presence><priority>-1</priority><x xmlns=\"vcard-temp:x:update\"/></presence>");
                           emit ready();
                         };
                         if (!needsSession) {
                           go();
                           return;
                         }
                         const QString sid = QString("ft%1").arg(++nextId_);
                         pending_.insert(sid, {[this, go](const XmlNode& a) {
                                                 if (a.attr("type") == "result")
                                                   go();
                                                 else
                                                   end(tr("the server refused the session"));
                                               },
                                               QDateTime::currentMSecsSinceEpoch() + kIqTimeoutMs});
                         sendRaw(QString("<iq type=\"set\" id=\"%1\"><session xmlns=\"%2\"/></iq>").arg(sid, kSession));
                       },
                       QDateTime::currentMSecsSinceEpoch() + kIqTimeoutMs});
  sendRaw(QString("<iq type=\"set\" id=\"%1\"><bind xmlns=\"%2\"><resource>%3</resource></bind></iq>")
              .arg(id, kBind, xmlEscaped(account_.resource)));
}

void XmppLink::answerAll() {
  // The table is copied and emptied first, so callbacks cannot disturb the loop. Both callers have
  // set Ended by now, so a request sent from a callback is not registered again but gets its own
  // null answer later.
  const auto waiting = pending_.values();
  pending_.clear();
  for (const Pending& p : waiting)
    if (p.answer) p.answer(XmlNode());
}

// Emits ended() at most once for each open(): later calls stop at the first check, as does a call
// before any open().
void XmppLink::end(const QString& reason) {
  if (state_ == State::Ended || state_ == State::Idle) {
    state_ = State::Ended;
    return;
  }
  state_ = State::Ended;
  expiry_.stop();
  // Aborting can emit disconnected and come back here, which is harmless because the state is
  // already Ended. Waiting requests are then answered before the owner hears that the link is
  // gone.
  if (socket_) socket_->abort();
  answerAll();
  emit ended(reason);
}
