#pragma once

// The conferences the service keeps, and its answers to the agents'
// requests. A request is one JSON object {"op": ..., "seq": n, ...} from a
// signed-in user; the answer goes back to that user, and notices to others
// (invitations, changes, removals) go out as pushes. The records live in
// one JSON file, written whole through a temporary file (mode 0600).

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace confd {

// Writes `bytes` to `path` (mode 0600) through a temporary file renamed
// over it: a reader sees the old file or the new one whole.
bool WriteOwnerOnly(const std::string& path, const QByteArray& bytes);

// Limits of what the service takes.
struct Limits {
  int64_t maxFileBytes = 50ll << 20;        // one material
  int64_t maxConferenceBytes = 200ll << 20;  // all materials of a conference
  int maxParticipants = 200;
  int maxTopic = 1000;
  size_t maxMessage = 60000;  // one request or answer on the wire
};

struct Message {
  std::string to;    // bare or full jid
  std::string json;  // one JSON object
};

struct Material {
  QString name;  // a plain file name
  int64_t size = 0;
  QString owner;
  QString file;  // the stored copy's name in the materials folder
  // A recording of the conference, made by its focus; recordStatus as the
  // views show it: 1 recording, 2 being processed, 0 done.
  bool record = false;
  int recordStatus = 0;
};

struct Record {
  QString id;
  QString jid;
  QString topic;
  QString creator;
  int64_t start = 0;  // ms since the epoch, UTC
  int64_t stop = 0;
  QStringList participants;
  QString password;       // as the creator's client scrambled it
  QJsonObject settings;   // the client's own fields, kept as they came
  std::map<QString, QString> answers;  // jid -> "accepted" | "declined"
  std::vector<Material> materials;
  QStringList admitted;  // who entered: the creator, invitees, the right password

  QJsonObject ToJson(bool withMaterials = true) const;
};

// A ticket for one transfer over the service's HTTPS endpoint.
struct Ticket {
  QString conference;
  QString material;  // its name
  bool upload = false;
  int64_t size = 0;  // the announced size of an upload
  QString owner;
};

class ConferenceRecords {
 public:
  // file: the records file; domain: the chat-room domain
  // ("conference.localhost"); makeToken gives a new secret link token.
  ConferenceRecords(std::string file, QString roomDomain, std::function<QString()> makeToken,
                    Limits limits = Limits());

  // Reads the records file; a missing file is an empty store. A damaged one
  // is moved aside (never overwritten) and the store starts empty.
  bool Load(std::string* error);

  // Answers one request of `from` (a jid; its resource is dropped for the
  // rights). The first message is the answer to `from` itself.
  std::vector<Message> Handle(const std::string& from, const std::string& request);

  // The invitations still unanswered for `user` (sent again when the user
  // comes online).
  std::vector<Message> PendingFor(const QString& user) const;
  // Everyone with an unanswered invitation.
  QStringList Invitees() const;

  // The user a page session belongs to, empty when the session is unknown.
  // A user asks for one with the request "session"; a new one replaces the
  // user's last.
  QString SessionUser(const QString& sid) const;

  // A transfer ticket, used once: false when unknown.
  bool TakeTicket(const QString& token, Ticket* out);
  // An upload arrived in full: it joins the conference's materials.
  bool AddMaterial(const Ticket& ticket, const QString& storedFile, int64_t size, std::vector<Message>* pushes);
  // The focus's recordings (its ID.recordings.json beside the records)
  // of every conference whose file changed since the last look join its
  // materials, owned by the creator; everyone it concerns is told.
  void LookAtRecordings(std::vector<Message>* pushes);
  // The same for one conference's list as the focus wrote it; false when
  // nothing changed.
  bool TakeRecordings(const QString& id, const QByteArray& list, std::vector<Message>* pushes);
  std::string RecordingsFile(const QString& id) const {
    return folder_ + "/" + id.toStdString() + ".recordings.json";
  }

  // The stored copy of a material, empty when there is none.
  QString StoredFile(const QString& conference, const QString& name) const;

  void SetMaterialBase(const QString& base) { materialBase_ = base; }
  // Called with the stored copy of a deleted material, to remove it.
  void SetMaterialRemover(std::function<void(const QString&)> remove) { removeFile_ = std::move(remove); }
  // Called for every conference made, with its room jid, owner and members.
  void SetRoomMaker(std::function<void(const Record&)> make) { makeRoom_ = std::move(make); }
  // Called after a conference was made (true) or removed (false).
  void SetLifecycle(std::function<void(const Record&, bool made)> hook) { lifecycle_ = std::move(hook); }
  // An ID an account of the server already has (a user's) is refused as taken.
  void SetIdTaken(std::function<bool(const QString& id)> taken) { idTaken_ = std::move(taken); }
  // The clock of the entry and end rules, ms since the epoch (the system's
  // by default).
  void SetClock(std::function<int64_t()> now) { now_ = std::move(now); }

  // Conferences entered whose end has come since the last call: every
  // member is told once; `ended` gets their ids. Ends before Load() are
  // not told.
  std::vector<Message> TakeEnded(QStringList* ended);

  // The conference's own address (ID@DOMAIN) and its state files beside
  // the records: ID.members.json (ours) and ID.focus.json (the focus's).
  QString AddressOf(const QString& id) const { return id + "@" + domain_; }
  std::string MembersFile(const QString& id) const { return folder_ + "/" + id.toStdString() + ".members.json"; }
  std::string FocusFile(const QString& id) const { return folder_ + "/" + id.toStdString() + ".focus.json"; }

  // Everyone the conference concerns: the creator, invitees and who entered.
  static QStringList MembersOf(const Record& r);
  // Equal texts, compared without an early exit.
  static bool SameSecret(const QString& a, const QString& b);

  const std::map<QString, Record>& records() const { return records_; }

  // A file name of a material: the last path element, or empty when none
  // is left ("", ".", "..").
  static QString PlainName(const QString& name);
  static QString BareJid(const std::string& jid);

 private:
  QJsonObject Create(const QString& from, const QJsonObject& req, std::vector<Message>* pushes);
  QJsonObject Update(const QString& from, const QJsonObject& req, std::vector<Message>* pushes);
  QJsonObject Remove(const QString& from, const QJsonObject& req, std::vector<Message>* pushes);
  std::vector<QJsonObject> List(const QString& from);
  QJsonObject Invite(const QString& from, const QJsonObject& req, std::vector<Message>* pushes);
  QJsonObject Answer(const QString& from, const QJsonObject& req, bool accept, std::vector<Message>* pushes);
  QJsonObject Materials(const QString& from, const QJsonObject& req);
  QJsonObject Delete(const QString& from, const QJsonObject& req, std::vector<Message>* pushes);
  QJsonObject Transfer(const QString& from, const QJsonObject& req, bool upload);
  QJsonObject Enter(const QString& from, const QJsonObject& req, std::vector<Message>* pushes);
  QJsonObject Prolong(const QString& from, const QJsonObject& req, std::vector<Message>* pushes);

  // What the focus keeps: the banned and the moderators.
  void ReadFocusState(const QString& id, QStringList* banned, QStringList* moderators) const;
  bool WriteMembers(const Record& r) const;

  // Reads the fields of a conference sent by a client; false with a text.
  bool ReadFields(const QJsonObject& in, Record* record, QString* error) const;
  Record* Find(const QJsonObject& req, QJsonObject* refusal);
  bool Save(QString* error);
  void Notify(const Record& r, const QString& op, const QStringList& to, std::vector<Message>* pushes) const;

  std::string file_;
  QString roomDomain_;
  std::function<QString()> makeToken_;
  Limits limits_;
  QString materialBase_;
  std::function<void(const QString&)> removeFile_;
  std::function<void(const Record&)> makeRoom_;
  std::function<void(const Record&, bool)> lifecycle_;
  std::function<bool(const QString&)> idTaken_;
  std::function<int64_t()> now_;
  std::string folder_;  // the records file's folder
  QString domain_;      // the server's domain: the room domain without "conference."
  std::map<QString, int64_t> recordingsSeen_;  // id -> the list file's time (ns)
  std::map<QString, int64_t> toldEnd_;  // id -> the end its members were told of
  std::map<QString, Record> records_;
  std::map<QString, Ticket> tickets_;
  std::map<QString, QString> sessions_;  // sid -> user
};

}  // namespace confd
