#pragma once
// A TCP relay for the tests that drop a client's stream to its server.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace agent_test {

// A relay from a loopback port to the server's, on a thread of its own so
// that it runs whatever the test's thread does. Cut, it drops every stream
// it carries and refuses new ones until opened again.
class Relay : public QObject {
 public:
  explicit Relay(quint16 target) : target_(target) {
    moveToThread(&thread_);
    thread_.start();
    run([this] {
      server_ = new QTcpServer(this);
      connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
      server_->listen(QHostAddress::LocalHost);
    });
  }
  ~Relay() override {
    run([this] {
      drop();
      delete server_;
    });
    thread_.quit();
    thread_.wait();
  }
  quint16 port() {
    quint16 p = 0;
    run([&] { p = server_->serverPort(); });
    return p;
  }
  void cut() {
    run([this] {
      open_ = false;
      drop();
    });
  }
  void open() {
    run([this] { open_ = true; });
  }

 private:
  void run(const std::function<void()>& f) {
    QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
  }
  void accept() {
    while (QTcpSocket* in = server_->nextPendingConnection()) {
      if (!open_) {
        in->abort();
        delete in;
        continue;
      }
      auto* out = new QTcpSocket(this);
      auto pending = std::make_shared<QByteArray>();
      pairs_.push_back({in, out});
      connect(in, &QTcpSocket::readyRead, this, [in, out, pending] {
        if (out->state() == QAbstractSocket::ConnectedState)
          out->write(in->readAll());
        else
          *pending += in->readAll();
      });
      connect(out, &QTcpSocket::connected, this, [out, pending] {
        out->write(*pending);
        pending->clear();
      });
      connect(out, &QTcpSocket::readyRead, this, [in, out] { in->write(out->readAll()); });
      connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
      connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
      out->connectToHost(QHostAddress::LocalHost, target_);
    }
  }
  // Both ends closed at once, as a lost link leaves them.
  void drop() {
    for (auto& [in, out] : pairs_) {
      in->disconnect(this);
      out->disconnect(this);
      in->abort();
      out->abort();
      delete in;
      delete out;
    }
    pairs_.clear();
  }

  QThread thread_;
  quint16 target_;
  QTcpServer* server_ = nullptr;
  std::vector<std::pair<QTcpSocket*, QTcpSocket*>> pairs_;
  bool open_ = true;
};

}  // namespace agent_test
