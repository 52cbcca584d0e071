// H.264 over a lossy path into the decoder handle: packets reordered,
// fragments lost or late. Only whole NAL units the sender coded reach
// libavcodec, and the ffmpeg program decodes what we handed it into the
// pictures we decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/media/vcodec/h264/h264_nal_assembler.h"
#include "engine/media/vcodec/h264/h264_rtp.h"
#include "tests/engine/media/vcodec/codec_harness.h"

namespace {

// One captured packet together with the index of the frame it was cut from and its arrival time on
// the simulated path. The frame index lets the test choose which packets to lose, delay or swap,
// and the arrival time goes to both the assembler and the decoder handle.
struct WirePacket {
  CapturedPacket p;
  int frame;
  uint64_t arrivalMs;
};

// Records where each 00 00 01 ends and cuts the stream there; a unit stops three bytes before the
// next recorded start. In 00 00 00 01 67 AA 00 00 00 01 68 the starts are 4 and 10, so the first
// unit ends at 7 and trimming the zero at 6 leaves 67 AA. Input without a start code gives an
// empty list.
std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  std::vector<std::vector<uint8_t>> nals;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
    while (end > starts[k] && s[end - 1] == 0) --end;  // the next 4-byte start code
    nals.emplace_back(s.begin() + long(starts[k]), s.begin() + long(end));
  }
  return nals;
}

// A file that cannot be opened reads as an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

TEST(H264Receive, LossyPathHandsOnlyWholeUnitsAndFfmpegAgrees) {
  EncoderSetup s;
  s.packets = true;
  s.maxPacket = 500;
  s.gop = 20;
  s.bitRate = 800000;
  TestEncoder enc(NORVAN_VC_GetH264EncoderDescriptor(), s);
  const int frameCount = 40;
  // The set answers whether a unit was ever coded, while sentCount also counts units whose bytes
  // repeat, such as an unchanged parameter set. The number handed on can only be compared with the
  // count.
  std::set<std::vector<uint8_t>> sentNals;
  size_t sentCount = 0;
  std::vector<WirePacket> sent;
  for (int i = 0; i < frameCount; ++i) {
    I420Frame f = MakeTestFrame(352, 288, i);
    enc.cap.packets.clear();
    auto coded = enc.Encode(f, uint32_t(i * 3000));
    ASSERT_FALSE(coded.empty());
    for (auto& n : SplitAnnexB(coded))
      if (vcH264NalPasses(n[0] & 0x1F)) {
        sentNals.insert(n);
        ++sentCount;
      }
    // 33 ms a frame matches the timestamp step of 3000 at the 90 kHz video clock, to the
    // millisecond.
    for (auto& p : enc.cap.packets) sent.push_back({p, i, uint64_t(i) * 33});
  }
  // Gives the positions in sent of a frame's FU-A packets (type 28) in sending order. With one
  // fragmented unit in the frame, front() is its start fragment and back() its end fragment.
  auto fragments = [&](int frame) {
    std::vector<size_t> at;
    for (size_t k = 0; k < sent.size(); ++k)
      if (sent[k].frame == frame && (sent[k].p.data[0] & 0x1F) == 28) at.push_back(k);
    return at;
  };
  ASSERT_GE(fragments(5).size(), 3u) << "frames must be fragmented";

  // The path: a middle, a first and a last fragment lost; a last fragment
  // 600 ms late; packets swapped inside a frame and across frames.
  std::set<size_t> lost = {fragments(5)[1], fragments(9).front(), fragments(13).back()};
  const size_t late = fragments(17).back();
  std::vector<WirePacket> wire;
  uint64_t delay = 0;
  for (size_t k = 0; k < sent.size(); ++k) {
    if (lost.count(k)) continue;
    // The delay stays on for everything sent afterwards, so this is a stall of the whole path and
    // not a reordering. Frame 17 was due at 561 ms; its last fragment arrives at 1161 ms.
    if (k == late) delay = 600;
    WirePacket w = sent[k];
    w.arrivalMs += delay;
    wire.push_back(w);
  }
  for (int frame : {3, 21, 30}) {
    auto it = std::find_if(wire.begin(), wire.end(), [&](const WirePacket& w) { return w.frame == frame; });
    ASSERT_NE(it + 2, wire.end());
    std::swap(*it, *(it + 2));
  }
  auto last25 = std::find_if(wire.rbegin(), wire.rend(), [](const WirePacket& w) { return w.frame == 25; });
  // One step back in a reverse iterator is one step forward in wire. Arrival times move with the
  // packets, so the one stamped 1458 ms comes in before the one stamped 1425 ms.
  std::swap(*last25, *(last25 - 1));  // the first packet of frame 26 overtakes it

  // What the handle hands libavcodec, rebuilt by the same assembly.
  H264FrameAssembler mirror;
  std::vector<uint8_t> handed;
  std::vector<uint8_t> unit;
  uint32_t ts = 0;
  size_t units = 0, handedNals = 0;
  for (auto& w : wire) {
    // The offset makes the 16-bit sequence number wrap early in the run: 35 becomes 65535 and 36
    // becomes 0. Ordering therefore has to survive the wrap.
    mirror.Push(uint16_t(w.p.sequence + 65500), w.p.timestamp, w.p.marker, w.p.data.data(), w.p.data.size(),
                w.arrivalMs);
    static uint64_t seen = 0;
    // One packet can close a gap that held back several finished units, so the queue is emptied
    // after each push.
    while (mirror.Pop(&unit, &ts)) {
      ++units;
      for (auto& n : SplitAnnexB(unit)) {
        ++handedNals;
        EXPECT_TRUE(sentNals.count(n)) << "a NAL unit the sender never coded, at " << ts;
      }
      handed.insert(handed.end(), unit.begin(), unit.end());
    }
  }
  // Frames 5, 9 and 13 each lose a fragment of one unit, and the unit of frame 17 is given up
  // because its end comes too late.
  EXPECT_EQ(handedNals, sentCount - 4) << "exactly the four damaged units are left out";
  EXPECT_EQ(mirror.DroppedUnits(), 4u);

  // The same packets, sequence offset and arrival times now go through the real decoder handle, so
  // its pictures can be compared with what the mirror let through.
  TestDecoder dec(NORVAN_VC_GetH264DecoderDescriptor(), 0x2);
  std::vector<I420Frame> ours;
  std::vector<uint32_t> stamps;
  for (auto& w : wire) {
    uint32_t flags = w.p.marker, tsOut = 0;
    const NORVAN_VC_SPicture* pic = nullptr;
    uint32_t r = NORVAN_VC_DecodeVideoPacket(dec.h, &pic, &tsOut, &flags, w.p.data.data(), uint32_t(w.p.data.size()),
                                             w.p.timestamp, uint16_t(w.p.sequence + 65500), w.arrivalMs);
    while (r == NORVAN_VC_OK) {
      dec.last = pic;
      ours.push_back(dec.Picture());
      stamps.push_back(tsOut);
      // flags was overwritten by the previous call. A null payload of length 0 adds no data and
      // only asks for further pictures, until the handle reports that it needs data.
      flags = 0;
      r = NORVAN_VC_DecodeVideoPacket(dec.h, &pic, &tsOut, &flags, nullptr, 0, 0, 0, w.arrivalMs);
    }
    EXPECT_EQ(r, NORVAN_VC_ERR_NEED_DATA);
  }
  // Each of the four damaged units may cost one picture, which leaves at least 36 of 40.
  EXPECT_GE(ours.size(), size_t(frameCount - 4));
  EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));

  TempDir dir;
  WriteFile(dir.File("handed.264"), handed);
  auto oracle = FfmpegDecode(dir.File("handed.264"), "h264", 352, 288, dir.path);
  const std::string complaints = ReadText(dir.path + "/ffmpeg.err");
  EXPECT_EQ(complaints.find("error while decoding"), std::string::npos) << complaints;
  EXPECT_EQ(complaints.find("concealing"), std::string::npos) << complaints;
  // The counts must match before pictures are compared by index, otherwise a missing picture would
  // shift every later pair.
  ASSERT_EQ(oracle.size(), ours.size()) << complaints;
  // 60 dB means a mean squared error of about 0.065 on 8-bit samples, so this asks for practically
  // the same picture and not just a similar one.
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_GE(Psnr(ours[i], oracle[i]), 60.0) << "picture " << i;
}

}  // namespace
