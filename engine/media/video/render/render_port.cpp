/*
 * Connects the layout renderers, single-participant renders and render sinks to the engine. The
 * factory builds a host over the engine, lets a maker for the requested mode build the renderer on
 * it, and wraps both in a port that forwards calls. Remote pictures arrive through decoded-frame
 * hooks, become pooled frames and leave through video sources that the renderers read. The peer
 * sources' map and hook records are shared between callers and hooks under one lock, while hook
 * registration and frame delivery happen outside it. Teardown order matters: hooks are removed
 * before the sources they feed are released. A static initialiser registers the makers.
 */
#include "engine/media/video/render/render_port.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "engine/media/core/channel/channel_video.h"
#include "engine/media/core/channel/media_channel.h"
#include "engine/media/core/hx_image.h"
#include "engine/media/video/engine/channel_video_receiver.h"
#include "engine/media/video/engine/video_engine.h"
#include "engine/media/video/render/ca_render.h"
#include "engine/media/video/render/gl_render.h"
#include "engine/media/video/render/software_render.h"
#include "engine/media/video/render/video_render.h"

// Members are built in declaration order, so the pool exists before the peer sources take its
// address. Destruction runs the other way: the hooks are removed while the pool they draw frames
// from is still alive.
tEngineRenderHost::tEngineRenderHost(VoiceVideoEngine* engine)
    : m_engine(engine), m_pool(engine->GetClock()), m_peers(engine, &m_pool) {}

tVideoSource* tEngineRenderHost::GetLocalSource() {
  // A failed cast gives null, so an engine whose video object is missing or of another type simply
  // has no local source.
  auto* video = dynamic_cast<tVideoEngine*>(m_engine->GetVideo());
  return video ? video->GetVideoSource() : nullptr;
}

// The channel pointer is used only as a handle value for the lookup and is not dereferenced here.
// A holder that was found must be released on each path, after the last use of the channel it
// gives access to.
uint32_t tEngineRenderHost::GetChannelKind(void* channel) {
  tChannelHolder* holder = m_engine->FindChannelHolder(uint64_t(uintptr_t(channel)));
  if (!holder) return kRenderChannelUnknown;
  const bool video = holder->GetChannel()->GetKind() & tEngineChannelPort::kVideo;
  holder->Release();
  return video ? kRenderChannelVideo : kRenderChannelNoVideo;
}

// Participant 0 returns the local source without looking at the channel, so it works even for an
// unknown handle. Other participants need a channel that exists and carries video; otherwise no
// source or hook is created for them.
tVideoSource* tEngineRenderHost::GetChannelSource(void* channel, uint64_t participant) {
  if (!participant) return GetLocalSource();
  return GetChannelKind(channel) == kRenderChannelVideo ? m_peers.Get(channel, participant) : nullptr;
}

void tEngineRenderHost::CollectPeerIds(void* channel, std::set<uint64_t>* ids) {
  tChannelHolder* holder = m_engine->FindChannelHolder(uint64_t(uintptr_t(channel)));
  if (!holder) return;
  tEngineChannelPort* port = holder->GetChannel();
  // The first call asks only for the count and the second fills the list. The number may change in
  // between, so the insert is limited to the smaller of the new count and the space allocated: if
  // 3 grows to 5, three ids are taken.
  uint32_t count = 0;
  if (port->EnumParticipants(&count, nullptr, 0) == HX_OK && count) {
    std::vector<uint64_t> list(count);
    if (port->EnumParticipants(&count, list.data(), 0) == HX_OK)
      ids->insert(list.begin(), list.begin() + std::min<size_t>(count, list.size()));
  }
  holder->Release();
}

// Zero means "no peer" in the result. An SSRC of 0 gets that answer before any lookup, as do an
// unknown handle and a holder without a channel object.
uint64_t tEngineRenderHost::FindPeerBySSRC(void* channel, uint32_t ssrc) {
  if (!ssrc) return 0;
  tChannelHolder* holder = m_engine->FindChannelHolder(uint64_t(uintptr_t(channel)));
  if (!holder) return 0;
  tEngineChannel* c = holder->GetChannel()->Channel();
  const uint64_t id = c ? c->Session().FindPeerBySSRC(ssrc) : 0;
  holder->Release();
  return id;
}

// The sizes go to the participant's statistics meter, or the channel's
// incoming one for its own video; a forwarded participant's sender is asked
// for what its place needs.
void tEngineRenderHost::ReportRenderSize(void* channel, uint64_t participant, const _HX_tSize& source,
                                         const _HX_tSize& destination, uint32_t) {
  tChannelHolder* holder = m_engine->FindChannelHolder(uint64_t(uintptr_t(channel)));
  if (!holder) return;
  if (tEngineChannel* c = holder->GetChannel()->Channel()) {
    // The meter can be null for a participant, in which case the sizes are not recorded, but the
    // request for the shown size is still sent.
    tStatMeter* meter = participant ? c->Session().GetPeerStatMeter(participant) : c->Session().InMeter();
    const uint32_t s[2] = {source.width, source.height}, d[2] = {destination.width, destination.height};
    if (meter) meter->SetTimes(s, d);
    if (participant) c->RTCP_AskShownSize(participant, destination.width, destination.height);
  }
  holder->Release();
}

std::vector<_HXConf_tParticipantSSInfo> tEngineRenderHost::ConfEntries(void* channel) {
  std::vector<_HXConf_tParticipantSSInfo> list;
  tChannelHolder* holder = m_engine->FindChannelHolder(uint64_t(uintptr_t(channel)));
  if (!holder) return list;
  tEngineChannelPort* port = holder->GetChannel();
  uint32_t count = 0;
  if (port->GetParticipantSSInfo(0, nullptr, &count) == HX_OK && count) {
    list.resize(count);
    // A failed second call zeroes the count, so the resize below empties the list instead of
    // returning default entries. The same resize trims the list when fewer entries came than were
    // announced.
    if (port->GetParticipantSSInfo(0, list.data(), &count) != HX_OK) count = 0;
    list.resize(std::min<size_t>(count, list.size()));
  }
  holder->Release();
  return list;
}

// The video engine runs from the engine's start on: a renderer showing the
// local video needs only that there is one.
int tEngineRenderHost::StartVideoEngine() {
  return dynamic_cast<tVideoEngine*>(m_engine->GetVideo()) ? 0 : int(HX_E_NOT_AVAILABLE);
}

// Starting only checks that video exists and takes no count, so there is nothing to give back.
void tEngineRenderHost::StopVideoEngine() {}

namespace {

class tPeerSource : public tVideoSource {
 public:
  tPeerSource() : tVideoSource("participant") {}
};

}  // namespace

// The hooks must go first, because a running hook looks up m_sources. The lock is not taken here:
// a hook needs it, and waiting for the channel while holding it could deadlock. A channel that can
// no longer be found is skipped.
tChannelPeerSources::~tChannelPeerSources() {
  for (auto& h : m_hooks)
    if (tChannelHolder* holder = m_engine->FindChannelHolder(uint64_t(uintptr_t(h.first)))) {
      holder->GetChannel()->VideoHook(false, &Hook, h.second.get());
      holder->Release();
    }
  for (auto& s : m_sources) s.second->Release();
}

// Returns the same source for the same channel and participant on each call. The map keeps the
// reference, so the pointer is not the caller's to release. Participant 0 names a source that
// shows whichever participant the channel's record follows.
tVideoSource* tChannelPeerSources::Get(void* channel, uint64_t participant) {
  tHookRecord* record = nullptr;
  tVideoSource* source;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    tVideoSource*& slot = m_sources[{channel, participant}];
    if (!slot) slot = new tPeerSource;
    source = slot;
    if (!m_hooks.count(channel)) {
      // The record is held by pointer so that its address, which the channel keeps as the hook's
      // user value, stays put. A followed value of 0 means that nobody is followed yet.
      m_hooks[channel].reset(new tHookRecord{this, channel, 0, 0});
      record = m_hooks[channel].get();
    }
  }
  // Outside the lock: the channel calls its hooks under its own lock.
  if (record) {
    tChannelHolder* holder = m_engine->FindChannelHolder(uint64_t(uintptr_t(channel)));
    const HX_RESULT r = holder ? holder->GetChannel()->VideoHook(true, &Hook, record) : HX_E_NO_CHANNEL;
    if (holder) holder->Release();
    if (r != HX_OK) {
      m_engine->GetLog()->Print(1, "Render: no decoded pictures of channel %p (%d)", channel, int(r));
      std::lock_guard<std::mutex> hold(m_lock);
      // Dropping the record lets the next Get for this channel try the hook again. The source
      // stays in the map and is still returned; it just receives no pictures until a hook
      // succeeds.
      m_hooks.erase(channel);
    }
  }
  return source;
}

// Sends a decoded picture to its participant's source and, when that participant is the followed
// one, to the channel's source for participant 0 as well.
void tChannelPeerSources::Hook(_HX_tVideoDataHookParams* p) {
  auto* record = static_cast<tHookRecord*>(p->user);
  tChannelPeerSources* self = record->owner;
  if (p->kind != 2) return;
  tVideoSource* shown[2] = {};
  {
    std::lock_guard<std::mutex> hold(self->m_lock);
    const uint32_t now = self->m_engine->GetClock()->GetElapsedMs();
    // The followed participant changes only after more than 1000 ms without a picture from it, so
    // the default view does not flicker between senders. With 7 last seen at 5000, a picture from
    // 9 at 5800 leaves 7 in place, and one at 6001 switches to 9. The unsigned subtraction stays
    // right when the clock wraps.
    if (!record->followed || (record->followed != p->value && now - record->followedMs > kDefaultQuietMs))
      record->followed = p->value;
    if (record->followed == p->value) record->followedMs = now;
    // Takes a reference under the lock so the source outlives the delivery, which runs after the
    // lock is released. A participant nobody asked for has no entry and is skipped.
    auto take = [&](uint64_t key, tVideoSource** out) {
      auto it = self->m_sources.find({record->channel, key});
      if (it == self->m_sources.end()) return;
      *out = it->second;
      (*out)->AddRef();
    };
    take(p->value, &shown[0]);
    if (record->followed == p->value) take(0, &shown[1]);
  }
  // One frame for both sources, and none while no sink shows them.
  tFrameRef frame;
  for (tVideoSource* source : shown)
    if (source) {
      if (source->GetSinkCount() && (frame || RenderPort_FrameOf(self->m_pool, p->image, &frame)))
        source->DeliverFrame(&frame);
      source->Release();
    }
}

// The source picture only borrows the image's planes for the copy. Nothing of the image is
// referenced by the frame afterwards, so the image may go once this returns.
bool RenderPort_CopyImage(tPictureQueue* pool, const _HX_tImage& image, tFrameRef* frame) {
  tPictureFormat format;
  if (!ColorFormats_PictureFormatFromHXImage(&image, &format) ||
      !pool->Obtain(format.format, format.width, format.height, image.timeMs, image.timestamp, frame))
    return false;
  tPicture picture = {};
  static_cast<tPictureFormat&>(picture) = format;
  for (int i = 0; i < 3; ++i) picture.plane[i] = image.planes[i];
  if (ColorFormats_CopyPicture((*frame)->GetPicture(), &picture)) return true;
  frame->Reset(nullptr);
  return false;
}

bool RenderPort_FrameOf(tPictureQueue* pool, const _HX_tImage& image, tFrameRef* frame) {
  // Sharing the decoder's frame costs a reference instead of a copy of all planes.
  if (const tFrameRef* decoded = ChannelVideo_DecodedHookFrame(image)) {
    *frame = *decoded;
    return true;
  }
  return RenderPort_CopyImage(pool, image, frame);
}

void RenderPort_DeliverImage(tPictureQueue* pool, tVideoSource* source, const _HX_tImage& image) {
  tFrameRef frame;
  if (RenderPort_FrameOf(pool, image, &frame)) source->DeliverFrame(&frame);
}

namespace {

// A channel participant's render: a render sink on a source of its own that
// the receiver's decoded-frame hook fills with that participant's pictures.
class tParticipantRender final : public tiRemoteRender {
 public:
  static tParticipantRender* Create(tLog* log, const _HXVideo_tRenderParams& params) {
    auto owned = std::make_shared<tOwned>();
    tVideoRender* sink = tVideoRender::Create(log, &owned->clock, &owned->pool, &params);
    if (!sink) return nullptr;
    // The sink shares ownership of its clock and pool, so they last as long as it needs them. The
    // plain pool pointer kept below is therefore valid only until the sink is released.
    sink->Keep(owned);
    auto* self = new tParticipantRender;
    self->m_sink = sink;
    self->m_pool = &owned->pool;
    return self;
  }
  uint32_t Kind() const override { return m_sink->Kind(); }
  // Returns 0 on success. Any earlier session is closed first, so one object can be reopened. The
  // sink is opened on the new source before the hook is added, so it is ready for the first
  // picture; if adding the hook fails, the sink is closed again and the result is 1.
  int Open(const _HXVideo_tRenderParams& params, tiChannelVideoReceiver* receiver, void* channel,
           uint64_t participant) override {
    Close();
    m_source = new tPeerSource;
    const tVideoRenderOpen record = {params, m_source, channel, uint32_t(participant)};
    int r = m_sink->Open(&record);
    if (r == 0 && !receiver->AddHook(&Hook, this)) {
      m_sink->Close();
      r = 1;
    }
    if (r != 0) {
      m_source->Release();
      m_source = nullptr;
      return r;
    }
    m_participant.store(participant);
    m_receiver = receiver;
    m_params = params;
    return 0;
  }
  // The hook delivers into m_source, so it is removed before the sink closes and the source is
  // released. Clearing both pointers makes repeated calls harmless, which Open and Release rely
  // on.
  void Close() override {
    // The receiver calls no hook once it is removed.
    if (m_receiver) m_receiver->RemoveHook(&Hook, this);
    m_receiver = nullptr;
    m_sink->Close();
    if (m_source) m_source->Release();
    m_source = nullptr;
  }
  void GetParams(_HXVideo_tRenderParams* out) override { *out = m_params; }
  void Release() override {
    Close();
    m_sink->Release();
    delete this;
  }

 private:
  // The sink's pool and clock, which go with its last thread.
  struct tOwned {
    // Declared before the pool, which is constructed with its address and must be destroyed first.
    tElapsedTimer clock;
    tPictureQueue pool{&clock};
  };
  tParticipantRender() = default;
  ~tParticipantRender() override = default;
  static void Hook(void* raw) {
    auto* p = static_cast<_HX_tVideoDataHookParams*>(raw);
    auto* self = static_cast<tParticipantRender*>(p->user);
    if (p->kind == 2 && p->value == self->m_participant.load())
      RenderPort_DeliverImage(self->m_pool, self->m_source, p->image);
  }

  tPictureQueue* m_pool = nullptr;
  tVideoRender* m_sink = nullptr;
  tVideoSource* m_source = nullptr;
  tiChannelVideoReceiver* m_receiver = nullptr;
  // Atomic because the hook may read it while Open is still storing it.
  std::atomic<uint64_t> m_participant{0};
  _HXVideo_tRenderParams m_params = {};
};

tiRemoteRender* MakeRemoteRender(tLog* log, const _HXVideo_tRenderParams& params) {
  return tParticipantRender::Create(log, params);
}

// One renderer as the registry holds it, with its own host.
class tLayoutRendererPort : public tiLayoutRenderer {
 public:
  // The callback captures the host itself rather than the port, because the port deletes itself in
  // Close and the renderer may live on.
  tLayoutRendererPort(tEngineRenderHost* host, tAdvancedRender* render) : m_host(host), m_render(render) {
    render->SetOnDeleted([host] { delete host; });
  }

  bool GetParams(_HXVideoRender_Params* out) override { return m_render->GetParams(out); }
  bool SetParams(const _HXVideoRender_Params* params) override { return m_render->SetParams(params); }
  bool GetDeviceContext(void** out) override { return m_render->GetDeviceContext(out); }
  bool ReleaseDeviceContext() override { return m_render->ReleaseDeviceContext(); }
  bool GetStreamsCount(uint32_t* count) override { return m_render->GetStreamsCount(count); }
  bool AddStream(const _HXVideoRender_tStreamParams* params) override { return m_render->AddStream(params); }
  bool RemoveStream(void* channel, uint64_t participant) override {
    return m_render->RemoveStream(channel, participant);
  }
  bool GetStreams(_HXVideoRender_tStreamParams* array, uint32_t* count) override {
    return m_render->GetStreams(array, count);
  }
  bool SetStreams(uint32_t count, const _HXVideoRender_tStreamParams* array) override {
    return m_render->SetStreams(count, array);
  }
  // A channel named gets its conference participant list at once.
  bool SetLayout(void* channel, uint32_t layout) override {
    const bool r = m_render->SetLayout(channel, layout);
    if (channel) {
      // The list is passed on whatever SetLayout returned, and an empty one clears the
      // participants. The result reported is that of the layout alone.
      const std::vector<_HXConf_tParticipantSSInfo> list = m_host->ConfEntries(channel);
      SetParticipants(channel, list.data(), uint32_t(list.size()));
    }
    return r;
  }
  bool IsLayoutManagerEnabled(bool* out) override { return m_render->IsLayoutManagerEnabled(out); }
  bool CustomStreamFrame(uint64_t key, const _HX_tImage* image) override {
    return m_render->CustomStreamFrame(key, image);
  }
  bool SetHandle(void* handle) override { return m_render->SetHandle(handle); }
  void SetParticipants(void* channel, const _HXConf_tParticipantSSInfo* entries, uint32_t count) override {
    // A null array counts as an empty list, whatever the count says. Ids are narrowed to 32 bits
    // in the copy.
    std::vector<tConfParticipantEntry> list(entries ? count : 0);
    for (size_t i = 0; i < list.size(); ++i)
      list[i] = {uint32_t(entries[i].participant), entries[i].ssrc, entries[i].flags};
    m_render->SetParticipants(channel, list.data(), uint32_t(list.size()));
  }
  void Invalidate() override { m_render->Invalidate(); }
  // The host goes with the renderer, which an OpenGL renderer closed off
  // the main thread deletes there later.
  bool Close() override {
    // The result is saved because nothing of the port may be touched after it deletes itself. The
    // host may already be gone by then too.
    const bool closed = m_render->Close();
    delete this;
    return closed;
  }

 private:
  ~tLayoutRendererPort() override = default;
  tEngineRenderHost* m_host;
  tAdvancedRender* m_render;
};

tAdvancedRender* MakeSoftware(tiRenderHost* host, const _HXVideoRender_Settings* settings) {
  return tSoftwareAdvancedRender::Create(host, settings);
}

tAdvancedRender* MakeCoreAnimation(tiRenderHost* host, const _HXVideoRender_Settings* settings) {
  return tCARender::Create(host, settings);
}

tAdvancedRender* MakeOpenGL(tiRenderHost* host, const _HXVideoRender_Settings* settings) {
  return tGLRender::Create(host, settings);
}

}  // namespace

// A mode that is neither software nor Core Animation is handled as OpenGL. The result is null when
// no maker is set or no suitable display is available.
tLayoutRendererMaker tRenderFactory::Find(uint32_t mode) {
  if (mode == kRenderModeSoftware) return MakeSoftware;
  if (mode == HX_RENDER_CORE_ANIMATION) return m_coreAnimation;
  // OpenGL views need a display with a GLX visual.
  return m_openGL && ak::GLViewMaker()->Available() ? m_openGL : nullptr;
}

// Applies the same tests as Find, so a reported mode is one that Create can find a maker for at
// that moment.
uint32_t tRenderFactory::GetCaps() {
  return kRenderModeSoftware | (m_coreAnimation ? uint32_t(HX_RENDER_CORE_ANIMATION) : 0u) |
         (m_openGL && ak::GLViewMaker()->Available() ? uint32_t(HX_RENDER_OPENGL) : 0u);
}

// A request to replace or remove the software maker is ignored, which keeps that mode available.
void tRenderFactory::SetMaker(uint32_t mode, tLayoutRendererMaker maker) {
  if (mode == HX_RENDER_CORE_ANIMATION)
    m_coreAnimation = maker;
  else if (mode != kRenderModeSoftware)
    m_openGL = maker;
}

tiLayoutRenderer* tRenderFactory::Create(VoiceVideoEngine* engine, const _HXVideoRender_Settings& settings) {
  tLayoutRendererMaker maker = Find(settings.mode);
  if (!maker) {
    engine->GetLog()->Print(1, "Renderer: mode 0x%X not available", settings.mode);
    return nullptr;
  }
  auto* host = new tEngineRenderHost(engine);
  // Until the port is constructed the renderer has no deletion callback, so a maker that fails
  // leaves the host to be deleted here. Afterwards the renderer's deletion takes the host with it,
  // and it is freed once either way.
  tAdvancedRender* render = maker(host, &settings);
  if (!render) {
    delete host;
    return nullptr;
  }
  return new tLayoutRendererPort(host, render);
}

tRenderFactory* tRenderFactory::Instance() {
  // Built on first use, so it is ready even when registration runs during static initialisation.
  static tRenderFactory factory;
  return &factory;
}

namespace {

tiRenderSink* MakeSink(const tRenderSinkEnv& env, const _HXVideo_tRenderParams* params) {
  return tVideoRender::Create(env.log, env.clock, env.pool, params);
}

tiParticipantSources* MakeParticipantSources(VoiceVideoEngine* engine, tPictureQueue* pool) {
  return new tChannelPeerSources(engine, pool);
}

// Linked whole into the engine library: every engine can make renderers and
// render sinks.
const bool g_registered = (tRenderFactory::Register(), true);

}  // namespace

// Calling this again only stores the same makers and factory.
void tRenderFactory::Register() {
  Instance()->SetMaker(HX_RENDER_OPENGL, MakeOpenGL);
  Instance()->SetMaker(HX_RENDER_CORE_ANIMATION, MakeCoreAnimation);
  VideoRender_SetFactory(Instance());
  RenderSink_SetMaker(MakeSink);
  RenderSink_SetParticipantSources(MakeParticipantSources);
  ChannelVideo_SetRemoteRenderMaker(MakeRemoteRender);
}
