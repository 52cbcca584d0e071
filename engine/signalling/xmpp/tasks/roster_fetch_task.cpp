#include "engine/signalling/xmpp/tasks/roster_fetch_task.h"

#include "engine/signalling/xmpp/stream/xmpp_client.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

namespace {
const QName& QnMucUserX() {
  static const QName* q = new QName(true, "http://jabber.org/protocol/muc#user", "x");
  return *q;
}
const QName& QnMucUserItem() {
  static const QName* q = new QName(true, "http://jabber.org/protocol/muc#user", "item");
  return *q;
}
const QName& QnRole() {
  static const QName* q = new QName(true, std::string(), "role");
  return *q;
}
const QName& QnOccupantId() {
  static const QName* q = new QName(true, "urn:xmpp:occupant-id:0", "occupant-id");
  return *q;
}
const QName& QnAddresses() {
  static const QName* q = new QName(true, "http://jabber.org/protocol/address", "addresses");
  return *q;
}
const QName& QnAddress() {
  static const QName* q = new QName(true, "http://jabber.org/protocol/address", "address");
  return *q;
}
const QName& QnDelay() {
  static const QName* q = new QName(true, "urn:xmpp:delay", "delay");
  return *q;
}
const QName& QnDelayX() {
  static const QName* q = new QName(true, "jabber:x:delay", "x");
  return *q;
}
const QName& QnIdAttr() {
  static const QName* q = new QName(true, std::string(), "id");
  return *q;
}

// The bare address of a text, empty when it holds none with a user part.
std::string BareOf(const std::string& text) {
  if (text.empty()) return std::string();
  Jid jid(text);
  return jid.IsValid() && !jid.Node().empty() ? jid.BareJid().Str() : std::string();
}
}  // namespace

std::vector<RosterItem> ParseRosterItems(const XmlElement* query) {
  std::vector<RosterItem> items;
  if (!query) return items;
  for (const XmlElement* e = query->FirstNamed(QN_ROSTER_ITEM); e; e = e->NextNamed(QN_ROSTER_ITEM)) {
    Jid jid(e->Attr(QN_JID));
    if (!jid.IsValid() || jid.Node().empty()) continue;
    RosterItem item;
    item.jid = jid.BareJid();
    item.name = e->Attr(QN_NAME);
    item.subscription = e->HasAttr(QN_SUBSCRIPTION) ? e->Attr(QN_SUBSCRIPTION) : std::string("none");
    item.asking = e->Attr(QN_ASK) == "subscribe";
    items.push_back(item);
  }
  return items;
}

bool IsOwnRosterPush(const XmlElement* stanza, const Jid& own) {
  if (!XmppTask::MatchRequestIq(stanza, STR_SET, QN_ROSTER_QUERY)) return false;
  if (!stanza->HasAttr(QN_FROM)) return true;
  Jid from(stanza->Attr(QN_FROM));
  if (!from.IsValid()) return false;
  return from == own.BareJid() || from == Jid(std::string(), own.Domain(), std::string());
}

int RosterFetchTask::ProcessStart() {
  std::unique_ptr<XmlElement> iq(MakeIq(STR_GET, JID_EMPTY, task_id()));
  iq->AddElement(new XmlElement(QN_ROSTER_QUERY, true));
  if (SendStanza(iq.get()) != XMPP_RETURN_OK) return STATE_ERROR;
  return STATE_RESPONSE;
}

bool RosterFetchTask::HandleStanza(const XmlElement* stanza) {
  if (!MatchResponseIq(stanza, JID_EMPTY, task_id())) return false;
  const std::string& type = stanza->Attr(QN_TYPE);
  if (type != STR_RESULT && type != STR_ERROR) return false;
  answered_ = true;
  if (type == STR_RESULT) {
    for (const RosterItem& item : ParseRosterItems(stanza->FirstNamed(QN_ROSTER_QUERY))) SignalRosterItem(item);
    SignalRosterEnd();
  }
  Wake();
  return true;
}

bool RosterPushTask::HandleStanza(const XmlElement* stanza) {
  if (!GetClient() || !IsOwnRosterPush(stanza, GetClient()->jid())) return false;
  for (const RosterItem& item : ParseRosterItems(stanza->FirstNamed(QN_ROSTER_QUERY))) SignalRosterItem(item);
  // Only looks: a waiting contact task or the answer task takes it.
  return false;
}

bool RosterPushAnswerTask::HandleStanza(const XmlElement* stanza) {
  if (!GetClient() || !IsOwnRosterPush(stanza, GetClient()->jid())) return false;
  std::unique_ptr<XmlElement> result(MakeIqResult(stanza));
  SendStanza(result.get());
  return true;
}

bool RoomRoleTask::HandleStanza(const XmlElement* stanza) {
  if (stanza->ElementName() == QN_MESSAGE) {
    Peek(stanza);
    return false;
  }
  if (stanza->ElementName() != QN_PRESENCE) return false;
  const XmlElement* x = stanza->FirstNamed(QnMucUserX());
  const std::string& from = stanza->Attr(QN_FROM);
  if (from.empty()) return false;
  // A refused entry brings no history: the one awaited for it ends.
  if (stanza->Attr(QN_TYPE) == STR_ERROR) {
    auto room = rooms_.find(Jid(from).BareJid().Str());
    if (room != rooms_.end() && room->second.self == Jid(from) && room->second.histories > 0)
      --room->second.histories;
    return false;
  }
  if (!x) return false;
  // Only occupants of a room we are in speak for their role.
  Jid member(from);
  if (member.Resource().empty()) return false;
  auto room = rooms_.find(member.BareJid().Str());
  if (room == rooms_.end()) return false;
  const XmlElement* item = x->FirstNamed(QnMucUserItem());
  const bool gone = stanza->Attr(QN_TYPE) == STR_UNAVAILABLE;
  bool moderator = item && item->Attr(QnRole()) == "moderator" && !gone;
  moderators_[member.Str()] = moderator;
  // A nickname change is the old one's leaving, then the new one's entry.
  if (gone) {
    room->second.occupants.erase(member.Str());
  } else {
    const std::string real = item ? BareOf(item->Attr(QN_JID)) : std::string();
    room->second.occupants[member.Str()] = real;
    const XmlElement* id = stanza->FirstNamed(QnOccupantId());
    if (id && !real.empty() && !id->Attr(QnIdAttr()).empty()) {
      auto known = room->second.ids.emplace(id->Attr(QnIdAttr()), real);
      if (!known.second && known.first->second != real) known.first->second.clear();
    }
  }
  // Only looks: the presence goes on to the other handlers.
  return false;
}

void RoomRoleTask::Peek(const XmlElement* message) {
  if (message->Attr(QN_TYPE) != "groupchat") return;
  auto room = rooms_.find(Jid(message->Attr(QN_FROM)).BareJid().Str());
  // The subject closes the history the room gives on entry.
  if (room != rooms_.end() && message->FirstNamed(QN_SUBJECT) && !message->FirstNamed(QN_BODY) &&
      room->second.histories > 0)
    --room->second.histories;
}

void RoomRoleTask::Join(const Jid& room) {
  // Entered again before the last entry's history ended (the call and the
  // conference's chat enter one room): the room answers each entry with its
  // history and subject, so the history lasts until the last subject.
  auto it = rooms_.find(room.BareJid().Str());
  if (it != rooms_.end() && it->second.histories > 0 && it->second.self == room) {
    ++it->second.histories;
    return;
  }
  // A new entry: a new history, new occupants.
  Room& entered = rooms_[room.BareJid().Str()] = Room();
  entered.self = room;
}

void RoomRoleTask::Leave(const Jid& room) {
  const std::string bare = room.BareJid().Str();
  rooms_.erase(bare);
  for (auto it = moderators_.begin(); it != moderators_.end();)
    it = Jid(it->first).BareJid().Str() == bare ? moderators_.erase(it) : std::next(it);
}

bool RoomRoleTask::IsModerator(const Jid& member) const {
  if (!rooms_.count(member.BareJid().Str())) return false;
  auto it = moderators_.find(member.Str());
  return it != moderators_.end() && it->second;
}

Jid RoomRoleTask::RealSender(const XmlElement* message) const {
  if (!message) return Jid();
  Jid from(message->Attr(QN_FROM));
  auto room = rooms_.find(from.BareJid().Str());
  if (from.Resource().empty() || room == rooms_.end()) return Jid();
  const bool delayed = message->FirstNamed(QnDelay()) || message->FirstNamed(QnDelayX());
  if (!delayed || room->second.histories == 0) {
    auto it = room->second.occupants.find(from.Str());
    return it == room->second.occupants.end() || it->second.empty() ? Jid() : Jid(it->second);
  }
  // History: the holder of the nickname now need not be its writer. A room
  // that stamps occupant ids strips a writer's own, so its id decides; an
  // "ofrom" address, which a writer may put in its own text and a room may
  // keep, counts only without one, and every one must name one writer.
  if (const XmlElement* id = message->FirstNamed(QnOccupantId())) {
    auto it = room->second.ids.find(id->Attr(QnIdAttr()));
    return it != room->second.ids.end() && !it->second.empty() ? Jid(it->second) : Jid();
  }
  std::string real;
  bool split = false;
  for (const XmlElement* a = message->FirstNamed(QnAddresses()); a; a = a->NextNamed(QnAddresses()))
    for (const XmlElement* e = a->FirstNamed(QnAddress()); e; e = e->NextNamed(QnAddress())) {
      if (e->Attr(QN_TYPE) != "ofrom") continue;
      const std::string bare = BareOf(e->Attr(QN_JID));
      if (bare.empty() || (!real.empty() && bare != real)) split = true;
      real = bare;
    }
  return split || real.empty() ? Jid() : Jid(real);
}

}  // namespace xmpp
