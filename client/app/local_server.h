#pragma once
// The single-instance listener: a thread that polls the local socket for
// commands from later starts of the program.

#include <QList>
#include <QString>
#include <QThread>
#include <atomic>

class QLocalServer;
class QLocalSocket;

// Path of the single-instance socket "parlavodesk" inside a folder that only
// the current user can reach (the runtime folder, else a private folder in
// the temporary folder).
QString singleInstanceSocketPath();

// True when a live instance accepts connections at `path`.
bool singleInstanceAlive(const QString& path);

class LocalServer : public QThread {
  Q_OBJECT

 public:
  explicit LocalServer(const QString& socketPath = singleInstanceSocketPath());
  ~LocalServer() override;

  // True while the listener accepts connections (set on the server thread).
  bool isListening() const { return listening_; }

 signals:
  void dataReceived(QString data);
  void privateDataReceived(QString data);
  void showUp();
  void quitNow();
  void reboot();
  void signOut();

 public slots:
  void slotNewConnection();
  void slotOnData(QString data);
  // Sets the stop flag and waits for the thread to clean up.
  void stop();

 protected:
  void run() override;

 private:
  bool listen();
  void poll();
  void readFrom(QLocalSocket* socket);

  const QString path_;
  QLocalServer* listener_ = nullptr;
  QList<QLocalSocket*> connections_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> listening_{false};
};
