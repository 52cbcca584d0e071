/*
 * Turns what the user does with conferences into JSON requests to the server's conference service,
 * and the service's answers and pushes into the agent's notify signals. askService numbers each
 * request and keeps its ServiceRequest under that number; onCustomData takes what comes back and
 * hands numbered objects to serviceAnswered and the rest to servicePush, while refusals, failed
 * sends and time-outs meet in serviceFailed. running_ holds the conference last entered, and its
 * chat room and call address are derived from it, so it is set and cleared in step with them.
 * Material files travel apart from this, over HTTPS, at a URL the service answers with. Without an
 * accountStore_ the user's actions go to StandInAgent instead.
 */
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QJsonArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>

#include "client/app/agent/password_scrambling.h"
#include "platform/agent/bridge_agent.h"

// Conferences are kept by the server's conference service
// (conference@DOMAIN); requests and answers are JSON objects sent to it as
// custom data.

namespace {

// Marks the custom data of this service in both directions; onCustomData drops data under another
// name.
const QString kServiceData = QStringLiteral("parlavo.conference");

QString idOf(const QString& confJid) { return confJid.section('@', 0, 0).toLower(); }

// The creator and the materials are not sent, though fromJson reads both from the service's
// records. Times go as milliseconds since the epoch in a double, which holds them exactly up to
// 2^53. A new setting has to be added here and in fromJson under the same key.
QJsonObject toJson(const gui::ConferenceInfo& c) {
  QJsonArray participants;
  for (const QString& p : c.participants) participants.append(p);
  QJsonObject settings{{"target", c.target},
                       {"extraText", c.extraText},
                       {"waitOwner", c.waitOwner},
                       {"record", c.record},
                       {"mode", c.mode},
                       {"videoQualityMode", c.videoQualityMode},
                       {"sipMode", c.sipMode},
                       {"sipAddress", c.sipAddress},
                       {"sipProxy", c.sipProxy},
                       {"broadcast", c.broadcast},
                       {"selfBroadcast", c.selfBroadcast},
                       {"broadcastPassword", c.broadcastPassword},
                       {"broadcastRtmpUrl", c.broadcastRtmpUrl},
                       {"broadcastUserCount", c.broadcastUserCount},
                       {"bitrateLimit", c.bitrateLimit},
                       {"extraValue", c.extraValue}};
  return {{"id", idOf(c.jid)},
          {"topic", c.topic},
          {"start", double(c.start.toMSecsSinceEpoch())},
          {"stop", double(c.stop.toMSecsSinceEpoch())},
          {"participants", participants},
          {"password", c.password},
          {"settings", settings}};
}

// The client's address of a conference is its id at the signed-in domain
// (the service's record names the chat room, id@conference.DOMAIN): the
// address the client made it with, and the key of its scrambled password.
QString addressOf(const QJsonObject& o, const QString& domain) {
  // The id is taken as the service wrote it; the jid is a fallback, and with neither the result is
  // empty, which servicePush takes as a record to drop.
  QString id = o.value("id").toString();
  if (id.isEmpty()) id = idOf(o.value("jid").toString());
  return id.isEmpty() ? QString() : id + "@" + domain;
}

// A recording the service still makes carries its status (1 recording, 2
// being processed); a plain file or a finished recording 0.
gui::MaterialList materialsOf(const QJsonArray& list) {
  gui::MaterialList out;
  for (const QJsonValue& v : list) {
    const QJsonObject m = v.toObject();
    gui::MaterialInfo info;
    info.name = m.value("name").toString();
    info.size = int(m.value("size").toDouble());
    info.fileLink = info.name;  // what downloadMaterial asks the service for
    info.record = m.value("record").toBool();
    info.recordStatus = info.record ? m.value("recordStatus").toInt() : 0;
    out << info;
  }
  return out;
}

// Keys the record lacks take the defaults given here: quality mode 2, own broadcast on, one
// broadcast user, and otherwise empty, false or zero. creatorName stays unset, since it comes from
// the contacts: callers that pass the conference on fill it through contactFor.
gui::ConferenceInfo fromJson(const QJsonObject& o, const QString& domain) {
  gui::ConferenceInfo c;
  c.jid = addressOf(o, domain);
  c.topic = o.value("topic").toString();
  c.creatorJid = o.value("creator").toString();
  c.start = QDateTime::fromMSecsSinceEpoch(qint64(o.value("start").toDouble()), Qt::UTC).toLocalTime();
  c.stop = QDateTime::fromMSecsSinceEpoch(qint64(o.value("stop").toDouble()), Qt::UTC).toLocalTime();
  for (const QJsonValue& p : o.value("participants").toArray()) c.participants << p.toString();
  c.password = o.value("password").toString();
  const QJsonObject s = o.value("settings").toObject();
  c.target = s.value("target").toString();
  c.extraText = s.value("extraText").toString();
  c.waitOwner = s.value("waitOwner").toBool();
  c.record = s.value("record").toBool();
  c.mode = s.value("mode").toInt();
  c.videoQualityMode = s.value("videoQualityMode").toInt(2);
  c.sipMode = s.value("sipMode").toInt();
  c.sipAddress = s.value("sipAddress").toString();
  c.sipProxy = s.value("sipProxy").toString();
  c.broadcast = s.value("broadcast").toBool();
  c.selfBroadcast = s.value("selfBroadcast").toBool(true);
  c.broadcastPassword = s.value("broadcastPassword").toString();
  c.broadcastRtmpUrl = s.value("broadcastRtmpUrl").toString();
  c.broadcastUserCount = s.value("broadcastUserCount").toInt(1);
  c.bitrateLimit = s.value("bitrateLimit").toInt();
  c.extraValue = s.value("extraValue").toInt();
  c.materials = materialsOf(o.value("materials").toArray());
  return c;
}

}  // namespace

// Also serves as a marker: serviceFailed compares its text with this one to tell an absent service
// from a refusal, so failures that mean "no service" must use exactly this string.
QString BridgeAgent::noConferenceServiceText() {
  return QCoreApplication::translate("Agent", "Conferences are not available on this server");
}

// Requests go to this address, onCustomData accepts data from no other, and onRosterItem uses it
// to keep the service out of the contact list.
QString BridgeAgent::serviceAddress() const { return "conference@" + signIn_.domain.toLower(); }

void BridgeAgent::askService(const QString& op, QJsonObject request, const ServiceRequest& what, int timeoutMs) {
  const int seq = ++serviceSeq_;
  request["op"] = op;
  request["seq"] = seq;
  // Filed before the data is sent, so that an answer finds its request however soon it comes. The
  // entry ends by the answer, the failed send or the time-out, whichever takes it out first.
  serviceRequests_.insert(seq, what);
  const QByteArray data = QJsonDocument(request).toJson(QJsonDocument::Compact);
  if (!port_ || port_->sendData(serviceAddress(), kServiceData, data) != 0) {
    later([this, seq] {
      if (serviceRequests_.contains(seq)) serviceFailed(serviceRequests_.take(seq), noConferenceServiceText());
    });
    return;
  }
  // The timer is not stopped by an answer; it then finds the number gone and does nothing. For a
  // list that comes in parts the entry stays until the last one, so the time allowed covers the
  // whole list, counted from the request.
  QTimer::singleShot(timeoutMs, this, [this, seq] {
    if (serviceRequests_.contains(seq)) serviceFailed(serviceRequests_.take(seq), noConferenceServiceText());
  });
}

void BridgeAgent::serviceFailed(const ServiceRequest& what, const QString& text) {
  // The session is asked for by the agent, not by the user, so its failure is noted and not shown.
  if (what.op == "session") {
    note(QString("no service session: %1").arg(text));
    return;
  }
  if (what.op == "enter" && what.again) {
    // It ended while the user was away, or no longer admits them.
    note(QString("conference %1 not called again: %2").arg(idOf(what.jid), text));
    // With an empty text conferenceOver shows no popup; the reason goes out with the signal below
    // instead.
    conferenceOver(what.jid, QString());
    emit notifyConferenceStarted(false, what.jid, text);
    return;
  }
  // A conference made in order to be entered fails as a start, not as a creation, because the
  // start is what the user waits for.
  if (what.op == "enter" || (what.op == "create" && what.thenEnter)) {
    note(QString("conference %1 not entered: %2").arg(idOf(what.jid), text));
    emit notifyConferenceStarted(false, what.jid, text);
    return;
  }
  if (what.op == "create") {
    emit notifyConferenceCreated(false, what.jid, text);
    return;
  }
  // There is no return here: a failed update hands back the conference that was sent and then goes
  // on to the popup at the end, where failures with no signal of their own, such as invite or
  // upload, are shown too.
  if (what.op == "update") emit notifyConferenceUpdated(false, what.jid, what.conference);
  if (what.op == "list") {
    // The list is asked at every sign-in: a server without the service
    // just has none, with no notice each time.
    listedSoFar_.clear();
    // Parts that came before the failure are dropped and an empty list is given, so whoever waits
    // for the list still gets an answer.
    emit notifyConferenceList({});
    if (text == noConferenceServiceText()) return;
  }
  const bool absent = text == noConferenceServiceText();
  emit showPopup(text, absent ? QStringLiteral("Information") : QStringLiteral("Error"));
}

void BridgeAgent::onCustomData(const QString& from, const QString& name, const QByteArray& data) {
  if (name != kServiceData) return;
  post([this, from, data] {
    // Only the service of the server signed in to is heard.
    if (!accountStore_ || bareAddress(from) != serviceAddress()) return;
    // Data that is not a JSON object becomes an empty one here. It has no "seq", so it goes to
    // servicePush, which finds no conference address in it and drops it.
    const QJsonObject o = QJsonDocument::fromJson(data).object();
    if (o.contains("seq")) serviceAnswered(o); else servicePush(o);
  });
}

void BridgeAgent::serviceAnswered(const QJsonObject& answer) {
  const int seq = answer.value("seq").toInt();
  // A number no longer on file belongs to a request that has timed out or was already answered;
  // acting on it would report a second outcome.
  if (!serviceRequests_.contains(seq)) return;
  const bool more = answer.value("more").toBool();
  // While more parts are to come the request stays on file under its number, and the last part
  // takes it out.
  const ServiceRequest what = more ? serviceRequests_.value(seq) : serviceRequests_.take(seq);
  const bool ok = answer.value("ok").toBool();
  const QString text = answer.value("text").toString();
  if (!ok) {
    // A refusal that gives no reason is treated as if the service were absent.
    serviceFailed(what, text.isEmpty() ? noConferenceServiceText() : text);
    return;
  }
  if (what.op == "session") {
    serviceSession_ = answer.value("sid").toString();
    return;
  }
  const QJsonObject record = answer.value("conference").toObject();
  // Entering again places just the call. running_, the chat texts and the room stay as they are,
  // which callConference would have reset. The user may have entered another conference or placed
  // the call while the answer was on its way, so both are checked.
  if (what.op == "enter" && what.again) {
    // Still this conference, with no call of its own placed meanwhile.
    if (idOf(what.jid) == idOf(running_.jid) && runningConference().jid.isEmpty()) {
      note(QString("conference %1 called again").arg(idOf(what.jid)));
      callConferenceAccount(running_);
    }
    return;
  }
  if (what.op == "enter") {
    callConference(what.conference, answer);
    return;
  }
  // The second step of a two-step request: the conference now exists or is accepted, and entering
  // it is a request of its own. After an accept, what.conference holds just the address;
  // callConference fills in topic, times and creator from the service's record.
  if ((what.op == "create" || what.op == "accept") && what.thenEnter) {
    if (what.op == "create") emit notifyConferenceCreated(true, what.jid, QString());
    startConference(account_, what.conference);
    return;
  }
  // Invite, decline and an accept without entering match none of the branches below: their success
  // is silent.
  if (what.op == "create") {
    note(QString("conference created %1").arg(idOf(what.jid)));
    emit notifyConferenceCreated(true, what.jid, QString());
  } else if (what.op == "update") {
    // The service's own record is passed on, not what was sent. A prolonging is filed as "update"
    // as well, so its new end arrives here.
    gui::ConferenceInfo c = fromJson(record, signIn_.domain.toLower());
    c.creatorName = contactFor(c.creatorJid).name;
    if (idOf(c.jid) == idOf(running_.jid)) running_.stop = c.stop;
    emit notifyConferenceUpdated(true, c.jid, c);
  } else if (what.op == "remove") {
    emit notifyConferenceRemoved(what.jid);
  } else if (what.op == "list") {
    for (const QJsonValue& v : answer.value("conferences").toArray()) {
      gui::ConferenceInfo c = fromJson(v.toObject(), signIn_.domain.toLower());
      c.creatorName = contactFor(c.creatorJid).name;
      listedSoFar_ << c;
    }
    // Parts gather in listedSoFar_ and one signal gives them together: a first part of 50 with
    // "more" set and a last one of 12 make a single list of 62.
    if (!more) {
      // Copied and cleared before the signal, so that a slot that asks for the list again starts
      // from an empty buffer.
      const gui::ConferenceInfoList all = listedSoFar_;
      listedSoFar_.clear();
      QStringList ids;
      for (const gui::ConferenceInfo& c : all) ids << idOf(c.jid);
      note(QString("conference list %1: %2").arg(all.size()).arg(ids.join(' ')));
      emit notifyConferenceList(all);
    }
  } else if (what.op == "materials") {
    emit notifyMaterialList(what.jid, materialsOf(answer.value("materials").toArray()));
  } else if (what.op == "delete") {
    // The service's list is asked for anew rather than edited here, so what is shown is what the
    // service holds.
    requestMaterialList(what.jid);
  } else if (what.op == "upload" || what.op == "download") {
    transferMaterial(what, QUrl(answer.value("url").toString()));
  }
}

void BridgeAgent::servicePush(const QJsonObject& push) {
  const QString op = push.value("op").toString();
  // A removal is handled first because it is read from the push itself, by id or jid, and needs no
  // "conference" record.
  if (op == "removed") {
    const QString jid = addressOf(push, signIn_.domain.toLower());
    conferenceOver(jid, QString());
    emit notifyConferenceRemoved(jid);
    return;
  }
  gui::ConferenceInfo c = fromJson(push.value("conference").toObject(), signIn_.domain.toLower());
  if (c.jid.isEmpty()) return;
  const gui::ContactInfo creator = contactFor(c.creatorJid);
  c.creatorName = creator.name;
  if (op == "invited") {
    note(QString("conference invitation %1 from %2").arg(idOf(c.jid), c.creatorJid));
    emit notifyIncomingConference(c, creator);
  }
  if (op == "updated" || op == "ended") {
    // updateConference measures a prolonging against running_.stop, so the end must follow each
    // change the service reports.
    if (idOf(c.jid) == idOf(running_.jid)) running_.stop = c.stop;
    emit notifyConferenceUpdated(true, c.jid, c);
  }
  // An end is both a change and a close: the new stop time goes out above, then the call and room
  // are left and the service's text is shown if the user was in the call.
  if (op == "ended") {
    note(QString("conference %1 ended").arg(idOf(c.jid)));
    conferenceOver(c.jid, push.value("text").toString());
  }
}

// running_ tells which conference was entered; this tells whether the user is in its call, either
// taken up by the engine or still being placed. After hanging up the result is empty although
// running_ and its chat room remain.
gui::ConferenceInfo BridgeAgent::runningConference() const {
  if (running_.jid.isEmpty()) return {};
  const QString address = idOf(running_.jid) + "@" + signIn_.domain.toLower();
  bool calling = callIdOf(address) != 0;
  for (const Placing& p : placing_) calling = calling || p.peer == address;
  return calling ? running_ : gui::ConferenceInfo();
}

void BridgeAgent::startConference(const QString& account, const gui::ConferenceInfo& conference) {
  if (!accountStore_) {
    StandInAgent::startConference(account, conference);
    return;
  }
  const QString id = idOf(conference.jid);
  // The service compares the password in the form the creator's client
  // stored it: scrambled with the conference's address as key.
  const QString key = id + "@" + signIn_.domain.toLower();
  const QString password = encodePassword(decodePassword(conference.password, conference.jid), key);
  note(QString("conference %1: entering").arg(id));
  // Nothing is entered yet: running_, the room and the call change in callConference, once the
  // service admits the user.
  askService("enter", {{"id", id}, {"password", password}}, {"enter", conference.jid, conference}, kEnterTimeoutMs);
}

void BridgeAgent::callConference(const gui::ConferenceInfo& conference, const QJsonObject& answer) {
  gui::ConferenceInfo entered = conference;
  const QJsonObject record = answer.value("conference").toObject();
  // Times and creator are taken from the service, while a topic the caller already has is kept.
  if (!record.isEmpty()) {
    const gui::ConferenceInfo listed = fromJson(record, signIn_.domain.toLower());
    entered.start = listed.start;
    entered.stop = listed.stop;
    entered.creatorJid = listed.creatorJid;
    if (entered.topic.isEmpty()) entered.topic = listed.topic;
  }
  // runningRoom() is built from running_, so the old room must be read and left before the new
  // conference is stored.
  const QString left = runningRoom();
  if (!left.isEmpty() && port_) port_->leaveRoom(left);
  running_ = entered;
  roomTexts_.clear();
  note(QString("conference %1 entered").arg(idOf(entered.jid)));
  emit notifyConferenceStarted(true, entered.jid, QString());
  // Its chat: the room's recent history first, then what its members write.
  if (port_) port_->enterRoom(runningRoom(), true);
  callConferenceAccount(entered);
}

// A video call to the conference's own account, where its focus takes it:
// the camera goes to the others and their pictures come back.
void BridgeAgent::callConferenceAccount(const gui::ConferenceInfo& conference) {
  gui::ContactInfo callee;
  callee.jid = idOf(conference.jid) + "@" + signIn_.domain.toLower();
  callee.name = conference.topic;
  placeCall(callee, true);
}

// Asked as a first entry is, so that the service admits the user again only
// while the conference runs.
void BridgeAgent::callRunningConferenceAgain() {
  if (running_.jid.isEmpty()) return;
  const QString id = idOf(running_.jid);
  const QString key = id + "@" + signIn_.domain.toLower();
  const QString password = encodePassword(decodePassword(running_.password, running_.jid), key);
  ServiceRequest what{"enter", running_.jid, running_};
  // Changes both outcomes: an answer places just the call, and a failure closes the running
  // conference instead of merely reporting that it was not entered.
  what.again = true;
  note(QString("conference %1: entering again").arg(id));
  askService("enter", {{"id", id}, {"password", password}}, what, kEnterTimeoutMs);
}

void BridgeAgent::conferenceOver(const QString& confJid, const QString& text) {
  // Does nothing for another conference or when none is held, so a second report of the same end
  // is harmless.
  if (running_.jid.isEmpty() || idOf(confJid) != idOf(running_.jid)) return;
  // The address and the call state both depend on running_, so they are read before it is cleared.
  const QString address = idOf(running_.jid) + "@" + signIn_.domain.toLower();
  const bool inCall = !runningConference().jid.isEmpty();
  if (port_) port_->leaveRoom(runningRoom());
  running_ = gui::ConferenceInfo();
  roomTexts_.clear();
  callAgain_ = false;
  // A user who had already hung up keeps no call to close and is not told of the end by a popup.
  if (!inCall) return;
  closeCall(address);
  if (!text.isEmpty()) emit showPopup(text, QStringLiteral("Information"));
}

// The server took the user out of the room with the session: entered again,
// its history asked from a little before the last text given, so that all
// written since comes, however much.
void BridgeAgent::reenterRunningRoom() {
  const QString room = runningRoom();
  if (room.isEmpty() || !port_) return;
  const QDateTime since = roomTexts_.since();
  roomTexts_.reenter();
  if (port_->enterRoomSince(room, since) != 0)
    note(QString("room %1 not entered again").arg(room));
  else
    note(QString("room %1 entered again").arg(room));
}

QString BridgeAgent::runningAccount() const {
  if (running_.jid.isEmpty()) return {};
  return idOf(running_.jid) + "@" + signIn_.domain.toLower();
}

QString BridgeAgent::runningRoom() const {
  if (running_.jid.isEmpty()) return {};
  return idOf(running_.jid) + "@conference." + signIn_.domain.toLower();
}

bool BridgeAgent::isRunningConference(const QString& jid) const {
  if (running_.jid.isEmpty() || idOf(jid) != idOf(running_.jid)) return false;
  // The domain has to match as well as the id, so the chat room's address, at conference.DOMAIN,
  // does not count as the conference.
  return bareAddress(jid).section('@', 1).compare(signIn_.domain, Qt::CaseInsensitive) == 0;
}

void BridgeAgent::inviteToConference(const QStringList& jids, bool flag) {
  if (!accountStore_) {
    StandInAgent::inviteToConference(jids, flag);
    return;
  }
  // Asks for the call, not for running_ alone: after hanging up, inviting makes a new conference
  // rather than adding people to the one left.
  const gui::ConferenceInfo running = runningConference();
  if (!running.jid.isEmpty()) {
    askService("invite", {{"id", idOf(running.jid)}, {"jids", QJsonArray::fromStringList(jids)}},
               {"invite", running.jid, running});
    return;
  }
  // No conference runs: one is made now with them invited, and entered.
  gui::ConferenceInfo c;
  QString id = QStringLiteral("agnt");
  // Nine random digits follow the prefix. The id is in lower case throughout, so idOf returns it
  // unchanged.
  for (int i = 0; i < 9; ++i) id += QChar('0' + QRandomGenerator::system()->bounded(10));
  QString password;
  for (int i = 0; i < 8; ++i) password += QChar('0' + QRandomGenerator::system()->bounded(10));
  c.jid = id + "@" + signIn_.domain.toLower();
  // The address must be complete first, as it is the key. startConference builds the same key from
  // it, so the password sent on entering equals the one stored here.
  c.password = encodePassword(password, c.jid);
  c.creatorJid = account_;
  c.participants = jids;
  c.start = QDateTime::currentDateTime();
  c.stop = c.start.addSecs(3600);
  ServiceRequest what{"create", c.jid, c};
  // On success serviceAnswered reports the creation and then calls startConference with this same
  // conference.
  what.thenEnter = true;
  askService("create", {{"conference", toJson(c)}}, what);
}

void BridgeAgent::askServiceSession() {
  // Cleared before asking, so that getSessionId does not give the id of an earlier sign-in while
  // the answer is awaited.
  serviceSession_.clear();
  if (accountStore_) askService("session", {}, {"session", QString(), {}});
}

void BridgeAgent::getSessionId(QString& sid) {
  if (!accountStore_) {
    StandInAgent::getSessionId(sid);
    return;
  }
  // Does not wait for the service: the id is empty until the answer to askServiceSession has come.
  sid = serviceSession_;
}

void BridgeAgent::requestConferenceList() {
  if (!accountStore_) {
    StandInAgent::requestConferenceList();
    return;
  }
  askService("list", {}, {"list", QString(), {}});
}

void BridgeAgent::createConference(const QString& account, const gui::ConferenceInfo& conference) {
  if (!accountStore_) {
    StandInAgent::createConference(account, conference);
    return;
  }
  askService("create", {{"conference", toJson(conference)}}, {"create", conference.jid, conference});
}

void BridgeAgent::updateConference(const gui::ConferenceInfo& conference) {
  if (!accountStore_) {
    StandInAgent::updateConference(conference);
    return;
  }
  // The running conference's end moved by half an hour: prolonged, which
  // its moderators may do too.
  const gui::ConferenceInfo running = runningConference();
  // Five seconds either way are allowed. With a stop of 15:00:00, a new one of 15:30:03 is 1803
  // seconds on, 3 from the half hour, and counts as a prolonging; 15:30:10 is 10 away and goes as
  // a full update.
  if (!running.jid.isEmpty() && idOf(running.jid) == idOf(conference.jid) && running.stop.isValid() &&
      qAbs(running.stop.secsTo(conference.stop) - kProlongSecs) <= 5) {
    // Just the id is sent, so other changed fields do not travel with it. Filed as "update", its
    // answer and failure are handled like those of a full update.
    askService("prolong", {{"id", idOf(conference.jid)}}, {"update", conference.jid, conference});
    return;
  }
  askService("update", {{"conference", toJson(conference)}}, {"update", conference.jid, conference});
}

void BridgeAgent::removeConference(const QString& account, const QString& confJid) {
  if (!accountStore_) {
    StandInAgent::removeConference(account, confJid);
    return;
  }
  // A call in the conference is not closed here or on the answer; the service's "removed" push
  // does that through conferenceOver.
  askService("remove", {{"id", idOf(confJid)}}, {"remove", confJid, {}});
}

void BridgeAgent::acceptConferenceInvitation(const QString& confJid, bool flag) {
  if (!accountStore_) {
    StandInAgent::acceptConferenceInvitation(confJid, flag);
    return;
  }
  // With the flag the conference is entered once accepted.
  gui::ConferenceInfo c;
  c.jid = confJid;
  ServiceRequest what{"accept", confJid, c};
  what.thenEnter = flag;
  askService("accept", {{"id", idOf(confJid)}}, what);
}

void BridgeAgent::declineConferenceInvitation(const QString& confJid) {
  if (!accountStore_) {
    StandInAgent::declineConferenceInvitation(confJid);
    return;
  }
  askService("decline", {{"id", idOf(confJid)}}, {"decline", confJid, {}});
}

void BridgeAgent::requestMaterialList(const QString& confJid) {
  if (!accountStore_) {
    StandInAgent::requestMaterialList(confJid);
    return;
  }
  askService("materials", {{"id", idOf(confJid)}}, {"materials", confJid, {}});
}

void BridgeAgent::deleteMaterial(const QString& confJid, const QString& materialId) {
  if (!accountStore_) {
    StandInAgent::deleteMaterial(confJid, materialId);
    return;
  }
  // The material is identified by its name, the same value materialsOf puts in fileLink.
  askService("delete", {{"id", idOf(confJid)}, {"name", materialId}}, {"delete", confJid, {}});
}

void BridgeAgent::uploadMaterial(const QString& confJid, const QString& filePath) {
  if (!accountStore_) {
    StandInAgent::uploadMaterial(confJid, filePath);
    return;
  }
  const QFileInfo file(filePath);
  if (!file.isFile() || !file.isReadable()) {
    later([this, filePath] {
      emit showPopup(QCoreApplication::translate("Agent", "The file %1 cannot be read").arg(filePath),
                     QStringLiteral("Error"));
    });
    return;
  }
  // The service is told the name and size alone; the path waits in the request until
  // transferMaterial opens the file, and is absolute so that it does not depend on the working
  // directory by then.
  ServiceRequest what{"upload", confJid, {}, file.absoluteFilePath()};
  askService("upload", {{"id", idOf(confJid)}, {"name", file.fileName()}, {"size", double(file.size())}}, what);
}

void BridgeAgent::downloadMaterial(const QString& confJid, const QString& link, const QString& savePath) {
  if (!accountStore_) {
    StandInAgent::downloadMaterial(confJid, link, savePath);
    return;
  }
  // Saved under a plain file name in the folder the user chose.
  const QFileInfo target(savePath);
  QString name = target.fileName();
  // Control characters, slashes and backslashes are taken out. If nothing usable remains, the name
  // comes from the link: "/home/u/docs/" with the link "slides.pdf" is saved as
  // "/home/u/docs/slides.pdf".
  name.remove(QRegularExpression("[\\x00-\\x1f/\\\\]"));
  if (name.isEmpty() || name == "." || name == "..") name = QFileInfo(link).fileName();
  ServiceRequest what{"download", confJid, {}, target.absolutePath() + "/" + name};
  askService("download", {{"id", idOf(confJid)}, {"name", link}}, what);
}

void BridgeAgent::transferMaterial(const ServiceRequest& what, const QUrl& url) {
  auto fail = [this](const QString& text) { emit showPopup(text, QStringLiteral("Error")); };
  // Only from and to the service of the server signed in to, over HTTPS.
  if (url.scheme() != "https" || url.host().toLower() != signIn_.domain.toLower()) {
    fail(noConferenceServiceText());
    return;
  }
  QNetworkRequest request(url);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  const QString ca = store_.value("engine.transport.tls.caFile").toString();
  if (!ca.isEmpty()) {
    // The configured certificates are added to the system's default ones, not put in their place.
    QList<QSslCertificate> trusted = tls.caCertificates();
    trusted << QSslCertificate::fromPath(ca);
    tls.setCaCertificates(trusted);
  }
  request.setSslConfiguration(tls);
  QNetworkReply* reply = nullptr;
  auto* source = new QFile(what.path);
  if (what.op == "upload") {
    if (!source->open(QIODevice::ReadOnly)) {
      delete source;
      fail(QCoreApplication::translate("Agent", "The file %1 cannot be read").arg(what.path));
      return;
    }
    request.setHeader(QNetworkRequest::ContentLengthHeader, source->size());
    reply = networkAccessManager()->put(request, source);
    // The upload reads from the file while it runs, so the file must live as long as the reply; as
    // its child it is deleted with it. Until then each early return has to delete it.
    source->setParent(reply);
  } else {
    // A download needs just the path, so this unopened file goes at once; the target is opened
    // when the data has arrived.
    delete source;
    reply = networkAccessManager()->get(request);
  }
  connect(reply, &QNetworkReply::finished, this, [this, reply, what, fail] {
    reply->deleteLater();
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Both are checked: a reply without a network error may still carry a status outside the 200s,
    // for example 302, where 302 / 100 is 3.
    if (reply->error() != QNetworkReply::NoError || code / 100 != 2) {
      // The server's own explanation is preferred, cut to 200 characters to fit a popup; without
      // one Qt's error text is shown.
      const QString said = QString::fromUtf8(reply->readAll()).trimmed().left(200);
      fail(QCoreApplication::translate("Agent", "The material could not be transferred: %1")
               .arg(said.isEmpty() ? reply->errorString() : said));
      return;
    }
    if (what.op == "upload") {
      requestMaterialList(what.jid);
      return;
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an existing file as it was. An empty material writes 0 bytes, which is not an error,
    // and is saved as an empty file.
    QSaveFile out(what.path);
    if (!out.open(QIODevice::WriteOnly) || out.write(reply->readAll()) < 0 || !out.commit())
      fail(QCoreApplication::translate("Agent", "The material could not be saved as %1").arg(what.path));
  });
}
