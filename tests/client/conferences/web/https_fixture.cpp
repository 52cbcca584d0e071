/*
 * Creates short-lived certificates with the openssl command line tool and serves them from a small
 * TLS server on the loopback address. testAuthority() builds them once per process, and
 * trustTestAuthority() installs the root as the default CA list, so it has to run before a client
 * opens connections that should trust it. The server collects bytes per socket until a request is
 * complete, records it, asks the handler for an answer and then closes the connection.
 */
#include "tests/client/conferences/web/https_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

namespace {

bool run(const QString& dir, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(dir);
  // Merging the channels puts openssl's error text into readAll(), so the warning below shows why
  // a command failed.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("openssl"), args);
  // waitForFinished() also returns false when the program could not be started, so a machine
  // without openssl ends here too, as does a run longer than 20 seconds.
  if (!p.waitForFinished(20000) || p.exitCode() != 0) {
    qWarning("openssl %s failed: %s", qPrintable(args.join(' ')), p.readAll().constData());
    return false;
  }
  return true;
}

// An unreadable file gives an empty array, from which the certificate and key constructors build
// null objects; makeAuthority() tests for those.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TestIdentity identity(const QString& dir, const QString& name) {
  TestIdentity id;
  id.certificate = QSslCertificate(readFile(dir + '/' + name + ".crt"), QSsl::Pem);
  id.key = QSslKey(readFile(dir + '/' + name + ".key"), QSsl::Ec, QSsl::Pem);
  return id;
}

// The commands build on each other's files: the root's key signs the server's request. The first
// failure skips the rest through the && chain and returns with ok still false. The results are
// read into memory before returning, because the temporary directory is deleted with tmp.
TestAuthority makeAuthority() {
  TestAuthority a;
  QTemporaryDir tmp;
  const QString d = tmp.path();
  QFile ext(d + "/ext.cnf");
  ext.open(QIODevice::WriteOnly);
  ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  ext.close();
  const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  bool ok = run(d, QStringList{"req", "-x509"} + ec +
                       QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Web Test CA"});
  ok = ok && run(d, QStringList{"req"} + ec +
                        QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
  ok = ok && run(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                     "-out", "server.crt", "-days", "2", "-extfile", "ext.cnf"});
  ok = ok && run(d, QStringList{"req", "-x509"} + ec +
                        QStringList{"-keyout", "stranger.key", "-out", "stranger.crt", "-days", "2", "-subj",
                                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (!ok) return a;
  a.ca = QSslCertificate(readFile(d + "/ca.crt"), QSsl::Pem);
  a.server = identity(d, "server");
  a.stranger = identity(d, "stranger");
  a.ok = !a.ca.isNull() && !a.server.certificate.isNull() && !a.server.key.isNull() && !a.stranger.key.isNull();
  return a;
}

}  // namespace

const TestAuthority& testAuthority() {
  static const TestAuthority authority = makeAuthority();
  return authority;
}

void trustTestAuthority() {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setCaCertificates({testAuthority().ca});
  QSslConfiguration::setDefaultConfiguration(config);
}

LoopbackHttpsServer::LoopbackHttpsServer(const TestIdentity& identity, QObject* parent)
    : QTcpServer(parent), identity_(identity) {
  // Port 0 lets the system pick a free port, so several servers can run side by side; origin()
  // reports the port chosen.
  listen(QHostAddress::LocalHost, 0);
}

QString LoopbackHttpsServer::origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }

QList<HttpRequest> LoopbackHttpsServer::requestsTo(const QString& path) const {
  QList<HttpRequest> found;
  for (const HttpRequest& r : requests)
    if (r.url().path() == path) found << r;
  return found;
}

void LoopbackHttpsServer::incomingConnection(qintptr descriptor) {
  // Counted before the handshake, while encrypted rises after it, so a client that refuses the
  // certificate raises this counter alone.
  ++connections;
  auto* socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  socket->setLocalCertificate(identity_.certificate);
  socket->setPrivateKey(identity_.key);
  // The buffer outlives single readyRead calls, since a request may arrive in pieces; it is freed
  // when its socket is destroyed.
  auto* buffer = new QByteArray;
  connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
  connect(socket, &QSslSocket::encrypted, this, [this] { ++encrypted; });
  connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), socket,
          [socket] { socket->abort(); });
  connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
    buffer->append(socket->readAll());
    const int end = buffer->indexOf("\r\n\r\n");
    if (end < 0) return;
    HttpRequest request;
    const QList<QByteArray> lines = buffer->left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
      const int colon = lines[i].indexOf(':');
      if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing header reads as 0, meaning no body. With end at 100 and a length of 20, the
    // request is complete at 124 bytes, the 4 being the blank line's separator.
    const int length = request.headers.value("content-length").toInt();
    if (buffer->size() < end + 4 + length) return;
    request.body = buffer->mid(end + 4, length);
    buffer->remove(0, end + 4 + length);
    requests << request;
    HttpResponse response;
    if (handler)
      response = handler(request);
    else
      response.status = 404;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    out += "Content-Type: " + response.type + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto& h : response.headers) out += h.first + ": " + h.second + "\r\n";
    out += "\r\n" + response.body;
    socket->write(out);
    // Closing waits until the pending bytes are written, so the answer still goes out whole.
    socket->disconnectFromHost();
  });
  socket->startServerEncryption();
}
