#pragma once

// What the CPU load controller knows of the video work: one record per video
// channel, per encoder and per decoded stream, their samples over an 8 s
// window and the statistics drawn from them. Loads are fractions of the
// whole machine: CPU microseconds (already divided by the CPU count) in the
// window over 8,000,000.

#include <stdint.h>

#include <deque>
#include <map>
#include <vector>

#include "engine/base/system/lock_object.h"

class tCPULoadChannel;
class tCPULoadClient;
struct tCPULoadEncoderEntry;
class tCPULoadEncoder;

enum : uint32_t { kLoadWindowMs = 8000, kMaxQueuedSamples = 1000 };
constexpr double kLoadWindowUs = 8000000.0;

// The video encoder stage, told its limits.
class tiLoadControlEncoder {
 public:
  // changed: 1 frame rate, 2 profile, 4 frame size; no record lifts them.
  virtual void OnLoadLimits(uint32_t changed, tCPULoadEncoder* record) = 0;

 protected:
  ~tiLoadControlEncoder() {}
};

struct tLoadReportDecoder {
  uint64_t participant;
  double costPerFrame, request, loadPerNormalisedFrame;
};

struct tLoadReportEncoder {
  uint64_t entryKey;
  double publishedMaximum, publishedMinimum;
};

// The video channel, given its reports.
class tiLoadControlChannel {
 public:
  virtual void OnLoadReport(void* context, const std::vector<tLoadReportDecoder>& decoders,
                            const std::vector<tLoadReportEncoder>& encoders) = 0;
  virtual void RefreshEncoder() = 0;

 protected:
  ~tiLoadControlChannel() {}
};

struct tEncodeSample {
  uint32_t time;
  int32_t profile;
  uint32_t codecType;
  uint64_t width, height;
  uint64_t cpuUs;
};

class tCPULoadEncoder {
 public:
  tCPULoadEncoder();
  void ResetState();
  // Once per cycle at time now, under the record's lock.
  void UpdateEncoderStats(uint32_t now);
  bool IsMeasured() const;
  uint32_t AveragePixels() const { return samples.empty() ? 0 : uint32_t(pixelSum / samples.size()); }

  uint32_t codecType = 0;
  uint64_t width = 0, height = 0;
  tCPULoadChannel* channel = nullptr;
  tCPULoadEncoderEntry* entry = nullptr;
  tiLoadControlEncoder* key = nullptr;
  std::deque<tEncodeSample> samples;
  double frameRateLimit = 0, previousFrameRateLimit = 0;
  uint64_t cpuSum = 0;
  double weightedFrameRate = 0;
  double remoteFrameRateCap = 0;
  double publishedFrameRateLimit = 0;
  uint64_t frameSizeLimit = 0, publishedFrameSizeLimit = 0;
  double costPerPixel = 0;
  uint64_t pixelSum = 0;
  uint32_t unchangedLimitCount = 0;
  uint32_t sizeChangeTime = 0;
  bool sameSize = false, sizeAllowed = true, profileAllowed = true, frameRateAllowed = true;
  uint32_t profileLimit = 0, publishedProfile = 0;
  bool profileSettled = false;
  double learnedCost[10][16];
  tCriticalSection lock;
};

struct tCPULoadEncoderEntry {
  tCPULoadEncoder* record = nullptr;
  tiLoadControlEncoder* key = nullptr;
  double remoteCost = 0, remoteRequest = 0;
  double publishedMaximum = 0, publishedMinimum = 0;
};

class tCPULoadClient {
 public:
  explicit tCPULoadClient(tCPULoadChannel* owner) : channel(owner) {}
  int32_t AddRef();
  int32_t Release();
  void ResetState();
  void UpdateClientStats(uint32_t now);
  bool IsMeasured() const;
  // The request, or cost per frame x weighted frame rate without one.
  double CurrentLoad() const { return request != 0 ? request : costPerFrame * weightedFrameRate; }

  tCriticalSection lock;
  tCPULoadChannel* channel;
  int32_t refs = 1;
  std::deque<std::pair<uint32_t, uint64_t>> decodeSamples;
  std::deque<std::pair<uint32_t, uint32_t>> frameSamples;  // time, layer
  std::deque<std::pair<uint32_t, uint64_t>> renderSamples;
  double costPerFrame = 0, decodeLoad = 0, weightedFrameRate = 0, renderLoad = 0;
  double requestMaximum = 0, requestMinimum = 0;
  double request = 0;
  uint32_t lastSenderReport = 0;
  double loadPerNormalisedFrame = 0;
};

class tCPULoadChannel {
 public:
  tCPULoadChannel(uint64_t id, tiLoadControlChannel* cb) : id(id), callback(cb) {}
  void ExpireChannelRequests(uint32_t now);

  uint64_t id;
  std::vector<std::pair<uint64_t, tCPULoadClient*>> decoders;
  std::map<uint64_t, tCPULoadEncoderEntry> encoders;
  tiLoadControlChannel* callback;
  std::vector<tLoadReportDecoder> published;
  uint32_t lastRequestTime = 0;
  tCriticalSection lock;
};

// Frame-size class 0..15 of a pixel count.
int FrameSizeClass(uint64_t pixels);
double CodecLevelCostA(uint32_t codecType, uint32_t profile);
double CodecLevelCostB(uint32_t codecType, uint32_t profile);
bool CodecSupportsScaling(uint32_t codecType);
// Weight of a sample by age: recent (<= 3200 ms) 1.75, older 0.5, times 0.125.
double WeightedFrameRate(uint32_t now, const uint32_t* times, size_t count);
