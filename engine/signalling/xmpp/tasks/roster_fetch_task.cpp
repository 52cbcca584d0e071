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
  if (stanza->ElementName() != QN_PRESENCE) return false;
  const XmlElement* x = stanza->FirstNamed(QnMucUserX());
  const std::string& from = stanza->Attr(QN_FROM);
  if (!x || from.empty()) return false;
  // Only occupants of a room we are in speak for their role.
  Jid member(from);
  if (member.Resource().empty() || !rooms_.count(member.BareJid().Str())) return false;
  const XmlElement* item = x->FirstNamed(QnMucUserItem());
  bool moderator = item && item->Attr(QnRole()) == "moderator" && stanza->Attr(QN_TYPE) != STR_UNAVAILABLE;
  moderators_[member.Str()] = moderator;
  // Only looks: the presence goes on to the other handlers.
  return false;
}

void RoomRoleTask::Join(const Jid& room) { rooms_.insert(room.BareJid().Str()); }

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

}  // namespace xmpp
