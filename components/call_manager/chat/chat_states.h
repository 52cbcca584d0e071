#pragma once

// Chat states of one-to-one chats through the call manager, for the agent
// layer: the state the user is in towards a contact, and the states
// contacts send. Reached with the exported ChatStatesOf, which the agent
// resolves by name beside the call manager's factory.

#include "components/call_manager/core/call_manager_api.h"

namespace Tandemo {

// The states, as XEP-0085 names them.
enum : int {
    CM_CHAT_ACTIVE = 1,
    CM_CHAT_COMPOSING = 2,
    CM_CHAT_PAUSED = 3,
    CM_CHAT_INACTIVE = 4,
    CM_CHAT_GONE = 5,
};

// Called on the call manager's signalling thread.
class tiChatStateEvents {
public:
    // peer: the contact's bare address.
    virtual void OnChatState(const char* peer, int state) = 0;
    // A chat room's message: the room's bare address, the writer's real bare
    // address as the room gives it (its nickname where the room keeps
    // addresses to itself), the delay stamp of a history message (else
    // empty). With a handler set, room messages come here alone.
    virtual void OnRoomMessage(const char* room, const char* sender, const char* stamp, const char* text) = 0;

protected:
    ~tiChatStateEvents() = default;
};

class tiChatStates {
public:
    // Null stops the events; set before the call manager is deleted.
    virtual void SetEventsHandler(tiChatStateEvents* events) = 0;
    // Queued; CM_NOT_SIGNED_IN unless signed in over XMPP.
    virtual int SendChatState(const char* peer, int state) = 0;

protected:
    ~tiChatStates() = default;
};

// The call manager's chat states, made on first use and deleted with it;
// null for a null manager.
LC_EXPORT tiChatStates* ChatStatesOf(tiCallManager* manager);

class tCallManager;
// The call manager's own: true when a handler took the room message.
bool PassRoomMessage(tCallManager* manager, const char* room, const char* sender, const char* stamp, const char* text);

}  // namespace Tandemo
