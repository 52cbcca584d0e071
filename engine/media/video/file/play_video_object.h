#pragma once

// A registered play-video source (type 16): its file frame source, the
// file name, the repeat and loop options, its render sink and the
// notifications of its life (6001 opened, 6010 failed to open, 6003 and
// 6004 started or not, 6005 stopped, 6014 paused, 6015 resumed).

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>

#include "engine/media/core/hx_play_video.h"
#include "engine/media/core/object_registry.h"
#include "engine/media/video/engine/camera_object.h"
#include "engine/media/video/file/file_frame_source.h"

class tPlayVideoObject : public tVideoSourceObject {
 public:
  using tPoster = tCameraObject::tPoster;

  explicit tPlayVideoObject(tPoster poster);
  ~tPlayVideoObject() override;

  // The engine's CreatePlayVideo: registers a new source and opens it on
  // the file. 0, or the source's failure (the object is gone again).
  static uint32_t Create(tObjectRegistry* registry, tElapsedTimer* clock, tPictureQueue* pool,
                         tFrameSource* callbacks, tPoster poster, const _HXPlayVideo_tParams* params,
                         uint64_t* handle);

  uint32_t Start() override;
  uint32_t Stop() override;
  uint32_t Close() override;
  uint32_t Pause();
  bool IsRunning() override;
  bool IsOpen() override;
  const std::string& GetName() const override { return m_name; }
  void PostNotification(uint32_t kind) override;
  uint32_t GetFrameSizeCount(uint32_t* count) override;
  uint32_t GetFrameSize(uint32_t index, uint32_t* width, uint32_t* height) override;
  uint32_t GetFrameRate(float* rate) override;
  tVideoSource* GetOutputSource() override;
  tFileFrameSource* GetFrameSource() { return m_source.get(); }
  uint32_t SetRender(const tRenderSinkEnv& env, const _HXVideo_tRenderParams* params) override;
  uint32_t GetRenderParams(_HXVideo_tRenderParams* out) override;
  uint32_t GetParams(_HXPlayVideo_tParams* params);
  uint32_t SetParams(_HXPlayVideo_tParams* params);

 protected:
  void OnClose() override;

 private:
  tPoster m_post;
  std::unique_ptr<tFileFrameSource> m_source;
  std::recursive_mutex m_lock;
  std::mutex m_renderLock;
  tSourceRender m_render;  // under m_renderLock
  std::string m_name;
  uint8_t m_repeat = 0, m_loop = 0;
};
