#include "engine/media/video/avi/h264_config.h"

namespace {

// A count of sets, then each set's 16-bit length and bytes.
bool ReadSets(const uint8_t* b, size_t length, size_t* at, uint32_t count, std::vector<std::vector<uint8_t>>* sets) {
  for (uint32_t i = 0; i < count; ++i) {
    if (length - *at < 2) return false;
    const size_t n = size_t(b[*at]) << 8 | b[*at + 1];
    *at += 2;
    if (n == 0 || length - *at < n) return false;
    sets->emplace_back(b + *at, b + *at + n);
    *at += n;
  }
  return true;
}

}  // namespace

bool H264Config_ReadParameterSets(const uint8_t* b, size_t length, std::vector<std::vector<uint8_t>>* sets) {
  sets->clear();
  // Version, profile, compatibility, level, length size, then the counts.
  if (!b || length < 7 || b[0] != 1) return false;
  size_t at = 6;
  std::vector<std::vector<uint8_t>> found;
  if (!ReadSets(b, length, &at, b[5] & 0x1F, &found)) return false;
  if (at >= length) return false;
  const uint32_t pictureSets = b[at++];
  if (!ReadSets(b, length, &at, pictureSets, &found)) return false;
  sets->swap(found);
  return true;
}

bool H264_HasStartCode(const uint8_t* f, size_t size) {
  if (size >= 4 && f[0] == 0 && f[1] == 0 && f[2] == 0 && f[3] == 1) return true;
  return size >= 3 && f[0] == 0 && f[1] == 0 && f[2] == 1;
}

bool H264_LengthsToStartCodes(uint8_t* f, size_t size) {
  if (!f || size < 4) return false;
  // The whole walk first: nothing changes in a frame that does not add up.
  for (size_t at = 0; at < size;) {
    if (size - at < 4) return false;
    const size_t n = size_t(f[at]) << 24 | size_t(f[at + 1]) << 16 | size_t(f[at + 2]) << 8 | f[at + 3];
    if (n > size - at - 4) return false;
    at += 4 + n;
  }
  for (size_t at = 0; at < size;) {
    const size_t n = size_t(f[at]) << 24 | size_t(f[at + 1]) << 16 | size_t(f[at + 2]) << 8 | f[at + 3];
    f[at] = f[at + 1] = f[at + 2] = 0;
    f[at + 3] = 1;
    at += 4 + n;
  }
  return true;
}
