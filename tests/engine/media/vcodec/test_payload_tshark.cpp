// Our H.264 and H.263 payloads, written into a capture file and dissected
// by tshark.
#include <gtest/gtest.h>

#include <stdio.h>

#include <sstream>

#include "tests/engine/media/vcodec/codec_harness.h"
#include "tests/engine/media/vcodec/h263/rfc2190_payloads.h"
#include "tests/engine/media/vcodec/rtp_pcap.h"

namespace {

// Runs tshark on a capture and returns one row of columns per packet. The port and payload type
// rules in the command are what make it read the packets as RTP with H.264 or H.263+, so callers
// must use those numbers. If the command cannot be started the result is empty.
std::vector<std::vector<std::string>> Tshark(const std::string& pcap, const std::string& fields) {
  std::string cmd = "tshark -r '" + pcap +
                    "' -d udp.port==5004,rtp -d udp.port==5006,rtp -d udp.port==5008,rtp -d rtp.pt==96,h264"
                    " -d rtp.pt==97,h263p -T fields -E separator=/t " + fields + " 2>/dev/null";
  std::vector<std::vector<std::string>> rows;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return rows;
  char line[8192];
  // A row must fit in 8191 characters to stay one row.
  while (fgets(line, sizeof(line), p)) {
    std::vector<std::string> cols;
    // Cuts at the newline so it does not end up in the last column. An empty last column gives no
    // entry at all, which is why the tests check a row's size before they index it.
    std::stringstream ss(std::string(line).substr(0, strcspn(line, "\n")));
    std::string c;
    while (std::getline(ss, c, '\t')) cols.push_back(c);
    rows.push_back(cols);
  }
  EXPECT_EQ(pclose(p), 0) << "tshark must be installed";
  return rows;
}

// Codes three CIF frames and returns every packet of them in sending order. options takes effect
// only with setOptions, as the encoder otherwise keeps its default options.
std::vector<CapturedPacket> Encode(const NORVAN_VC_SCodecDescriptor* d, uint32_t options, bool setOptions,
                                   int32_t maxPacket = 1000) {
  EncoderSetup s;
  s.packets = true;
  s.maxPacket = maxPacket;
  s.bitRate = 800000;
  s.keepDefaultOptions = !setOptions;
  s.options = options;
  TestEncoder enc(d, s);
  for (int i = 0; i < 3; ++i) {
    I420Frame f = MakeTestFrame(352, 288, i);
    enc.Encode(f, uint32_t(i * 3000));
  }
  return enc.cap.packets;
}

TEST(PayloadTshark, H264HeadersAsRfc6184Gives) {
  // Aggregation on, so the parameter sets travel in a STAP-A.
  auto packets = Encode(NORVAN_VC_GetH264EncoderDescriptor(), 0x20C00 | 0x40000, true);
  TempDir dir;
  RtpPcap pcap;
  for (auto& p : packets) pcap.Add(5004, 96, uint16_t(p.sequence), p.timestamp, p.marker, p.data);
  pcap.Write(dir.File("h264.pcap"));
  auto rows = Tshark(dir.File("h264.pcap"), "-e h264.nal_unit_hdr -e h264.nal_unit_type -e h264.start.bit -e h264.end.bit -e h264.nalu_size");
  // One row per packet is what allows rows[i] to be checked against packets[i].
  ASSERT_EQ(rows.size(), packets.size());
  int fu = 0, stap = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& d = packets[i].data;
    const auto& r = rows[i];
    ASSERT_GE(r.size(), 2u) << i;
    uint8_t type = d[0] & 0x1F;
    // tshark joins repeated values with commas. The first belongs to the payload's own header, 28
    // or 24, and the units inside follow it.
    EXPECT_EQ(r[0].substr(0, r[0].find(',')), std::to_string(type)) << i;
    std::string types = r[1];
    if (type == 28) {
      ++fu;
      ASSERT_GE(r.size(), 4u);
      EXPECT_EQ(r[2], (d[1] & 0x80) ? "1" : "0");
      EXPECT_EQ(r[3], (d[1] & 0x40) ? "1" : "0");
      EXPECT_NE(types.find(std::to_string(d[1] & 0x1F)), std::string::npos);
    } else if (type == 24) {
      ++stap;
      ASSERT_GE(r.size(), 5u);
      std::string sizes;
      // Walks the aggregate behind its header byte: two length bytes, then the unit. With units of
      // 10 and 4 bytes off goes 1, 13, 19 and the text is "10,4", the form in which tshark lists
      // the sizes.
      for (size_t off = 1; off + 2 <= d.size();) {
        size_t n = size_t(d[off] << 8 | d[off + 1]);
        sizes += (sizes.empty() ? "" : ",") + std::to_string(n);
        off += 2 + n;
      }
      EXPECT_EQ(r[4], sizes);
    }
  }
  // Shows that both branches were reached; without fragments or aggregates the loop would pass
  // having checked little.
  EXPECT_GT(fu, 0);
  EXPECT_GT(stap, 0);
}

TEST(PayloadTshark, H263HeadersAsRfc2190AndRfc4629Give) {
  auto a = Encode(NORVAN_VC_GetH263Rfc2190EncoderDescriptor(), 0, true);
  auto b = Encode(NORVAN_VC_GetH263PlusEncoderDescriptor(), 0, true);
  TempDir dir;
  RtpPcap pcap;
  // The RFC 2190 packets are added first, so rows below a.size() belong to them and the rest to
  // the H.263+ packets. 34 is the fixed RTP payload type of H.263.
  for (auto& p : a) pcap.Add(5006, 34, uint16_t(p.sequence), p.timestamp, p.marker, p.data);
  for (auto& p : b) pcap.Add(5008, 97, uint16_t(p.sequence), p.timestamp, p.marker, p.data);
  pcap.Write(dir.File("h263.pcap"));
  auto rows = Tshark(dir.File("h263.pcap"),
                     "-e rtp.p_type -e rfc2190.ftype -e rfc2190.sbit -e rfc2190.ebit -e rfc2190.srcformat "
                     "-e rfc2190.picture_coding_type -e h263p.p -e h263p.plen -e h263.psc -e h263.gbsc");
  ASSERT_EQ(rows.size(), a.size() + b.size());
  int pictures = 0, groups = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    ASSERT_GE(r.size(), 8u) << i;
    if (i < a.size()) {
      const auto& d = a[i].data;
      EXPECT_EQ(r[0], "34");
      EXPECT_EQ(r[1], "0");  // mode A
      // The first header byte holds two flag bits, then three bits each for the number of bits to
      // ignore at the start and at the end of the payload.
      EXPECT_EQ(r[2], std::to_string((d[0] >> 3) & 7));
      EXPECT_EQ(r[3], std::to_string(d[0] & 7));
      EXPECT_EQ(r[4], "3");  // CIF
      EXPECT_EQ(r[5], (d[1] & 0x10) ? "1" : "0");
      // Every payload begins at a picture or group-of-blocks start code.
      bool psc = r.size() > 8 && !r[8].empty(), gbsc = r.size() > 9 && !r[9].empty();
      EXPECT_TRUE(psc || gbsc) << i;
      pictures += psc;
      groups += gbsc;
    } else {
      const auto& d = b[i - a.size()].data;
      EXPECT_EQ(r[0], "97");
      // 0x04 is the P bit, which says that the payload begins at a start code whose two zero bytes
      // were left out. The zero in the next column means no extra picture header is carried.
      EXPECT_EQ(r[6], (d[0] & 0x04) ? "1" : "0");
      EXPECT_EQ(r[7], "0");
    }
  }
  // One picture start code for each of the three frames coded; the other payloads must begin at a
  // group.
  EXPECT_EQ(pictures, 3);
  EXPECT_GT(groups, 0);
}

// Mode B payloads: tshark reads the fields as we set them.
TEST(PayloadTshark, H263ModeBFieldsAsTsharkReadsThem) {
  // The low maximum of 300 bytes forces cuts inside groups of blocks, and a payload that begins at
  // a macroblock needs the longer mode B header.
  auto a = Encode(NORVAN_VC_GetH263Rfc2190EncoderDescriptor(), 0x2000000 | 0x200, true, 300);
  TempDir dir;
  RtpPcap pcap;
  for (auto& p : a) pcap.Add(5006, 34, uint16_t(p.sequence), p.timestamp, p.marker, p.data);
  pcap.Write(dir.File("h263b.pcap"));
  auto rows = Tshark(dir.File("h263b.pcap"),
                     "-e rtp.p_type -e rfc2190.ftype -e rfc2190.sbit -e rfc2190.ebit -e rfc2190.srcformat "
                     "-e rfc2190.quant -e rfc2190.gobn -e rfc2190.mba -e rfc2190.picture_coding_type "
                     "-e rfc2190.advanced_prediction -e rfc2190.hmv1 -e rfc2190.vmv1 -e rfc2190.hmv2 -e rfc2190.vmv2");
  ASSERT_EQ(rows.size(), a.size());
  int modeB = 0, vectors = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const auto& d = a[i].data;
    ASSERT_GE(r.size(), 10u) << i;
    EXPECT_EQ(r[0], "34");
    // The top bit of the first byte is clear for mode A and set for mode B.
    EXPECT_EQ(r[1], (d[0] & 0x80) ? "1" : "0") << i;
    EXPECT_EQ(r[2], std::to_string(d[0] >> 3 & 7)) << i;
    EXPECT_EQ(r[3], std::to_string(d[0] & 7)) << i;
    EXPECT_EQ(r[4], "3");
    // A mode A header has none of the fields checked below.
    if (!(d[0] & 0x80)) continue;
    ++modeB;
    ASSERT_GE(r.size(), 14u) << i;
    const ModeBFields f = ReadModeB(d.data());
    EXPECT_EQ(r[5], std::to_string(f.quant)) << i;
    EXPECT_EQ(r[6], std::to_string(f.gobn)) << i;
    EXPECT_EQ(r[8], f.inter ? "1" : "0") << i;
    EXPECT_EQ(r[9], "1") << i;  // advanced prediction
    // The outer two of the four vector values, hmv1 and vmv2, are compared with our own reading of
    // the header.
    EXPECT_EQ(r[10], std::to_string(f.mv[0])) << i;
    EXPECT_EQ(r[13], std::to_string(f.mv[3])) << i;
    // This tshark reads MBA, VMV1 and HMV2 through masks that sit three to
    // four bits off the header's layout (its MBA mask overlaps GOBN); they
    // are checked as its masks read our bytes.
    EXPECT_EQ(r[7], std::to_string(((d[2] << 8 | d[3]) & 0x3FE0) >> 5)) << i;
    // Seven bits taken from the 16-bit word at bytes 5 and 6; the next check does the same with
    // the word at bytes 6 and 7.
    EXPECT_EQ(r[11], std::to_string(((d[5] << 8 | d[6]) & 0x01FC) >> 2)) << i;
    EXPECT_EQ(r[12], std::to_string(((d[6] << 8 | d[7]) & 0x03F8) >> 3)) << i;
    // Counts payloads whose first vector is not zero, so the run cannot pass on zero vectors
    // alone.
    vectors += f.mv[0] != 0 || f.mv[1] != 0;
  }
  EXPECT_GT(modeB, 0);
  EXPECT_GT(vectors, 0);
}

}  // namespace
