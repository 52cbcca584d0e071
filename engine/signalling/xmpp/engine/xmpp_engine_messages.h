/*
 * Carries the arguments of engine requests through one MessageData pointer. Payload wraps a value
 * in a new heap object, which the message handler must delete once. PayloadOf casts back without
 * checking, so it must name exactly the type wrapped for that message id, and its reference is
 * good only until the message is deleted.
 */
#pragma once

// Payloads of the engine's numbered messages.

#include <cstdint>
#include <string>

#include "engine/signalling/xmpp/engine/xmpp_profiles.h"
#include "engine/signalling/xmpp/stream/xmpp_thread.h"
#include "engine/signalling/xmpp/xml/jid.h"

namespace Norvan {

struct TextMessage {
    xmpp::Jid to;
    std::string nick;
    std::string text;
};

struct CallState {
    uint32_t callId = 0;
    int32_t event = 0;
    xmpp::Jid remote;
};

struct EnterChat {
    xmpp::Jid room;
    int32_t history = 0;
    // Configure the room as ours alone when the entry creates it.
    bool makePrivate = false;
};

struct ModerationMessage {
    xmpp::Jid room;
    std::string nick, name, data;
};

struct ChatStateMessage {
    xmpp::Jid to;
    int32_t state = 0;
};

struct ProfileRequest {
    xmpp::Jid jid;
    uint32_t request = 0;
    tsProfile profile;
};

struct CallMedia {
    uint32_t callId = 0;
    uint32_t media = 0;
};

template <typename T>
xbase::MessageData* Payload(const T& value) {
    return new xbase::MessagePayload<T>(value);
}

template <typename T>
const T& PayloadOf(xbase::MessageData* data) {
    return static_cast<xbase::MessagePayload<T>*>(data)->value();
}

}  // namespace Norvan
