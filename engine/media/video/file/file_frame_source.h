#pragma once

// The video stream of an AVI file played as a video source: a thread
// "HX:V:FR" reads a frame per frame interval, decodes it (H.263, H.264,
// VP8) or takes it as a raw picture (packed YUV and MJPEG become I420) and
// delivers it through its capture source to the sinks and the application's
// frame callbacks. The end of the file and read and decode errors are
// posted as events 6010-6013.

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/system/elapsed_timer.h"
#include "engine/media/core/hx.h"
#include "engine/media/core/hx_play_video.h"
#include "engine/media/vcodec/codec/video_codec.h"
#include "engine/media/vcodec/colour/picture.h"
#include "engine/media/vcodec/colour/picture_conversions.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/avi/avi_file.h"
#include "engine/media/video/source/frame_source.h"
#include "engine/media/video/source/video_source.h"

class tFileFrameSource {
 public:
  enum : uint32_t {
    kEventReadFailed = 6010,
    kEventEnd = 6011,
    kEventDecodeFailed = 6012,
    kEventDecoderFailed = 6013,
  };
  enum : uint32_t { kMaxSide = 8192, kDefaultBuffer = 1048576, kMaxCodedBuffer = 16 << 20 };
  // Receives each event record (40 bytes: the code, the handle at 16, the
  // file name as text).
  using tEventSink = std::function<void(const _HX_tTextNotification& record)>;

  tFileFrameSource(tElapsedTimer* clock, tPictureQueue* pool, tEventSink events, uint64_t handle,
                   tFrameSource* callbacks);
  ~tFileFrameSource();

  // 0; 11 without a path or when the file cannot be opened or read; 1 for
  // a format it cannot play or a decoder that cannot be set up.
  uint32_t Open(const char* path, const _HXPlayVideo_tParams* params);
  uint32_t Close();
  uint32_t Start();  // 0, or 1 when the thread cannot be made
  uint32_t Stop();

  tVideoSource* GetVideoSource() { return m_source; }
  uint32_t GetFrameSize(uint32_t* width, uint32_t* height);  // 11 when not ready
  uint32_t GetFrameRate(float* rate);                        // 11 when not ready
  uint32_t SetCallbackContext(void* context);                // 3 for null
  uint32_t GetCallbackContext(void** context);               // 1 when none is set
  void SetEndCallback(void (*callback)(void*), void* context);
  bool IsRunning() const { return m_running.load(); }
  bool IsReady() const { return m_ready.load(); }
  void SetPaused(bool on) { m_paused = on; }
  bool IsPaused() const { return m_paused.load(); }
  void SetRepeat(bool on) { m_repeat = on; }
  void SetLoop(bool on) { m_file.SetLoop(on); }

  tFileFrameSource(const tFileFrameSource&) = delete;
  tFileFrameSource& operator=(const tFileFrameSource&) = delete;

 private:
  enum Kind : int { kNone = -1, kH263 = 1, kVP8 = 5, kH264 = 6 };
  enum Step { kShow, kSkip, kEnd };

  void ThreadProc();
  void OnThreadEnd();
  void Post(uint32_t code);
  bool WaitStop(uint32_t ms);
  uint32_t OpenDecoder();
  void CloseLocked();
  // One frame of size bytes in the buffer, under the frame lock.
  Step Prepare(uint32_t size);
  Step Decode(uint8_t* data, uint32_t size);
  bool FeedParameterSets();

  tElapsedTimer* m_clock;
  tPictureQueue* m_pool;
  tEventSink m_events;
  uint64_t m_handle;
  tCaptureSource* m_source;
  tAviFile m_file;

  tAviStreamHeader m_stream = {};
  tBitmapInfoHeader m_picture = {};
  uint8_t m_config[64] = {};
  uint32_t m_configLength = 0;
  double m_interval = 0;
  const char* m_path = nullptr;

  int32_t m_rawFormat = kPictureNoFormat;
  ColorFormats_tConversion m_convert = nullptr;
  tPicture m_convertSource = {};
  std::vector<uint8_t> m_converted;
  uint32_t m_rawBytes = 0;  // the least a raw frame holds
  NORVAN_VC_HVideoDecoder m_decoder = nullptr;
  int m_kind = kNone;
  std::vector<uint8_t> m_buffer;
  std::vector<uint8_t> m_scratch;  // a VP8 frame as one payload
  bool m_firstFrameSeen = false, m_startCodes = false;
  tPicture m_output = {};
  bool m_bottomUp = true;  // packed RGB rows, as a positive height says

  std::atomic<bool> m_running{false}, m_ready{false}, m_paused{false}, m_repeat{false};
  std::mutex m_endLock;
  void (*m_onEnd)(void*) = nullptr;  // under m_endLock, with its context
  void* m_endContext = nullptr;

  std::mutex m_frameLock;
  std::recursive_mutex m_startLock;
  std::mutex m_stopLock;
  std::condition_variable m_stopWake;
  bool m_stop = false;
  std::thread m_thread;
};
