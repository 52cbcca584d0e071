/*
 * Plays a V4L2 driver in memory. The plain functions in kFakeCalls reach the active device through
 * g_state and take its lock, so a capture thread and a controlling thread can use it together.
 * Opening a node makes a tFile under an invented descriptor. That file needs a format first and
 * then buffers; once some are queued and the stream is on, FakePoll reports a frame when it is due
 * and the dequeue in DoIoctl fills it. Unplugging marks the node and leaves its files in the map
 * until they are closed.
 */
#include "platform/avfoundation/fake_v4l2_device.h"

#include <errno.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/avfoundation/camera_pattern.h"

using tClock = std::chrono::steady_clock;

struct tFakeV4l2Device::tState {
  struct tNodeState {
    tNode node;
    bool plugged = true;
    uint32_t frames = 0;
  };
  struct tFile {
    // An index rather than a pointer, because AddNode may move the nodes when the vector grows.
    // Nodes are not erased, so the index stays valid.
    size_t node = 0;
    bool haveFormat = false;
    tCameraFormat format;
    uint32_t bytesPerLine = 0, sizeImage = 0;
    double rate = 30;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<bool> mapped;
    std::deque<uint32_t> queued;
    bool streaming = false;
    tClock::time_point due;
  };
  mutable std::mutex lock;
  std::vector<tNodeState> nodes;
  std::map<int, tFile> files;
  int nextFd = 1000;
  int mappings = 0;
};

namespace {

tFakeV4l2Device::tState* g_state = nullptr;
// Map offsets carry the buffer index: buffer 3 sits at 3 * 2^28 = 805306368, and FakeMmap divides
// to get 3 back. With at most 8 buffers, the largest offset, 7 * 2^28, still fits the 32-bit
// m.offset.
constexpr off_t kMapStride = 1 << 28;

int Fail(int error) {
  errno = error;
  return -1;
}

uint32_t BytesPerLine(uint32_t pixel, uint32_t width) {
  switch (pixel) {
    case kCameraPixelYUYV:
    case kCameraPixelUYVY:
      return width * 2;
    case kCameraPixelNV12:
      return width;
    case kCameraPixelXR24:
    case kCameraPixelBGRA:
      return width * 4;
  }
  return 0;
}

uint32_t SizeImage(uint32_t pixel, uint32_t width, uint32_t height) {
  // A full-size plane of one byte a pixel plus a half-size colour plane: 640x480 gives 460800.
  if (pixel == kCameraPixelNV12) return width * height * 3 / 2;
  // MJPEG frames vary in length, so this is room for one rather than its size; a longer frame is
  // cut to it at the dequeue.
  if (pixel == kCameraPixelMJPG) return width * height * 2;
  return BytesPerLine(pixel, width) * height;
}

std::vector<std::string> FakeList() {
  std::vector<std::string> paths;
  if (!g_state) return paths;
  std::lock_guard<std::mutex> hold(g_state->lock);
  for (const auto& n : g_state->nodes)
    if (n.plugged) paths.push_back(n.node.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

int FakeOpen(const char* path, int) {
  if (!g_state) return Fail(ENOENT);
  std::lock_guard<std::mutex> hold(g_state->lock);
  for (size_t i = 0; i < g_state->nodes.size(); ++i)
    if (g_state->nodes[i].plugged && g_state->nodes[i].node.path == path) {
      const int fd = g_state->nextFd++;
      g_state->files[fd].node = i;
      return fd;
    }
  return Fail(ENOENT);
}

int FakeClose(int fd) {
  if (!g_state) return Fail(EBADF);
  std::lock_guard<std::mutex> hold(g_state->lock);
  return g_state->files.erase(fd) ? 0 : Fail(EBADF);
}

// Called with the state lock held. Answers as a driver does, with 0 or with -1 and errno, and
// writes its results into arg.
int DoIoctl(tFakeV4l2Device::tState* s, tFakeV4l2Device::tState::tFile& f, unsigned long request,
            void* arg) {
  auto& ns = s->nodes[f.node];
  const tFakeV4l2Device::tNode& node = ns.node;
  if (!ns.plugged) return Fail(ENODEV);
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      std::memset(cap, 0, sizeof *cap);
      // One byte less than the array, so after the memset a name that is cut still ends in a zero.
      std::strncpy(reinterpret_cast<char*>(cap->driver), node.driver.c_str(),
                   sizeof cap->driver - 1);
      std::strncpy(reinterpret_cast<char*>(cap->card), node.card.c_str(), sizeof cap->card - 1);
      std::strncpy(reinterpret_cast<char*>(cap->bus_info), node.bus.c_str(),
                   sizeof cap->bus_info - 1);
      // A node that does not capture reports metadata only, which makes tV4l2CameraSystem leave it
      // out of its list.
      cap->device_caps =
          node.capture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_META_CAPTURE;
      cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* d = static_cast<v4l2_fmtdesc*>(arg);
      std::vector<uint32_t> pixels;
      // The node has one format entry per size, so pixel codes repeat. They are reduced to
      // distinct codes in first-seen order: YUYV at two sizes and then MJPG enumerate as 0 for
      // YUYV and 1 for MJPG.
      for (const auto& fm : node.formats)
        if (std::find(pixels.begin(), pixels.end(), fm.pixelFormat) == pixels.end())
          pixels.push_back(fm.pixelFormat);
      if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= pixels.size()) return Fail(EINVAL);
      d->pixelformat = pixels[d->index];
      d->flags = d->pixelformat == kCameraPixelMJPG ? V4L2_FMT_FLAG_COMPRESSED : 0;
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* e = static_cast<v4l2_frmsizeenum*>(arg);
      uint32_t n = 0;
      // The && skips the increment for other pixel codes, so n counts sizes of the asked code
      // alone and index 1 finds its second size.
      for (const auto& fm : node.formats)
        if (fm.pixelFormat == e->pixel_format && n++ == e->index) {
          e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
          e->discrete.width = fm.width, e->discrete.height = fm.height;
          return 0;
        }
      return Fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* e = static_cast<v4l2_frmivalenum*>(arg);
      for (const auto& fm : node.formats)
        if (fm.pixelFormat == e->pixel_format && fm.width == e->width && fm.height == e->height) {
          if (e->index >= fm.videoSupportedFrameRateRanges.size()) return Fail(EINVAL);
          e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
          // Numerator 1000 keeps three decimals of the rate: 29.97 becomes 1000/29970.
          e->discrete.numerator = 1000;
          e->discrete.denominator = uint32_t(std::lround(fm.videoSupportedFrameRateRanges[e->index].maxRate * 1000));
          return 0;
        }
      return Fail(EINVAL);
    }
    case VIDIOC_S_FMT: {
      auto* fmt = static_cast<v4l2_format*>(arg);
      if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f.streaming || !f.buffers.empty())
        return Fail(EBUSY);
      const tCameraFormat* best = nullptr;
      long bestDistance = 0;
      // Picks the nearest size of the asked pixel code by width difference plus height difference.
      // For 600x400 with 320x240 and 640x480 on offer, the distances are 440 and 120, so 640x480
      // is granted. On a tie the earlier entry stays.
      for (const auto& fm : node.formats) {
        if (fm.pixelFormat != fmt->fmt.pix.pixelformat) continue;
        const long d = std::labs(long(fm.width) - long(fmt->fmt.pix.width)) +
                       std::labs(long(fm.height) - long(fmt->fmt.pix.height));
        if (!best || d < bestDistance) best = &fm, bestDistance = d;
      }
      if (!best) best = &node.formats.front();  // drivers answer a format they have
      f.format = *best;
      f.haveFormat = true;
      f.bytesPerLine = BytesPerLine(best->pixelFormat, best->width);
      f.sizeImage = SizeImage(best->pixelFormat, best->width, best->height);
      if (!best->videoSupportedFrameRateRanges.empty()) f.rate = best->videoSupportedFrameRateRanges.front().maxRate;
      // The granted values overwrite the asked ones, so the caller must read them back.
      fmt->fmt.pix.pixelformat = best->pixelFormat;
      fmt->fmt.pix.width = best->width;
      fmt->fmt.pix.height = best->height;
      fmt->fmt.pix.bytesperline = f.bytesPerLine;
      fmt->fmt.pix.sizeimage = f.sizeImage;
      fmt->fmt.pix.field = V4L2_FIELD_NONE;
      return 0;
    }
    case VIDIOC_S_PARM: {
      auto* p = static_cast<v4l2_streamparm*>(arg);
      auto& t = p->parm.capture.timeperframe;
      if (!f.haveFormat || !t.numerator || !t.denominator) return Fail(EINVAL);
      const double asked = double(t.denominator) / t.numerator;
      // Snaps to the nearest rate the format has: with 15 and 30 on offer, 24 gives 30, being 6
      // away rather than 9.
      double chosen = f.rate, distance = 1e9;
      for (const auto& r : f.format.videoSupportedFrameRateRanges)
        if (std::fabs(r.maxRate - asked) < distance)
          chosen = r.maxRate, distance = std::fabs(r.maxRate - asked);
      f.rate = chosen;
      t.numerator = 1000, t.denominator = uint32_t(std::lround(chosen * 1000));
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      if (r->memory != V4L2_MEMORY_MMAP || !f.haveFormat) return Fail(EINVAL);
      // A buffer still mapped blocks the request, because the assign below would free memory the
      // caller can still reach.
      if (f.streaming || std::find(f.mapped.begin(), f.mapped.end(), true) != f.mapped.end())
        return Fail(EBUSY);
      // A count of 0 frees the buffers, and more than 8 is cut to 8; the number granted goes back
      // in count.
      f.buffers.assign(std::min(r->count, 8u), std::vector<uint8_t>(f.sizeImage));
      f.mapped.assign(f.buffers.size(), false);
      f.queued.clear();
      r->count = uint32_t(f.buffers.size());
      return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= f.buffers.size()) return Fail(EINVAL);
      b->length = uint32_t(f.buffers[b->index].size());
      b->m.offset = uint32_t(b->index * kMapStride);
      if (request == VIDIOC_QBUF) f.queued.push_back(b->index);
      return 0;
    }
    case VIDIOC_DQBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (!f.streaming) return Fail(EINVAL);
      // Nothing waits here. With no queued buffer, or before the frame is due, the answer is
      // EAGAIN, and the waiting is left to FakePoll.
      if (f.queued.empty() || tClock::now() < f.due) return Fail(EAGAIN);
      const uint32_t index = f.queued.front();
      f.queued.pop_front();
      const uint32_t frame = ns.frames++;
      std::vector<uint8_t> bytes;
      if (node.producer) {
        bytes = node.producer(f.format, frame);
      } else {
        tCameraPatternPicture picture;
        CameraPattern_Draw(0, frame, f.format.width, f.format.height, &picture);
        bytes = CameraPattern_Pack(picture, f.format.pixelFormat, nullptr);
      }
      auto& storage = f.buffers[index];
      const size_t used = std::min(bytes.size(), storage.size());
      std::memcpy(storage.data(), bytes.data(), used);
      b->index = index;
      b->bytesused = uint32_t(used);
      b->sequence = frame;
      b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE;
      // Counts from the last due time, not from now, so small delays do not add up: at 30 frames a
      // second, a frame due at 0 ms and taken at 10 ms puts the next at about 33 ms. Taken at 50
      // ms, the next is due at once, without a burst of missed frames.
      f.due +=
          std::chrono::duration_cast<tClock::duration>(std::chrono::duration<double>(1.0 / f.rate));
      if (f.due < tClock::now()) f.due = tClock::now();
      return 0;
    }
    case VIDIOC_STREAMON:
      if (f.buffers.empty()) return Fail(EINVAL);
      f.streaming = true;
      f.due = tClock::now();
      return 0;
    case VIDIOC_STREAMOFF:
      f.streaming = false;
      // The queue is dropped, so buffers must be queued again before a new stream delivers.
      f.queued.clear();
      return 0;
  }
  return Fail(ENOTTY);
}

int FakeIoctl(int fd, unsigned long request, void* arg) {
  if (!g_state) return Fail(EBADF);
  std::lock_guard<std::mutex> hold(g_state->lock);
  auto it = g_state->files.find(fd);
  if (it == g_state->files.end()) return Fail(EBADF);
  return DoIoctl(g_state, it->second, request, arg);
}

void* FakeMmap(void*, size_t length, int, int, int fd, off_t offset) {
  if (!g_state) return MAP_FAILED;
  std::lock_guard<std::mutex> hold(g_state->lock);
  auto it = g_state->files.find(fd);
  if (it == g_state->files.end()) return MAP_FAILED;
  const size_t index = size_t(offset / kMapStride);
  auto& f = it->second;
  if (offset % kMapStride || index >= f.buffers.size() || length > f.buffers[index].size())
    return MAP_FAILED;
  // Keeps VIDIOC_REQBUFS from replacing the storage while the caller holds this pointer.
  f.mapped[index] = true;
  ++g_state->mappings;
  return f.buffers[index].data();
}

int FakeMunmap(void* addr, size_t) {
  if (!g_state) return Fail(EINVAL);
  std::lock_guard<std::mutex> hold(g_state->lock);
  for (auto& [fd, f] : g_state->files)
    for (size_t i = 0; i < f.buffers.size(); ++i)
      if (f.buffers[i].data() == addr && f.mapped[i]) {
        f.mapped[i] = false;
        --g_state->mappings;
        return 0;
      }
  // A closed file's mapping: the memory went with it.
  --g_state->mappings;
  return 0;
}

int FakePoll(pollfd* fds, nfds_t count, int timeoutMs) {
  const auto end = tClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 1000000 : timeoutMs);
  for (;;) {
    int ready = 0;
    tClock::time_point wake = end;
    {
      // The lock covers one pass over the descriptors and is released before the sleep, so
      // queueing, closing and unplugging on other threads can go ahead between passes.
      if (!g_state) return Fail(EBADF);
      std::lock_guard<std::mutex> hold(g_state->lock);
      for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        auto it = g_state->files.find(fds[i].fd);
        if (it == g_state->files.end()) {
          fds[i].revents = POLLNVAL;
        } else if (!g_state->nodes[it->second.node].plugged) {
          // The camera's streaming thread answers POLLERR with a dequeue, which then fails with
          // ENODEV.
          fds[i].revents = POLLERR;
        } else if (it->second.streaming && !it->second.queued.empty()) {
          if (tClock::now() >= it->second.due)
            fds[i].revents = POLLIN;
          else
            wake = std::min(wake, it->second.due);
        }
        if (fds[i].revents) ++ready;
      }
    }
    if (ready || tClock::now() >= end) return ready;
    // Sleeps until the nearest due time but at most 20 ms, so a buffer queued or a node unplugged
    // meanwhile is noticed soon.
    std::this_thread::sleep_until(std::min(wake, tClock::now() + std::chrono::milliseconds(20)));
  }
}

const tV4l2Calls kFakeCalls = {FakeList, FakeOpen,   FakeClose, FakeIoctl,
                               FakeMmap, FakeMunmap, FakePoll};

}  // namespace

tFakeV4l2Device::tFakeV4l2Device() : state_(new tState) { g_state = state_.get(); }

tFakeV4l2Device::~tFakeV4l2Device() {
  // Only the active device clears the pointer; destroying an older one leaves a newer one
  // reachable.
  if (g_state == state_.get()) g_state = nullptr;
}

const tV4l2Calls& tFakeV4l2Device::Calls() const { return kFakeCalls; }

void tFakeV4l2Device::AddNode(const tNode& node) {
  std::lock_guard<std::mutex> hold(state_->lock);
  tState::tNodeState n;
  n.node = node;
  state_->nodes.push_back(n);
}

// The node stays in the list with its frame count, so FramesDelivered still answers for it
// afterwards.
void tFakeV4l2Device::Unplug(const std::string& path) {
  std::lock_guard<std::mutex> hold(state_->lock);
  for (auto& n : state_->nodes)
    if (n.node.path == path) n.plugged = false;
}

uint32_t tFakeV4l2Device::FramesDelivered(const std::string& path) const {
  std::lock_guard<std::mutex> hold(state_->lock);
  for (const auto& n : state_->nodes)
    if (n.node.path == path) return n.frames;
  return 0;
}

int tFakeV4l2Device::OpenFiles() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return int(state_->files.size());
}

int tFakeV4l2Device::Mappings() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->mappings;
}
