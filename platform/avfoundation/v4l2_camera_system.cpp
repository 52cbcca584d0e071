/*
 * Finds the V4L2 capture nodes and streams from them through mapped buffers. Device access goes
 * through a tV4l2Calls table, so another driver can take the kernel's place. Listing opens a node
 * briefly to ask what it is, and hands back the same device object for a camera already known. A
 * camera is used in the order Open, Configure, Start, Stop: Start maps and queues the buffers and
 * begins a thread that polls, dequeues, passes good pictures to the sink and queues the buffer
 * again. lock_ guards the settings, while stop_ is atomic so that the thread can watch it without
 * the lock.
 */
#include "platform/avfoundation/v4l2_camera_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

std::vector<std::string> ListDevNodes() {
  std::vector<std::string> nodes;
  if (DIR* dir = opendir("/dev")) {
    while (dirent* e = readdir(dir))
      if (std::strncmp(e->d_name, "video", 5) == 0)
        nodes.push_back(std::string("/dev/") + e->d_name);
    closedir(dir);
  }
  // video2 before video10.
  std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return nodes;
}

int SysOpen(const char* path, int flags) { return ::open(path, flags); }
int SysIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }

// The driver's arrays are bounded by size here, so a name that fills its array without a closing
// zero is not read past the end.
std::string Text(const uint8_t* bytes, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes),
                     strnlen(reinterpret_cast<const char*>(bytes), size));
}

}  // namespace

const tV4l2Calls& V4l2_SystemCalls() {
  static const tV4l2Calls calls = {ListDevNodes, SysOpen,  ::close, SysIoctl,
                                   ::mmap,       ::munmap, ::poll};
  return calls;
}

namespace {

// A request only: the driver may grant another number, and MapBuffers goes by the count it
// answers.
constexpr uint32_t kBufferCount = 4;
// Bounds how long Stop waits on a quiet camera, since the streaming thread looks at stop_ again
// after each poll.
constexpr int kPollMs = 100;

class tV4l2Camera : public tiCameraDevice {
 public:
  tV4l2Camera(const tV4l2Calls& calls, std::string path, std::string card, std::string bus,
              std::string driver)
      : calls_(calls),
        path_(std::move(path)),
        card_(std::move(card)),
        bus_(std::move(bus)),
        driver_(std::move(driver)) {}
  ~tV4l2Camera() override { Close(); }

  const std::string& Path() const { return path_; }
  const std::string& Bus() const { return bus_; }

  std::string uniqueID() const override { return bus_.empty() ? path_ : bus_ + ":" + path_; }
  std::string LocalizedName() const override { return card_; }
  std::string modelID() const override { return driver_; }

  std::vector<tCameraFormat> Formats() override {
    std::lock_guard<std::mutex> hold(lock_);
    // The list is read from the driver once and cached. An empty list is not kept as an answer, so
    // the next call asks again.
    if (!formats_.empty()) return formats_;
    const bool wasOpen = fd_ >= 0;
    if (!wasOpen && !OpenLocked()) return {};
    ReadFormats();
    if (!wasOpen) CloseLocked();
    return formats_;
  }
  bool Open() override {
    std::lock_guard<std::mutex> hold(lock_);
    return fd_ >= 0 || OpenLocked();
  }
  void Close() override {
    // Stop takes lock_ itself and std::mutex is not recursive, so it must run before the lock is
    // taken here.
    Stop();
    std::lock_guard<std::mutex> hold(lock_);
    CloseLocked();
  }
  bool IsOpen() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return fd_ >= 0;
  }
  bool Configure(const tCameraFormat& format, double rate) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (fd_ < 0 || thread_.joinable()) return false;
    v4l2_format f = {};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = format.width;
    f.fmt.pix.height = format.height;
    f.fmt.pix.pixelformat = format.pixelFormat;
    f.fmt.pix.field = V4L2_FIELD_ANY;
    if (Ioctl(VIDIOC_S_FMT, &f) < 0) return false;
    // The driver may adjust the request. Another size is accepted and recorded in active_, but
    // with another pixel format the buffers would be labelled as something they are not.
    if (f.fmt.pix.pixelformat != format.pixelFormat) return false;
    active_ = format;
    active_.width = f.fmt.pix.width, active_.height = f.fmt.pix.height;
    bytesPerLine_ = f.fmt.pix.bytesperline;
    if (!bytesPerLine_)
      bytesPerLine_ = format.pixelFormat == kCameraPixelNV12 ? f.fmt.pix.width : 0;
    rate_ = rate;
    if (rate > 0) {
      v4l2_streamparm parm = {};
      parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // The interval is the rate turned over: 29.97 is asked as 1000/29970. The driver writes back
      // what it chose, and rate_ is computed from that.
      parm.parm.capture.timeperframe.numerator = 1000;
      parm.parm.capture.timeperframe.denominator = uint32_t(std::lround(rate * 1000));
      // Not every driver sets a rate; the format stands without one.
      if (Ioctl(VIDIOC_S_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator)
        rate_ = double(parm.parm.capture.timeperframe.denominator) /
                parm.parm.capture.timeperframe.numerator;
    }
    return true;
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
    if (fd_ < 0 || !sink) return false;
    if (thread_.joinable()) {
      if (running_) return sink == sink_;
      std::thread ended = std::move(thread_);  // a run that lost its device
      // Joined without the lock, because OnCameraLost may still be running on that thread and may
      // call methods that take lock_.
      hold.unlock();
      ended.join();
      hold.lock();
      ReleaseBuffers();
    }
    if (!MapBuffers()) {
      ReleaseBuffers();
      return false;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(VIDIOC_STREAMON, &type) < 0) {
      ReleaseBuffers();
      return false;
    }
    // stop_ is reset here, or an earlier Stop would end the new run at once.
    sink_ = sink, stop_ = false, running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() override {
    std::unique_lock<std::mutex> hold(lock_);
    stop_ = true;
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
      return;  // from the sink: ends after it returns
    std::thread ending = std::move(thread_);
    // Run takes lock_ when it starts and when the device is lost, and the sink may call methods
    // that take it, so joining with the lock held could deadlock.
    hold.unlock();
    ending.join();
    hold.lock();
    if (fd_ >= 0) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // Comes after the join, so no dequeue is under way, and before the release, since the
      // buffers of a running stream cannot be freed.
      Ioctl(VIDIOC_STREAMOFF, &type);
    }
    ReleaseBuffers();
    running_ = false;
  }
  bool IsRunning() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return running_;
  }

 private:
  // Called with lock_ held, as are the helpers below except Run. A call broken off by a signal is
  // made again.
  int Ioctl(unsigned long request, void* arg) {
    int r;
    do r = calls_.ioctl(fd_, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
  }
  bool OpenLocked() {
    // Non-blocking, so a dequeue with nothing ready answers EAGAIN instead of holding up the
    // streaming thread.
    fd_ = calls_.open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd_ >= 0;
  }
  void CloseLocked() {
    if (fd_ >= 0) calls_.close(fd_);
    fd_ = -1;
  }

  void ReadFormats() {
    formats_.clear();
    for (uint32_t i = 0;; ++i) {
      v4l2_fmtdesc desc = {};
      desc.index = i;
      desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // V4L2 lists have no count; the first index that fails marks the end, here and in the loops
      // below.
      if (Ioctl(VIDIOC_ENUM_FMT, &desc) < 0) break;
      for (uint32_t j = 0;; ++j) {
        v4l2_frmsizeenum size = {};
        size.index = j;
        size.pixel_format = desc.pixelformat;
        if (Ioctl(VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          AddFormat(desc.pixelformat, size.discrete.width, size.discrete.height);
          continue;
        }
        // A range: the usual sizes inside it and its largest.
        static const uint32_t kUsual[][2] = {{320, 240}, {352, 288}, {640, 480}, {1280, 720}};
        const auto& s = size.stepwise;
        // A range from 320x240 to 1280x720 gives all four usual sizes. Its largest is then added a
        // second time, and AddFormat drops the duplicate.
        for (const auto& u : kUsual)
          if (u[0] >= s.min_width && u[0] <= s.max_width && u[1] >= s.min_height &&
              u[1] <= s.max_height)
            AddFormat(desc.pixelformat, u[0], u[1]);
        AddFormat(desc.pixelformat, s.max_width, s.max_height);
        // A range is one answer that covers all sizes, so there is no next index to ask for.
        break;
      }
    }
  }
  void AddFormat(uint32_t pixel, uint32_t width, uint32_t height) {
    for (const tCameraFormat& f : formats_)
      if (f.pixelFormat == pixel && f.width == width && f.height == height) return;
    tCameraFormat f;
    f.pixelFormat = pixel, f.width = width, f.height = height;
    for (uint32_t k = 0;; ++k) {
      v4l2_frmivalenum ival = {};
      ival.index = k;
      ival.pixel_format = pixel;
      ival.width = width, ival.height = height;
      if (Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &ival) < 0) break;
      if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
        if (ival.discrete.numerator && ival.discrete.denominator) {
          const double r = double(ival.discrete.denominator) / ival.discrete.numerator;
          f.videoSupportedFrameRateRanges.push_back({r, r});
        }
        continue;
      }
      // The longest interval is the lowest rate, so the ends swap: intervals from 1/60 to 1/5 of a
      // second become rates 5 to 60.
      const auto& s = ival.stepwise;
      if (s.min.numerator && s.max.numerator && s.min.denominator && s.max.denominator)
        f.videoSupportedFrameRateRanges.push_back({double(s.max.denominator) / s.max.numerator,
                           double(s.min.denominator) / s.min.numerator});
      break;
    }
    if (f.videoSupportedFrameRateRanges.empty()) f.videoSupportedFrameRateRanges.push_back({30, 30});  // the driver tells none
    formats_.push_back(f);
  }

  bool MapBuffers() {
    v4l2_requestbuffers req = {};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(VIDIOC_REQBUFS, &req) < 0 || req.count == 0) return false;
    // Set as soon as the driver holds buffers, so ReleaseBuffers gives them back even when a later
    // step here fails.
    requested_ = true;
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer b = {};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (Ioctl(VIDIOC_QUERYBUF, &b) < 0) return false;
      void* p = calls_.mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
      if (p == MAP_FAILED) return false;
      // Recorded before queueing, so a failed VIDIOC_QBUF still leaves the mapping where
      // ReleaseBuffers finds it. The order matches the driver's indexes, which Run uses to look
      // buffers up.
      maps_.push_back({static_cast<uint8_t*>(p), b.length});
      if (Ioctl(VIDIOC_QBUF, &b) < 0) return false;
    }
    return true;
  }
  void ReleaseBuffers() {
    // Unmapped before the request for 0 buffers below, which a driver may refuse with EBUSY while
    // mappings remain.
    for (const tMap& m : maps_) calls_.munmap(m.data, m.length);
    maps_.clear();
    if (requested_ && fd_ >= 0) {
      v4l2_requestbuffers req = {};
      req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      req.memory = V4L2_MEMORY_MMAP;
      Ioctl(VIDIOC_REQBUFS, &req);
    }
    requested_ = false;
  }

  // The streaming thread: the lock is taken only to read the settings, so
  // Stop never waits behind a delivery that waits for it.
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    const int fd = fd_;
    const tCameraFormat format = active_;
    const uint32_t bytesPerLine = bytesPerLine_;
    tiCameraBufferSink* sink = sink_;
    hold.unlock();
    uint32_t errors = 0;
    bool lost = false;
    while (!stop_ && !lost) {
      pollfd p = {fd, POLLIN, 0};
      const int n = calls_.poll(&p, 1, kPollMs);
      if (n < 0) {
        if (errno == EINTR) continue;
        // ENODEV ends the run at once. Other errors end it at the 51st without a successful
        // dequeue in between, which resets the count.
        lost = errno == ENODEV || ++errors > 50;
        continue;
      }
      if (n == 0) continue;
      // POLLERR is not treated as a loss here; the dequeue below gives the exact error in errno.
      if (p.revents & (POLLNVAL | POLLHUP)) {
        lost = true;
        continue;
      }
      v4l2_buffer b = {};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      int r;
      do r = calls_.ioctl(fd, VIDIOC_DQBUF, &b);
      while (r < 0 && errno == EINTR);
      if (r < 0) {
        if (errno == EAGAIN) continue;
        lost = errno == ENODEV || ++errors > 50;
        continue;
      }
      errors = 0;
      // Damaged and empty buffers are not delivered but are still queued again below, or the
      // driver would run out of them. maps_ is read without the lock because it is filled before
      // this thread starts and released after it is joined.
      if (b.index < maps_.size() && !(b.flags & V4L2_BUF_FLAG_ERROR) && b.bytesused > 0) {
        tCameraBuffer buffer;
        buffer.pixelFormat = format.pixelFormat;
        buffer.width = format.width;
        buffer.height = format.height;
        buffer.plane[0] = maps_[b.index].data;
        buffer.dataSize = std::min<size_t>(b.bytesused, maps_[b.index].length);
        buffer.planeCount = 1;
        buffer.bytesPerRow[0] = bytesPerLine;
        // Stamps from another clock, or of zero, leave captureTime at 0. A stamp of 12 s and
        // 345678 us gives 12345 ms; the 32-bit value wraps after about 49.7 days.
        if ((b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC &&
            (b.timestamp.tv_sec || b.timestamp.tv_usec))
          buffer.captureTime = uint32_t(uint64_t(b.timestamp.tv_sec) * 1000 + uint64_t(b.timestamp.tv_usec) / 1000);
        if (format.pixelFormat == kCameraPixelNV12) {
          buffer.planeCount = 2;
          // The second plane follows the first directly: with 640-byte lines and 480 rows it
          // starts at byte 307200.
          buffer.plane[1] = buffer.plane[0] + size_t(bytesPerLine) * format.height;
          buffer.bytesPerRow[1] = bytesPerLine;
        }
        if (!stop_) sink->captureOutput(buffer);
      }
      // Queued only after the sink has returned, since from here on the driver may overwrite the
      // picture.
      do r = calls_.ioctl(fd, VIDIOC_QBUF, &b);
      while (r < 0 && errno == EINTR);
      if (r < 0 && errno == ENODEV) lost = true;
    }
    if (lost && !stop_) {
      // running_ is cleared before the sink is told, so IsRunning already answers false there, and
      // the lock is released so that the sink can call back.
      hold.lock();
      running_ = false;
      hold.unlock();
      sink->OnCameraLost();
    }
  }

  struct tMap {
    uint8_t* data;
    size_t length;
  };
  // A reference, so the table must outlive the camera.
  const tV4l2Calls& calls_;
  const std::string path_, card_, bus_, driver_;
  mutable std::mutex lock_;
  int fd_ = -1;
  std::vector<tCameraFormat> formats_;
  tCameraFormat active_;
  uint32_t bytesPerLine_ = 0;
  double rate_ = 0;
  std::vector<tMap> maps_;
  bool requested_ = false, running_ = false;
  std::atomic<bool> stop_{false};
  tiCameraBufferSink* sink_ = nullptr;
  std::thread thread_;
};

}  // namespace

tV4l2CameraSystem::tV4l2CameraSystem(const tV4l2Calls& calls) : calls_(calls) {}
tV4l2CameraSystem::~tV4l2CameraSystem() = default;

std::vector<std::shared_ptr<tiCameraDevice>> tV4l2CameraSystem::devicesWithMediaType() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::shared_ptr<tiCameraDevice>> found;
  for (const std::string& path : calls_.listNodes()) {
    const int fd = calls_.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap = {};
    const bool ok = calls_.ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    calls_.close(fd);
    if (!ok) continue;
    // capabilities describes the whole device with its several nodes, device_caps this node alone;
    // the flag tells whether the second is filled in.
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    // Metadata and output nodes of the same camera are left out.
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
    const std::string card = Text(cap.card, sizeof cap.card),
                      bus = Text(cap.bus_info, sizeof cap.bus_info);
    std::shared_ptr<tiCameraDevice> device;
    // Reusing the known object keeps an open or running camera's state across listings. Another
    // card or bus at the same path counts as a new camera.
    for (auto& known : devices_) {
      auto* v = static_cast<tV4l2Camera*>(known.get());
      if (v->Path() == path && v->Bus() == bus && v->LocalizedName() == card) device = known;
    }
    if (!device)
      device = std::make_shared<tV4l2Camera>(calls_, path, card, bus,
                                             Text(cap.driver, sizeof cap.driver));
    found.push_back(device);
  }
  // Cameras no longer found are dropped here, but one that a caller still holds lives on through
  // its shared_ptr.
  devices_ = found;
  return found;
}
