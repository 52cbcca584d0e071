#pragma once

// The call manager's per-call records and the table that hands out call and
// party identifiers. The table does no locking: the call manager's calls
// lock guards it.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "components/call_manager/calls/mixer.h"
#include "components/call_manager/core/call_manager_api.h"
#include "engine/media/manager/media_types.h"
#include "engine/signalling/phone/phone_framework.h"
#include "engine/signalling/phone/str_attributes.h"
#include "platform/tessary/vnc_interfaces.h"

namespace Tandemo {

class tCallManager;

constexpr uint64_t kNoHandle = ~uint64_t(0);

// SRTP keys and DTLS fingerprints of one stream.
using tSecurityParameter = Norvan::tSecurityParameter;

// The call's window share: its VNC server, key and the addresses it
// reported ready with.
struct tCallVnc {
    Norvan::tiVncServer* vncServer = nullptr;
    std::string key;
    Norvan::tsSockAddress address;
    std::vector<Norvan::tsSockAddress> addresses;
};

struct tPartyInfoEx : tPartyInfo {
    uint32_t callId = 0;
    uint32_t ssrc = 0;
    tRect rect;
};

class tCallInfoEx : public tCallInfo {
public:
    explicit tCallInfoEx(tCallManager* owner = nullptr);
    tCallInfoEx(const tCallInfoEx& other);
    ~tCallInfoEx() override;
    using tCallInfo::operator=;
    virtual tCallInfoEx& operator=(const tCallInfoEx& other);

    bool IsActive() const { return status == ecst_TALKING || status == ecst_MUTED; }
    // Zeroes the keys; called just before the record is deleted.
    void Free();
    // Slot 0 audio, 1 video, 2 sharing video; -1 for other stream types.
    static int SlotOf(Norvan::teMediaStreamType type);
    static bool HasStream(uint64_t handle) { return handle != 0 && handle != kNoHandle; }

    Norvan::tiPhoneCall* call = nullptr;
    tCallManager* manager = nullptr;
    bool closedLocally = false;
    bool silent = false;
    uint64_t streamHandles[3] = {0, 0, 0};
    tRenderInfo remoteVideo;
    std::vector<tPartyInfoEx> parties;
    std::vector<std::pair<std::string, uint32_t>> partyPriorities;
    // Streams of parties that left or moved to another SSRC: they stay in
    // the channel until they time out and are not shown again.
    std::set<uint32_t> goneSsrcs;
    int32_t legacyMode = 1;
    uint64_t confServerVersion = 0;
    std::string sharingId;
    uint32_t sharingState = 0;
    Norvan::tiStrAttributes* attributes = nullptr;
    uint32_t startedStreams = 0;
    // The call's established report has been handled.
    bool connected = false;
    // Streams (startedStreams bits) whose start waits for the connected
    // event.
    uint32_t heldStreamStates = 0;
    tSecurityParameter security[4];
    bool localMute = false;
    bool localHold = false;
    bool hintMute = false;
    // 0 allowed, 1 not allowed by moderation, 2 locked.
    uint32_t audioRestriction = 0;
    uint32_t videoRestriction = 0;
    // The party sharing a window as video.
    std::string videoSharingParty;
    // Shared by copies of the record.
    std::shared_ptr<tBitrateCtrl> bitrateCtrl = std::make_shared<tBitrateCtrl>();
    Norvan::tMixParametersPtr mixParameters;
    // The caller's view of the call's video, applied when its video starts.
    tRenderInfo remoteRender{{0, 0}, 0xFF808080u, 0, 0, 0};
    tCallVnc vnc;
    // The chat room entered for the call, left when the record goes (not
    // copied: only the record itself leaves it).
    std::string chatRoom;
};

class tCalls {
public:
    tCalls() = default;
    ~tCalls() { Clear(); }
    tCalls(const tCalls&) = delete;
    tCalls& operator=(const tCalls&) = delete;

    // The record kept: an earlier one with the same phone call, or `record`.
    tCallInfoEx* AddCall(tCallInfoEx* record);
    bool RemoveCall(uint32_t id);
    tCallInfoEx* FindCall(uint32_t id);
    tCallInfoEx* FindCall(Norvan::tiPhoneCall* call);
    tCallInfoEx* FindCallByUser(Norvan::tiPhoneUser* user);
    tCallInfoEx* FindCall(const char* peerId);
    uint32_t FindCallId(Norvan::tiPhoneCall* call);
    bool FindCall(uint32_t id, tCallInfoEx& out);
    size_t GetCount() const { return records_.size(); }
    tCallInfoEx* GetById(size_t index);
    unsigned GetActiveCallsCount() const;
    // The stream type of the match: 0, 1 or 3.
    tCallInfoEx* FindCallByChannelId(uint64_t handle, Norvan::teMediaStreamType* type);
    uint32_t GetCallStatus(uint32_t id);
    uint32_t GetNextCallId() { return ++nextCallId_; }
    uint32_t GetNextPartyId() { return ++nextPartyId_; }
    void Clear();
    // Records without a phone call go at once; the others are asked to end
    // after `lock` is released and leave when their end is reported.
    void Terminate(uint32_t id, bool silent, std::recursive_mutex& lock);
    void TerminateAll(bool silent, std::recursive_mutex& lock);

private:
    void TerminateSelected(bool all, uint32_t id, bool silent, std::recursive_mutex& lock);

    std::list<tCallInfoEx*> records_;
    uint32_t nextCallId_ = 0;
    uint32_t nextPartyId_ = 0;
};

std::string GetUserUri(Norvan::tiPhoneUser* user);
std::string GetPhoneUserName(Norvan::tiPhoneUser* user);
// A bare user name completed with the domain of the call's user.
std::string GetUserUri(tCallInfoEx* record, const std::string& name);

}  // namespace Tandemo
