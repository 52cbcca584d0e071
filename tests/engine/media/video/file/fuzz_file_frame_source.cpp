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
#include <thread>

#include "engine/media/video/file/file_frame_source.h"

namespace {

struct tRunawayClock : tElapsedTimer {
  uint32_t GetElapsedMs() override { return now += 5000; }
  std::atomic<uint32_t> now{0};
};

struct tCounted : tFrameSource {
  tCounted() : tFrameSource(1) {}
  static void Count(void* record) { ++static_cast<tCounted*>(static_cast<tFrameRecordHead*>(record)->context)->frames; }
  std::atomic<int> frames{0};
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
    params.flags = kPlayVideoLoop;
    params.loop = 1;
    if (source.Open(path, &params) == 0 && source.Start() == 0) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (source.IsRunning() && callbacks.frames.load() < 4 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    source.Close();
  }
  close(fd);
  return 0;
}
