/*
 * Composes a layout into one I420 picture in memory, without any graphics API. A thread polls a
 * pacer and ticks the renderer; each tick prepares the streams, fills the background and has the
 * streams scale their pictures over it. The streams and the exported image both point straight
 * into that one picture, so it must outlive them. Shutdown goes through the thread's Stop, which
 * joins the thread before the renderer is destroyed.
 */
#include "engine/media/video/render/software_render.h"

#include <string.h>

#include <algorithm>
#include <new>

#include <libyuv/scale.h>

namespace {

enum { kError = 1, kDetail = 3 };

// Scales the whole current picture, centrally cropped to the destination's
// aspect, into its rectangle of the composition.
class tSoftwareStream : public tRenderStream {
 public:
  tSoftwareStream(tAdvancedRender* render, const tPicture* target) : tRenderStream(render), m_target(target) {
    // Asks for format 0 for each picture, the only one Draw accepts.
    SetFormatCallback([](int32_t* format) { *format = 0; });
  }

  // Returns false when nothing was drawn: no picture, another format, a missing plane, or a side
  // under 2 pixels. The destination must lie inside the composition, since nothing here clips it.
  bool Draw(uint32_t, _HX_tRect*, _HX_tRect* d, tFrameRef* picture) override {
    if (!picture || !*picture) return false;
    const tPicture* src = (*picture)->GetPicture();
    if (src->format != 0 || !src->plane[0] || !src->plane[1] || !src->plane[2]) return false;
    if (d->right - d->left < 2 || d->bottom - d->top < 2 || src->width < 2 || src->height < 2) return false;
    const uint32_t w = uint32_t(d->right - d->left), h = uint32_t(d->bottom - d->top);
    // Central crop to the destination's aspect, on even rows and columns.
    uint32_t cx = 0, cy = 0, cw = src->width, ch = src->height;
    // Compares the aspects by cross-multiplying in 64 bits, which avoids rounding and overflow.
    // For 640x480 into 320x180, 153600 exceeds 115200, so the height is cut to 360 and the crop
    // starts at row 60. The start is kept even so that it falls on a whole chroma row, here 30.
    if (uint64_t(ch) * w > uint64_t(cw) * h)
      ch = uint32_t(uint64_t(cw) * h / w), cy = ((src->height - ch) / 2) & ~1u;
    else
      cw = uint32_t(uint64_t(ch) * w / h), cx = ((src->width - cw) / 2) & ~1u;
    if (cw == 0 || ch == 0) return false;
    const tPicture* t = m_target;
    return libyuv::I420Scale(src->plane[0] + size_t(cy) * src->pitch[0] + cx, int(src->pitch[0]),
                             src->plane[1] + size_t(cy / 2) * src->pitch[1] + cx / 2, int(src->pitch[1]),
                             src->plane[2] + size_t(cy / 2) * src->pitch[2] + cx / 2, int(src->pitch[2]), int(cw),
                             int(ch), t->plane[0] + size_t(d->top) * t->pitch[0] + d->left, int(t->pitch[0]),
                             t->plane[1] + size_t(d->top / 2) * t->pitch[1] + d->left / 2, int(t->pitch[1]),
                             t->plane[2] + size_t(d->top / 2) * t->pitch[2] + d->left / 2, int(t->pitch[2]), int(w),
                             int(h), libyuv::kFilterBilinear) == 0;
  }

 private:
  const tPicture* m_target;
};

}  // namespace

// ---------------------------------------------------------------- thread

tRenderThread::tRenderThread(tSoftwareAdvancedRender* render, tElapsedTimer* clock, float maxFrameRate)
    : m_render(render), m_clock(clock) {
  // The period is never below 33 ms: a limit of 60 still gives about 30 frames a second, while 15
  // gives about 67 ms. Zero or a negative limit means 33 ms.
  m_period = maxFrameRate > 0 ? std::max(33.0f, 1000.0f / maxFrameRate) : 33.0f;
  m_pacer.SetRate(1000.0f / m_period);
  render->Init(this);
  try {
    m_running = true;
    m_thread = std::thread([this] { Run(); });
  } catch (...) {
    m_running = false;  // the renderer exists and never ticks
  }
}

tRenderThread::~tRenderThread() { Join(); }

void tRenderThread::Run() {
  std::unique_lock<std::mutex> hold(m_lock);
  while (!m_stop) {
    // Waits in 10 ms steps and leaves at once when stopped. The tick runs with the lock released,
    // so Join can set the flag while a frame is being drawn.
    if (m_wake.wait_for(hold, std::chrono::milliseconds(10), [this] { return m_stop; })) break;
    hold.unlock();
    if (m_pacer.Check(m_clock->GetElapsedMs())) m_render->Tick();
    hold.lock();
  }
}

// Can be called twice, as happens when Stop joins and then deletes the object. It must not run on
// the render thread, which cannot join itself.
void tRenderThread::Join() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
  m_running = false;
}

void tRenderThread::Stop() {
  Join();
  // The renderer pointer is copied out because the thread object deletes itself before the
  // renderer is destroyed.
  tSoftwareAdvancedRender* render = m_render;
  render->ReleaseStreamResources();
  delete this;
  render->Destroy();
}

// ---------------------------------------------------------------- renderer

tSoftwareAdvancedRender::tSoftwareAdvancedRender(tiRenderHost* host, const _HXVideoRender_Settings& settings)
    : tAdvancedRender(host, settings) {
  SetDrawingSize(settings.width, settings.height);
}

tSoftwareAdvancedRender::~tSoftwareAdvancedRender() { ColorFormats_DestroyPicture(&m_picture); }

tSoftwareAdvancedRender* tSoftwareAdvancedRender::Create(tiRenderHost* host, const _HXVideoRender_Settings* settings) {
  if (!host || !settings) return nullptr;
  tSoftwareAdvancedRender* r = new (std::nothrow) tSoftwareAdvancedRender(host, *settings);
  if (!r) return nullptr;
  // A zero width or height leaves the picture null, so creation fails through the same path as a
  // failed allocation.
  if (settings->width && settings->height) r->m_picture = ColorFormats_CreatePicture(0, settings->width, settings->height, 4);
  if (!r->m_picture) {
    host->GetLog()->Print(kError, "Can't allocate tSoftwareAdvancedRender");
    r->Destroy();
    return nullptr;
  }
  r->m_image.format = 0;
  r->m_image.size = {r->m_picture->width, r->m_picture->height};
  for (int i = 0; i < 3; ++i) {
    // The image shares the composition's planes, so whoever holds the device context sees each new
    // frame in place without a copy.
    r->m_image.planes[i] = r->m_picture->plane[i];
    r->m_image.pitches[i] = r->m_picture->pitch[i];
  }
  r->m_thread = new (std::nothrow) tRenderThread(r, host->GetClock(), settings->maxFrameRate);
  if (!r->m_thread) {
    r->Destroy();
    return nullptr;
  }
  return r;
}

bool tSoftwareAdvancedRender::GetDeviceContext(void** out) {
  if (!out) return false;
  *out = &m_image;
  return true;
}

tRenderStream* tSoftwareAdvancedRender::CreateStream(const tRenderStreamParams* params) {
  tSoftwareStream* s = new (std::nothrow) tSoftwareStream(this, m_picture);
  if (!s) return nullptr;
  if (!s->Init(params)) {
    s->Release();
    return nullptr;
  }
  return s;
}

void tSoftwareAdvancedRender::Render(uint32_t, uint32_t) { Tick(); }

void tSoftwareAdvancedRender::Destroy() {
  Log()->Print(kDetail, "Render[%p]: destroy", Handle());
  // The streams hold a pointer to the picture that the destructor frees, so they go first.
  RemoveAllStreams();
  delete this;
}

void tSoftwareAdvancedRender::FillBackground() {
  const _HX_tColor c = DrawParams().background;
  const int R = c.red, G = c.green, B = c.blue;
  // Full-range weights scaled by 1024, with rounding. White gives 261632 >> 10 = 255, and any grey
  // gives 128 for both u and v, because their weights sum to zero.
  const uint8_t y = uint8_t((306 * R + 601 * G + 117 * B + 512) >> 10);
  const uint8_t u = uint8_t(((-173 * R - 339 * G + 512 * B + 511) >> 10) + 128);
  const uint8_t v = uint8_t(((512 * R - 429 * G - 83 * B + 511) >> 10) + 128);
  const tPicture* p = m_picture;
  memset(p->plane[0], y, size_t(p->pitch[0]) * p->height);
  memset(p->plane[1], u, size_t(p->pitch[1]) * (p->height / 2));
  memset(p->plane[2], v, size_t(p->pitch[2]) * (p->height / 2));
}

void tSoftwareAdvancedRender::Tick() {
  const uint32_t now = Host()->GetClock()->GetElapsedMs();
  bool dirty = false;
  if (!BeginTick(now, &dirty) || !m_picture) return;
  bool changed = dirty;
  if (MarkInitialised()) {
    Log()->Print(kDetail, "Renderer[%p]: init", static_cast<void*>(this));
    // The first tick counts as a change for the streams even when nothing is marked dirty.
    changed = true;
  }
  PrepareStreams(now, changed);
  // Filled on each tick before drawing, so areas that no stream covers show no remains of the last
  // frame.
  FillBackground();
  if (dirty) UpdateVideoEngineUse();
  m_image.timeMs = now;
  // Milliseconds to a 90 kHz timestamp: 1000 ms becomes 90000. It wraps modulo 2^32.
  m_image.timestamp = now * 90;
  Draw(now);
}
