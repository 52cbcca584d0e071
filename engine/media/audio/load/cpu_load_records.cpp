/*
 * Holds the measurements of encoders, decoders and channels and turns their time-stamped samples
 * into rates, loads and costs. Reporters append samples, then each control cycle calls the update
 * methods, which drop what has left the window and recompute the figures from the rest. The cost
 * table and size classes are lookups by codec, profile and pixel count. Update and reset methods
 * expect the caller to hold the record's lock, whereas ExpireChannelRequests takes the channel's
 * itself.
 */
#include "engine/media/audio/load/cpu_load_records.h"

#include <string.h>

namespace {

const uint64_t kSizeThresholds[15] = {12288,  14400,  21120,  76800,   101376,  153600,  307200, 414720,
                                      480000, 614400, 691200, 921600, 1310720, 1433600, 2073600};

// Single-precision values held as doubles.
struct tCoefficients {
  float a, b;
};
const tCoefficients kTable[3][10] = {
    // profile 2
    {{0.87f, 0.93f}, {0.83f, 0.91f}, {0.83f, 0.91f}, {0.83f, 0.91f}, {0.44f, 0.47f}, {0.43f, 0.46f}, {0.43f, 0.46f},
     {0.75f, 0.82f}, {0.75f, 0.82f}, {0.83f, 0.91f}},
    // profile 3
    {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
    // profile 4
    {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1.14f, 1.17f}, {1.14f, 1.17f}, {1.14f, 1.17f}, {1, 1}, {1, 1}, {1, 1}},
};

// Types not listed share column 0, so the lookup cannot miss.
int CodecColumn(uint32_t t) {
  switch (t) {
    case 0x40002: return 1;
    case 0x40003: return 2;
    case 0x40006: return 3;
    case 0x40004: case 0x40104: case 0x40204: case 0x40304: case 0x40404: return 4;
    case 0x4000a: return 5;
    case 0x40014: return 6;
    case 0x40007: return 7;
    case 0x4000b: return 8;
    case 0x40005: return 9;
    default: return 0;
  }
}

// Recent samples weigh 0.7 / 0.4 taken in single precision.
const double kRecentWeight = double(0.7f / 0.4f);

// Needs the list in time order. The unsigned difference stays right when the millisecond clock
// wraps.
template <typename T>
void DropOld(std::deque<T>& list, uint32_t now) {
  while (!list.empty() && now - list.front().first > kLoadWindowMs) list.pop_front();
}

}  // namespace

// Counts the thresholds reached, so the class runs from 0 to 15: 640 x 480 is 307200 pixels and
// gives 7.
int FrameSizeClass(uint64_t pixels) {
  int k = 0;
  while (k < 15 && pixels >= kSizeThresholds[k]) ++k;
  return k;
}

double CodecLevelCostA(uint32_t codecType, uint32_t profile) {
  if (profile < 2 || profile > 4) return 0;
  return kTable[profile - 2][CodecColumn(codecType)].a;
}

double CodecLevelCostB(uint32_t codecType, uint32_t profile) {
  if (profile < 2 || profile > 4) return 0;
  return kTable[profile - 2][CodecColumn(codecType)].b;
}

// The mask ignores bits 8 to 15, so 0x40004 and 0x40304 both match.
bool CodecSupportsScaling(uint32_t t) {
  return t == 0x40007 || t == 0x40014 || t == 0x4000a || t == 0x4000b || (t & 0xff00ff) == 0x40004;
}

// The weights keep a steady rate true over an 8 s window while favouring recent frames. At 10 fps,
// 32 recent frames at 1.75 and 48 older ones at 0.5 add up to 80, and 80 / 8 = 10.
double WeightedFrameRate(uint32_t now, const uint32_t* times, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += now - times[i] <= 3200 ? kRecentWeight : 0.5;
  return 0.125 * sum;
}

tCPULoadEncoder::tCPULoadEncoder() { memset(learnedCost, 0, sizeof(learnedCost)); }

void tCPULoadEncoder::ResetState() {
  codecType = 0;
  width = height = 0;
  samples.clear();
  frameRateLimit = previousFrameRateLimit = 0;
  cpuSum = 0;
  weightedFrameRate = remoteFrameRateCap = publishedFrameRateLimit = 0;
  frameSizeLimit = publishedFrameSizeLimit = 0;
  costPerPixel = 0;
  pixelSum = 0;
  unchangedLimitCount = 0;
  sizeChangeTime = 0;
  sameSize = false;
  // Restrictions set through AdjustEncoderParams are dropped as well.
  sizeAllowed = profileAllowed = frameRateAllowed = true;
  profileLimit = publishedProfile = 0;
  profileSettled = false;
  memset(learnedCost, 0, sizeof(learnedCost));
}

bool tCPULoadEncoder::IsMeasured() const {
  return samples.size() >= 10 && samples.back().time - samples.front().time >= 1000;
}

void tCPULoadEncoder::UpdateEncoderStats(uint32_t now) {
  while (!samples.empty() && now - samples.front().time > kLoadWindowMs) samples.pop_front();
  // Settled means that no sample left in the window was made with another profile or codec.
  if (profileLimit != 0) {
    profileSettled = true;
    for (const tEncodeSample& s : samples)
      if (uint32_t(s.profile) != profileLimit || s.codecType != codecType) profileSettled = false;
  }
  double sum = 0;
  for (const tEncodeSample& s : samples) sum += now - s.time <= 3200 ? kRecentWeight : 0.5;
  weightedFrameRate = 0.125 * sum;
  sameSize = true;
  cpuSum = 0;
  pixelSum = 0;
  double cost = 0;
  bool oneProfile = true;
  for (const tEncodeSample& s : samples) {
    if (s.width != samples.front().width || s.height != samples.front().height) sameSize = false;
    if (s.profile != samples.front().profile) oneProfile = false;
    cpuSum += s.cpuUs;
    uint64_t px = s.width * s.height;
    pixelSum += px;
    if (px) cost += double(s.cpuUs) / double(px);
  }
  costPerPixel = samples.empty() ? 0 : cost / double(samples.size());
  // A cost is learned only when the whole window has one profile and one size, as a mix could not
  // be assigned to one slot.
  if (!samples.empty() && oneProfile && sameSize) {
    int p = samples.front().profile;
    if (p >= 0 && p < 10) learnedCost[p][FrameSizeClass(samples.front().width * samples.front().height)] = costPerPixel;
  }
  remoteFrameRateCap = 0;
  if (channel && entry) {
    tAutoLock hold(channel->lock);
    // Load allowed over load per frame a second gives a rate: 0.2 / 0.01 = 20 fps.
    if (entry->remoteRequest != 0 && entry->remoteCost != 0) remoteFrameRateCap = entry->remoteRequest / entry->remoteCost;
  }
  if (frameRateLimit == previousFrameRateLimit) {
    ++unchangedLimitCount;
  } else {
    unchangedLimitCount = 0;
    previousFrameRateLimit = frameRateLimit;
  }
}

int32_t tCPULoadClient::AddRef() {
  tAutoLock hold(lock);
  return ++refs;
}

int32_t tCPULoadClient::Release() {
  int32_t n;
  {
    tAutoLock hold(lock);
    n = --refs;
  }
  // The delete waits until the lock, a member of this object, has been released.
  if (n == 0) delete this;
  return n;
}

void tCPULoadClient::ResetState() {
  decodeSamples.clear();
  frameSamples.clear();
  renderSamples.clear();
  costPerFrame = decodeLoad = weightedFrameRate = renderLoad = 0;
  requestMaximum = requestMinimum = request = 0;
  lastSenderReport = 0;
  loadPerNormalisedFrame = 0;
}

bool tCPULoadClient::IsMeasured() const {
  return frameSamples.size() >= 10 && frameSamples.back().first - frameSamples.front().first >= 2000;
}

void tCPULoadClient::UpdateClientStats(uint32_t now) {
  if (now - lastSenderReport > 10000) requestMaximum = requestMinimum = 0;
  DropOld(decodeSamples, now);
  DropOld(frameSamples, now);
  DropOld(renderSamples, now);
  uint64_t decode = 0, render = 0;
  for (auto& s : decodeSamples) decode += s.second;
  for (auto& s : renderSamples) render += s.second;
  decodeLoad = double(decode) / kLoadWindowUs;
  renderLoad = double(render) / kLoadWindowUs;
  double sum = 0, normalised = 0;
  for (auto& s : frameSamples) {
    sum += now - s.first <= 3200 ? kRecentWeight : 0.5;
    // Each layer step counts fourfold, so layer 2 weighs 16; the cap at 15 keeps the shift at 30
    // bits.
    normalised += double(uint64_t(1) << (2 * (s.second < 16 ? s.second : 15)));
  }
  weightedFrameRate = 0.125 * sum;
  costPerFrame = 0;
  if (weightedFrameRate != 0) {
    costPerFrame = decodeLoad / weightedFrameRate;
    if (!renderSamples.empty()) costPerFrame += renderLoad / double(renderSamples.size());
  }
  // Divides by weighted frames per second: 80 frames of layer 1 weigh 320, or 40 a second, so a
  // load of 0.2 gives 0.005.
  loadPerNormalisedFrame = normalised != 0 ? decodeLoad / (normalised * 1000.0 / 8000.0) : 0;
  if (requestMaximum == 0 || requestMinimum == 0) request = 0;
}

// Figures of all entries lapse together once the channel has had no request for more than 10 s.
void tCPULoadChannel::ExpireChannelRequests(uint32_t now) {
  tAutoLock hold(lock);
  if (now - lastRequestTime > 10000) {
    for (auto& e : encoders) e.second.remoteCost = e.second.remoteRequest = 0;
  }
}
