#pragma once

// Profiles (vcard-temp cards kept by the server), reached through
// GetSignalingControl: a contact's or the user's own card asked for, the
// user's own card stored; answers on the signalling task manager's thread,
// each with the number its request was given.

#include <cstdint>
#include <map>
#include <string>

namespace Norvan {

constexpr int32_t kSignControlProfiles = 0x76637264;  // "vcrd"

// The largest photo taken from a card or put into one.
constexpr size_t kMaxProfilePhotoBytes = 10 * 1024 * 1024;

struct tsProfile {
    // Texts by vCard path: "FN", "N/GIVEN", "EMAIL/USERID" ...
    std::map<std::string, std::string> fields;
    std::string photo;
    std::string photoType;
};

class tiProfileNotify {
public:
    // jid: the bare address asked for, empty for the user's own card.
    // profile: null when the server answered with an error.
    virtual void OnProfile(uint32_t request, const char* jid, const tsProfile* profile) = 0;
    virtual void OnProfileStored(uint32_t request, bool ok) = 0;

protected:
    ~tiProfileNotify() = default;
};

class tiProfileControl {
public:
    virtual int32_t SetProfileNotify(tiProfileNotify* notify) = 0;
    // uri: a contact, or null or empty for the user's own card.
    virtual int32_t RequestProfile(const char* uri, uint32_t request) = 0;
    virtual int32_t StoreProfile(const tsProfile& profile, uint32_t request) = 0;

protected:
    ~tiProfileControl() = default;
};

}  // namespace Norvan
