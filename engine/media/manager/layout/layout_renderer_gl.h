#pragma once

// The layout renderer of a window drawn with OpenGL (an X11 view id): the
// engine's OpenGL renderer draws the pictures and calls the after-draw
// callback with its context current, and this class draws the name label,
// the statistics, the rating bar and the speaker's frame into that frame.

#include <vector>

#include "engine/media/manager/layout/layout_renderer_ca.h"

namespace Norvan {
namespace Renderer {

// RGBA pixels, 4 bytes each, first row first.
struct tRGBAData {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool empty() const { return pixels.empty(); }
    // A rectangle texture of the pixels, linear, clamped; false without pixels.
    bool BuildTexture(unsigned& tex) const;
    // A background quad of the padded size, then the texture upright over it.
    void RenderFramedTexture(unsigned tex, int x, int y, int padX, int padY) const;
};

struct tParticipantGLExt : tParticipantExt {
    void reset() override;
    void setStat(const tPartyStat& stat, unsigned int flags) override;
    void setName(const char* name) override;

    void update_extension(const tPartStatTextInfo* lines, unsigned count, uint32_t flags);
    bool updateLabel(int w, int h, unsigned& tex);
    bool updateStat(const tPartStatTextInfo* lines, unsigned count, int w, int h, unsigned& tex);

    bool labelValid = false;
    double labelW = 0, labelH = 0;
    std::string labelText;  // as last drawn, at most 263 characters; empty: rebuild
    tRGBAData labelImage, statImage;
    bool statValid = false;
    double statW = 0, statH = 0;
    _HX_tRect last{0, 0, 0, 0};
};

class tLayoutRendererMacGL : public tLayoutRendererMac {
public:
    using tLayoutRendererMac::tLayoutRendererMac;
    tParticipantExt* CreateExtension() override;
    void UpdateSize(const _HX_tSize& size) override { tLayoutRenderer::UpdateSize(size); }
    // The background given at creation stays.
    void UpdateBgColor(const _HX_tColor&) override {}

protected:
    void cbOnAfterDraw_impl(void* target, const _HX_tRect* rect) override;
};

namespace Utils {
bool GL_TexCreate(unsigned& tex);
void GL_TexRelease(unsigned& tex);
bool GL_Rating_BuildTex(unsigned* tex);
void GL_Rating_RenderTex(unsigned tex, uint32_t rating, int x, int y, int padX, int padY);
}  // namespace Utils

}  // namespace Renderer
}  // namespace Norvan
