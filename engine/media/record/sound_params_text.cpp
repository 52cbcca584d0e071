/*
 * Turns a play-sound request into one line of text. Each part is added only when its flag is set,
 * so fields the caller did not flag are not read. The parts after the source bring their own
 * separator, so a request without a source starts with "; ".
 */
#include "engine/media/record/sound_params_text.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

namespace {

enum : uint32_t { kPcmFile = 0, kPcmMemory = 1, kBinFile = 0x10000, kBinMemory = 0x10001, kWaveFile = 0x20000 };

// Appends to a text clamped to its buffer.
struct tText {
  char* buffer;
  uint32_t size, length;
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (length + 1 >= size) return;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buffer + length, size - length, format, args);
    va_end(args);
    // A cut text counts as size - 1 characters, and later calls then add nothing: with size 8 and
    // 5 characters present, adding 6 keeps 2.
    if (n > 0) length = uint32_t(n) >= size - length ? size - 1 : length + uint32_t(n);
  }
};

// The gain as an integer; values no integer holds are clamped, NaN is 0.
int32_t GainInteger(float gain) {
  if (isnan(gain)) return 0;
  // The constant rounds up to 2147483648 as a float, so whatever passes both range tests fits the
  // integer; converting a larger value would be undefined. Fractions are dropped: 1.9 gives 1.
  if (gain >= 2147483647.0f) return INT32_MAX;
  if (gain <= -2147483648.0f) return INT32_MIN;
  return int32_t(gain);
}

}  // namespace

char* PlaySoundParams_ToString(const tsPlaySoundParams* p, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = 0;
  if (!p) return buffer;
  tText t{buffer, size, 0};
  const uint32_t f = p->flags;
  if (f & 0x40) {
    // An unflagged or null path prints as empty quotes, since %s needs a string.
    const char* path = (f & 0x80) && p->path ? p->path : "";
    const bool callbacks = (f & 0x200) != 0;
    void* user = callbacks ? p->user : nullptr;
    void* read = callbacks ? reinterpret_cast<void*>(p->read) : nullptr;
    switch (p->sourceType) {
      case kPcmFile: t.Add("pcm='%s'", path); break;
      case kBinFile: t.Add("bin='%s'", path); break;
      case kWaveFile: t.Add("wave='%s'", path); break;
      case kPcmMemory: t.Add("pcm=%p:%p", user, read); break;
      case kBinMemory: t.Add("bin=%p:%p", user, read); break;
      default: t.Add("st=%u", p->sourceType); break;
    }
  }
  if (f & 0x10) {
    void* target = reinterpret_cast<void*>(uintptr_t(p->target));
    switch (p->to) {
      case 0: t.Add("; to=none"); break;
      case 1: t.Add("; to=all"); break;
      case 2: t.Add("; to=ch:%p", target); break;
      case 3: t.Add("; to=gr:%p", target); break;
      default: t.Add("; to=%u", p->to); break;
    }
  }
  if (f & 0x1) t.Add("; freq=%u", p->freq);
  if (f & 0x2) t.Add("; gain=%u", uint32_t(GainInteger(p->gain)));
  if (f & 0x4) t.Add("; pause=%u", unsigned(p->pause));
  if (f & 0x8) t.Add("; speak=%u", unsigned(p->speak));
  if (f & 0x20) t.Add("; mmute=%u", unsigned(p->mmute));
  if (f & 0x100) t.Add("; loop=%u", unsigned(p->loop));
  return buffer;
}
