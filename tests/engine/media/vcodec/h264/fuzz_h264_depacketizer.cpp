// Arbitrary RTP payloads through the H.264 depacketizer, the sequence-aware
// assembler and the parameter-set probe.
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
  std::vector<uint8_t> frame;
  // Records: 2-byte length, 1-byte sequence step, then the payload.
  size_t off = 0;
  uint16_t seq = 0;
  uint64_t now = 0;
  while (off + 3 <= size) {
    size_t n = (size_t(data[off]) << 8 | data[off + 1]) % 1600;
    seq = uint16_t(seq + (data[off + 2] & 7) - 2);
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
    a.Push(seq, 0, p, n, now += 10);
    off += n;
  }
  a.Flush(now);
  int32_t w, h;
  vcProbeH264CroppedSize(frame.data(), uint32_t(frame.size()), &w, &h);
  vcProbeH264CroppedSize(data, uint32_t(size), &w, &h);
  D.Destroy(d);
  return 0;
}
