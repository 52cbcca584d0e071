// The renders of a video channel's participants: one per participant on
// its decoded pictures, and the default render that follows a participant
// of the session.

#include <atomic>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/media/core/channel/media_channel.h"

namespace {
// Atomic, so a maker can be installed while another thread makes a render. While it is null no
// render can be made.
std::atomic<tRemoteRenderMaker> g_remoteRenderMaker{nullptr};
}

void ChannelVideo_SetRemoteRenderMaker(tRemoteRenderMaker maker) { g_remoteRenderMaker = maker; }

// The maker is loaded once, so the null check and the call use the same pointer even if it is
// replaced in between. The caller gets null both when no maker is set and when the maker returns
// null.
tiRemoteRender* ChannelVideo_MakeRemoteRender(tLog* log, const _HXVideo_tRenderParams& params) {
  tRemoteRenderMaker maker = g_remoteRenderMaker.load();
  return maker ? maker(log, params) : nullptr;
}

int tEngineChannel::GetRenderParams(uint64_t participant, _HXVideo_tRenderParams* out) {
  if (!out) return MC_BAD_ARGUMENT;
  tAutoLock hold(lock_);
  // Participant 0 means the default render. With the default on and following participant 7, a
  // call for 0 reads the live parameters of 7's render; with the default off or following no one,
  // it gets the stored defaultRender_.
  uint64_t p = participant;
  if (!p && defaultRenderOn_) p = defaultPart_;
  if (!p) {
    *out = defaultRender_;
    return MC_OK;
  }
  const auto it = remoteRenders_.find(p);
  if (it == remoteRenders_.end()) {
    Printf(LOG_LEVEL_ERRORS, "GetRenderParams: remote render for participant %d isn't found", int(p));
    return MC_FAILED;
  }
  it->second->GetParams(out);
  return MC_OK;
}

int tEngineChannel::SetRenderParams(uint64_t participant, const _HXVideo_tRenderParams* params) {
  const uint32_t kind = params ? params->kind : 0;
  Printf(LOG_LEVEL_FULL, "SetRenderParams(part=%u; type=%s; wnd=%p; size=%dx%d; f=%08X; fm=%08X)",
         unsigned(participant), kind == 1 ? "callback" : kind == 2 ? "window" : "null",
         params ? params->target : nullptr, params ? int(params->width) : 0, params ? int(params->height) : 0,
         params ? params->flags : 0, params ? params->flagsMask : 0);
  // Nothing is stored that no render could be made of.
  if (params && kind != 1 && kind != 2) {
    Printf(LOG_LEVEL_ERRORS, "SetRenderParams: no render of type %u", kind);
    return MC_FAILED;
  }
  // Held to the end: ChooseDefaultRender and InternalSetRenderParams change remoteRenders_ and
  // defaultPart_ and take no lock_ themselves.
  tAutoLock hold(lock_);
  uint64_t p = participant;
  if (!p) {
    // Kept apart from any open render, so the default's parameters outlive the participant it
    // follows.
    if (params) defaultRender_ = *params;
    defaultRenderOn_ = params != nullptr;
    p = defaultPart_;
    // Before anyone joined the default waits for the first to come.
    if (!p) return params ? ChooseDefaultRender(0) : MC_OK;
  }
  if (!session_->HasPeer(p)) {
    Printf(LOG_LEVEL_ERRORS, "participant %d isn't found", int(p));
    return MC_NO_PARTICIPANT;
  }
  return InternalSetRenderParams(p, params);
}

// Call with lock_ held. Participant 0 lets it pick: the first peer without a render, or the first
// peer if all have one. With peers 5, 6 and 7 and a render on 5, it picks 6. defaultPart_ moves
// only after the render has opened.
int tEngineChannel::ChooseDefaultRender(uint64_t participant) {
  uint64_t p = participant;
  if (!p) {
    std::vector<uint64_t> ids(session_->GetPeerCount());
    ids.resize(session_->EnumPeers(uint32_t(ids.size()), ids.data(), 0));
    // An empty session is no error: the default stays on and ApplyRenderEvents tries again when
    // someone joins.
    if (ids.empty()) return MC_OK;
    p = ids[0];
    for (uint64_t id : ids)
      if (!remoteRenders_.count(id)) {
        p = id;
        break;
      }
  }
  const int r = InternalSetRenderParams(p, &defaultRender_);
  if (r == MC_OK) defaultPart_ = p;
  return r;
}

// Call with lock_ held. The old render leaves the map and is closed before anything else, so a
// failure further down leaves the participant with no render, and each failing return must release
// the pointer held here.
int tEngineChannel::InternalSetRenderParams(uint64_t participant, const _HXVideo_tRenderParams* params) {
  Printf(LOG_LEVEL_FULL, "InternalSetRenderParams(part=%u)", unsigned(participant));
  tiRemoteRender* render = nullptr;
  const auto it = remoteRenders_.find(participant);
  if (it != remoteRenders_.end()) {
    render = it->second;
    remoteRenders_.erase(it);
    render->Close();
  }
  if (!params) {
    if (render) render->Release();
    // Frees the default, so that a later join can take it over.
    if (defaultPart_ == participant) defaultPart_ = 0;
    return MC_OK;
  }
  uint32_t codecType = 0, payloadType = 0;
  if (!videoRecv_ || !videoRecv_->GetParticipant(participant, &codecType, &payloadType)) {
    if (render) render->Release();
    Printf(LOG_LEVEL_ERRORS, "frame source isn't defined");
    return MC_FAILED;
  }
  // The participant's render is reused while the kind stays.
  if (render && render->Kind() != params->kind) {
    render->Release();
    render = nullptr;
  }
  if (!render) render = ChannelVideo_MakeRemoteRender(log_.get(), *params);
  if (!render) {
    Printf(LOG_LEVEL_ERRORS, "can't create remote render (type=%u)", params->kind);
    return MC_FAILED;
  }
  // The receiver is lent as a plain pointer and stays owned by the channel; the channel's id
  // travels as a pointer-sized value.
  const int r = render->Open(*params, videoRecv_.get(), reinterpret_cast<void*>(uintptr_t(id_)), participant);
  if (r != 0) {
    render->Release();
    Printf(LOG_LEVEL_ERRORS, "can't open remote render");
    return r;
  }
  remoteRenders_[participant] = render;
  Printf(LOG_LEVEL_WARNINGS, "set remote render for participant %d", int(participant));
  return MC_OK;
}

// defaultRender_ and defaultRenderOn_ stay, so a default set earlier applies again to the next
// participant that joins. Queued events are dropped with the renders they refer to.
void tEngineChannel::CloseRemoteRenders() {
  for (auto& r : remoteRenders_) r.second->Release();
  remoteRenders_.clear();
  defaultPart_ = 0;
  tAutoLock events(renderEventLock_);
  renderEvents_.clear();
}

// Does the render work that OnSessionSourceChanged can only queue, because that callback runs
// under the session's lock and must not take lock_.
void tEngineChannel::ApplyRenderEvents() {
  std::vector<std::pair<uint64_t, bool>> events;
  {
    tAutoLock hold(renderEventLock_);
    events.swap(renderEvents_);
  }
  if (events.empty()) return;
  // Closed with no lock held: a closing render waits for its callback,
  // which may call into the channel.
  std::vector<tiRemoteRender*> gone;
  {
    tAutoLock hold(lock_);
    for (const auto& e : events) {
      // With the default off no render is touched here, but the events still reach the host below.
      if (!defaultRenderOn_) continue;
      if (e.second) {
        // HasPeer filters out a participant who joined and left again before this batch was
        // handled.
        if (!defaultPart_ && session_->HasPeer(e.first)) ChooseDefaultRender(e.first);
        continue;
      }
      const auto it = remoteRenders_.find(e.first);
      if (it != remoteRenders_.end()) {
        // The leaving render's current parameters become the stored ones, so the next
        // participant's render opens with them.
        if (e.first == defaultPart_) it->second->GetParams(&defaultRender_);
        gone.push_back(it->second);
        remoteRenders_.erase(it);
      }
      if (defaultPart_ == e.first) defaultPart_ = 0;
      // The session has forgotten the leaving one: the next default is
      // another participant.
      if (!defaultPart_) ChooseDefaultRender(0);
    }
  }
  for (tiRemoteRender* r : gone) r->Release();
  // The host is told last, in the order of arrival, when the renders are released and no lock is
  // held.
  if (host_)
    for (const auto& e : events) host_->VideoParticipantChanged(e.first, e.second);
}
