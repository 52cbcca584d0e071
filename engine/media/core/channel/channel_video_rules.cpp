/*
 * Stateless arithmetic and table lookups behind the video encoder settings: rates are widened to
 * 64 bits for scaling and returned as 32-bit bit/s, and nothing is kept between calls.
 */
#include "engine/media/core/channel/channel_video_rules.h"

#include <strings.h>

#include "engine/media/rtp/packet/rtp_packet_desc.h"

uint32_t VideoFecTotal(uint32_t bitrate, uint8_t k, uint8_t m) {
  if (k == 0 || m == 0) return bitrate;
  // At 1,000,000 bit/s with k = 10 and m = 2 the total is 1,200,000.
  const uint64_t total = uint64_t(bitrate) * (k + m) / k;
  return total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

uint32_t VideoRemoteLimit(uint32_t payload, uint32_t total, const tsVideoRemoteRequest& remote, bool layered,
                          uint32_t channelLimit) {
  uint64_t limit = (remote.mask & kVideoRemoteRate) ? uint64_t(remote.requestBitrate) * 8 : 0;
  const uint64_t share =
      (remote.mask & kVideoRemotePayloadRate) && !layered ? uint64_t(remote.requestPayloadBitrate) * 8 : 0;
  if (channelLimit && (limit == 0 || limit > channelLimit)) limit = channelLimit;
  if (share > 0 && share < payload && payload > 0) {
    // Scales the payload request up to a total with FEC, so it can be compared with the other
    // limit: a share of 400,000 with payload 800,000 and total 1,000,000 allows 500,000, which
    // scales back to 400,000 below.
    const uint64_t allowed = share * total / payload;
    if (allowed > 0) {
      if (limit == 0 || limit > allowed) limit = allowed;
      return limit < total ? uint32_t(limit * payload / total) : payload;
    }
  }
  if (limit > 0 && limit < total) return uint32_t(limit * payload / total);
  return payload;
}

bool VideoCodecVariant(const char* name, int32_t veqProfile, uint32_t optionFlags, uint32_t optionMask,
                       tsVideoCodecVariant* out) {
  static const tsVideoCodecVariant kVariants[2][2] = {
      {{"NORVAN H.264#2", 8}, {"NORVAN H.264#1", 7}},
      {{"NORVAN H.264#4", 10}, {"NORVAN H.264#3", 9}},
  };
  if (!name || strcasecmp(name, "NORVAN H.264") != 0 || !(optionMask & 0x100)) return false;
  if (veqProfile != 3 && veqProfile != 4) return false;
  *out = kVariants[veqProfile - 3][(optionFlags & 0x100) ? 1 : 0];
  return true;
}

uint32_t VideoBaseLayerBitrate(uint32_t layers, uint32_t payloadBytes) {
  uint64_t parts = 1;
  // Three layers make 1 + 3 + 9 = 13 parts, so 65,000 bytes/s leave 40,000 bit/s for the base;
  // fewer than two layers leave one part.
  for (uint32_t i = 1, p = 1; layers >= 2 && i < layers; ++i) {
    p = p * 3;
    parts += p;
  }
  const uint64_t rate = uint64_t(payloadBytes) * 8;
  if (parts > rate) return 0;
  const uint64_t share = rate / parts;
  return uint32_t(share < 20000 ? 20000 : share);
}

bool VideoCodecIsLayered(uint32_t codecType) { return codecType == CT_VIDEO_ZSVC_H264 || codecType == CT_VIDEO_ZSVC_VP8; }
