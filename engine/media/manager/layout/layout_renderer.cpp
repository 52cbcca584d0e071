/*
 * Works out where participants' video goes in a window and hands those places to the HXVideoRender
 * engine. Create builds the object and the engine's handle; later changes of size or settings drop
 * cached places, and RemakeLayout computes them anew, stores the rectangles and sends the stream
 * list. Several setters drop the cache without a new layout, so their effect waits for the next
 * RemakeLayout. lock_ covers the map, cache and settings, while engine calls are made after it is
 * released, because they wait for the main thread. Draw callbacks come back through static
 * functions that compare handles first.
 */
#include "engine/media/manager/layout/layout_renderer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/media/manager/layout/layout_renderer_ca.h"
#include "engine/media/manager/layout/participant_layout.h"
#include "engine/media/manager/main_thread_call.h"
#include "platform/coregraphics/window_server.h"

namespace Norvan {

// ---------------------------------------------------------------- participants

tParticipantExt::tParticipantExt() : stat(NewPartyStat()) {}

// Back to the state of a new entry, except that rect is left as it was.
void tParticipantExt::reset() {
    name.clear();
    score = 0;
    stat = NewPartyStat();
    flags = 0;
}

void tParticipantExt::setStat(const tPartyStat& s, unsigned int f) {
    stat = s;
    flags = f;
}

void tParticipantExt::setName(const char* n) { name = n ? n : ""; }

namespace Renderer {

// Shared by the renderers of the process. The constructor or RenderModeSet writes it and
// CreateImpl reads it once, so a change reaches renderers created later, not running ones.
_HX_teVideoRenderMode g_RenderMode = static_cast<_HX_teVideoRenderMode>(0);

// Makes room for one layout of each size up to n, laid out as a triangle: 1 + 2 + ... + n records,
// so n = 4 needs 10. Clearing the flags marks the layouts stale. The buffer grows when needed and
// does not shrink, and the whole of it is zeroed.
void tLayoutCache::reset(unsigned n) {
    limit_ = n;
    flags_.assign(n, 0);
    const size_t need = size_t(n) * (n + 1) / 2;
    if (records_.size() < need) records_.resize(need);
    std::memset(records_.data(), 0, records_.size() * sizeof(records_[0]));
}

// Engine calls, each made on the main thread and waited for.
HX_RESULT mac_HXVideoRender_Create(const _HXVideoRender_Settings* settings, void** handle) {
    HX_RESULT r = HX_E_FAIL;
    MainThreadRun([&] { r = HXVideoRender_Create(settings, handle); });
    return r;
}
void mac_HXVideoRender_Destroy(void* handle) {
    MainThreadRun([&] { HXVideoRender_Destroy(handle); });
}
HX_RESULT mac_HXVideoRender_SetParams(void* handle, const _HXVideoRender_Params* params) {
    HX_RESULT r = HX_E_FAIL;
    MainThreadRun([&] { r = HXVideoRender_SetParams(handle, params); });
    return r;
}
HX_RESULT mac_HXVideoRender_SetLayout(void* handle, void* channel, _HXVideoRender_teLayoutType type) {
    HX_RESULT r = HX_E_FAIL;
    MainThreadRun([&] { r = HXVideoRender_SetLayout(handle, channel, type); });
    return r;
}
HX_RESULT mac_HXVideoRender_SetStream(void* handle, const _HXVideoRender_tStreamParams* records, uint32_t count) {
    HX_RESULT r = HX_E_FAIL;
    MainThreadRun([&] { r = HXVideoRender_SetStream(handle, records, count); });
    return r;
}
HX_RESULT mac_HXVideoRender_RemoveStream(void* handle, void* channel, uint64_t id) {
    HX_RESULT r = HX_E_FAIL;
    MainThreadRun([&] { r = HXVideoRender_RemoveStream(handle, channel, id); });
    return r;
}

}  // namespace Renderer

using namespace Renderer;

// ---------------------------------------------------------------- creation

tLayoutRenderer* tLayoutRenderer::Create(tLayoutRendererNotificationsHandler& handler, const tParams& params,
                                         unsigned int layoutType, kelvo::intrusive_ptr<tNorvanLog> log) {
    tParams copy = params;
    // The two flags are taken out so that the constructor can compare kind with plain values; the
    // originals are read from params further down.
    copy.kind &= ~(kKindShowAll | kKindExtra);
    tLayoutRenderer* r = Renderer::tLayoutRendererMac::Create(handler, copy, log);
    tMediaRenderInfo info{};
    info.window.view = params.view;
    // Packs the colour with red in the lowest byte and the top byte full: red 255, green 128, blue
    // 0 gives 0xff0080ff.
    info.color = params.red | params.green << 8 | params.blue << 16 | 0xff000000u;
    info.width = params.width;
    info.height = params.height;
    if (r) {
        // Set before CreateImpl, which reads it to pick the engine's layout type.
        r->showAll_ = (params.kind & kKindShowAll) != 0;
        // CreateImpl returns nothing: if the engine refuses, render_ stays null, the object is
        // still returned, and AddParticipant answers false.
        r->CreateImpl(params.channel, _HX_tColor{params.red, params.green, params.blue}, params.view,
                      (params.kind & kKindExtra) != 0);
        r->UpdateSize(_HX_tSize{params.width, params.height});
        r->ResetLayout(static_cast<int>(layoutType));
        info.type = copy.kind;
    }
    handler.OnRendererState(params.channel, info);
    return r;
}

tLayoutRenderer::tLayoutRenderer(tLayoutRendererNotificationsHandler& handler, const tParams& params,
                                 kelvo::intrusive_ptr<tNorvanLog> log)
    : view_(params.view),
      handler_(handler),
      log_(std::move(log)),
      channel_(params.channel),
      proportion_(params.proportion),
      grid_(params.grid),
      fullFrame_(params.fullFrame),
      size_{params.width, params.height},
      colour_{params.red, params.green, params.blue},
      frameRate_(params.frameRate),
      kind_(params.kind) {
    cache_.reset(1);
    if (params.kind == kKindGL) g_RenderMode = HX_RENDER_OPENGL;
    if (params.kind == kKindLayer) g_RenderMode = HX_RENDER_CORE_ANIMATION;
}

tLayoutRenderer::~tLayoutRenderer() {
    void* const old = render_.load();
    // The engine's object goes first, so no draw callback passes the handle test while the entries
    // are removed. The null handle below then means no engine calls.
    DestroyRenderObject();
    // Subclasses have gone: only the base's part of the entries is removed.
    tLayoutRenderer::RemoveAllParticipants(nullptr);
    Log("MM: tLayoutRenderer::~tLayoutRenderer() [%p] done", old);
    handler_.OnRendererState(channel_, StateInfo(0));
}

tMediaRenderInfo tLayoutRenderer::StateInfo(uint32_t kind) {
    tMediaRenderInfo info{};
    info.window.view = view_;
    info.color = colour_.red | colour_.green << 8 | colour_.blue << 16 | 0xff000000u;
    info.type = kind;
    info.width = size_.width;
    info.height = size_.height;
    return info;
}

void tLayoutRenderer::Log(const char* format, ...) {
    if (!log_) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_->Printf("%s", text);
}

// SetParams takes the whole structure, so a change of colour sends the callbacks again too. user
// carries this object to the static callbacks, which cast it back.
_HXVideoRender_Params tLayoutRenderer::MakeParams() {
    _HXVideoRender_Params p{};
    p.background = colour_;
    p.user = this;
    p.beforeDraw = &tLayoutRenderer::cbOnBeforeDraw;
    p.afterDraw = &tLayoutRenderer::cbOnAfterDraw;
    p.beforeDrawFrame = [](void* user, void* render, void* context, void* channel, uint64_t id, const _HX_tRect* area,
                           _HX_tRect* first, _HX_tRect* second, _HX_tSize* size, uint32_t age) {
        // The engine hands its destination first and its source second.
        cbOnBeforeDrawFrame(user, render, context, channel, id, area, second, first, size, age);
    };
    p.drawFrame = [](void* user, void* render, void* context, void* channel, uint64_t id, const _HX_tRect* area,
                     const _HX_tRect* frame, uint32_t age) {
        cbOnDrawFrame(user, render, context, channel, id, area, frame, age);
    };
    return p;
}

// Builds the engine's object step by step in a local handle and stores it in render_ at the very
// end. Until then callbacks are dropped and other calls see no renderer. A failure after creation
// destroys the handle and leaves render_ null.
void tLayoutRenderer::CreateImpl(void* channel, const _HX_tColor& colour, void* view, bool extraFlag) {
    // 1. The screen's size.
    uint32_t w = 16000, h = 9000;
    if (auto server = cg::WindowServer())
        if (auto image = server->CreateImage(cg::RectInfinite(), cg::kListOnScreenOnly)) {
            w = image->Width();
            h = image->Height();
        }
    if (w < 16 || w > 16000 || h < 9 || h > 9000) {
        w = size_.width, h = size_.height;
        Log("MM: tLayoutRenderer::Create(): CGWindowListCreateImage() failed, use size {%ux%u}", w, h);
    }
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        area_ = _HX_tRect{0, 0, int32_t(w), int32_t(h)};
        colour_ = colour;
    }
    // 2. The engine's object.
    _HXVideoRender_Settings settings{};
    settings.window = view;
    settings.width = size_.width;
    settings.height = size_.height;
    settings.frameAge = 10000;
    settings.minFrameRate = 0.1f;
    settings.maxFrameRate = frameRate_;
    settings.mode = g_RenderMode;
    settings.flag = extraFlag ? 1 : 0;
    void* handle = nullptr;
    HX_RESULT r = mac_HXVideoRender_Create(&settings, &handle);
    if (r != HX_OK || !handle) {
        Log("MM: tLayoutRenderer::CreateImpl(): HXVideoRender_Create() failed, err=%d", int(r));
        return;
    }
    Log("MM: tLayoutRenderer::CreateImpl(): success create renderer[%p], mode[%d]", handle, int(g_RenderMode));
    // 3. Colour and callbacks.
    const _HXVideoRender_Params params = MakeParams();
    r = mac_HXVideoRender_SetParams(handle, &params);
    if (r != HX_OK) {
        mac_HXVideoRender_Destroy(handle);
        Log("MM: tLayoutRenderer::CreateImpl(): HXVideoRender_SetParams() failed, err=%d", int(r));
        return;
    }
    // 4. The channel (null: the local video).
    r = mac_HXVideoRender_SetLayout(handle, channel, showAll_ ? 1 : 0);
    // 5. The preview shows participant 0 at once.
    if (r == HX_OK && !channel) {
        {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            cache_.reset(1);
            // Entered by hand: AddParticipant would answer false while render_ is null.
            tParticipant& p = map_[0];
            p.id = 0;
            p.ext.reset(CreateExtension());
        }
        const uint64_t id0 = 0;
        // The handle is passed in because render_ does not hold it yet; with a null one no stream
        // would be sent.
        RemakeLayout(&id0, 1, handle);
        uint8_t on = 0;
        if (HXVideo_GetCaptureState(&on) != HX_OK || !on) {
            // No capture runs: the local video comes from the built-in source.
            Log("MM: tLayoutRenderer::CreateImpl(): RefCount == 0, start using callback");
        } else {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            cache_.reset(limit_);
        }
    }
    if (r == HX_OK) {
        render_.store(handle);
        Log("MM: tLayoutRenderer::CreateImpl() done [%p]", handle);
        return;
    }
    mac_HXVideoRender_Destroy(handle);
    if (!channel) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        map_.clear();
    }
    Log("MM: tLayoutRenderer::CreateImpl() error [%d]", int(r));
}

// ---------------------------------------------------------------- participants

bool tLayoutRenderer::RenameParticipant(uint64_t id, const char* name) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = map_.find(id);
    if (it == map_.end() || !it->second.ext || !channel_) return false;
    const char* n = name ? name : "";
    if (it->second.ext->name != n) {
        it->second.ext->setName(n);
        Log("MM: tLayoutRenderer::RenameParticipant()[%p] id[%u:%s]", render_.load(), unsigned(id), n);
    }
    return true;
}

bool tLayoutRenderer::AddParticipant(uint64_t id, const tParticipantInfo& info) {
    std::vector<uint64_t> ids;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // A known id counts as success, and its name is left alone.
        if (map_.count(id)) return true;
        if (!render_.load()) return false;
        if (!channel_) cache_.reset(1);
        tParticipant& p = map_[id];
        p.id = id;
        p.ext.reset(CreateExtension());
        if (channel_) {
            if (info.name && *info.name) p.ext->setName(info.name);
            Log("MM: tLayoutRenderer::AddParticipant()[%p] id[%u:%s]", render_.load(), unsigned(id),
                info.name ? info.name : "");
        } else {
            Log("MM: tLayoutRenderer::AddParticipant()[%p] id[%u:-local-]", render_.load(), unsigned(id));
        }
        // With showAll_ the whole map is laid out again. Otherwise id 0 alone starts a layout
        // here, and other ids are just recorded until RemakeLayout is called with them. The ids
        // are copied so that the layout can run after the lock is released.
        if (showAll_)
            for (auto& e : map_) ids.push_back(e.first);
        else if (id == 0)
            ids.push_back(0);
    }
    if (!ids.empty()) RemakeLayout(ids.data(), unsigned(ids.size()));
    return true;
}

void tLayoutRenderer::RemoveParticipant(uint64_t id) {
    // Holds the extension past the locked block, so its destructor runs without the lock and after
    // the stream is gone. Remaining participants keep their rectangles until the next
    // RemakeLayout.
    std::unique_ptr<tParticipantExt> ext;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        auto it = map_.find(id);
        if (it == map_.end()) return;
        ext = std::move(it->second.ext);
        map_.erase(it);
        Log("MM: tLayoutRenderer::RemoveParticipant()[%p] [%u]", render_.load(), unsigned(id));
    }
    if (void* h = render_.load()) mac_HXVideoRender_RemoveStream(h, channel_, id);
}

void tLayoutRenderer::RemoveAllParticipants(void* handle) {
    tParticipantMap old;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // Swapping empties the map in one step, so other threads see no entries while the slow
        // engine calls run on the private copy.
        old.swap(map_);
    }
    for (auto& e : old)
        if (handle) mac_HXVideoRender_RemoveStream(handle, channel_, e.first);
    old.clear();
    Log("MM: tLayoutRenderer::RemoveAllParticipants(%p)", handle);
}

tParticipantExt* tLayoutRenderer::CreateExtension() { return new tParticipantExt(); }

bool tLayoutRenderer::HasParticipant(uint64_t id) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return map_.count(id) != 0;
}

unsigned tLayoutRenderer::GetParticipantCount() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return unsigned(map_.size());
}

unsigned tLayoutRenderer::GetParticipants(uint64_t* ids, unsigned max) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    unsigned n = 0;
    for (auto& e : map_) {
        if (n >= max) break;
        ids[n++] = e.first;
    }
    return n;
}

void tLayoutRenderer::SetParticipantScore(uint64_t id, uint32_t score) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = map_.find(id);
    if (it != map_.end() && it->second.ext && it->second.ext->score != score) it->second.ext->score = score;
}

bool tLayoutRenderer::UpdateParticipantState(uint64_t id, const tPartyStat* stat, unsigned int flags) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = map_.find(id);
    if (it == map_.end() || !it->second.ext || !stat) return false;
    tParticipantExt& e = *it->second.ext;
    if (std::memcmp(&e.stat, stat, sizeof *stat) == 0 && e.flags == flags) return false;
    e.setStat(*stat, flags);
    return true;
}

_HX_tRect tLayoutRenderer::PlaceOf(uint64_t id) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = map_.find(id);
    if (it == map_.end() || !it->second.ext) return area_;
    return it->second.ext->rect;
}

// ---------------------------------------------------------------- settings

void tLayoutRenderer::RestrictParticipantsCount(unsigned n) {
    // Zero would leave no place at all, so it becomes one.
    if (n == 0) n = 1;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Log("MM: tLayoutRenderer::RestrictParticipantsCount()[%p] count[%u]", render_.load(), n);
    if (n != limit_) {
        limit_ = n;
        cache_.reset(n);
    }
}

void tLayoutRenderer::SetGridLayout(bool grid) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (grid == grid_) return;
    grid_ = grid;
    cache_.reset(limit_);
}

void tLayoutRenderer::SetAVSS(bool on) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    avss_ = on;
}

void tLayoutRenderer::SetFullFrame(bool on) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    fullFrame_ = on;
    cache_.reset(limit_);
}

void tLayoutRenderer::ResetLayout(int layoutType) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // 1 selects UpdateLayout1 and 2 asks the handler; with other values grid_ decides between
    // UpdateGrid and UpdateLayout. The cache is dropped even for an unchanged type.
    layoutType_ = static_cast<uint32_t>(layoutType);
    cache_.reset(limit_);
}

void tLayoutRenderer::SetWindowProportion(float p) {
    // The value is height over width, so 16:9 is 0.5625. The limits are reciprocals (1 / 0.4 =
    // 2.5), which bounds wide and tall shapes alike; values outside are ignored.
    if (p > 2.5f || p < 0.4f) return;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (p == proportion_) return;
        proportion_ = p;
        cache_.reset(limit_);
    }
    // The preview is laid out at once; with a channel the new value waits for the next
    // RemakeLayout.
    if (!channel_) {
        const uint64_t id0 = 0;
        RemakeLayout(&id0, 1);
    }
}

void tLayoutRenderer::SetExtDrawFlag(bool names, bool stat, bool rating) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Names and rating need a channel: with the three arguments true the result is 7 with one and
    // 2 without.
    extDraw_ = (names && channel_ ? 1u : 0u) | (stat ? 2u : 0u) | (rating && channel_ ? 4u : 0u);
}

float tLayoutRenderer::GetLargestRectQuality() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto it = map_.find(firstPlace_);
    if (it == map_.end() || !it->second.ext) return -1.0f;
    // Percent to fraction, 75 to 0.75. A value outside 0 to 1, such as 130 percent, gives -1, the
    // same answer as for a missing participant.
    const float q = it->second.ext->stat.percent * 0.01f;
    return q >= 0 && q <= 1 ? q : -1.0f;
}

_HX_tSize tLayoutRenderer::Size() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return size_;
}
_HX_tColor tLayoutRenderer::Color() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return colour_;
}
uint32_t tLayoutRenderer::ExtDrawFlags() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return extDraw_;
}
uint32_t tLayoutRenderer::Limit() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return limit_;
}
uint64_t tLayoutRenderer::FirstPlace() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return firstPlace_;
}
std::vector<uint64_t> tLayoutRenderer::PlaceOrder() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return order_;
}

void tLayoutRenderer::DestroyRenderObject() {
    void* renderHandle;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // Exchanging under the lock gives the handle to one caller alone, so it is destroyed once.
        // Callbacks that start from now on see null and return.
        renderHandle = render_.exchange(nullptr);
    }
    if (renderHandle) mac_HXVideoRender_Destroy(renderHandle);
}

bool tLayoutRenderer::RenderModeSet(_HX_teVideoRenderMode mode) {
    // Bits outside the mask are dropped, so a mode with no bit inside it becomes 0. The answer is
    // true either way.
    if (mode != g_RenderMode) g_RenderMode = static_cast<_HX_teVideoRenderMode>(mode & 0x300000);
    return true;
}

_HX_teVideoRenderMode tLayoutRenderer::RenderModeGet() { return g_RenderMode; }

// ---------------------------------------------------------------- layout

void tLayoutRenderer::RemakeLayout(const uint64_t* ids, unsigned count, void* handle) {
    // Gives the first n places to participants and sends them to the engine; ids are in place
    // order. Places are computed or taken from the cache and copied to send under the lock, while
    // the engine call and the event come after it.
    std::vector<_HXVideoRender_tStreamParams> send;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!handle) handle = render_.load();
        // In full-frame mode cells take the window's own shape: 1280x720 gives 0.5625. Testing the
        // width avoids a division by zero.
        const float P = fullFrame_ && size_.width ? float(size_.height) / float(size_.width) : proportion_;
        unsigned n = showAll_ ? unsigned(map_.size()) : count;
        if (n > limit_) n = limit_;
        order_.clear();
        if (n == 0) {
            firstPlace_ = 0;
        } else {
            if (cache_.limit() < n) cache_.reset(limit_);
            _HXVideoRender_tStreamParams* records = cache_.records(n);
            // Places for n are worked out once and reused, so a setting that shapes them must
            // reset the cache or old places would be sent. GetLayoutPosition runs with lock_ held.
            if (!cache_.valid(n)) {
                if (layoutType_ == 1)
                    UpdateLayout1(n, records, size_, P);
                else if (layoutType_ == 2)
                    handler_.GetLayoutPosition(n, records, size_);
                else if (grid_)
                    UpdateGrid(n, records, size_, P);
                else
                    UpdateLayout(n, records, size_, P);
                Log("MM: tLayoutRenderer::RemakeLayout(): layout cache is updated %u:main{%d:%d-%d:%d}", n,
                    records[0].dest.left, records[0].dest.top, records[0].dest.right, records[0].dest.bottom);
                cache_.set_valid(n);
                changed = true;
            }
            unsigned streams = 0;
            if (channel_) {
                for (unsigned i = 0; i < count && streams < n; ++i) {
                    // Id 0 takes no place and no record. With ids 0, 5, 9 and n = 3, 5 gets the
                    // first place, 9 the second, and the third stays empty.
                    if (ids[i] == 0) continue;
                    records[streams].channel = channel_;
                    records[streams].participant = ids[i];
                    ++streams;
                }
            } else {
                streams = n;
            }
            if (streams != map_.size()) changed = true;
            firstPlace_ = records[0].participant;
            for (unsigned i = 0; i < streams; ++i) {
                auto it = map_.find(records[i].participant);
                if (it != map_.end() && it->second.ext) {
                    _HX_tRect& r = it->second.ext->rect;
                    if (std::memcmp(&r, &records[i].dest, sizeof r) != 0) {
                        r = records[i].dest;
                        changed = true;
                    }
                }
                order_.push_back(records[i].participant);
            }
            if (!channel_ || changed)
                Log("MM: tLayoutRenderer::RemakeLayout()[%p] size[%u x %u] count[%u] %s aspect[%f]", handle,
                    size_.width, size_.height, streams, grid_ ? "grid" : "layout", double(P));
            // Copied, because the cache may be reset by another thread once the lock is gone.
            send.assign(records, records + streams);
        }
    }
    if (handle) mac_HXVideoRender_SetStream(handle, send.empty() ? nullptr : send.data(), uint32_t(send.size()));
    // A preview has no channel and so fires no event.
    if (channel_ && changed) handler_.FireEvent(ELRNH_LayoutChanged, channel_, nullptr);
}

void tLayoutRenderer::UpdateSize(const _HX_tSize& size) {
    Log("MM: tLayoutRenderer::UpdateSize()[%p] size[%ux%u]", render_.load(), size.width, size.height);
    std::vector<uint64_t> ids;
    unsigned n;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // A window without area keeps the last size, which keeps zero out of the proportions.
        if (size.width == 0 || size.height == 0) return;
        if (size.width == size_.width && size.height == size_.height) return;
        size_ = size;
        area_ = _HX_tRect{0, 0, int32_t(size.width), int32_t(size.height)};
        for (auto& e : map_) ids.push_back(e.first);
        if (channel_) {
            cache_.reset(limit_);
            n = std::min<unsigned>(limit_, unsigned(ids.size()));
        } else {
            cache_.reset(1);
            n = 1;
        }
    }
    if (channel_) {
        if (n > 0) RemakeLayout(ids.data(), n);
        // Participant 0 alone is not invalidated; the same test guards the branch below.
        if (!(n == 1 && ids[0] == 0)) InvalidateAllParticipants();
    } else {
        // Fills the pointer when the map is empty. Without a channel RemakeLayout does not read
        // ids, so the number itself has no effect.
        const uint64_t none = 1;
        RemakeLayout(ids.empty() ? &none : ids.data(), 1);
        if (ids.empty() || ids[0] != 0) InvalidateAllParticipants();
    }
    Log("MM: tLayoutRenderer::UpdateSize() RemakeLayout done");
}

void tLayoutRenderer::UpdateBgColor(const _HX_tColor& c) {
    _HXVideoRender_Params params;
    void* handle;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (c.red == colour_.red && c.green == colour_.green && c.blue == colour_.blue) return;
        colour_ = c;
        handle = render_.load();
        Log("MM: %s[%p] color{%02u;%02u;%02u}", "UpdateBgColor", handle, c.red, c.green, c.blue);
        params = MakeParams();
    }
    if (!handle) return;
    const HX_RESULT r = mac_HXVideoRender_SetParams(handle, &params);
    if (r != HX_OK) Log("MM: tLayoutRenderer::UpdateBgColor(): HXVideoRender_SetParams() failed, err=%d", int(r));
}

// ---------------------------------------------------------------- draw callbacks

void tLayoutRenderer::cbOnBeforeDraw(void* context, void* handle, void* target, const _HX_tRect* rect) {
    auto* self = static_cast<tLayoutRenderer*>(context);
    // Lets a call through only if it names the current object, which drops those that arrive
    // during CreateImpl or after DestroyRenderObject has cleared render_. The callbacks below test
    // the same.
    if (self && handle && handle == self->render_.load()) self->cbOnBeforeDraw_impl(target, rect);
}

void tLayoutRenderer::cbOnAfterDraw(void* context, void* handle, void* target, const _HX_tRect* rect) {
    auto* self = static_cast<tLayoutRenderer*>(context);
    if (self && handle && handle == self->render_.load()) self->cbOnAfterDraw_impl(target, rect);
}

void tLayoutRenderer::cbOnBeforeDrawFrame(void* context, void* handle, void* target, void* frame, uint64_t id,
                                          const _HX_tRect* frameRect, _HX_tRect* sourceRect, _HX_tRect* destRect,
                                          _HX_tSize*, uint32_t) {
    auto* self = static_cast<tLayoutRenderer*>(context);
    if (self && handle && handle == self->render_.load())
        self->cbOnBeforeDrawFrame_impl(target, frame, id, frameRect, sourceRect, destRect);
}

void tLayoutRenderer::cbOnDrawFrame(void* context, void* handle, void* target, void* frame, uint64_t id,
                                    const _HX_tRect* frameRect, const _HX_tRect* drawnRect, uint32_t n) {
    auto* self = static_cast<tLayoutRenderer*>(context);
    if (self && handle && handle == self->render_.load())
        self->cbOnDrawFrame_impl(target, frame, id, frameRect, drawnRect, n);
}

void tLayoutRenderer::cbOnBeforeDraw_impl(void*, const _HX_tRect* rect) {
    _HX_tSize size = Size();
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        drawn_ = 0;
    }
    if (!rect) return;
    // Reports a draw area that differs from size_ and changes nothing itself; the new size takes
    // effect when UpdateSize is called.
    if (uint32_t(rect->right - rect->left) != size.width || uint32_t(rect->bottom - rect->top) != size.height)
        handler_.FireEvent(ELRNH_SizeChanged, channel_, rect);
}

void tLayoutRenderer::cbOnBeforeDrawFrame_impl(void*, void*, uint64_t, const _HX_tRect*, _HX_tRect* src,
                                               _HX_tRect* dst) {
    if (!src || !dst) return;
    const float dw = float(dst->right - dst->left), dh = float(dst->bottom - dst->top);
    // dw and sw are divisors below, and dh makes d one, so zero in any of them leaves the
    // rectangles alone.
    if (dw == 0 || dh == 0) return;
    const float sw = float(src->right - src->left), sh = float(src->bottom - src->top);
    if (sw == 0) return;
    // Height over width of destination and source. A 640x480 source has s = 0.75, a 1280x720
    // destination d = 0.5625, so d < s and the source is the taller shape.
    const float d = dh / dw, s = sh / sw;
    bool full;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        full = fullFrame_;
    }
    if (full) {
        if (d < s) {
            // Crops rows to fill the destination: (480 - 0.5625 * 640) / 2 = 60, so rows 60 to 420
            // are used.
            const int m = int((sh - d * sw) * 0.5f);
            src->top += m, src->bottom -= m;
        } else if (d > s) {
            // Crops columns: a 1280x720 source in a 400x400 destination loses (1280 - 720) / 2 =
            // 280 on each side.
            const int m = int((sw - sh / d) * 0.5f);
            src->left += m, src->right -= m;
        }
    } else {
        if (d < s) {
            // Keeps the whole frame and narrows the destination: (1280 - 720 / 0.75) / 2 = 160, so
            // columns 160 to 1120 are drawn and bars remain at the sides.
            const int m = int((dw - dh / s) * 0.5f);
            dst->left += m, dst->right -= m;
        } else if (d > s) {
            // The cast drops the fraction: 1280x720 in 400x400 gives (400 - 225) / 2 = 87.5, so m
            // is 87 and the picture is 226 high.
            const int m = int((dh - s * dw) * 0.5f);
            dst->top += m, dst->bottom -= m;
        }
    }
}

}  // namespace Norvan
