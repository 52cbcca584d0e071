// The immediate checks of the participant and sharing requests.

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/calls/moderation.h"
#include "components/call_manager/core/cm_tasks.h"

namespace Tandemo {

int tCallManager::GetParticipant(unsigned id, unsigned partyId, tPartyInfo* out) {
    if (!out) return CM_INVALID_ARG;
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.FindCall(uint32_t(id));
    if (!r) return CM_NOT_FOUND;
    for (const auto& p : r->parties)
        if (p.id == partyId) {
            *out = p;
            out->name[127] = out->jid[127] = 0;
            return CM_OK;
        }
    return CM_NOT_FOUND;
}

int tCallManager::ListParticipants(unsigned id, unsigned* ids, unsigned long* count) {
    if (!ids || !count) return CM_INVALID_ARG;
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.FindCall(uint32_t(id));
    if (!r) return CM_NOT_FOUND;
    unsigned long n = 0;
    for (const auto& p : r->parties) {
        if (n >= *count) break;
        ids[n++] = p.id;
    }
    if (r->parties.size() < *count) *count = r->parties.size();
    return CM_OK;
}

const tsOptionInfo* tCallManager::GetModerationAttrInfo() { return ModerationAttrInfo(); }

int tCallManager::SendParticipantAttribute(unsigned id, unsigned partyId, const char* name, const char* value) {
    Post(15, id, partyId, reinterpret_cast<uint64_t>(strDup(name)), reinterpret_cast<uint64_t>(strDup(value)));
    return CM_OK;
}

int tCallManager::SendParticipantAttribute2(unsigned id, const char* json) {
    Post(16, id, reinterpret_cast<uint64_t>(strDup(json)));
    return CM_OK;
}

int tCallManager::SetParticipantPriority(unsigned id, unsigned partyId, unsigned priority) {
    Post(17, id, partyId, priority);
    return CM_OK;
}

int tCallManager::GetParticipantRect(unsigned id, unsigned partyId, tRect& out) {
    if (!mediaManager) return CM_NOT_SIGNED_IN;
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.FindCall(uint32_t(id));
    if (!r) return CM_NOT_FOUND;
    for (const auto& p : r->parties)
        if (p.id == partyId) {
            out = p.rect;
            return CM_OK;
        }
    return CM_NOT_FOUND;
}

int tCallManager::ShareWindow(unsigned id, void* window) {
    Post(18, id, reinterpret_cast<uint64_t>(window));
    return CM_OK;
}

int tCallManager::StopSharing(unsigned id) {
    Post(19, id);
    return CM_OK;
}

int tCallManager::ShowRemoteWindow(const char* peer, const tWndShared& offer) {
    Post(13, reinterpret_cast<uint64_t>(strDup(peer)), reinterpret_cast<uint64_t>(new tWndShared(offer)));
    return CM_OK;
}

int tCallManager::HideRemoteWindow(const char* peer) {
    if (!peer) return CM_INVALID_ARG;
    Post(20, reinterpret_cast<uint64_t>(strDup(peer)));
    return CM_OK;
}

}  // namespace Tandemo
