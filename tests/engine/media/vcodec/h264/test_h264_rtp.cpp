// H.264 payloader, depacketizer and the parameter-set size probe.
#include <gtest/gtest.h>

#include <vector>

#include "engine/media/vcodec/h264/h264_rtp.h"
#include "tests/engine/media/vcodec/rtp_capture.h"

namespace {

const NORVAN_VC_SPacketizerOps& P = kH264PacketizerOps;
const NORVAN_VC_SDepacketizerOps& D = kH264DepacketizerOps;

// Owns one payloader handle and the capture it writes to. The handle keeps the address of cap, so
// an object of this type must stay where it was built for as long as the handle lives.
struct Payloader {
  PacketCapture cap;
  void* p;
  Payloader(uint32_t max, uint32_t flags) { p = P.Create(PacketCapture::Callback, &cap, max, flags); }
  ~Payloader() { P.Destroy(p); }
  std::vector<uint32_t> Sizes() const {
    std::vector<uint32_t> s;
    for (auto& k : cap.packets) s.push_back(uint32_t(k.data.size()));
    return s;
  }
};

// The maximum may not exceed 1500 and a callback is required. A maximum of 0 is refused with flags
// 0 but accepted with 0x80000, the flag under which slices are not cut to the maximum.
TEST(H264Payloader, CreateRefusesBadArguments) {
  PacketCapture cap;
  EXPECT_EQ(P.Create(PacketCapture::Callback, &cap, 1501, 0), nullptr);
  EXPECT_EQ(P.Create(nullptr, &cap, 1200, 0), nullptr);
  EXPECT_EQ(P.Create(PacketCapture::Callback, &cap, 0, 0), nullptr);
  void* p = P.Create(PacketCapture::Callback, &cap, 0, 0x80000);
  EXPECT_NE(p, nullptr);
  P.Destroy(p);
}

TEST(H264Payloader, AggregatesParameterSetsAndFragmentsTheSlice) {
  const auto sps = Nal(0x67, 10), pps = Nal(0x68, 4), idr = Nal(0x65, 5000);
  const auto frame = AnnexB({sps, pps, idr});
  // The STAP-A takes 1 header byte plus 2 + 10 and 2 + 4 for the parameter sets, 19 in all. The
  // slice loses its own header byte, leaving 4999 bytes, and each fragment carries 1400 - 2 = 1398
  // of them: three full ones take 4194, and the remaining 805 make a packet of 807.
  struct Case {
    uint32_t flags;
    std::vector<uint32_t> sizes;
  } cases[] = {
      {0x40000, {19, 1400, 1400, 1400, 807}},
      {0, {10, 4, 1400, 1400, 1400, 807}},
  };
  for (const Case& c : cases) {
    Payloader pl(1400, c.flags);
    ASSERT_EQ(P.Packetize(pl.p, frame.data(), uint32_t(frame.size()), 9000, 1), 1);
    ASSERT_EQ(pl.Sizes(), c.sizes) << c.flags;
    const auto& pk = pl.cap.packets;
    for (size_t i = 0; i < pk.size(); ++i) {
      EXPECT_EQ(pk[i].sequence, i);
      EXPECT_EQ(pk[i].timestamp, 9000u);
      EXPECT_EQ(pk[i].marker, i + 1 == pk.size() ? 1u : 0u);
    }
    // The slice fills the last four packets in both cases, so this is its start fragment whether
    // one aggregate (index 1) or two single units (index 2) came before it.
    size_t fu = pk.size() - 4;
    // The first byte keeps the top three bits of 0x65 and puts in type 28, giving 0x7C. The second
    // holds the start bit 0x80, the end bit 0x40 and the real type 5; a middle fragment has
    // neither bit.
    EXPECT_EQ(pk[fu].data[0], (0x65 & 0xE0) | 28);
    EXPECT_EQ(pk[fu].data[1], 0x80 | 5);
    EXPECT_EQ(pk[fu + 1].data[1], 5);
    EXPECT_EQ(pk.back().data[1], 0x40 | 5);
    if (c.flags) {
      // STAP-A: F/NRI of the first unit, then two length-prefixed units.
      const auto& s = pk[0].data;
      EXPECT_EQ(s[0], (0x67 & 0xE0) | 24);
      EXPECT_EQ((s[1] << 8) | s[2], 10);
      // Byte 0 is the aggregate's header and bytes 1 and 2 the first length, so the first unit
      // lies at 3 to 12 and the second length at 13.
      EXPECT_EQ(std::vector<uint8_t>(s.begin() + 3, s.begin() + 13), sps);
      EXPECT_EQ((s[13] << 8) | s[14], 4);
    } else {
      EXPECT_EQ(pk[0].data, sps);
    }
  }
}

TEST(H264Payloader, SizesAroundTheMaximum) {
  // A unit travels whole only if it is smaller than the maximum. At 1200 it is split: of its 1199
  // bytes after the header 1198 fit in the first fragment, and the last one plus 2 header bytes
  // makes 3. A unit of 1197 would make a STAP-A of 1 + 2 + 1197 = 1200, so it goes out bare.
  struct Case {
    uint32_t max, flags;
    size_t nal;
    std::vector<uint32_t> sizes;
  } cases[] = {
      {1200, 0, 1200, {1200, 3}},
      {1200, 0, 1199, {1199}},
      {1200, 0x80000, 5000, {5000}},  // slices travel whole
      {1200, 0x40000, 1197, {1197}},  // a STAP-A would not fit
  };
  for (const Case& c : cases) {
    Payloader pl(c.max, c.flags);
    auto frame = AnnexB({Nal(0x41, c.nal)});
    P.Packetize(pl.p, frame.data(), uint32_t(frame.size()), 0, 0);
    EXPECT_EQ(pl.Sizes(), c.sizes) << c.nal;
  }
}

// Three bytes are refused with 0, while longer input without a start code counts as handled and
// sends nothing. SetMaxSize turns down 31 and 1501 and works between packetizing calls on the same
// handle.
TEST(H264Payloader, ShortOrStartlessInputAndMaximumChanges) {
  Payloader pl(1200, 0);
  const uint8_t three[] = {0, 0, 1};
  EXPECT_EQ(P.Packetize(pl.p, three, 3, 0, 0), 0);
  const uint8_t noStart[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(P.Packetize(pl.p, noStart, sizeof(noStart), 0, 0), 1);
  EXPECT_TRUE(pl.cap.packets.empty());
  EXPECT_EQ(P.SetMaxSize(pl.p, 31), 0);
  EXPECT_EQ(P.SetMaxSize(pl.p, 1501), 0);
  EXPECT_EQ(P.SetMaxSize(pl.p, 1000), 1);
  auto frame = AnnexB({Nal(0x41, 2500)});
  P.Packetize(pl.p, frame.data(), uint32_t(frame.size()), 0, 0);
  // 2499 bytes remain after the unit header; two fragments take 998 each, and the last 503 plus 2
  // header bytes give 505.
  EXPECT_EQ(pl.Sizes(), (std::vector<uint32_t>{1000, 1000, 505}));
}

// Runs payloads through the depacketizer, collecting the Annex B output.
struct Depack {
  void* d = D.Create();
  ~Depack() { D.Destroy(d); }
  // Asks for the output size first and returns -1 if the payload is turned down there, which keeps
  // that apart from a 0 or 1 from Depacketize. written goes in as the buffer's capacity and comes
  // back as the bytes produced, and only those are appended. The handle carries fragment state
  // from one call to the next, so payloads must be fed in order.
  int Feed(const std::vector<uint8_t>& payload, std::vector<uint8_t>* out) {
    uint32_t n = D.GetOutputSize(d, payload.data(), uint32_t(payload.size()), 0);
    if (!n) return -1;
    std::vector<uint8_t> buf(n);
    uint32_t written = n;
    int r = D.Depacketize(d, buf.data(), payload.data(), &written, uint32_t(payload.size()), 0);
    out->insert(out->end(), buf.begin(), buf.begin() + written);
    return r;
  }
};

// The output can equal the input byte for byte because AnnexB writes 4-byte start codes, the form
// the depacketizer also writes. Both flag values must give the same stream, since aggregation only
// changes the packets.
TEST(H264Depacketizer, RoundTripsThePayloaderToAnnexB) {
  const auto frame = AnnexB({Nal(0x67, 10), Nal(0x68, 4), Nal(0x65, 5000), Nal(0x41, 900)});
  for (uint32_t flags : {0u, 0x40000u}) {
    Payloader pl(1200, flags);
    P.Packetize(pl.p, frame.data(), uint32_t(frame.size()), 0, 0);
    Depack dp;
    std::vector<uint8_t> out;
    for (auto& k : pl.cap.packets) ASSERT_EQ(dp.Feed(k.data, &out), 1);
    EXPECT_EQ(out, frame);
  }
}

// A return of 1 covers payloads that are understood and then dropped, so each such case also
// checks that nothing was written. 0 is for types that are not handled and for malformed payloads.
TEST(H264Depacketizer, TypesThatPassAndTypesThatDo) {
  Depack dp;
  std::vector<uint8_t> out;
  EXPECT_EQ(dp.Feed({0x09, 0xF0, 0x00}, &out), 1);  // access unit delimiter: dropped
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(dp.Feed({26, 1, 2, 3}, &out), 0);  // MTAP16
  EXPECT_EQ(dp.Feed({0, 1, 2}, &out), 0);
  EXPECT_EQ(dp.Feed({25, 1, 2}, &out), 0);
  // An SEI sent in fragments is skipped up to the next start fragment.
  EXPECT_EQ(dp.Feed({28, 0x80 | 6, 1, 2}, &out), 1);
  EXPECT_EQ(dp.Feed({28, 6, 3, 4}, &out), 1);
  EXPECT_EQ(dp.Feed({28, 0x40 | 6, 5}, &out), 1);
  EXPECT_TRUE(out.empty());
  // The unit header is rebuilt from both bytes: the top three bits of 0x7C give 0x60, and type 5
  // from the second byte makes it 0x65. The start bit also ends the skipping of the SEI.
  EXPECT_EQ(dp.Feed({0x7C, 0x80 | 5, 9, 9}, &out), 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 1, 0x65, 9, 9}));
  // STAP-A whose length runs past the payload is refused.
  out.clear();
  EXPECT_EQ(dp.Feed({24, 0, 9, 0x67, 1}, &out), 0);
  EXPECT_EQ(dp.Feed({24, 0, 5}, &out), 0);
  EXPECT_TRUE(out.empty());
  // Sizes outside 3..1500 are dropped before any buffer is sized.
  uint8_t big[1501] = {0x41};
  EXPECT_EQ(D.GetOutputSize(dp.d, big, 1501, 1), 0u);
  EXPECT_EQ(D.GetOutputSize(dp.d, big, 2, 1), 0u);
  EXPECT_EQ(D.GetOutputSize(dp.d, big, 1500, 1), 3008u);
}

// Writes the fields of a sequence parameter set.
class SpsWriter {
 public:
  // Appends the low n bits of v, highest first, one vector entry per bit.
  void Bits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back((v >> i) & 1);
  }
  // Exp-Golomb code: v + 1 in binary, preceded by one zero fewer than it has digits. For v = 3
  // that is 4, binary 100, written as 00100.
  void Ue(uint32_t v) {
    uint64_t x = uint64_t(v) + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    Bits(0, len);
    Bits(uint32_t(x), len + 1);
  }
  // Closes the bit string and packs it into bytes behind a start code and the 0x67 header. It adds
  // the stop bit and padding to the writer's own bits, so it is meant to be called once, after the
  // last field.
  std::vector<uint8_t> Stream() {
    Bits(1, 1);  // stop bit
    while (bits_.size() % 8) bits_.push_back(0);
    std::vector<uint8_t> rbsp;
    for (size_t i = 0; i < bits_.size(); i += 8) {
      uint8_t b = 0;
      for (int k = 0; k < 8; ++k) b = uint8_t((b << 1) | bits_[i + k]);
      rbsp.push_back(b);
    }
    std::vector<uint8_t> out = {0, 0, 0, 1, 0x67};
    int zeros = 0;
    for (uint8_t b : rbsp) {
      // Two zero bytes followed by a byte of 0 to 3 could be taken for a start code, so a 3 goes
      // in between: 00 00 01 becomes 00 00 03 01. The count restarts, and the byte itself may
      // begin a new run of zeros.
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  std::vector<int> bits_;
};

// Writes the fields in the order the standard reads them, since each position depends on the
// lengths before it. hMaps counts units of 16 rows, or 32 when frameMbsOnly is false; cropBottom
// counts 2 rows, or 4 in that case. So 68 maps with crop 4 give 1088 - 8 = 1080, and 18 field maps
// with crop 2 give 576 - 8 = 568.
std::vector<uint8_t> MakeSps(uint32_t profile, uint32_t wMbs, uint32_t hMaps, bool frameMbsOnly, uint32_t cropBottom,
                             uint32_t pocType = 0, uint32_t frameNumBits = 4) {
  SpsWriter w;
  w.Bits(profile, 8);
  w.Bits(0, 8);
  w.Bits(40, 8);
  w.Ue(0);
  // High profile has chroma format, bit depth and scaling fields here that the lower profiles
  // lack. A probe that does not tell them apart reads everything after this point from the wrong
  // bits.
  if (profile == 100) {
    w.Ue(1);  // 4:2:0
    w.Ue(0);
    w.Ue(0);
    w.Bits(0, 1);
    w.Bits(0, 1);
  }
  // Stored less 4, so the permitted range 4 to 16 is written as 0 to 12.
  w.Ue(frameNumBits - 4);
  w.Ue(pocType);
  if (pocType == 0) w.Ue(2);
  // This type has a variable length: the fourth field says that two offsets follow, and the probe
  // must step over exactly that many to reach the picture size.
  if (pocType == 1) {
    w.Bits(0, 1);
    w.Ue(0);
    w.Ue(0);
    w.Ue(2);
    w.Ue(1);
    w.Ue(2);
  }
  w.Ue(1);
  w.Bits(0, 1);
  w.Ue(wMbs - 1);
  w.Ue(hMaps - 1);
  w.Bits(frameMbsOnly, 1);
  if (!frameMbsOnly) w.Bits(0, 1);
  w.Bits(1, 1);
  w.Bits(cropBottom ? 1 : 0, 1);
  if (cropBottom) {
    w.Ue(0);
    w.Ue(0);
    w.Ue(0);
    w.Ue(cropBottom);
  }
  w.Bits(0, 1);
  return w.Stream();
}

TEST(H264SpsProbe, ReadsCroppedSizesAndFrameNumBits) {
  // The set without cropping is found, so the result is 1, but it reports 0 by 0 and not its
  // 352x288. w and h start at -1 in the loop, which shows that these zeros come from the probe.
  struct Case {
    std::vector<uint8_t> sps;
    int result, w, h;
    uint32_t frameNumBits;
  } cases[] = {
      {MakeSps(66, 120, 68, true, 4), 1, 1920, 1080, 4},
      {MakeSps(100, 120, 68, true, 4, 0, 9), 1, 1920, 1080, 9},
      {MakeSps(66, 22, 18, true, 0, 2, 16), 1, 0, 0, 16},
      {MakeSps(77, 45, 18, false, 2, 1, 5), 1, 720, 568, 5},  // fields: crop unit 4 rows
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> stream = c.sps;
    auto slice = AnnexB({Nal(0x65, 40)});
    stream.insert(stream.end(), slice.begin(), slice.end());
    int32_t w = -1, h = -1;
    EXPECT_EQ(vcProbeH264CroppedSize(stream.data(), uint32_t(stream.size()), &w, &h), c.result);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    uint32_t bits = 0;
    EXPECT_EQ(vcProbeH264FrameNumBits(stream.data(), uint32_t(stream.size()), &bits), 1);
    EXPECT_EQ(bits, c.frameNumBits);
  }
}

TEST(H264SpsProbe, RefusesMissingTruncatedAndOversizedSets) {
  // The starting value 7 shows at the end that no refused call wrote to its outputs.
  int32_t w = 7, h = 7;
  auto none = AnnexB({Nal(0x65, 40)});
  EXPECT_EQ(vcProbeH264CroppedSize(none.data(), uint32_t(none.size()), &w, &h), 0);
  auto sps = MakeSps(66, 120, 68, true, 4);
  // Only the length is cut, by three bytes, so the fields run out before the set is complete.
  EXPECT_EQ(vcProbeH264CroppedSize(sps.data(), uint32_t(sps.size()) - 3, &w, &h), 0);
  const uint8_t tiny[] = {0, 0, 1, 0x67};
  EXPECT_EQ(vcProbeH264CroppedSize(tiny, 4, &w, &h), 0);
  uint32_t bits = 7;
  EXPECT_EQ(vcProbeH264FrameNumBits(tiny, 4, &bits), 0);
  EXPECT_EQ(vcProbeH264FrameNumBits(none.data(), uint32_t(none.size()), &bits), 0);
  EXPECT_EQ(bits, 7u);
  // A width far beyond any level is refused, not reported.
  auto huge = MakeSps(66, 60000, 68, true, 0);
  EXPECT_EQ(vcProbeH264CroppedSize(huge.data(), uint32_t(huge.size()), &w, &h), 0);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 7);
}

}  // namespace
