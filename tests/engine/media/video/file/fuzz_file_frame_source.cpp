// AVI files opened by the file frame source and its first frames read,
// decoded or converted and delivered; a clock far ahead keeps the reader
// from waiting between frames.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/media/video/file/file_frame_source.h"

namespace {

// The reader reads it first on its own thread: that read takes note of the
// thread's CPU clock, so that a reader that never shows a frame of a looping
// file is stopped after a share of CPU time, whatever the machine's load.
struct tRunawayClock : tElapsedTimer {
  uint32_t GetElapsedMs() override {
    if (!reader_known.load()) {
      clockid_t id;
      if (pthread_getcpuclockid(pthread_self(), &id) == 0) reader = id;
      reader_known = true;
    }
    return now += 5000;
  }
  // CPU time of the reader thread in microseconds; -1 when unknown or gone.
  int64_t ReaderCpuUs() const {
    timespec ts;
    if (!reader_known.load() || clock_gettime(reader.load(), &ts) != 0) return -1;
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }
  std::atomic<uint32_t> now{0};
  std::atomic<bool> reader_known{false};
  std::atomic<clockid_t> reader{CLOCK_THREAD_CPUTIME_ID};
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
    const bool opened = source.Open(path, &params) == 0;
    clock.reader_known = false;
    if (opened && source.Start() == 0) {
      // Four frames, the reader's end, 2 ms of the reader's CPU or 50 ms.
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      std::unique_lock<std::mutex> hold(callbacks.lock);
      while (!callbacks.ended && callbacks.frames < 4 && std::chrono::steady_clock::now() < end) {
        callbacks.wake.wait_for(hold, std::chrono::milliseconds(1));
        // A reader that left without its end call (no pictures left) is gone too.
        const int64_t used = clock.ReaderCpuUs();
        if (used >= 2000 || (used < 0 && clock.reader_known.load())) break;
      }
    }
    source.Close();
  }
  close(fd);
  return 0;
}
