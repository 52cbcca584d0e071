#pragma once
// The local server's user directory: a component of the server
// (jabber:component:accept, the handshake of its shared secret) that
// answers searches (jabber:iq:search, with the legacy fields and with a data
// form) over the accounts listed in a file of "address=name" lines.
// The words searched for are matched as plain text, without regard to case,
// inside the address or the name.

#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include "platform/conference_service/stanza_reader.h"

namespace confd {

struct DirectoryEntry {
  QString jid;
  QString name;
};

// The entries of a directory file; lines without "=" or without an address
// are passed over. At most kMaxDirectoryEntries are read.
constexpr int kMaxDirectoryEntries = 10000;
QList<DirectoryEntry> ReadDirectory(const QString& file);
QList<DirectoryEntry> ParseDirectory(const QByteArray& text);

// The answer to one stanza sent to the directory `self`: the whole answer
// stanza, empty when none is due (results, errors, presences, messages).
QString DirectoryAnswer(const Element& stanza, const QString& self,
                        const QList<DirectoryEntry>& entries);

// A search asks at most this many hits; a word longer than kMaxWord is refused.
constexpr int kMaxHits = 50;
constexpr int kMaxWord = 256;

class DirectoryComponent : public QObject {
  Q_OBJECT

 public:
  struct Account {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    QString name;    // the component's address, e.g. directory.localhost
    QString secret;  // shared with the server
    QString file;    // the directory file, read at each search
  };

  explicit DirectoryComponent(Account account, QObject* parent = nullptr);
  ~DirectoryComponent() override;

  // Connects now and again 3 s after every loss, until destroyed.
  void start();
  bool ready() const { return state_ == Ready; }

 signals:
  void connected();
  void failed(QString why);

 private:
  enum State { Offline, Connecting, Handshake, Ready };
  void onData();
  void fail(const QString& why);
  void send(const QString& xml);

  Account account_;
  QTcpSocket socket_;
  StanzaReader reader_;
  State state_ = Offline;
  bool handshakeSent_ = false;
  QTimer retry_;
};

}  // namespace confd
