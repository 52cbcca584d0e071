// Presence, contacts, text messages, custom data and chat rooms.

#include <strings.h>

#include <cstring>

#include "engine/base/text/base64.h"
#include "engine/signalling/xmpp/base/xmpp_log.h"
#include "engine/signalling/xmpp/engine/engine_tasks.h"
#include "engine/signalling/xmpp/engine/xmpp_engine_messages.h"
#include "engine/signalling/xmpp/engine/xmpp_signalling_engine.h"
#include "engine/signalling/xmpp/engine/xmpp_uri.h"
#include "engine/signalling/xmpp/tasks/message_tasks.h"
#include "engine/signalling/xmpp/tasks/presence_tasks.h"
#include "engine/signalling/xmpp/tasks/private_room_task.h"
#include "engine/signalling/xmpp/tasks/roster_fetch_task.h"

namespace Norvan {

using xmpp::Status;
using xmpp::XmppLog;

// Matches on the bare address, so every resource of a contact leads to the same record. The
// pointer stays owned by m_contacts; null means there is no record.
ContactItem* NorvanXmppWrapper::FindContact(const xmpp::Jid& jid) {
    for (auto& c : m_contacts)
        if (c->jid.BareEquals(jid)) return c.get();
    return nullptr;
}

// Returns an existing record unchanged, so show and subscriptionEvent count only when a record is
// created. The record keeps the address as given, resource included.
ContactItem* NorvanXmppWrapper::EnsureContact(const xmpp::Jid& jid, int32_t show, bool subscriptionEvent) {
    if (ContactItem* c = FindContact(jid)) return c;
    auto item = std::make_unique<ContactItem>();
    item->jid = jid;
    item->show = show;
    // A contact first seen through a subscription has no roster name yet, so its address stands in
    // until OnRosterItem brings one.
    if (subscriptionEvent) item->rosterName = jid.Str();
    // Records are held by unique_ptr, so pointers handed out earlier stay good when the vector
    // grows.
    m_contacts.push_back(std::move(item));
    return m_contacts.back().get();
}

// Splits the address into bare part and resource and queues the callback as a task on m_tm. The
// lambda owns copies of both strings, so the pointers given to OnUserNotify hold only for that
// call.
void NorvanXmppWrapper::sendUserEvent(int32_t state, const xmpp::Jid& jid) {
    if (!m_notify) return;
    std::string uri = jid.BareJid().Str();
    std::string resource = jid.Resource();
    m_tm->AddTask(new NotifyTask("XmppUserNotifyTask", this, [this, state, uri, resource] {
                      // Checked again because the receiver can be cleared between queueing and
                      // running the task.
                      if (m_notify) m_notify->OnUserNotify(this, state, uri.c_str(), resource.c_str());
                  }),
                  0, true);
}

// Adds the sign-in check that SetLocalPresence leaves out, so the engine itself can call that one
// in other states.
int32_t NorvanXmppWrapper::SetMyPresence(int32_t state, const char* status) {
    if (!registered()) return kSignWrongState;
    return SetLocalPresence(state, status);
}

// Translates the API state into an XMPP show, for example eus_BUSY into SHOW_DND, and hands the
// finished Status to MSG_PRESENCE. An unknown state returns before anything is built or sent.
int32_t NorvanXmppWrapper::SetLocalPresence(int32_t state, const char* text) {
    int show;
    switch (state) {
        case eus_ONLINE: show = Status::SHOW_ONLINE; break;
        case eus_BUSY: show = Status::SHOW_DND; break;
        case eus_IDLE: show = Status::SHOW_XA; break;
        case eus_OFFLINE: show = Status::SHOW_OFFLINE; break;
        case kUserAway: show = Status::SHOW_AWAY; break;
        case kUserChatty: show = Status::SHOW_CHAT; break;
        default: return kSignBadArgument;
    }
    Status s;
    // Without a client the address stays unset; HandleContactMessage then drops the presence,
    // though kSignOk is still returned.
    if (client()) s.jid = client()->jid();
    s.priority = 0;
    s.show = show;
    if (text) s.status = text;
    s.available = state != 3;
    s.know_capabilities = true;
    s.voice = true;
    s.own_caps_node = true;
    s.share = false;
    s.caps_version = "1.0.0.66";
    OnMessage(MSG_PRESENCE, Payload(s));
    return kSignOk;
}

// kSignOk here means only that the request was handed on. The roster change and the subscription
// are both started under MSG_ADD_CONTACT, and their outcome arrives later through the roster and
// subscription handlers.
int32_t NorvanXmppWrapper::AddContact(const char* uri) {
    if (!uri) return kSignBadArgument;
    if (!registered()) return kSignWrongState;
    OnMessage(MSG_ADD_CONTACT, Payload(xmpp::Jid(StripXmppPrefix(uri))));
    return kSignOk;
}

int32_t NorvanXmppWrapper::RemoveContact(const char* uri) {
    if (!uri) return kSignBadArgument;
    if (!registered()) return kSignWrongState;
    OnMessage(MSG_REMOVE_CONTACT, Payload(xmpp::Jid(StripXmppPrefix(uri))));
    return kSignOk;
}

// One entry point for both answers to a subscription request. Allowing also asks for the peer's
// presence in return, while refusing sends the refusal alone.
int32_t NorvanXmppWrapper::AuthorizeContact(const char* uri, bool allow) {
    if (!uri) return kSignBadArgument;
    if (!registered()) return kSignWrongState;
    OnMessage(allow ? MSG_AUTHORIZE : MSG_REFUSE, Payload(xmpp::Jid(StripXmppPrefix(uri))));
    return kSignOk;
}

int32_t NorvanXmppWrapper::UpdateContactInfo(const char* uri) {
    if (!registered()) return kSignWrongState;
    if (!uri) return kSignBadArgument;
    xmpp::Jid jid(StripXmppPrefix(uri));
    // The record is made before the probe goes out, under the bare address because the probe asks
    // about the contact and not about one resource.
    EnsureContact(jid.BareJid(), Status::SHOW_OFFLINE);
    OnMessage(MSG_UPDATE_CONTACT, Payload(jid));
    return kSignOk;
}

int32_t NorvanXmppWrapper::SetContactInfo(const char*, const char*, const char*) { return kSignWrongState; }

namespace {
// Named strings rather than temporaries, because GetContactInfo keeps a pointer to the chosen one
// until it copies the text.
const std::string kAsking = "subscribe", kNone;
}  // namespace

// On entry length is the size of the buffer, on return the number of characters written without
// the final zero. With "Alice" stored and a length of 4, the caller gets "Ali" and 3; a cut is not
// reported as an error.
int32_t NorvanXmppWrapper::GetContactInfo(const char* uri, const char* key, char* value, uint64_t* length) {
    if (!uri || !value || !length || *length == 0) return kSignBadArgument;
    // Cleared first, so an unknown contact or key leaves an empty string instead of old buffer
    // contents.
    value[0] = 0;
    ContactItem* c = FindContact(xmpp::Jid(StripXmppPrefix(uri)));
    if (!c) return kSignBadArgument;
    const std::string* text = nullptr;
    // Keys are compared without regard to case. A null key matches none of them and ends in
    // kSignWrongState.
    if (key && strcasecmp(key, "ROSTER_NAME") == 0) text = &c->rosterName;
    else if (key && strcasecmp(key, "ROSTER_GROUP") == 0) text = &c->rosterGroup;
    else if (key && strcasecmp(key, ci_PRESENCE_TEXT) == 0)
      text = &c->presenceText;
    else if (key && strcasecmp(key, "CLIENT_NAME") == 0) text = &c->clientName;
    else if (key && strcasecmp(key, "CLIENT_VERSION") == 0) text = &c->clientVersion;
    else if (key && strcasecmp(key, "ROSTER_SUBSCRIPTION") == 0) text = &c->rosterSubscription;
    else if (key && strcasecmp(key, "ROSTER_ASK") == 0) text = c->rosterAsking ? &kAsking : &kNone;
    else return kSignWrongState;
    // Cut to the buffer, always terminated.
    size_t n = std::min<size_t>(text->size(), static_cast<size_t>(*length - 1));
    std::memcpy(value, text->data(), n);
    value[n] = 0;
    *length = n;
    return kSignOk;
}

int32_t NorvanXmppWrapper::SendTextMessage(const char* uri, const char* text) {
    if (!registered()) return kSignWrongState;
    if (!uri || !text) return kSignBadArgument;
    OnMessage(MSG_TEXT, Payload(TextMessage{xmpp::Jid(StripXmppPrefix(uri)), m_config.displayName, text}));
    return kSignOk;
}

// The bytes are base64 encoded because they travel inside an XML stanza. The message is addressed
// to the fixed resource "norvan", not to the bare address.
int32_t NorvanXmppWrapper::SendCustomData(const char* uri, const char* type, const void* data, uint64_t length) {
    if (!registered()) return kSignWrongState;
    if (!uri || !type || !data || length == 0) return kSignBadArgument;
    xmpp::CustomDataSend item{xmpp::Jid(std::string(uri) + "/norvan"), type,
                              Norvan::base64::Base64::encodeFromArray(data, static_cast<size_t>(length))};
    // Goes through Post, where the other requests here call OnMessage directly, so the sign-in
    // state is checked once more when the message is handled.
    Post(MSG_CUSTOM_DATA, Payload(item));
    return kSignOk;
}

// Hands out the oldest queued item of a contact. Both lengths are buffer sizes on entry; on
// success they become the sizes written, and on kSignBufferTooSmall they tell what the item needs
// so the caller can try again.
int32_t NorvanXmppWrapper::RecvCustomData(const char* uri, char* nameBuffer, uint64_t* nameLength,
                                          void* dataBuffer, uint64_t* dataLength) {
  if (!registered()) return kSignWrongState;
  if (!uri || !nameBuffer || !nameLength || !dataBuffer || !dataLength || *nameLength == 0 ||
      *dataLength == 0)
    return kSignBadArgument;
  ContactItem* c = FindContact(xmpp::Jid(StripXmppPrefix(uri)));
  if (!c) return kSignBadArgument;
  // An empty queue gives kSignWrongState, which separates "nothing waiting" from an unknown
  // contact.
  if (c->customData.empty()) return kSignWrongState;
  const CustomData& item = c->customData.front();
  // The name needs one byte more for its final zero, the data does not. The data size compared is
  // that of the base64 text: 10 bytes are held as 16 characters, so a 10-byte buffer is turned
  // down and told 16.
  if (*nameLength > item.type.size() && *dataLength >= item.data.size()) {
    std::memcpy(nameBuffer, item.type.c_str(), item.type.size() + 1);
    *nameLength = item.type.size();
    std::vector<char> bytes;
    Norvan::base64::Base64::decodeArray(item.data, bytes);
    // The decoded size is checked too before the copy, so the copy itself never depends on how the
    // encoded and decoded sizes relate.
    if (bytes.size() > *dataLength) {
      *dataLength = bytes.size();
      return kSignBufferTooSmall;
    }
    if (!bytes.empty()) std::memcpy(dataBuffer, bytes.data(), bytes.size());
    *dataLength = bytes.size();
    // Removed only after both copies, since item refers to this entry. Every earlier return leaves
    // it queued for the next call.
    c->customData.pop_front();
    return kSignOk;
  }
  *nameLength = item.type.size();
  *dataLength = item.data.size();
  return kSignBufferTooSmall;
}

// Builds the occupant address: room R with user "ann" gives "R/ann". Entering and leaving must use
// the same form, or the leave would name another occupant.
std::string NorvanXmppWrapper::RoomJid(const char* room) const { return std::string(room) + "/" + m_config.user; }

int32_t NorvanXmppWrapper::EnterChatRoom(tiChatRoomNotify* notify, const char* room, int32_t history) {
    if (!notify || !room || !*room) return kSignBadArgument;
    // One receiver serves all rooms. A second, different one is refused while the first is set;
    // entering more rooms with the same one is fine.
    if (m_chatNotify && m_chatNotify != notify) return kSignBadArgument;
    if (!registered()) return kSignWrongState;
    // Set before the entry is sent, because OnTextMessage drops room messages while there is no
    // receiver.
    m_chatNotify = notify;
    OnMessage(MSG_ENTER_CHAT, Payload(EnterChat{xmpp::Jid(RoomJid(room)), history}));
    return kSignOk;
}

// Has the same checks and shared receiver as EnterChatRoom, but asks for no history and sets
// makePrivate, which sends MSG_ENTER_CHAT to m_privateRooms when that exists.
int32_t NorvanXmppWrapper::EnterPrivateChatRoom(tiChatRoomNotify* notify, const char* room) {
    if (!notify || !room || !*room) return kSignBadArgument;
    if (m_chatNotify && m_chatNotify != notify) return kSignBadArgument;
    if (!registered()) return kSignWrongState;
    m_chatNotify = notify;
    EnterChat entry{xmpp::Jid(RoomJid(room)), 0};
    entry.makePrivate = true;
    OnMessage(MSG_ENTER_CHAT, Payload(entry));
    return kSignOk;
}

// The presence that enters a room says online whatever show the user has set through
// SetMyPresence.
Status NorvanXmppWrapper::RoomEntryStatus() {
    Status s;
    if (xmpp::XmppClient* c = client()) s.jid = c->jid();
    s.priority = 0;
    s.show = Status::SHOW_ONLINE;
    s.available = true;
    return s;
}

// Entering a room is a presence sent directly to the occupant address, with the wanted history
// attached. Used for ordinary rooms, and for private ones when m_privateRooms is not there.
void NorvanXmppWrapper::SendRoomEntry(const xmpp::Jid& room, int32_t history) {
    xmpp::XmppClient* c = client();
    if (!c) return;
    // Comes before the send, so m_roles has been told of the room before any answer to the entry
    // arrives.
    if (m_roles) m_roles->Join(room);
    auto* t = new xmpp::PresenceOutTask(c);
    t->SendDirected(room, RoomEntryStatus(), history);
    t->Start();
}

// Private entries do not pass through SendRoomEntry, so m_roles is told of the room here. Without
// this, OnModerationMessage would have no joined room to check against.
void NorvanXmppWrapper::OnPrivateRoomEnter(const xmpp::Jid& occupant) {
    if (m_roles) m_roles->Join(occupant);
}

// Only logged: the chat receiver gets no event, and no leave is sent for a room that was not
// entered.
void NorvanXmppWrapper::OnPrivateRoomAvoided(const xmpp::Jid& room) {
    XmppLog(m_log, "XMPP: room %s is open to anyone, not entered %p", room.Str().c_str(), static_cast<void*>(this));
}

void NorvanXmppWrapper::OnPrivateRoomConfigured(const xmpp::Jid& room) {
    XmppLog(m_log, "XMPP: room %s made members-only, hidden and temporary %p", room.Str().c_str(),
            static_cast<void*>(this));
}

void NorvanXmppWrapper::OnPrivateRoomRefused(const xmpp::Jid& room) {
    // A room open to others is not kept: leaving ends one we made.
    XmppLog(m_log, "XMPP: room %s is not ours alone, left %p", room.Str().c_str(), static_cast<void*>(this));
    // Calls OnMessage directly, because LeaveChatRoom would refuse when the sign-in has ended. The
    // address has the same form as RoomJid gives.
    OnMessage(MSG_LEAVE_CHAT, Payload(xmpp::Jid(room.Str() + "/" + m_config.user)));
}

int32_t NorvanXmppWrapper::LeaveChatRoom(const char* room) {
    if (!room || !*room) return kSignBadArgument;
    if (!registered()) return kSignWrongState;
    OnMessage(MSG_LEAVE_CHAT, Payload(xmpp::Jid(RoomJid(room))));
    return kSignOk;
}

// Addressed to the room itself, without a nickname, and sent as "groupchat" so that the room
// passes it to all occupants.
int32_t NorvanXmppWrapper::SendChatMessage(const char* room, const char* text) {
    if (!room || !*room || !text || !*text) return kSignBadArgument;
    if (!registered()) return kSignWrongState;
    OnMessage(MSG_CHAT_TEXT, Payload(TextMessage{xmpp::Jid(room), m_config.displayName, text}));
    return kSignOk;
}

// The data is base64 encoded here and decoded in OnModerationMessage, so the two must change
// together. The name travels as it is.
int32_t NorvanXmppWrapper::SendChatModerationMessage(const char* room, const char* name, const char* data) {
    if (!room || !*room || !name || !*name || !data || !*data) return kSignBadArgument;
    if (!registered()) return kSignWrongState;
    OnMessage(MSG_CHAT_MODERATION, Payload(ModerationMessage{xmpp::Jid(room), m_config.displayName, name,
                                                             Norvan::base64::Base64::encode(data)}));
    return kSignOk;
}

namespace {

// How available a show is: free for chat and online first, do not disturb
// last among the available ones.
int Availability(int32_t show) {
    switch (show) {
        case Status::SHOW_CHAT: return 5;
        case Status::SHOW_ONLINE: return 4;
        case Status::SHOW_AWAY: return 3;
        case Status::SHOW_XA: return 2;
        case Status::SHOW_DND: return 1;
        // Zero stands for every show that is not available. OnStatusUpdate relies on this to keep
        // such resources out of its map.
        default: return 0;
    }
}

}  // namespace

// Folds the presence of one resource into the contact's record, then reports the resulting state.
// With a phone AWAY (3) and a desk DND (1) the contact is away; when the phone leaves, its entry
// is erased and the contact becomes busy, not offline.
void NorvanXmppWrapper::OnStatusUpdate(const Status& status) {
    ContactItem* c = FindContact(status.jid);
    if (!c) c = EnsureContact(status.jid, status.show);
    // Each resource keeps its own show; the record shows the most available
    // one, so one resource leaving leaves the contact as the others are.
    const std::string resource = status.jid.Resource();
    // Both tests are needed: a presence marked available can still carry a show that ranks 0, and
    // it must then count as gone.
    if (status.available && Availability(status.show) > 0) {
        c->resources[resource] = ResourcePresence{status.show, status.status};
    } else if (resource.empty()) {
        // An unavailable presence without a resource speaks for the whole contact, so every
        // resource is dropped.
        c->resources.clear();
    } else {
        c->resources.erase(resource);
    }
    // Starting values for the case that no resource is left; then the presence just received
    // decides.
    int32_t show = status.show;
    std::string text = status.status;
    const std::string* best = nullptr;
    for (const auto& r : c->resources) {
        // Strictly greater, so on equal rank the resource met first stays. The lookup uses a key
        // that is in the map already, so it adds nothing while the loop runs.
        if (!best || Availability(r.second.show) > Availability(c->resources[*best].show)) best = &r.first;
    }
    if (best) {
        const ResourcePresence& p = c->resources[*best];
        show = p.show;
        text = p.text;
        // The record's address follows the best resource. A best entry with an empty resource
        // leaves the address as it was.
        if (!best->empty()) c->jid = xmpp::Jid(status.jid.BareJid().Str() + "/" + *best);
    } else if (!resource.empty() && c->jid.Resource().empty()) {
        // No resource is left and the record had none, so it takes the one that just reported. A
        // resource already known is kept.
        c->jid = status.jid;
    }
    c->show = show;
    c->presenceText = text;
    bool queued = false;
    // A presence can carry a data item as well. It joins the same queue as direct custom data and
    // is fetched with RecvCustomData.
    if (!status.name.empty() && !status.data.empty()) {
        c->customData.push_back(CustomData{status.name, status.data});
        queued = true;
    }
    std::string who = status.jid.Str();
    void* self = this;
    // Stays -1 for a show with no matching event, which the test after the switch uses to send
    // none.
    int32_t state = -1;
    switch (show) {
        case Status::SHOW_ONLINE:
            XmppLog(m_log, "XMPP: USER %s ONLINE (%d) %p", who.c_str(), show, self);
            state = eus_ONLINE;
            break;
        case Status::SHOW_CHAT:
            XmppLog(m_log, "XMPP: USER %s CHAT (%d) %p", who.c_str(), show, self);
            state = kUserChatty;
            break;
        case Status::SHOW_DND:
            XmppLog(m_log, "XMPP: USER %s BUSY (%d) %p", who.c_str(), show, self);
            state = eus_BUSY;
            break;
        case Status::SHOW_XA:
            XmppLog(m_log, "XMPP: USER %s IDLE (%d) %p", who.c_str(), show, self);
            state = eus_IDLE;
            break;
        case Status::SHOW_AWAY:
            XmppLog(m_log, "XMPP: USER %s AWAY (%d) %p", who.c_str(), show, self);
            state = kUserAway;
            break;
        case Status::SHOW_NONE:
        case Status::SHOW_OFFLINE:
            XmppLog(m_log, "XMPP: USER %s OFFLINE (%d) %p", who.c_str(), show, self);
            // A contact that refused us is not reported as offline, since eus_AUTH_REJECTED was
            // already sent. The return also skips the data event below.
            if (c->refused) return;
            state = eus_OFFLINE;
            break;
        default:
            XmppLog(m_log, "XMPP: USER %s state changed (%d) %p", who.c_str(), show, self);
            break;
    }
    // The event names the resource that sent this presence, but the state is that of the best
    // resource. In the example of the phone leaving, it carries the phone's resource with
    // eus_BUSY.
    if (state >= 0) sendUserEvent(state, status.jid);
    if (queued) sendUserEvent(eus_PRESENCE_DATA, status.jid);
}

// The record is made before the event, so the receiver can already look the contact up with
// GetContactInfo.
void NorvanXmppWrapper::OnSubscribeRequest(const xmpp::Jid& jid) {
    EnsureContact(jid, Status::SHOW_OFFLINE, true);
    sendUserEvent(eus_AUTH_REQUEST, jid);
}

void NorvanXmppWrapper::OnSubscribeAccept(const xmpp::Jid& jid) {
    ContactItem* c = EnsureContact(jid, Status::SHOW_OFFLINE, true);
    // Cleared before the early return, so a repeated acceptance also lets offline events through
    // again.
    c->refused = false;
    // Acceptance can be signalled more than once, but the user hears of it once per record.
    if (c->acceptanceReported) return;
    c->acceptanceReported = true;
    sendUserEvent(eus_AUTH_ACCEPTED, jid);
}

void NorvanXmppWrapper::OnSubscribeReject(const xmpp::Jid& jid) {
    ContactItem* c = EnsureContact(jid, Status::SHOW_OFFLINE, true);
    // Remembered so that OnStatusUpdate stays silent about this contact being offline;
    // OnSubscribeAccept takes it back.
    c->refused = true;
    sendUserEvent(eus_AUTH_REJECTED, jid);
}

// The server's roster, at sign-in and with every push: each entry becomes a
// record and is reported as updated info; the end of the sign-in's roster
// is reported the same way for the own address.
void NorvanXmppWrapper::OnRosterItem(const xmpp::RosterItem& item) {
    ContactItem* c = EnsureContact(item.jid, Status::SHOW_OFFLINE);
    // An entry without a name keeps the name already held, while subscription and asking are
    // always overwritten with the server's view.
    if (!item.name.empty()) c->rosterName = item.name;
    c->rosterSubscription = item.subscription;
    c->rosterAsking = item.asking;
    XmppLog(m_log, "XMPP: ROSTER %s %s%s %p", item.jid.Str().c_str(), item.subscription.c_str(),
            item.asking ? " (asking)" : "", static_cast<void*>(this));
    sendUserEvent(eus_INFO_UPDATED, item.jid);
}

void NorvanXmppWrapper::OnRosterEnd() {
    xmpp::XmppClient* c = client();
    if (!c) return;
    XmppLog(m_log, "XMPP: ROSTER received %p", static_cast<void*>(this));
    sendUserEvent(eus_INFO_UPDATED, c->jid().BareJid());
}

// Splits incoming text by type: "groupchat" goes to the chat receiver, anything else, a missing
// type included, to the main one as a one-to-one message. Either way the callback runs as a task
// on copies of the texts.
void NorvanXmppWrapper::OnTextMessage(const xmpp::Jid& from, const char* nick, const char* stamp, const char* body,
                                      const char* type) {
    if (!m_notify) return;
    // Copied now because the task runs after this call, when the pointers may be gone. A null text
    // reaches the receiver as an empty string.
    std::string n = nick ? nick : "", st = stamp ? stamp : "", b = body ? body : "";
    if (!type || std::strcmp(type, "groupchat") != 0) {
        // A sender not seen before gets a record, so a stranger who writes can be asked about like
        // any contact.
        EnsureContact(from, Status::SHOW_OFFLINE);
        std::string uri = from.BareJid().Str();
        m_tm->AddTask(new NotifyTask("XmppTextMessageNotifyTask", this, [this, n, st, b, uri] {
                          if (m_notify) m_notify->OnTextMessage(this, n.c_str(), st.c_str(), b.c_str(), uri.c_str());
                      }),
                      0, true);
        return;
    }
    if (!m_chatNotify) return;
    // The writer is who the room says holds the nickname, never a user who
    // happens to bear that name; a room that keeps its occupants' addresses
    // to itself gives the nickname alone, unless the nickname reads as an
    // address.
    std::string member = RoomSender();
    if (member.empty()) {
        member = from.Resource();
        if (member.find('@') != std::string::npos) {
            XmppLog(m_log, "XMPP: room message from %s dropped: a nickname like an address, the room gave none",
                    from.Str().c_str());
            return;
        }
    }
    std::string room = from.BareJid().Str();
    m_tm->AddTask(new NotifyTask("XmppChatNotifyTask", this, [this, room, n, st, member, b] {
                      if (m_chatNotify)
                          m_chatNotify->OnChatMessage(room.c_str(), n.c_str(), st.c_str(), member.c_str(), b.c_str());
                  }),
                  0, true);
}

// Takes no argument to say which message is meant, so the handlers call it at once and pass the
// result into their tasks instead of asking when the task runs. Empty when the room gave no
// address.
std::string NorvanXmppWrapper::RoomSender() const {
    return m_messages ? m_messages->RoomSender().Str() : std::string();
}

void NorvanXmppWrapper::OnModerationMessage(const xmpp::Jid& from, const char* nick, const char* stamp,
                                            const char* name, const char* data, const char* type) {
    // Moderation exists only in rooms, so any other type is dropped, as is everything while either
    // receiver is missing.
    if (!m_notify || !type || std::strcmp(type, "groupchat") != 0 || !m_chatNotify) return;
    // Moderation comes only from members the room made moderators.
    if (!m_roles || !m_roles->IsModerator(from)) {
        XmppLog(m_log, "XMPP: moderation message from %s dropped: not a moderator", from.Str().c_str());
        return;
    }
    // Without the moderator's real address, its nickname at the room's
    // service, which names no user.
    std::string sender = RoomSender();
    // The nickname "bob" in a room of service S becomes "bob@S".
    if (sender.empty()) sender = from.Resource() + "@" + from.Domain();
    std::string room = from.BareJid().Str(), n = nick ? nick : "", st = stamp ? stamp : "";
    std::string nm = name ? name : "", decoded = Norvan::base64::Base64::decode(data ? data : "");
    // Lets the receiver get null for a missing nick or stamp. An empty one counts as missing too,
    // unlike in OnChatMessage, which passes empty strings.
    bool has_nick = !n.empty(), has_stamp = !st.empty();
    m_tm->AddTask(new NotifyTask("XmppChatModerationNotifyTask", this,
                                 [this, room, n, st, sender, nm, decoded, has_nick, has_stamp] {
                                     if (m_chatNotify)
                                         m_chatNotify->OnChatModerationMessage(
                                             room.c_str(), has_nick ? n.c_str() : nullptr,
                                             has_stamp ? st.c_str() : nullptr, sender.c_str(), nm.c_str(),
                                             decoded.c_str());
                                 }),
                  0, true);
}

void NorvanXmppWrapper::OnIncommingCustomData(const xmpp::CustomDataSend& item) {
    // Custom data comes from a peer's client: a full JID, not a server.
    if (item.jid.Node().empty() || item.jid.Resource().empty()) return;
    ContactItem* c = EnsureContact(item.jid, Status::SHOW_OFFLINE);
    // Kept in base64 as received; RecvCustomData decodes it. It is queued before the event, so the
    // receiver can fetch it from within the callback.
    c->customData.push_back(CustomData{item.name, item.data});
    sendUserEvent(eus_INCOMMING_DATA, item.jid);
}

// Reached through the signal that MSG_CUSTOM_DATA connects on each outgoing data task.
void NorvanXmppWrapper::OnCustomDataAccepted(const xmpp::Jid& jid) {
    EnsureContact(jid, Status::SHOW_OFFLINE);
    sendUserEvent(eus_DATA_DELIVERED, jid);
}

// Turns each message into one or more tasks on the client's stream. The type given to PayloadOf
// must be the one the sender wrapped for that id. The data belongs to OnMessage, which deletes it
// after this returns.
void NorvanXmppWrapper::HandleContactMessage(uint32_t id, xbase::MessageData* data) {
    xmpp::XmppClient* c = client();
    // With no client the request is dropped; the caller has no sign of it.
    if (!c) return;
    switch (id) {
        case MSG_PRESENCE: {
            auto* t = new xmpp::PresenceOutTask(c);
            t->Send(PayloadOf<Status>(data));
            t->Start();
            break;
        }
        case MSG_ADD_CONTACT: {
            const xmpp::Jid& jid = PayloadOf<xmpp::Jid>(data);
            // Made first, so roster and presence answers find a record waiting.
            EnsureContact(jid, Status::SHOW_OFFLINE);
            auto* contact = new xmpp::ContactTask(c);
            contact->AddContact(jid);
            contact->Start();
            // The roster entry and the subscription are separate requests; the first alone would
            // list the contact without showing its presence.
            auto* t = new xmpp::PresenceOutTask(c);
            t->SubscribePresence(jid);
            t->Start();
            break;
        }
        case MSG_REMOVE_CONTACT: {
            const xmpp::Jid& jid = PayloadOf<xmpp::Jid>(data);
            // The record is marked offline but stays in m_contacts, so GetContactInfo still finds
            // the contact after removal.
            if (ContactItem* item = FindContact(jid)) item->show = Status::SHOW_OFFLINE;
            auto* contact = new xmpp::ContactTask(c);
            contact->RemoveContact(jid);
            contact->Start();
            break;
        }
        case MSG_AUTHORIZE: {
            const xmpp::Jid& jid = PayloadOf<xmpp::Jid>(data);
            auto* a = new xmpp::PresenceOutTask(c);
            a->AuthorizeContact(jid, true);
            a->Start();
            // Allowing a contact to see us also asks to see it, so that presence flows both ways.
            auto* s = new xmpp::PresenceOutTask(c);
            s->SubscribePresence(jid);
            s->Start();
            // No probe: the peer's server answers a probe before it accepted
            // our subscription with "unsubscribed", which cancels the request.
            break;
        }
        case MSG_REFUSE: {
            auto* t = new xmpp::PresenceOutTask(c);
            t->AuthorizeContact(PayloadOf<xmpp::Jid>(data), false);
            t->Start();
            break;
        }
        case MSG_UPDATE_CONTACT: {
            auto* t = new xmpp::PresenceOutTask(c);
            t->SendProbe(PayloadOf<xmpp::Jid>(data).BareJid());
            t->Start();
            break;
        }
        case MSG_TEXT: {
            const TextMessage& m = PayloadOf<TextMessage>(data);
            auto* t = new xmpp::MessageOutTask(c);
            // One-to-one messages go as "chat", as other clients expect.
            t->SendTextMessage(m.to, m.nick, m.text, "chat");
            t->Start();
            break;
        }
        case MSG_CUSTOM_DATA: {
            // The sign-in may have ended between SendCustomData's check and this point.
            if (!registered()) return;
            auto* t = new xmpp::CustomDataOutTask(c);
            // Connected before Start, so that an early answer is not missed.
            t->SignalCustomDataAccepted.connect(this, &NorvanXmppWrapper::OnCustomDataAccepted);
            t->SendData(PayloadOf<xmpp::CustomDataSend>(data));
            t->Start();
            break;
        }
        case MSG_ENTER_CHAT: {
            const EnterChat& e = PayloadOf<EnterChat>(data);
            // Both conditions must hold for a private entry; otherwise the room is entered the
            // ordinary way, and makePrivate has no effect.
            if (e.makePrivate && m_privateRooms) m_privateRooms->Enter(e.room);
            else SendRoomEntry(e.room, e.history);
            break;
        }
        case MSG_LEAVE_CHAT: {
            // Leaving is an unavailable presence sent to the own occupant address. It goes to that
            // room alone, so the user's general presence is not touched.
            Status s;
            s.jid = c->jid();
            s.show = Status::SHOW_OFFLINE;
            s.available = false;
            // Both helpers forget the room before the presence is sent, so later messages from it
            // are no longer checked against an old role.
            if (m_roles) m_roles->Leave(PayloadOf<xmpp::Jid>(data));
            if (m_privateRooms) m_privateRooms->Forget(PayloadOf<xmpp::Jid>(data));
            auto* t = new xmpp::PresenceOutTask(c);
            t->SendDirected(PayloadOf<xmpp::Jid>(data), s, 0);
            t->Start();
            break;
        }
        case MSG_CHAT_TEXT: {
            const TextMessage& m = PayloadOf<TextMessage>(data);
            auto* t = new xmpp::MessageOutTask(c);
            t->SendTextMessage(m.to, m.nick, m.text, "groupchat");
            t->Start();
            break;
        }
        case MSG_CHAT_MODERATION: {
            const ModerationMessage& m = PayloadOf<ModerationMessage>(data);
            auto* t = new xmpp::ModerationMessageOutTask(c);
            t->SendTextMessage(m.room, m.nick, m.name, m.data, "groupchat");
            t->Start();
            break;
        }
        case MSG_CHAT_STATE:
            SendChatStateNow(c, data);
            break;
        case MSG_PROFILE_GET:
        case MSG_PROFILE_SET:
            HandleProfileMessage(id, c, data);
            break;
        default:
            break;
    }
}

// Single entry for all numbered messages, called directly by most public methods here. Call
// messages and contact messages go to their own handlers; an unknown id does nothing.
void NorvanXmppWrapper::OnMessage(uint32_t id, xbase::MessageData* data) {
    switch (id) {
        case MSG_INITIATE:
        case MSG_ACCEPT:
        case MSG_REJECT:
        case MSG_TERMINATE:
        case MSG_CALL_STATE:
        case MSG_REINVITE:
        case MSG_LOCAL_PORTS:
        case MSG_LOCAL_PORTS_COMPLETE:
        case MSG_REMOTE_PORTS:
            HandleCallMessage(id, data);
            break;
        case MSG_LOGIN_TIMEOUT:
            // The timer may fire after the sign-in was decided, so it counts only while the state
            // is still ese_REG_NONE.
            if (m_regState == ese_REG_NONE) sendRegEvent(ese_REG_FAIL, ere_NETWORK_TIMEOUT);
            break;
        default:
            HandleContactMessage(id, data);
            break;
    }
    // The payload is freed here for every id, early returns in the handlers included. Handlers
    // must neither delete it nor keep a reference into it.
    delete data;
}

}  // namespace Norvan
