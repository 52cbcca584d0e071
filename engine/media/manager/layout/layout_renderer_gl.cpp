/*
 * Draws the name label, rating bar, statistics and the active speaker's border over an OpenGL
 * frame whose pictures are already in place. cbOnAfterDraw_impl walks the drawn participants under
 * lock_, gathers text where a valid flag is down and hands each one to update_extension. The
 * text's pixels stay in main memory between draws, while textures are made, drawn and deleted
 * within one call, so no texture name outlives a frame. setName, setStat and reset lower the
 * flags, and a later draw rebuilds the pixels. The drawing functions need the GL context to be
 * current.
 */
#include "engine/media/manager/layout/layout_renderer_gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "engine/media/manager/layout/overlay_text.h"

namespace Norvan {
namespace Renderer {

namespace {

void BackgroundColour() {
    const tRGBA c = tOverlayStyle::ms_FontColorBackground;
    glColor4f(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f);
}

void Quad(int x0, int y0, int x1, int y1) {
    glBegin(GL_QUADS);
    glVertex2i(x0, y0);
    glVertex2i(x0, y1);
    glVertex2i(x1, y1);
    glVertex2i(x1, y0);
    glEnd();
}

// An image's pixels as straight RGBA, first row first.
tRGBAData FromImage(const ca::tImageRef& image) {
    tRGBAData d;
    if (!image) return d;
    d.width = image->Width(), d.height = image->Height();
    d.pixels.resize(size_t(d.width) * d.height * 4);
    for (uint32_t y = 0; y < d.height; ++y) {
        uint8_t* row = d.pixels.data() + size_t(y) * d.width * 4;
        image->ReadRowPremultiplied(y, row);
        for (uint32_t x = 0; x < d.width; ++x) {
            uint8_t* p = row + x * 4;
            // Undoes the premultiplied alpha, because the blending set in cbOnAfterDraw_impl
            // multiplies by alpha again and would darken soft edges. A colour of 64 at alpha 128
            // becomes 64 * 255 / 128 = 127. Alpha 0 is skipped as it would divide by zero.
            if (p[3] && p[3] != 255)
                for (int i = 0; i < 3; ++i) p[i] = uint8_t(std::min(255, p[i] * 255 / p[3]));
        }
    }
    return d;
}

}  // namespace

// ---------------------------------------------------------------- textures

namespace Utils {

bool GL_TexCreate(unsigned& tex) {
    if (tex) return true;
    GLuint t = 0;
    glGenTextures(1, &t);
    tex = t;
    return tex != 0;
}

// Zero is skipped and the variable is zeroed, so callers can release without asking whether the
// build succeeded.
void GL_TexRelease(unsigned& tex) {
    if (!tex) return;
    GLuint t = tex;
    tex = 0;
    glDeleteTextures(1, &t);
}

// Paints a strip of six cells, one for each rating from 0 to 5. Pixels that RatingBmp_IsBack picks
// keep alpha 0, so the background quad shows through them when blended.
bool GL_Rating_BuildTex(unsigned* tex) {
    if (*tex) return true;
    tRGBAData d;
    d.width = kRatingBitmapWidth, d.height = kRatingHeight;
    d.pixels.assign(size_t(d.width) * d.height * 4, 0);
    for (int y = 0; y < kRatingHeight; ++y)
        for (int r = 0; r < 6; ++r)
            for (int x = 0; x < kRatingWidth; ++x) {
                if (RatingBmp_IsBack(x, y, r)) continue;
                uint8_t* p = d.pixels.data() + (size_t(y) * d.width + r * kRatingWidth + x) * 4;
                const tRGBA c = RATING_LEVEL_COLORS[r];
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
    return d.BuildTexture(*tex);
}

// The rating selects its cell by offset, so it must be 0 to 5; update_extension caps it. Rectangle
// textures take coordinates in texels, so rating 3 starts at column 3 * kRatingWidth.
void GL_Rating_RenderTex(unsigned tex, uint32_t rating, int x, int y, int padX, int padY) {
    if (!tex) return;
    BackgroundColour();
    Quad(x, y, x + 2 * padX + kRatingWidth, y + 2 * padY + kRatingHeight);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, tex);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    const int x0 = x + padX, y0 = y + padY, s0 = int(rating) * kRatingWidth;
    glBegin(GL_QUADS);
    glTexCoord2i(s0, 0), glVertex2i(x0, y0);
    glTexCoord2i(s0, kRatingHeight), glVertex2i(x0, y0 + kRatingHeight);
    glTexCoord2i(s0 + kRatingWidth, kRatingHeight), glVertex2i(x0 + kRatingWidth, y0 + kRatingHeight);
    glTexCoord2i(s0 + kRatingWidth, 0), glVertex2i(x0 + kRatingWidth, y0);
    glEnd();
    // Left enabled, the texture would also cover later plain shapes, such as the next background
    // quad.
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
}

}  // namespace Utils

bool tRGBAData::BuildTexture(unsigned& tex) const {
    if (pixels.empty() || !Utils::GL_TexCreate(tex)) return false;
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

void tRGBAData::RenderFramedTexture(unsigned tex, int x, int y, int padX, int padY) const {
    if (!tex) return;
    BackgroundColour();
    Quad(x, y, x + int(width) + 2 * padX, y + int(height) + 2 * padY);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, tex);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    const int x0 = x + padX, y0 = y + padY, w = int(width), h = int(height);
    glBegin(GL_QUADS);
    glTexCoord2i(0, h), glVertex2i(x0, y0);
    glTexCoord2i(0, 0), glVertex2i(x0, y0 + h);
    glTexCoord2i(w, 0), glVertex2i(x0 + w, y0 + h);
    glTexCoord2i(w, h), glVertex2i(x0 + w, y0);
    glEnd();
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
}

// ---------------------------------------------------------------- extension

void tParticipantGLExt::reset() {
    labelText.clear();
    labelValid = statValid = false;
    tParticipantExt::reset();
}

void tParticipantGLExt::setStat(const tPartyStat& s, unsigned int f) {
    tParticipantExt::setStat(s, f);
    statValid = false;
}

// Clearing labelText makes a later draw copy the new name, and clearing labelValid makes it drop
// the old picture; both are needed.
void tParticipantGLExt::setName(const char* n) {
    tParticipantExt::setName(n);
    labelText.clear();
    labelValid = false;
}

// Reuses labelImage if it has pixels, otherwise fits and draws the text. Fitting works on a copy,
// so labelText keeps the longer name and a wider picture can show more of it later.
bool tParticipantGLExt::updateLabel(int w, int h, unsigned& tex) {
    (void)h;
    if (labelText.empty()) return false;
    if (!labelImage.empty()) return labelImage.BuildTexture(tex);
    if (w <= 87) return false;
    const ca::tTextStyle style = GetLabelAttribs();
    std::string text = labelText;
    ca::tSize size;
    if (!FitLabel(style, text, w, size)) return false;
    labelImage = FromImage(ca::DrawTextImage(style, text));
    if (labelImage.empty()) return false;
    labelW = size.width, labelH = size.height;
    labelValid = true;
    return labelImage.BuildTexture(tex);
}

bool tParticipantGLExt::updateStat(const tPartStatTextInfo* lines, unsigned count, int w, int h, unsigned& tex) {
    if (!statImage.empty()) return statImage.BuildTexture(tex);
    if (!lines || count == 0) return false;
    const tTextStyles st = OverlayStyles();
    const tStatBlock block = MeasureStat(st, lines, count);
    // A block 100 wide needs w of at least 214 to be turned into pixels. Showing it takes more:
    // update_extension asks for (100 + 10) * 2 + 4 = 224 < w.
    if (!((block.width + 7) * 2 <= w && block.height + tOverlayStyle::ms_FontSizeName + 12 <= h)) return false;
    statImage = FromImage(DrawStat(st, block, lines, count));
    if (statImage.empty()) return false;
    statW = block.width, statH = block.height;
    statValid = true;
    return statImage.BuildTexture(tex);
}

void tParticipantGLExt::update_extension(const tPartStatTextInfo* lines, unsigned count, uint32_t flags) {
    const int left = last.left, top = last.top, w = last.right - last.left, h = last.bottom - last.top;
    if (flags & 4) {
        unsigned tex = 0;
        if (Utils::GL_Rating_BuildTex(&tex) && w >= 53 && h >= 79)
            Utils::GL_Rating_RenderTex(tex, std::min<uint32_t>(stat.rating, 5), left + w - 24, top + 2, 3, 3);
        Utils::GL_TexRelease(tex);
    }
    int labelLeft = 0;
    if (flags & 1) {
        if (!labelValid) labelImage = tRGBAData();
        unsigned tex = 0;
        // FitLabel leaves labelW at most w - 72, so a fitted label passes the width test and the
        // height decides: a label 14 high needs h above 40.
        if (updateLabel(w, h, tex) && labelW + 10 + 52 < w && (labelH + 2 + 4) * 2 < h) {
            labelLeft = int((w - (labelW + 10)) / 2);
            labelImage.RenderFramedTexture(tex, left + labelLeft, top + 2, 5, 1);
        }
        Utils::GL_TexRelease(tex);
    }
    if (flags & 2) {
        if (!statValid) statImage = tRGBAData();
        unsigned tex = 0;
        if (updateStat(lines, count, w, h, tex)) {
            // The statistics box ends 2 + statW + 10 from the left, and 2 more make a gap, so a
            // label starting before statW + 14 pushes the box below it. With w 320, labelW 100 and
            // statW 120, labelLeft is 105, less than 134, and a label 14 high gives an offset of
            // 20.
            const int offset = labelLeft < statW + 14 ? int(labelH) + 6 : 2;
            if ((statW + 10) * 2 + 4 < w && int(2 + statH) + offset + 2 < h)
                statImage.RenderFramedTexture(tex, left + 2, top + offset, 5, 1);
        }
        Utils::GL_TexRelease(tex);
    }
}

// ---------------------------------------------------------------- renderer

tParticipantExt* tLayoutRendererMacGL::CreateExtension() { return new tParticipantGLExt(); }

void tLayoutRendererMacGL::cbOnAfterDraw_impl(void*, const _HX_tRect* rect) {
    if (!rect) return;
    _HX_tRect speaker{0, 0, 0, 0};
    bool noted = false;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (drawn_ == 0) return;
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        std::vector<tPartStatTextInfo> lines;
        uint32_t best = 0;
        for (unsigned i = 0; i < drawn_; ++i) {
            const tIntPartInfo& d = drawnFrames_[i];
            auto it = map_.find(d.id);
            if (it == map_.end() || !it->second.ext) continue;
            auto* ext = static_cast<tParticipantGLExt*>(it->second.ext.get());
            uint32_t flags = extDraw_;
            if (ext->name.empty()) flags &= ~1u;
            ext->rect = d.rect;
            unsigned count = 0;
            // Text is gathered only when the picture must be redrawn. The participants share the
            // lines buffer, so it may hold another one's rows; count, 0 when the picture is still
            // valid, tells how many belong to this one.
            if ((flags & 2) && !ext->statValid) {
                if (lines.empty()) lines.resize(12);
                count = d.id == 0 ? FillTextInfoShort(*ext, lines.data(), 12) : FillTextInfo(*ext, lines.data(), 12, avss_);
            }
            if ((flags & 1) && ext->labelText.empty()) ext->labelText = ext->name.substr(0, 263);
            // Overlays are drawn only when the rectangle equals the last one recorded; otherwise
            // this frame records it and invalidates both pictures. A picture that moves or resizes
            // therefore shows no overlays, and cannot get the border, until its rectangle repeats.
            if (std::memcmp(&d.rect, &ext->last, sizeof d.rect) == 0) {
                ext->update_extension(lines.empty() ? nullptr : lines.data(), count, flags);
                // best starts at 0 and the test is strict, so a score of 0 never earns the border
                // and the first of equal scores keeps it.
                if (drawn_ > 1 && ext->score > best) {
                    best = ext->score;
                    speaker = d.rect;
                    noted = true;
                }
            } else {
                ext->labelValid = ext->statValid = false;
                ext->last = d.rect;
            }
        }
    }
    if (noted) {
        const tRGBA c = tOverlayStyle::ms_avss_color;
        glLineWidth(3);
        glColor4f(c.r / 255.f, c.g / 255.f, c.b / 255.f, 1);
        glBegin(GL_LINE_LOOP);
        glVertex2i(speaker.left, speaker.top);
        glVertex2i(speaker.right, speaker.top);
        glVertex2i(speaker.right, speaker.bottom);
        glVertex2i(speaker.left, speaker.bottom);
        glEnd();
    }
    glDisable(GL_BLEND);
    handler_.FireEvent(ELRNH_PartsInvalidated, channel_, nullptr);
}

}  // namespace Renderer
}  // namespace Norvan
