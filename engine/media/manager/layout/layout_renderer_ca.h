#pragma once

// The layout renderer of a window whose video is a layer (a ca::tLayer*):
// the engine draws each participant into a sublayer of it, and this class
// adds inside each one a name label, a rating bar and the statistics text,
// marks the active speaker with a border and keeps the widest picture at
// the back.

#include "engine/media/manager/layout/layout_renderer.h"
#include "platform/coreanimation/layer.h"

namespace Norvan {
namespace Renderer {

struct tParticipantCAExt : tParticipantExt {
    ~tParticipantCAExt() override;
    void reset() override;
    void setStat(const tPartyStat& stat, unsigned int flags) override;
    void setName(const char* name) override;

    void createPartyLayer();
    void update_extension(const tPartStatTextInfo* lines, unsigned count, uint32_t flags);
    bool updateLabel(int w, int h);
    bool updateStat(const tPartStatTextInfo* lines, unsigned count, int w, int h);

    bool labelValid = false;
    std::string labelText;  // as last drawn, at most 255 characters; empty: rebuild
    bool statValid = false;
    ca::tLayerRef party;  // the engine's sublayer of this participant
    ca::tLayerRef label, rating, stats;
    _HX_tRect last{0, 0, 0, 0};
};

class tLayoutRendererMac : public tLayoutRenderer {
public:
    // Kind 6 (or 0) with a layer makes this renderer; anything else null.
    static tLayoutRenderer* Create(tLayoutRendererNotificationsHandler& handler, tParams& params,
                                   kelvo::intrusive_ptr<tNorvanLog> log);
    tLayoutRendererMac(tLayoutRendererNotificationsHandler& handler, const tParams& params,
                       kelvo::intrusive_ptr<tNorvanLog> log);
    ~tLayoutRendererMac() override;

    void UpdateParameters(const tParams& params) override;
    bool AddParticipant(uint64_t id, const tParticipantInfo& info) override;
    void RemoveParticipant(uint64_t id) override;
    void InvalidateAllParticipants() override;
    void UpdateSize(const _HX_tSize& size) override;
    void ApplyAVSSFrameColor() override;
    void ApplyFont(int) override;
    void RemoveAllParticipants(void* handle) override;
    void UpdateBgColor(const _HX_tColor& colour) override;
    tParticipantExt* CreateExtension() override;

protected:
    void cbOnAfterDraw_impl(void* target, const _HX_tRect* rect) override;
    void cbOnDrawFrame_impl(void* target, void* frame, uint64_t id, const _HX_tRect* frameRect,
                            const _HX_tRect* drawnRect, uint32_t n) override;
    ca::tLayer* Layer() const { return static_cast<ca::tLayer*>(view_); }

    ca::tColor avssColor_;
};

}  // namespace Renderer
}  // namespace Norvan
