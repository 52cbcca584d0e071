#include "engine/signalling/xmpp/tasks/private_room_task.h"

#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

namespace {

const std::string kNsMucUser = "http://jabber.org/protocol/muc#user";
const std::string kNsMucOwner = "http://jabber.org/protocol/muc#owner";
const std::string kNsData = "jabber:x:data";

const QName& QnMucUserX() {
  static const QName* q = new QName(true, kNsMucUser, "x");
  return *q;
}
const QName& QnMucUserStatus() {
  static const QName* q = new QName(true, kNsMucUser, "status");
  return *q;
}

void AddField(XmlElement* form, const std::string& var, const std::string& value) {
  auto* field = new XmlElement(QName(true, kNsData, "field"));
  field->AddAttr(QN_VAR, var);
  auto* v = new XmlElement(QName(true, kNsData, "value"));
  v->SetBodyText(value);
  field->AddElement(v);
  form->AddElement(field);
}

}  // namespace

XmlElement* MakePrivateRoomConfig(const Jid& room, const std::string& id) {
  XmlElement* iq = XmppTask::MakeIq(STR_SET, room.BareJid(), id);
  auto* query = new XmlElement(QName(true, kNsMucOwner, "query"), true);
  auto* form = new XmlElement(QName(true, kNsData, "x"), true);
  form->AddAttr(QN_TYPE, "submit");
  AddField(form, "FORM_TYPE", "http://jabber.org/protocol/muc#roomconfig");
  AddField(form, "muc#roomconfig_membersonly", "1");
  AddField(form, "muc#roomconfig_publicroom", "0");
  AddField(form, "muc#roomconfig_persistentroom", "0");
  query->AddElement(form);
  iq->AddElement(query);
  return iq;
}

std::string RoomStatusCodes(const XmlElement* presence) {
  std::string codes;
  if (!presence) return codes;
  for (const XmlElement* x = presence->FirstNamed(QnMucUserX()); x; x = x->NextNamed(QnMucUserX())) {
    for (const XmlElement* s = x->FirstNamed(QnMucUserStatus()); s; s = s->NextNamed(QnMucUserStatus())) {
      if (!codes.empty()) codes += ' ';
      codes += s->Attr(QN_CODE);
    }
  }
  return codes;
}

void PrivateRoomTask::Expect(const Jid& occupant) { expected_[occupant.BareJid().Str()] = occupant; }

void PrivateRoomTask::Forget(const Jid& room) {
  const std::string bare = room.BareJid().Str();
  expected_.erase(bare);
  for (auto it = forms_.begin(); it != forms_.end();) it = it->second == bare ? forms_.erase(it) : std::next(it);
}

bool PrivateRoomTask::HandleStanza(const XmlElement* stanza) {
  if (stanza->ElementName() == QN_PRESENCE) return HandlePresence(stanza);
  if (stanza->ElementName() == QN_IQ) return HandleAnswer(stanza);
  return false;
}

bool PrivateRoomTask::HandlePresence(const XmlElement* stanza) {
  Jid from(stanza->Attr(QN_FROM));
  if (!from.IsValid()) return false;
  auto it = expected_.find(from.BareJid().Str());
  // Only our own occupant address speaks for our entry.
  if (it == expected_.end() || !(it->second == from)) return false;
  const std::string type = stanza->Attr(QN_TYPE);
  const std::string codes = " " + RoomStatusCodes(stanza) + " ";
  const bool created = type.empty() && codes.find(" 201 ") != std::string::npos;
  expected_.erase(it);
  if (created) {
    const std::string id = task_id() + "-" + std::to_string(++next_);
    forms_[id] = from.BareJid().Str();
    std::unique_ptr<XmlElement> iq(MakePrivateRoomConfig(from, id));
    SendStanza(iq.get());
  }
  // Only looks: the room's other handlers see the presence too.
  return false;
}

bool PrivateRoomTask::HandleAnswer(const XmlElement* stanza) {
  auto it = forms_.find(stanza->Attr(QN_ID));
  if (it == forms_.end()) return false;
  Jid room(it->second);
  if (!MatchResponseIq(stanza, room, it->first)) return false;
  const std::string type = stanza->Attr(QN_TYPE);
  if (type != STR_RESULT && type != STR_ERROR) return false;
  forms_.erase(it);
  if (type == STR_RESULT) SignalRoomConfigured(room);
  else SignalRoomRefused(room);
  // A peek: an answer of either type goes no further anyway.
  return false;
}

}  // namespace xmpp
