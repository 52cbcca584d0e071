#pragma once

// The rules of the video channel's encoder settings: the codec variant a
// name and quality profile select, the bit rate kept inside the remote
// side's requests and the FEC share, and the base-layer rate of layered
// codecs.

#include <stdint.h>

// The remote participant's requests (rates in bytes per second).
struct tsVideoRemoteRequest {
  uint32_t mask = 0;
  uint32_t requestBitrate = 0;         // mask 0x200000
  uint32_t requestPayloadBitrate = 0;  // mask 0x400000
};
enum : uint32_t { kVideoRemoteState = 0x2, kVideoRemoteLayers = 0x20000, kVideoRemoteRate = 0x200000,
                  kVideoRemotePayloadRate = 0x400000 };

// The payload rate with k data and m parity packets per group added.
uint32_t VideoFecTotal(uint32_t bitrate, uint8_t k, uint8_t m);

// The payload rate B (total T with FEC) kept inside the remote side's
// requests and the channel's own limit (bit/s, 0: none); the request payload
// rate counts only for codecs without layers.
uint32_t VideoRemoteLimit(uint32_t payload, uint32_t total, const tsVideoRemoteRequest& remote, bool layered,
                          uint32_t channelLimit);

// The variant "NORVAN H.264" names for quality profiles 3 and 4 and option
// bit 0x100, with its rate-search profile; false (name kept) otherwise.
struct tsVideoCodecVariant {
  const char* name;
  uint32_t arsProfile;
};
bool VideoCodecVariant(const char* name, int32_t veqProfile, uint32_t optionFlags, uint32_t optionMask,
                       tsVideoCodecVariant* out);

// The base layer's rate for n layers from the remote payload rate (bytes/s):
// an equal share of 1 + 3 + 9 + ... parts, at least 20000 bit/s, 0 when the
// rate is below one bit per part.
uint32_t VideoBaseLayerBitrate(uint32_t layers, uint32_t payloadBytes);

// Codec types of layered codecs.
bool VideoCodecIsLayered(uint32_t codecType);
