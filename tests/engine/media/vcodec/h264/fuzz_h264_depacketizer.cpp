// Arbitrary RTP payloads through the H.264 depacketizer, the sequence-aware
// assembler, the access-unit assembly and the parameter-set probe.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "engine/media/vcodec/h264/h264_nal_assembler.h"
#include "engine/media/vcodec/h264/h264_rtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const NORVAN_VC_SDepacketizerOps& D = kH264DepacketizerOps;
  void* d = D.Create();
  H264NalAssembler a([](const uint8_t* nal, size_t n, uint32_t) {
    int32_t w, h;
    vcProbeH264CroppedSize(nal, uint32_t(n), &w, &h);
  });
  H264FrameAssembler units;
  std::vector<uint8_t> frame, unit;
  uint32_t unitTs = 0;
  // Records: 2-byte length, 1-byte sequence step (bits 0-2), marker (bit 3),
  // timestamp step (bit 4) and arrival step (bits 5-7), then the payload.
  size_t off = 0;
  uint16_t seq = 0;
  uint64_t now = 0;
  int32_t w, h;
  while (off + 3 <= size) {
    size_t n = (size_t(data[off]) << 8 | data[off + 1]) % 1600;
    const uint8_t c = data[off + 2];
    seq = uint16_t(seq + (c & 7) - 2);
    const bool marker = c & 8;
    const uint32_t ts = (c & 16) ? 3000u * seq : 0u;
    now += 10 + 100u * (c >> 5);
    off += 3;
    if (n > size - off) n = size - off;
    const uint8_t* p = data + off;
    uint32_t bound = D.GetOutputSize(d, p, uint32_t(n), 0);
    if (bound) {
      std::vector<uint8_t> out(bound);
      uint32_t written = bound;
      if (D.Depacketize(d, out.data(), p, &written, uint32_t(n), 0) && written <= bound)
        frame.insert(frame.end(), out.begin(), out.begin() + written);
    }
    a.Push(seq, 0, p, n, now, marker);
    units.Push(seq, ts, marker, p, n, now);
    while (units.Pop(&unit, &unitTs)) vcProbeH264CroppedSize(unit.data(), uint32_t(unit.size()), &w, &h);
    off += n;
  }
  a.Flush(now);
  vcProbeH264CroppedSize(frame.data(), uint32_t(frame.size()), &w, &h);
  vcProbeH264CroppedSize(data, uint32_t(size), &w, &h);
  D.Destroy(d);
  return 0;
}
