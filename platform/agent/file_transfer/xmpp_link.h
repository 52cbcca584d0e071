#pragma once
// A client connection of its own to the user's XMPP server for file
// transfers: STARTTLS (the server's certificate checked against the system's
// roots, an extra authority file and the server's name), SASL PLAIN, a
// resource of its own, and an available presence of priority -1 that
// carries a vcard-temp update element (our engine passes such presences
// over, so the calls and the contact's status never pick this resource; other
// clients see it as one of the user's resources). IQ requests are matched to
// their answers.

#include <QHash>
#include <QObject>
#include <QSslSocket>
#include <QTimer>
#include <functional>

#include "platform/agent/file_transfer/stanza_reader.h"

struct XmppAccount {
  QString user;  // the local part
  QString domain;
  QString password;
  QString host;  // empty: the domain
  quint16 port = 5222;
  QString caFile;
  QString resource;
};

class XmppLink : public QObject {
  Q_OBJECT

 public:
  explicit XmppLink(QObject* parent = nullptr);
  ~XmppLink() override;

  void open(const XmppAccount& account);
  // Sends the closing presence and the end of the stream.
  void close();
  bool isReady() const { return state_ == State::Ready; }
  QString fullJid() const { return jid_; }
  QString domain() const { return account_.domain; }

  // An IQ of this type to `to` with `payload` inside; `answer` gets the
  // result or error stanza (a null node when the link ended first or no
  // answer came in kIqTimeoutMs).
  using Answer = std::function<void(const XmlNode&)>;
  static constexpr int kIqTimeoutMs = 30000;
  // How long a close waits for a TLS handshake under way and for the
  // connection's end.
  static constexpr int kCloseWaitMs = 500;
  void sendIq(const QString& type, const QString& to, const QString& payload, Answer answer = nullptr);
  void sendResult(const XmlNode& iq, const QString& payload = QString());
  // An error answer: type ("cancel", "modify" ...), the stanza condition and
  // an optional text.
  void sendError(const XmlNode& iq, const QString& type, const QString& condition, const QString& text = QString());
  void sendRaw(const QString& xml);
  // Bytes of stanzas not yet handed to the network.
  qint64 pendingBytes() const;

 signals:
  void ready();
  // The link failed or was closed by the server; the reason in words.
  void ended(const QString& reason);
  // Requests (iq get or set), presences and messages.
  void iqRequest(const XmlNode& iq);
  void presence(const XmlNode& presence);
  void written();

 private:
  enum class State { Idle, Connecting, Tls, Auth, Bind, Ready, Ended };
  void readInput();
  void handle(const XmlNode& node);
  void features(const XmlNode& node);
  void startStream();
  void end(const QString& reason);
  void answerAll();

  XmppAccount account_;
  QSslSocket* socket_ = nullptr;
  StanzaReader reader_;
  State state_ = State::Idle;
  bool encrypted_ = false;
  bool authenticated_ = false;
  QString jid_;
  struct Pending {
    Answer answer;
    qint64 deadline;
  };
  QHash<QString, Pending> pending_;
  QTimer expiry_;
  quint64 nextId_ = 0;
};
