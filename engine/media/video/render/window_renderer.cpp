/*
 * Works out where a picture goes in a view and shows frames as the contents of a layer. A
 * tCocoaCAControl owns one renderer, either a window renderer or a layout renderer, and drives it:
 * a frame is stored first, then Refresh reads the layer's size and asks for a redraw. CARenderer
 * calls back into the control for the layer and for resizing, so the control's lock is not held
 * during Render. Unprepare stops the renderer and then deletes the linked control, and the
 * renderer with it.
 */
#include "engine/media/video/render/window_renderer.h"

#include <math.h>
#include <string.h>

#include <new>

namespace {

enum { kDetail = 3 };

// Centres what is smaller than its bounds.
void Centre(const tWindowRect& bounds, tWindowRect* r) {
  if (r->width < bounds.width) r->x = (bounds.width - r->width) / 2;
  if (r->height < bounds.height) r->y = (bounds.height - r->height) / 2;
}

// Fit inside: the side that overflows shrinks.
void FitInside(uint32_t pw, uint32_t ph, uint32_t w, uint32_t h, tWindowRect* D) {
  // D comes in as the whole view. For 1920 x 1080 in 1280 x 960, 1843200 > 1382400, so the height
  // becomes 1382400 / 1920 = 720. The products are formed in 32 bits, which holds sides up to
  // 65535.
  if (float(pw * h) > float(ph * w))
    D->height = int32_t(float(ph * w) / float(pw));
  else
    D->width = int32_t(float(pw * h) / float(ph));
}

void Mirror(uint32_t flags, tWindowRect* D) {
  if (!(flags & kWindowMirror)) return;
  // The same area, spanned from right to left: x 160 and width 960 become 1120 and -960. This has
  // to follow Centre, which would take a negative width for a small one.
  D->x += D->width;
  D->width = -D->width;
}

}  // namespace

void WindowGeometry(uint32_t f, uint32_t pw, uint32_t ph, uint32_t w, uint32_t h, tWindowRect* S, tWindowRect* D) {
  *S = {0, 0, int32_t(pw), int32_t(ph)};
  *D = {0, 0, int32_t(w), int32_t(h)};
  bool centre = f & kWindowCentre;
  if (f & (kWindowScale | kWindowScaleResize)) {
    if (f & kWindowFit) {
      FitInside(pw, ph, w, h, D);
    } else {
      // Filling crops the source instead: 1920 x 1080 in 1280 x 960 keeps 1382400 / 960 = 1440
      // columns. Centring is forced so that both edges lose the same, here 240.
      if (float(pw * h) > float(ph * w))
        S->width = int32_t(float(ph * w) / float(h));
      else
        S->height = int32_t(float(pw * h) / float(w));
      centre = true;
    }
  } else {
    // Unscaled, each side takes the smaller of picture and view: a 640 wide picture narrows D, a
    // 1920 wide one in a 1280 view narrows S.
    if (pw < w)
      D->width = int32_t(pw);
    else
      S->width = int32_t(w);
    if (ph < h)
      D->height = int32_t(ph);
    else
      S->height = int32_t(h);
  }
  if (centre) {
    Centre({0, 0, int32_t(w), int32_t(h)}, D);
    Centre({0, 0, int32_t(pw), int32_t(ph)}, S);
  }
  Mirror(f, D);
}

void LayerFit(uint32_t f, uint32_t pw, uint32_t ph, uint32_t w, uint32_t h, tWindowRect* D) {
  *D = {0, 0, int32_t(w), int32_t(h)};
  if (f & (kWindowScale | kWindowScaleResize)) {
    // There is no source rectangle to crop here, so without kWindowFit D stays the whole view.
    if (f & kWindowFit) FitInside(pw, ph, w, h, D);
  } else {
    if (w > pw) D->width = int32_t(pw);
    if (h > ph) D->height = int32_t(ph);
  }
  if (f & kWindowCentre) Centre({0, 0, int32_t(w), int32_t(h)}, D);
  Mirror(f, D);
}

// ---------------------------------------------------------------- control

tCocoaCAControl::tCocoaCAControl(tLog* log, IWindowRender* target, IRenderControl* render, ca::tLayerRef layer)
    : m_log(log), m_target(target), m_render(render), m_layer(std::move(layer)) {}

tCocoaCAControl* tCocoaCAControl::Create(tLog* log, IWindowRender* target, ca::tLayer* layer) {
  if (!layer || !target) return nullptr;
  return Link(new (std::nothrow) tCocoaCAControl(log, target, nullptr, layer->shared_from_this()), layer);
}

tCocoaCAControl* tCocoaCAControl::Create(tLog* log, IRenderControl* target, ca::tLayer* layer) {
  if (!layer || !target) return nullptr;
  return Link(new (std::nothrow) tCocoaCAControl(log, nullptr, target, layer->shared_from_this()), layer);
}

tCocoaCAControl* tCocoaCAControl::Link(tCocoaCAControl* c, ca::tLayer* layer) {
  if (!c) return nullptr;
  c->m_log->Print(kDetail, "CARender[%p]: cocoa post prepare", static_cast<void*>(c));
  tAutoLock hold(c->m_lock);
  if (c->m_target) c->m_target->Init(c);
  if (c->m_render) c->m_render->Init(c);
  c->m_layer->SetContentsGravity(ca::tGravity::kResizeAspect);
  // Set after Init: until then Refresh, GetSize and Resize do nothing.
  c->m_state = kLinked;
  c->m_log->Print(kDetail, "CARender[%p]: layer linked (layer=%p)", static_cast<void*>(c), static_cast<void*>(layer));
  return c;
}

tCocoaCAControl::~tCocoaCAControl() {
  if (m_target) m_target->Destroy();
  if (m_render) m_render->Destroy();
}

void tCocoaCAControl::Unprepare() {
  // The renderer is stopped before the unlinking, so a redraw that comes in meanwhile finds no
  // frame to show.
  if (m_target) m_target->Stop();
  if (m_render) m_render->Stop();
  bool remove = false;
  {
    tAutoLock hold(m_lock);
    // A control that was never linked is only marked and not deleted here.
    if (m_state == kCreated) {
      m_state = kUnlinked;
    } else if (m_state != kUnlinked) {
      m_state = kUnlinked;
      m_log->Print(kDetail, "CARender[%p]: post unprepare (layer=%p)", static_cast<void*>(this),
                   static_cast<void*>(m_layer.get()));
      m_layer.reset();
      remove = true;
    }
  }
  if (!remove) return;
  // Outside the lock: a redraw request may hold the renderer's locks while
  // it waits for this one.
  if (m_target) m_target->ReleaseStreamResources();
  if (m_render) m_render->ReleaseStreamResources();
  delete this;
}

void tCocoaCAControl::FrameNotify(tFrameRef* frame) {
  if (m_target) m_target->FrameNotify(frame);
  // An empty frame clears the stored one but asks for no redraw, so the layer keeps its last
  // image.
  if (frame && *frame) Refresh();
}

ca::tLayerRef tCocoaCAControl::Layer() {
  tAutoLock hold(m_lock);
  return m_layer;
}

void tCocoaCAControl::Refresh() {
  uint32_t w, h;
  {
    tAutoLock hold(m_lock);
    if (m_state != kLinked || !m_layer) return;
    // The size is kept for GetSize, which therefore reports the layer as of the last Refresh, and
    // 0 x 0 before the first.
    const ca::tRect b = m_layer->Bounds();
    m_width = w = uint32_t(lround(b.width));
    m_height = h = uint32_t(lround(b.height));
  }
  if (m_target) m_target->Render(w, h);
  if (m_render) m_render->Render(w, h);
}

bool tCocoaCAControl::GetSize(uint32_t* width, uint32_t* height) {
  tAutoLock hold(m_lock);
  if (m_state != kLinked || !m_layer) return false;
  *width = m_width, *height = m_height;
  return true;
}

void tCocoaCAControl::Resize(uint32_t width, uint32_t height) {
  tAutoLock hold(m_lock);
  if (m_state != kLinked || !m_layer) return;
  m_log->Print(kDetail, "CARender[%p]: post resize (%u x %u)", static_cast<void*>(this), width, height);
  m_layer->SetFrame({0, 0, double(width), double(height)});
}

// ---------------------------------------------------------------- renderer

CARenderer::CARenderer(tLog* log, const _HXVideo_tRenderParams* params)
    : m_log(log), m_flags(params->flags & params->flagsMask) {}

void CARenderer::FrameNotify(tFrameRef* frame) { m_latest.Put(frame); }

void CARenderer::Render(uint32_t width, uint32_t height) {
  tFrameRef frame;
  if (!m_latest.Get(&frame)) return;
  if (!frame) return;
  const tPicture* p = frame->GetPicture();
  // The lookup is repeated only when the format changes, and a failed one is remembered too.
  // Format 7 is copied and needs no function.
  if (p->format != m_convertFormat) {
    m_convertFormat = p->format;
    m_convert = p->format == 7 ? nullptr : ColorFormats_GetConversionFunction(p->format, 7);
  }
  if (p->format != 7 && !m_convert) return;
  if (!m_initialised) {
    m_initialised = true;
    // Layer takes the control's lock, which Link holds while it calls Init; the layer is therefore
    // fetched at the first drawn frame.
    if (auto* c = dynamic_cast<tCocoaCAControl*>(m_control)) m_layer = c->Layer();
  }
  if (width != m_width || height != m_height) {
    m_width = width, m_height = height;
    m_log->Print(kDetail, "CARenderer[%p]: width=%u; height=%u", static_cast<void*>(this), width, height);
  }
  if (!m_layer) return;
  ca::tTransaction::Begin();
  m_layer->SetBackgroundColor({0, 0, 0, 1});
  if (width && height) {
    // A buffer of its own for every frame: the image keeps it alive.
    m_buffer = std::make_shared<std::vector<uint8_t>>(size_t(p->width) * p->height * 4, 0);
    tPicture rgb = {};
    ColorFormats_AttachPictureBuffer(&rgb, m_buffer->data(), 7, p->width, p->height, 4);
    // If this fails, image stays null and the layer keeps its previous contents.
    bool ok = p->format == 7 ? ColorFormats_CopyPicture(&rgb, p) : m_convert(p, &rgb) != nullptr;
    tWindowRect D;
    LayerFit(m_flags, p->width, p->height, width, height, &D);
    ca::tImageRef image = ok ? ca::tImage::Wrap(p->width, p->height, p->width * 4, ca::tPixelFormat::kRGBX,
                                                m_buffer->data(), m_buffer)
                             : nullptr;
    if (image) {
      m_layer->SetFrame({double(D.x), double(D.y), double(D.width), double(D.height)});
      m_layer->SetContents(image);
    }
  }
  ca::tTransaction::Commit();
  // Makes the layer follow the picture: a 640 x 360 frame in an 800 x 600 layer sets it to 640 x
  // 360, and once the sizes agree no further resize is asked for.
  if ((m_flags & kWindowScaleResize) && (p->width != width || p->height != height) && m_control)
    m_control->Resize(p->width, p->height);
}

// Gives up only the renderer's share; an image on the layer holds its own.
void CARenderer::ReleaseStreamResources() { m_buffer.reset(); }

void CARenderer::Stop() {
  m_latest.Stop();
  m_log->Print(kDetail, "CARenderer[%p]: stopping", static_cast<void*>(this));
}
