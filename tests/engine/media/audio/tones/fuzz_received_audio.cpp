// Received audio from the network reaches the DTMF detector and the loss
// concealment: any rate, any block length, any samples, lost or not.
// Byte 0: rate index; byte 1: block count hint; then 16-bit samples.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "engine/media/audio/plc/g711_plc.h"
#include "engine/media/audio/tones/dtmf_detector.h"

namespace {
void OnDigit(void*, int, int, int64_t) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t rate = data[0] % 15;  // indices 0..13 and one past
  const size_t blocks = 1 + data[1] % 8;
  std::vector<int16_t> samples((size - 2) / 2);
  if (!samples.empty()) memcpy(samples.data(), data + 2, samples.size() * 2);

  static std::vector<uint8_t> memory(DtmfDetector_GetSize() + 16);
  void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t(15));
  DtmfDetectorCallbackRecord rec = {OnDigit, nullptr, uint8_t(data[1] & 0x80 ? 1 : 0)};
  DtmfDetector* d = DtmfDetector_Init(aligned, &rec);
  if (d) {
    const size_t step = samples.size() / blocks + 1;
    for (size_t at = 0; at < samples.size(); at += step) {
      size_t n = samples.size() - at < step ? samples.size() - at : step;
      DtmfDetector_Process(d, rate, samples.data() + at, n, int64_t(at));
    }
    DtmfDetector_Clear(d);
  }

  G711Plc_State plc;
  const bool wide = data[1] & 0x40;
  G711Plc_Init(&plc, 160, wide ? 1 : 0);
  const size_t frame = wide ? 160 : 80;
  int16_t buf[160];
  size_t bit = 0;
  for (size_t at = 0; at + frame <= samples.size(); at += frame, ++bit) {
    memcpy(buf, samples.data() + at, frame * 2);
    if (data[(bit % (size - 1)) + 1] & 1) G711Plc_Conceal(&plc, buf);
    else G711Plc_AddHistory(&plc, buf);
  }
  return 0;
}
