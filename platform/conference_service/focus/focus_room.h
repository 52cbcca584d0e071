#pragma once

// The conference as its focus keeps it: who may enter (the service's
// members file), who is banned and which roles were given (the focus's own
// state file), the parties in the call and their attributes, the
// moderation requests the parties send and the "party-attributes"
// documents sent back to them. No calls here: the process acts on what
// these return.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace focus {

// ID.members.json, written by the service.
struct Members {
  QString owner;
  QStringList moderators;
  QStringList admitted;
  bool record = false;  // the conference is recorded
};
// False for text that is no members object; jids are taken lower-case.
bool ParseMembers(const QByteArray& text, Members* out);

// ID.focus.json, written by the focus.
struct State {
  QStringList banned;
  QMap<QString, QString> roles;  // jid -> "moderator"
};
// An unreadable or absent file reads as an empty state (false).
bool ParseState(const QByteArray& text, State* out);
QByteArray StateJson(const State& state);

// ID.recordings.json, written by the focus: its recordings of the
// conference, each a material of it once done. status: 1 recording, 2
// being processed, 0 done (file in the materials folder), -1 failed.
struct Recording {
  QString name;  // as the owner sees it
  QString file;  // the stored copy's name in the materials folder
  int status = 1;
  qint64 size = 0;
};
QByteArray RecordingsJson(const std::vector<Recording>& list);

// Writes through a 0600 temporary file renamed over path.
bool WriteAtomically(const QString& path, const QByteArray& bytes);

// The bare, lower-case jid of a peer id ("xmpp:" and resource dropped);
// empty when it is no user@domain.
QString BareJid(const QString& peer);

// One "pid:JID;attr:NAME;val:VALUE" record of a moderation request.
struct Request {
  QString party, attr, value;
};
// The records of a request: texts separated by zero bytes; malformed ones
// are skipped.
std::vector<Request> ParseRequests(const char* data, size_t length);

struct Party {
  QString jid, name;
  uint32_t banned = 0;
  bool speaker = true, visible = true, presenter = true, writer = true, reader = true;
  bool wantspeak = false, wantshare = false, owner = false, moderator = false;
  // kbit/s its camera may send, 0 without a limit.
  uint32_t bitrate = 0;
  // The SSRC its camera sends under, as it told; 0 while untold.
  uint32_t ssrc = 0;
};
// The packed attribute value of the call manager's moderation table.
uint64_t PackAttributes(const Party& p);

// What the process does after a request or a change.
struct Action {
  enum Kind { Hold, Resume, Mute, Unmute, Close, Ban, Limit } kind;
  QString jid;
  uint32_t kbps = 0;  // Limit: the party's bit-rate limit, 0 none
};

class Room {
 public:
  Room(const Members& members, const State& state) : members_(members), state_(state) {}

  void SetMembers(const Members& m) { members_ = m; }
  const Members& members() const { return members_; }
  const State& state() const { return state_; }

  // A caller the focus answers: admitted (or the owner) and not banned.
  bool MayEnter(const QString& jid) const;
  // A party entered: its attributes from its role and ownership, and the
  // bit-rate limit it had when it left.
  void Join(const QString& jid, const QString& name);
  // A party left; false when it was not in.
  bool Leave(const QString& jid);
  bool Has(const QString& jid) const { return parties_.contains(jid); }
  const QMap<QString, Party>& parties() const { return parties_; }

  // A request of sender: the actions it asks for, empty when the sender
  // may not ask it or nothing changes. *changed tells whether attributes
  // changed, *stateChanged whether the state file must be written.
  std::vector<Action> Apply(const QString& sender, const std::vector<Request>& requests, bool* changed,
                            bool* stateChanged);

  // The document for one party: the whole list (with the version when
  // first is set, the active speaker marked) and removal entries for the
  // jids that left.
  std::string Document(bool first, const QStringList& left) const;

 private:
  bool Moderates(const QString& jid) const;

  Members members_;
  State state_;
  QMap<QString, Party> parties_;
  // Named by a moderator; marked in the documents.
  QString activeSpeaker_;
  // The bit-rate limits given (kbit/s), kept over a party's leaving.
  QMap<QString, uint32_t> limits_;
};

}  // namespace focus
