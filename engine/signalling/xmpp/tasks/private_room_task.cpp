/*
 * Takes each room from a first question to a settled entry, driven by the stanzas that arrive.
 * Enter sends a disco#info probe, HandleAnswer decides from its answer whether to send the entry,
 * and HandlePresence learns from our own presence whether the entry created the room. rooms_ holds
 * the progress by bare address and asked_ ties each request id to its room and purpose. An answer
 * acts only while both still know it, which is how Forget silences late ones.
 */
#include "engine/signalling/xmpp/tasks/private_room_task.h"

#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

namespace {

const std::string kNsMucUser = "http://jabber.org/protocol/muc#user";
const std::string kNsMucOwner = "http://jabber.org/protocol/muc#owner";
const std::string kNsData = "jabber:x:data";
const std::string kNsStanzas = "urn:ietf:params:xml:ns:xmpp-stanzas";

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

bool IsItemNotFound(const XmlElement* stanza) {
  const XmlElement* error = stanza->FirstNamed(QN_ERROR);
  // An error without this condition, or no error element at all, gives false, and the probe then
  // does not take the room for a missing one.
  return error && error->FirstNamed(QName(true, kNsStanzas, "item-not-found"));
}

}  // namespace

// The caller owns the result. The id has to be the one recorded in asked_, or the answer is not
// recognised.
XmlElement* MakePrivateRoomConfig(const Jid& room, const std::string& id) {
  XmlElement* iq = XmppTask::MakeIq(STR_SET, room.BareJid(), id);
  auto* query = new XmlElement(QName(true, kNsMucOwner, "query"), true);
  auto* form = new XmlElement(QName(true, kNsData, "x"), true);
  form->AddAttr(QN_TYPE, "submit");
  // FORM_TYPE tells the service which set of field names the form uses.
  AddField(form, "FORM_TYPE", "http://jabber.org/protocol/muc#roomconfig");
  AddField(form, "muc#roomconfig_membersonly", "1");
  AddField(form, "muc#roomconfig_publicroom", "0");
  AddField(form, "muc#roomconfig_persistentroom", "0");
  query->AddElement(form);
  iq->AddElement(query);
  return iq;
}

// Walks every matching element and every status in it, joining the codes with single spaces;
// HandlePresence relies on that separator.
std::string RoomStatusCodes(const XmlElement* presence) {
  std::string codes;
  if (!presence) return codes;
  for (const XmlElement* x = presence->FirstNamed(QnMucUserX()); x;
       x = x->NextNamed(QnMucUserX())) {
    for (const XmlElement* s = x->FirstNamed(QnMucUserStatus()); s;
         s = s->NextNamed(QnMucUserStatus())) {
      if (!codes.empty()) codes += ' ';
      codes += s->Attr(QN_CODE);
    }
  }
  return codes;
}

bool IsMembersOnly(const XmlElement* info) {
  // A result without a disco#info query therefore counts as an open room.
  if (!info) return false;
  for (const XmlElement* f = info->FirstNamed(QN_DISCO_FEATURE); f;
       f = f->NextNamed(QN_DISCO_FEATURE))
    if (f->Attr(QN_VAR) == "muc_membersonly") return true;
  return false;
}

void PrivateRoomTask::Send(const std::string& room, Ask ask) {
  // The counter is not reset when a room is entered again, so an answer to an earlier question
  // cannot match a newer one. With task id "7" the ids run "7-1", "7-2".
  const std::string id = task_id() + "-" + std::to_string(++next_);
  // Recorded before sending, so the answer finds its entry however soon it comes.
  asked_[id] = Asked{room, ask};
  std::unique_ptr<XmlElement> iq;
  if (ask == kForm) {
    iq.reset(MakePrivateRoomConfig(Jid(room), id));
  } else {
    iq.reset(MakeIq(STR_GET, Jid(room), id));
    iq->AddElement(new XmlElement(QN_DISCO_INFO_QUERY, true));
  }
  SendStanza(iq.get());
}

void PrivateRoomTask::SendEntry(Room& room) {
  // HandlePresence ignores a room until this is set, so it is set before the presence goes out.
  room.entered = true;
  SignalEnter(room.occupant);
  std::unique_ptr<XmlElement> presence(makeEntry_(room.occupant));
  if (presence) SendStanza(presence.get());
}

void PrivateRoomTask::Enter(const Jid& occupant) {
  const std::string bare = occupant.BareJid().Str();
  // Entering again starts afresh: the old flags go, and so do the questions still open for this
  // room.
  Forget(occupant);
  rooms_[bare].occupant = occupant;
  Send(bare, kProbe);
}

// Accepts an occupant address as well as a room's, since only the bare part is used.
void PrivateRoomTask::Forget(const Jid& room) {
  const std::string bare = room.BareJid().Str();
  rooms_.erase(bare);
  for (auto it = asked_.begin(); it != asked_.end();)
    it = it->second.room == bare ? asked_.erase(it) : std::next(it);
}

bool PrivateRoomTask::HandleStanza(const XmlElement* stanza) {
  if (stanza->ElementName() == QN_PRESENCE) return HandlePresence(stanza);
  if (stanza->ElementName() == QN_IQ) return HandleAnswer(stanza);
  return false;
}

// Acts on the first presence of our own after the entry. Once self is set, later ones are passed
// over and the room stays listed until Forget or Enter.
bool PrivateRoomTask::HandlePresence(const XmlElement* stanza) {
  Jid from(stanza->Attr(QN_FROM));
  if (!from.IsValid()) return false;
  auto it = rooms_.find(from.BareJid().Str());
  // Only our own occupant address speaks for our entry.
  if (it == rooms_.end() || !it->second.entered || it->second.self ||
      !(it->second.occupant == from))
    return false;
  const std::string type = stanza->Attr(QN_TYPE);
  if (type == STR_ERROR || type == STR_UNAVAILABLE) {
    // The entry failed or ended before it was confirmed. Answers still to come find no room and
    // change nothing.
    rooms_.erase(it);
    return false;
  }
  it->second.self = true;
  // The added spaces make the search match whole codes: "110 201" becomes " 110 201 " and contains
  // " 201 ", while a code such as 1201 would not match.
  it->second.created = (" " + RoomStatusCodes(stanza) + " ").find(" 201 ") != std::string::npos;
  // Someone made the room between our question and our entry: our form is
  // refused, and the room is kept only when it is members-only.
  if (!it->second.created) Send(it->first, kCheck);
  // Only looks: the room's other handlers see the presence too.
  return false;
}

bool PrivateRoomTask::HandleAnswer(const XmlElement* stanza) {
  auto it = asked_.find(stanza->Attr(QN_ID));
  if (it == asked_.end()) return false;
  const Jid room(it->second.room);
  if (!MatchResponseIq(stanza, room, it->first)) return false;
  const std::string type = stanza->Attr(QN_TYPE);
  if (type != STR_RESULT && type != STR_ERROR) return false;
  const Ask ask = it->second.ask;
  // Each question is answered once. The room and the purpose were copied first, because erasing
  // invalidates the iterator.
  asked_.erase(it);
  auto r = rooms_.find(room.Str());
  if (r == rooms_.end()) return false;
  const bool result = type == STR_RESULT;
  switch (ask) {
    case kProbe:
      if (!result && IsItemNotFound(stanza)) {
        // No such room: ours, configured right behind the entry.
        SendEntry(r->second);
        Send(room.Str(), kForm);
      } else if (result && !IsMembersOnly(stanza->FirstNamed(QN_DISCO_INFO_QUERY))) {
        // Erased before the signal, so a handler that enters the same room again does not lose its
        // new entry.
        rooms_.erase(r);
        SignalRoomAvoided(room);
      } else {
        // Members-only, or a room the service does not describe to us:
        // entered as it is.
        SendEntry(r->second);
      }
      break;
    // A refused form matters only in a room our entry created. In one made by someone else the
    // refusal is expected, and the kCheck question decides.
    case kForm:
      if (result)
        SignalRoomConfigured(room);
      else if (r->second.created)
        SignalRoomRefused(room);
      break;
    case kCheck:
      // Stricter than the probe: we are already inside, so an error is treated like an open room.
      if (!result || !IsMembersOnly(stanza->FirstNamed(QN_DISCO_INFO_QUERY)))
        SignalRoomRefused(room);
      break;
  }
  // A peek: an answer of either type goes no further anyway.
  return false;
}

}  // namespace xmpp
