#pragma once
// A chat-room connection of its own to the local XMPP server: signs in
// (STARTTLS with the server folder's CA, SASL PLAIN, a bound resource) and
// makes conference rooms with their owner and members, which the call
// manager cannot set. Tests sign it in as an invitee to enter a room.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>

#include <functional>

#include "platform/conference_service/stanza_reader.h"

namespace confd {

class RoomAdmin : public QObject {
  Q_OBJECT

 public:
  struct Account {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    QString domain;  // also the name the server's certificate carries
    QString user;
    QString password;
    QString caFile;
    QString resource = QStringLiteral("rooms");
    // Texts each room keeps for those who enter it again after a gap, where
    // the room's form offers it (the server may hold it to less).
    int historyLength = 200;
  };

  explicit RoomAdmin(Account account, QObject* parent = nullptr);
  ~RoomAdmin() override;

  // Connects now and again 3 s after every loss, until destroyed.
  void start();
  bool ready() const { return state_ == Ready; }

  // Makes the room (entering it once), reads its form, sets it
  // members-only, non-anonymous, persistent and hidden, keeping the
  // account's historyLength texts, and gives `owner` ownership and each of
  // `members` membership; roomMade(room, ok, text) tells how it went.
  void makeRoom(const QString& room, const QString& owner, const QStringList& members);
  // Enters the room as `nick`; entered(room, ok, affiliation or error condition).
  void enterRoom(const QString& room, const QString& nick);
  // Asks whether `fullJid` is signed in: pinged(jid, online) follows while
  // the connection lasts (a reply from the client itself, of any kind,
  // counts as online; the server's "not there" as offline).
  void ping(const QString& fullJid);

  // An iq of `type` ("get", "set") holding `payload` to `to`, sent once
  // signed in; `done` gets the answer (a result or an error), or nullptr
  // when the connection ends first or none comes within `ms`.
  using Reply = std::function<void(const Element* answer)>;
  void request(const QString& to, const QString& type, const QString& payload, Reply done,
               int ms = 15000);

 signals:
  void signedIn();
  void roomMade(QString room, bool ok, QString text);
  void entered(QString room, bool ok, QString text);
  void pinged(QString jid, bool online);

 private:
  enum State { Offline, Connecting, Tls, Auth, Bind, Ready };
  struct Job {
    enum Kind { Make, Enter } kind;
    QString room, nick, owner;
    QStringList members;
    QStringList items;  // "affiliation jid" still to set
    QStringList offered;  // the fields of the room's form
    QString iq;         // id of the affiliation request under way
  };

  void openStream();
  void onData();
  void handle(const Element& e);
  void handleReady(const Element& e);
  void fail(const QString& why);
  void next();
  void finish(bool ok, const QString& text);
  void sendAffiliation(Job& job);
  void send(const QString& xml);
  void sendRequests();
  void answerRequest(const QString& id, const Element* answer);

  Account account_;
  QSslSocket socket_;
  StanzaReader reader_;
  State state_ = Offline;
  QTimer retry_;
  QList<Job> jobs_;
  bool busy_ = false;
  int ids_ = 0;
  QMap<QString, QString> pings_;  // iq id -> jid
  struct Request {
    QString id, to, type, payload;
    Reply done;
    bool sent = false;
  };
  QList<Request> requests_;
};

// Escapes text for XML character data and attribute values.
QString XmlEscaped(const QString& text);

}  // namespace confd
