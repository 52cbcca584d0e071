#pragma once

// The layout renderer that shows each stream as a sublayer of the
// application's layer, its contents the stream's latest RGB32 picture
// without a copy; ticks on a paced thread of its own, "HX:CAR".

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/media/video/render/advanced_render.h"
#include "engine/media/video/render/window_renderer.h"
#include "engine/media/video/source/frame_pacer.h"
#include "platform/coreanimation/layer.h"

class tCARender : public tAdvancedRender {
 public:
  // Null without a host layer (the settings' window, a ca::tLayer*).
  static tCARender* Create(tiRenderHost* host, const _HXVideoRender_Settings* settings);

  tRenderStream* CreateStream(const tRenderStreamParams* params) override;
  void Init(tiRenderTimer* timer) override;
  // The host layer's size, read at every redraw request.
  void Render(uint32_t width, uint32_t height) override;
  void Destroy() override;

  float PacedRate() const { return m_pacer.GetRate(); }
  bool ThreadRunning() const { return m_running.load(); }
  ca::tLayerRef Root();

 private:
  tCARender(tiRenderHost* host, const _HXVideoRender_Settings& settings);
  ~tCARender() override = default;
  void Run();
  // One tick; false ends the thread.
  bool Tick();
  void StopThread();

  tFramePacer m_pacer;
  std::thread m_thread;
  std::atomic<bool> m_running{false};
  std::mutex m_threadLock;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::mutex m_rootLock;
  ca::tLayerRef m_root;
  bool m_rootTaken = false;
  _HX_tColor m_colour = {0, 0, 0};
  bool m_colourSet = false;
  uint32_t m_width = 0, m_height = 0;
};
