// The media manager's side of video rendering: the renderer of each video
// channel and of the local preview, the video parties shown, the
// renderers' notifications and the frame-update reports.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/media/manager/media_engine.h"
#include "engine/media/rtp/stats/stat_meter.h"

namespace Norvan {

namespace {

// Renderer type to renderer kind; -1: no renderer.
int KindOfType(uint32_t type) {
    // The numbers of the two sides don't run in step: type 3 gives kind 1, type 5 gives 3, but
    // type 6 gives 5. A new type needs its own case here, or it is drawn by the default kind.
    switch (type) {
    case 0: return -1;
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 5;
    case 7: return int(Renderer::kKindLayer);
    case 8: return int(Renderer::kKindAuto);
    // Types 1, 2 and those above 8 all end here. Type 1 is also what GetRenderer reports for
    // OpenGL, so a record read there and handed back to SetRenderer gets this kind again.
    default: return int(Renderer::kKindGL);
    }
}

// Both kinds of channel may own a renderer, but the party functions below test for eMediaVideo
// alone, so a sharing channel has no candidates and no layout reports.
bool IsVideoType(int type) { return type == eMediaVideo || type == eMediaSharingVideo; }

}  // namespace

// ---------------------------------------------------------------- tiMediaManager

unsigned tMediaEngine::SetRenderer(void* handle, tMediaRenderInfo* info) {
    // A null handle means the local preview, which has its own slot outside the channel map and
    // never shows all streams. With a handle, the slot and the show-all choice are replaced by
    // those of the channel.
    tLayoutRenderer** slot = &preview_;
    bool showAll = false;
    if (handle) {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(handle);
        if (!ch) {
            Log("MM: SetRenderer: failed, can't find channel in map");
            return eMediaNoChannel;
        }
        if (!IsVideoType(ch->type)) {
            Log("MM: SetRenderer: failed, invalid type %d", ch->type);
            return eMediaNoChannel;
        }
        slot = &ch->renderer;
        showAll = ch->showAll;
    }
    // A null info is a valid request to remove the renderer, so it is tested before its extra
    // field is read.
    const unsigned r = SetRenderInternal(handle, info, *slot, showAll, info && info->extra);
    if (r != 0) Log("MM: SetRenderer: SetRenderInternal() failed");
    return r;
}

// Brings the slot to what info asks for in one of three ways: it empties the slot, updates the
// renderer that is there when its view stays the same, or removes the old renderer and creates a
// new one. Removal comes before creation, so a failed creation leaves the slot empty rather than
// with the old renderer.
unsigned tMediaEngine::SetRenderInternal(void* channel, tMediaRenderInfo* info, tLayoutRenderer*& slot,
                                         bool showAll, bool extra) {
    // The slot changes under the channel lock: GetRenderer and the
    // periodical task read it from other threads.
    auto destroy = [&] {
        // The pointer is first taken out of the slot and only then retired. RetireRenderer relies
        // on this order: once the slot is empty no other thread can take a new hold on the
        // renderer.
        tLayoutRenderer* old;
        {
            std::lock_guard<std::recursive_mutex> hold(channelLock_);
            old = slot;
            slot = nullptr;
        }
        // The view is read for the log line before the retirement, which may delete the renderer
        // at once.
        void* view = old ? old->View() : nullptr;
        RetireRenderer(old);
        Log("MM: SetRenderInternal(#%08u, %p/%p): destroyed", unsigned(reinterpret_cast<uintptr_t>(channel)),
            nullptr, view);
    };
    // No info, type 0 or no view all mean removal. This succeeds for an empty slot too, as
    // RetireRenderer ignores null.
    if (!info || info->type == 0 || !info->window.view) {
        destroy();
        return eMediaOk;
    }
    tRenderOptions ro;
    float frameRate;
    uint32_t limit;
    {
        // The options are copied in one step, so that the renderer is built from values that
        // belong together and optionLock_ is not held during the creation.
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        ro = ropt_;
        frameRate = opt_.videoFramerate;
        limit = opt_.videoMaxParticipants;
    }
    Renderer::tParams params;
    const int kind = KindOfType(info->type);
    params.kind = uint32_t(kind);
    params.view = info->window.view;
    params.channel = channel;
    params.width = info->width;
    params.height = info->height;
    // The colour is packed with red in the lowest byte: 0x00112233 gives red 0x33, green 0x22 and
    // blue 0x11. GetRenderer packs it in the same order.
    params.red = uint8_t(info->color), params.green = uint8_t(info->color >> 8),
    params.blue = uint8_t(info->color >> 16);
    params.proportion = ro.aspect;
    params.grid = ro.grid;
    params.fullFrame = ro.fullFrame;
    params.frameRate = frameRate;
    // The renderer is kept only if the view is the same and no second window value is given.
    // Anything else goes through removal and creation.
    if (slot && slot->View() == info->window.view && info->window.second == 0) {
        slot->UpdateParameters(params);
        if (channel && info->type == 8) slot->SetAVSS(ro.speakerSelector);
        Log("MM: SetRenderInternal(#%08u, %p/%p): updated", unsigned(reinterpret_cast<uintptr_t>(channel)),
            reinterpret_cast<void*>(uintptr_t(info->window.second)), info->window.view);
        return eMediaOk;
    }
    if (slot) destroy();
    // These bits are added after the update branch, so an existing renderer is never given them by
    // an update. That is why a change of show-all has to remove the renderer and create another.
    if (showAll) params.kind |= Renderer::kKindShowAll;
    if (extra) params.kind |= Renderer::kKindExtra;
    // The chosen layout type is for channels only; the preview and type 8 always start with layout
    // 0.
    const unsigned layoutType = channel && info->type != 8 ? ro.layoutType : 0;
    tLayoutRenderer* made = tLayoutRenderer::Create(renderHandler_, params, layoutType, log_);
    if (!made) return eMediaCreateFailed;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        slot = made;
    }
    // The new renderer is already in the slot, so destroy() both empties the slot and retires it.
    // Returning without that would leave GetRenderer and the periodical task with a renderer that
    // can't draw.
    if (!slot->RenderHandle()) {
        destroy();
        Log("MM: SetRenderInternal(#%08u, %p/%p): failed", unsigned(reinterpret_cast<uintptr_t>(channel)),
            reinterpret_cast<void*>(uintptr_t(info->window.second)), info->window.view);
        return eMediaBadArgument;
    }
    // The preview shows no parties, so it gets neither speaker selection nor a limit. A type 8
    // renderer is held to one participant whatever the option says.
    if (channel) {
        if (info->type != 8)
            slot->SetAVSS(ro.speakerSelector);
        else
            limit = 1;
        slot->RestrictParticipantsCount(limit);
    }
    Log("MM: SetRenderInternal(#%08u, %p/%p): created", unsigned(reinterpret_cast<uintptr_t>(channel)),
        reinterpret_cast<void*>(uintptr_t(info->window.second)), info->window.view);
    // Bit 1 stands for names, 2 for ratings and 4 for statistics; names and statistics together
    // give 5. The call goes to all renderers, the new one among them, and the others just get the
    // values they already have.
    const int flags = (ro.names ? 1 : 0) | (ro.rating ? 2 : 0) | (ro.stat ? 4 : 0);
    return UpdateRenderingOptions(0, nullptr, nullptr, &flags);
}

// Applies one change to the renderers. The arguments are tried in the order count, grid,
// proportion, drawFlags and the first one present wins, so a caller passes exactly one and leaves
// the others 0 or null.
unsigned tMediaEngine::UpdateRenderingOptions(unsigned count, const bool* grid, const float* proportion,
                                              const int* drawFlags) {
    char attribute[64];
    // A count of 4 gives "cs-video-max-participants=4". The longest text, with a ten-digit count,
    // takes 37 bytes with its terminator. The buffer stays unset for a count of 0 and is then not
    // read.
    if (count) std::snprintf(attribute, sizeof attribute, "%s=%u", "cs-video-max-participants", count);
    // Declared outside the locked block so that the holds last through the loop below. A renderer
    // removed by another thread meanwhile is deleted only when this object ends.
    tRendererHolds all(this);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        // The preview takes part in proportion and draw flags only; the participant limit and the
        // grid concern channels.
        if (preview_ && (proportion || drawFlags)) all.Take(preview_);
        for (auto& e : channels_) {
            if (!e.second->renderer) continue;
            all.Take(e.second->renderer);
            if (count && e.second->type != eMediaSharingVideo && e.second->handle && events_)
                events_->OnCallAttributes(e.first, attribute);
        }
    }
    // Nothing is lost without renderers: the options are stored by the callers, and
    // SetRenderInternal reads them when it creates one.
    if (all.list.empty()) return eMediaOk;
    // The renderers are called with channelLock_ released, under the protection of the holds.
    // SetExtDrawFlag takes names, statistics, ratings, which is not the order of the bits, so bit
    // 4 is passed before bit 2.
    for (tLayoutRenderer* r : all.list) {
        if (count)
            r->RestrictParticipantsCount(count);
        else if (grid)
            r->SetGridLayout(*grid);
        else if (proportion)
            r->SetWindowProportion(*proportion);
        else if (drawFlags)
            r->SetExtDrawFlag((*drawFlags & 1) != 0, (*drawFlags & 4) != 0, (*drawFlags & 2) != 0);
    }
    ResetPeriodicalTask();
    return eMediaOk;
}

// Describes a renderer in the form SetRenderer takes. A missing preview is no error and gives an
// all-zero record, whose type 0 means no renderer, whereas a channel without a renderer gives
// eMediaNoChannel.
unsigned tMediaEngine::GetRenderer(void* handle, tMediaRenderInfo* out) {
    if (handle == INVALID_MEDIA_CALL_ID || !out) return eMediaBadArgument;
    std::memset(out, 0, sizeof *out);
    tLayoutRenderer* r;
    {
        // The lock is kept until the last field is read, so no hold is needed: a renderer leaves
        // its slot under this same lock before it can be deleted.
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        if (handle) {
            tChannelInfo* ch = FindLocked(handle);
            if (!ch || !IsVideoType(ch->type) || !ch->renderer) {
                Log("MM: tMediaEngine::GetRenderer: failed, can't find renderer in map");
                return eMediaNoChannel;
            }
            r = ch->renderer;
        } else {
            r = preview_;
            if (!r) return eMediaOk;
        }
        const _HX_teVideoRenderMode mode = tLayoutRenderer::RenderModeGet();
        // The type comes from the common render mode, not from what SetRenderer was given. OpenGL,
        // or a mode still 0, gives 1, Core Animation gives 7 and other modes give 0; a renderer
        // made as type 8 is therefore not reported as 8.
        out->type = mode == HX_RENDER_OPENGL || mode == 0 ? 1u : mode == HX_RENDER_CORE_ANIMATION ? 7u : 0u;
        out->window.view = r->View();
        out->window.second = 0;
        const _HX_tSize size = r->Size();
        out->width = size.width;
        out->height = size.height;
        const _HX_tColor c = r->Color();
        // The top byte stays 0, so a colour set as 0xFF808080 comes back as 0x00808080.
        out->color = c.red | c.green << 8 | c.blue << 16;
    }
    return eMediaOk;
}

// Participant renderers are not supported.
unsigned tMediaEngine::AddParticipantRenderer(void*, unsigned int, tMediaRenderInfoEx*) { return eMediaBadArgument; }
unsigned tMediaEngine::RemoveParticipantRenderer(void*, unsigned int, tMediaRenderInfoEx*) { return eMediaBadArgument; }
unsigned tMediaEngine::RemoveParticipantRenderers(void*, unsigned int) { return eMediaBadArgument; }

// Registers a stream, by its SSRC, as one that may be shown. Nothing is drawn here:
// ValidateChannelRenderer finds the candidate on its next pass and adds the party. A second call
// for the same SSRC starts the record afresh, which is how a party gets a new name.
unsigned tMediaEngine::AddVParty(void* handle, const tVideoPartyInfo& party) {
    if (party.ssrc == 0) return eMediaBadArgument;
    Log("MM: tMediaEngine::AddVParty(%u, %s)", party.ssrc, party.name ? party.name : "");
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* ch = FindLocked(handle);
    if (!ch || ch->type != eMediaVideo) return eMediaNoChannel;
    tVideoPartyCandidate& c = ch->candidates[party.ssrc];
    std::memset(&c, 0, sizeof c);
    // The record was zeroed and the last byte is never written, so a name that is too long is cut
    // but still terminated.
    if (party.name) std::strncpy(c.name, party.name, sizeof c.name - 1);
    // The call manager's record names no order, priority or fixed flag.
    c.order = 0;
    c.priority = 0;
    c.fixed = false;
    return eMediaOk;
}

unsigned tMediaEngine::DelVParty(void* handle, unsigned int ssrc) {
    Log("MM: tMediaEngine::DelVParty(%u)", ssrc);
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    tChannelInfo* ch = FindLocked(handle);
    if (!ch || ch->type != eMediaVideo) return eMediaNoChannel;
    // A new placement is requested only if the stream was known. The queued task is taken off
    // before it is added again, so that repeated removals don't pile up entries.
    if (ch->candidates.erase(ssrc) && signalling_ && !stopping_) {
        RemoveAll(signalling_, &periodicalTask_);
        signalling_->AddTask(&periodicalTask_, 0, false);
    }
    return eMediaOk;
}

unsigned tMediaEngine::EndVPartyStream(void* handle, unsigned int ssrc) {
    Log("MM: tMediaEngine::EndVPartyStream(%u)", ssrc);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(handle);
        if (!ch || ch->type != eMediaVideo) return eMediaNoChannel;
    }
    // Outside the map's lock: the engine takes the channel's session.
    const HX_RESULT rc = HXConf_EndParticipant(handle, ssrc);
    // A participant that is already gone counts as success, since the stream has ended either way.
    return rc == HX_OK || rc == HX_E_NO_PARTICIPANT ? eMediaOk : eMediaEngineFailed;
}

// Takes the party out of the renderer at once instead of waiting for the next placement. Take()
// passes null through, so r stays null for a missing channel, another media type or an empty slot.
void tMediaEngine::DelParty(void* channel, uint64_t id) {
    tLayoutRenderer* r = nullptr;
    tRendererHolds held(this);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(channel);
        if (ch && ch->type == eMediaVideo) r = held.Take(ch->renderer);
    }
    if (!r) return;
    r->RemoveParticipant(id);
    ResetPeriodicalTask();
}

// Sharing channels and the preview are not counted. OptViewParticipantsGet reports this number.
unsigned tMediaEngine::GetCurrentVideoRenderersCount() {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    unsigned n = 0;
    for (auto& e : channels_)
        if (e.second->type == eMediaVideo && e.second->renderer) ++n;
    return n;
}

void tMediaEngine::DestroyRenderers() {
    std::vector<tLayoutRenderer*> all;
    {
        // All slots are emptied in one locked step, so other threads find no renderer from here
        // on. The renderers are retired afterwards; one that is still held is deleted by its last
        // hold.
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (auto& e : channels_) {
            if (e.second->renderer) all.push_back(e.second->renderer);
            e.second->renderer = nullptr;
        }
        if (preview_) all.push_back(preview_);
        preview_ = nullptr;
    }
    for (tLayoutRenderer* r : all) RetireRenderer(r);
    // Emptied after the renderers are retired, because a living renderer can still push
    // rectangles.
    rectsQueue_.Clean();
}

// The caller must hold channelLock_, because the count is changed without locking here and the
// pointer must still be in its slot. A renderer taken twice is counted and listed twice, so the
// destructor gives back both.
tLayoutRenderer* tMediaEngine::tRendererHolds::Take(tLayoutRenderer* r) {
    if (r) {
        ++owner_->rendererHolds_[r];
        list.push_back(r);
    }
    return r;
}

// Gives back the holds and deletes the renderers that were retired meanwhile. If two objects hold
// r when it is retired, the first to end lowers the count from 2 to 1 and leaves it; the second
// brings it to 0, finds r among the retired and deletes it.
tMediaEngine::tRendererHolds::~tRendererHolds() {
    std::vector<tLayoutRenderer*> ended;
    {
        std::lock_guard<std::recursive_mutex> hold(owner_->channelLock_);
        for (tLayoutRenderer* r : list) {
            auto it = owner_->rendererHolds_.find(r);
            if (--it->second > 0) continue;
            owner_->rendererHolds_.erase(it);
            auto& retired = owner_->rendererRetired_;
            auto gone = std::find(retired.begin(), retired.end(), r);
            // Not retired means that the renderer is still in use by its slot, so only the count
            // is dropped.
            if (gone == retired.end()) continue;
            retired.erase(gone);
            ended.push_back(r);
        }
    }
    // Deleted after the lock is released, so that no renderer is torn down while channelLock_ is
    // held here.
    for (tLayoutRenderer* r : ended) delete r;
}

// Deletes r, or leaves that to its last hold. The caller must have removed r from its slot before:
// then the count can only fall, and a count of zero seen here stays zero.
void tMediaEngine::RetireRenderer(tLayoutRenderer* r) {
    if (!r) return;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        // An entry exists only while its count is above zero, as the destructor of the holds
        // erases it at zero, so its mere presence means that r is in use.
        if (rendererHolds_.count(r)) {
            rendererRetired_.push_back(r);
            return;
        }
    }
    delete r;
}

// ---------------------------------------------------------------- periodical placement

void tMediaEngine::ValidateRenderers() {
    // Handles are collected first because placing a channel calls the engine and the owner, which
    // should not happen under the lock. A channel may end in between, so ValidateChannelRenderer
    // looks its handle up again.
    std::vector<void*> handles, sharing;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (auto& e : channels_) {
            if (e.second->type == eMediaVideo && e.second->renderer) handles.push_back(e.second->handle);
            if (e.second->type == eMediaSharingVideo && e.second->renderer) sharing.push_back(e.second->handle);
        }
    }
    for (void* h : handles) ValidateChannelRenderer(h);
    for (void* h : sharing) ShowSharingStream(h);
}

// One placement pass for a channel. It collects the streams, keeps those that are candidates,
// sorts them by priority and then by voice activity or order, gives the renderer as many as the
// limit allows and ends with their statistics. Since other threads and the owner's callbacks can
// change the channel between the steps, each locked step finds it anew and the pass ends if it is
// gone.
void tMediaEngine::ValidateChannelRenderer(void* channel) {
    bool selector;
    uint32_t limit;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        selector = ropt_.speakerSelector;
        limit = opt_.videoMaxParticipants;
    }
    bool showAll;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(channel);
        if (!ch || !ch->renderer) return;
        showAll = ch->showAll;
        uint32_t parties = 0;
        if (HXConf_GetParticipantCount(channel, &parties) != HX_OK) parties = 0;
        // Ten entries beyond the count leave room for participants who join before the query
        // below; 3 participants give at least 13 entries. The buffer is a member that never
        // shrinks here, so later passes reuse it.
        if (ssInfo_.size() < size_t(parties) + 10) ssInfo_.resize(size_t(parties) + 10);
        if (ch->type == eMediaSharingVideo) return;
    }
    // The streams: the conference's stream information, else the plain
    // participant list, one first stream per participant.
    std::vector<_HXConf_tParticipantSSInfo>& entries = ssInfo_;
    // Passed in as the room available and read back as the number of entries filled.
    uint32_t n = uint32_t(entries.size());
    auto known = [&](uint32_t ssrc) {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(channel);
        return ch && ch->candidates.count(ssrc) != 0;
    };
    // No lock is held while the owner is told: it may register the stream
    // (AddVParty) at once.
    auto announce = [&](_HX_tParticipantInfo& pi) {
        if (events_) events_->OnNewPartyStream(channel, pi.sdes[0], pi.sdes[1], pi.ssrc);
    };
    if (HXConf_GetParticipantSSInfo(channel, 0, entries.data(), &n) != HX_OK) {
        uint32_t count = 0;
        if (HXVideo_GetParticipantCount(channel, &count) != HX_OK) count = 0;
        std::vector<uint64_t> ids(count + 10);
        n = uint32_t(ids.size());
        const HX_RESULT rc = HXVideo_EnumParticipants(channel, &n, ids.data(), 0);
        if (rc != HX_OK) {
            Log("MM: tMediaEngine::ValidateChannelRenderer(): err=%d", int(rc));
            return;
        }
        // A returned count larger than the buffer is cut to it, so the loop stays within ids.
        n = std::min<uint32_t>(n, uint32_t(ids.size()));
        if (entries.size() < n) entries.resize(n);
        uint32_t used = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (ids[i] == 0) continue;
            _HX_tParticipantInfo pi{};
            pi.mask = showAll ? 0x35 : 1;
            if (HX_RTP_GetParticipantInfo(channel, ids[i], &pi) != HX_OK || pi.ssrc == 0) continue;
            // Only a named party that is not yet a candidate is announced. This pass goes on with
            // it in any case; whether it is shown is decided by the candidate lookup further down.
            if (showAll && pi.sdes[1][0] && !known(pi.ssrc)) {
                if (!pi.sdes[0][0]) std::snprintf(pi.sdes[0], sizeof pi.sdes[0], "%s", pi.sdes[1]);
                announce(pi);
            }
            // Skipped ids leave no gap: ids 5, 0, 7 fill entries 0 and 1. The index can't pass n,
            // for which room was made above.
            _HXConf_tParticipantSSInfo& e = entries[used++];
            // The buffer still holds the previous pass, so old flags, second ids and activity must
            // be cleared. With zero flags the entry is then read as a first stream.
            std::memset(&e, 0, sizeof e);
            e.inUse = 1;
            e.participant = ids[i];
            e.ssrc = pi.ssrc;
        }
        n = used;
        // With no usable participant the renderer is left as it is, without a new layout.
        if (n == 0) return;
    }
    n = std::min<uint32_t>(n, uint32_t(entries.size()));

    // The entry pointer leads into ssInfo_, which must not be resized until the loop over the
    // sorted items is done. The candidate is a copy, since the owner may delete the original at
    // any time.
    struct tSortItem {
        const _HXConf_tParticipantSSInfo* entry;
        uint64_t id;
        uint32_t activity;
        tVideoPartyCandidate candidate;
    };
    // Streams with equal keys are all kept, in the order in which they were inserted, so equal
    // parties don't change places while the engine lists them in the same order.
    std::multimap<uint64_t, tSortItem> sort;
    auto candidateOf = [&](uint32_t ssrc, tVideoPartyCandidate* out) {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(channel);
        if (!ch) return false;
        auto c = ch->candidates.find(ssrc);
        if (c == ch->candidates.end()) return false;
        *out = c->second;
        return true;
    };
    for (uint32_t i = 0; i < n; ++i) {
        const _HXConf_tParticipantSSInfo& e = entries[i];
        if (!e.inUse || (e.flags & 4)) continue;
        // This bit decides which half of the entry is read: ssrc2 and participant2 when it is set,
        // ssrc and participant otherwise. Bit 1 excludes an entry only in the second case.
        const bool second = (e.flags & 0x8000) != 0;
        uint32_t ssrc;
        uint64_t streamId;
        if (second) {
            ssrc = e.ssrc2;
            streamId = e.participant2;
            if (ssrc == 0) continue;
        } else {
            ssrc = e.ssrc;
            streamId = e.participant;
            if ((e.flags & 1) || ssrc == 0 || e.participant == 0) continue;
        }
        // The stream's id: the second id for a second stream, else the
        // first, each falling back on the other.
        const uint64_t id = second ? (e.participant2 ? e.participant2 : e.participant)
                                   : (e.participant ? e.participant : e.participant2);
        tVideoPartyCandidate c;
        if (!candidateOf(ssrc, &c)) {
            // Without show-all an unregistered stream stays hidden until the owner calls AddVParty
            // for it. With show-all it is announced to the owner here.
            if (!showAll) continue;
            _HX_tParticipantInfo pi{};
            pi.mask = 0x31;
            if (HX_RTP_GetParticipantInfo(channel, streamId, &pi) != HX_OK || pi.ssrc == 0) continue;
            char* first = pi.sdes[0];
            char* other = pi.sdes[1];
            if (!*first) std::snprintf(first, sizeof pi.sdes[0], "%s", other);
            if (!*other) std::snprintf(other, sizeof pi.sdes[1], "%s", first);
            Log("MM: nps(%s, %s, id:%u/%u/%u; ssrc:%u/%u/%u)", second ? "mux" : "rtx", first,
                unsigned(e.participant), unsigned(e.participant2), unsigned(streamId), e.ssrc, e.ssrc2, pi.ssrc);
            // The owner must register the SSRC of this very stream, which for a second stream is
            // ssrc2, because the candidate lookup uses it. The SSRC returned for the participant
            // may be another one.
            pi.ssrc = ssrc;
            announce(pi);
            // The owner may have registered the stream during the announcement; then it is placed
            // in this pass. If not, it is skipped and announced again in the next.
            if (!candidateOf(ssrc, &c)) continue;
        }
        // A fixed party counts as silent, so its own speech doesn't move it among the others.
        const uint32_t activity = c.fixed ? 0 : e.voiceActivity;
        // The smallest key comes first, so priority and activity are inverted to put high values
        // in front. Priority 1 gives 0xFFFFFFFE in the upper half and beats priority 0 with
        // 0xFFFFFFFF. Within one priority, activity 200 gives 0xFFFFFF37 and precedes activity 50
        // with 0xFFFFFFCD. Without the speaker selector the lower half is the order, smallest
        // first.
        const uint64_t key = uint64_t(~c.priority) << 32 | (selector ? uint32_t(~activity) : c.order);
        sort.emplace(key, tSortItem{&e, id, activity, c});
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(channel);
        if (!ch) return;
        // emplace() leaves an existing record alone, so the statistics gathered in earlier passes
        // survive and only the two sort fields are renewed.
        tPartyStat& ps = ch->partyStats.emplace(id, NewPartyStat()).first->second;
        ps.sortPriority = ~c.priority;
        ps.sortOrder = c.order;
    }
    tLayoutRenderer* renderer;
    tRendererHolds held(this);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(channel);
        if (!ch || !ch->renderer) return;
        renderer = held.Take(ch->renderer);
        // Read again, as the option may have changed while the owner was being told of new
        // streams.
        showAll = ch->showAll;
    }
    std::vector<uint64_t> placed;
    for (auto& s : sort) {
        const uint64_t id = s.second.id;
        // The items are sorted, so those left once the limit is reached are the lowest ranked.
        // With a limit of 2 and the order A, B, C, it is C that is over. The loop goes on instead
        // of ending, so that each later item is looked at for removal too.
        if (placed.size() >= limit) {
            const uint64_t first = s.second.entry->participant;
            if (!showAll && renderer->HasParticipant(first)) renderer->RemoveParticipant(first);
            continue;
        }
        // With show-all the engine places the streams; the renderer still
        // holds each party, whose name its overlays draw.
        if (!renderer->HasParticipant(id)) {
            tParticipantInfo pi{s.second.candidate.name};
            // A party the renderer refuses takes no place under the limit, except with show-all,
            // where it still counts as placed and gets its statistics.
            if (!renderer->AddParticipant(id, pi) && !showAll) continue;
        } else {
            // The owner may name the party again (a peer's own record).
            renderer->RenameParticipant(id, s.second.candidate.name);
        }
        if (!showAll) renderer->SetParticipantScore(id, s.second.activity);
        placed.push_back(id);
    }
    // The ids are passed in sorted order, the highest ranked first.
    if (!showAll) renderer->RemakeLayout(placed.data(), unsigned(placed.size()));
    UpdateStat(channel, placed, renderer);
}

// Reads the engine's figures for each placed party, stores them in the channel's record and passes
// a copy to the renderer. The caller must hold the renderer, as no hold is taken here. An id whose
// query fails is skipped and keeps its earlier figures.
void tMediaEngine::UpdateStat(void* channel, const std::vector<uint64_t>& ids, tLayoutRenderer* renderer) {
    for (uint64_t id : ids) {
        if (id == 0) continue;
        // The engine writes into this record through a cast, so its layout must stay the one the
        // engine fills in.
        tStatRecord record{};
        if (HX_GetParticipantStatistics(channel, id, reinterpret_cast<_HX_tParticipantStatistics*>(&record),
                                        nullptr) != HX_OK)
            continue;
        _HX_tIncomingStatistics s{};
        s.ssrc = record.ssrc;
        s.payloadType = record.payloadType;
        s.packetsReceived = record.media.count;
        s.bytesReceived = record.mediaBytes.count;
        s.packetsLost = record.lost.count;
        s.packetsRepaired = record.repaired.count;
        s.packetRate = record.media.rate;
        // The engine counts bytes, the record bits: a byte rate of 1000 becomes 8000.
        s.bitRate = record.mediaBytes.rate * 8;
        s.jitterMs = record.transit;
        s.quality = record.quality;
        // Filled under the lock and used after it, so that the renderer is called without
        // channelLock_ and doesn't read a record that another thread is changing.
        tPartyStat copy;
        {
            std::lock_guard<std::recursive_mutex> hold(channelLock_);
            tChannelInfo* ch = FindLocked(channel);
            // All ids belong to this one channel, so its end makes the remaining ones pointless.
            if (!ch) return;
            tPartyStat& ps = ch->partyStats.emplace(id, NewPartyStat()).first->second;
            ps.stat = s;
            // The receiver's decoder gives the meter its picture size and
            // counts each picture shown.
            ps.width = record.codecInfo[0];
            ps.height = record.codecInfo[1];
            ps.frameRate = record.rateA;
            ps.rating = RatingFromQuality(s.quality);
            copy = ps;
        }
        renderer->UpdateParticipantState(id, &copy, 0);
    }
}

// ---------------------------------------------------------------- messages

void tMediaEngine::OnRendererSizeMessage(void* channel, uint64_t size) {
    tLayoutRenderer* r;
    tRendererHolds held(this);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        if (channel) {
            tChannelInfo* ch = FindLocked(channel);
            r = held.Take(ch ? ch->renderer : nullptr);
        } else {
            r = held.Take(preview_);
        }
    }
    // Undoes the packing of FireEvent: width from the upper half, height from the lower. The
    // renderer may have been removed since the message was posted; then there is nothing to
    // resize.
    if (r) r->UpdateSize(_HX_tSize{uint32_t(size >> 32), uint32_t(size)});
}

void tMediaEngine::OnLayoutChangedMessage(void* channel) {
    tLayoutRenderer* r;
    tRendererHolds held(this);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(channel);
        if (!ch) {
            Log("MM: tMediaEngine::MSG_LAYOUT_CHANGED: failed, can't find renderer in map");
            return;
        }
        if (ch->type != eMediaVideo || !ch->renderer) return;
        r = held.Take(ch->renderer);
    }
    std::vector<uint64_t> ids(r->GetParticipantCount());
    // Cut to the number really returned, because parties can leave between the two calls.
    ids.resize(r->GetParticipants(ids.data(), unsigned(ids.size())));
    const int H = int(r->Size().height);
    std::vector<tiMediaEvents::tPartyRect> rects;
    for (uint64_t id : ids) {
        // A party whose SSRC can't be read is still reported, with SSRC 0 and an empty rectangle,
        // so the list has one entry for each party of the renderer.
        tiMediaEvents::tPartyRect pr{};
        _HX_tParticipantInfo pi{};
        pi.mask = 1;
        if (HX_RTP_GetParticipantInfo(channel, id, &pi) == HX_OK) pr.ssrc = pi.ssrc;
        if (pr.ssrc) {
            // Turned over for the owner: y downward from the top edge.
            const _HX_tRect p = r->PlaceOf(id);
            // With a height of 720, a place from 0 to 240 in the renderer becomes 480 to 720 for
            // the owner. Top and bottom change roles, so top stays the smaller value.
            pr.left = p.left, pr.right = p.right, pr.top = H - p.bottom, pr.bottom = H - p.top;
        }
        rects.push_back(pr);
    }
    if (events_) events_->OnLayoutChanged(channel, unsigned(rects.size()), rects.empty() ? nullptr : rects.data());
}

// ---------------------------------------------------------------- notifications of the renderers

void tMediaEngine::tRenderHandler::FireEvent(ELRNH_Events event, void* channel, const void* data) {
    // Size and layout changes are only posted, with the channel and not the renderer. The message
    // handlers look the renderer up again, so one that is gone by then is simply not found.
    switch (event) {
    case ELRNH_SizeChanged: {
        const auto* r = static_cast<const _HX_tRect*>(data);
        if (!r) return;
        // Width goes into the upper 32 bits and height into the lower: 1280 by 720 becomes
        // 0x00000500000002D0.
        const uint64_t size = uint64_t(uint32_t(r->right - r->left)) << 32 | uint32_t(r->bottom - r->top);
        owner_->Post(eMsgRendererSize, reinterpret_cast<uintptr_t>(channel), size);
        break;
    }
    case ELRNH_PartsInvalidated:
        // The data may be null here; the queue turns that into an empty rectangle, which later
        // reaches the owner as a null pointer.
        owner_->rectsQueue_.PushRequest(channel, static_cast<const _HX_tRect*>(data));
        break;
    case ELRNH_LayoutChanged:
        owner_->Post(eMsgLayoutChanged, reinterpret_cast<uintptr_t>(channel), 0);
        break;
    case ELRNH_CameraReplaced: {
        const char* name = static_cast<const char*>(data);
        if (!name || !*name || std::strcmp(name, tCamera::GetFakeCameraName()) == 0) return;
        // The buffer is zeroed and at most 255 bytes are copied, so the name is always terminated
        // and no stray bytes are sent with the fixed size of 256.
        char payload[256] = {};
        std::strncpy(payload, name, 255);
        owner_->QueueNotification(2, 153, payload, 256);
        break;
    }
    }
}

// Lets the owner place the streams and turns its rectangles over for the renderer. Places and
// records are matched by index. Without an owner the places stay zero, which gives rectangles of
// no width and no height.
void tMediaEngine::tRenderHandler::GetLayoutPosition(unsigned int count, _HXVideoRender_tStreamParams* records,
                                                     const _HX_tSize& size) {
    std::vector<tiMediaEvents::tRect> places(count, tiMediaEvents::tRect{0, 0, 0, 0});
    if (owner_->events_) owner_->events_->OnGetLayoutPosition(int(count), places.data(), int(size.width), int(size.height));
    const int H = int(size.height);
    for (unsigned i = 0; i < count; ++i) {
        // Left and right are kept; only y is mirrored. With a height of 480, a place from 0 to 120
        // becomes 360 to 480.
        records[i].dest.left = places[i].left;
        records[i].dest.right = places[i].right;
        records[i].dest.top = H - places[i].bottom;
        records[i].dest.bottom = H - places[i].top;
    }
}

void tMediaEngine::tRenderHandler::OnRendererState(void* channel, const tMediaRenderInfo& info) {
    if (owner_->events_) owner_->events_->OnRendererState(channel, info, eMediaErrorNone);
}

// ---------------------------------------------------------------- frame updates

void tMediaEngine::tUpdateRectsQueue::PushRequest(void* channel, const _HX_tRect* rect) {
    std::lock_guard<std::mutex> hold(lock_);
    const bool wasEmpty = map_.empty();
    // An empty rectangle stands for an update without bounds; ProcessFrameUpdate recognizes it by
    // its zero width or height.
    map_[channel].push_back(rect ? *rect : _HX_tRect{0, 0, 0, 0});
    // Only the push that finds the map empty queues the task; three pushes in a row cause one run
    // that takes all three. A map that is not empty therefore has to mean that a run is still to
    // come.
    if (wasEmpty && owner_->signalling_ && !owner_->stopping_) owner_->signalling_->AddTask(this, 0, false);
}

// The swap empties the map under the lock, so the next push queues a new task, and the owner can
// be told of the updates with lock_ released.
std::map<void*, std::vector<_HX_tRect>> tMediaEngine::tUpdateRectsQueue::PopPackets() {
    std::map<void*, std::vector<_HX_tRect>> taken;
    std::lock_guard<std::mutex> hold(lock_);
    taken.swap(map_);
    return taken;
}

void tMediaEngine::tUpdateRectsQueue::OnTask() {
    std::map<void*, std::vector<_HX_tRect>> taken = PopPackets();
    owner_->ProcessFrameUpdate(taken);
}

// Both steps belong together. If the task were removed but the map left filled, later pushes would
// find it not empty and never queue the task again.
void tMediaEngine::tUpdateRectsQueue::Clean() {
    owner_->RemoveAll(owner_->signalling_, this);
    std::lock_guard<std::mutex> hold(lock_);
    map_.clear();
}

// Joins the rectangles gathered for each channel into one report. The null key is the preview.
// Updates whose renderer has been removed since they were pushed are dropped, and the owner is
// called after the lock is released.
void tMediaEngine::ProcessFrameUpdate(std::map<void*, std::vector<_HX_tRect>>& map) {
    if (!events_) return;
    for (auto& e : map) {
        {
            std::lock_guard<std::recursive_mutex> hold(channelLock_);
            if (e.first) {
                tChannelInfo* ch = FindLocked(e.first);
                if (!ch || ch->type != eMediaVideo || !ch->renderer) continue;
            } else if (!preview_) {
                continue;
            }
        }
        _HX_tRect u{0, 0, 0, 0};
        bool none = false;
        for (const _HX_tRect& r : e.second) {
            // One update without bounds outweighs all the others of its channel: the joined
            // rectangle is dropped and the owner gets null.
            if (r.right == r.left || r.bottom == r.top) {
                none = true;
                break;
            }
            u.left = std::min(u.left, r.left), u.top = std::min(u.top, r.top);
            u.right = std::max(u.right, r.right), u.bottom = std::max(u.bottom, r.bottom);
        }
        events_->OnFrameUpdate(e.first, none ? nullptr : &u);
    }
}

// ---------------------------------------------------------------- view and renderer options

namespace {
// The proportion is height divided by width, so 4:3 is 0.75 and 16:9 is 0.5625.
struct tAspect {
    const char* name;
    float proportion;
};
const tAspect kAspects[] = {{"4:3", 0.75f}, {"11:9", 9.0f / 11}, {"16:10", 0.625f}, {"16:9", 0.5625f}};
}  // namespace

// Shared by the name, rating and statistics options, which differ only in the field passed in. An
// unreadable value gives 2, and an unchanged one ends early without touching the renderers.
unsigned tMediaEngine::SetViewFlag(const char* value, bool tRenderOptions::*field) {
    bool v;
    if (!options_set(value, v)) return 2;
    int flags;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (ropt_.*field == v) return 0;
        ropt_.*field = v;
        // All three flags are sent although one changed, because a renderer sets them in a single
        // call. They are read under the same lock as the change, so they belong together.
        flags = (ropt_.names ? 1 : 0) | (ropt_.rating ? 2 : 0) | (ropt_.stat ? 4 : 0);
    }
    return UpdateRenderingOptions(0, nullptr, nullptr, &flags);
}

unsigned tMediaEngine::OptViewNameSet(void*, const char* value) { return SetViewFlag(value, &tRenderOptions::names); }
unsigned tMediaEngine::OptViewNameGet(void*, char* buffer, size_t length) { return BoolGet(ropt_.names, buffer, length); }
unsigned tMediaEngine::OptViewRatingSet(void*, const char* value) {
    return SetViewFlag(value, &tRenderOptions::rating);
}
unsigned tMediaEngine::OptViewRatingGet(void*, char* buffer, size_t length) {
    return BoolGet(ropt_.rating, buffer, length);
}
unsigned tMediaEngine::OptViewStatSet(void*, const char* value) { return SetViewFlag(value, &tRenderOptions::stat); }
unsigned tMediaEngine::OptViewStatGet(void*, char* buffer, size_t length) { return BoolGet(ropt_.stat, buffer, length); }

unsigned tMediaEngine::OptViewGridSet(void*, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    bool resetType;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (ropt_.grid == v) return 0;
        ropt_.grid = v;
        // A layout type other than 0 is given up when the grid setting changes. The reset runs
        // after the lock is released and before the grid is applied to the renderers.
        resetType = ropt_.layoutType != 0;
    }
    if (resetType) OptRendererLayoutTypeSet(nullptr, "0");
    return UpdateRenderingOptions(0, &v, nullptr, nullptr);
}
bool tMediaEngine::OptViewGridGetInternal() {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return ropt_.grid;
}
unsigned tMediaEngine::OptViewGridGet(void*, char* buffer, size_t length) {
    const bool grid = OptViewGridGetInternal();
    return BoolGet(grid, buffer, length);
}

unsigned tMediaEngine::OptViewAspectSet(void*, const char* value) {
    if (!value) return 2;
    while (*value == ' ' || *value == '\t') ++value;
    // The name ends at the first blank, so "16:9 " is compared over 4 characters. It doesn't match
    // 16:10, whose fourth character is 1, and goes on to the entry for 16:9.
    size_t n = 0;
    while (value[n] && value[n] != ' ' && value[n] != '\t') ++n;
    if (n == 0) return 2;
    for (const tAspect& a : kAspects) {
        if (strncasecmp(value, a.name, n) != 0) continue;
        float p = a.proportion;
        {
            std::lock_guard<std::recursive_mutex> hold(optionLock_);
            // Comparing floats for equality works here, as a stored value set by this method is
            // the very constant from the table.
            if (ropt_.aspect == p) return 0;
            ropt_.aspect = p;
        }
        return UpdateRenderingOptions(0, nullptr, &p, nullptr);
    }
    return 2;
}

float tMediaEngine::OptViewAspectGetInternal() {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return ropt_.aspect;
}

unsigned tMediaEngine::OptViewAspectGet(void*, char* buffer, size_t length) {
    const float p = OptViewAspectGetInternal();
    // The tolerance of 0.01 can't match two entries: the closest two, 0.5625 and 0.625, lie 0.0625
    // apart.
    for (const tAspect& a : kAspects)
        if (p >= a.proportion - 0.01f && p <= a.proportion + 0.01f) return options_get_text(a.name, buffer, length) ? 0 : 6;
    return 6;
}

// The number follows from the renderers that exist, so it can be read but not set.
unsigned tMediaEngine::OptViewParticipantsSet(void*, const char*) { return 7; }
unsigned tMediaEngine::OptViewParticipantsGet(void*, char* buffer, size_t length) {
    return options_get(uint32_t(GetCurrentVideoRenderersCount()), buffer, length) ? 0 : 6;
}

unsigned tMediaEngine::OptVideoMaxParticipantsSet(void*, const char* value) {
    uint32_t v;
    // Zero is refused because UpdateRenderingOptions takes a count of 0 to mean that no count is
    // given.
    if (!options_set(value, v) || v == 0) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (opt_.videoMaxParticipants == v) return 0;
        opt_.videoMaxParticipants = v;
    }
    // Besides limiting the renderers, this tells the owner the new number as a call attribute for
    // each video channel that has a renderer.
    return UpdateRenderingOptions(v, nullptr, nullptr, nullptr);
}
unsigned tMediaEngine::OptVideoMaxParticipantsGet(void*, char* buffer, size_t length) {
    return UintGet(opt_.videoMaxParticipants, buffer, length);
}

unsigned tMediaEngine::OptVideoSpeakerSelectorSet(void*, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    return OptVideoSpeakerSelectorSetInternal(v);
}

// The renderers are called with both locks released, kept alive by the holds. The preview is left
// out, having no speakers to choose from. The sort key of the placement depends on this option
// too, hence the reset of the periodical task.
unsigned tMediaEngine::OptVideoSpeakerSelectorSetInternal(bool v) {
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        if (ropt_.speakerSelector == v) return 0;
        ropt_.speakerSelector = v;
    }
    Log("MM: tMediaEngine::OptVideoSpeakerSelectorSet new [%u]", unsigned(v));
    tRendererHolds all(this);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (auto& e : channels_)
            if (e.second->renderer) all.Take(e.second->renderer);
    }
    for (tLayoutRenderer* r : all.list) r->SetAVSS(v);
    if (!all.list.empty()) ResetPeriodicalTask();
    return 0;
}
bool tMediaEngine::OptVideoSpeakerSelectorGetInternal() {
    std::lock_guard<std::recursive_mutex> hold(optionLock_);
    return ropt_.speakerSelector;
}
unsigned tMediaEngine::OptVideoSpeakerSelectorGet(void*, char* buffer, size_t length) {
    const bool selector = OptVideoSpeakerSelectorGetInternal();
    return BoolGet(selector, buffer, length);
}

unsigned tMediaEngine::OptRendererLayoutTypeSet(void*, const char* value) {
    uint32_t v;
    if (!options_set(value, v)) return 2;
    Log("MM: %s new [%u]", "OptRendererLayoutTypeSet", v);
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        // Stored without comparing it to the old value, so setting the same type again still
        // resets the layout of each channel's renderer.
        ropt_.layoutType = v;
    }
    tRendererHolds all(this);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (auto& e : channels_)
            if (e.second->renderer) all.Take(e.second->renderer);
    }
    for (tLayoutRenderer* r : all.list) r->ResetLayout(int(v));
    return 0;
}
unsigned tMediaEngine::OptRendererLayoutTypeGet(void*, char* buffer, size_t length) {
    return UintGet(ropt_.layoutType, buffer, length);
}

unsigned tMediaEngine::OptRendererFullFrameSet(void* handle, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    {
        std::lock_guard<std::recursive_mutex> hold(optionLock_);
        // Kept as the general setting even if the handle names one channel, so renderers created
        // later for other channels start with it.
        ropt_.fullFrame = v;
    }
    tRendererHolds all(this);
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        // A null or invalid handle means all renderers, the preview included.
        if (handle && handle != INVALID_MEDIA_CALL_ID) {
            tChannelInfo* ch = FindLocked(handle);
            if (ch && ch->renderer) all.Take(ch->renderer);
        } else {
            if (preview_) all.Take(preview_);
            for (auto& e : channels_)
                if (e.second->renderer) all.Take(e.second->renderer);
        }
    }
    Log("MM: %s new %s", "OptRendererFullFrameSet", value);
    for (tLayoutRenderer* r : all.list) r->SetFullFrame(v);
    return 0;
}
unsigned tMediaEngine::OptRendererFullFrameGet(void*, char* buffer, size_t length) {
    return BoolGet(ropt_.fullFrame, buffer, length);
}

// Show-all is fixed when a renderer is created, so changing it means rebuilding: the renderer is
// described, removed, the flag is changed and a renderer is created from the description.
unsigned tMediaEngine::OptRendererShowAllSet(void* handle, const char* value) {
    bool v;
    if (!options_set(value, v)) return 2;
    Log("MM: tMediaEngine::OptRendererShowAllSet new [%u]", unsigned(v));
    bool hasRenderer;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(handle);
        if (!ch) return 3;
        if (ch->type != eMediaVideo) return 7;
        if (ch->showAll == v) return 0;
        hasRenderer = ch->renderer != nullptr;
        // Without a renderer the flag alone is enough, since SetRenderer reads it when one is
        // created.
        if (!hasRenderer) {
            ch->showAll = v;
            return 0;
        }
    }
    tMediaRenderInfo info{};
    info.color = 0xFF808080u;
    info.type = 1;
    unsigned r = GetRenderer(handle, &info);
    if (r != 0) {
        Log("MM: %s failed: %d", "OptRendererShowAllSet", int(r));
        return r;
    }
    // The removal can't be left out: SetRenderer with the same view would only update the existing
    // renderer, which keeps the kind it was made with.
    r = SetRenderer(handle, nullptr);
    if (r != 0) {
        Log("MM: %s delete failed: %d", "OptRendererShowAllSet", int(r));
        return r;
    }
    {
        // The lock was released during the removal, so the channel may have ended and the earlier
        // pointer can't be used.
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(handle);
        if (!ch) return 3;
        // Must be set before the next call, which passes the channel's flag on to the new
        // renderer.
        ch->showAll = v;
    }
    r = SetRenderer(handle, &info);
    if (r != 0) Log("MM: %s create failed: %d", "OptRendererShowAllSet", int(r));
    return r;
}

unsigned tMediaEngine::OptRendererShowAllGet(void* handle, char* buffer, size_t length) {
    bool v;
    {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        tChannelInfo* ch = FindLocked(handle);
        if (!ch || ch->type != eMediaVideo) return 3;
        v = ch->showAll;
    }
    return options_get(v, buffer, length) ? 0 : 6;
}

}  // namespace Norvan
