#pragma once
// File transfers with other users over the user's XMPP server: a file
// offered as a stream-initiation file offer (XEP-0096) and sent, once the
// receiver accepted it, over a SOCKS5 bytestream through the server's proxy
// (XEP-0065) or in-band (XEP-0047). Files are streamed from and to disk,
// never held whole; a received file is written beside its final name and
// takes that name only when all of it came and its MD5 matches the offer's.
// Everything runs on the owner's thread.

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>

#include "client/app/agent/gui_records.h"
#include "platform/agent/file_transfer/file_offer.h"
#include "platform/agent/file_transfer/xmpp_link.h"

class QFile;
class QSaveFile;
class QTcpSocket;
class QCryptographicHash;

class FileTransfers : public QObject {
  Q_OBJECT

 public:
  // The states of a transfer in its records (the client answers 0 to
  // accept and 2 to cancel an offer).
  enum State { Running = 0, Offered = 1, Cancelled = 2, Done = 3, Failed = 4 };

  struct Options {
    // Stream methods offered, and taken in this order of preference.
    bool socks5 = true;
    bool inBand = true;
    int blockSize = 4096;
    // In-band blocks sent before the first is answered.
    int window = 16;
    // Progress is told at most this often.
    int progressMs = 200;
    // A stream or an answer that does not come within this fails the transfer.
    int streamTimeoutMs = 60000;
  };

  explicit FileTransfers(QObject* parent = nullptr);
  ~FileTransfers() override;
  void setOptions(const Options& options) { options_ = options; }
  const Options& options() const { return options_; }

  // Signs in on a link of its own; stop() ends every transfer.
  void start(const XmppAccount& account);
  void stop();
  bool isReady() const;
  // This link's own full address, once signed in.
  QString fullJid() const;
  // The proxy found on the server ("jid host:port"), empty when none.
  QString proxy() const;
  // The peer's available resources as this link sees them.
  QStringList resourcesOf(const QString& bareJid) const;

  // Offers a file to a contact (bare address: the resource that takes files
  // is looked up; a full address is used as it is). The transfer's number;
  // its records come through changed().
  int offer(const QString& jid, const QString& path);
  // The user's answer to an incoming offer: saved at `path`.
  void accept(int id, const QString& path);
  // Declines an offer or stops a transfer, either way.
  void cancel(int id);
  bool has(int id) const { return transfers_.contains(id); }
  gui::FileSharingInfo info(int id) const;
  // How a running transfer's bytes go: "SOCKS5 through <proxy jid>",
  // "in-band", or empty before that is agreed.
  QString road(int id) const;

 signals:
  void changed(const QString& bareJid, const gui::FileSharingInfo& info);
  // A transfer ended other than by finishing: the words for the user.
  void notice(const QString& bareJid, const QString& text);
  void readyChanged(bool ready);

 private:
  struct Transfer;
  void linkReady();
  void linkEnded(const QString& reason);
  void onIq(const XmlNode& iq);
  void onPresence(const XmlNode& presence);
  void findProxy();
  void sendOffer(Transfer* t);
  void resolve(const QString& bare, const QStringList& left, std::function<void(const QString&)> done);
  void offerAnswered(int id, const XmlNode& answer);
  void incomingOffer(const XmlNode& iq);
  void startSocks5Send(Transfer* t);
  void socks5Hosts(const XmlNode& iq);
  void tryHost(Transfer* t);
  void connectSocks5(Transfer* t, const ft::StreamHost& where, std::function<void()> connected);
  void pumpSocket(Transfer* t);
  void readSocket(Transfer* t);
  void startIbbSend(Transfer* t);
  void pumpIbb(Transfer* t);
  void ibbRequest(const XmlNode& iq);
  bool takeBytes(Transfer* t, const QByteArray& bytes);
  void finishReceiving(Transfer* t);
  void finishSending(Transfer* t);
  // Ends a transfer: state, the user's words (empty: none), and whether
  // the peer is told (an in-band close, the stream dropped).
  void end(Transfer* t, State state, const QString& text);
  void report(Transfer* t, bool now);
  void drop(Transfer* t);
  Transfer* find(const QString& peer, const QString& sid, bool outgoing) const;
  void armTimeout(Transfer* t);
  QString discoInfoPayload() const;

  Options options_;
  std::unique_ptr<XmppLink> link_;
  QMap<int, Transfer*> transfers_;
  int nextId_ = 0;
  QHash<QString, QSet<QString>> resources_;
  // Resources known to take files (true) or not (false).
  QHash<QString, bool> takesFiles_;
  ft::StreamHost proxy_;
  // In-band streams whose file came whole before the sender closed them.
  QSet<QString> finishedStreams_;
};
