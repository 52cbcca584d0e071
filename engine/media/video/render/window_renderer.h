#pragma once

// Single-video renderers of the window render sinks: the placement of one
// picture in a view by the sink's flags, and the layer renderer that shows
// the latest frame as the contents of the application's layer.

#include <stdint.h>

#include <memory>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/lock_object.h"
#include "engine/media/core/hx.h"
#include "engine/media/vcodec/colour/picture_conversions.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/render/advanced_render.h"
#include "platform/coreanimation/layer.h"

enum : uint32_t {
  kWindowMirror = 0x1,
  kWindowScale = 0x2,
  kWindowScaleResize = 0x4,
  kWindowFit = 0x8,
  kWindowCentre = 0x10,
  kWindowLayer = 0x20,
};

struct tWindowRect {
  int32_t x, y, width, height;
};

// Source S and destination D of a pw × ph picture in a w × h view (the
// view's origin at the bottom-left).
void WindowGeometry(uint32_t flags, uint32_t pw, uint32_t ph, uint32_t w, uint32_t h, tWindowRect* S,
                    tWindowRect* D);
// The layer renderer's destination: the whole view when filling, since the
// layer's gravity keeps the aspect.
void LayerFit(uint32_t flags, uint32_t pw, uint32_t ph, uint32_t w, uint32_t h, tWindowRect* D);

class tiWindowControl;

// How a window control drives its renderer.
class IWindowRender {
 public:
  virtual void Init(tiWindowControl* control) = 0;
  virtual void FrameNotify(tFrameRef* frame) = 0;
  virtual void Render(uint32_t width, uint32_t height) = 0;
  virtual void ReleaseStreamResources() = 0;
  virtual void Stop() = 0;
  virtual void Destroy() = 0;

 protected:
  virtual ~IWindowRender() = default;
};

// The link between a renderer and the application's view or layer.
class tiWindowControl {
 public:
  // Stops the renderer, frees its resources and deletes the control.
  virtual void Unprepare() = 0;
  virtual void FrameNotify(tFrameRef* frame) = 0;
  virtual bool GetSize(uint32_t* width, uint32_t* height) = 0;
  virtual void Resize(uint32_t width, uint32_t height) = 0;
  virtual void Refresh() = 0;
  virtual ~tiWindowControl() = default;
};

// Links a renderer to a layer: a window renderer draws on the thread that
// sends the frame; a layout renderer takes the layer's size from every
// redraw request and draws on its own thread.
class tCocoaCAControl : public tiWindowControl, public tiRenderTimer {
 public:
  // Null for a null layer or a target that cannot be linked.
  static tCocoaCAControl* Create(tLog* log, IWindowRender* target, ca::tLayer* layer);
  static tCocoaCAControl* Create(tLog* log, IRenderControl* target, ca::tLayer* layer);
  ~tCocoaCAControl() override;

  // tiRenderTimer
  void Stop() override { Unprepare(); }
  void FrameNotify() override {}
  void Resize() override {}
  void Schedule(uint32_t) override { Refresh(); }

  void Unprepare() override;
  void FrameNotify(tFrameRef* frame) override;
  bool GetSize(uint32_t* width, uint32_t* height) override;
  void Resize(uint32_t width, uint32_t height) override;
  void Refresh() override;
  ca::tLayerRef Layer();

 private:
  enum { kCreated = 0, kLinked = 2, kUnlinked = 3 };
  tCocoaCAControl(tLog* log, IWindowRender* target, IRenderControl* render, ca::tLayerRef layer);
  static tCocoaCAControl* Link(tCocoaCAControl* c, ca::tLayer* layer);

  tLog* m_log;
  tCriticalSection m_lock;
  int m_state = kCreated;
  IWindowRender* m_target;
  IRenderControl* m_render;
  ca::tLayerRef m_layer;
  uint32_t m_width = 0, m_height = 0;
};

// The newest frame a window renderer was given, taken at its next redraw;
// nothing is kept once stopped. Frames it lets go are released outside its
// lock.
class tLatestFrame {
 public:
  void Put(tFrameRef* frame) {
    tFrameRef previous;
    tAutoLock hold(m_lock);
    previous = m_frame;
    if (!m_stopped && frame && *frame)
      m_frame = *frame;
    else
      m_frame.Reset(nullptr);
  }
  // False once stopped.
  bool Get(tFrameRef* frame) {
    tAutoLock hold(m_lock);
    if (m_stopped) return false;
    *frame = m_frame;
    return true;
  }
  void Stop() {
    tFrameRef previous;
    tAutoLock hold(m_lock);
    m_stopped = true;
    previous = m_frame;
    m_frame.Reset(nullptr);
  }

 private:
  tCriticalSection m_lock;
  tFrameRef m_frame;
  bool m_stopped = false;
};

// Shows the latest frame, converted to RGB32, as the layer's contents.
class CARenderer : public IWindowRender {
 public:
  CARenderer(tLog* log, const _HXVideo_tRenderParams* params);

  void Init(tiWindowControl* control) override { m_control = control; }
  void FrameNotify(tFrameRef* frame) override;
  void Render(uint32_t width, uint32_t height) override;
  void ReleaseStreamResources() override;
  void Stop() override;
  void Destroy() override { delete this; }

 private:
  ~CARenderer() override = default;

  tLog* m_log;
  uint32_t m_flags;
  tiWindowControl* m_control = nullptr;
  uint32_t m_width = 0, m_height = 0;
  std::shared_ptr<std::vector<uint8_t>> m_buffer;
  ca::tLayerRef m_layer;
  ColorFormats_tConversion m_convert = nullptr;
  int32_t m_convertFormat = kPictureNoFormat;
  tLatestFrame m_latest;
  bool m_initialised = false;
};
