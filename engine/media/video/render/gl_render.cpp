/*
 * Draws pictures as rectangle textures in a GL view, for a layout of streams or for a single
 * window sink. The control makes the view on the main thread and passes its draws on to the
 * target's Render; a new frame just asks for a redraw. Textures are made, drawn and freed with the
 * view's context current, so they are released before the view goes. The control's state, kept
 * under m_lock, runs from created to linked to unlinked and decides who deletes the control, whose
 * destructor destroys the target.
 */
#include "engine/media/video/render/gl_render.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <string.h>

#include <new>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>

namespace {

enum { kError = 1, kDetail = 3 };

// A plain search would also hit longer names: GL_EXT_texture is found inside GL_EXT_texture3D,
// where the 3 after it fails the test and the search goes on. A null list, as without a current
// context, counts as not supported.
bool HasGLExtension(const char* name) {
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!all) return false;
  const size_t n = strlen(name);
  for (const char* p = strstr(all, name); p; p = strstr(p + 1, name))
    if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  return false;
}

// The fixed state of both OpenGL renderers, set at their first tick.
void SetFixedState() {
  // These could drop or recolour texels on their way to the screen; depth and stencil writes are
  // off too, as flat quads need neither.
  const GLenum off[] = {GL_ALPHA_TEST, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_BLEND, GL_DITHER, GL_CULL_FACE, GL_LIGHTING};
  for (GLenum cap : off) glDisable(cap);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_FALSE);
  glStencilMask(0);
  glClearColor(0, 0, 0, 0);
}

// A textured quad: texels of source (y down in the picture) upright in
// destination (y up on the screen).
void DrawQuad(uint32_t texture, const _HX_tRect& s, const _HX_tRect& d) {
  // Rectangle textures take coordinates in texels, not 0 to 1. For a 640x480 picture drawn to (0,
  // 0, 320, 240), row 480 lands at y 0 and row 0 at y 240, which sets it upright. A source with
  // left and right exchanged comes out mirrored without further work.
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2i(s.left, s.bottom);
  glVertex2i(d.left, d.top);
  glTexCoord2i(s.left, s.top);
  glVertex2i(d.left, d.bottom);
  glTexCoord2i(s.right, s.top);
  glVertex2i(d.right, d.bottom);
  glTexCoord2i(s.right, s.bottom);
  glVertex2i(d.right, d.top);
  glEnd();
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  glDisable(GL_TEXTURE_RECTANGLE_ARB);
}

}  // namespace

uint32_t GLCheckError(tLog* log, const void* p) {
  const GLenum e = glGetError();
  if (e != GL_NO_ERROR) {
    const char* text = reinterpret_cast<const char*>(gluErrorString(e));
    log->Print(kError, "GLRenderer[%p]: GL error=%d (%s)", p, int(e), text ? text : "");
  }
  return e;
}

// ---------------------------------------------------------------- uploads

void tGLUploader::Probe() { m_ycbcr = m_allowed && HasGLExtension("GL_MESA_ycbcr_texture"); }

// Describes the pixels as an OpenGL format, packing them into m_scratch where needed, makes a
// texture name if there is none, then hands the pixels over with matching row settings. The format
// and size refusals come before the first GL call, so a caller's existing texture survives them.
// The view's context must be current.
bool tGLUploader::Upload(const tPicture* pic, uint32_t* texture) {
  if (!pic || !pic->plane[0] || pic->width == 0 || pic->height == 0) return false;
  // The internal format without alpha drops the fourth byte of formats 7 and 8, so they draw
  // opaque.
  GLenum format, type = GL_UNSIGNED_BYTE, internal = GL_RGB;
  uint32_t bpp;
  const uint8_t* data = pic->plane[0];
  uint32_t pitch = pic->pitch[0];
  switch (pic->format) {
    case 5: format = GL_BGR, bpp = 3; break;
    case 6: format = GL_RGB, bpp = 3; break;
    case 7: format = GL_RGBA, bpp = 4; break;
    case 8: format = GL_BGRA, bpp = 4; break;
    case 0:
      // I420 packed here in one pass: YUYV for the extension, else BGR32.
      if (!pic->plane[1] || !pic->plane[2] || (pic->width & 1)) return false;
      m_scratch.resize(size_t(pic->width) * (m_ycbcr ? 2 : 4) * pic->height);
      if (m_ycbcr) {
        if (libyuv::I420ToYUY2(pic->plane[0], int(pic->pitch[0]), pic->plane[1], int(pic->pitch[1]), pic->plane[2],
                               int(pic->pitch[2]), m_scratch.data(), int(pic->width * 2), int(pic->width),
                               int(pic->height)) != 0)
          return false;
        format = internal = GL_YCBCR_MESA, type = GL_UNSIGNED_SHORT_8_8_REV_MESA, bpp = 2, pitch = pic->width * 2;
      } else {
        if (libyuv::I420ToARGB(pic->plane[0], int(pic->pitch[0]), pic->plane[1], int(pic->pitch[1]), pic->plane[2],
                               int(pic->pitch[2]), m_scratch.data(), int(pic->width * 4), int(pic->width),
                               int(pic->height)) != 0)
          return false;
        // What libyuv calls ARGB lies in memory as B, G, R, A, hence GL_BGRA.
        format = GL_BGRA, bpp = 4, pitch = pic->width * 4;
      }
      data = m_scratch.data();
      break;
    case 12:
      if (m_ycbcr) {
        format = internal = GL_YCBCR_MESA, type = GL_UNSIGNED_SHORT_8_8_REV_MESA, bpp = 2;
      } else {
        // Mesa without the extension: the same pixels as BGR32.
        m_scratch.resize(size_t(pic->width) * 4 * pic->height);
        if (libyuv::YUY2ToARGB(pic->plane[0], int(pic->pitch[0]), m_scratch.data(), int(pic->width * 4),
                               int(pic->width), int(pic->height)) != 0)
          return false;
        format = GL_BGRA, bpp = 4, data = m_scratch.data(), pitch = pic->width * 4;
      }
      break;
    default: return false;
  }
  // Rows shorter than their pixels would make OpenGL read past them: 640 pixels of 3 bytes need
  // 1920.
  if (pitch < pic->width * bpp) return false;
  if (*texture == 0) {
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return false;
    *texture = name;
  }
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, *texture);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The row length counts whole pixels: a pitch of 2048 at 4 bytes is 512, even if the picture is
  // 500 wide. Alignment 1 keeps OpenGL from adding padding of its own.
  if (pitch % bpp == 0) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / bpp));
  } else {
    // Rows padded to 2, 4 or 8 bytes.
    GLint a = 8;
    while (a > 1 && ((pic->width * bpp + a - 1) / a) * a != pitch) a /= 2;
    // Five pixels of 3 bytes are 15: a pitch of 16 fits alignment 8, while 20 fits none and the
    // rows are packed tightly first.
    if (a == 1 && pitch != pic->width * bpp) {
      // m_scratch is not the source here: converted rows are exactly width times bpp long and took
      // the branch above. Otherwise this resize could pull the data away.
      m_scratch.resize(size_t(pic->width) * bpp * pic->height);
      for (uint32_t y = 0; y < pic->height; ++y)
        memcpy(&m_scratch[size_t(y) * pic->width * bpp], data + size_t(y) * pitch, size_t(pic->width) * bpp);
      data = m_scratch.data();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, a);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GLint(internal), GLsizei(pic->width), GLsizei(pic->height), 0, format,
               type, data);
  // Back to OpenGL's defaults, which other uploads in this context may count on.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  glDisable(GL_TEXTURE_RECTANGLE_ARB);
  return true;
}

// ---------------------------------------------------------------- control

tCocoaGLControl::tCocoaGLControl(tLog* log, IRenderControl* render, IWindowRender* window, uintptr_t parent)
    : m_log(log), m_render(render), m_window(window), m_parent(parent) {}

// Of the two targets one is set and the other null; the Target methods test both and so reach the
// right one.
tCocoaGLControl* tCocoaGLControl::Create(tLog* log, IRenderControl* target, uintptr_t parent) {
  if (!parent) return nullptr;
  return new (std::nothrow) tCocoaGLControl(log, target, nullptr, parent);
}

tCocoaGLControl* tCocoaGLControl::Create(tLog* log, IWindowRender* target, uintptr_t parent) {
  if (!parent) return nullptr;
  return new (std::nothrow) tCocoaGLControl(log, nullptr, target, parent);
}

void tCocoaGLControl::Prepare() {
  m_log->Print(kDetail, "GLRender[%p]: cocoa post prepare", static_cast<void*>(this));
  // The posted call holds a bare this, so the control has to live until prepareView has run.
  ak::PerformOnMainThread([this] { prepareView(); }, false);
}

tCocoaGLControl::~tCocoaGLControl() {
  if (m_render) m_render->Destroy();
  if (m_window) m_window->Destroy();
}

void tCocoaGLControl::prepareView() {
  m_lock.Lock();
  // Unprepare came before the view was made. The lock is a member, so it is released before the
  // delete.
  if (m_state == kUnlinked) {
    m_lock.Unlock();
    delete this;
    return;
  }
  if (m_state != kCreated) {
    m_log->Print(kError, "--------- view= (%p) invalid state: %d", static_cast<void*>(this), m_state);
    m_lock.Unlock();
    return;
  }
  if (m_render) m_render->Init(this);
  if (m_window) m_window->Init(this);
  m_view = ak::GLViewMaker()->Create(m_parent);
  // m_linked is what other threads read under the lock; m_view stays with the main thread. The
  // state becomes linked even if the view is null, so Unprepare still leads to unprepareView,
  // which deletes the control.
  m_linked = m_view.get();
  m_state = kLinked;
  m_log->Print(kDetail, "GLRender[%p]: view created (view=%p)", static_cast<void*>(this),
               static_cast<void*>(m_view.get()));
  if (m_view)
    m_view->SetDrawRect([this] { DrawRect(); });
  else
    m_log->Print(kError, "GLRender[%p]: invalid pixel format", static_cast<void*>(this));
  m_lock.Unlock();
}

void tCocoaGLControl::updateMatrices() {
  const ak::tSize b = m_view->Bounds();
  if (b == m_LastBounds) return;
  m_ViewportW = int32_t(b.width), m_ViewportH = int32_t(b.height);
  glViewport(0, 0, m_ViewportW, m_ViewportH);
  m_LastBounds = b;
}

void tCocoaGLControl::DrawRect() {
  // A draw delivered after Unprepare stops here, before it reaches the stopped target.
  if (m_WasDeleted.load() || !m_view) return;
  m_view->MakeCurrent();
  m_lock.Lock();
  if (m_linked) {
    m_HasGLContext = true;
    // Dropped before drawing, because the target's Render can call Resize, which takes the lock
    // again.
    m_lock.Unlock();
    updateMatrices();
    TargetRender(uint32_t(m_ViewportW), uint32_t(m_ViewportH));
  } else {
    m_lock.Unlock();
  }
  m_view->flushBuffer();
}

void tCocoaGLControl::unprepareView() {
  // Taking the lock and giving it back waits for a thread that is still inside a locked section.
  m_lock.Lock();
  m_lock.Unlock();
  if (m_view) {
    if (m_HasGLContext) {
      m_HasGLContext = false;
      // glDeleteTextures acts on the current context, so the view's is made current while it still
      // exists. A view that was not drawn has no textures to release.
      m_view->MakeCurrent();
      TargetRelease();
      m_view->clearCurrentContext();
    }
    {
      // Cleared under the lock before the view goes, so Refresh and Resize find null instead of a
      // dead pointer.
      tAutoLock hold(m_lock);
      m_linked = nullptr;
    }
    m_view->RemoveFromSuperview();
    m_view.reset();
  }
  delete this;
}

void tCocoaGLControl::Unprepare() {
  TargetStop();
  int old;
  {
    tAutoLock hold(m_lock);
    old = m_state;
    if (m_state == kUnlinked) return;
    m_state = kUnlinked;
    if (old != kCreated) {
      m_WasDeleted.store(true);
      m_log->Print(kDetail, "GLRender[%p]: post unprepare (view=%p)", static_cast<void*>(this),
                   static_cast<void*>(m_linked));
    }
  }
  // A control not yet linked is deleted by its prepareView:. Off the main
  // thread nothing waits for it: the caller may hold a lock the main
  // thread's work needs; the view goes and the renderer is destroyed there.
  if (old != kLinked) return;
  // On the main thread the control and its renderer are gone when this returns; the caller must
  // not touch them again.
  if (ak::IsMainThread())
    unprepareView();
  else
    ak::PerformOnMainThread([this] { unprepareView(); }, false);
}

void tCocoaGLControl::FrameNotify(tFrameRef* frame) {
  // The window renderer gets the frame before the redraw is asked for, so the draw can find it. A
  // layout renderer gets the redraw alone.
  if (m_window) m_window->FrameNotify(frame);
  if (frame && *frame) Refresh();
}

bool tCocoaGLControl::GetSize(uint32_t* width, uint32_t* height) {
  tAutoLock hold(m_lock);
  // The size is that of the last draw, so a linked view not drawn yet reports 0 x 0.
  if (m_state != kLinked || !m_linked) return false;
  *width = uint32_t(m_ViewportW), *height = uint32_t(m_ViewportH);
  return true;
}

void tCocoaGLControl::Resize(uint32_t width, uint32_t height) {
  tAutoLock hold(m_lock);
  // While the user is dragging the window's edge the request is dropped instead of working against
  // the drag.
  if (m_state != kLinked || !m_linked || m_linked->inLiveResize()) return;
  m_log->Print(kDetail, "GLRender[%p]: post resize (%u x %u)", static_cast<void*>(this), width, height);
  ak::tGLView* view = m_linked;
  ak::PerformOnMainThread(
      [this, view, width, height] {
        if (m_linked == view) view->ResizeSuperview({width, height});
      },
      false);
}

void tCocoaGLControl::Refresh() {
  tAutoLock hold(m_lock);
  if (m_state == kLinked && m_linked) m_linked->setNeedsDisplay();
}

void tCocoaGLControl::TargetStop() {
  if (m_render) m_render->Stop();
  if (m_window) m_window->Stop();
}

void tCocoaGLControl::TargetRender(uint32_t width, uint32_t height) {
  if (m_render) m_render->Render(width, height);
  if (m_window) m_window->Render(width, height);
}

void tCocoaGLControl::TargetRelease() {
  if (m_render) m_render->ReleaseStreamResources();
  if (m_window) m_window->ReleaseStreamResources();
}

// ---------------------------------------------------------------- renderer

namespace {

// A stream's only copy of its picture is its texture.
class tGLStream : public tRenderStream {
 public:
  tGLStream(tGLRender* render) : tRenderStream(render), m_uploader(render->Uploader()) {
    // I420 stays I420 (the upload packs it); the rest as the converter picks.
    SetFormatCallback([](int32_t* format) {
      // The formats left alone are those Upload takes, and the two lists must stay in step. Of the
      // rest, 1 becomes 12 and 3 becomes 6.
      switch (*format) {
        case 0: case 5: case 6: case 7: case 8: case 12: break;
        case 1: case 2: case 13: case 19: case 21: *format = 12; break;
        default: *format = 6; break;
      }
    });
  }

  bool OnNewFrame(uint32_t, bool, bool, tFrameRef* picture) override {
    const bool ok = *picture && m_uploader->Upload((*picture)->GetPicture(), &m_texture);
    // The texture now holds the pixels, so the picture can go. It goes after a failed upload too,
    // and the former texture stays as it was.
    picture->Reset(nullptr);
    return ok;
  }
  void OnHide(uint32_t, tFrameRef*) override { DeleteTexture(); }
  void OnRelease() override { DeleteTexture(); }

  bool Draw(uint32_t, _HX_tRect* s, _HX_tRect* d, tFrameRef*) override {
    if (m_texture == 0) return false;
    DrawQuad(m_texture, *s, *d);
    return true;
  }

 private:
  void DeleteTexture() {
    if (m_texture == 0) return;
    GLuint name = m_texture;
    glDeleteTextures(1, &name);
    // Zero marks no texture: a second call does nothing, and the next Upload makes a new name.
    m_texture = 0;
  }
  tGLUploader* m_uploader;
  uint32_t m_texture = 0;
};

}  // namespace

tGLRender::tGLRender(tiRenderHost* host, const _HXVideoRender_Settings& settings) : tAdvancedRender(host, settings) {}

tGLRender* tGLRender::Create(tiRenderHost* host, const _HXVideoRender_Settings* settings) {
  if (!host || !settings || !settings->window) return nullptr;
  tGLRender* r = new (std::nothrow) tGLRender(host, *settings);
  if (!r) return nullptr;
  tCocoaGLControl* control = tCocoaGLControl::Create(host->GetLog(), r, uintptr_t(settings->window));
  if (!control) {
    r->Destroy();
    return nullptr;
  }
  // The timer must be set before Prepare, whose work on the main thread leads to Render, which
  // uses it; Init doesn't set it. From here the control's destructor destroys the renderer, while
  // the failure path above has to do so by hand.
  r->SetTimer(control);
  control->Prepare();
  return r;
}

void tGLRender::Init(tiRenderTimer* timer) {
  Log()->Print(kDetail, "Render[%p].Init: control=%p", Handle(), static_cast<void*>(timer));
}

tRenderStream* tGLRender::CreateStream(const tRenderStreamParams* params) {
  tGLStream* s = new (std::nothrow) tGLStream(this);
  if (!s) return nullptr;
  if (!s->Init(params)) {
    s->Release();
    return nullptr;
  }
  return s;
}

void tGLRender::Render(uint32_t width, uint32_t height) {
  const uint32_t now = Host()->GetClock()->GetElapsedMs();
  bool dirty = false;
  if (!BeginTick(now, &dirty)) return;
  const void* control = static_cast<tCocoaGLControl*>(Timer());
  if (MarkInitialised()) {
    Log()->Print(kDetail, "Renderer[%p]: init GL", static_cast<void*>(this));
    SetFixedState();
    // Needs a current context, which DrawRect provides, and must precede the uploads that depend
    // on its answer.
    m_uploader.Probe();
    GLCheckError(Log(), control);
  }
  bool changed = dirty;
  if (width != m_width || height != m_height) {
    m_width = width, m_height = height;
    SetDrawingSize(width, height);
    Log()->Print(kDetail, "Renderer[%p]: width=%u; height=%u", static_cast<void*>(this), width, height);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    GLCheckError(Log(), control);
    changed = true;
  }
  PrepareStreams(now, changed);
  if (dirty) UpdateVideoEngineUse();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit is one pixel with the origin at the bottom left, the y direction DrawQuad expects.
  glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  GLCheckError(Log(), control);
  const _HX_tColor c = DrawParams().background;
  glClearColor(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  GLCheckError(Log(), control);
  Draw(now);
}

void tGLRender::Destroy() {
  Log()->Print(kDetail, "Render[%p]: destroy", Handle());
  RemoveAllStreams();
  delete this;
}

// ---------------------------------------------------------------- window renderer

GLRenderer::GLRenderer(tLog* log, const _HXVideo_tRenderParams* params)
    : m_log(log), m_flags(params->flags & params->flagsMask) {}

void GLRenderer::FrameNotify(tFrameRef* frame) { m_latest.Put(frame); }

void GLRenderer::Render(uint32_t width, uint32_t height) {
  tFrameRef frame;
  if (!m_latest.Get(&frame)) return;
  const void* control = dynamic_cast<tCocoaGLControl*>(m_control);
  if (!m_initialised) {
    m_initialised = true;
    m_log->Print(kDetail, "GLRenderer[%p]: init", control);
    SetFixedState();
    m_uploader.Probe();
    GLCheckError(m_log, control);
  }
  if (width != m_width || height != m_height) {
    m_width = width, m_height = height;
    m_log->Print(kDetail, "GLRenderer[%p]: width=%u; height=%u", control, width, height);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    GLCheckError(m_log, control);
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  GLCheckError(m_log, control);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  GLCheckError(m_log, control);
  if (!frame || !width || !height) return;
  const tPicture* p = frame->GetPicture();
  tWindowRect S, D;
  WindowGeometry(m_flags, p->width, p->height, width, height, &S, &D);
  if (m_uploader.Upload(p, &m_texture))
    DrawQuad(m_texture, {S.x, S.y, S.x + S.width, S.y + S.height}, {D.x, D.y, D.x + D.width, D.y + D.height});
  // Asks the view to take the picture's size; once the two match, the requests end.
  if ((m_flags & kWindowScaleResize) && (p->width != width || p->height != height) && m_control)
    m_control->Resize(p->width, p->height);
}

void GLRenderer::ReleaseStreamResources() {
  if (m_texture == 0) return;
  GLuint name = m_texture;
  glDeleteTextures(1, &name);
  m_texture = 0;
}

void GLRenderer::Stop() {
  // Unprepare may call this off the main thread, so the texture is left to ReleaseStreamResources,
  // which runs with the context current.
  m_latest.Stop();
  m_log->Print(kDetail, "GLRenderer[%p]: stopping", static_cast<const void*>(dynamic_cast<tCocoaGLControl*>(m_control)));
}
