#pragma once

// The engine object's video member: keeps the camera names (refreshed every
// 5000 ms), makes a camera object for each, deletes those whose device went
// away, chooses and follows the default source, and answers the C
// interface's device functions. Its own source ("tVideoEngine") relays the
// default source's frames, so consumers bound to it follow every change.

#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "engine/media/core/hx_play_video.h"
#include "engine/media/core/hx_video_capture.h"
#include "engine/media/core/hx_video_engine.h"
#include "engine/media/core/notification_control.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/capture/capture_manager.h"
#include "engine/media/video/codec/video_codec_manager.h"
#include "engine/media/video/engine/render_sink.h"
#include "engine/media/video/source/frame_source.h"
#include "engine/media/video/source/video_source.h"

class tVideoEngine : public tiVideoEnginePort,
                     public tiVideoCapturePort,
                     public tiPlayVideoPort,
                     public tiVideoSourceOwner,
                     private tiNotifyTimerCallback {
 public:
  enum : uint32_t { kMaxNames = 16, kRefreshMs = 5000 };

  // A null camera system means the process's.
  explicit tVideoEngine(VoiceVideoEngine* engine, tiCameraSystem* cameras = nullptr);
  ~tVideoEngine() override;

  HX_RESULT Init() override;
  void Exit() override;
  void SetLogLevel(uint32_t) override {}
  HX_RESULT GetDeviceCount(uint32_t* count) override;
  HX_RESULT EnumCaptureDevices(uint32_t index, char* text, uint32_t length,
                               uint32_t* copied) override;
  HX_RESULT GetCaptureDevice(char* text, uint32_t length, uint32_t* copied) override;
  HX_RESULT SetCaptureDevice(const char* name) override;
  HX_RESULT SetCaptureState(uint8_t) override { return HX_E_NOT_SUPPORTED; }
  HX_RESULT GetCaptureState(uint8_t* on) override;
  HX_RESULT StartCamera(uint64_t handle) override;
  HX_RESULT GetFrameFormatCount(uint32_t* count) override;
  HX_RESULT EnumFrameFormat(uint32_t index, int32_t* format) override;
  HX_RESULT GetFrameSizeCount(uint32_t* count) override;
  HX_RESULT EnumFrameSize(uint32_t index, _HX_tSize* size) override;
  HX_RESULT GetFrameRateCount(const _HX_tSize* size, uint32_t* count) override;
  HX_RESULT EnumFrameRate(const _HX_tSize* size, uint32_t index, float* rate) override;
  HX_RESULT GetCaptureFrameSize(_HX_tSize* size, uint64_t handle) override;
  HX_RESULT SetCaptureFrameSize(const _HX_tSize* size, uint64_t handle) override;
  HX_RESULT SetDefaultSource(uint64_t handle) override;
  HX_RESULT GetDefaultSource(uint64_t* handle) override;
  HX_RESULT GetCaptureFrameRate(float* rate) override;
  HX_RESULT SetCaptureFrameRate(float rate) override;
  HX_RESULT SetCaptureDeviceInputCallback(const char* name, void (*callback)(void*, _HX_tImage*),
                                          void* context) override;
  HX_RESULT AddCaptureHook(HX_VideoDataHook hook, void* user) override;
  HX_RESULT RemoveCaptureHook(HX_VideoDataHook hook, void* user) override;
  HX_RESULT GetCodecsCount(uint32_t* count) override;
  HX_RESULT GetCodecParams(uint32_t index, _HXVideo_tCodecParams* params) override;

  // tiVideoCapturePort
  HX_RESULT GetCaptureFrameFormat(uint32_t* format, uint64_t handle) override;
  HX_RESULT SetCaptureMediaFormat(uint32_t format, uint64_t handle) override;
  HX_RESULT SetImagePreprocessParam(const _HXVideo_tImagePreprocessParams* params) override;
  HX_RESULT GetImagePreprocessParam(_HXVideo_tImagePreprocessParams* params) override;
  HX_RESULT IsPTZSupported() override;
  HX_RESULT UpdatePTZ(int32_t pan, int32_t tilt, int32_t zoom) override;
  HX_RESULT GetCaptureRender(_HXVideo_tPreviewRender* render) override;
  HX_RESULT SetCaptureRender(const _HXVideo_tPreviewRender* render) override;
  HX_RESULT SetVideoRender(const _HXVideo_tRenderParams* render, uint64_t handle) override;
  HX_RESULT GetVideoRender(_HXVideo_tRenderParams* render, uint64_t handle) override;
  tiCapturePropertyDialog* ShowCameraConfigDlg(tObjectRef* keep) override;
  HX_RESULT SetVideoSourceAutoChange(bool on) override;
  HX_RESULT IsSourceRunning(uint64_t handle, uint8_t* running) override;
  HX_RESULT StopCamera(uint64_t handle) override;
  HX_RESULT DeleteCamera(uint64_t handle) override;

  // tiPlayVideoPort, through the capture manager.
  HX_RESULT CreatePlayVideo(uint64_t* handle, const _HXPlayVideo_tParams* params) override;
  HX_RESULT PlayVideo(uint64_t handle) override;
  HX_RESULT StopVideo(uint64_t handle) override;
  HX_RESULT DeleteVideo(uint64_t handle) override;
  HX_RESULT PauseVideo(uint64_t handle) override;
  HX_RESULT IsVideoPlaying(uint64_t handle, uint8_t* playing) override;
  HX_RESULT GetPlayVideoParams(uint64_t handle, _HXPlayVideo_tParams* params) override;
  HX_RESULT SetPlayVideoParams(uint64_t handle, const _HXPlayVideo_tParams* params) override;

  // Visits the video input of every video channel (the sink a channel's
  // encoder input registers on a source); none until channels carry video.
  using tChannelInputs = std::function<void(const std::function<void(tiVideoSink*)>& visit)>;
  void SetChannelInputs(tChannelInputs inputs);

  // Answers whether the device table changed.
  bool RefreshDevices();
  uint32_t SetDefaultVideoSource(uint64_t handle, bool restoreOnFailure, bool openDevice);
  void EnsureDefaultVideoSource(bool openDevice);
  uint64_t GetDefaultHandle();
  // The engine's own source, which consumers of the default source bind to.
  tVideoSource* GetVideoSource() { return m_relay; }
  tCaptureManager* GetCaptureManager() { return m_manager.get(); }

  // tiVideoSourceOwner
  int SetSourceActive(uint64_t handle, bool on) override;
  int SetCameraOrientation(uint64_t, uint32_t) override { return 0; }

  // Makes every engine made from now on get a video engine.
  static void Register();

 private:
  bool OnTimer(uint64_t) override {
    RefreshDevices();
    return true;
  }
  // The first start and the last stop, under the lock; the stop hands out
  // the refresh timer and the manager, which go outside it.
  HX_RESULT DoStart();
  void DoStop(uint64_t* timer, std::unique_ptr<tCaptureManager>* manager);
  bool RefreshDeviceNames();  // under the lock
  void SelectDefaultVideoSource(bool openDevice);
  void AutoChangeSources();  // under the lock
  bool IsListed(const std::string& name);
  // The given camera (mask 32), or the default one (2 without one, 1 when
  // it is gone or not a camera).
  HX_RESULT ChooseCamera(uint64_t handle, tObjectRef* ref);
  // The format part of the device parameters of the given source (0: the
  // default one): 2 without one, 1 when it is gone, 7 for play video.
  HX_RESULT ReadCaptureFormat(uint64_t handle, tCaptureParams* params);
  void PostRemoved(uint32_t kind, uint64_t handle);
  // The default source as a camera (2 without one, 1 when it is gone).
  HX_RESULT DefaultCamera(tObjectRef* ref);
  // The given source of any kind, else the default one (2 without one, 1 when gone).
  HX_RESULT ChooseSource(uint64_t handle, tObjectRef* ref);
  tRenderSinkEnv SinkEnv();
  bool IsVideoChannel(uint64_t handle);
  std::unique_ptr<tiCapture> MakeDevice(const tCaptureDeviceDesc& desc, uint64_t handle,
                                           tiCaptureEvents* events);

  VoiceVideoEngine* m_engine;
  tiCameraSystem* m_cameras;
  std::recursive_mutex m_lock;
  uint32_t m_initCount = 0;
  tPictureQueue m_pool;
  tFrameSource m_frameCallbacks;
  tVideoSource* m_relay;
  std::unique_ptr<tCaptureManager> m_manager;
  tiVideoCodecManager* m_codecs;
  uint64_t m_refreshTimer = 0;
  std::atomic<bool> m_autoChange{true};
  tChannelInputs m_channelInputs;
  _HXVideo_tImagePreprocessParams m_preprocess;
  char m_preprocessName[1024];
  uint32_t m_count = 0;
  char m_names[kMaxNames][tCaptureDeviceEnumerator::kNameSize];
  tSourceRender m_capture;  // the preview, on the engine's source
  _HXVideo_tRenderParams m_captureParams = {};
  // Video channels' renders, each on the channel's default participant.
  std::unique_ptr<tiParticipantSources> m_participants;
  std::map<uint64_t, tSourceRender> m_channelRenders;
};
