#pragma once

// A registered camera (type 32): its capture device, its name, the
// notifications of its life (6001 opened, 6003 started, 6004 failed to
// start, 6005 stopped, and the device's own), and the caches of its frame
// formats, sizes and rates that the C interface lists.

#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/media/core/hx.h"
#include "engine/media/core/object_registry.h"
#include "engine/media/video/capture/capture_device.h"
#include "engine/media/video/engine/render_sink.h"

enum : uint64_t { kObjectCamera = 32, kObjectPlayVideo = 16, kObjectVideoSource = 48 };
enum : uint32_t { kCaptureDescCallback = 2 };

struct tCaptureDeviceDesc {
  uint32_t flags;  // kCaptureDescCallback: frames come from the application
  const char* name;
};

// What cameras and play-video sources share: the operations the capture
// manager and the video engine run on any video source (mask 48).
class tVideoSourceObject : public tRegisteredObject {
 public:
  explicit tVideoSourceObject(uint64_t type) : tRegisteredObject(type) {}
  virtual uint32_t Start() = 0;
  virtual uint32_t Stop() = 0;
  virtual uint32_t Close() = 0;
  virtual bool IsRunning() = 0;
  virtual bool IsOpen() = 0;
  virtual const std::string& GetName() const = 0;
  const char* GetObjectName() const override { return GetName().c_str(); }
  // The capture device; none for a play-video source.
  virtual tiCapture* GetDevice() { return nullptr; }
  // The frames this source hands on; none when it has none.
  virtual tVideoSource* GetOutputSource() = 0;
  // Sizes it offers: count, then each by index.
  virtual uint32_t GetFrameSizeCount(uint32_t* count) = 0;
  virtual uint32_t GetFrameSize(uint32_t index, uint32_t* width, uint32_t* height) = 0;
  // Frames a second of a source that has its own rate (a file); 1 otherwise.
  virtual uint32_t GetFrameRate(float*) { return 1; }
  virtual void PostNotification(uint32_t kind) = 0;
  virtual uint32_t SetRender(const tRenderSinkEnv& env, const _HXVideo_tRenderParams* params) = 0;
  virtual uint32_t GetRenderParams(_HXVideo_tRenderParams* out) = 0;

 protected:
  // Posts a source notification of `kind` naming the source, when a poster is set.
  void PostNotificationWithText(const std::function<void(const _HX_tTextNotification&)>& post, uint32_t kind,
                                const std::string& name);
};

class tCameraObject : public tVideoSourceObject, public tiCaptureEvents {
 public:
  enum : uint32_t { kMaxFormats = 64, kMaxSizes = 64, kMaxRates = 32 };
  // Receives every notification record with its text.
  using tPoster = std::function<void(const _HX_tTextNotification& record)>;
  // Called when the capture device went away while capturing.
  using tLostHandler = std::function<void(tCameraObject* camera)>;
  // Makes the capture device of a new camera for its handle.
  using tDeviceFactory = std::function<std::unique_ptr<tiCapture>(
      const tCaptureDeviceDesc& desc, uint64_t handle, tiCaptureEvents* events)>;

  explicit tCameraObject(tPoster poster);
  ~tCameraObject() override;

  // The engine's OpenCamera: the registered camera of that name, else a new
  // one with its device. 0, or 1 when no device could be made.
  static uint32_t Open(tObjectRegistry* registry, const tCaptureDeviceDesc& desc,
                       const tDeviceFactory& factory, tPoster poster, uint64_t* handle);

  uint32_t Start() override;
  uint32_t Stop() override;
  uint32_t Close() override;
  bool IsRunning() override;
  bool IsOpen() override;
  const std::string& GetName() const override { return m_name; }
  tiCapture* GetDevice() override { return m_device.get(); }
  tVideoSource* GetOutputSource() override { return m_device ? m_device->GetVideoSource() : nullptr; }
  void SetLostHandler(tLostHandler handler) { m_onLost = std::move(handler); }
  void PostNotification(uint32_t kind) override;

  uint32_t RefreshFrameFormats();
  void ClearRateCache();
  void ClearFormatCache();
  uint32_t GetFrameFormatCount(uint32_t* count);
  uint32_t GetFrameFormat(uint32_t index, tPictureFormat* out);
  uint32_t GetFrameSizeCount(uint32_t* count) override;
  uint32_t GetFrameSize(uint32_t index, uint32_t* width, uint32_t* height) override;
  uint32_t GetFrameRateCount(uint32_t width, uint32_t height, uint32_t* count);
  uint32_t GetFrameRate(uint32_t width, uint32_t height, uint32_t index, float* rate);
  uint32_t SetCaptureFrameSize(const _HX_tSize* size);
  uint32_t SetCaptureFrameFormat(int32_t format);
  uint32_t UpdateCaptureSize(uint32_t* width, uint32_t* height, tPictureFormat* format);
  // Neither capture kind reports pan, tilt or zoom: 1.
  uint32_t IsPTZSupported() { return 1; }
  uint32_t UpdatePTZ(int32_t, int32_t, int32_t) { return 1; }
  // A render sink on the device's source; none closes it. 1 without a
  // running device or when no sink of that kind can be made.
  uint32_t SetRender(const tRenderSinkEnv& env, const _HXVideo_tRenderParams* params) override;
  // 3 without out; all zero without a sink.
  uint32_t GetRenderParams(_HXVideo_tRenderParams* out) override;

  // tiCaptureEvents
  void PostCaptureNotification(uint32_t type, uint32_t size) override;
  void OnCaptureDeviceLost() override;

 protected:
  void OnClose() override;

 private:
  void RebuildRates(uint32_t width, uint32_t height);  // under the lock
  uint32_t WriteSize(uint32_t width, uint32_t height, int32_t format, bool withFormat);

  tPoster m_post;
  tLostHandler m_onLost;
  std::unique_ptr<tiCapture> m_device;
  std::string m_name;
  std::recursive_mutex m_lock;
  std::mutex m_renderLock;
  tSourceRender m_render;  // under m_renderLock
  uint32_t m_askedWidth = 0, m_askedHeight = 0;
  float m_rates[kMaxRates];
  uint32_t m_rateCount = 0;
  uint32_t m_rateWidth = 0, m_rateHeight = 0;
  bool m_rateValid = false;
  tPictureFormat m_formats[kMaxFormats];
  uint32_t m_formatCount = 0;
  uint32_t m_sizes[kMaxSizes][2];
  uint32_t m_sizeCount = 0;
};
