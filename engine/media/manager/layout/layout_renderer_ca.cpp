/*
 * Puts name, statistics and rating overlays on the layers in which the engine shows each
 * participant's picture. During a pass each drawn frame is recorded with its id and rectangle;
 * after the pass the recorded rectangles are matched to sublayers of the root layer, and each
 * participant's three overlay layers are attached to the one found. Overlay images are cached
 * behind validity flags and redrawn when the name, the statistics or the place changes.
 * Invalidating the participants lets go of the found layers, so the next pass searches again. The
 * map and the recorded frames are used under lock_.
 */
#include "engine/media/manager/layout/layout_renderer_ca.h"

#include "engine/media/manager/layout/layout_renderer_gl.h"

#include <algorithm>
#include <cstring>

#include "engine/media/manager/layout/overlay_text.h"

namespace Norvan {
namespace Renderer {

namespace {

// Maps bytes 0 to 255 to 0.0 to 1.0, so 51 becomes 0.2. Without withAlpha the colour is opaque
// whatever c.a holds.
ca::tColor Colour(const tRGBA& c, bool withAlpha) {
    return ca::tColor{c.r / 255.0, c.g / 255.0, c.b / 255.0, withAlpha ? c.a / 255.0 : 1.0};
}

bool SameRect(const _HX_tRect& a, const _HX_tRect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The bitmap is wrapped once, on first use, and each call cuts one picture from the strip: rating
// 3 starts at x = 3 * kRatingWidth. The rating is not checked here; the caller limits it to 5.
ca::tImageRef RatingImage(uint32_t rating) {
    static const ca::tImageRef whole = ca::tImage::Wrap(
        kRatingBitmapWidth, kRatingHeight, kRatingBitmapWidth * 4, ca::tPixelFormat::kRGBA, GetRatingBitmap().data(),
        nullptr);
    return ca::tImage::Crop(whole, rating * kRatingWidth, 0, kRatingWidth, kRatingHeight);
}

}  // namespace

// ---------------------------------------------------------------- extension

tParticipantCAExt::~tParticipantCAExt() {
    labelValid = statValid = false;
    // The changes are grouped in one locked transaction, so the overlays and the picture go away
    // together.
    ca::tTransaction::Begin();
    ca::tTransaction::Lock();
    for (ca::tLayerRef* l : {&label, &rating, &stats})
        if (*l) {
            (*l)->RemoveFromSuperlayer();
            l->reset();
        }
    // The picture layer was found among the root's sublayers, not created here, so it is hidden
    // and let go but not taken out of its parent.
    if (party) {
        party->SetHidden(true);
        party.reset();
    }
    ca::tTransaction::Flush();
    ca::tTransaction::Unlock();
    ca::tTransaction::Commit();
}

// Keeps the three overlay layers and lets go only of the picture layer. The next drawing pass
// looks for the picture again and moves the overlays to it.
void tParticipantCAExt::reset() {
    party.reset();
    tParticipantExt::reset();
    labelValid = statValid = false;
    labelText.clear();
}

void tParticipantCAExt::setStat(const tPartyStat& s, unsigned int f) {
    tParticipantExt::setStat(s, f);
    statValid = false;
}

void tParticipantCAExt::setName(const char* n) {
    tParticipantExt::setName(n);
    labelValid = false;
    // An empty text makes the next drawing pass that already has the picture layer take it again
    // from name.
    labelText.clear();
}

// Runs twice in a participant's life at least: from CreateExtension, with no picture yet, it only
// makes the hidden layers; once a pass has found the picture, it detaches them from any former
// parent and adds them to the new one.
void tParticipantCAExt::createPartyLayer() {
    for (ca::tLayerRef* l : {&label, &rating, &stats}) {
        if (!*l) {
            *l = ca::tLayer::Create();
            (*l)->SetContentsGravity(ca::tGravity::kBottomLeft);
            (*l)->SetBackgroundColor(Colour(tOverlayStyle::ms_FontColorBackground, true));
            (*l)->SetHidden(true);
        } else {
            (*l)->RemoveFromSuperlayer();
        }
    }
    if (party)
        for (ca::tLayerRef* l : {&label, &rating, &stats}) party->AddSublayer(*l);
}

// Returns false when there is no text or no room, leaving labelValid unset, so the caller hides
// the label and the next pass tries again.
bool tParticipantCAExt::updateLabel(int w, int h) {
    if (labelText.empty() || w <= 87) return false;
    const ca::tTextStyle style = GetLabelAttribs();
    // FitLabel gets a copy, so labelText stays as it was for a later attempt at another width.
    std::string text = labelText;
    ca::tSize size;
    if (!FitLabel(style, text, w, size)) return false;
    if (!(int(size.width) + 62 < w && (int(size.height) + 6) * 2 < h)) return false;
    ca::tImageRef image = ca::DrawTextImage(style, text);
    if (!image) return false;
    // Centres the text with a shift of 5 to the left: for w = 320 and a text 100 wide, x = (320 -
    // 100 - 10) / 2 = 105.
    label->SetFrame(ca::tRect{double(int((w - size.width - 10) / 2)), 2, size.width, size.height});
    label->SetContents(image);
    label->SetContentsScale(g_ScaleFactor);
    labelValid = true;
    return true;
}

bool tParticipantCAExt::updateStat(const tPartStatTextInfo* lines, unsigned count, int w, int h) {
    if (!lines || count == 0) return false;
    const tTextStyles st = OverlayStyles();
    const tStatBlock block = MeasureStat(st, lines, count);
    if (!((block.width + 7) * 2 <= w && tOverlayStyle::ms_FontSizeName + block.height + 12 <= h)) return false;
    int offset = 2;
    // When the label starts too far left to leave room beside the block, the block goes above it.
    // With a block 120 wide and a label at x = 105, 105 < 134, so a label 14 high gives offset 20.
    if (label && label->Frame().x < block.width + 14) offset = int(label->Frame().height) + 6;
    // Checked again because the offset may have grown. The block of 120 needs w above 264, and
    // with height 60 and offset 20 it needs h above 84.
    if (!((block.width + 12) * 2 < w && block.height + 4 + offset < h)) return false;
    ca::tImageRef image = DrawStat(st, block, lines, count);
    if (!image) return false;
    stats->SetFrame(ca::tRect{2, double(offset), block.width, double(block.height)});
    stats->SetContents(image);
    stats->SetContentsScale(g_ScaleFactor);
    statValid = true;
    return true;
}

// Needs the overlay layers to exist and last to hold the current place. An image is drawn only
// when its flag says it is stale; otherwise at most the hidden state changes.
void tParticipantCAExt::update_extension(const tPartStatTextInfo* lines, unsigned count, uint32_t flags) {
    const int w = last.right - last.left, h = last.bottom - last.top;
    if (!(flags & 1)) {
        label->SetHidden(true);
    } else if (!labelValid) {
        label->SetHidden(!updateLabel(w, h));
    } else if (label->IsHidden()) {
        label->SetHidden(false);
    }
    if (!(flags & 2)) {
        stats->SetHidden(true);
    } else if (!statValid) {
        // Comes after the label because updateStat reads the label's frame to choose its height.
        stats->SetHidden(!updateStat(lines, count, w, h));
    } else if (stats->IsHidden()) {
        stats->SetHidden(false);
    }
    const int needW = 2 * (kRatingWidth + 2 * (INFO_INDENT + INFO_INDENT_BK)) + 1;   // 53
    const int needH = 2 * (2 * (INFO_INDENT + INFO_INDENT_BK) + kRatingHeight) + 1;  // 79
    if ((flags & 4) && w >= needW && h >= needH) {
        // Ratings above 5 show the last picture, which keeps the cut inside the strip.
        ca::tImageRef part = RatingImage(std::min<uint32_t>(stat.rating, 5));
        if (part) {
            rating->SetContents(part);
            rating->SetFrame(ca::tRect{double(w - INFO_INDENT_BK - 2 * INFO_INDENT - kRatingWidth), INFO_INDENT_BK,
                                       kRatingWidth, kRatingHeight});
            rating->SetHidden(false);
        } else {
            rating->SetHidden(true);
        }
    } else {
        rating->SetHidden(true);
    }
}

// ---------------------------------------------------------------- renderer

tLayoutRenderer* tLayoutRendererMac::Create(tLayoutRendererNotificationsHandler& handler, tParams& params,
                                            kelvo::intrusive_ptr<tNorvanLog> log) {
    // Kind 0: a live layer is drawn as one, anything else is taken as an X11
    // view id (drawn with OpenGL).
    if (params.view && params.kind == kKindAuto) params.kind = ca::tLayer::IsLayer(params.view) ? kKindLayer : kKindGL;
    if (!params.view) return nullptr;
    if (params.kind == kKindLayer) return new tLayoutRendererMac(handler, params, std::move(log));
    if (params.kind == kKindGL) return new tLayoutRendererMacGL(handler, params, std::move(log));
    return nullptr;
}

tLayoutRendererMac::tLayoutRendererMac(tLayoutRendererNotificationsHandler& handler, const tParams& params,
                                       kelvo::intrusive_ptr<tNorvanLog> log)
    : tLayoutRenderer(handler, params, std::move(log)) {
    ApplyAVSSFrameColor();
}

tLayoutRendererMac::~tLayoutRendererMac() {
    // The engine object goes first, so that no drawing pass meets the
    // extensions while they are removed.
    DestroyRenderObject();
    // The qualified call skips this class's override, which would also send an event to the
    // handler during destruction.
    tLayoutRenderer::RemoveAllParticipants(nullptr);
}

void tLayoutRendererMac::ApplyAVSSFrameColor() {
    tRGBA c;
    // The colour is copied out before lock_ is taken here, so the style read does not run under
    // this function's hold.
    ReadStyles([&] { c = tOverlayStyle::ms_avss_color; });
    std::lock_guard<std::recursive_mutex> hold(lock_);
    avssColor_ = Colour(c, false);
    // Pictures already found keep their border: give them the new colour
    // (the OpenGL subclass's extensions have no layer).
    for (auto& e : map_)
        if (auto* ext = dynamic_cast<tParticipantCAExt*>(e.second.ext.get()))
            if (ext->party) ext->party->SetBorderColor(avssColor_);
}

void tLayoutRendererMac::ApplyFont(int) { ReleaseTextAttribs(); }

tParticipantExt* tLayoutRendererMac::CreateExtension() {
    auto* e = new tParticipantCAExt();
    e->createPartyLayer();
    return e;
}

bool tLayoutRendererMac::AddParticipant(uint64_t id, const tParticipantInfo& info) {
    if (HasParticipant(id)) return true;
    if (!tLayoutRenderer::AddParticipant(id, info)) return false;
    // A new participant can move the others, so everyone's picture layer has to be found again by
    // its new place.
    InvalidateAllParticipants();
    return true;
}

void tLayoutRendererMac::RemoveParticipant(uint64_t id) {
    tLayoutRenderer::RemoveParticipant(id);
    InvalidateAllParticipants();
}

void tLayoutRendererMac::RemoveAllParticipants(void* handle) {
    if (GetParticipantCount() == 0) return;
    tLayoutRenderer::RemoveAllParticipants(handle);
    InvalidateAllParticipants();
}

void tLayoutRendererMac::InvalidateAllParticipants() {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        for (auto& e : map_) {
            tParticipantExt* ext = e.second.ext.get();
            if (!ext) continue;
            // Name, statistics, flags and score are copied first because reset may clear them;
            // they are put back afterwards, which also marks both images stale.
            const tPartyStat stat = ext->stat;
            const uint32_t flags = ext->flags;
            const std::string name = ext->name;
            const uint32_t score = ext->score;
            ext->reset();
            ext->setName(name.c_str());
            ext->setStat(stat, flags);
            ext->score = score;
        }
    }
    // Sent after the hold above has ended, so the handler is not called under it.
    handler_.FireEvent(ELRNH_PartsInvalidated, channel_, nullptr);
}

// A width or height of 2 or less counts as no size, and the layer's own frame is used, cut to
// whole numbers. Without a layer the size becomes 0 by 0.
void tLayoutRendererMac::UpdateSize(const _HX_tSize& size) {
    if (size.width > 2 && size.height > 2) {
        tLayoutRenderer::UpdateSize(size);
        return;
    }
    const ca::tRect f = Layer() ? Layer()->Frame() : ca::tRect{};
    tLayoutRenderer::UpdateSize(_HX_tSize{uint32_t(f.width), uint32_t(f.height)});
}

// View and channel are fixed at construction, so they are not taken from params here.
void tLayoutRendererMac::UpdateParameters(const tParams& params) {
    UpdateSize(_HX_tSize{params.width, params.height});
    UpdateBgColor(_HX_tColor{params.red, params.green, params.blue});
    SetWindowProportion(params.proportion);
    SetGridLayout(params.grid);
    InvalidateAllParticipants();
}

void tLayoutRendererMac::UpdateBgColor(const _HX_tColor& c) {
    tLayoutRenderer::UpdateBgColor(c);
    if (Layer()) Layer()->SetBackgroundColor(ca::tColor{c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1});
}

void tLayoutRendererMac::cbOnDrawFrame_impl(void* target, void*, uint64_t id, const _HX_tRect*,
                                            const _HX_tRect* drawn, uint32_t) {
    // Empty rectangles are not recorded, since no picture layer could be matched to them usefully.
    if (!target || !drawn || drawn->right == drawn->left || drawn->bottom == drawn->top) return;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    drawnFrames_.update(drawn_++, id, *drawn);
}

void tLayoutRendererMac::cbOnAfterDraw_impl(void*, const _HX_tRect* rect) {
    if (!rect) return;
    _HX_tRect bounds{0, 0, 0, 0};
    ca::tLayerRef speaker, widest;
    int widestW = -1;
    unsigned passes;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        passes = drawn_;
        // With nothing drawn there is no event either.
        if (passes == 0) return;
        std::vector<tPartStatTextInfo> lines;
        uint32_t bestScore = 0;
        const std::vector<ca::tLayerRef> sublayers = Layer() ? Layer()->Sublayers() : std::vector<ca::tLayerRef>();
        for (unsigned i = 0; i < passes; ++i) {
            const tIntPartInfo& d = drawnFrames_[i];
            // Joined before the lookup, so frames of participants no longer in the map still
            // count. The union starts from a zero rectangle and therefore always includes the
            // origin.
            bounds.left = std::min(bounds.left, d.rect.left);
            bounds.top = std::min(bounds.top, d.rect.top);
            bounds.right = std::max(bounds.right, d.rect.right);
            bounds.bottom = std::max(bounds.bottom, d.rect.bottom);
            auto it = map_.find(d.id);
            if (it == map_.end() || !it->second.ext) continue;
            // Valid only for extensions made by this class's CreateExtension; a subclass with
            // another extension type must override this hook.
            auto* ext = static_cast<tParticipantCAExt*>(it->second.ext.get());
            uint32_t flags = extDraw_;
            if (ext->name.empty()) flags &= ~1u;
            ext->rect = d.rect;
            unsigned count = 0;
            // A stream let go of its sublayer (it left and came back on a
            // new one): the old one is no longer the root's.
            if (ext->party && ext->party->Superlayer().get() != Layer()) {
                ext->party->SetBorderWidth(0);
                ext->party.reset();
            }
            // The picture layer is recognised by its place alone: a frame at x 320, y 0, 320 wide
            // and 180 high matches left 320, top 0, right 640, bottom 180. If two sublayers match,
            // the first is taken; if none does, the participant is skipped until the next pass.
            if (!ext->party) {
                for (const ca::tLayerRef& l : sublayers) {
                    const ca::tRect f = l->Frame();
                    if (int(f.x) == d.rect.left && int(f.y) == d.rect.top && int(f.x + f.width) == d.rect.right &&
                        int(f.y + f.height) == d.rect.bottom) {
                        ext->party = l;
                        break;
                    }
                }
                if (!ext->party) continue;
                ext->party->SetBorderColor(avssColor_);
                ext->createPartyLayer();
            } else {
                // Text is gathered only when the layer was already known, so a picture found in
                // this pass shows its name and statistics from the next one.
                if ((flags & 2) && !ext->statValid) {
                    // The buffer of 12 lines is made on first need and shared by the participants
                    // of the pass; count, which starts at 0 for each, tells whether it holds this
                    // one's lines.
                    if (lines.empty()) lines.resize(12);
                    count = d.id == 0 ? FillTextInfoShort(*ext, lines.data(), 12)
                                      : FillTextInfo(*ext, lines.data(), 12, avss_);
                }
                if ((flags & 1) && ext->labelText.empty()) ext->labelText = ext->name.substr(0, 255);
            }
            const int w = d.rect.right - d.rect.left;
            if (w > widestW) {
                widestW = w;
                widest = ext->party;
            }
            // A new place makes both images stale. The label is redrawn at once from labelText,
            // but statistics that were valid until now have no lines gathered, so they stay hidden
            // for this pass.
            if (!SameRect(d.rect, ext->last)) {
                ext->last = d.rect;
                ext->labelValid = ext->statValid = false;
            }
            ext->update_extension(lines.empty() ? nullptr : lines.data(), count, flags);
            // Only a score above 0 can win, and on a tie the participant drawn first keeps it. A
            // lone picture gets no border.
            if (passes > 1 && ext->score > bestScore) {
                bestScore = ext->score;
                speaker = ext->party;
            }
            // Clears the border of the former speaker; the new one gets its border after the loop.
            ext->party->SetBorderWidth(0);
        }
    }
    if (speaker) speaker->SetBorderWidth(3);
    // The lock is no longer held and the layer may have been moved meanwhile, so its parent is
    // checked again before it is put first among the root's sublayers. The local reference keeps
    // it alive even if its participant has gone.
    if (passes > 1 && widest && Layer() && widest->Superlayer().get() == Layer()) {
        const auto subs = Layer()->Sublayers();
        if (!subs.empty() && subs[0] != widest) Layer()->InsertSublayer(widest, 0);
    }
    // The rectangle lives on this stack frame, so the handler must not keep the pointer after the
    // call.
    handler_.FireEvent(ELRNH_PartsInvalidated, channel_, &bounds);
}

}  // namespace Renderer
}  // namespace Norvan
