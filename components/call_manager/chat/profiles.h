#pragma once

// Profiles (the vcard-temp cards the server keeps) through the call
// manager, for the agent layer: a contact's or the user's own card asked
// for, the user's own card stored. Reached with the exported ProfilesOf,
// which the agent resolves by name beside the call manager's factory.

#include "components/call_manager/core/call_manager_api.h"

namespace Tandemo {

// One text of a card by its vCard path ("FN", "N/GIVEN", "EMAIL/USERID" ...).
struct tProfileField {
    const char* path;
    const char* value;
};

struct tProfileCard {
    const tProfileField* fields = nullptr;
    unsigned long count = 0;
    const void* photo = nullptr;
    unsigned long photoSize = 0;
    const char* photoType = nullptr;
};

// The largest photo a card takes.
constexpr unsigned long CM_MAX_PROFILE_PHOTO = 10ul * 1024 * 1024;

// Called on the call manager's signalling thread.
class tiProfileEvents {
public:
    // request: the number RequestProfile answered; peer: the bare address
    // asked for, empty for the user's own; card null when the server refused.
    virtual void OnProfile(unsigned request, const char* peer, const tProfileCard* card) = 0;
    virtual void OnProfileStored(unsigned request, bool ok) = 0;

protected:
    ~tiProfileEvents() = default;
};

class tiProfiles {
public:
    // Null stops the events; set before the call manager is deleted.
    virtual void SetEventsHandler(tiProfileEvents* events) = 0;
    // Queued; the number the answer will carry (above 0), or 0 when not
    // signed in over XMPP. peer null or empty: the user's own card.
    virtual unsigned RequestProfile(const char* peer) = 0;
    // 0 as above, or when the photo is over CM_MAX_PROFILE_PHOTO.
    virtual unsigned StoreProfile(const tProfileCard& card) = 0;

protected:
    ~tiProfiles() = default;
};

// The call manager's profiles, made on first use and deleted with it; null
// for a null manager.
LC_EXPORT tiProfiles* ProfilesOf(tiCallManager* manager);

}  // namespace Tandemo
