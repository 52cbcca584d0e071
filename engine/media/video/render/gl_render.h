#pragma once

// The OpenGL renderers: the link of a renderer to its GL view (made, drawn
// and removed on the main thread), the layout renderer that ticks in the
// view's drawRect:, and the uploads both renderers share.

#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "engine/media/video/render/advanced_render.h"
#include "engine/media/video/render/window_renderer.h"
#include "platform/appkit/gl_view.h"

// The OpenGL error of the last calls, logged with p; 0 for none.
uint32_t GLCheckError(tLog* log, const void* p);

// Rectangle-texture uploads of engine pictures (BGR24, RGB24, RGB32, BGR32,
// YUYV and I420; YUYV through GL_MESA_ycbcr_texture, else as BGR32; I420
// packed into one of those two).
class tGLUploader {
 public:
  // Asks the current context whether it takes YUYV as it is.
  void Probe();
  // False keeps YUYV going through the conversion.
  void AllowYCbCr(bool allow) { m_allowed = allow; }
  bool UsesYCbCr() const { return m_ycbcr; }
  // Specifies *texture anew from the picture (a new name when 0); false,
  // the texture untouched, for a picture that has no upload.
  bool Upload(const tPicture* picture, uint32_t* texture);

 private:
  bool m_ycbcr = false;
  std::atomic<bool> m_allowed{true};
  std::vector<uint8_t> m_scratch;
};

// Links a layout renderer (or a window renderer) to a GL view in the
// parent view; the view exists once prepareView: ran on the main thread.
class tCocoaGLControl : public tiRenderTimer, public tiWindowControl {
 public:
  // Null for a null parent; Prepare then sends the view's creation to the
  // main thread.
  static tCocoaGLControl* Create(tLog* log, IRenderControl* target, uintptr_t parent);
  static tCocoaGLControl* Create(tLog* log, IWindowRender* target, uintptr_t parent);
  void Prepare();
  ~tCocoaGLControl() override;

  void Unprepare() override;
  void FrameNotify(tFrameRef* frame) override;
  bool GetSize(uint32_t* width, uint32_t* height) override;
  void Resize(uint32_t width, uint32_t height) override;
  void Refresh() override;
  // tiRenderTimer
  void Stop() override { Unprepare(); }
  void FrameNotify() override { Refresh(); }
  void Resize() override {}
  void Schedule(uint32_t) override { Refresh(); }

 private:
  enum { kCreated = 0, kLinked = 2, kUnlinked = 3 };
  tCocoaGLControl(tLog* log, IRenderControl* render, IWindowRender* window, uintptr_t parent);
  void prepareView();
  void DrawRect();
  void updateMatrices();
  void unprepareView();
  void TargetStop();
  void TargetRender(uint32_t width, uint32_t height);
  void TargetRelease();

  tLog* m_log;
  tCriticalSection m_lock;
  int m_state = kCreated;
  IRenderControl* m_render;
  IWindowRender* m_window;
  uintptr_t m_parent;
  std::unique_ptr<ak::tGLView> m_view;
  ak::tGLView* m_linked = nullptr;
  // The view's own, main thread only but m_WasDeleted.
  bool m_HasGLContext = false;
  std::atomic<bool> m_WasDeleted{false};
  int32_t m_ViewportW = 0, m_ViewportH = 0;
  ak::tSize m_LastBounds = {0, 0};
};

class tGLRender : public tAdvancedRender {
 public:
  // Null for a null parent view (the settings' window, an X11 window id).
  static tGLRender* Create(tiRenderHost* host, const _HXVideoRender_Settings* settings);

  tRenderStream* CreateStream(const tRenderStreamParams* params) override;
  // The control is the timer from the start; Init (on the main thread) only logs.
  void Init(tiRenderTimer* timer) override;
  void Render(uint32_t width, uint32_t height) override;
  void Destroy() override;
  tGLUploader* Uploader() { return &m_uploader; }

 private:
  tGLRender(tiRenderHost* host, const _HXVideoRender_Settings& settings);
  ~tGLRender() override = default;

  tGLUploader m_uploader;
  uint32_t m_width = 0, m_height = 0;
};

// Shows the latest frame of a window render sink in a GL view, placed by the
// sink's flags; draws in the view's drawRect: on the main thread.
class GLRenderer : public IWindowRender {
 public:
  GLRenderer(tLog* log, const _HXVideo_tRenderParams* params);

  void Init(tiWindowControl* control) override { m_control = control; }
  void FrameNotify(tFrameRef* frame) override;
  void Render(uint32_t width, uint32_t height) override;
  void ReleaseStreamResources() override;
  void Stop() override;
  void Destroy() override { delete this; }
  tGLUploader* Uploader() { return &m_uploader; }

 private:
  ~GLRenderer() override = default;

  tLog* m_log;
  uint32_t m_flags;
  tiWindowControl* m_control = nullptr;
  uint32_t m_width = 0, m_height = 0;
  uint32_t m_texture = 0;
  tGLUploader m_uploader;
  tLatestFrame m_latest;
  bool m_initialised = false;
};
