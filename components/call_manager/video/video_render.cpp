// The caller's video views: the local preview, each call's remote video and
// the participants' own views, handed to the media side on the signalling
// thread, and the media side's video events passed on to the caller.

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/video/json_layout.h"
#include "components/call_manager/video/render_info.h"

namespace Tandemo {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

// ---- requests -----------------------------------------------------------------

int tCallManager::ShowLocalVideo(const tRenderInfo* info) {
    if (info && info->type != 0 && !HasWindow(info->window)) return CM_INVALID_ARG;
    Post(10, reinterpret_cast<uint64_t>(info ? new tRenderInfo(*info) : nullptr));
    return CM_OK;
}

int tCallManager::GetLocalVideo(tRenderInfo* out) {
    if (!out || !mediaManager) return CM_NOT_FOUND;
    tCallRenderInfo record;
    record.color = 0xFF808080u;
    record.type = 1;
    if (mediaManager->GetRenderer(kNoHandle, &record) != 0) return CM_NOT_FOUND;
    *out = FromMediaRenderInfo(record);
    return CM_OK;
}

int tCallManager::ShowRemoteVideo(unsigned id, const tRenderInfo* info) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    if (!calls_.FindCall(uint32_t(id))) return CM_NOT_FOUND;
    if (info && !HasWindow(info->window)) return CM_INVALID_ARG;
    Post(11, id, reinterpret_cast<uint64_t>(info ? new tRenderInfo(*info) : nullptr));
    return CM_OK;
}

int tCallManager::GetRemoteVideo(unsigned id, tRenderInfo* out) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    tCallInfoEx* r = calls_.FindCall(uint32_t(id));
    if (!r || !out || !mediaManager) return CM_NOT_FOUND;
    tCallRenderInfo record;
    if (mediaManager->GetRenderer(r->streamHandles[1], &record) != 0) return CM_NOT_FOUND;
    *out = FromMediaRenderInfo(record);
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

// ---- queued work --------------------------------------------------------------

uint8_t tCallManager::LayoutFlag() {
    JsonLayout::tLayoutAttributes attributes;
    std::lock_guard<std::recursive_mutex> guard(optionsLock);
    if (jsonLayout_) JsonLayout::GetLayoutAttributes(jsonLayout_, attributes);
    return attributes.noCrop ? 1 : 0;
}

void tCallManager::OnShowLocalVideo(const tRenderInfo* info) {
    if (info)
        cmLog->Printf("CM: ShowLocalVideo(%d, %p/%p, %ux%u, %x)", int(info->type), (void*)info->window[1],
                       (void*)info->window[0], info->width, info->height, info->color);
    else
        cmLog->Printf("CM: ShowLocalVideo(null)");
    if (!mediaManager) return;
    int r;
    if (info) {
        const tCallRenderInfo record = ToMediaRenderInfo(*info, 0);
        r = mediaManager->SetRenderer(kNoHandle, &record);
    } else {
        r = mediaManager->SetRenderer(kNoHandle, nullptr);
    }
    if (r != 0)
        if (tiCallEvents* e = Ev()) e->OnLocalVideoState(info, ME_to_Result(r));
}

void tCallManager::OnShowRemoteVideo(unsigned callId, const tRenderInfo* info) {
    if (info)
        cmLog->Printf("CM: ShowRemoteVideo(%u, %d, %p/%p, %ux%u, %x)", callId, int(info->type),
                       (void*)info->window[1], (void*)info->window[0], info->width, info->height, info->color);
    else
        cmLog->Printf("CM: ShowRemoteVideo(%u, null)", callId);
    Norvan::tiPhoneCall* call = nullptr;
    tRenderInfo stored;
    bool established = false;
    bool found = false;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (tCallInfoEx* r = calls_.FindCall(uint32_t(callId))) {
            found = true;
            call = r->call;
            if (call) {
                r->remoteRender = info ? *info : tRenderInfo{{0, 0}, 0xFF808080u, 0, 0, 0};
                stored = r->remoteRender;
                established = r->status == ecst_TALKING;
            }
        }
    }
    if (!found || !call) {
        cmLog->Printf(found ? "CM: ShowRemoteVideo fail: call not found" : "CM: ShowRemoteVideo fail: call-info not found");
        cmLog->Printf("CM: ShowRemoteVideo failed: %d", CM_NOT_FOUND);
        if (tiCallEvents* e = Ev()) e->OnRemoteVideoState(callId, info, CM_NOT_FOUND);
        return;
    }
    if (!established) {
        cmLog->Printf("CM: ShowRemoteVideo delayed, invalid state");
        return;
    }
    SetRendererOnCall(call, stored);
}

void tCallManager::SetRendererOnCall(Norvan::tiPhoneCall* phoneCall, tRenderInfo& info) {
    int result = CM_INVALID_ARG;
    if (phoneCall) {
        uint64_t video = 0;
        if (phoneCall->GetStreamId(1, &video) != 0 || !tCallInfoEx::HasStream(video)) return;
        const tCallRenderInfo record = ToMediaRenderInfo(info, LayoutFlag());
        const int r = mediaManager ? mediaManager->SetRenderer(video, &record) : 6;
        if (r == 0) {
            info.window[0] = record.window[0];
            info.window[1] = record.window[1];
            return;
        }
        result = ME_to_Result(r);
    }
    unsigned callId = kNone;
    if (phoneCall) {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (tCallInfoEx* r = calls_.FindCall(phoneCall)) callId = r->id;
    }
    if (tiCallEvents* e = Ev()) e->OnRemoteVideoState(callId, &info, result);
}

int tCallManager::OnUpdateParticipantRender(const tRenderInfoEx* infoEx) {
    if (!infoEx) return CM_INVALID_ARG;
    switch (infoEx->operation) {
        case 0:
        case 1: return AddParticipantRender(infoEx->callId, infoEx->partyId, infoEx);
        case 2: return RemoveParticipantRender(infoEx->callId, infoEx->partyId, infoEx);
        case 3: return RemoveParticipantRenders(infoEx->callId, infoEx->partyId);
        default: return CM_INVALID_ARG;
    }
}

namespace {

// The stream a participant's view belongs to: 0 and the handle (kNoHandle
// for the preview), or the result to give.
template <typename Calls>
int ParticipantStream(Calls& calls, unsigned callId, unsigned party, uint64_t* stream) {
    if (callId == kNone || party == kNone) {
        if (callId != kNone || party != kNone) return CM_INVALID_ARG;
        *stream = kNoHandle;
        return -1;
    }
    tCallInfoEx* r = calls.FindCall(uint32_t(callId));
    if (!r) return CM_NOT_FOUND;
    if (!r->call) return CM_INVALID_ARG;
    uint64_t video = 0;
    if (r->call->GetStreamId(1, &video) != 0 || !tCallInfoEx::HasStream(video)) return CM_OK;
    *stream = video;
    return -1;
}

}  // namespace

template <typename Apply>
int tCallManager::OnParticipantStream(unsigned callId, unsigned party, Apply apply) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    uint64_t stream = kNoHandle;
    const int checked = ParticipantStream(calls_, callId, party, &stream);
    if (checked >= 0) return checked;
    if (!mediaManager) return CM_NOT_SIGNED_IN;
    return ME_to_Result(apply(stream));
}

int tCallManager::AddParticipantRender(unsigned callId, unsigned party, const tRenderInfoEx* infoEx) {
    if (!infoEx || !HasWindow(infoEx->window)) return CM_INVALID_ARG;
    const uint8_t flag = LayoutFlag();
    return OnParticipantStream(callId, party, [&](uint64_t stream) {
        return mediaManager->AddParticipantRenderer(stream, party, *infoEx, flag);
    });
}

int tCallManager::RemoveParticipantRender(unsigned callId, unsigned party, const tRenderInfoEx* infoEx) {
    if (!infoEx || !HasWindow(infoEx->window)) return CM_INVALID_ARG;
    return OnParticipantStream(callId, party, [&](uint64_t stream) {
        return mediaManager->RemoveParticipantRenderer(stream, party, *infoEx);
    });
}

int tCallManager::RemoveParticipantRenders(unsigned callId, unsigned party) {
    return OnParticipantStream(callId, party,
                               [&](uint64_t stream) { return mediaManager->RemoveParticipantRenderers(stream, party); });
}

void tCallManager::setCamOffImage(const char* path) {
    unsigned char* pixels = nullptr;
    const unsigned long length = get_image_from_pngfile(path, &pixels);
    if (length && mediaManager) mediaManager->SetCamOffImage(pixels, length);
    std::free(pixels);
}

// ---- media events -------------------------------------------------------------

void tCallManager::OnFrameUpdate(uint64_t handle, const tRect* rect) {
    tiCallEvents* e = Ev();
    if (!e) return;
    unsigned callId = 0;
    if (handle) {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCallByChannelId(handle, nullptr);
        if (!r || !r->id) return;
        callId = r->id;
    }
    if (rect) {
        const tRect copy = *rect;
        e->OnFrameUpdate(callId, &copy);
    } else {
        e->OnFrameUpdate(callId, nullptr);
    }
}

void tCallManager::OnLayoutChanged(uint64_t handle, unsigned count, const Norvan::tiMediaEvents::tPartyRect* rects) {
    if (!handle) return;
    unsigned callId;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCallByChannelId(handle, nullptr);
        if (!r || r->streamHandles[1] != handle) return;
        callId = r->id;
        for (auto& p : r->parties) p.rect = tRect();
        for (unsigned i = 0; rects && i < count; ++i)
            for (auto& p : r->parties)
                if (p.ssrc == rects[i].ssrc) {
                    p.rect.left = rects[i].left;
                    p.rect.top = rects[i].top;
                    p.rect.right = rects[i].right;
                    p.rect.bottom = rects[i].bottom;
                }
    }
    if (tiCallEvents* e = Ev()) e->OnLayoutChanged(callId);
}

void tCallManager::OnGetLayoutPosition(int count, Norvan::tiMediaEvents::tRect* rects, int width, int height) {
    std::lock_guard<std::recursive_mutex> guard(optionsLock);
    JsonLayout::GetLayoutPosition(count, rects, width, height, jsonLayout_);
}

void tCallManager::OnRendererState(uint64_t handle, const tCallRenderInfo& mediaInfo, int error) {
    tiCallEvents* e = Ev();
    if (!e) return;
    const tRenderInfo out = FromMediaRenderInfo(mediaInfo);
    if (!handle) {
        e->OnLocalVideoState(&out, ME_to_Result(error));
        return;
    }
    unsigned callId = kNone;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (tCallInfoEx* r = calls_.FindCallByChannelId(handle, nullptr)) callId = r->id;
    }
    e->OnRemoteVideoState(callId, &out, ME_to_Result(error));
}

void tCallManager::OnPreviewSizeChanged(int width, int height) {
    cmLog->Printf("CM: preview size changed:\t%dx%d", width, height);
    if (tiCallEvents* e = Ev()) e->OnPreviewSizeChanged(unsigned(width), unsigned(height));
}

void tCallManager::OnVisibleParticipants(const tVisibleParticipant* list, unsigned long count) {
    if (tiCallEvents* e = Ev()) e->OnVisibleParticipants(list, count);
}

void tCallManager::OnNewPartyStream(uint64_t handle, const char* peer, const char* name, uint32_t ssrc) {
    unsigned callId;
    uint64_t video;
    Norvan::tiPhoneCall* call;
    bool oneToOne, named, gone;
    std::string partyName;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        Norvan::teMediaStreamType type = 4;
        tCallInfoEx* r = calls_.FindCallByChannelId(handle, &type);
        if (!r || type != 1 || !r->call) return;
        callId = r->id;
        video = r->streamHandles[1];
        call = r->call;
        oneToOne = r->parties.empty();
        named = r->legacyMode == 0;
        for (const auto& p : r->parties)
            if (p.ssrc == ssrc) partyName = p.name;
        gone = partyName.empty() && r->goneSsrcs.count(ssrc) != 0;
    }
    std::string who = peer ? peer : "", shown = name ? name : "";
    if (signType_ == est_XMPP) {
        // Where the peer's own records name its stream, one they do not
        // name is one it stopped sending.
        if (named && partyName.empty()) {
            cmLog->Printf("CM: %s(%u) not named by the peer's records", "OnNewPartyStream", ssrc);
            return;
        }
        // The last packets of a party that left, or of its camera before a
        // switch, are no new party.
        if (gone) {
            cmLog->Printf("CM: %s(%u) of a party gone", "OnNewPartyStream", ssrc);
            return;
        }
        // A listed party's stream keeps the party's name; in a call of no
        // parties the stream is the peer's, named as the call's user.
        if (!partyName.empty()) {
            shown = partyName;
        } else if (oneToOne) {
            Norvan::tiPhoneUser* user = nullptr;
            if (call->GetUser(&user) == 0 && user) {
                const std::string label = GetPhoneUserName(user);
                if (!label.empty()) shown = label;
            }
        }
        const uint32_t id = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
        const int r = mediaManager ? mediaManager->AddVParty(video, ssrc, shown.c_str(), id) : 6;
        if (r != 0) cmLog->Printf("CM: AddVParty(%s, %s, %u) error: %d", who.c_str(), shown.c_str(), ssrc, r);
        return;
    }
    if (signType_ != est_SIP) return;
    if (who.empty()) {
        Norvan::tiPhoneUser* user = nullptr;
        if (call->GetUser(&user) == 0 && user) {
            char buffer[257] = {};
            uint64_t length = sizeof buffer - 1;
            if (user->GetUri(buffer, &length) == 0) who = buffer;
            char label[257] = {};
            length = sizeof label - 1;
            if (user->GetName(label, &length) == 0) shown = label;
        }
    }
    if (who.size() >= 4 && strncasecmp(who.c_str(), "sip:", 4) == 0) who.erase(0, 4);
    char text[1024];
    std::snprintf(text, sizeof text, "[{\"%s\":\"%s\",\"%s\":\"%s\",\"%s\":%u,\"%s\":%u}]", "j", who.c_str(), "n",
                  shown.c_str(), "a", 3296u, "s", ssrc);
    cmLog->Printf("CM: tCallManager::OnNewPartyStream(): INCOMMING_DATA, peer = %s, data = %s", who.c_str(), text);
    set_moder_attributes(callId, text, ema_SipStream);
}

void tCallManager::OnKeyframeRequest(uint64_t handle) {
    if (signType_ != est_SIP) return;
    Norvan::tiPhoneCall* call = nullptr;
    unsigned callId = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (tCallInfoEx* r = calls_.FindCallByChannelId(handle, nullptr)) {
            call = r->call;
            callId = r->id;
        }
    }
    if (!call) {
        cmLog->Printf("tCallManager::OnKeyframeRequest(): can`t find call-info #%p", (void*)handle);
        return;
    }
    const uint32_t signallingId = call->GetCallId();
    if (Norvan::tiSignallingEngine* engine = Engine()) engine->SendPictureFastUpdate(signallingId);
    cmLog->Printf("tCallManager::OnKeyframeRequest(): #%u/%u/%p keyframe request", callId, signallingId,
                   (void*)handle);
}

void tCallManager::OnMediaBufferSize(int bytes) {
    if (Norvan::tTransportPtr transport = mediaTransport_) transport->SetTunnelBufferSizeOption(bytes);
}

void tCallManager::OnCameraResolutionChanged(const void* data, int context) {
    int32_t code = 0, value = 0;
    if (data) {
        std::memcpy(&code, data, 4);
        std::memcpy(&value, static_cast<const char*>(data) + 4, 4);
    }
    if (code == 1)
        cmLog->Printf("CM: tCallManager::OnCameraResolutionChanged: (%i)x(%i)", value, context);
    else
        cmLog->Printf("CM: tCallManager::OnCameraResolutionChanged: Choosen camera doesn't support this resolution "
                       "at current device orientation! (%i)x(%i)",
                       value, context);
}

}  // namespace Tandemo
