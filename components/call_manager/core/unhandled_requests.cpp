// Operations of the interface whose work (video rendering, window sharing)
// the call manager does not carry out, and the immediate checks of the
// participant requests.

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/calls/moderation.h"
#include "components/call_manager/core/cm_tasks.h"

namespace Tandemo {

namespace {

bool HasWindow(const tRenderInfo& info) { return info.window[0] != 0 || info.window[1] != 0; }

}  // namespace

int tCallManager::ShowLocalVideo(const tRenderInfo* info) {
    if (info && !HasWindow(*info)) return CM_INVALID_ARG;
    Post(10, reinterpret_cast<uint64_t>(info ? new tRenderInfo(*info) : nullptr));
    return CM_OK;
}

int tCallManager::GetLocalVideo(tRenderInfo*) { return CM_NOT_FOUND; }

int tCallManager::ShowRemoteVideo(unsigned id, const tRenderInfo* info) {
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock_);
        if (!calls_.FindCall(uint32_t(id))) return CM_NOT_FOUND;
    }
    if (info && !HasWindow(*info)) return CM_INVALID_ARG;
    Post(11, id, reinterpret_cast<uint64_t>(info ? new tRenderInfo(*info) : nullptr));
    return CM_OK;
}

int tCallManager::GetRemoteVideo(unsigned, tRenderInfo*) { return CM_NOT_FOUND; }

int tCallManager::GetParticipant(unsigned id, unsigned partyId, tPartyInfo* out) {
    if (!out) return CM_INVALID_ARG;
    std::lock_guard<std::recursive_mutex> guard(callsLock_);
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
    std::lock_guard<std::recursive_mutex> guard(callsLock_);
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
    Post(15, id, partyId, reinterpret_cast<uint64_t>(StrDup(name)), reinterpret_cast<uint64_t>(StrDup(value)));
    return CM_OK;
}

int tCallManager::SendParticipantAttribute2(unsigned id, const char* json) {
    Post(16, id, reinterpret_cast<uint64_t>(StrDup(json)));
    return CM_OK;
}

int tCallManager::SetParticipantPriority(unsigned id, unsigned partyId, unsigned priority) {
    Post(17, id, partyId, priority);
    return CM_OK;
}

int tCallManager::GetParticipantRect(unsigned id, unsigned partyId, tRect& out) {
    if (!media_) return CM_NOT_SIGNED_IN;
    std::lock_guard<std::recursive_mutex> guard(callsLock_);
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
    Post(13, reinterpret_cast<uint64_t>(StrDup(peer)), reinterpret_cast<uint64_t>(new tWndShared(offer)));
    return CM_OK;
}

int tCallManager::HideRemoteWindow(const char* peer) {
    if (!peer) return CM_INVALID_ARG;
    Post(20, reinterpret_cast<uint64_t>(StrDup(peer)));
    return CM_OK;
}

int tCallManager::UpdateParticipantRender(unsigned id, unsigned partyId, tRenderInfoEx* info) {
    if (!info) return CM_INVALID_ARG;
    auto* copy = new tRenderInfoEx(*info);
    copy->callId = id;
    copy->partyId = partyId;
    Post(30, reinterpret_cast<uint64_t>(copy));
    return CM_OK;
}

}  // namespace Tandemo
