/*
 * Serves one upload or one download per connection. Each socket given to Serve gets a Transfer,
 * owned by that socket, which gathers the request head, has ParseRequestHead read it and trades
 * its token for a ticket from the records. A download is written out at once; an upload goes into
 * a .part file that Finish renames and registers once exactly the announced bytes are in, after
 * which the resulting messages are sent. A .part file still open when the connection ends is
 * removed.
 */
#include "platform/conference_service/material_server.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTimer>

namespace confd {

namespace {

constexpr int kMaxHead = 8192;
constexpr int kIdleMs = 30000;

// The body is the reason and a newline, so a 404 carries the 10 bytes of "Not Found" and its line
// end. Any extra must be whole header lines ending in CRLF. disconnectFromHost lets the pending
// bytes go out before it closes.
void Reply(QSslSocket* s, int code, const char* reason, const QByteArray& extra = QByteArray()) {
  QByteArray text = QByteArray(reason) + "\n";
  s->write("HTTP/1.1 " + QByteArray::number(code) + " " + reason + "\r\nContent-Type: text/plain\r\n" + extra +
           "Content-Length: " + QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
  s->disconnectFromHost();
}

// 32 hex digits from four random 32-bit words, each padded to eight (0x1f becomes 0000001f). The
// material's own name plays no part in it.
QString NewFileName() {
  quint32 w[4];
  QRandomGenerator::system()->fillRange(w);
  QString s;
  for (quint32 x : w) s += QString::number(x, 16).rightJustified(8, '0');
  return s;
}

// One connection: its head, then the body of an upload.
class Transfer : public QObject {
 public:
  Transfer(QSslSocket* socket, ConferenceRecords* records, const QString& folder,
           std::function<void(const Message&)> send)
      : QObject(socket), socket_(socket), records_(records), folder_(folder), send_(std::move(send)) {
    connect(socket, &QSslSocket::readyRead, this, [this] { Read(); });
    connect(socket, &QSslSocket::disconnected, this, [this] { Abandon(); });
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, [this] { socket_->abort(); });
    idle_.start(kIdleMs);
  }
  ~Transfer() override { Abandon(); }

 private:
  void Read() {
    idle_.start(kIdleMs);
    if (!headDone_) {
      head_ += socket_->readAll();
      // The bytes after the blank line already belong to the body: with it found at 116 of 150
      // bytes, the head keeps 120 and the other 30 go to Body.
      int end = head_.indexOf("\r\n\r\n");
      if (end < 0) {
        if (head_.size() > kMaxHead) Reply(socket_, 431, "Request Header Fields Too Large");
        return;
      }
      QByteArray rest = head_.mid(end + 4);
      head_.truncate(end + 4);
      headDone_ = true;
      if (!Begin()) return;
      Body(rest);
    } else if (part_.isOpen()) {
      Body(socket_->readAll());
    } else {
      socket_->readAll();
    }
  }

  bool Begin() {
    RequestHead h;
    if (!ParseRequestHead(head_, &h)) {
      Reply(socket_, 400, "Bad Request");
      return false;
    }
    // TakeTicket has to come first, since the next test reads the ticket it fills. A POST with a
    // download ticket passes that test (false on both sides), so the method is checked by itself
    // too.
    if (!records_->TakeTicket(h.token, &ticket_) || (h.method == "PUT") != ticket_.upload ||
        (h.method != "PUT" && h.method != "GET")) {
      Reply(socket_, 404, "Not Found");
      return false;
    }
    if (!ticket_.upload) {
      QFile f(folder_ + "/" + records_->StoredFile(ticket_.conference, ticket_.material));
      if (records_->StoredFile(ticket_.conference, ticket_.material).isEmpty() || !f.open(QIODevice::ReadOnly)) {
        Reply(socket_, 404, "Not Found");
        return false;
      }
      QByteArray name = ticket_.material.toUtf8().toPercentEncoding();
      socket_->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                     QByteArray::number(f.size()) + "\r\nContent-Disposition: attachment; filename*=UTF-8''" +
                     name + "\r\nConnection: close\r\n\r\n");
      while (!f.atEnd()) socket_->write(f.read(1 << 16));
      socket_->disconnectFromHost();
      return false;
    }
    // Uploads: exactly the announced size.
    if (h.length != ticket_.size) {
      Reply(socket_, 413, "The file is not the size announced");
      return false;
    }
    stored_ = NewFileName();
    part_.setFileName(folder_ + "/" + stored_ + ".part");
    if (!part_.open(QIODevice::WriteOnly)) {
      Reply(socket_, 500, "Internal Server Error");
      return false;
    }
    left_ = h.length;
    // An empty upload has no bytes to bring Body to Finish, so it is finished here; the Body call
    // that follows finds part_ closed and does nothing.
    if (left_ == 0) Finish();
    return true;
  }

  void Body(const QByteArray& bytes) {
    if (!part_.isOpen() || bytes.isEmpty()) return;
    // Of 100 bytes announced, 60 leave 40, so a further 50 drop the upload. Abandon closes part_
    // first, which makes Read discard whatever still arrives.
    if (bytes.size() > left_) {
      Abandon();
      Reply(socket_, 413, "The file is not the size announced");
      return;
    }
    if (part_.write(bytes) != bytes.size()) {
      Abandon();
      Reply(socket_, 500, "Internal Server Error");
      return;
    }
    left_ -= bytes.size();
    if (left_ == 0) Finish();
  }

  void Finish() {
    // Closed before the rename, so that the data is flushed and a later Abandon no longer takes
    // the file for an unfinished one. The rename precedes AddMaterial, so that a record does not
    // name a file that is not there yet.
    part_.close();
    const QString final = folder_ + "/" + stored_;
    std::vector<Message> pushes;
    if (!QFile::rename(part_.fileName(), final) || !records_->AddMaterial(ticket_, stored_, ticket_.size, &pushes)) {
      QFile::remove(part_.fileName());
      QFile::remove(final);
      Reply(socket_, 500, "Internal Server Error");
      return;
    }
    for (auto& m : pushes) send_(m);
    Reply(socket_, 201, "Created");
  }

  // A transfer that ended early leaves nothing behind.
  void Abandon() {
    if (part_.isOpen()) {
      part_.close();
      part_.remove();
    }
  }

  QSslSocket* socket_;
  ConferenceRecords* records_;
  QString folder_;
  std::function<void(const Message&)> send_;
  QTimer idle_;
  QByteArray head_;
  bool headDone_ = false;
  Ticket ticket_;
  QFile part_;
  QString stored_;
  qint64 left_ = 0;
};

}  // namespace

bool ParseRequestHead(const QByteArray& head, RequestHead* out) {
  const QList<QByteArray> lines = head.split('\n');
  if (lines.isEmpty()) return false;
  const QList<QByteArray> first = lines[0].trimmed().split(' ');
  if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) return false;
  const QByteArray prefix = "/materials/";
  if (!first[1].startsWith(prefix)) return false;
  const QByteArray token = first[1].mid(prefix.size());
  if (token.isEmpty() || token.size() > 128) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  out->method = first[0];
  out->token = QString::fromLatin1(token);
  out->length = 0;
  bool lengthSeen = false;
  for (int i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    if (line.isEmpty()) continue;
    const int colon = line.indexOf(':');
    if (colon <= 0) return false;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
      bool ok = false;
      const qint64 n = value.toLongLong(&ok);
      // A second Content-Length is refused, even an equal one, as the body's size must have one
      // reading.
      if (!ok || n < 0 || lengthSeen) return false;
      out->length = n;
      lengthSeen = true;
    } else if (name == "transfer-encoding") {
      return false;  // lengths only
    }
  }
  return true;
}

MaterialServer::MaterialServer(ConferenceRecords* records, QString folder, std::function<void(const Message&)> send)
    : records_(records), folder_(std::move(folder)), send_(std::move(send)) {}

bool MaterialServer::Start(const QString& certificateFile, const QString& keyFile, QString* error) {
  return Listen(certificateFile, keyFile, 0, "server", error);
}

void MaterialServer::Serve(QSslSocket* socket) { new Transfer(socket, records_, folder_, send_); }

}  // namespace confd
