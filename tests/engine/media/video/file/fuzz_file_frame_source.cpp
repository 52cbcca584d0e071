// AVI files opened by the file frame source and its first frames read,
// decoded or converted and delivered; a clock far ahead keeps the reader
// from waiting between frames.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/media/video/file/file_frame_source.h"

namespace {

struct tRunawayClock : tElapsedTimer {
  uint32_t GetElapsedMs() override { return now += 5000; }
  std::atomic<uint32_t> now{0};
};

// Counts delivered frames and hears the reader's end; the input waits on
// either instead of polling.
struct tCounted : tFrameSource {
  tCounted() : tFrameSource(1) {}
  static void Count(void* record) { static_cast<tCounted*>(static_cast<tFrameRecordHead*>(record)->context)->Note(true); }
  static void End(void* context) { static_cast<tCounted*>(context)->Note(false); }
  void Note(bool frame) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (frame) ++frames;
      else ended = true;
    }
    wake.notify_all();
  }
  std::mutex lock;
  std::condition_variable wake;
  int frames = 0;
  bool ended = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("avi", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) != ssize_t(size)) {
    close(fd);
    return 0;
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  static tRunawayClock clock;
  static tPictureQueue pool(&clock);
  tCounted callbacks;
  callbacks.AddCallback(&tCounted::Count, &callbacks);
  {
    tFileFrameSource source(&clock, &pool, nullptr, 1, &callbacks);
    _HXPlayVideo_tParams params = {};
    params.flags = kPlayVideoLoop | kPlayVideoCallback;
    params.loop = 1;
    params.onEnd = &tCounted::End;
    params.context = &callbacks;
    if (source.Open(path, &params) == 0 && source.Start() == 0) {
      std::unique_lock<std::mutex> hold(callbacks.lock);
      callbacks.wake.wait_for(hold, std::chrono::milliseconds(50),
                              [&] { return callbacks.ended || callbacks.frames >= 4; });
    }
    source.Close();
  }
  close(fd);
  return 0;
}
