#pragma once

// The chat states of one-to-one chats, reached through GetSignalingControl:
// a state sent to a contact, and the states contacts send, reported on the
// signalling task manager's thread.

#include <cstdint>

namespace Norvan {

constexpr int32_t kSignControlChatStates = 0x63687374;  // "chst"

// The states, as XEP-0085 names them.
enum : int32_t {
    kChatStateActive = 1,
    kChatStateComposing = 2,
    kChatStatePaused = 3,
    kChatStateInactive = 4,
    kChatStateGone = 5,
};

class tiChatStateNotify {
public:
    // from: the contact's bare address.
    virtual void OnChatState(const char* from, int32_t state) = 0;

protected:
    ~tiChatStateNotify() = default;
};

class tiChatStateControl {
public:
    // Null stops the reports.
    virtual int32_t SetChatStateNotify(tiChatStateNotify* notify) = 0;
    virtual int32_t SendChatState(const char* uri, int32_t state) = 0;

protected:
    ~tiChatStateControl() = default;
};

}  // namespace Norvan
