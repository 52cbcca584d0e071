/*
 * Answers JSON requests about conferences from a map of records in memory, and stores the whole
 * map in one file before anybody is told of a change. Handle parses a request and picks the
 * handler by its "op"; the handler checks rights, changes a record, saves, puts the old state back
 * if saving failed, and only then calls hooks and queues notices. Uploads come in two steps: a
 * ticket is issued here, and the finished file joins the record later. Small JSON files beside the
 * records carry state to and from the focus. The maps have no lock, so calls must not overlap, and
 * Load belongs before the first request.
 */
#include "platform/conference_service/conference_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace confd {

namespace {

const char kNotUnderstood[] = "The request is not understood";
const char kNoSuchConference[] = "There is no such conference";
const char kNoConferenceWithId[] = "There is no conference with this ID";
const char kNotStarted[] = "The conference with this ID has not started yet";
const char kIsOver[] = "The conference with this ID is over";
const char kWrongPassword[] = "Incorrect conference password";
const char kBanned[] =
    "You cannot enter this conference (you have been permanently banned from the conference by the moderator)";
const char kEndedText[] = "Conference is over";
// Everybody may enter from this long before the start; the creator earlier.
constexpr int64_t kEarlyEntryMs = 900000;
// 30 minutes, added to the planned end by each prolonging; the early entry above is 15 minutes.
constexpr int64_t kProlongMs = 1800000;

}  // namespace

// Each step runs only if the ones before it succeeded, so a failure leaves the old file as it was
// and removes the temporary one. The temporary file lies in the same folder, which lets rename
// replace the target in one step. Its name is fixed, so two writers of one path must not run at
// once.
bool WriteOwnerOnly(const std::string& path, const QByteArray& bytes) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  // The mode given to open counts only when the file is created; a leftover .tmp would keep its
  // old mode, so it is set again before any bytes go in.
  if (ok) ok = ::fchmod(fd, 0600) == 0;
  // write may take fewer bytes than asked. If 4096 of 10000 bytes went out, the next round starts
  // at 4096 and asks for 5904. An empty array skips the loop and gives an empty file.
  for (qint64 done = 0; ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n <= 0) ok = false; else done += n;
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on a
  // file without its contents.
  if (ok) ok = ::fsync(fd) == 0;
  // Runs after a failed step too, so the descriptor is not leaked; an error reported only on
  // closing also stops the rename.
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// The explicit "ok": false matters: finish() in Handle puts "ok": true into any answer that lacks
// the key.
QJsonObject Refusal(const QString& text) { return {{"ok", false}, {"text", text}}; }

// The result is UTF-8, so its size() is the number of bytes on the wire, which the paging of
// "list" relies on.
std::string Compact(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

bool ValidJid(const QString& jid) {
  static const QRegularExpression re("^[^@/\\s\"'<>&]{1,256}@[A-Za-z0-9.-]{1,253}$");
  return re.match(jid).hasMatch();
}

// An ID becomes part of file names in the records folder, so it has no slash and cannot start with
// a dot. "team-1.a" passes; "Team", ".team" and "-team" do not.
bool ValidId(const QString& id) {
  static const QRegularExpression re("^[0-9a-z][0-9a-z._-]{0,63}$");
  return re.match(id).hasMatch();
}

// The same form goes into the records file, the answers and the notices. A key added here is seen
// by clients, and survives a restart only if Load reads it back. Times and sizes travel as
// doubles, which are exact for whole numbers up to 2^53, far above milliseconds of our time.
QJsonObject Record::ToJson(bool withMaterials) const {
  QJsonObject o{{"id", id},       {"jid", jid},     {"topic", topic},
                {"creator", creator}, {"start", double(start)}, {"stop", double(stop)},
                {"participants", QJsonArray::fromStringList(participants)},
                {"password", password}, {"settings", settings}};
  QJsonObject answers;
  for (auto& a : this->answers) answers[a.first] = a.second;
  o["answers"] = answers;
  if (withMaterials) {
    QJsonArray list;
    for (auto& m : materials) {
      QJsonObject o{
          {"name", m.name}, {"size", double(m.size)}, {"owner", m.owner}, {"file", m.file}};
      // Written for recordings only; Load reads the missing keys of other materials as false and
      // 0.
      if (m.record) o["record"] = true, o["recordStatus"] = m.recordStatus;
      list.append(o);
    }
    o["materials"] = list;
  }
  o["admitted"] = QJsonArray::fromStringList(admitted);
  return o;
}

ConferenceRecords::ConferenceRecords(std::string file, QString roomDomain, std::function<QString()> makeToken,
                                     Limits limits)
    : file_(std::move(file)), roomDomain_(std::move(roomDomain)), makeToken_(std::move(makeToken)), limits_(limits) {
  // The members, focus and recordings files are all looked for in this folder.
  folder_ = QFileInfo(QString::fromStdString(file_)).absolutePath().toStdString();
  // "conference." has 11 characters, so "conference.localhost" gives "localhost"; a domain without
  // that prefix is kept whole.
  domain_ = roomDomain_.startsWith("conference.") ? roomDomain_.mid(11) : roomDomain_;
  // A clock set through SetClock should be in place before Load, which already compares ends with
  // it.
  now_ = [] { return int64_t(QDateTime::currentMSecsSinceEpoch()); };
}

QString ConferenceRecords::BareJid(const std::string& jid) {
  QString s = QString::fromStdString(jid);
  int slash = s.indexOf('/');
  return (slash >= 0 ? s.left(slash) : s).toLower();
}

// Cuts at the last slash of either kind, so "C:\docs\plan.pdf" gives "plan.pdf" and "docs/" gives
// an empty name. The dot names are tested after control characters and outer spaces are gone, so "
// .. " is caught too. Callers must treat an empty result as a refusal.
QString ConferenceRecords::PlainName(const QString& name) {
  QString s = name;
  int cut = std::max(s.lastIndexOf('/'), s.lastIndexOf('\\'));
  if (cut >= 0) s = s.mid(cut + 1);
  s.remove(QRegularExpression("[\\x00-\\x1f\\x7f]"));
  s = s.trimmed();
  if (s == "." || s == "..") return QString();
  return s.left(255);
}

// False means only that an existing file could not be opened. A damaged file gives true with
// *error filled in, so the caller has to look at the text as well as the result.
bool ConferenceRecords::Load(std::string* error) {
  QFile f(QString::fromStdString(file_));
  if (!f.exists()) return true;
  if (!f.open(QIODevice::ReadOnly)) {
    *error = "cannot read " + file_;
    return false;
  }
  QJsonParseError pe;
  QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
  f.close();
  // Left in place, the damaged file would be replaced by the next Save, which knows nothing of its
  // contents.
  if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
    std::string aside = file_ + ".damaged";
    std::rename(file_.c_str(), aside.c_str());
    *error = file_ + " is damaged; it was moved to " + aside;
    return true;
  }
  for (const QJsonValue& v : doc.object().value("conferences").toArray()) {
    QJsonObject o = v.toObject();
    Record r;
    r.id = o.value("id").toString();
    // A skipped entry is not in the map, so the next Save drops it from the file as well.
    if (!ValidId(r.id)) continue;
    r.jid = o.value("jid").toString();
    r.topic = o.value("topic").toString();
    r.creator = o.value("creator").toString();
    r.start = int64_t(o.value("start").toDouble());
    r.stop = int64_t(o.value("stop").toDouble());
    for (const QJsonValue& p : o.value("participants").toArray()) r.participants << p.toString();
    r.password = o.value("password").toString();
    r.settings = o.value("settings").toObject();
    QJsonObject answers = o.value("answers").toObject();
    for (auto it = answers.begin(); it != answers.end(); ++it) r.answers[it.key()] = it.value().toString();
    for (const QJsonValue& m : o.value("materials").toArray()) {
      QJsonObject mo = m.toObject();
      r.materials.push_back({mo.value("name").toString(), int64_t(mo.value("size").toDouble()),
                             mo.value("owner").toString(), mo.value("file").toString(),
                             mo.value("record").toBool(), mo.value("recordStatus").toInt()});
    }
    for (const QJsonValue& a : o.value("admitted").toArray()) r.admitted << a.toString();
    records_[r.id] = r;
    // An end that passed before the start of the service counts as told, so TakeEnded stays silent
    // about it. If the stop is changed later, the values differ and the new end is announced.
    if (r.stop <= now_()) toldEnd_[r.id] = r.stop;
  }
  return true;
}

// Writes the map as it stands, so callers change the record first and then save. On false they
// must undo their change, or memory and file would disagree.
bool ConferenceRecords::Save(QString* error) {
  QJsonArray list;
  for (auto& r : records_) list.append(r.second.ToJson());
  const bool ok = WriteOwnerOnly(file_, QJsonDocument(QJsonObject{{"conferences", list}}).toJson());
  if (!ok) *error = "The conference could not be stored on the server";
  return ok;
}

// Slot 0 is kept for the answer, which goes to the full jid that asked; rights are judged by the
// bare one. Notices gather in a separate list and are appended at the end, so the answer stays
// first.
std::vector<Message> ConferenceRecords::Handle(const std::string& from, const std::string& request) {
  const QString user = BareJid(from);
  std::vector<Message> out(1);
  out[0].to = from;
  QJsonParseError pe;
  // A request over the limit is not parsed at all. The empty document then fails the check below
  // like broken JSON does, and the refusal carries no "seq" because none was read.
  QJsonDocument doc = request.size() > limits_.maxMessage
                          ? QJsonDocument()
                          : QJsonDocument::fromJson(QByteArray(request.data(), int(request.size())), &pe);
  QJsonObject req = doc.object();
  const QString op = req.value("op").toString();
  const QJsonValue seq = req.value("seq");
  std::vector<Message> pushes;
  // Completes an answer and stores it in slot 0, overwriting what was there. "seq" is echoed in
  // whatever JSON type it came, so the client can match answer and request.
  auto finish = [&](QJsonObject answer) {
    answer["op"] = op;
    if (!seq.isUndefined()) answer["seq"] = seq;
    if (!answer.contains("ok")) answer["ok"] = true;
    out[0].json = Compact(answer);
  };
  if (!doc.isObject() || op.isEmpty() || !ValidJid(user)) {
    finish(Refusal(kNotUnderstood));
  } else if (op == "list") {
    // Pages that fit one message each; all but the last say "more".
    std::vector<QJsonArray> pages(1);
    size_t bytes = 0;
    for (const QJsonObject& c : List(user)) {
      // One more byte for the comma between entries.
      size_t size = Compact(c).size() + 1;
      // 200 bytes are left for "op", "seq" and "more". With a limit of 60000 a page holds up to
      // 59800: entries of 25000, 25000 and 20000 bytes make a page of two and a page of one. The
      // test for an empty page keeps a large first entry from leaving a blank page before it.
      if (!pages.back().isEmpty() && bytes + size > limits_.maxMessage - 200) {
        pages.emplace_back();
        bytes = 0;
      }
      pages.back().append(c);
      bytes += size;
    }
    // finish() overwrites slot 0, so each page but the last is copied out first. For pages A, B, C
    // the loop ends with A, B in pushes and C in slot 0; the block below turns that into A in slot
    // 0 and B, C after it. No conferences still gives one empty page.
    for (size_t i = 0; i < pages.size(); ++i) {
      finish(QJsonObject{{"conferences", pages[i]}, {"more", i + 1 < pages.size()}});
      if (i + 1 < pages.size()) pushes.push_back(out[0]);
    }
    if (!pushes.empty()) {
      // The first page is the answer, the others follow in order.
      pushes.push_back(out[0]);
      out[0] = pushes.front();
      pushes.erase(pushes.begin());
    }
  } else if (op == "create") {
    finish(Create(user, req, &pushes));
  } else if (op == "update") {
    finish(Update(user, req, &pushes));
  } else if (op == "remove") {
    finish(Remove(user, req, &pushes));
  } else if (op == "invite") {
    finish(Invite(user, req, &pushes));
  } else if (op == "accept" || op == "decline") {
    finish(Answer(user, req, op == "accept", &pushes));
  } else if (op == "materials") {
    finish(Materials(user, req));
  } else if (op == "delete") {
    finish(Delete(user, req, &pushes));
  } else if (op == "upload" || op == "download") {
    finish(Transfer(user, req, op == "upload"));
  } else if (op == "enter") {
    finish(Enter(user, req, &pushes));
  } else if (op == "prolong") {
    finish(Prolong(user, req, &pushes));
  } else if (op == "session") {
    // One session per user, so older ones go first. erase returns the next element, which keeps
    // the loop valid. Sessions are not part of the records file and end with the process.
    for (auto it = sessions_.begin(); it != sessions_.end();)
      it = it->second == user ? sessions_.erase(it) : std::next(it);
    const QString sid = makeToken_();
    sessions_[sid] = user;
    finish(QJsonObject{{"sid", sid}});
  } else {
    finish(Refusal(kNotUnderstood));
  }
  out.insert(out.end(), pushes.begin(), pushes.end());
  return out;
}

// Changes only the fields present in `in`, then checks the merged record, so an update with just a
// new stop is tested against the old start. On false *r may be partly changed; pass a copy or a
// record not yet stored. r->creator must be set before the call.
bool ConferenceRecords::ReadFields(const QJsonObject& in, Record* r, QString* error) const {
  if (in.contains("topic")) {
    if (!in.value("topic").isString() || in.value("topic").toString().size() > limits_.maxTopic) {
      *error = "The topic is not valid";
      return false;
    }
    r->topic = in.value("topic").toString();
  }
  if (in.contains("start")) r->start = int64_t(in.value("start").toDouble());
  if (in.contains("stop")) r->stop = int64_t(in.value("stop").toDouble());
  if (!in.value("start").isUndefined() && !in.value("start").isDouble()) r->start = 0;
  // Also catches a new conference without times, as both are still 0. An end equal to the start is
  // refused.
  if (r->start <= 0 || r->stop <= r->start) {
    *error = "The conference must end after it starts";
    return false;
  }
  // The list sent replaces the old one whole: an empty array removes everybody, a missing key
  // changes nothing.
  if (in.contains("participants")) {
    QStringList list;
    for (const QJsonValue& v : in.value("participants").toArray()) {
      QString jid = v.toString().toLower();
      if (!ValidJid(jid)) {
        *error = "The participant address is not valid: " + v.toString().left(100);
        return false;
      }
      // The creator and repeated addresses are dropped silently, before the limit is applied: with
      // a limit of 200, 201 addresses of which two are equal still pass.
      if (jid != r->creator && !list.contains(jid)) list << jid;
    }
    if (list.size() > limits_.maxParticipants) {
      *error = QString("A conference has at most %1 participants").arg(limits_.maxParticipants);
      return false;
    }
    r->participants = list;
  }
  if (in.contains("password")) r->password = in.value("password").toString().left(256);
  if (in.contains("settings")) r->settings = in.value("settings").toObject();
  return true;
}

// The pointer leads into the map and stays valid while other records come and go, until this
// record itself is erased. On nullptr *refusal holds the finished answer.
Record* ConferenceRecords::Find(const QJsonObject& req, QJsonObject* refusal) {
  auto it = records_.find(req.value("id").toString());
  if (it == records_.end()) {
    *refusal = Refusal(kNoSuchConference);
    return nullptr;
  }
  return &it->second;
}

void ConferenceRecords::Notify(const Record& r, const QString& op, const QStringList& to,
                               std::vector<Message>* pushes) const {
  QJsonObject push{{"op", op}, {"conference", r.ToJson()}};
  // Those removed get only what they need to drop the conference, not its contents.
  if (op == "removed") push = QJsonObject{{"op", op}, {"id", r.id}, {"jid", r.jid}};
  for (const QString& jid : to) pushes->push_back({jid.toStdString(), Compact(push)});
}

QJsonObject ConferenceRecords::Create(const QString& from, const QJsonObject& req, std::vector<Message>* pushes) {
  QJsonObject in = req.value("conference").toObject();
  Record r;
  r.id = in.value("id").toString().toLower();
  if (!ValidId(r.id)) return Refusal("The conference ID is not valid");
  if (records_.count(r.id) || (idTaken_ && idTaken_(r.id))) return Refusal("A conference with this ID already exists");
  r.jid = r.id + "@" + roomDomain_;
  // Set before ReadFields, which uses it to keep the creator out of the participants.
  r.creator = from;
  QString error;
  if (!ReadFields(in, &r, &error)) return Refusal(error);
  // Save writes the map, so the record must be in it beforehand, and is taken out again if that
  // fails.
  records_[r.id] = r;
  if (!Save(&error)) {
    records_.erase(r.id);
    return Refusal(error);
  }
  // The hooks wait until the record is stored, so a failed save leaves no room behind. The members
  // file is written before lifecycle_ hears of the conference.
  if (makeRoom_) makeRoom_(r);
  WriteMembers(r);
  if (lifecycle_) lifecycle_(r, true);
  Notify(r, "invited", r.participants, pushes);
  return {{"conference", r.ToJson()}};
}

// The ID, jid and creator cannot change here, because ReadFields does not touch them.
QJsonObject ConferenceRecords::Update(const QString& from, const QJsonObject& req, std::vector<Message>* pushes) {
  QJsonObject in = req.value("conference").toObject();
  QJsonObject refusal;
  Record* r = Find(QJsonObject{{"id", in.value("id")}}, &refusal);
  if (!r) return refusal;
  if (r->creator != from) return Refusal("Only the creator of the conference can change it");
  Record changed = *r;
  QString error;
  if (!ReadFields(in, &changed, &error)) return Refusal(error);
  // Answers of people no longer invited are forgotten. Someone dropped and invited again later
  // thus counts as not having answered.
  for (auto it = changed.answers.begin(); it != changed.answers.end();)
    it = changed.participants.contains(it->first) ? std::next(it) : changed.answers.erase(it);
  Record before = *r;
  *r = changed;
  if (!Save(&error)) {
    *r = before;
    return Refusal(error);
  }
  // From participants a, b to b, c: c is added and gets "invited", b is kept and gets "updated", a
  // is dropped and gets "removed".
  QStringList added, kept, dropped;
  for (const QString& p : changed.participants) (before.participants.contains(p) ? kept : added) << p;
  for (const QString& p : before.participants)
    if (!changed.participants.contains(p)) dropped << p;
  Notify(changed, "invited", added, pushes);
  Notify(changed, "updated", kept, pushes);
  Notify(changed, "removed", dropped, pushes);
  if (makeRoom_ && !added.isEmpty()) makeRoom_(changed);
  return {{"conference", changed.ToJson()}};
}

QJsonObject ConferenceRecords::Remove(const QString& from, const QJsonObject& req, std::vector<Message>* pushes) {
  QJsonObject refusal;
  Record* r = Find(req, &refusal);
  if (!r) return refusal;
  if (r->creator != from) return Refusal("Only the creator of the conference can remove it");
  // Erasing the record leaves r dangling. The copy serves to restore it if saving fails, and for
  // the files and notices afterwards.
  Record gone = *r;
  records_.erase(gone.id);
  QString error;
  if (!Save(&error)) {
    records_[gone.id] = gone;
    return Refusal(error);
  }
  // Files go only after the save, since a restored record would otherwise point to copies already
  // deleted.
  if (removeFile_)
    for (auto& m : gone.materials) removeFile_(m.file);
  ::unlink(MembersFile(gone.id).c_str());
  ::unlink(FocusFile(gone.id).c_str());
  // The ID may be used again; an old entry with the same stop would keep the new conference's end
  // from being told.
  toldEnd_.erase(gone.id);
  if (lifecycle_) lifecycle_(gone, false);
  Notify(gone, "removed", gone.participants, pushes);
  return {{"id", gone.id}, {"jid", gone.jid}};
}

// The creator sees the conference in any case; a participant sees it until declining, so
// unanswered invitations are listed too.
std::vector<QJsonObject> ConferenceRecords::List(const QString& from) {
  std::vector<QJsonObject> out;
  for (auto& e : records_) {
    const Record& r = e.second;
    auto answer = r.answers.find(from);
    bool declined = answer != r.answers.end() && answer->second == "declined";
    if (r.creator == from || (r.participants.contains(from) && !declined)) out.push_back(r.ToJson(true));
  }
  return out;
}

// Any participant may invite, not just the creator.
QJsonObject ConferenceRecords::Invite(const QString& from, const QJsonObject& req, std::vector<Message>* pushes) {
  QJsonObject refusal;
  Record* r = Find(req, &refusal);
  if (!r) return refusal;
  if (r->creator != from && !r->participants.contains(from))
    return Refusal("You are not invited to this conference");
  QJsonArray jids = req.value("jids").toArray();
  // ReadFields replaces the list, so the present participants are sent along with the new ones,
  // and the limit applies to the total. With b invited but silent, a request for b, c, c gives the
  // list b, c, where c is added and b is asked again.
  QJsonArray all = QJsonArray::fromStringList(r->participants);
  for (const QJsonValue& v : jids) all.append(v);
  QJsonObject in{{"participants", all}};
  Record changed = *r;
  QString error;
  if (!ReadFields(in, &changed, &error)) return Refusal(error);
  QStringList added, asked;
  for (const QString& p : changed.participants)
    if (!r->participants.contains(p)) added << p;
  // An invitee asked again who has not accepted is told again, a refusal
  // forgotten.
  for (const QJsonValue& v : jids) {
    const QString p = v.toString().toLower();  // valid: it passed with the others
    auto answer = r->answers.find(p);
    if (r->participants.contains(p) && !asked.contains(p) && (answer == r->answers.end() || answer->second != "accepted"))
      asked << p;
  }
  // Without an answer on record the invitation is pending again, so PendingFor repeats it.
  for (const QString& p : added + asked) changed.answers.erase(p);
  Record before = *r;
  *r = changed;
  if (!Save(&error)) {
    *r = before;
    return Refusal(error);
  }
  if (makeRoom_ && !added.isEmpty()) makeRoom_(changed);
  Notify(changed, "invited", added + asked, pushes);
  return {{"id", changed.id}, {"invited", QJsonArray::fromStringList(added + asked)}};
}

// An invitee may answer again; the last answer stands. Only the creator is told.
QJsonObject ConferenceRecords::Answer(const QString& from, const QJsonObject& req, bool accept,
                                      std::vector<Message>* pushes) {
  QJsonObject refusal;
  Record* r = Find(req, &refusal);
  if (!r) return refusal;
  if (!r->participants.contains(from)) return Refusal("You are not invited to this conference");
  // Empty means there was no answer yet. The undo must then erase the entry, because PendingFor
  // takes any entry, even an empty one, for an answer.
  QString before = r->answers.count(from) ? r->answers[from] : QString();
  r->answers[from] = accept ? "accepted" : "declined";
  QString error;
  if (!Save(&error)) {
    if (before.isEmpty()) r->answers.erase(from); else r->answers[from] = before;
    return Refusal(error);
  }
  Notify(*r, "updated", {r->creator}, pushes);
  return {{"id", r->id}};
}

// Changes nothing and tells nobody. A recording that is not done shows a size of 0.
QJsonObject ConferenceRecords::Materials(const QString& from, const QJsonObject& req) {
  QJsonObject refusal;
  Record* r = Find(req, &refusal);
  if (!r) return refusal;
  if (r->creator != from && !r->participants.contains(from))
    return Refusal("You are not invited to this conference");
  QJsonArray list;
  for (auto& m : r->materials) {
    QJsonObject o{{"name", m.name}, {"size", double(m.size)}, {"owner", m.owner}};
    if (m.record) o["record"] = true, o["recordStatus"] = m.recordStatus;
    list.append(o);
  }
  return {{"id", r->id}, {"materials", list}};
}

QJsonObject ConferenceRecords::Delete(const QString& from, const QJsonObject& req, std::vector<Message>* pushes) {
  QJsonObject refusal;
  Record* r = Find(req, &refusal);
  if (!r) return refusal;
  QString name = req.value("name").toString();
  auto m = std::find_if(r->materials.begin(), r->materials.end(), [&](const Material& x) { return x.name == name; });
  if (m == r->materials.end()) return Refusal("There is no such material");
  // The creator may delete any material, others only their own. Recordings belong to the creator.
  if (r->creator != from && m->owner != from) return Refusal("Only the creator of the conference can delete it");
  Material gone = *m;
  r->materials.erase(m);
  QString error;
  if (!Save(&error)) {
    r->materials.push_back(gone);
    return Refusal(error);
  }
  // The stored copy goes last, so a failed save does not leave an entry without its file.
  if (removeFile_) removeFile_(gone.file);
  QStringList everyone = r->participants;
  everyone << r->creator;
  everyone.removeAll(from);
  Notify(*r, "updated", everyone, pushes);
  return {{"id", r->id}, {"name", gone.name}};
}

// Moves no bytes: it checks the request and hands out a link whose token stands for the ticket. An
// upload changes the record only when AddMaterial is called.
QJsonObject ConferenceRecords::Transfer(const QString& from, const QJsonObject& req, bool upload) {
  QJsonObject refusal;
  Record* r = Find(req, &refusal);
  if (!r) return refusal;
  if (r->creator != from && !r->participants.contains(from))
    return Refusal("You are not invited to this conference");
  QString name = PlainName(req.value("name").toString());
  if (name.isEmpty()) return Refusal("The file name is not valid");
  Ticket t{r->id, name, upload, 0, from};
  if (upload) {
    // A missing or non-numeric size becomes -1 and is refused; an empty file of size 0 is allowed.
    t.size = int64_t(req.value("size").toDouble(-1));
    if (t.size < 0) return Refusal(kNotUnderstood);
    if (t.size > limits_.maxFileBytes)
      return Refusal(QString("The file is larger than the %1 MB a material may have").arg(limits_.maxFileBytes >> 20));
    // A material of the same name is left out, as the upload will replace it. With a limit of 200
    // MB and 190 MB stored, 20 of them in "a.pdf", a new "a.pdf" of 30 MB counts as 30 + 170 = 200
    // and passes.
    int64_t total = t.size;
    for (auto& m : r->materials)
      if (m.name != name) total += m.size;
    if (total > limits_.maxConferenceBytes)
      return Refusal(QString("The materials of a conference may have %1 MB at most").arg(limits_.maxConferenceBytes >> 20));
  } else if (StoredFile(r->id, name).isEmpty()) {
    return Refusal("There is no such material");
  } else {
    for (auto& m : r->materials)
      if (m.name == name && m.record && m.recordStatus != 0)
        return Refusal("The conference recording is being processed");
  }
  QString token = makeToken_();
  tickets_[token] = t;
  return {{"id", r->id}, {"name", name}, {"url", materialBase_ + "/" + token}};
}

bool ConferenceRecords::TakeTicket(const QString& token, Ticket* out) {
  auto it = tickets_.find(token);
  if (it == tickets_.end()) return false;
  *out = it->second;
  tickets_.erase(it);
  return true;
}

// The conference may have been removed since the ticket was issued, which gives false. On false
// the materials are as before and the new stored file is not touched here. The size recorded is
// the argument, not the one announced in the ticket.
bool ConferenceRecords::AddMaterial(const Ticket& t, const QString& storedFile, int64_t size,
                                    std::vector<Message>* pushes) {
  auto it = records_.find(t.conference);
  if (it == records_.end()) return false;
  Record& r = it->second;
  std::vector<Material> before = r.materials;
  QString replaced;
  for (auto m = r.materials.begin(); m != r.materials.end(); ++m)
    if (m->name == t.material) {
      // Names are unique within a conference, so one match is enough; the loop must end after the
      // erase, which makes m invalid.
      replaced = m->file;
      r.materials.erase(m);
      break;
    }
  r.materials.push_back({t.material, size, t.owner, storedFile});
  QString error;
  if (!Save(&error)) {
    r.materials = before;
    return false;
  }
  // Until the save succeeded, the stored record still pointed to the old copy.
  if (removeFile_ && !replaced.isEmpty()) removeFile_(replaced);
  QStringList everyone = r.participants;
  everyone << r.creator;
  everyone.removeAll(t.owner);
  Notify(r, "updated", everyone, pushes);
  return true;
}

void ConferenceRecords::LookAtRecordings(std::vector<Message>* pushes) {
  // TakeRecordings changes materials inside a record but adds or removes no record, which keeps
  // this loop valid.
  for (auto& e : records_) {
    struct stat st {};
    if (::stat(RecordingsFile(e.first).c_str(), &st) != 0) continue;
    // Nanoseconds, so that two writes within one second can be told apart; the sum fits in 64
    // bits.
    const int64_t at = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    auto seen = recordingsSeen_.find(e.first);
    if (seen != recordingsSeen_.end() && seen->second == at) continue;
    recordingsSeen_[e.first] = at;
    QFile f(QString::fromStdString(RecordingsFile(e.first)));
    // Reads at most 1 MiB. A longer list is cut off, does not parse and so changes nothing.
    if (f.open(QIODevice::ReadOnly)) TakeRecordings(e.first, f.read(1 << 20), pushes);
  }
}

// Merges the list by name: status -1 removes a recording, 0 to 2 add or update one. Recordings the
// list does not mention stay as they are.
bool ConferenceRecords::TakeRecordings(const QString& id, const QByteArray& list,
                                       std::vector<Message>* pushes) {
  auto it = records_.find(id);
  if (it == records_.end()) return false;
  Record& r = it->second;
  const std::vector<Material> before = r.materials;
  QStringList gone;
  // Only a plain name of the focus's own making, in its folder.
  const QString prefix = id + "-recording-";
  for (const QJsonValue& v : QJsonDocument::fromJson(list).array()) {
    const QJsonObject o = v.toObject();
    const QString name = PlainName(o.value("name").toString()),
                  file = PlainName(o.value("file").toString());
    // A missing or non-integer status becomes -2, which the range check below refuses.
    const int status = o.value("status").toInt(-2);
    // A name that PlainName would alter is skipped rather than repaired. For the conference "team"
    // a file "team-recording-1.mp4" passes, "other-recording-1.mp4" does not.
    if (name.isEmpty() || name != o.value("name").toString() || !file.startsWith(prefix) ||
        file != o.value("file").toString() || status < -1 || status > 2)
      continue;
    auto m = std::find_if(r.materials.begin(), r.materials.end(),
                          [&](const Material& x) { return x.name == name; });
    if (m != r.materials.end() && !(m->record && m->file == file))
      continue;  // another material's name
    if (status == -1) {
      if (m != r.materials.end()) r.materials.erase(m);
      continue;
    }
    // The size counts only once the recording is done; until then it is 0, whatever the list says.
    Material made{name,      status == 0 ? int64_t(o.value("size").toDouble()) : 0,
                  r.creator, file,
                  true,      status == 0 ? 0 : status};
    if (m == r.materials.end()) {
      r.materials.push_back(made);
    } else {
      m->size = made.size;
      m->recordStatus = made.recordStatus;
    }
  }
  // A list rewritten with the same contents ends here, without a save or a notice. Equal lengths
  // are not enough: one recording removed and another added shows up as a different name.
  bool changed = r.materials.size() != before.size();
  for (size_t i = 0; !changed && i < before.size(); ++i)
    changed = r.materials[i].name != before[i].name ||
              r.materials[i].recordStatus != before[i].recordStatus ||
              r.materials[i].size != before[i].size;
  if (!changed) return false;
  QString error;
  if (!Save(&error)) {
    r.materials = before;
    return false;
  }
  // No user made this change, so nobody is left out, unlike in AddMaterial.
  QStringList everyone = r.participants;
  everyone << r.creator;
  Notify(r, "updated", everyone, pushes);
  return true;
}

QString ConferenceRecords::StoredFile(const QString& conference, const QString& name) const {
  auto it = records_.find(conference);
  if (it == records_.end()) return QString();
  for (auto& m : it->second.materials)
    if (m.name == name) return m.file;
  return QString();
}

// A refusal is an answer too, so those who declined are not asked again. The user must be a bare
// lower-case jid, as the records hold it.
std::vector<Message> ConferenceRecords::PendingFor(const QString& user) const {
  std::vector<Message> out;
  for (auto& e : records_)
    if (e.second.participants.contains(user) && !e.second.answers.count(user))
      Notify(e.second, "invited", {user}, &out);
  return out;
}

QStringList ConferenceRecords::Invitees() const {
  QStringList out;
  for (auto& e : records_)
    for (const QString& p : e.second.participants)
      if (!e.second.answers.count(p) && !out.contains(p)) out << p;
  return out;
}

}  // namespace confd

namespace confd {

// The creator comes first and nobody appears twice: creator a, participants b, c and admitted a, c
// give a, b, c.
QStringList ConferenceRecords::MembersOf(const Record& r) {
  QStringList out{r.creator};
  for (const QStringList* list : {&r.participants, &r.admitted})
    for (const QString& jid : *list)
      if (!out.contains(jid)) out << jid;
  return out;
}

// Goes through the longer text and gathers all differences, so the time does not tell where the
// first one is. For "ab" and "abc" diff starts at 1; the length has to count by itself, since the
// shorter text is filled up with zeros and a real zero character would look the same.
bool ConferenceRecords::SameSecret(const QString& a, const QString& b) {
  const QByteArray x = a.toUtf8(), y = b.toUtf8();
  const int n = std::max(x.size(), y.size());
  unsigned diff = x.size() != y.size() ? 1u : 0u;
  for (int i = 0; i < n; ++i)
    diff |= unsigned(uint8_t(i < x.size() ? x[i] : 0) ^ uint8_t(i < y.size() ? y[i] : 0));
  return diff == 0;
}

// Adds to the lists, and adds nothing if the file is missing. Addresses are lower-cased to match
// those from BareJid.
void ConferenceRecords::ReadFocusState(const QString& id, QStringList* banned, QStringList* moderators) const {
  QFile f(QString::fromStdString(FocusFile(id)));
  if (!f.open(QIODevice::ReadOnly)) return;
  const QJsonObject o = QJsonDocument::fromJson(f.read(1 << 20)).object();
  for (const QJsonValue& v : o.value("banned").toArray()) *banned << v.toString().toLower();
  const QJsonObject roles = o.value("roles").toObject();
  for (auto it = roles.begin(); it != roles.end(); ++it)
    if (it.value().toString() == "moderator") *moderators << it.key().toLower();
}

// Moderators come from the focus's own file and are passed on, so rewriting ours does not lose
// them. Only those who entered are listed, not all invitees.
bool ConferenceRecords::WriteMembers(const Record& r) const {
  QStringList banned, moderators;
  ReadFocusState(r.id, &banned, &moderators);
  QJsonObject o{{"owner", r.creator},
                {"moderators", QJsonArray::fromStringList(moderators)},
                {"admitted", QJsonArray::fromStringList(r.admitted)},
                {"record", r.settings.value("record").toBool()}};
  return WriteOwnerOnly(MembersFile(r.id), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The checks run in order: ban, end, early entry, then invitation or password. The creator passes
// the ban and the early-entry rule, but not the end.
QJsonObject ConferenceRecords::Enter(const QString& from, const QJsonObject& req, std::vector<Message>* pushes) {
  auto it = records_.find(req.value("id").toString().trimmed().toLower());
  if (it == records_.end()) return Refusal(kNoConferenceWithId);
  Record& r = it->second;
  QStringList banned, moderators;
  ReadFocusState(r.id, &banned, &moderators);
  if (from != r.creator && banned.contains(from)) return Refusal(kBanned);
  const int64_t now = now_();
  if (now > r.stop) return Refusal(kIsOver);
  // For a start at 10:00 others may enter from 9:45 on.
  if (from != r.creator && now < r.start - kEarlyEntryMs) return Refusal(kNotStarted);
  const bool invited = from == r.creator || r.participants.contains(from);
  // Compared whatever the caller is, so the answer takes as long either way.
  const bool rightPassword = !r.password.isEmpty() && SameSecret(req.value("password").toString(), r.password);
  // Invitees need no password. A conference without one admits invitees only, since rightPassword
  // is then false for everybody.
  if (!invited && !rightPassword) return Refusal(kWrongPassword);
  Record before = r;
  const bool newcomer = !invited;
  // Whoever comes with the password becomes a participant who has accepted, so the next entry
  // needs no password and the conference appears in their list.
  if (newcomer) {
    r.participants << from;
    r.answers[from] = "accepted";
  }
  if (!r.admitted.contains(from)) r.admitted << from;
  QString error;
  // Entering again changes nothing in the record and needs no save.
  if (r.admitted != before.admitted || newcomer) {
    if (!Save(&error)) {
      r = before;
      return Refusal(error);
    }
  }
  // Written on each entry, even a repeated one, so the file also takes up moderators named since
  // the last time.
  if (!WriteMembers(r)) return Refusal("The conference could not be stored on the server");
  if (newcomer) {
    if (makeRoom_) makeRoom_(r);
    QStringList others = MembersOf(r);
    others.removeAll(from);
    Notify(r, "updated", others, pushes);
  }
  return {{"id", r.id}, {"address", AddressOf(r.id)}, {"conference", r.ToJson()}};
}

QJsonObject ConferenceRecords::Prolong(const QString& from, const QJsonObject& req, std::vector<Message>* pushes) {
  QJsonObject refusal;
  Record* r = Find(req, &refusal);
  if (!r) return refusal;
  QStringList banned, moderators;
  ReadFocusState(r->id, &banned, &moderators);
  if (from != r->creator && !moderators.contains(from))
    return Refusal("Only the owner or a moderator of the conference can prolong it");
  if (now_() > r->stop) return Refusal(kIsOver);
  // Counted from the planned end, not from now: an end at 11:00 becomes 11:30, and a second
  // request makes it 12:00.
  r->stop += kProlongMs;
  QString error;
  if (!Save(&error)) {
    r->stop -= kProlongMs;
    return Refusal(error);
  }
  QStringList others = MembersOf(*r);
  others.removeAll(from);
  Notify(*r, "updated", others, pushes);
  return {{"id", r->id}, {"conference", r->ToJson()}};
}

QString ConferenceRecords::SessionUser(const QString& sid) const {
  if (sid.isEmpty()) return QString();
  // Goes through the sessions with SameSecret instead of using find, whose comparison stops at the
  // first difference.
  for (const auto& e : sessions_)
    if (SameSecret(e.first, sid)) return e.second;
  return QString();
}

// Meant to be called again and again: each call reports only ends that came since the last one.
std::vector<Message> ConferenceRecords::TakeEnded(QStringList* ended) {
  std::vector<Message> out;
  const int64_t now = now_();
  for (auto& e : records_) {
    const Record& r = e.second;
    auto told = toldEnd_.find(r.id);
    // The told stop is compared, not just the ID. A conference told of its end at 11:00 and then
    // moved to 12:00 is told again when 12:00 comes.
    if (r.stop > now || (told != toldEnd_.end() && told->second == r.stop)) continue;
    toldEnd_[r.id] = r.stop;
    if (r.admitted.isEmpty()) continue;  // nobody entered: no focus, nobody to tell
    ended->append(r.id);
    QJsonObject push{{"op", "ended"}, {"id", r.id}, {"text", kEndedText}, {"conference", r.ToJson()}};
    for (const QString& jid : MembersOf(r)) out.push_back({jid.toStdString(), Compact(push)});
  }
  return out;
}

}  // namespace confd
