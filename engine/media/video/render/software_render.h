#pragma once

// The layout renderer that composes its streams into one I420 picture in
// memory, on a paced thread of its own; the application reads the picture
// through GetDeviceContext, usually in its OnAfterDraw callback.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/media/video/render/advanced_render.h"
#include "engine/media/video/source/frame_pacer.h"

class tSoftwareAdvancedRender;

// Ticks its renderer at the paced rate, polling every 10 ms.
class tRenderThread : public tiRenderTimer {
 public:
  tRenderThread(tSoftwareAdvancedRender* render, tElapsedTimer* clock, float maxFrameRate);
  ~tRenderThread() override;

  void Stop() override;
  void FrameNotify() override {}
  bool GetSize(uint32_t*, uint32_t*) override { return true; }
  void Resize() override {}
  void Schedule(uint32_t) override {}

  float PeriodMs() const { return m_period; }
  bool IsRunning() const { return m_running; }

 private:
  void Run();
  void Join();

  tSoftwareAdvancedRender* m_render;
  tElapsedTimer* m_clock;
  tFramePacer m_pacer;
  float m_period;
  std::thread m_thread;
  bool m_running = false;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
};

class tSoftwareAdvancedRender : public tAdvancedRender {
 public:
  // Null when the picture or the thread cannot be made.
  static tSoftwareAdvancedRender* Create(tiRenderHost* host, const _HXVideoRender_Settings* settings);

  bool GetDeviceContext(void** out) override;
  tRenderStream* CreateStream(const tRenderStreamParams* params) override;
  void Render(uint32_t width, uint32_t height) override;
  void Destroy() override;
  // One composition; the render thread calls it when a frame is due.
  void Tick();

  const tPicture* Picture() const { return m_picture; }
  tRenderThread* Thread() const { return m_thread; }

 private:
  tSoftwareAdvancedRender(tiRenderHost* host, const _HXVideoRender_Settings& settings);
  ~tSoftwareAdvancedRender() override;
  void FillBackground();

  tPicture* m_picture = nullptr;
  _HX_tImage m_image = {};
  tRenderThread* m_thread = nullptr;
};
