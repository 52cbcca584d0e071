#pragma once

// V4L2 cameras: the capture nodes among /dev/video*, their formats from the
// format, size and interval enumerations, and mmap streaming on a thread per
// running device. An ENODEV while capturing counts as an unplug. Every device
// call goes through a table, so that tests put a fake device behind it.

#include <poll.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avfoundation/camera_system.h"

struct tV4l2Calls {
  std::vector<std::string> (*listNodes)();  // candidate paths, sorted
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  void* (*mmap)(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
  int (*munmap)(void* addr, size_t length);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
};

// The real system calls; listNodes answers /dev/video0, /dev/video1 … present.
const tV4l2Calls& V4l2_SystemCalls();

class tV4l2CameraSystem : public tiCameraSystem {
 public:
  explicit tV4l2CameraSystem(const tV4l2Calls& calls = V4l2_SystemCalls());
  ~tV4l2CameraSystem() override;
  // A device keeps its object while its node stays a capture node of the
  // same card and bus.
  std::vector<std::shared_ptr<tiCameraDevice>> devicesWithMediaType() override;

 private:
  const tV4l2Calls calls_;
  std::mutex lock_;
  std::vector<std::shared_ptr<tiCameraDevice>> devices_;
};
