/*
 * Keeps the call records in a list of owned pointers, in the order they were added, and finds them
 * by id, phone call, user, peer or stream handle. A record handed out by pointer is the stored one
 * and is valid until RemoveCall, Clear or a termination deletes it. Each of these runs Free first,
 * which wipes the keys and leaves the chat room. Termination marks the records under the lock and
 * ends their phone calls after it; those records stay listed until they are removed.
 */
#include "components/call_manager/calls/call_table.h"

#include <strings.h>

#include <cstring>

#include "components/call_manager/core/call_manager.h"

namespace Tandemo {

tCallInfoEx::tCallInfoEx(tCallManager* owner) : manager(owner) { std::memset(security, 0, sizeof security); }

tCallInfoEx::tCallInfoEx(const tCallInfoEx& other) : tCallInfo() {
    // The members have their defaults by now, so attributes is null when the assignment below
    // looks for an old set to destroy.
    std::memset(security, 0, sizeof security);
    *this = other;
}

tCallInfoEx::~tCallInfoEx() {
    if (attributes) attributes->Destroy();
    std::memset(security, 0, sizeof security);
}

tCallInfoEx& tCallInfoEx::operator=(const tCallInfoEx& other) {
    // Without this check, self-assignment would destroy the attributes and then clone them from
    // the same dead pointer.
    if (this == &other) return *this;
    tCallInfo::operator=(other);
    call = other.call;
    manager = other.manager;
    closedLocally = other.closedLocally;
    silent = other.silent;
    for (int i = 0; i < 3; ++i) streamHandles[i] = other.streamHandles[i];
    remoteVideo = other.remoteVideo;
    parties = other.parties;
    partyPriorities = other.partyPriorities;
    goneSsrcs = other.goneSsrcs;
    legacyMode = other.legacyMode;
    vnc = other.vnc;
    if (attributes) attributes->Destroy();
    // Each record destroys its own attributes, so a copy needs a clone. The call and manager
    // pointers above are shared as they are.
    attributes = other.attributes ? Norvan::CreateStrAttributes(other.attributes) : nullptr;
    startedStreams = other.startedStreams;
    connected = other.connected;
    heldStreamStates = other.heldStreamStates;
    std::memcpy(security, other.security, sizeof security);
    localMute = other.localMute;
    hintMute = other.hintMute;
    localHold = other.localHold;
    bitrateCtrl = other.bitrateCtrl;
    mixParameters = other.mixParameters;
    return *this;
}

void tCallInfoEx::Free() {
    // Keys do not outlive the call.
    volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(security);
    // The volatile writes stay in place even though the record is deleted next; a plain memset
    // there could be optimised away.
    for (size_t i = 0; i < sizeof security; ++i) p[i] = 0;
    if (bitrateCtrl) bitrateCtrl->Free();
    // However the call ended, its room is left.
    if (manager && !chatRoom.empty()) manager->LeaveCallRoom(chatRoom);
    chatRoom.clear();
}

int tCallInfoEx::SlotOf(Norvan::teMediaStreamType type) {
    switch (type) {
        case 0: return 0;
        case 1: return 1;
        case 3: return 2;
        default: return -1;
    }
}

// If another record already has this phone call, the new one is neither stored nor deleted. The
// caller must compare the result with what it passed and still owns a record that was turned down.
tCallInfoEx* tCalls::AddCall(tCallInfoEx* record) {
    if (record->call) {
        for (tCallInfoEx* r : records_)
            if (r != record && r->call == record->call) return r;
    }
    records_.push_back(record);
    return record;
}

bool tCalls::RemoveCall(uint32_t id) {
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        if ((*it)->id != id) continue;
        tCallInfoEx* r = *it;
        // The record leaves the list before Free runs, so a lookup made from LeaveCallRoom no
        // longer finds it.
        records_.erase(it);
        r->Free();
        delete r;
        return true;
    }
    return false;
}

tCallInfoEx* tCalls::FindCall(uint32_t id) {
    for (tCallInfoEx* r : records_)
        if (r->id == id) return r;
    return nullptr;
}

tCallInfoEx* tCalls::FindCall(Norvan::tiPhoneCall* call) {
    // Records without a phone call hold null here, so a null argument would otherwise match one of
    // them.
    if (!call) return nullptr;
    for (tCallInfoEx* r : records_)
        if (r->call == call) return r;
    return nullptr;
}

tCallInfoEx* tCalls::FindCallByUser(Norvan::tiPhoneUser* user) {
    if (!user) return nullptr;
    for (tCallInfoEx* r : records_) {
        Norvan::tiPhoneUser* u = nullptr;
        if (r->call && r->call->GetUser(&u) == 0 && u == user) return r;
    }
    return nullptr;
}

tCallInfoEx* tCalls::FindCall(const char* peerId) {
    if (!peerId || !*peerId) return nullptr;
    for (tCallInfoEx* r : records_)
        if (strcasecmp(r->peerId, peerId) == 0) return r;
    return nullptr;
}

uint32_t tCalls::FindCallId(Norvan::tiPhoneCall* call) {
    tCallInfoEx* r = FindCall(call);
    return r ? r->id : 0xFFFFFFFFu;
}

bool tCalls::FindCall(uint32_t id, tCallInfoEx& out) {
    tCallInfoEx* r = FindCall(id);
    if (!r) return false;
    out = *r;
    return true;
}

// Takes a position in the list, not a call id: with calls 4 and 7 stored, index 1 gives call 7.
tCallInfoEx* tCalls::GetById(size_t index) {
    for (tCallInfoEx* r : records_)
        if (index-- == 0) return r;
    return nullptr;
}

unsigned tCalls::GetActiveCallsCount() const {
    unsigned n = 0;
    for (const tCallInfoEx* r : records_) n += r->IsActive();
    return n;
}

tCallInfoEx* tCalls::FindCallByChannelId(uint64_t handle, Norvan::teMediaStreamType* type) {
    // Stream types by slot, the reverse of SlotOf: a handle found in slot 2 reports type 3.
    static const Norvan::teMediaStreamType kTypes[3] = {0, 1, 3};
    for (tCallInfoEx* r : records_) {
        for (int i = 0; i < 3; ++i) {
            if (r->streamHandles[i] == handle) {
                if (type) *type = kTypes[i];
                return r;
            }
        }
    }
    return nullptr;
}

uint32_t tCalls::GetCallStatus(uint32_t id) {
    tCallInfoEx* r = FindCall(id);
    return r ? r->status : 0;
}

void tCalls::Clear() {
    for (tCallInfoEx* r : records_) {
        r->Free();
        delete r;
    }
    records_.clear();
}

void tCalls::Terminate(uint32_t id, bool silent, std::recursive_mutex& lock) {
    TerminateSelected(false, id, silent, lock);
}

void tCalls::TerminateAll(bool silent, std::recursive_mutex& lock) { TerminateSelected(true, 0, silent, lock); }

void tCalls::TerminateSelected(bool all, uint32_t id, bool silent, std::recursive_mutex& lock) {
    std::vector<Norvan::tiPhoneCall*> snapshot;
    {
        // The guard ends with this block so that Terminate runs unlocked. The mutex is recursive,
        // so this works only if the calling thread does not already hold it.
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (auto it = records_.begin(); it != records_.end();) {
            tCallInfoEx* r = *it;
            if (!all && r->id != id) {
                ++it;
                continue;
            }
            // With no phone call there is no end report to wait for, so the record is deleted
            // here; erase supplies the next position.
            if (!r->call) {
                it = records_.erase(it);
                r->Free();
                delete r;
                continue;
            }
            r->closedLocally = all;
            r->silent = silent;
            snapshot.push_back(r->call);
            ++it;
        }
    }
    // Terminate reports through posted tasks, so the records stay valid here.
    for (Norvan::tiPhoneCall* call : snapshot) call->Terminate();
}

namespace {
// A text of the user read into a 256-byte buffer; empty when refused.
std::string UserText(Norvan::tiPhoneUser* user, int32_t (Norvan::tiPhoneUser::*read)(char*, uint64_t*)) {
    if (!user) return std::string();
    char buffer[256] = {};
    // One byte less than the buffer, which leaves room for the terminating zero set below.
    uint64_t length = 255;
    if ((user->*read)(buffer, &length) != 0) return std::string();
    buffer[255] = 0;
    return buffer;
}
}  // namespace

std::string GetUserUri(Norvan::tiPhoneUser* user) { return UserText(user, &Norvan::tiPhoneUser::GetUri); }

std::string GetPhoneUserName(Norvan::tiPhoneUser* user) { return UserText(user, &Norvan::tiPhoneUser::GetName); }

std::string GetUserUri(tCallInfoEx* record, const std::string& name) {
    if (name.find('@') != std::string::npos || !record || !record->call) return name;
    Norvan::tiPhoneUser* user = nullptr;
    if (record->call->GetUser(&user) != 0 || !user) return name;
    std::string uri = GetUserUri(user);
    size_t at = uri.find('@');
    if (uri.empty() || at == std::string::npos) return name;
    // Appends everything from the first @ of the user's URI: "bob" with a user "alice@home"
    // becomes "bob@home". A name that already has an @, or a user without a domain, leaves the
    // name as it was.
    return name + uri.substr(at);
}

}  // namespace Tandemo
