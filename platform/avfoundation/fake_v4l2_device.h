#pragma once

// A fake V4L2 driver behind the device-call table: capture nodes with
// discrete sizes and intervals, mmap streaming whose frames a producer
// fills at the set rate, and unplugging, after which the node's open files
// answer ENODEV. One fake is active at a time (the table holds plain
// functions).

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/avfoundation/camera_system.h"
#include "platform/avfoundation/v4l2_camera_system.h"

class tFakeV4l2Device {
 public:
  // Bytes of one frame of the format; the frame counts from 0 per node.
  using tProducer =
      std::function<std::vector<uint8_t>(const tCameraFormat& format, uint32_t frame)>;
  struct tNode {
    std::string path;  // e.g. "/dev/video0"
    std::string card, bus, driver = "fakecam";
    bool capture = true;                 // false: a metadata node
    std::vector<tCameraFormat> formats;  // rates: discrete (min = max)
    tProducer producer;                  // empty: the camera pattern of camera 0
  };

  tFakeV4l2Device();
  ~tFakeV4l2Device();
  tFakeV4l2Device(const tFakeV4l2Device&) = delete;
  tFakeV4l2Device& operator=(const tFakeV4l2Device&) = delete;

  const tV4l2Calls& Calls() const;
  void AddNode(const tNode& node);
  void Unplug(const std::string& path);
  uint32_t FramesDelivered(const std::string& path) const;
  int OpenFiles() const;
  int Mappings() const;

  struct tState;

 private:
  std::unique_ptr<tState> state_;
};
