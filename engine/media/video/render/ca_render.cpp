/*
 * Shows a layout's streams as sublayers of the application's layer, drawn on a thread that Init
 * starts. Run wakes about every 16 ms and, when the pacer allows, calls Tick, which takes the root
 * layer on its first pass, applies size and background, and has the streams draw. Render doesn't
 * draw: it stores a new size and marks the layout dirty for a later tick. m_rootLock guards the
 * root and the size, m_threadLock the stop flag. Destroy must end the thread before it removes the
 * streams and the root that Tick uses.
 */
#include "engine/media/video/render/ca_render.h"

#include <math.h>

#include <algorithm>
#include <new>

#include "engine/base/system/system_layer.h"

namespace {

enum { kError = 1, kDetail = 3 };

// Owns one sublayer, made at its first draw, showing its source rectangle
// of the current picture.
class tCAStream : public tRenderStream {
 public:
  explicit tCAStream(tCARender* render) : tRenderStream(render), m_render(render) {
    // Whatever format comes in, 7 is asked for, the one format Draw accepts.
    SetFormatCallback([](int32_t* format) { *format = 7; });
  }

  ~tCAStream() override { RemoveLayer(); }
  void OnRelease() override { RemoveLayer(); }

  bool Draw(uint32_t, _HX_tRect* s, _HX_tRect* d, tFrameRef* picture) override {
    if (!picture || !*picture) return false;
    const tPicture* p = (*picture)->GetPicture();
    if (p->format != 7 || !p->plane[0]) return false;
    if (!m_layer) {
      ca::tLayerRef root = m_render->Root();
      if (!root) return false;
      m_layer = ca::tLayer::Create();
      m_layer->SetContentsGravity(ca::tGravity::kResize);
      root->AddSublayer(m_layer);
    }
    _HX_tRect src = *s;
    // A source with right below left asks for a mirrored picture: left 640, right 0 becomes 0 to
    // 640 plus a horizontal flip.
    if (src.right < src.left) {
      std::swap(src.left, src.right);
      m_layer->SetAffineTransform(ca::tAffine::FlipHorizontal());
    } else {
      // The layer outlives the draw, so a flip left by an earlier one has to be undone.
      m_layer->SetAffineTransform(ca::tAffine());
    }
    const uint32_t w = uint32_t(src.right - src.left), h = uint32_t(src.bottom - src.top);
    const ca::tRect frame = {double(d->left), double(d->top), double(d->right - d->left), double(d->bottom - d->top)};
    if (w == 0 || h == 0 || src.left < 0 || src.top < 0 || uint32_t(src.right) > p->width ||
        uint32_t(src.bottom) > p->height)
      return false;
    // The image keeps the picture alive until the layer lets it go.
    auto keeper = std::make_shared<tFrameRef>(*picture);
    // The pitch stays the picture's own, so a cropped image steps over the pixels beside it: top
    // 2, left 10, pitch 2560 starts at byte 5160.
    const uint8_t* data = p->plane[0] + size_t(src.top) * p->pitch[0] + size_t(src.left) * 4;
    ca::tImageRef image = ca::tImage::Wrap(w, h, p->pitch[0], ca::tPixelFormat::kRGBX, data, keeper);
    if (!image) return false;
    m_layer->SetContents(image);
    m_layer->SetFrame(frame);
    return true;
  }

 private:
  void RemoveLayer() {
    if (!m_layer) return;
    ca::tScopedTransaction transaction;
    m_layer->SetContents(nullptr);
    m_layer->RemoveFromSuperlayer();
    m_layer.reset();
  }

  tCARender* m_render;
  ca::tLayerRef m_layer;
};

}  // namespace

tCARender::tCARender(tiRenderHost* host, const _HXVideoRender_Settings& settings) : tAdvancedRender(host, settings) {}

tCARender* tCARender::Create(tiRenderHost* host, const _HXVideoRender_Settings* settings) {
  if (!host || !settings || !settings->window) return nullptr;
  tCARender* r = new (std::nothrow) tCARender(host, *settings);
  if (!r) return nullptr;
  // At most 30 frames a second: 15 stays 15, 60 becomes 30, and 0 or less means 30.
  const float rate = settings->maxFrameRate > 0 ? std::min(30.0f, settings->maxFrameRate) : 30.0f;
  r->m_pacer.SetRate(rate);
  if (!tCocoaCAControl::Create(host->GetLog(), r, static_cast<ca::tLayer*>(settings->window))) {
    r->Destroy();
    return nullptr;
  }
  return r;
}

void tCARender::Init(tiRenderTimer* timer) {
  tAdvancedRender::Init(timer);
  {
    std::lock_guard<std::mutex> hold(m_threadLock);
    m_stop = false;
  }
  try {
    // Set before the thread starts, because Run clears it at its end and a quick exit must not be
    // overwritten with true.
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    Log()->Print(kDetail, "Rendering thread successfully started");
  } catch (...) {
    m_running = false;
    Log()->Print(kError, "Can't start rendering thread");
  }
}

tRenderStream* tCARender::CreateStream(const tRenderStreamParams* params) {
  tCAStream* s = new (std::nothrow) tCAStream(this);
  if (!s) return nullptr;
  if (!s->Init(params)) {
    s->Release();
    return nullptr;
  }
  return s;
}

ca::tLayerRef tCARender::Root() {
  std::lock_guard<std::mutex> hold(m_rootLock);
  return m_root;
}

void tCARender::Render(uint32_t width, uint32_t height) {
  {
    std::lock_guard<std::mutex> hold(m_rootLock);
    if (width == m_width && height == m_height) return;
    m_width = width, m_height = height;
  }
  Log()->Print(kDetail, "Renderer[%p]: width=%u; height=%u", static_cast<void*>(this), width, height);
  MarkDirty();
}

void tCARender::Run() {
  Thread_SetNameFmt("HX:CAR");
  std::unique_lock<std::mutex> hold(m_threadLock);
  while (!m_stop) {
    if (m_wake.wait_for(hold, std::chrono::milliseconds(16), [this] { return m_stop; })) break;
    // Unlocked while ticking, so StopThread can set the flag without waiting for a whole draw; its
    // join does the waiting.
    hold.unlock();
    const bool go = !m_pacer.Check(Host()->GetClock()->GetElapsedMs()) || Tick();
    hold.lock();
    if (!go) break;
  }
  m_running = false;
}

bool tCARender::Tick() {
  const uint32_t now = Host()->GetClock()->GetElapsedMs();
  bool dirty = false;
  if (!BeginTick(now, &dirty)) return false;
  const _HX_tColor c = DrawParams().background;
  // m_colourSet makes the first tick set the background even if it is black, which equals the
  // initial m_colour.
  const bool recolour = !m_colourSet || c.red != m_colour.red || c.green != m_colour.green || c.blue != m_colour.blue;
  if (recolour) m_colour = c, m_colourSet = true;
  if (!m_rootTaken) {
    // Marked before the null test: there is one attempt, and a missing layer ends the thread
    // through the false result.
    m_rootTaken = true;
    auto* link = static_cast<tCocoaCAControl*>(Timer());
    ca::tLayerRef root = link->Layer();
    if (!root) return false;
    {
      std::lock_guard<std::mutex> hold(m_rootLock);
      m_root = root;
    }
    const ca::tRect b = root->Bounds();
    // Render takes m_rootLock itself, so the block above must have released it. Its dirty mark
    // comes after this tick's BeginTick, hence the flag set by hand.
    Render(uint32_t(lround(b.width)), uint32_t(lround(b.height)));
    dirty = true;
  }
  {
    std::lock_guard<std::mutex> hold(m_rootLock);
    SetDrawingSize(m_width, m_height);
  }
  PrepareStreams(now, dirty);
  if (dirty) UpdateVideoEngineUse();
  ca::tScopedTransaction transaction;
  // Root is not null here, as Destroy clears it after joining this thread.
  if (recolour) Root()->SetBackgroundColor({c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1});
  Draw(now);
  return true;
}

void tCARender::StopThread() {
  {
    std::lock_guard<std::mutex> hold(m_threadLock);
    // Set under the lock, or Run could miss the notification between testing the flag and falling
    // asleep.
    m_stop = true;
  }
  m_wake.notify_all();
  // A thread can't join itself, so this must not be reached from within Tick.
  if (m_thread.joinable()) m_thread.join();
  m_running = false;
}

void tCARender::Destroy() {
  Stop();
  StopThread();
  RemoveAllStreams();
  ca::tLayerRef root;
  {
    std::lock_guard<std::mutex> hold(m_rootLock);
    root.swap(m_root);
  }
  if (root) {
    ca::tScopedTransaction transaction;
    root->SetContents(nullptr);
    root->RemoveFromSuperlayer();
  }
  Log()->Print(kDetail, "Render[%p]: destroy", Handle());
  delete this;
}
