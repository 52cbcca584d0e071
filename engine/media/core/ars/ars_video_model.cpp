/*
 * Maps a bit rate to a frame rate and a picture size through per-codec curves drawn for one
 * reference size. Rates for other sizes are scaled to the reference before the lookup, and the
 * usable rate is scaled back afterwards. SetCodec selects the curve and caches the scale that
 * FrameRateFor reads; ChooseSize runs the relation backwards to find the side a rate can pay for,
 * then fits the result to the codec. The fitting and snapping helpers work on sizes alone.
 */
#include "engine/media/core/ars/ars_video_model.h"

#include <math.h>

#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {

// Each point is a bit rate and a frame rate x 1000. Rates must rise strictly, since the lookup
// divides by their difference, and frame rates must not fall, since it subtracts them unsigned.
const tsArsVideoRatePoint kH263Plus[] = {{2000, 1000}, {26250, 1000}, {450000, 20000}, {825000, 30000},
                                         {1320000, 30000}};
const tsArsVideoRatePoint kH264A[] = {{2000, 1000}, {15000, 1000}, {420000, 30000}, {1320000, 30000}};
const tsArsVideoRatePoint kH264B[] = {{2000, 1000}, {12750, 1000}, {357000, 30000}, {1320000, 30000}};
const tsArsVideoRatePoint kVp8[] = {{2000, 1000}, {18750, 1000}, {487500, 30000}, {1320000, 30000}};

const tsArsVideoTable kTableH263Plus = {kH263Plus, sizeof kH263Plus / sizeof kH263Plus[0]};
const tsArsVideoTable kTableH264A = {kH264A, sizeof kH264A / sizeof kH264A[0]};
const tsArsVideoTable kTableH264B = {kH264B, sizeof kH264B / sizeof kH264B[0]};
const tsArsVideoTable kTableVp8 = {kVp8, sizeof kVp8 / sizeof kVp8[0]};

// Square root of the picture area against the least frame rate x 1000.
struct tLadderStep {
  uint32_t side;
  uint32_t fps;
};
const tLadderStep kLadder[] = {{120, 2000}, {277, 6000}, {554, 15000}, {960, 20000}, {1440, 30000}};
constexpr size_t kLadderSteps = sizeof kLadder / sizeof kLadder[0];

constexpr uint32_t kReferenceArea = tArsVideoModel::kReferenceWidth * tArsVideoModel::kReferenceHeight;

bool IsLayered(uint32_t type) { return type == CT_VIDEO_ZSVC_H264 || type == CT_VIDEO_ZSVC_VP8; }

// With step 16, 100 becomes 112 when rounding up and 96 when rounding down.
uint32_t Round(uint32_t v, uint32_t step, bool up) {
  return up ? (v + step - 1) / step * step : v / step * step;
}

// The rate the table asks for a frame rate (the lowest rate reaching it).
double RateForFps(const tsArsVideoTable& t, uint32_t fps) {
  const tsArsVideoRatePoint* p = t.points;
  if (fps <= p[0].fps) return p[0].rate;
  for (size_t i = 1; i < t.count; ++i) {
    // Stopping at the first point that reaches fps picks the start of a flat stretch: 30000 in
    // kH264A gives 420000, not 1320000. It also keeps the divisor above zero, because fps is then
    // greater than the previous point's.
    if (fps > p[i].fps) continue;
    return p[i - 1].rate + double(fps - p[i - 1].fps) * (double(p[i].rate) - p[i - 1].rate) / (p[i].fps - p[i - 1].fps);
  }
  return p[t.count - 1].rate;
}

}  // namespace

const tsArsVideoTable* tArsVideoModel::TableFor(uint32_t codecType, uint32_t profile) {
  // The mask drops bits 8-15 and 24-31, so 0x40104 is looked up as 0x40004.
  switch (codecType & 0xFF00FFu) {
    case CT_VIDEO_N263:
      return &kTableH263Plus;
    case CT_VIDEO_N264:
    case CT_VIDEO_ZSVC_H264:
      if (profile == 1 || profile == 3) return &kTableH264A;
      if (profile == 4) return &kTableH264B;
      return &kTableH263Plus;
    case CT_VIDEO_VP8:
    case CT_VIDEO_ZSVC_VP8:
      return &kTableVp8;
    default:
      return nullptr;
  }
}

float tArsVideoModel::ScaleFor(uint32_t codecType, tsArsVideoSize size) {
  if (size.Empty()) return 1.0f;
  // The scale follows the side, not the area: at twice the reference width and height it is 0.5,
  // so 400000 bit/s reads the curve at 200000. A layered type reads it 10% lower still.
  float s = sqrtf(float(kReferenceArea) / float(uint64_t(size.width) * size.height));
  if (IsLayered(codecType)) s *= 0.9f;
  return s;
}

// Every check comes before the first assignment, so a refused call leaves the model as it was.
// Type 0 resets it and succeeds.
bool tArsVideoModel::SetCodec(uint32_t codecType, uint32_t profile, tsArsVideoSize size) {
  const bool given = !size.Empty();
  if (codecType == 0) {
    *this = tArsVideoModel();
    return true;
  }
  tsArsVideoSize fitted;
  // A given size must already suit the codec: where sides must be even, a width of 641 is refused
  // rather than trimmed.
  if (given && !FitFrameSizeToCodec(codecType, size, &fitted, false)) return false;
  const tsArsVideoTable* table = m_table;
  if (codecType != m_codecType || profile != m_profile || !m_table) {
    table = TableFor(codecType, profile);
    if (!table) return false;
  }
  // A new table starts from the reference size unless one is given; the
  // type is kept even when the table stays, for its scale and its sizes.
  if (given)
    m_size = size;
  else if (table != m_table)
    m_size = {kReferenceWidth, kReferenceHeight};
  m_codecType = codecType;
  m_profile = profile;
  m_table = table;
  // Both factors depend on m_codecType and m_size and must be recomputed whenever either changes.
  m_scale = ScaleFor(m_codecType, m_size);
  m_inverse = 1.0f / m_scale;
  return true;
}

namespace {

uint32_t FrameRateAt(const tsArsVideoTable* table, float scale, float inverse, uint32_t rate, uint32_t* usable) {
  *usable = 0;
  if (!table || table->count == 0) return 0;
  const tsArsVideoRatePoint* p = table->points;
  const size_t n = table->count;
  const uint32_t r = uint32_t(double(rate) * double(scale));
  // Below the curve the usable rate is that of the first point and may exceed the rate asked for:
  // at scale 0.5 a first point of 2000 gives 4000.
  if (n == 1 || r <= p[0].rate) {
    *usable = uint32_t(double(p[0].rate) * double(inverse));
    return p[0].fps;
  }
  // Above the curve more bits bring nothing: at scale 0.5 a last point of 1320000 caps the usable
  // rate at 2640000.
  if (r > p[n - 1].rate) {
    *usable = uint32_t(double(p[n - 1].rate) * double(inverse));
    return p[n - 1].fps;
  }
  // The check above guarantees that the scan ends inside the table. For kH264A at scale 0.5, a
  // rate of 100000 gives r = 50000 and 1000 + 35000 * 29000 / 405000 = 3506, about 3.5 fps.
  size_t i = 1;
  while (r > p[i].rate) ++i;
  *usable = rate;
  return p[i - 1].fps +
         uint32_t(uint64_t(r - p[i - 1].rate) * (p[i].fps - p[i - 1].fps) / (p[i].rate - p[i - 1].rate));
}

}  // namespace

uint32_t tArsVideoModel::FrameRateFor(uint32_t rate, tsArsVideoSize size, uint32_t* usable) const {
  *usable = 0;
  if (size.Empty()) return 0;
  // Uses a scale for the passed size, so sizes can be tried without changing the model.
  const float scale = ScaleFor(m_codecType, size);
  return FrameRateAt(m_table, scale, 1.0f / scale, rate, usable);
}

uint32_t tArsVideoModel::FrameRateFor(uint32_t rate, uint32_t* usable) const {
  *usable = 0;
  if (m_size.Empty()) return 0;
  return FrameRateAt(m_table, m_scale, m_inverse, rate, usable);
}

uint32_t tArsVideoModel::ChooseSize(uint32_t rate, tsArsVideoSize* size, uint32_t* usable) const {
  *usable = 0;
  if (!m_table || m_table->count < 2) return 0;
  const uint32_t lowest = m_table->points[0].fps;
  // Skips ladder steps that ask for less than the curve's lowest frame rate. Entries of needed
  // below first stay unset, so later loops must not go under it.
  const size_t first = lowest < 6000 ? 0 : lowest < 15000 ? 1 : lowest < 20000 ? 2 : 3;
  const double referenceSide = sqrt(double(kReferenceArea));
  double needed[kLadderSteps];
  for (size_t i = first; i < kLadderSteps; ++i)
    needed[i] = RateForFps(*m_table, kLadder[i].fps) * kLadder[i].side / referenceSide;
  // Stays at the lowest step when the rate cannot pay for any.
  double side = kLadder[first].side;
  if (rate >= needed[kLadderSteps - 1]) {
    side = kLadder[kLadderSteps - 1].side;
  } else {
    // Walks down to the highest affordable step and interpolates towards the next. If 277 needs
    // 200000 and 554 needs 400000, a rate of 300000 gives a side of 415.5.
    for (size_t i = kLadderSteps - 1; i-- > first;) {
      if (needed[i] > rate) continue;
      side = kLadder[i].side;
      if (needed[i + 1] > needed[i])
        side += (rate - needed[i]) * (double(kLadder[i + 1].side) - kLadder[i].side) / (needed[i + 1] - needed[i]);
      break;
    }
  }
  tsArsVideoSize s = size->Empty() ? m_size : *size;
  const double area = double(s.width) * s.height;
  // The picture is only shrunk here, keeping its proportions: 1280x720 with side 480 gives f = 480
  // / 960 and 640x360.
  if (side * side < area) {
    const double f = side / sqrt(area);
    s.width = uint32_t(s.width * f);
    s.height = uint32_t(s.height * f);
  }
  FitFrameSizeToCodec(m_codecType, s, &s, false);
  *size = s;
  // Computed from the fitted size, so the frame rate matches the picture actually returned.
  return FrameRateFor(rate, s, usable);
}

// Returns true only when the input already suits the codec; the fitted size goes to out, which may
// be null. A type without a branch passes unchanged.
bool tArsVideoModel::FitFrameSizeToCodec(uint32_t type, tsArsVideoSize in, tsArsVideoSize* out, bool up) {
  const uint64_t w = in.width, h = in.height;
  tsArsVideoSize r = in;
  auto set = [&r](uint32_t a, uint32_t b) { r = {a, b}; };
  // Only five sizes exist for this type, so up has no effect: 640x480 becomes 352x288, and
  // anything too small for the others becomes 128x96.
  if (type == CT_VIDEO_N263_RFC2190) {
    if (w >= 1408 && h >= 1152)
      set(1408, 1152);
    else if (w < 704) {
      if (w >= 352)
        h >= 288 ? set(352, 288) : h >= 144 ? set(176, 144) : set(128, 96);
      else if (w >= 176)
        h >= 144 ? set(176, 144) : set(128, 96);
      else
        set(128, 96);
    } else {
      h >= 576 ? set(704, 576) : h >= 288 ? set(352, 288) : h >= 144 ? set(176, 144) : set(128, 96);
    }
  } else if (type == CT_VIDEO_N263) {
    if (w <= 2048 && h <= 1152)
      set(Round(uint32_t(w), 16, up), Round(uint32_t(h), 16, up));
    else if (h * 2048 < w * 1152)
      set(2048, Round(uint32_t(h * 2048 / w), 16, up));
    else
      set(Round(uint32_t(w * 1152 / h), 16, up), 1152);
  } else if ((type & 0xFF00FFu) == CT_VIDEO_N264 || type == CT_VIDEO_VP8 || type == CT_VIDEO_ZSVC_H264 ||
             type == CT_VIDEO_ZSVC_VP8 || type == 0x40014) {
    // Oversized pictures are scaled first and made even afterwards: 5120x2160 becomes 4096x1728.
    if (w > 4096 || h > 2304) {
      if (h * 4096 < w * 2304)
        set(4096, uint32_t(h * 4096 / w));
      else
        set(uint32_t(w * 2304 / h), 2304);
    }
    set(Round(r.width, 2, up), Round(r.height, 2, up));
  } else if (type == CT_VIDEO_NMPEG4) {
    if (w <= 4096 && h <= 4096)
      set(Round(uint32_t(w), 16, up), Round(uint32_t(h), 16, up));
    else if (h < w)
      set(4096, Round(uint32_t(h * 4096 / w), 16, up));
    else
      set(Round(uint32_t(w * 4096 / h), 16, up), 4096);
  }
  if (out) *out = r;
  return r == in;
}

bool tArsVideoModel::SnapSmallSize(tsArsVideoSize* size) {
  const uint64_t a = uint64_t(size->width) * size->height;
  // Pictures with exactly one of these areas are left alone, whatever their proportions.
  if (a == 14400 || a == 34560 || a == 101376) return false;
  const uint32_t side = a <= 34559 ? 160 : a <= 101375 ? 240 : 352;
  // The longer side takes the chosen length and the other follows: 320x240 has area 76800, so it
  // becomes 240x180, and 240x320 becomes 180x240. Only this branch can meet a zero divisor, when
  // both sides are 0, hence its test.
  if (size->width >= size->height) {
    size->height = size->width ? uint32_t(uint64_t(size->height) * side / size->width) : 0;
    size->width = side;
  } else {
    size->width = uint32_t(uint64_t(size->width) * side / size->height);
    size->height = side;
  }
  return true;
}
