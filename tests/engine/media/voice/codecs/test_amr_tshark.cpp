// Our bandwidth-efficient AMR and AMR-WB payloads as an independent reader
// takes them apart: tshark dissects an RTP capture (mode request, table of
// contents, the speech bits and any framing error it finds), the frames it
// reads go into an AMR storage file, and ffmpeg decodes that file against
// the speech we sent. ffmpeg's RTP demuxer itself takes only octet-aligned
// AMR ("Unsupported RTP/AMR configuration!" for octet-align=0).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/media/voice/format/media_format.h"
#include "tests/engine/media/rtp/tshark_util.h"
#include "tests/engine/media/voice/codecs/codec_test_util.h"
#include "tests/engine/media/voice/codecs/speech_oracle.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace voice_test;
using namespace speech_test;

struct Case {
  uint64_t type;
  bool wide;
  uint32_t rate;
  uint32_t frames;  // per packet
};

std::vector<uint8_t> Hex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

TEST(AmrTshark, BandwidthEfficientPayloadsReadByTsharkDecodeInFfmpeg) {
  TempFolder folder("lc_voice_amr_tshark");
  ASSERT_FALSE(folder.path().empty());
  const std::string wav = folder.Path("speech.wav");
  ASSERT_EQ(RunCommand("espeak-ng -v en -s 150 -w " + wav +
                       " \"Turn left at the second light, then park behind the old library on Mill Street.\""),
            0)
      << "espeak-ng";
  // One and three frames a packet leave the speech bits off the byte.
  const Case cases[] = {{CT_AMR_NB_BE, false, 8000, 1},
                        {CT_AMR_NB_BE, false, 8000, 2},
                        {CT_AMR_WB_BE, true, 16000, 2},
                        {CT_AMR_WB_BE, true, 16000, 3}};
  for (const Case& c : cases) {
    Encoder enc = MakeEncoder(c.type);
    ASSERT_TRUE(enc);
    SCOPED_TRACE(std::string(enc->GetClass()->GetName()) + ", " + std::to_string(c.frames) + " a packet");
    const std::string raw = folder.Path("speech_" + std::to_string(c.rate) + ".raw");
    ASSERT_EQ(RunCommand("sox " + wav + " -D -r " + std::to_string(c.rate) +
                         " -c 1 -b 16 -e signed-integer -t raw " + raw + " gain -n -3 pad 0 6 trim 0 6"),
              0);
    const std::vector<int16_t> input = ReadPcm(raw);
    ASSERT_EQ(input.size(), size_t(c.rate) * 6);

    tsharktest::PcapWriter capture;
    const uint32_t packetPcm = enc->GetPcmSize(c.frames);  // bytes
    const uint32_t step = packetPcm / 2;
    uint16_t seq = 100;
    uint32_t ts = 5000;
    size_t packets = 0;
    for (size_t at = 0; at + step <= input.size(); at += step, ++packets) {
      std::vector<uint8_t> payload(enc->GetPayloadSize(c.frames) + 16);
      const uint32_t len = enc->Encode(payload.data(), input.data() + at, packetPcm, c.frames);
      ASSERT_GT(len, 0u);
      std::vector<uint8_t> rtp = {0x80,          96,           uint8_t(seq >> 8), uint8_t(seq), uint8_t(ts >> 24),
                                  uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts),      1, 2, 3, 4};
      rtp.insert(rtp.end(), payload.begin(), payload.begin() + len);
      capture.Add(tsharktest::kRtpPort, rtp.data(), rtp.size());
      ++seq;
      ts += step;
    }
    const std::string pcap = folder.Path("amr.pcap");
    ASSERT_TRUE(capture.Write(pcap));

    const std::string cmr = c.wide ? "amr.wb.cmr" : "amr.nb.cmr", ft = c.wide ? "amr.wb.toc.ft" : "amr.nb.toc.ft";
    const std::string options = std::string("-d rtp.pt==96,amr -o 'amr.encoding.version:RFC 3267 BW-efficient' ") +
                                "-o 'amr.mode:" + (c.wide ? "Wideband AMR" : "Narrowband AMR") + "'";
    int status = -1;
    const auto lines = tsharktest::Tshark(
        folder.path(), pcap,
        {cmr, "amr.toc.f", ft, "amr.toc.q", "amr.frame_data", "amr.not_enough_data_for_frames", "amr.superfluous_data",
         "amr.padding_bits_not0", "amr.reserved.not_zero"},
        &status, options);
    ASSERT_EQ(status, 0) << "tshark";
    ASSERT_EQ(lines.size(), packets);

    // The storage file from what tshark read: per frame its type and quality
    // byte and its speech bits, which follow one another in the payload.
    static const int kNb[16] = {95, 103, 118, 134, 148, 159, 204, 244, 39, 0, 0, 0, 0, 0, 0, 0};
    static const int kWb[16] = {132, 177, 253, 285, 317, 365, 397, 461, 477, 40, 0, 0, 0, 0, 0, 0};
    const int* bits = c.wide ? kWb : kNb;
    const std::string magic = c.wide ? "#!AMR-WB\n" : "#!AMR\n";
    std::vector<uint8_t> file(magic.begin(), magic.end());
    size_t frames = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto f = tsharktest::Split(lines[i], '|');
      ASSERT_EQ(f.size(), 9u) << lines[i];
      EXPECT_EQ(f[0], c.wide ? "8" : "7") << "packet " << i << ": mode request of the top mode";
      std::string follow;  // F = 1 on every frame but the last
      for (uint32_t k = 0; k < c.frames; ++k) follow += k + 1 < c.frames ? "1," : "0";
      EXPECT_EQ(f[1], follow) << "packet " << i;
      for (size_t e = 5; e < 9; ++e) EXPECT_TRUE(f[e].empty()) << "packet " << i << ": tshark found " << lines[i];
      const auto types = tsharktest::Split(f[2], ','), good = tsharktest::Split(f[3], ',');
      ASSERT_EQ(types.size(), c.frames);
      ASSERT_EQ(good.size(), c.frames);
      // The speech bits start after the 4-bit mode request and 6 bits a
      // frame; tshark's frame data runs from the byte that holds the last
      // bit of the table of contents.
      const std::vector<uint8_t> data = Hex(f[4]);
      const size_t header = 4 + 6 * c.frames;
      size_t pos = header - (header - 1) / 8 * 8;
      for (size_t k = 0; k < c.frames; ++k, ++frames) {
        const int type = std::stoi(types[k]);
        ASSERT_TRUE(type >= 0 && type < 16 && (bits[type] > 0 || type == 15)) << lines[i];
        file.push_back(uint8_t(type << 3 | std::stoi(good[k]) << 2));
        std::vector<uint8_t> frame((bits[type] + 7) / 8, 0);
        for (int b = 0; b < bits[type]; ++b, ++pos) {
          ASSERT_LT(pos / 8, data.size()) << lines[i];
          if ((data[pos / 8] >> (7 - pos % 8)) & 1) frame[size_t(b) / 8] |= uint8_t(0x80 >> (b % 8));
        }
        file.insert(file.end(), frame.begin(), frame.end());
      }
      EXPECT_LT(data.size() * 8 - pos, 8u) << "packet " << i << ": bits left over";
    }
    const std::string amr = folder.Path(c.wide ? "speech.awb" : "speech.amr"), out = folder.Path("ffmpeg.raw");
    ASSERT_TRUE(WriteFile(amr, file));
    ASSERT_EQ(RunCommand("ffmpeg -hide_banner -loglevel error -y -i " + amr + " -f s16le -ac 1 -ar " +
                         std::to_string(c.rate) + " " + out),
              0)
        << "ffmpeg";
    const std::vector<int16_t> theirs = ReadPcm(out);
    ASSERT_GE(theirs.size(), size_t(c.rate) * 59 / 10);
    const Quality q = Compare(input, theirs, c.rate, 0, int(c.rate / 10));
    std::printf("%-16s %u a packet, read by tshark, decoded by ffmpeg: %zu packets, %zu frames, correlation %.4f, "
                "delay %d\n",
                enc->GetClass()->GetName(), c.frames, packets, frames, q.correlation, q.lag);
    EXPECT_GE(q.correlation, 0.9);
  }
}
