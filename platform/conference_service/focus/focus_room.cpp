/*
 * Turns request bytes and JSON text into checked values and keeps one conference's parties in
 * memory. ParseRequests yields the records that Room::Apply carries out on parties_, state_ and
 * limits_; Apply returns actions for its caller to perform, and two flags tell whether attributes
 * or the saved state changed. Jids parsed here go through BareJid, so they are compared as plain
 * strings, and the jids handed to Room's methods must have that same form. Join does not consult
 * MayEnter itself.
 */
#include "platform/conference_service/focus/focus_room.h"

#include <sys/stat.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace focus {

namespace {

// A value that is no array gives an empty list; entries that BareJid rejects and repeated ones are
// dropped.
QStringList Jids(const QJsonValue& v) {
  QStringList out;
  for (const QJsonValue& item : v.toArray()) {
    QString jid = BareJid(item.toString());
    if (!jid.isEmpty() && !out.contains(jid)) out << jid;
  }
  return out;
}

// A JSON string literal.
std::string Quoted(const QString& s) {
  // The string is written as a one-element array and the two brackets are cut off, which leaves
  // all escaping to the JSON writer.
  QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
  return a.mid(1, a.size() - 2).toStdString();
}

bool On(const QString& value) { return value == QLatin1String("1") || value.compare("true", Qt::CaseInsensitive) == 0; }

}  // namespace

QString BareJid(const QString& peer) {
  QString s = peer.trimmed().toLower();
  if (s.startsWith(QLatin1String("xmpp:"))) s = s.mid(5);
  int slash = s.indexOf('/');
  if (slash >= 0) s = s.left(slash);
  int at = s.indexOf('@');
  if (at <= 0 || at == s.size() - 1 || s.indexOf('@', at + 1) >= 0 || s.size() > 127) return {};
  for (QChar c : s)
    if (c.isSpace() || c == '"' || c == '\\' || c.unicode() < 0x20) return {};
  return s;
}

bool ParseMembers(const QByteArray& text, Members* out) {
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
  QJsonObject o = doc.object();
  // Filled aside, so *out keeps its former value when the text is rejected; ParseState clears its
  // result first instead.
  Members m;
  m.owner = BareJid(o.value("owner").toString());
  m.moderators = Jids(o.value("moderators"));
  m.admitted = Jids(o.value("admitted"));
  m.record = o.value("record").toBool();
  *out = m;
  return true;
}

bool ParseState(const QByteArray& text, State* out) {
  *out = State();
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
  QJsonObject o = doc.object();
  out->banned = Jids(o.value("banned"));
  QJsonObject roles = o.value("roles").toObject();
  for (auto it = roles.begin(); it != roles.end(); ++it) {
    QString jid = BareJid(it.key());
    if (!jid.isEmpty() && it.value().isString() && !it.value().toString().isEmpty())
      out->roles.insert(jid, it.value().toString());
  }
  return true;
}

QByteArray RecordingsJson(const std::vector<Recording>& list) {
  QJsonArray out;
  for (const Recording& r : list)
    out.append(QJsonObject{
        {"name", r.name}, {"file", r.file}, {"status", r.status}, {"size", double(r.size)}});
  return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

QByteArray StateJson(const State& state) {
  QJsonObject roles;
  for (auto it = state.roles.begin(); it != state.roles.end(); ++it) roles.insert(it.key(), it.value());
  QJsonObject o{{"banned", QJsonArray::fromStringList(state.banned)}, {"roles", roles}};
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The umask belongs to the whole process, so the old one is put back whether or not the write
// succeeded. Until commit() renames the temporary file, path keeps its old content; a failed
// earlier step skips the commit.
bool WriteAtomically(const QString& path, const QByteArray& bytes) {
  mode_t old = ::umask(077);
  QSaveFile f(path);
  bool ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() &&
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && f.commit();
  ::umask(old);
  return ok;
}

std::vector<Request> ParseRequests(const char* data, size_t length) {
  std::vector<Request> out;
  size_t at = 0;
  // The cap counts accepted records, not skipped ones. The last record needs no closing zero byte.
  while (at < length && out.size() < 256) {
    size_t end = at;
    while (end < length && data[end]) ++end;
    const QString record = QString::fromUtf8(data + at, int(end - at));
    at = end + 1;
    if (!record.startsWith(QLatin1String("pid:"))) continue;
    // The labels are found from the end: a jid holds no ';'.
    int val = record.lastIndexOf(QLatin1String(";val:"));
    int attr = val < 0 ? -1 : record.lastIndexOf(QLatin1String(";attr:"), val);
    if (attr < 4) continue;
    Request r;
    r.party = BareJid(record.mid(4, attr - 4));
    r.attr = record.mid(attr + 6, val - attr - 6).toLower();
    r.value = record.mid(val + 5).trimmed();
    if (r.party.isEmpty() || r.attr.isEmpty() || r.attr.size() > 32 || r.value.size() > 32) continue;
    out.push_back(r);
  }
  return out;
}

// The two low bits hold the ban level and bit 4 stays zero. A party with the default flags packs
// to 32+64+128+1024+2048 = 3296; an owner, who also moderates, adds 4+8 and gets 3308.
uint64_t PackAttributes(const Party& p) {
  uint64_t v = p.banned & 3;
  auto bit = [&](bool on, int n) {
    if (on) v |= uint64_t(1) << n;
  };
  bit(p.owner, 2);
  bit(p.moderator, 3);
  bit(p.speaker, 5);
  bit(p.visible, 6);
  bit(p.presenter, 7);
  bit(p.wantshare, 8);
  bit(p.wantspeak, 9);
  bit(p.writer, 10);
  bit(p.reader, 11);
  return v;
}

// The ban is tested first and so outweighs admission and ownership. Being listed as a moderator is
// not enough to enter.
bool Room::MayEnter(const QString& jid) const {
  if (jid.isEmpty() || state_.banned.contains(jid)) return false;
  return jid == members_.owner || members_.admitted.contains(jid);
}

// The empty test matters because members_.owner is itself empty when the members text names no
// valid owner.
bool Room::Moderates(const QString& jid) const {
  return !jid.isEmpty() && (jid == members_.owner || members_.moderators.contains(jid) ||
                            state_.roles.value(jid) == QLatin1String("moderator"));
}

// Joining again under the same jid replaces the entry, so flags, hold and SSRC start afresh.
void Room::Join(const QString& jid, const QString& name) {
  Party p;
  p.jid = jid;
  p.name = name.isEmpty() ? jid : name;
  p.owner = jid == members_.owner;
  // The owner moderates, and its document says so: a client offers the
  // moderation entries only to a moderator.
  p.moderator = Moderates(jid);
  p.bitrate = limits_.value(jid, 0);
  parties_.insert(jid, p);
}

bool Room::Leave(const QString& jid) {
  // Otherwise the jid would be marked as active speaker again on its next Join.
  if (activeSpeaker_ == jid) activeSpeaker_.clear();
  return parties_.remove(jid) > 0;
}

std::vector<Action> Room::Apply(const QString& sender, const std::vector<Request>& requests, bool* changed,
                                bool* stateChanged) {
  *changed = *stateChanged = false;
  std::vector<Action> actions;
  // Settled once for the whole batch: a role changed by one record does not alter the sender's
  // rights for the records after it.
  const bool moderator = Moderates(sender);
  for (const Request& r : requests) {
    // A party tells the SSRC of its own camera, no other's.
    if (r.attr == "ssrc") {
      // Handled ahead of the moderator test, since ordinary parties report this too. Repeating the
      // known number changes nothing and so causes no new document.
      auto it = parties_.find(r.party);
      bool number = false;
      const uint32_t ssrc = r.value.toUInt(&number);
      if (r.party != sender || it == parties_.end() || !number || it->ssrc == ssrc) continue;
      it->ssrc = ssrc;
      *changed = true;
      continue;
    }
    // Anyone asks for the floor for itself; the rest is the moderators'.
    const bool own = r.party == sender && (r.attr == "wantspeak" || r.attr == "wantshare");
    if (!moderator && !own) continue;
    // Only the owner may change the owner's own attributes, whatever role the sender has.
    if (r.party == members_.owner && sender != members_.owner) continue;
    // Comes before the lookup in parties_, so a jid that is not in the call can be banned too. The
    // action is returned even for a jid already banned.
    if (r.attr == "banned" && r.value == "2") {
      if (!state_.banned.contains(r.party)) {
        state_.banned << r.party;
        *stateChanged = true;
      }
      actions.push_back({Action::Ban, r.party});
      continue;
    }
    auto it = parties_.find(r.party);
    if (it == parties_.end()) continue;
    Party& p = *it;
    const bool on = On(r.value);
    // Returns true only when the value really flips, so repeated requests yield no second action
    // or state write.
    auto flag = [&](bool& member) {
      if (member == on) return false;
      member = on;
      *changed = true;
      return true;
    };
    if (r.attr == "kick") {
      if (on) actions.push_back({Action::Close, p.jid});
    } else if (r.attr == "banned") {
      // Level 2 was dealt with above. This hold lives only in the party's entry, not in state_, so
      // it ends when the party leaves.
      uint32_t level = r.value == "1" ? 1 : 0;
      if (level == p.banned) continue;
      p.banned = level;
      *changed = true;
      actions.push_back({level ? Action::Hold : Action::Resume, p.jid});
    } else if (r.attr == "speaker") {
      if (flag(p.speaker)) actions.push_back({on ? Action::Unmute : Action::Mute, p.jid});
    } else if (r.attr == "moderator") {
      // The owner's moderator flag is never touched. For others the role also goes into state_,
      // where Moderates finds it on a later Join.
      if (p.owner || !flag(p.moderator)) continue;
      if (on)
        state_.roles.insert(p.jid, "moderator");
      else
        state_.roles.remove(p.jid);
      *stateChanged = true;
    } else if (r.attr == "visible") {
      flag(p.visible);
    } else if (r.attr == "presenter") {
      flag(p.presenter);
    } else if (r.attr == "wantspeak") {
      flag(p.wantspeak);
    } else if (r.attr == "wantshare") {
      flag(p.wantshare);
    } else if (r.attr == "bitrate") {
      // kbit/s as the bitrate dialog sends it; anything else is no limit.
      bool number = false;
      const uint32_t kbps = r.value.toUInt(&number);
      const uint32_t limit = number && kbps <= 1000000 ? kbps : 0;
      // A new limit leaves *changed alone, because Document does not carry the bit rate.
      if (limit == p.bitrate) continue;
      p.bitrate = limit;
      if (limit)
        limits_.insert(p.jid, limit);
      else
        limits_.remove(p.jid);
      actions.push_back({Action::Limit, p.jid, limit});
    } else if (r.attr == "active_speaker" && moderator && on && activeSpeaker_ != p.jid) {
      activeSpeaker_ = p.jid;
      *changed = true;
    }
  }
  return actions;
}

std::string Room::Document(bool first, const QStringList& left) const {
  std::string s = "[";
  if (first) s += "{\"conf_srv_ver\":\"1.0.0.0\"}";
  for (const Party& p : parties_) {
    // A length above 1 means an entry already follows the opening bracket, so a comma is due; an
    // empty room gives "[]".
    if (s.size() > 1) s += ",";
    s += "{\"j\":" + Quoted(p.jid) + ",\"n\":" + Quoted(p.name) + ",\"a\":" + std::to_string(PackAttributes(p));
    // The receivers label the forwarded camera stream with the name by it.
    if (p.ssrc) s += ",\"s\":" + std::to_string(p.ssrc);
    s += p.jid == activeSpeaker_ ? ",\"active_speaker\":true}" : "}";
  }
  for (const QString& jid : left) {
    // A jid that left and came back is already listed above; a removal entry would contradict
    // that.
    if (parties_.contains(jid)) continue;
    if (s.size() > 1) s += ",";
    s += "{\"j\":" + Quoted(jid) + ",\"r\":true}";
  }
  return s + "]";
}

}  // namespace focus
