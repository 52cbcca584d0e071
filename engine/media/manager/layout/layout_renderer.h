/*
 * Declares a renderer that keeps a map of participants, each with an overlay extension, and hands
 * their computed places to the engine as stream records. The engine calls back through static
 * functions that take the renderer as context; the protected hooks with matching names are where
 * subclasses add their drawing. Frames of one pass are collected in drawnFrames_ and counted by
 * drawn_, so the after-draw hook can work through them together. lock_ guards what callers and
 * drawing passes share, and events go out to a handler the renderer only refers to.
 */
#pragma once

// The video of one media channel (or the local preview) in one window: the
// participants to show, where each goes, the engine's render object that
// draws them, and its draw callbacks for the overlays of the subclasses.

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/media/core/hx.h"
#include "engine/media/manager/layout/media_render_info.h"
#include "engine/media/manager/layout/party_stat.h"

namespace Norvan {

enum ELRNH_Events : int {
    ELRNH_SizeChanged = 0,
    // The layer renderer sends this with a rectangle as data after a drawing pass, and with null
    // data when it has invalidated all participants, so a receiver must check data before reading
    // it.
    ELRNH_PartsInvalidated = 1,
    ELRNH_LayoutChanged = 2,
    ELRNH_CameraReplaced = 3,
};

class tLayoutRendererNotificationsHandler {
public:
    virtual void FireEvent(ELRNH_Events event, void* channel, const void* data) = 0;
    virtual void GetLayoutPosition(unsigned int count, _HXVideoRender_tStreamParams* records,
                                   const _HX_tSize& size) = 0;
    virtual void OnRendererState(void* channel, const tMediaRenderInfo& info) = 0;

protected:
    // Protected and not virtual, so a handler cannot be deleted through this interface. The
    // renderer keeps a plain reference, so the handler must outlive it.
    ~tLayoutRendererNotificationsHandler() = default;
};

struct tParticipantInfo {
    const char* name;
};

// Overlay state of one participant. Subclasses override the setters to mark their cached images
// stale, so changes to name or stat should go through setName and setStat rather than straight to
// the fields.
struct tParticipantExt {
    tParticipantExt();
    virtual ~tParticipantExt() = default;
    virtual void reset();
    virtual void setStat(const tPartyStat& stat, unsigned int flags);
    virtual void setName(const char* name);

    std::string name;
    uint32_t score = 0;
    tPartyStat stat;
    uint32_t flags = 0;
    _HX_tRect rect{0, 0, 0, 0};
    bool labelBuilt = false;
};

// Owning ext through a unique_ptr makes this type movable but not copyable. Code that walks the
// map tests ext for null before using it.
struct tParticipant {
    uint64_t id = 0;
    std::unique_ptr<tParticipantExt> ext;
};

namespace Renderer {

struct tParams {
    uint32_t kind = 0;
    void* view = nullptr;
    void* channel = nullptr;
    uint32_t width = 0, height = 0;
    uint8_t red = 0, green = 0, blue = 0;
    float proportion = 0.5625f;
    bool grid = false;
    float frameRate = 30;
    bool fullFrame = false;
};

enum : uint32_t {
    kKindAuto = 0,
    kKindGL = 4,
    kKindLayer = 6,
    // This and the next value are single bits above the plain kinds, so they can be combined with
    // one: 0x1000 with kind 6 gives 0x1006.
    kKindShowAll = 0x1000,
    kKindExtra = 0x2000,
};

// One computed layout per participant count 1..N.
class tLayoutCache {
public:
    void reset(unsigned n);
    unsigned limit() const { return limit_; }
    // The range test comes first, so 0 or a count above the limit gives false without touching
    // flags_.
    bool valid(unsigned n) const { return n >= 1 && n <= limit_ && flags_[n - 1]; }
    // Unlike valid, this does not test the range: n must be from 1 to limit().
    void set_valid(unsigned n) { flags_[n - 1] = 1; }
    // Layouts lie one after another, the one for n taking n records, so it starts after 1 + 2 +
    // ... + (n - 1) = n(n - 1)/2 records. For n = 4 that is index 6, and its records are 6 to 9. n
    // must be at least 1.
    _HXVideoRender_tStreamParams* records(unsigned n) { return records_.data() + size_t(n - 1) * n / 2; }

private:
    unsigned limit_ = 0;
    std::vector<uint8_t> flags_;
    std::vector<_HXVideoRender_tStreamParams> records_;
};

struct tIntPartInfo {
    uint64_t id;
    _HX_tRect rect;
};

// The participants one drawing pass drew, in drawing order.
class tIntPartInfoArray {
public:
    // Writes entry index, first growing the array to twice index entries
    // when index is not below its size.
    void update(unsigned index, uint64_t id, const _HX_tRect& rect) {
        // Index 0 fits the initial single entry; index 1 grows the array to 2, index 2 to 4 and
        // index 4 to 8. The new size always exceeds the index, so the write below stays inside.
        if (index >= entries_.size()) entries_.resize(index ? 2 * size_t(index) : 1);
        entries_[index] = tIntPartInfo{id, rect};
    }
    // No range check, and entries of earlier, longer passes stay in the array: the caller must
    // stop at its own count of frames drawn.
    const tIntPartInfo& operator[](unsigned index) const { return entries_[index]; }

private:
    std::vector<tIntPartInfo> entries_ = std::vector<tIntPartInfo>(1);
};

// One value shared by the whole process, not one per renderer.
extern _HX_teVideoRenderMode g_RenderMode;

// Engine calls made on the main thread and waited for.
HX_RESULT mac_HXVideoRender_Create(const _HXVideoRender_Settings* settings, void** handle);
void mac_HXVideoRender_Destroy(void* handle);
HX_RESULT mac_HXVideoRender_SetParams(void* handle, const _HXVideoRender_Params* params);
HX_RESULT mac_HXVideoRender_SetLayout(void* handle, void* channel, _HXVideoRender_teLayoutType type);
HX_RESULT mac_HXVideoRender_SetStream(void* handle, const _HXVideoRender_tStreamParams* records, uint32_t count);
HX_RESULT mac_HXVideoRender_RemoveStream(void* handle, void* channel, uint64_t id);

}  // namespace Renderer

class tLayoutRenderer {
public:
    using tParticipantMap = std::map<uint64_t, tParticipant>;

    // Null when no platform renderer fits the kind and view.
    static tLayoutRenderer* Create(tLayoutRendererNotificationsHandler& handler, const Renderer::tParams& params,
                                   unsigned int layoutType, kelvo::intrusive_ptr<tNorvanLog> log);
    virtual ~tLayoutRenderer();

    virtual void UpdateParameters(const Renderer::tParams& params) = 0;
    virtual bool AddParticipant(uint64_t id, const tParticipantInfo& info);
    virtual void RemoveParticipant(uint64_t id);
    // Empty by default; a subclass that caches images or layers per participant overrides it to
    // drop them.
    virtual void InvalidateAllParticipants() {}
    virtual void UpdateSize(const _HX_tSize& size);
    virtual void ApplyAVSSFrameColor() = 0;
    virtual void ApplyFont(int) = 0;
    virtual void RemoveAllParticipants(void* handle);
    virtual void UpdateBgColor(const _HX_tColor& colour);
    // The layer renderer's override returns a bare new object, so ownership passes to the caller.
    virtual tParticipantExt* CreateExtension();

    bool HasParticipant(uint64_t id);
    // A shown participant's label follows a new name; false when not shown.
    bool RenameParticipant(uint64_t id, const char* name);
    unsigned GetParticipantCount();
    unsigned GetParticipants(uint64_t* ids, unsigned max);
    void SetParticipantScore(uint64_t id, uint32_t score);
    bool UpdateParticipantState(uint64_t id, const tPartyStat* stat, unsigned int flags);
    // The participant's place (y upward), or the area when it is not shown.
    _HX_tRect PlaceOf(uint64_t id);

    void RestrictParticipantsCount(unsigned n);
    void SetGridLayout(bool grid);
    void SetAVSS(bool on);
    void SetFullFrame(bool on);
    void ResetLayout(int layoutType);
    void SetWindowProportion(float p);
    void SetExtDrawFlag(bool names, bool stat, bool rating);
    float GetLargestRectQuality();

    // Places the first participants of ids and hands the places to the engine.
    void RemakeLayout(const uint64_t* ids, unsigned count, void* handle = nullptr);

    static bool RenderModeSet(_HX_teVideoRenderMode mode);
    static _HX_teVideoRenderMode RenderModeGet();

    void* RenderHandle() const { return render_.load(); }
    // Destroys the engine's render object now; the renderer stays, drawing nothing.
    void DestroyRenderObject();
    void* Channel() const { return channel_; }
    void* View() const { return view_; }
    _HX_tSize Size();
    _HX_tColor Color();
    uint32_t ExtDrawFlags();
    uint32_t Limit();
    uint64_t FirstPlace();
    std::vector<uint64_t> PlaceOrder();

    // The engine's draw callbacks; context is the renderer.
    static void cbOnBeforeDraw(void* context, void* handle, void* target, const _HX_tRect* rect);
    static void cbOnAfterDraw(void* context, void* handle, void* target, const _HX_tRect* rect);
    static void cbOnBeforeDrawFrame(void* context, void* handle, void* target, void* frame, uint64_t id,
                                    const _HX_tRect* frameRect, _HX_tRect* sourceRect, _HX_tRect* destRect,
                                    _HX_tSize* size, uint32_t n);
    static void cbOnDrawFrame(void* context, void* handle, void* target, void* frame, uint64_t id,
                              const _HX_tRect* frameRect, const _HX_tRect* drawnRect, uint32_t n);

protected:
    tLayoutRenderer(tLayoutRendererNotificationsHandler& handler, const Renderer::tParams& params,
                    kelvo::intrusive_ptr<tNorvanLog> log);
    void CreateImpl(void* channel, const _HX_tColor& colour, void* view, bool extraFlag);
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    _HXVideoRender_Params MakeParams();
    tMediaRenderInfo StateInfo(uint32_t kind);

    virtual void cbOnBeforeDraw_impl(void* target, const _HX_tRect* rect);
    // Pure here, so a subclass has to stop the drawing callbacks in its own destructor, before its
    // override is gone.
    virtual void cbOnAfterDraw_impl(void* target, const _HX_tRect* rect) = 0;
    virtual void cbOnBeforeDrawFrame_impl(void* target, void* frame, uint64_t id, const _HX_tRect* frameRect,
                                          _HX_tRect* sourceRect, _HX_tRect* destRect);
    virtual void cbOnDrawFrame_impl(void* target, void* frame, uint64_t id, const _HX_tRect* frameRect,
                                    const _HX_tRect* drawnRect, uint32_t n) = 0;

    // Recursive, so a method that holds it may call another that takes it. The layer renderer lets
    // go of its own hold before it fires an event.
    std::recursive_mutex lock_;
    void* const view_;
    tLayoutRendererNotificationsHandler& handler_;
    kelvo::intrusive_ptr<tNorvanLog> log_;
    void* const channel_;
    // Atomic, so RenderHandle can read it without taking lock_.
    std::atomic<void*> render_{nullptr};
    tParticipantMap map_;
    float proportion_;
    bool grid_;
    bool avss_ = false;
    bool fullFrame_;
    bool showAll_ = false;
    _HX_tSize size_;
    _HX_tColor colour_;
    float frameRate_;
    _HX_tRect area_{0, 0, 0, 0};
    // Bits as the layer renderer's drawing pass reads them: 1 for the name label, 2 for the
    // statistics, 4 for the rating; 5 shows name and rating.
    uint32_t extDraw_ = 0;
    uint32_t limit_ = 1;
    uint64_t firstPlace_ = 0;
    uint32_t layoutType_ = 0;
    uint32_t kind_ = 0;
    Renderer::tLayoutCache cache_;
    std::vector<uint64_t> order_;
    // Number of entries of drawnFrames_ that belong to the current pass, and the index the next
    // drawn frame is written to.
    unsigned drawn_ = 0;
    Renderer::tIntPartInfoArray drawnFrames_;
};

}  // namespace Norvan
