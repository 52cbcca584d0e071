#include "client/app/local_server.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSocketName[] = "parlavodesk";
const char kCommandPrefix[] = "CMD:";

// A folder is private when it belongs to this user and nobody else may enter.
bool isPrivateFolder(const QString& path) {
  if (path.isEmpty()) return false;
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

QString singleInstanceSocketPath() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (isPrivateFolder(runtime)) return QDir::cleanPath(runtime) + '/' + kSocketName;

  const QString folder =
      QDir::cleanPath(QDir::tempPath()) + QString("/parlavo-%1").arg(::getuid());
  ::mkdir(QFile::encodeName(folder).constData(), 0700);
  if (isPrivateFolder(folder)) return folder + '/' + kSocketName;

  // Someone else made that folder, or left it open: a socket in it could be
  // planted or reached by others. The data folder below home serves instead.
  const QString own = QDir::homePath() + "/.parlavo/run";
  QDir().mkpath(QFileInfo(own).path());
  ::mkdir(QFile::encodeName(own).constData(), 0700);
  if (!isPrivateFolder(own))
    qWarning("LocalServer: %s is not a private folder", qPrintable(own));
  return own + '/' + kSocketName;
}

bool singleInstanceAlive(const QString& path) {
  QLocalSocket probe;
  probe.connectToServer(path, QIODevice::ReadWrite);
  const bool alive = probe.waitForConnected(100);
  probe.abort();
  return alive;
}

LocalServer::LocalServer(const QString& socketPath) : path_(socketPath) {}

LocalServer::~LocalServer() { stop(); }

void LocalServer::run() {
  listener_ = new QLocalServer;
  connect(listener_, &QLocalServer::newConnection, this, &LocalServer::slotNewConnection,
          Qt::DirectConnection);
  connect(this, SIGNAL(privateDataReceived(QString)), this, SLOT(slotOnData(QString)),
          Qt::UniqueConnection);

  if (listen()) poll();

  listening_ = false;
  listener_->close();
  for (QLocalSocket* socket : connections_) {
    socket->close();
    delete socket;
  }
  connections_.clear();
  delete listener_;
  listener_ = nullptr;
}

// A socket file nobody answers on is left from a run that did not end
// cleanly and is removed; while a live instance still holds the name (it
// may be quitting after a reboot), wait for it rather than replace it.
bool LocalServer::listen() {
  while (!stop_) {
    if (!singleInstanceAlive(path_)) {
      QLocalServer::removeServer(path_);
      if (listener_->listen(path_)) {
        listening_ = true;
        return true;
      }
    }
    QThread::msleep(100);
  }
  return false;
}

void LocalServer::poll() {
  while (listener_->isListening() && !stop_) {
    QThread::msleep(100);
    listener_->waitForNewConnection(100);
    slotNewConnection();
    for (int i = 0; i < connections_.size();) {
      QLocalSocket* socket = connections_.at(i);
      readFrom(socket);
      if (socket->state() == QLocalSocket::UnconnectedState && socket->bytesAvailable() == 0) {
        connections_.removeAt(i);
        delete socket;
      } else {
        ++i;
      }
    }
  }
}

void LocalServer::readFrom(QLocalSocket* socket) {
  if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(100)) return;
  QByteArray data = socket->readAll();
  if (data.isEmpty()) return;
  const int zero = data.indexOf('\0');
  if (zero >= 0) data.truncate(zero);
  emit privateDataReceived(QString::fromUtf8(data));
}

void LocalServer::slotNewConnection() {
  if (!listener_) return;
  while (QLocalSocket* socket = listener_->nextPendingConnection()) {
    socket->setParent(nullptr);
    connections_.append(socket);
  }
}

void LocalServer::slotOnData(QString data) {
  if (!data.contains(QLatin1String(kCommandPrefix), Qt::CaseInsensitive)) {
    emit dataReceived(data);
    return;
  }
  const QString command = data.remove(QLatin1String(kCommandPrefix), Qt::CaseSensitive);
  if (command == QLatin1String("showUp"))
    emit showUp();
  else if (command == QLatin1String("quit"))
    emit quitNow();
  else if (command == QLatin1String("signOut"))
    emit signOut();
  else if (command == QLatin1String("reboot"))
    emit reboot();
}

void LocalServer::stop() {
  stop_ = true;
  if (isRunning() && QThread::currentThread() != this) wait();
}
