/*
 * Sends and receives files over an XMPP link of its own, through a SOCKS5 proxy or in in-band
 * blocks. Sending runs from offer() through resolve(), sendOffer() and offerAnswered() to a pump
 * that feeds the socket or the link; receiving runs from onIq() through incomingOffer() and
 * accept() to takeBytes(), which both kinds of stream share. Transfers live in transfers_ until
 * end(), finishSending() or finishReceiving() hands them to drop(). Replies and timers hold a
 * transfer's id and look it up again, because it may have gone in the meantime.
 */
#include "platform/agent/file_transfer/file_transfers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTcpSocket>

using namespace ft;

namespace {
QString bareOf(const QString& jid) { return jid.section('/', 0, 0).toLower(); }
const QString kSocks5 = kNsSocks5;
const QString kInBand = kNsIbb;
// Bytes queued on a socket before reading more of the file.
constexpr qint64 kSocketQueue = 512 * 1024;
constexpr qint64 kChunk = 64 * 1024;
}  // namespace

// Created in Offered, a transfer moves to Running once accepted and then to Done, Cancelled or
// Failed, or straight from Offered to one of the last two. transfers_ holds the raw pointer and
// drop() arranges the delete.
struct FileTransfers::Transfer {
  int id = 0;
  bool outgoing = false;
  QString bare;
  QString peer;  // full address
  QString sid;
  QString name;
  QString hash;
  qint64 size = 0;
  // Bytes that have left the socket queue, been acknowledged in-band, or been written to the sink.
  // When sending, it trails sent until the end.
  qint64 done = 0;
  QString path;
  State state = Offered;
  bool accepted = false;
  QString method;
  QStringList methods;
  XmlNode offerIq;
  QDateTime time;
  std::unique_ptr<QFile> source;
  // QSaveFile writes to a temporary file, so the target path changes only when commit() succeeds.
  std::unique_ptr<QSaveFile> sink;
  std::unique_ptr<QCryptographicHash> md5;
  QTcpSocket* socket = nullptr;
  int socksStage = 0;  // 1 method sent, 2 connect sent, 3 streaming
  QByteArray socksIn;
  std::function<void()> socksConnected;
  QList<StreamHost> hosts;
  XmlNode hostsIq;
  bool ibbOpen = false;
  quint16 seq = 0;
  int inFlight = 0;
  qint64 sent = 0;  // bytes read from the source and handed on
  int blockSize = 4096;
  qint64 lastReport = 0;
  // Measures silence, not total time: armTimeout() restarts it as the transfer moves on.
  QTimer timeout;
};

FileTransfers::FileTransfers(QObject* parent) : QObject(parent) {}

FileTransfers::~FileTransfers() {
  for (Transfer* t : transfers_) {
    if (t->socket) t->socket->abort();
    if (t->sink) t->sink->cancelWriting();
    delete t->socket;
    delete t;
  }
  transfers_.clear();
}

void FileTransfers::start(const XmppAccount& account) {
  stop();
  link_ = std::make_unique<XmppLink>();
  connect(link_.get(), &XmppLink::ready, this, &FileTransfers::linkReady);
  connect(link_.get(), &XmppLink::ended, this, &FileTransfers::linkEnded);
  connect(link_.get(), &XmppLink::iqRequest, this, &FileTransfers::onIq);
  connect(link_.get(), &XmppLink::presence, this, &FileTransfers::onPresence);
  connect(link_.get(), &XmppLink::written, this, [this] {
    for (Transfer* t : transfers_)
      if (t->outgoing && t->method == kInBand && t->state == Running) pumpIbb(t);
  });
  XmppAccount a = account;
  // A random resource keeps this link apart from the account's other sessions, since a server
  // tells them apart by resource. The number is padded to eight hexadecimal digits: 42 gives
  // files-0000002a. A resource set by the caller is kept.
  if (a.resource.isEmpty())
    a.resource = QString("files-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
  link_->open(a);
}

void FileTransfers::stop() {
  // values() makes a copy, because end() removes the transfer from transfers_ during the loop.
  for (Transfer* t : transfers_.values())
    if (t->state == Offered || t->state == Running) end(t, t->state == Offered ? Cancelled : Failed,
                                                       tr("The transfer of %1 stopped: you signed out.").arg(t->name));
  if (link_) {
    // Signals are cut before close(), so the closing link does not come back through linkEnded().
    // deleteLater() lets the link outlive a signal of its own that may have led here.
    link_->disconnect(this);
    link_->close();
    link_.release()->deleteLater();
  }
  resources_.clear();
  takesFiles_.clear();
  proxy_ = StreamHost();
  emit readyChanged(false);
}

bool FileTransfers::isReady() const { return link_ && link_->isReady(); }

QString FileTransfers::fullJid() const { return link_ ? link_->fullJid() : QString(); }

QString FileTransfers::proxy() const {
  return proxy_.jid.isEmpty() ? QString() : QString("%1 %2:%3").arg(proxy_.jid, proxy_.host).arg(proxy_.port);
}

QStringList FileTransfers::resourcesOf(const QString& bareJid) const {
  return resources_.value(bareJid.toLower()).values();
}

void FileTransfers::linkReady() {
  findProxy();
  emit readyChanged(true);
}

void FileTransfers::linkEnded(const QString& reason) {
  for (Transfer* t : transfers_.values())
    if (t->state == Offered || t->state == Running)
      end(t, Failed, tr("The transfer of %1 stopped: the connection to the server was lost (%2).").arg(t->name, reason));
  resources_.clear();
  emit readyChanged(false);
}

// The server's items, the one that is a bytestream proxy, and its address.
void FileTransfers::findProxy() {
  const QString domain = link_->domain();
  link_->sendIq("get", domain, QString("<query xmlns=\"%1\"/>").arg(kNsDiscoItems), [this](const XmlNode& a) {
    const XmlNode* q = a.child("query", kNsDiscoItems);
    if (!q || !link_) return;
    for (const XmlNode& item : q->children) {
      const QString jid = item.attr("jid");
      if (item.name != "item" || jid.isEmpty()) continue;
      link_->sendIq("get", jid, QString("<query xmlns=\"%1\"/>").arg(kNsDiscoInfo), [this, jid](const XmlNode& info) {
        const XmlNode* iq = info.child("query", kNsDiscoInfo);
        // The items are asked in parallel, so several proxies may answer. The first one with a
        // usable host wins, and the test is repeated below because another may have finished while
        // this one was asked for its address.
        if (!iq || !link_ || !proxy_.jid.isEmpty()) return;
        bool isProxy = false;
        for (const XmlNode& c : iq->children)
          isProxy = isProxy || (c.name == "identity" && c.attr("category") == "proxy" && c.attr("type") == "bytestreams");
        if (!isProxy) return;
        link_->sendIq("get", jid, QString("<query xmlns=\"%1\"/>").arg(kNsSocks5), [this](const XmlNode& hosts) {
          const XmlNode* q = hosts.child("query", kNsSocks5);
          if (!q) return;
          const QList<StreamHost> found = parseStreamHosts(*q);
          if (!found.isEmpty() && proxy_.jid.isEmpty()) proxy_ = found.first();
        });
      });
    }
  });
}

void FileTransfers::onPresence(const XmlNode& p) {
  const QString from = p.attr("from");
  if (!from.contains('/')) return;
  const QString bare = bareOf(from);
  const QString type = p.attr("type");
  if (type.isEmpty()) {
    resources_[bare].insert(from);
  } else if (type == "unavailable") {
    resources_[bare].remove(from);
    // A resource that comes back may be a different program, so it is asked again.
    takesFiles_.remove(from);
  }
}

QString FileTransfers::discoInfoPayload() const {
  QString features;
  for (const QString& f : {kNsDiscoInfo, kNsSi, kNsFile, kNsSocks5, kNsIbb, kNsPing})
    features += QString("<feature var=\"%1\"/>").arg(f);
  return QString("<query xmlns=\"%1\"><identity category=\"client\" type=\"pc\" name=\"Parlavo Desk\"/>%2</query>")
      .arg(kNsDiscoInfo, features);
}

// Routes a request by its type and the namespaced child it carries. The handlers rely on these
// tests: socks5Hosts() and ibbRequest() take their child element as present. A request that
// matches nothing gets an error, because XMPP expects an answer to each get or set.
void FileTransfers::onIq(const XmlNode& iq) {
  const QString type = iq.attr("type");
  if (type == "get" && iq.child("query", kNsDiscoInfo)) {
    link_->sendResult(iq, discoInfoPayload());
    return;
  }
  if (type == "get" && iq.child("ping", kNsPing)) {
    link_->sendResult(iq);
    return;
  }
  if (type == "set" && iq.child("si", kNsSi)) {
    incomingOffer(iq);
    return;
  }
  if (type == "set" && iq.child("query", kNsSocks5)) {
    socks5Hosts(iq);
    return;
  }
  if (type == "set" && (iq.child("open", kNsIbb) || iq.child("data", kNsIbb) || iq.child("close", kNsIbb))) {
    ibbRequest(iq);
    return;
  }
  link_->sendError(iq, "cancel", "service-unavailable");
}

FileTransfers::Transfer* FileTransfers::find(const QString& peer, const QString& sid, bool outgoing) const {
  // All three must match: an id from one peer must not reach another's transfer, and a file going
  // each way may carry the same id.
  for (Transfer* t : transfers_)
    if (t->outgoing == outgoing && t->sid == sid && t->peer == peer) return t;
  return nullptr;
}

gui::FileSharingInfo FileTransfers::info(int id) const {
  gui::FileSharingInfo info;
  const Transfer* t = transfers_.value(id);
  if (!t) return info;
  info.id = t->id;
  info.status = t->state;
  info.size = t->size;
  info.done = t->done;
  // The sender's account: this link's own for a file it sends.
  info.extraText1 = t->outgoing && link_ ? bareOf(link_->fullJid()) : t->bare;
  info.jid = t->bare;
  info.time = t->time;
  info.fileName = t->outgoing || t->accepted ? t->path : t->name;
  return info;
}

QString FileTransfers::road(int id) const {
  const Transfer* t = transfers_.value(id);
  if (!t || !t->accepted) return QString();
  if (t->method == kInBand) return QStringLiteral("in-band");
  if (t->method != kSocks5) return QString();
  // The receiver learns the host only from the sender's list.
  const QString host = t->outgoing          ? proxy_.jid
                       : t->hosts.isEmpty() ? QString()
                                            : t->hosts.first().jid;
  return host.isEmpty() ? QStringLiteral("SOCKS5") : QStringLiteral("SOCKS5 through ") + host;
}

void FileTransfers::report(Transfer* t, bool now) {
  const qint64 ms = QDateTime::currentMSecsSinceEpoch();
  // Progress is thinned to one report per progressMs: with 200, a report 150 ms after the last is
  // skipped. Changes of state pass now = true, so they are not held back.
  if (!now && ms - t->lastReport < options_.progressMs) return;
  t->lastReport = ms;
  emit changed(t->bare, info(t->id));
}

void FileTransfers::armTimeout(Transfer* t) {
  t->timeout.setSingleShot(true);
  t->timeout.start(options_.streamTimeoutMs);
}

// ---- Sending.

int FileTransfers::offer(const QString& jid, const QString& path) {
  auto* t = new Transfer;
  t->id = ++nextId_;
  t->outgoing = true;
  t->bare = bareOf(jid);
  t->path = path;
  t->name = QFileInfo(path).fileName();
  t->time = QDateTime::currentDateTime();
  // A random part of fixed width plus the id, so two transfers of this object do not share a
  // stream id.
  t->sid = QString("s%1%2").arg(QRandomGenerator::global()->generate64(), 16, 16, QChar('0')).arg(t->id);
  transfers_.insert(t->id, t);
  connect(&t->timeout, &QTimer::timeout, this, [this, id = t->id] {
    if (Transfer* t = transfers_.value(id)) end(t, Failed, tr("The transfer of %1 failed: %2 did not answer in time.").arg(t->name, t->bare));
  });
  t->source = std::make_unique<QFile>(path);
  if (!QFileInfo(path).isFile() || !t->source->open(QIODevice::ReadOnly)) {
    QTimer::singleShot(0, this, [this, id = t->id] {
      if (Transfer* t = transfers_.value(id)) end(t, Failed, tr("The file %1 cannot be read.").arg(t->path));
    });
    return t->id;
  }
  t->size = t->source->size();
  // The hash goes into the offer, so the whole file is read here before anything is sent. seek(0)
  // then puts the source back at its start for the pumps.
  QCryptographicHash md5(QCryptographicHash::Md5);
  md5.addData(t->source.get());
  t->hash = QString::fromLatin1(md5.result().toHex());
  t->source->seek(0);
  if (!isReady()) {
    QTimer::singleShot(0, this, [this, id = t->id] {
      if (Transfer* t = transfers_.value(id)) end(t, Failed, tr("The file %1 was not sent: you are not signed in.").arg(t->name));
    });
    return t->id;
  }
  armTimeout(t);
  QTimer::singleShot(0, this, [this, id = t->id] {
    if (Transfer* t = transfers_.value(id)) report(t, true);
  });
  if (jid.contains('/')) {
    t->peer = jid;
    sendOffer(t);
  } else {
    // Without a resource in the address, a program that takes files has to be found first. This
    // link's own address is left out, which matters when sending to the own account, and sorting
    // makes the order repeatable.
    QStringList left = resourcesOf(t->bare);
    left.removeAll(link_->fullJid());
    left.sort();
    resolve(t->bare, left, [this, id = t->id](const QString& peer) {
      Transfer* t = transfers_.value(id);
      // The search can take several network round trips; the transfer may have been cancelled or
      // timed out by now.
      if (!t || t->state != Offered) return;
      if (peer.isEmpty()) {
        end(t, Failed, tr("The file %1 was not sent: %2 has no program signed in that takes files.").arg(t->name, t->bare));
        return;
      }
      t->peer = peer;
      sendOffer(t);
    });
  }
  return t->id;
}

// The first of the peer's resources that says it takes files.
void FileTransfers::resolve(const QString& bare, const QStringList& left, std::function<void(const QString&)> done) {
  if (left.isEmpty() || !link_) {
    done(QString());
    return;
  }
  const QString first = left.first();
  const QStringList rest = left.mid(1);
  auto known = takesFiles_.constFind(first);
  if (known != takesFiles_.constEnd()) {
    if (*known)
      done(first);
    else
      resolve(bare, rest, done);
    return;
  }
  link_->sendIq("get", first, QString("<query xmlns=\"%1\"/>").arg(kNsDiscoInfo),
                [this, bare, first, rest, done](const XmlNode& a) {
                  bool takes = false;
                  if (const XmlNode* q = a.child("query", kNsDiscoInfo))
                    for (const XmlNode& f : q->children) takes = takes || (f.name == "feature" && f.attr("var") == kNsFile);
                  // A null answer means none came, so it is not remembered and the resource is
                  // asked again next time.
                  if (!a.isNull()) takesFiles_.insert(first, takes);
                  if (takes)
                    done(first);
                  else
                    resolve(bare, rest, done);
                });
}

void FileTransfers::sendOffer(Transfer* t) {
  QString options;
  // SOCKS5 is offered only once a proxy was found, since the proxy is the one stream host this
  // side names.
  if (options_.socks5 && !proxy_.jid.isEmpty()) options += QString("<option><value>%1</value></option>").arg(kSocks5);
  if (options_.inBand) options += QString("<option><value>%1</value></option>").arg(kInBand);
  const QString payload =
      QString("<si xmlns=\"%1\" id=\"%2\" mime-type=\"application/octet-stream\" profile=\"%3\">"
              "<file xmlns=\"%3\" name=\"%4\" size=\"%5\" hash=\"%6\"/>"
              "<feature xmlns=\"%7\"><x xmlns=\"%8\" type=\"form\"><field var=\"stream-method\" type=\"list-single\">"
              "%9</field></x></feature></si>")
          .arg(kNsSi, xmlEscaped(t->sid), kNsFile, xmlEscaped(t->name))
          .arg(t->size)
          .arg(t->hash, kNsFeature, kNsData, options);
  link_->sendIq("set", t->peer, payload, [this, id = t->id](const XmlNode& a) { offerAnswered(id, a); });
}

void FileTransfers::offerAnswered(int id, const XmlNode& a) {
  Transfer* t = transfers_.value(id);
  if (!t) return;
  if (t->state != Offered) {
    // Cancelled while the offer waited: a stream that was accepted is closed.
    if (a.attr("type") == "result" && link_)
      link_->sendIq("set", t->peer, QString("<close xmlns=\"%1\" sid=\"%2\"/>").arg(kNsIbb, xmlEscaped(t->sid)));
    return;
  }
  // A null node means no reply came, while an error reply means the peer said no; the first ends
  // as Failed, the second as Cancelled.
  if (a.isNull()) {
    end(t, Failed, tr("The file %1 was not sent: %2 did not answer.").arg(t->name, t->bare));
    return;
  }
  if (a.attr("type") != "result") {
    end(t, Cancelled, tr("%1 declined the file %2.").arg(t->bare, t->name));
    return;
  }
  t->method = chosenMethod(a);
  t->accepted = true;
  t->state = Running;
  armTimeout(t);
  report(t, true);
  if (t->method == kSocks5 && !proxy_.jid.isEmpty())
    startSocks5Send(t);
  else if (t->method == kInBand)
    startIbbSend(t);
  else
    end(t, Failed, tr("The file %1 was not sent: %2 chose no way of sending it this program offered.").arg(t->name, t->bare));
}

// The order follows the bytestream protocol: the receiver connects to the proxy first and answers
// with streamhost-used, then this side connects under the same destination name, then it asks the
// proxy to activate the stream. File bytes may flow only after that last answer, which is why the
// stage becomes 3 there.
void FileTransfers::startSocks5Send(Transfer* t) {
  const QString payload = QString("<query xmlns=\"%1\" sid=\"%2\" mode=\"tcp\"><streamhost jid=\"%3\" host=\"%4\" port=\"%5\"/></query>")
                              .arg(kNsSocks5, xmlEscaped(t->sid), xmlEscaped(proxy_.jid), xmlEscaped(proxy_.host))
                              .arg(proxy_.port);
  link_->sendIq("set", t->peer, payload, [this, id = t->id](const XmlNode& a) {
    Transfer* t = transfers_.value(id);
    if (!t || t->state != Running) return;
    const XmlNode* q = a.child("query", kNsSocks5);
    const XmlNode* used = q ? q->child("streamhost-used") : nullptr;
    if (a.attr("type") != "result" || !used || used->attr("jid") != proxy_.jid) {
      end(t, Failed, tr("The file %1 was not sent: %2 could not reach the server's proxy.").arg(t->name, t->bare));
      return;
    }
    connectSocks5(t, proxy_, [this, id] {
      Transfer* t = transfers_.value(id);
      if (!t || !link_) return;
      link_->sendIq("set", proxy_.jid,
                    QString("<query xmlns=\"%1\" sid=\"%2\"><activate>%3</activate></query>")
                        .arg(kNsSocks5, xmlEscaped(t->sid), xmlEscaped(t->peer)),
                    [this, id](const XmlNode& a) {
                      Transfer* t = transfers_.value(id);
                      if (!t || t->state != Running) return;
                      if (a.attr("type") != "result") {
                        end(t, Failed, tr("The file %1 was not sent: the server's proxy refused the stream.").arg(t->name));
                        return;
                      }
                      t->socksStage = 3;
                      pumpSocket(t);
                    });
    });
  });
}

// A SOCKS5 connection to a stream host for the transfer's stream.
void FileTransfers::connectSocks5(Transfer* t, const StreamHost& where, std::function<void()> connected) {
  delete t->socket;
  t->socket = new QTcpSocket(this);
  // The stage counts replies: 0 waits for the method reply, 1 for the connect reply, 2 means the
  // proxy let this side through, and 3 means file bytes flow.
  t->socksStage = 0;
  t->socksIn.clear();
  t->socksConnected = std::move(connected);
  // The initiator is the sender of the file on both sides, so both compute the same hash and the
  // proxy can join their connections.
  const QString initiator = t->outgoing ? link_->fullJid() : t->peer;
  const QString target = t->outgoing ? t->peer : link_->fullJid();
  const QByteArray request = socks5ConnectRequest(socks5Destination(t->sid, initiator, target));
  QTcpSocket* s = t->socket;
  const int id = t->id;
  connect(s, &QTcpSocket::connected, this, [s] {
    // The length is given because the text ends in a zero byte. It offers one method, 0, which is
    // no authentication.
    s->write(QByteArray("\x05\x01\x00", 3));
  });
  connect(s, &QTcpSocket::readyRead, this, [this, id, s, request] {
    Transfer* t = transfers_.value(id);
    if (!t || t->socket != s) return;
    if (t->socksStage == 3) {
      readSocket(t);
      return;
    }
    // Both replies may come in one read or in fragments, so bytes are gathered and stage 0 runs on
    // into stage 1. abort() on a bad reply emits disconnected(), which brings the transfer to lost
    // below.
    t->socksIn += s->readAll();
    if (t->socksStage == 0) {
      if (t->socksIn.size() < 2) return;
      if (t->socksIn[0] != char(5) || t->socksIn[1] != char(0)) {
        s->abort();
        return;
      }
      t->socksIn.remove(0, 2);
      t->socksStage = 1;
      s->write(request);
    }
    if (t->socksStage == 1) {
      const int need = socks5ReplyLength(t->socksIn);
      if (need < 0) {
        s->abort();
        return;
      }
      if (need == 0 || t->socksIn.size() < need) return;
      // Bytes behind the reply already belong to the file. With a 47-byte reply and 60 bytes
      // gathered, 13 are passed on, provided the callback has set stage 3, as the receiver's does
      // at once.
      const QByteArray rest = t->socksIn.mid(need);
      t->socksIn.clear();
      t->socksStage = 2;
      // Taken out before the call so it cannot run twice; the transfer is looked up again
      // afterwards because the callback may have ended it.
      auto then = std::move(t->socksConnected);
      t->socksConnected = nullptr;
      if (then) then();
      t = transfers_.value(id);
      if (t && !rest.isEmpty() && t->socksStage == 3) takeBytes(t, rest);
    }
  });
  connect(s, &QTcpSocket::bytesWritten, this, [this, id, s] {
    Transfer* t = transfers_.value(id);
    // The handshake writes raise this signal too; the stage keeps them from starting the file
    // early.
    if (t && t->socket == s && t->outgoing && t->socksStage == 3) pumpSocket(t);
  });
  // The connection ended or never came: told once.
  auto lost = [this, id, s] {
    // An error and a disconnect can both be raised for one loss; the property lets the first one
    // through.
    if (s->property("lost").toBool()) return;
    s->setProperty("lost", true);
    Transfer* t = transfers_.value(id);
    if (!t || t->socket != s || t->state != Running) return;
    if (t->socksStage < 2) {
      // Not connected through: the next host, or the end.
      if (!t->outgoing) {
        if (!t->hosts.isEmpty()) t->hosts.removeFirst();
        tryHost(t);
      } else {
        end(t, Failed, tr("The file %1 was not sent: the server's proxy could not be reached.").arg(t->name));
      }
      return;
    }
    if (t->outgoing) {
      // pumpSocket() closes the connection itself once the queue is empty, so a normal end of
      // sending also arrives here.
      if (t->sent >= t->size && s->bytesToWrite() == 0)
        finishSending(t);
      else
        end(t, Cancelled, tr("The transfer of %1 was cancelled by %2.").arg(t->name, t->bare));
    } else {
      // Data can still sit in the socket's buffer when it closes. Reading it may finish or fail
      // the transfer, so both the map and the state are checked again. An empty file is completed
      // here, as no bytes come to complete it in takeBytes().
      readSocket(t);
      if (transfers_.value(id) == t && t->state == Running && t->done == t->size)
        finishReceiving(t);
      else if (transfers_.value(id) == t && t->state == Running)
        end(t, Cancelled, tr("The transfer of %1 was cancelled by %2.").arg(t->name, t->bare));
    }
  };
  connect(s, &QTcpSocket::disconnected, this, lost);
  connect(s, &QAbstractSocket::errorOccurred, this, [s, lost](QAbstractSocket::SocketError e) {
    // The remote end closing is told by disconnected(); other errors end it.
    if (e == QAbstractSocket::RemoteHostClosedError) return;
    lost();
  });
  s->connectToHost(where.host, where.port);
}

void FileTransfers::pumpSocket(Transfer* t) {
  if (t->state != Running || !t->socket) return;
  // Keeps about 512 KiB queued instead of loading the whole file: from an empty queue, eight
  // chunks of 64 KiB fill it, and bytesWritten() calls back here as it drains. Reads stop at the
  // offered size, so a file that has grown does not exceed it, while one that has shrunk gives an
  // empty read and fails.
  while (t->socket->bytesToWrite() < kSocketQueue && t->sent < t->size) {
    const QByteArray chunk = t->source->read(qMin(kChunk, t->size - t->sent));
    if (chunk.isEmpty()) {
      end(t, Failed, tr("The file %1 could not be read to its end.").arg(t->path));
      return;
    }
    t->sent += chunk.size();
    t->socket->write(chunk);
  }
  // Queued bytes do not count as done: with 1024 KiB read and 512 KiB still queued, done is 512
  // KiB.
  t->done = t->sent - t->socket->bytesToWrite();
  armTimeout(t);
  if (t->sent >= t->size && t->socket->bytesToWrite() == 0) {
    t->socket->disconnectFromHost();
    return;
  }
  report(t, false);
}

void FileTransfers::startIbbSend(Transfer* t) {
  t->blockSize = qBound(1, options_.blockSize, kMaxIbbBlock);
  link_->sendIq("set", t->peer,
                QString("<open xmlns=\"%1\" block-size=\"%2\" sid=\"%3\" stanza=\"iq\"/>")
                    .arg(kNsIbb)
                    .arg(t->blockSize)
                    .arg(xmlEscaped(t->sid)),
                [this, id = t->id](const XmlNode& a) {
                  Transfer* t = transfers_.value(id);
                  if (!t || t->state != Running) return;
                  if (a.attr("type") != "result") {
                    end(t, Failed, tr("The file %1 was not sent: %2 refused the stream.").arg(t->name, t->bare));
                    return;
                  }
                  t->ibbOpen = true;
                  pumpIbb(t);
                });
}

void FileTransfers::pumpIbb(Transfer* t) {
  if (t->state != Running || !t->ibbOpen || !link_) return;
  // There are two brakes: at most window unanswered blocks, and no new ones while the link has 512
  // KiB pending. A file of 10000 bytes with 4096-byte blocks goes out as 4096, 4096 and 1808. The
  // reply to a block and the link's written() signal both call back here.
  while (t->inFlight < options_.window && t->sent < t->size && link_->pendingBytes() < kSocketQueue) {
    const QByteArray block = t->source->read(qMin<qint64>(t->blockSize, t->size - t->sent));
    if (block.isEmpty()) {
      end(t, Failed, tr("The file %1 could not be read to its end.").arg(t->path));
      return;
    }
    t->sent += block.size();
    ++t->inFlight;
    const int n = block.size();
    // seq is 16 bits wide and wraps from 65535 to 0, as the receiver's counter does.
    link_->sendIq("set", t->peer,
                  QString("<data xmlns=\"%1\" seq=\"%2\" sid=\"%3\">%4</data>")
                      .arg(kNsIbb)
                      .arg(t->seq++)
                      .arg(xmlEscaped(t->sid), QString::fromLatin1(block.toBase64())),
                  [this, id = t->id, n](const XmlNode& a) {
                    Transfer* t = transfers_.value(id);
                    if (!t || t->state != Running) return;
                    --t->inFlight;
                    if (a.attr("type") != "result") {
                      end(t, Cancelled, tr("The transfer of %1 was cancelled by %2.").arg(t->name, t->bare));
                      return;
                    }
                    t->done += n;
                    armTimeout(t);
                    report(t, false);
                    pumpIbb(t);
                  });
  }
  // All answered: the stream is closed, which ends the transfer.
  if (t->inFlight == 0 && t->sent >= t->size) {
    // Cleared first, so a later call of pumpIbb() returns at its top and the close goes out once.
    // An empty file gets here without sending a block.
    t->ibbOpen = false;
    link_->sendIq("set", t->peer, QString("<close xmlns=\"%1\" sid=\"%2\"/>").arg(kNsIbb, xmlEscaped(t->sid)),
                  [this, id = t->id](const XmlNode&) {
                    if (Transfer* t = transfers_.value(id)) finishSending(t);
                  });
  }
}

void FileTransfers::finishSending(Transfer* t) {
  if (t->state != Running) return;
  t->done = t->size;
  t->state = Done;
  t->timeout.stop();
  report(t, true);
  drop(t);
}

// ---- Receiving.

void FileTransfers::incomingOffer(const XmlNode& iq) {
  FileOffer offer;
  if (!parseFileOffer(iq, offer)) {
    link_->sendError(iq, "modify", "bad-request");
    return;
  }
  const QString from = iq.attr("from");
  // Two streams with the same peer, id and direction could not be told apart later, as find()
  // returns one match.
  if (find(from, offer.sid, false)) {
    link_->sendError(iq, "cancel", "conflict");
    return;
  }
  auto* t = new Transfer;
  t->id = ++nextId_;
  t->bare = bareOf(from);
  t->peer = from;
  t->sid = offer.sid;
  t->name = offer.name;
  t->hash = offer.hash;
  t->size = offer.size;
  t->methods = offer.methods;
  t->offerIq = iq;
  t->time = QDateTime::currentDateTime();
  transfers_.insert(t->id, t);
  // Connected here but not started: an unanswered offer may wait for the user without a limit, and
  // accept() starts the clock.
  connect(&t->timeout, &QTimer::timeout, this, [this, id = t->id] {
    if (Transfer* t = transfers_.value(id))
      end(t, Failed, tr("The transfer of %1 failed: nothing came from %2 in time.").arg(t->name, t->bare));
  });
  report(t, true);
}

void FileTransfers::accept(int id, const QString& path) {
  Transfer* t = transfers_.value(id);
  if (!t || t->outgoing || t->state != Offered || t->accepted || !link_) return;
  QString method;
  // SOCKS5 comes first when the offer and the options allow both; in-band data grows by a third as
  // Base64 and travels over the XMPP link.
  if (options_.socks5 && t->methods.contains(kSocks5))
    method = kSocks5;
  else if (options_.inBand && t->methods.contains(kInBand))
    method = kInBand;
  if (method.isEmpty()) {
    link_->sendError(t->offerIq, "cancel", "bad-request", "No valid streams");
    end(t, Failed, tr("The file %1 cannot be received: %2 offers no way of sending it this program takes.").arg(t->name, t->bare));
    return;
  }
  t->path = path;
  t->sink = std::make_unique<QSaveFile>(path);
  if (path.isEmpty() || !t->sink->open(QIODevice::WriteOnly)) {
    link_->sendError(t->offerIq, "cancel", "forbidden", "Offer Declined");
    end(t, Failed, tr("The file %1 cannot be saved at %2.").arg(t->name, path));
    return;
  }
  t->md5 = std::make_unique<QCryptographicHash>(QCryptographicHash::Md5);
  // Method and state are set before the answer goes out, because the sender's next request is
  // refused unless it finds them.
  t->accepted = true;
  t->method = method;
  t->state = Running;
  link_->sendResult(t->offerIq,
                    QString("<si xmlns=\"%1\"><feature xmlns=\"%2\"><x xmlns=\"%3\" type=\"submit\">"
                            "<field var=\"stream-method\"><value>%4</value></field></x></feature></si>")
                        .arg(kNsSi, kNsFeature, kNsData, method));
  armTimeout(t);
  report(t, true);
}

void FileTransfers::socks5Hosts(const XmlNode& iq) {
  const XmlNode* q = iq.child("query", kNsSocks5);
  Transfer* t = find(iq.attr("from"), q->attr("sid"), false);
  if (!t || t->state != Running || t->method != kSocks5 || t->socket) {
    link_->sendError(iq, "cancel", "not-acceptable");
    return;
  }
  t->hosts = parseStreamHosts(*q);
  // The reply waits until a host has been reached or the list has run out.
  t->hostsIq = iq;
  armTimeout(t);
  tryHost(t);
}

void FileTransfers::tryHost(Transfer* t) {
  if (t->hosts.isEmpty()) {
    link_->sendError(t->hostsIq, "cancel", "item-not-found");
    end(t, Failed, tr("The file %1 cannot be received: no stream host of %2 could be reached.").arg(t->name, t->bare));
    return;
  }
  const StreamHost host = t->hosts.first();
  connectSocks5(t, host, [this, id = t->id, host] {
    Transfer* t = transfers_.value(id);
    if (!t || !link_) return;
    // Set before returning to connectSocks5(), so that file bytes which arrived right behind the
    // handshake are taken there and not dropped.
    t->socksStage = 3;
    link_->sendResult(t->hostsIq, QString("<query xmlns=\"%1\" sid=\"%2\"><streamhost-used jid=\"%3\"/></query>")
                                      .arg(kNsSocks5, xmlEscaped(t->sid), xmlEscaped(host.jid)));
  });
}

void FileTransfers::readSocket(Transfer* t) {
  if (!t->socket) return;
  const QByteArray bytes = t->socket->readAll();
  if (!bytes.isEmpty()) takeBytes(t, bytes);
}

// Received bytes to disk; false when the transfer ended on them.
bool FileTransfers::takeBytes(Transfer* t, const QByteArray& bytes) {
  if (t->state != Running) return false;
  // Checked before writing, so the sink does not grow past the offered size: with 90 of 100 bytes
  // done, a block of 20 fails the transfer.
  if (t->done + bytes.size() > t->size) {
    end(t, Failed, tr("The transfer of %1 failed: %2 sent more than the file's size.").arg(t->name, t->bare));
    return false;
  }
  if (t->sink->write(bytes) != bytes.size()) {
    end(t, Failed, tr("The file %1 cannot be written at %2.").arg(t->name, t->path));
    return false;
  }
  t->md5->addData(bytes);
  t->done += bytes.size();
  armTimeout(t);
  if (t->done == t->size) {
    finishReceiving(t);
    return false;
  }
  report(t, false);
  return true;
}

void FileTransfers::finishReceiving(Transfer* t) {
  const QString got = QString::fromLatin1(t->md5->result().toHex());
  if (!t->hash.isEmpty() && got != t->hash) {
    end(t, Failed, tr("The file %1 from %2 arrived damaged and was not kept.").arg(t->name, t->bare));
    return;
  }
  if (!t->sink->commit()) {
    // After a failed commit the sink is released here, so end() does not try to cancel it.
    t->sink.reset();
    end(t, Failed, tr("The file %1 cannot be saved at %2.").arg(t->name, t->path));
    return;
  }
  t->sink.reset();
  if (t->method == kInBand && t->ibbOpen) {
    // The sender's close still has to come, but the transfer will be gone, so its peer and id are
    // remembered for ibbRequest() to confirm. The set is emptied once it has more than 64 entries;
    // a close for an entry lost that way is answered with item-not-found.
    if (finishedStreams_.size() > 64) finishedStreams_.clear();
    finishedStreams_.insert(t->peer + ' ' + t->sid);
  }
  // Set before the socket closes, so lost finds the transfer no longer Running and leaves it
  // alone.
  t->state = Done;
  t->timeout.stop();
  if (t->socket) t->socket->disconnectFromHost();
  report(t, true);
  drop(t);
}

void FileTransfers::ibbRequest(const XmlNode& iq) {
  const XmlNode* open = iq.child("open", kNsIbb);
  const XmlNode* data = iq.child("data", kNsIbb);
  const XmlNode* close = iq.child("close", kNsIbb);
  const XmlNode* e = open ? open : data ? data : close;
  // Incoming first, then outgoing: a receiver may also close a stream, and that cancels a file
  // this side is sending.
  Transfer* t = find(iq.attr("from"), e->attr("sid"), false);
  if (!t) t = find(iq.attr("from"), e->attr("sid"), true);
  if (!t && close && finishedStreams_.remove(iq.attr("from") + ' ' + e->attr("sid"))) {
    // The last block completed the file before the sender closed.
    link_->sendResult(iq);
    return;
  }
  if (!t || !(t->state == Running || t->state == Offered)) {
    link_->sendError(iq, "cancel", "item-not-found");
    return;
  }
  if (close) {
    link_->sendResult(iq);
    if (t->state == Offered && !t->outgoing) {
      end(t, Cancelled, tr("%1 withdrew the offer of %2.").arg(t->bare, t->name));
    } else if (!t->outgoing && t->done == t->size && t->state == Running) {
      // takeBytes() has already finished a file with content by the time its last block is in, so
      // this branch serves an empty one.
      finishReceiving(t);
    } else {
      end(t, Cancelled, tr("The transfer of %1 was cancelled by %2.").arg(t->name, t->bare));
    }
    return;
  }
  if (t->outgoing || t->method != kInBand || t->state != Running) {
    link_->sendError(iq, "cancel", "not-acceptable");
    return;
  }
  if (open) {
    bool ok = false;
    const int block = open->attr("block-size").toInt(&ok);
    // An absent stanza attribute counts as iq. The block size accepted here, 1 to 65535, bounds
    // each later block in parseIbbData().
    if (!ok || block <= 0 || block > kMaxIbbBlock || t->ibbOpen || (!open->attr("stanza").isEmpty() && open->attr("stanza") != "iq")) {
      link_->sendError(iq, "modify", "resource-constraint");
      return;
    }
    t->blockSize = block;
    t->ibbOpen = true;
    t->seq = 0;
    armTimeout(t);
    link_->sendResult(iq);
    return;
  }
  quint16 seq = 0;
  QByteArray bytes;
  // Blocks must come in exact order; a gap or a repeat ends the transfer, since the bytes are
  // appended as they come.
  if (!t->ibbOpen || !parseIbbData(*data, t->blockSize, seq, bytes) || seq != t->seq) {
    link_->sendError(iq, "cancel", "unexpected-request");
    end(t, Failed, tr("The transfer of %1 failed: %2 sent a damaged block.").arg(t->name, t->bare));
    return;
  }
  ++t->seq;
  link_->sendResult(iq);
  takeBytes(t, bytes);
}

// ---- Ending.

void FileTransfers::cancel(int id) {
  Transfer* t = transfers_.value(id);
  if (!t || (t->state != Offered && t->state != Running)) return;
  // An unanswered incoming offer is declined; an in-band stream or an outgoing offer is closed by
  // its id. A running SOCKS5 stream gets no message, as end() breaks its connection, and neither
  // does an offer still looking for a resource, since it has no full address yet.
  if (link_ && link_->isReady()) {
    if (!t->outgoing && t->state == Offered) {
      link_->sendError(t->offerIq, "cancel", "forbidden", "Offer Declined");
    } else if (t->method == kInBand || (t->outgoing && t->state == Offered && !t->peer.isEmpty())) {
      // An in-band stream closed before its end is a cancelled one.
      link_->sendIq("set", t->peer, QString("<close xmlns=\"%1\" sid=\"%2\"/>").arg(kNsIbb, xmlEscaped(t->sid)));
    }
  }
  end(t, Cancelled, tr("The transfer of %1 was cancelled.").arg(t->name));
}

void FileTransfers::end(Transfer* t, State state, const QString& text) {
  if (t->state == Done || t->state == Cancelled || t->state == Failed) return;
  t->state = state;
  t->timeout.stop();
  if (t->socket) {
    // Cut first, so abort() does not run the lost handler, which would judge the ending a second
    // time.
    t->socket->disconnect(this);
    t->socket->abort();
  }
  if (t->sink) {
    t->sink->cancelWriting();
    t->sink.reset();
  }
  // report() reads the record through transfers_, so it has to run before drop().
  report(t, true);
  if (!text.isEmpty()) emit notice(t->bare, text);
  drop(t);
}

// A finished transfer is forgotten after its last record went.
void FileTransfers::drop(Transfer* t) {
  transfers_.remove(t->id);
  if (t->socket) {
    t->socket->disconnect(this);
    t->socket->deleteLater();
    t->socket = nullptr;
  }
  t->timeout.stop();
  // Deletion waits for the event loop because callers up the stack still use the pointer, and the
  // call may come from the transfer's own timer.
  QTimer::singleShot(0, this, [t] { delete t; });
}
