/*
 * Simulates cameras by drawing a numbered test picture on one thread per running camera and
 * handing it to a sink. Under the camera's lock, Open allows Configure and Start, and Start
 * launches Run, which paces the frames until a stop or an unplug. Drawing and sink calls happen
 * with that lock released. The system object keeps the cameras in a list under its own lock, and
 * its hooks reach a camera by its index there.
 */
#include "platform/avfoundation/virtual_camera_system.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/avfoundation/camera_pattern.h"

// lock_ guards the changing state except sent_, which is atomic, and wake_ signals changes that
// Run must notice while it waits. The index, name, formats and noise flag are const, so they are
// read without the lock.
class tVirtualCamera : public tiCameraDevice {
 public:
  tVirtualCamera(uint32_t index, std::string name, std::vector<tCameraFormat> formats, bool noise)
      : index_(index), name_(std::move(name)), formats_(std::move(formats)), noise_(noise) {
    // The first format is active from the start, so an opened camera can run without a Configure.
    if (!formats_.empty()) active_ = formats_.front(), rate_ = 30;
  }
  ~tVirtualCamera() override { Stop(); }

  std::string uniqueID() const override { return "virtual:" + std::to_string(index_); }
  std::string LocalizedName() const override { return name_; }
  std::string modelID() const override { return "Parlavo Virtual Camera"; }
  std::vector<tCameraFormat> Formats() override { return formats_; }

  bool Open() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!plugged_) return false;
    open_ = true;
    return true;
  }
  void Close() override {
    Stop();
    std::lock_guard<std::mutex> hold(lock_);
    open_ = false;
  }
  bool IsOpen() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return open_;
  }
  bool Configure(const tCameraFormat& format, double rate) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!plugged_ || !open_) return false;
    for (const tCameraFormat& f : formats_) {
      if (f.pixelFormat != format.pixelFormat || f.width != format.width ||
          f.height != format.height)
        continue;
      // The tolerance absorbs rounding in a computed rate. With a range of 5 to 30, 29.97 and
      // 30.0000001 pass, while 60 is refused and leaves the earlier format and rate in force.
      for (const tCameraRateRange& r : f.videoSupportedFrameRateRanges)
        if (rate >= r.minRate - 1e-6 && rate <= r.maxRate + 1e-6) {
          active_ = f, rate_ = rate;
          return true;
        }
    }
    return false;
  }
  tCameraFormat activeFormat() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return active_;
  }
  double ActiveRate() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return rate_;
  }
  bool Start(tiCameraBufferSink* sink) override {
    std::unique_lock<std::mutex> hold(lock_);
    // Starting again with the sink already in use answers true and changes nothing; another sink
    // is refused while the run lasts.
    if (!plugged_ || !open_ || !sink || running_) return running_ && sink == sink_;
    if (thread_.joinable()) {  // a run that ended by itself
      hold.unlock();
      thread_.join();
      hold.lock();
    }
    // stop_ must be cleared here because Stop sets it even on an idle camera, and Run would then
    // end at once. The new thread blocks on lock_ until Start lets go of it.
    sink_ = sink, running_ = true, stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() override {
    std::unique_lock<std::mutex> hold(lock_);
    stop_ = true;
    wake_.notify_all();
    if (!thread_.joinable()) return;
    // A thread cannot join itself, so the handle stays in thread_ for a later Stop or Start to
    // join.
    if (thread_.get_id() == std::this_thread::get_id())
      return;  // from the sink: ends after it returns
    // Run needs lock_ to finish, so joining with it held would deadlock. Moving the handle out
    // first lets the join go on without the lock.
    std::thread ending = std::move(thread_);
    hold.unlock();
    ending.join();
  }
  bool IsRunning() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return running_;
  }

  void SetPaused(bool paused) {
    std::lock_guard<std::mutex> hold(lock_);
    paused_ = paused;
    wake_.notify_all();
  }
  void SetPlugged(bool plugged) {
    std::lock_guard<std::mutex> hold(lock_);
    plugged_ = plugged;
    // Plugging back does not reopen the camera: Open has to be called again before Configure or
    // Start succeeds.
    if (!plugged) open_ = false;
    wake_.notify_all();
  }
  bool Plugged() const {
    std::lock_guard<std::mutex> hold(lock_);
    return plugged_;
  }
  uint32_t FramesSent() const { return sent_; }

 private:
  void Run() {
    using clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> hold(lock_);
    auto next = clock::now();
    tCameraPatternPicture picture;
    while (!stop_) {
      if (!plugged_) {
        tiCameraBufferSink* sink = sink_;
        // running_ falls before the sink is told, so IsRunning already answers false inside
        // OnCameraLost. The lock is released so that the sink can call such methods.
        running_ = false;
        hold.unlock();
        sink->OnCameraLost();
        return;
      }
      if (paused_) {
        wake_.wait(hold, [&] { return stop_ || !paused_ || !plugged_; });
        // Without a fresh schedule, the first picture after a pause would carry a capture time
        // from before it.
        next = clock::now();
        continue;
      }
      const auto period =
          std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / rate_));
      // True means that the state changed and the loop must look again; false means that the frame
      // is due. The period was computed before the wait, so a rate set meanwhile counts from the
      // following frame, while a new format applies to this one.
      if (wake_.wait_until(hold, next, [&] { return stop_ || paused_ || !plugged_; })) continue;
      // Like a sensor on its own clock, the picture is taken at its scheduled
      // time however late this thread gets to it.
      const auto taken = next;
      next += period;
      // At 25 frames/s, a picture due at 140 ms but reached at 200 still carries 140; the next is
      // then due at 200 instead of 180.
      if (next < clock::now()) next = clock::now();  // late: no burst
      const tCameraFormat format = active_;
      tiCameraBufferSink* sink = sink_;
      const uint32_t frame = sent_;
      hold.unlock();
      CameraPattern_Draw(index_, frame, format.width, format.height, &picture);
      if (noise_) AddNoise(frame, &picture);
      uint32_t bytesPerRow = 0;
      const std::vector<uint8_t> bytes =
          CameraPattern_Pack(picture, format.pixelFormat, &bytesPerRow);
      // The planes point into bytes, which lives only for this pass, so the sink must copy what it
      // wants to keep.
      tCameraBuffer buffer;
      buffer.pixelFormat = format.pixelFormat;
      buffer.width = picture.width;
      buffer.height = picture.height;
      buffer.dataSize = bytes.size();
      // Milliseconds of the steady clock cut to 32 bits: the value wraps after about 49.7 days.
      buffer.captureTime =
          uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(taken.time_since_epoch()).count());
      buffer.planeCount = 1;
      buffer.plane[0] = bytes.data();
      buffer.bytesPerRow[0] = bytesPerRow;
      if (format.pixelFormat == kCameraPixelNV12) {
        buffer.planeCount = 2;
        // The interleaved chroma follows the luma directly: at 640×480 it begins at byte 307200,
        // with rows of 640 bytes.
        buffer.plane[1] = bytes.data() + size_t(picture.width) * picture.height;
        buffer.bytesPerRow[1] = picture.width;
      }
      if (!bytes.empty()) {
        // A picture that packs to nothing is neither sent nor counted, so its number is used
        // again.
        sink->captureOutput(buffer);
        ++sent_;
      }
      hold.lock();
    }
    running_ = false;
  }

  // The seed depends on the frame number alone, so a given frame gets the same noise in every run.
  // Each step adds -16 to 15 and clamps to 16..235: 230 plus 15 gives 235. Rows of the code strip
  // are skipped to keep it readable.
  static void AddNoise(uint32_t frame, tCameraPatternPicture* p) {
    uint32_t x = frame * 2654435761u + 1;
    for (size_t i = size_t(kCameraPatternCodeRows) * p->width; i < p->y.size(); ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      p->y[i] = uint8_t(std::min(235, std::max(16, int(p->y[i]) + int(x & 31) - 16)));
    }
  }

  const uint32_t index_;
  const std::string name_;
  const std::vector<tCameraFormat> formats_;
  const bool noise_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  tCameraFormat active_;
  double rate_ = 30;
  bool plugged_ = true, open_ = false, running_ = false, stop_ = false, paused_ = false;
  tiCameraBufferSink* sink_ = nullptr;
  std::atomic<uint32_t> sent_{0};
  std::thread thread_;
};

std::vector<tCameraFormat> tVirtualCameraSystem::StandardFormats() {
  static const uint32_t kPixels[] = {kCameraPixelNV12, kCameraPixelUYVY, kCameraPixelYUYV,
                                     kCameraPixelBGRA, kCameraPixelMJPG};
  static const uint32_t kSizes[][2] = {{320, 240}, {640, 480}, {1280, 720}};
  std::vector<tCameraFormat> formats;
  for (uint32_t pixel : kPixels)
    for (const auto& size : kSizes) {
      tCameraFormat f;
      f.pixelFormat = pixel, f.width = size[0], f.height = size[1];
      f.videoSupportedFrameRateRanges.push_back({5, 30});
      formats.push_back(f);
    }
  return formats;
}

tVirtualCameraSystem::tVirtualCameraSystem(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) AddCamera({"Virtual Camera " + std::to_string(i + 1), {}});
}

tVirtualCameraSystem::~tVirtualCameraSystem() {
  // Others may still hold a camera through its shared pointer, so each is stopped explicitly. The
  // list is emptied under the lock, but the joins happen outside it, where a sink can still call
  // the system.
  std::vector<std::shared_ptr<tVirtualCamera>> cameras;
  {
    std::lock_guard<std::mutex> hold(lock_);
    cameras.swap(cameras_);
  }
  for (auto& camera : cameras) camera->Stop();
}

uint32_t tVirtualCameraSystem::AddCamera(const tSpec& spec) {
  std::lock_guard<std::mutex> hold(lock_);
  // Unplugging leaves a camera in the list, so an index stays valid for the system's life.
  const uint32_t index = uint32_t(cameras_.size());
  cameras_.push_back(std::make_shared<tVirtualCamera>(
      index, spec.name, spec.formats.empty() ? StandardFormats() : spec.formats, spec.noise));
  return index;
}

std::shared_ptr<tiCameraDevice> tVirtualCameraSystem::Camera(uint32_t camera) const {
  std::lock_guard<std::mutex> hold(lock_);
  return camera < cameras_.size() ? cameras_[camera] : nullptr;
}

void tVirtualCameraSystem::Pause(uint32_t camera, bool paused) {
  if (auto c = std::static_pointer_cast<tVirtualCamera>(Camera(camera))) c->SetPaused(paused);
}
void tVirtualCameraSystem::Unplug(uint32_t camera) {
  if (auto c = std::static_pointer_cast<tVirtualCamera>(Camera(camera))) c->SetPlugged(false);
}
void tVirtualCameraSystem::Plug(uint32_t camera) {
  if (auto c = std::static_pointer_cast<tVirtualCamera>(Camera(camera))) c->SetPlugged(true);
}
uint32_t tVirtualCameraSystem::FramesSent(uint32_t camera) const {
  auto c = std::static_pointer_cast<tVirtualCamera>(Camera(camera));
  return c ? c->FramesSent() : 0;
}

std::vector<std::shared_ptr<tiCameraDevice>> tVirtualCameraSystem::devicesWithMediaType() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::shared_ptr<tiCameraDevice>> present;
  // Plugged takes the camera's lock inside the system's. Camera methods never take the system's
  // lock, which keeps this order free of deadlock.
  for (auto& camera : cameras_)
    if (camera->Plugged()) present.push_back(camera);
  return present;
}
