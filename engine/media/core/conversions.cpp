/*
 * Translates values between the C interface's numbering and the engine's own. Enumerations go
 * through small pair tables that one search reads in either direction; parameter records are
 * copied field by field under a mask that says which fields count. No state is kept between calls,
 * and results go to storage the caller supplies. The video encoder pair is not symmetric: the
 * inbound call merges into a record the caller has already prepared, while the outbound call also
 * rebuilds option flags from the profile.
 */
#include "engine/media/core/conversions.h"

#include <stdio.h>

namespace {

struct tPair {
  uint32_t a, b;
};

// Linear search in which `reverse` swaps the column searched and the column answered. On a miss
// *out is left untouched, so callers must test the result before using it.
bool Map(const tPair* pairs, int n, uint32_t in, uint32_t* out, bool reverse) {
  for (int i = 0; i < n; ++i) {
    uint32_t from = reverse ? pairs[i].b : pairs[i].a;
    if (from == in) {
      *out = reverse ? pairs[i].a : pairs[i].b;
      return true;
    }
  }
  return false;
}

// Columns are {interface value, engine value}. The numbers cross over: interface 8 becomes engine
// 6, while interface 6 becomes engine 7, so an untranslated value can pass for a different valid
// one.
const tPair kInterfaces[] = {{1, 1}, {2, 3}, {4, 4}, {5, 5}, {6, 7}, {8, 6}};
const tPair kAecModes[] = {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {16, 16}};
const tPair kEchoPaths[] = {{0, 128}, {1, 256}};

}  // namespace

// The count passed here must match the table's length; a row added to a table needs its count
// raised in both directions.
bool AudioInterfaceType_FromApi(uint32_t api, uint32_t* internal) { return Map(kInterfaces, 6, api, internal, false); }
bool AudioInterfaceType_ToApi(uint32_t internal, uint32_t* api) { return Map(kInterfaces, 6, internal, api, true); }
bool AecMode_FromApi(uint32_t api, uint32_t* internal) { return Map(kAecModes, 5, api, internal, false); }
bool AecMode_ToApi(uint32_t internal, uint32_t* api) { return Map(kAecModes, 5, internal, api, true); }
bool EchoPath_FromApi(uint32_t api, uint32_t* internal) { return Map(kEchoPaths, 2, api, internal, false); }
bool EchoPath_ToApi(uint32_t internal, uint32_t* api) { return Map(kEchoPaths, 2, internal, api, true); }

bool ControlDirection_Check(uint32_t in, uint32_t* out) {
  if (in != 1 && in != 2) return false;
  *out = in;
  return true;
}

bool ThreeState_Check(uint32_t in, uint32_t* out) {
  if (in > 2) return false;
  *out = in;
  return true;
}

bool SampleRateCode_Check(uint32_t in, uint32_t* out) {
  bool ok = in >= 1 && in <= 13;
  *out = ok ? in : 0;
  return ok;
}

bool FECParams_Convert(const _HX_tFECParams* in, _HX_tFECParams* out) {
  if (in->media >= 16 || in->fec >= 9) return false;
  *out = *in;
  return true;
}

bool LogLevel_Convert(uint32_t in, uint32_t* out) {
  *out = in;
  return true;
}

// Swapping two bits is its own inverse, so the same call serves both directions: 1 gives 2, 2
// gives 1, and 5 gives 6.
uint32_t CodecOptionBits_Convert(uint32_t bits) { return ((bits & 1) << 1) | ((bits & 2) >> 1) | (bits & 4); }

bool AlarmParams_FromApi(const _HX_tAlarmParams* in, tsAlarmParams* out) {
  const uint32_t values[3] = {in->silenceMs, in->limit2, in->limit3};
  // The 64-bit target keeps -1 distinct from every 32-bit threshold, 0xFFFFFFFF included.
  for (int i = 0; i < 3; ++i) out->values[i] = (in->mask & (1u << i)) ? int64_t(values[i]) : -1;
  return true;
}

bool AlarmParams_ToApi(const tsAlarmParams* in, _HX_tAlarmParams* out) {
  uint32_t* values[3] = {&out->silenceMs, &out->limit2, &out->limit3};
  out->mask = 0;
  for (int i = 0; i < 3; ++i) {
    if (in->values[i] != -1) {
      out->mask |= 1u << i;
      *values[i] = uint32_t(in->values[i]);
    } else {
      *values[i] = 0;
    }
  }
  return true;
}

// out->mask selects the fields and in->mask is not read, so the caller sets out->mask first.
// out->VEQProfile must also hold the profile in force, since it is compared below.
bool VideoEncoderParams_FromApi(const _HXVideo_tEncoderParams* in, tsVideoEncoderParams* out) {
  uint32_t& m = out->mask;
  if (m & 4) {
    out->bitrate = in->bitrate;
    if (in->bitrate == 0) m &= ~4u;
  }
  if (m & 0x80) {
    out->quantiser = in->quantiser;
    if (in->quantiser == -1) m &= ~0x80u;
  }
  if (m & 2) {
    // The rate becomes a fraction over 1000, cut to whole thousandths: 12.5 gives 12500/1000.
    out->rateNum = uint32_t(in->frameRate * 1000.0f);
    out->rateDen = 1000;
    if (in->frameRate == 0.0f) m &= ~2u;
  }
  if (m & 8) out->keyInterval = in->keyInterval;
  if (m & 0x10) {
    out->width = in->width;
    out->height = in->height;
    if (!in->width || !in->height) m &= ~0x10u;
  }
  int32_t previous = out->VEQProfile;
  if (m & 0x20000) out->VEQProfile = in->VEQProfile;
  if (m & 1) {
    out->flags = in->optionFlags;
    out->flagMask = in->optionMask;
    if (in->optionMask & 0x21) {
      out->flagMask &= ~0x21u;
      if (m & 0x20000) {
        int32_t derived;
        if ((in->optionMask & 1) && (in->optionFlags & 1))
          derived = 2;
        else if (in->optionMask & 0x20)
          derived = (in->optionFlags & 0x20) ? 1 : 3;
        else
          derived = 3;
        // An explicitly changed profile wins over the option flags. With previous and incoming
        // profile both 1, optionMask 0x21 and optionFlags 1, the derived value 2 replaces it; an
        // incoming 3 would stay.
        if (in->VEQProfile == previous && in->VEQProfile != derived) out->VEQProfile = derived;
      }
    }
  }
  if (m & 0x800) out->VEQFactor = in->VEQFactor;
  return true;
}

bool VideoEncoderParams_ToApi(const tsVideoEncoderParams* in, _HXVideo_tEncoderParams* out) {
  uint32_t m = in->mask;
  if (m & 4) out->bitrate = in->bitrate;
  if (m & 0x80) out->quantiser = in->quantiser;
  if (m & 8) out->keyInterval = in->keyInterval;
  if (m & 0x10) {
    out->width = in->width;
    out->height = in->height;
  }
  if (m & 0x20000) out->VEQProfile = in->VEQProfile;
  if (m & 0x800) out->VEQFactor = in->VEQFactor;
  if (m & 2) out->frameRate = in->rateDen ? float(in->rateNum) / float(in->rateDen) : 0.0f;
  if (m & 1) {
    out->optionFlags = in->flags;
    out->optionMask = in->flagMask;
    if (m & 0x20000) {
      // Bits 1 and 0x20 are rebuilt from the profile: under mask 0x21, profile 2 gives 1, profile
      // 1 gives 0x20, and others give neither.
      out->optionFlags &= ~(out->optionMask & 0x21u);
      if (in->VEQProfile == 2 && (out->optionMask & 1)) out->optionFlags |= 1;
      if (in->VEQProfile == 1 && (out->optionMask & 0x20)) out->optionFlags |= 0x20;
    } else {
      out->optionMask &= ~0x21u;
    }
  }
  out->mask = m;
  return (m & (1 | 2 | 4 | 8 | 0x10 | 0x80 | 0x20000)) != 0;
}

uint32_t RenderPeriodMs(float maxFrameRate) {
  // Also keeps zero and negative rates out of the division. Later limits hold the period to
  // 20..500 ms: 30 gives 33, while 60 gives 16, raised to 20.
  if (maxFrameRate < 1.0f) return 500;
  uint32_t period = uint32_t(1000.0f / maxFrameRate);
  if (period < 20) period = 20;
  if (period > 500) period = 500;
  return period;
}

uint32_t ImageRowPitch(uint32_t format, uint32_t width) {
  switch (format) {
    case 1:
    case 3:
      // Rounds three bytes per pixel up to a multiple of four: width 5 needs 15 bytes and gets 16.
      return (width * 3 + 3) & ~3u;
    case 2:
    case 4:
      return width * 4;
    case 5:
    case 6:
      return width * 2;
    default:
      return width;
  }
}

const char* FECParams_ToString(const _HX_tFECParams* p, char* buffer, uint32_t size) {
  if (!p->media || !p->fec)
    snprintf(buffer, size, "none");
  else
    snprintf(buffer, size, "%u+%u%s", unsigned(p->media), unsigned(p->fec), p->interleaved ? ",i" : "");
  return buffer;
}
