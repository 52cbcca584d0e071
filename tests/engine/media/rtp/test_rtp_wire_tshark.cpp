// Our RTP and RTCP packets, written into a capture file and decoded by tshark.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/media/rtp/rtcp/rtcp_packer.h"
#include "engine/media/rtp/packet/rtp_packet.h"
#include "engine/media/rtp/rtcp/rtp_report.h"
#include "tests/engine/media/rtp/rtp_test_session.h"
#include "tests/engine/media/rtp/tshark_util.h"

namespace {

using namespace tsharktest;

constexpr uint32_t kOwn = 0x11223344, kPeerSsrc = 0xCAFE0001;

// Each test packs packets into a local buffer, adds them to the capture and then calls Decode
// once, which has tshark print one line per packet. Fields in a line are split by a bar, repeated
// values of one field by commas.
class TsharkWire : public ::testing::Test {
protected:
    RtpTestSession t;
    RTP_Channel* ch = nullptr;
    RTP_Peer* peer = nullptr;
    TempDir dir;
    PcapWriter pcap;
    // The trailing parentheses zero all six records.
    std::unique_ptr<RTCP_PacketRecord[]> recs{new RTCP_PacketRecord[6]()};

    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running, so the tests can rely on
        // the channel and peer being there.
        ASSERT_FALSE(dir.path.empty());
        ASSERT_EQ(std::system("command -v tshark >/dev/null 2>&1"), 0) << "tshark is required for this test";
        ch = t.AddChannel(kOwn, "me@parlavo");
        RTP_Address a = RtpTestSession::V4(0x0A000002, 40000);
        peer = t.AddPeer(a, a);
        // Binds the SSRC to the peer. Records that name just the peer as a handle get 0xCAFE0001
        // on the wire through this binding.
        ASSERT_EQ(RTP_ResolveSource(ch, kPeerSsrc, true, &a, nullptr, false, 1000, nullptr, nullptr), RTP_OK);
    }
    // ASSERT macros need a function returning void, so failures here are recorded and the run goes
    // on. Callers therefore check the number of lines before they index into them.
    std::vector<std::string> Decode(const std::vector<std::string>& fields) {
        std::string file = dir.path + "/capture.pcap";
        EXPECT_TRUE(pcap.Write(file));
        int status = 0;
        auto lines = Tshark(dir.path, file, fields, &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tshark failed: " << status;
        return lines;
    }
    // len goes in as the size of the buffer and comes back as the length of the packet. A failed
    // assertion leaves only this helper, not the calling test.
    void AddRtcp(uint32_t count, uint8_t reduced = 0, uint8_t* full = nullptr) {
        uint8_t out[1500];
        uint32_t len = sizeof(out);
        ASSERT_EQ(RTCP_Pack(ch, recs.get(), count, out, &len, 2000, reduced, full), RTP_OK);
        pcap.Add(kRtcpPort, out, len);
    }
    RTCP_PacketRecord& Rec(int i, uint32_t type) {
        // Records are reused within a test. Without clearing, fields of the previous packet type
        // would remain in the union.
        std::memset(static_cast<void*>(&recs[i]), 0, sizeof(RTCP_PacketRecord));
        recs[i].type = type;
        return recs[i];
    }
};

TEST_F(TsharkWire, RtpHeaderFields) {
    uint8_t buf[64] = {};
    RTP_PacketDesc d{};
    d.header = buf;
    // The fixed RTP header takes 12 bytes and each CSRC 4, so 12 + 2 x 4 = 20.
    d.payload = buf + 20;  // room for two CSRCs
    d.payloadSize = 8;
    d.source = ch;
    d.codecType = 0x40004;  // payload type 96
    d.sequenceNumber = 0x1234;
    d.mediaTimestamp = 1000;  // 90000 Hz RTP clock: 90000
    d.marker = 1;
    d.csrcCount = 2;
    // Contributors are handles, not numbers: the channel yields its own SSRC and the peer the one
    // bound in SetUp.
    d.contributors[0] = ch;
    d.contributors[1] = peer;
    ASSERT_EQ(RTP_MultiSessionPack(ch, &d, 1000, true), RTP_OK);
    pcap.Add(kRtpPort, d.header, d.packetSize);
    auto lines = Decode({"rtp.version", "rtp.p_type", "rtp.marker", "rtp.seq", "rtp.timestamp", "rtp.ssrc",
                         "rtp.cc", "rtp.csrc.item"});
    ASSERT_EQ(lines.size(), 1u);
    auto f = Split(lines[0], '|');
    ASSERT_EQ(f.size(), 8u) << lines[0];
    EXPECT_EQ(f[0], "2");
    EXPECT_EQ(f[1], "96");
    // The way tshark prints a boolean depends on its version.
    EXPECT_TRUE(f[2] == "1" || f[2] == "True") << f[2];
    EXPECT_EQ(f[3], "4660");
    EXPECT_EQ(f[4], "90000");
    EXPECT_EQ(f[5], "0x11223344");
    EXPECT_EQ(f[6], "2");
    EXPECT_EQ(f[7], "0x11223344,0xcafe0001");
}

TEST_F(TsharkWire, ReportCompoundWithXrByeAndSdes) {
    // Collide so that a BYE is pending, then send once under the new SSRC.
    RTP_Address other = RtpTestSession::V4(0x0B000001, 7000);
    // The foreign address uses our own SSRC, so the channel moves to a new one. The new value is
    // drawn at random and has to be read back for the comparison below.
    RTP_ResolveSource(ch, kOwn, true, &other, nullptr, false, 1500, nullptr, nullptr);
    uint32_t newSsrc = ch->ssrc;
    uint8_t buf[32] = {};
    RTP_PacketDesc d{};
    d.header = buf;
    d.payload = buf + 12;
    d.payloadSize = 10;
    d.source = ch;
    d.codecType = 0x30003;
    d.hasNtpTime = 1;
    // The upper 32 bits are seconds, the lower ones a fraction, here one half.
    d.ntpTime = 0xE1000000'80000000ull;
    d.mediaTimestamp = 160;
    // The sender report takes its NTP and RTP times and its counts from packets already sent, so
    // this has to come before GetReadyPackets. One packet with 10 payload bytes gives the counts 1
    // and 10.
    ASSERT_EQ(RTP_MultiSessionPack(ch, &d, 1000, false), RTP_OK);
    RTP_Source* src = RTP_FindSourceByPeer(ch, peer);
    src->needsReportBlock = src->needsXrBlock = 1;
    // Sequence numbers 0 to 99 make 100 expected packets. With 75 received, 25 are lost, and the
    // fraction is 25 x 256 / 100 = 64.
    src->stats.maxSeq = 99;
    src->stats.received = 75;
    tRtcpPacker packer;
    packer.flags = RTCP_PACKER_SEND_XR;
    // Goes in as the number of records available and comes back as the number filled.
    uint32_t n = 6;
    ASSERT_EQ(packer.GetReadyPackets(ch, recs.get(), &n, 2000), RTP_OK);
    ASSERT_EQ(n, 4u);
    AddRtcp(n);
    auto lines = Decode({"rtcp.pt", "rtcp.senderssrc", "rtcp.timestamp.ntp.msw", "rtcp.timestamp.rtp",
                         "rtcp.sender.packetcount", "rtcp.sender.octetcount", "rtcp.ssrc.identifier",
                         "rtcp.ssrc.fraction", "rtcp.ssrc.cum_nr", "rtcp.ssrc.ext_high", "rtcp.sdes.text",
                         "rtcp.xr.voipmetrics.moslq", "rtcp.length_check"});
    ASSERT_EQ(lines.size(), 1u);
    auto f = Split(lines[0], '|');
    ASSERT_EQ(f.size(), 13u) << lines[0];
    EXPECT_EQ(f[0], "200,207,203,202");  // SR, XR, BYE, SDES
    char own[16];
    std::snprintf(own, sizeof(own), "0x%08x", newSsrc);
    EXPECT_NE(f[1].find(own), std::string::npos) << f[1];
    EXPECT_EQ(f[2], "3774873600");  // 0xE1000000
    EXPECT_EQ(f[3], "160");
    EXPECT_EQ(f[4], "1");
    EXPECT_EQ(f[5], "10");
    EXPECT_NE(f[6].find("0xcafe0001"), std::string::npos) << f[6];  // the report block
    EXPECT_NE(f[6].find("0x11223344"), std::string::npos) << f[6];  // the BYE for the old SSRC
    EXPECT_EQ(Split(f[7], ',')[0], "64");  // 25 of 100 lost (the XR's loss rate follows)
    EXPECT_EQ(f[8], "25");
    EXPECT_EQ(f[9], "99");
    EXPECT_EQ(f[10], "me@parlavo");
    EXPECT_EQ(f[11], "0");
    EXPECT_EQ(f[12], "1");  // tshark's compound length check passed
}

TEST_F(TsharkWire, AppAndFeedbackPackets) {
    const uint8_t data[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    RTCP_PacketRecord& app = Rec(0, RTCP_APP);
    app.u.app.subtype = 1;
    // The name is exactly four bytes on the wire and has no terminator.
    std::memcpy(app.u.app.name, "STAT", 4);
    app.u.app.dataLength = 8;
    app.u.app.data = data;
    // The APP record goes out alone. The feedback records that follow come out of the same call
    // with a receiver report and SDES in front of them.
    AddRtcp(1);

    // Bit i of the mask stands for packet PID + i + 1, so 0x0005 adds 301 and 303 to 300. The
    // record keeps a pointer to this entry, which must live until the packet is packed.
    RTCP_NackEntry nack{300, 0x0005};
    RTCP_PacketRecord& nk = Rec(0, RTCP_RTPFB);
    nk.u.fb.fmt = RTCP_FB_NACK;
    nk.u.fb.media.handle = peer;
    nk.u.fb.u.nack.count = 1;
    nk.u.fb.u.nack.entries = &nack;
    AddRtcp(1);

    RTCP_PacketRecord& pli = Rec(0, RTCP_PSFB);
    pli.u.fb.fmt = RTCP_FB_PLI;
    pli.u.fb.media.handle = peer;
    AddRtcp(1);

    // FIR names its target inside the entry, so the media field of the record stays zero.
    RTCP_FirEntry fir{};
    fir.source.handle = peer;
    fir.sequence = 7;
    RTCP_PacketRecord& fr = Rec(0, RTCP_PSFB);
    fr.u.fb.fmt = RTCP_FB_FIR;
    fr.u.fb.u.fir.count = 1;
    fr.u.fb.u.fir.entries = &fir;
    AddRtcp(1);

    RTCP_TmmbEntry req{};
    req.source.handle = peer;
    // The mantissa has 17 bits and ends at 131071, so 256000 does not fit and is halved once.
    req.bitrate = 256000;
    req.overhead = 40;
    RTCP_PacketRecord& tr = Rec(0, RTCP_RTPFB);
    tr.u.fb.fmt = RTCP_FB_TMMBR;
    tr.u.fb.u.tmmb.count = 1;
    tr.u.fb.u.tmmb.entries = &req;
    // The second record shares the entry of the first, and both travel in one datagram.
    RTCP_PacketRecord& tn = Rec(1, RTCP_RTPFB);
    tn.u.fb.fmt = RTCP_FB_TMMBN;
    tn.u.fb.u.tmmb.count = 1;
    tn.u.fb.u.tmmb.entries = &req;
    AddRtcp(2);

    auto lines = Decode({"rtcp.pt", "rtcp.app.name", "rtcp.app.subtype", "rtcp.rtpfb.fmt", "rtcp.psfb.fmt",
                         "rtcp.rtpfb.nack_pid", "rtcp.rtpfb.nack_blp", "rtcp.mediassrc", "rtcp.psfb.fir.fci.ssrc",
                         "rtcp.psfb.fir.fci.csn", "rtcp.rtpfb.tmmbr.fci.ssrc", "rtcp.rtpfb.tmmbr.fci.exp",
                         "rtcp.rtpfb.tmmbr.fci.mantissa", "rtcp.rtpfb.tmmbr.fci.measuredoverhead",
                         "rtcp.length_check"});
    // One line for each AddRtcp call, in the order of the calls, so the first index of f is the
    // datagram and the second the field.
    ASSERT_EQ(lines.size(), 5u);
    std::vector<std::vector<std::string>> f;
    for (auto& l : lines) f.push_back(Split(l, '|'));
    for (auto& r : f) ASSERT_EQ(r.size(), 15u);
    EXPECT_EQ(f[0][0], "204");
    EXPECT_EQ(f[0][1], "STAT");
    EXPECT_EQ(f[0][2], "1");
    EXPECT_EQ(f[1][0], "201,202,205");  // RR, SDES, NACK
    EXPECT_EQ(f[1][3], "1");
    EXPECT_EQ(f[1][5], "300,301,303");  // the PID and the two lost packets of the BLP
    EXPECT_EQ(f[1][6], "0x0005");
    EXPECT_EQ(f[1][7], "0xcafe0001");
    EXPECT_EQ(f[2][0], "201,202,206");  // RR, SDES, PLI
    EXPECT_EQ(f[2][4], "1");
    EXPECT_EQ(f[3][4], "4");  // FIR
    EXPECT_EQ(f[3][8], "0xcafe0001");
    EXPECT_EQ(f[3][9], "7");
    EXPECT_EQ(f[4][0], "201,202,205,205");  // RR, SDES, TMMBR, TMMBN
    EXPECT_EQ(f[4][3], "3,4");
    // The two values come from the TMMBR and the TMMBN, whose entries have the same layout and are
    // decoded under the same field names.
    EXPECT_EQ(f[4][10], "0xcafe0001,0xcafe0001");
    EXPECT_EQ(f[4][11], "1,1");  // 256000 = 128000 x 2^1
    EXPECT_EQ(f[4][12], "128000,128000");
    EXPECT_EQ(f[4][13], "40,40");
    for (auto& r : f) EXPECT_EQ(r[14], "1");  // present and passed in every datagram
}

}  // namespace
