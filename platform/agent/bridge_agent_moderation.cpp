// A running conference's parties and moderation: the conference's party
// list and attribute changes told to the client, and the client's
// moderation, bit-rate and active-speaker requests sent to the conference
// over its call.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "platform/agent/bridge_agent.h"

namespace {

// A JSON string literal.
QByteArray Quoted(const QString& s) {
  // QJsonDocument writes only arrays and objects at its top level, so the string travels in a
  // one-element array and the two brackets are cut off again. The text a"b becomes ["a\"b"] and
  // ends as "a\"b", with quotes and escapes in place.
  const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
  return a.mid(1, a.size() - 2);
}

// [{"party": jid, "attribs": {name: value}}, ...] of a moderation map; the
// engine reads "party" first in each entry.
QByteArray RequestJson(const gui::ModerationMap& map) {
  QByteArray out;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    // A party with no attributes gets no entry. A map holding only such parties yields an empty
    // array of bytes, which sendModeration takes as nothing to send.
    if (it.value().isEmpty()) continue;
    QByteArray attribs;
    for (auto a = it.value().cbegin(); a != it.value().cend(); ++a)
      attribs += (attribs.isEmpty() ? "" : ",") + Quoted(a.key()) + ":" + Quoted(a.value());
    // Put together by hand because QJsonObject sorts its keys and would write "attribs" before
    // "party". One party a@x with bitrate 64 gives [{"party":"a@x","attribs":{"bitrate":"64"}}].
    out += (out.isEmpty() ? "[" : ",") + QByteArray("{\"party\":") + Quoted(it.key()) + ",\"attribs\":{" + attribs + "}}";
  }
  return out.isEmpty() ? out : out + "]";
}

}  // namespace

QString BridgeAgent::conferenceOfCall(unsigned call) const {
  // The agent's own call record comes first; the engine is asked only for a call missing there.
  // The result is empty when neither knows the call, and tellParty then tells nothing.
  if (calls_.contains(call)) return calls_.value(call).jid;
  EngineCall info;
  return port_ && port_->callInfo(call, info) ? bareAddress(info.peer) : QString();
}

// Matches on the bare address, the form in which the party sets are filled. 0 stands for no
// conference, so callers test the result as a flag.
unsigned BridgeAgent::conferenceCallWith(const QString& party) const {
  const QString jid = bareAddress(party);
  for (auto it = conferenceParties_.cbegin(); it != conferenceParties_.cend(); ++it)
    if (it.value().contains(jid)) return it.key();
  return 0;
}

// Serves both a single join and a rebuilt list. The join is told only the first time an address is
// seen in the call, while the attributes are told on each pass, so a party met again just
// refreshes its attributes.
void BridgeAgent::tellParty(unsigned call, const EngineParty& p, bool joined) {
  const QString conference = conferenceOfCall(call);
  const QString jid = bareAddress(p.jid);
  if (conference.isEmpty() || jid.isEmpty()) return;
  if (joined && !conferenceParties_[call].contains(jid)) {
    conferenceParties_[call].insert(jid);
    gui::ContactInfo who = contactFor(jid);
    who.jid = jid;
    // The engine's name replaces the contact's, unless it is empty or merely repeats the address.
    // With neither name known the bare address is shown.
    if (!p.name.isEmpty() && p.name != p.jid) who.name = p.name;
    if (who.name.isEmpty()) who.name = jid;
    emit notifyPartyJoin(conference, jid, who);
  }
  gui::ModerationMap attributes;
  attributes.insert(jid, p.attributes);
  moderationAsked_ = false;
  emit notifyModerationAttribute(conference, attributes);
}

void BridgeAgent::tellLeave(unsigned call, const QString& jid) {
  const QString conference = conferenceOfCall(call);
  emit notifyPartyLeave(conference, jid);
  // While a moderation request is unanswered, a leave counts as its answer: the client gets an
  // empty attribute map and the flag is cleared, so the next leave is told alone.
  if (!moderationAsked_) return;
  moderationAsked_ = false;
  emit notifyModerationAttribute(conference, gui::ModerationMap());
}

void BridgeAgent::onPartiesListReady(unsigned call) {
  post([this, call] {
    if (!port_) return;
    // The list built anew: those no longer in it left.
    QSet<QString> before = conferenceParties_.value(call);
    QSet<QString> now;
    QList<EngineParty> parties;
    for (unsigned id : port_->parties(call)) {
      EngineParty p;
      // A party the engine cannot describe stays out of the new set, so if it was known before it
      // is told as having left.
      if (!port_->party(call, id, p)) continue;
      now.insert(bareAddress(p.jid));
      parties << p;
    }
    const QString conference = conferenceOfCall(call);
    for (const QString& jid : before - now) {
      conferenceParties_[call].remove(jid);
      tellLeave(call, jid);
    }
    // The bare subscript creates an entry even for an empty list. That entry is what marks the
    // conference as running for setModerationAttributes and sendModeration.
    conferenceParties_[call];
    for (const EngineParty& p : parties) tellParty(call, p, true);
  });
}

// Read on the engine's thread: from the client's thread the read could wait
// for the call manager's lock while its holder waits for the client's
// thread (a stream muted on the main thread).
void BridgeAgent::onPartyJoin(unsigned call, unsigned party) {
  EngineParty p;
  if (!port_ || !port_->party(call, party, p)) return;
  post([this, call, p] { tellParty(call, p, true); });
}

void BridgeAgent::onPartyLeave(unsigned call, const QString& jid) {
  post([this, call, jid] {
    const QString who = bareAddress(jid);
    // remove() is false for an address not in the set, so a leave already told by a rebuilt list
    // is not told a second time.
    if (who.isEmpty() || !conferenceParties_[call].remove(who)) return;
    tellLeave(call, who);
  });
}

void BridgeAgent::onPartyAttributes(unsigned call, const QByteArray& summary) {
  post([this, call, summary] {
    gui::ModerationMap changed;
    // Text that is not a JSON array gives an empty array here, so nothing is told and a pending
    // moderation request stays pending. Several entries for one party merge, the later value
    // winning.
    for (const QJsonValue& item : QJsonDocument::fromJson(summary).array()) {
      const QJsonObject o = item.toObject();
      const QString jid = bareAddress(o.value("party").toString());
      if (jid.isEmpty()) continue;
      const QJsonObject attribs = o.value("attribs").toObject();
      for (auto a = attribs.begin(); a != attribs.end(); ++a) changed[jid].insert(a.key(), a.value().toString());
    }
    if (changed.isEmpty()) return;
    moderationAsked_ = false;
    emit notifyModerationAttribute(conferenceOfCall(call), changed);
  });
}

void BridgeAgent::forgetConferenceCall(unsigned call) { conferenceParties_.remove(call); }

// Uses port_ unchecked: setModerationAttributes, setUserBitrate and setActiveSpeaker test it
// before they call. The whole map goes to a single call, even when it names several parties.
void BridgeAgent::sendModeration(const gui::ModerationMap& attributes) {
  const QByteArray json = RequestJson(attributes);
  if (json.isEmpty()) return;
  unsigned call = 0;
  // The first party found in a running conference decides the call. If none is found, the first
  // conference held is taken, so attributes for an address not among the parties can still be
  // sent.
  for (auto it = attributes.cbegin(); it != attributes.cend() && !call; ++it) call = conferenceCallWith(it.key());
  if (!call && !conferenceParties_.isEmpty()) call = conferenceParties_.cbegin().key();
  if (!call) {
    note("moderation: no conference running");
    return;
  }
  note(QString("moderation to %1: %2").arg(conferenceOfCall(call), QString::fromUtf8(json)));
  const int result = port_->sendPartyAttributes(call, json);
  // Set only when the engine took the request. The next attribute change, or a leave, clears it.
  moderationAsked_ = result == 0;
  if (result != 0) note(QString("moderation to %1 not sent (%2)").arg(conferenceOfCall(call)).arg(result));
}

// Without a running conference nothing serves the request.
void BridgeAgent::setModerationAttributes(const gui::ModerationMap& attributes) {
  if (!port_ || conferenceParties_.isEmpty()) {
    StandInAgent::setModerationAttributes(attributes);
    return;
  }
  sendModeration(attributes);
}

// A party's limit goes to the conference; a conference answers for its
// parties with the limit asked last.
void BridgeAgent::setUserBitrate(const QString& jid, int bitrate) {
  const QString who = bareAddress(jid);
  if (!port_ || !conferenceCallWith(who)) {
    StandInAgent::setUserBitrate(jid, bitrate);
    return;
  }
  // Remembered before sending and whatever the outcome, since answerPartyBitrate reads the limit
  // from here rather than from the conference. Negative limits become 0 in both places, so -5 is
  // kept as 0 and sent as "0".
  partyBitrates_.insert(who, qMax(0, bitrate));
  gui::ModerationMap map;
  map[who].insert("bitrate", QString::number(qMax(0, bitrate)));
  sendModeration(map);
}

// False means that nothing will be emitted and the caller has to answer by other means. A party
// whose limit was not set through setUserBitrate is answered with 0.
bool BridgeAgent::answerPartyBitrate(const QString& jid) {
  const QString who = bareAddress(jid);
  if (!port_ || !conferenceCallWith(who)) return false;
  const int kbps = partyBitrates_.value(who, 0);
  later([this, jid, kbps] { emit notifyUserBitrate(jid, kbps); });
  return true;
}

void BridgeAgent::setActiveSpeaker(const QString& confJid, const QString& speakerJid) {
  const QString who = bareAddress(speakerJid);
  unsigned call = conferenceCallWith(who);
  // The speaker has to be a party of the very conference named; one found in a different
  // conference takes the fallback too.
  if (!port_ || !call || conferenceOfCall(call) != bareAddress(confJid)) {
    StandInAgent::setActiveSpeaker(confJid, speakerJid);
    return;
  }
  gui::ModerationMap map;
  map[who].insert("active_speaker", "1");
  sendModeration(map);
}
