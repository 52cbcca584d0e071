/*
 * Packs hand-built RTCP records and checks the result octet by octet or by parsing it back. The
 * fixture holds one channel with its own SSRC and one peer already bound to an SSRC, so that
 * records can name either by handle. A test usually clears a record with Rec, fills it, calls Pack
 * and then reads the shared output buffer and its length. Entry lists go in by pointer, so the
 * locals behind them must live until Pack returns.
 */
#include "engine/media/rtp/rtcp/rtcp_packer.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/media/rtp/rtcp/rtcp_parser.h"
#include "engine/media/rtp/rtcp/rtp_report.h"
#include "tests/engine/media/rtp/rtcp_test_util.h"
#include "tests/engine/media/rtp/rtp_test_session.h"

using namespace rtcptest;

namespace {

const RTP_Address kPeerRtp = RtpTestSession::V4(0x7F000001, 40000);
const RTP_Address kPeerRtcp = RtpTestSession::V4(0x7F000001, 40001);
constexpr uint32_t kOwn = 0x11223344, kPeerSsrc = 0xCAFE0001;

class RtcpPackTest : public ::testing::Test {
protected:
    RtpTestSession t;
    RTP_Channel* ch = nullptr;
    RTP_Peer* peer = nullptr;
    uint8_t out[1500];
    uint32_t len = 0;
    // The trailing () value-initialises the records, so the SDES test can hand one to the builder
    // without calling Rec first.
    std::unique_ptr<RTCP_PacketRecord[]> recs{new RTCP_PacketRecord[4]()};

    void SetUp() override {
        ch = t.AddChannel(kOwn, "me");
        peer = t.AddPeer(kPeerRtp, kPeerRtcp);
        // Binds kPeerSsrc to the peer's RTP address. Without this step the peer has no SSRC to
        // write, which is the state of the silent peer in the TMMB test.
        RTP_ResolveSource(ch, kPeerSsrc, true, &kPeerRtp, nullptr, false, 1000, nullptr, nullptr);
    }
    // The length is both input and output: it enters as the room in the buffer and returns as the
    // octets written. It is therefore set again on each call, or a second Pack would be limited to
    // the size of the first result.
    int Pack(uint32_t count, uint8_t reduced = 0, uint8_t* full = nullptr, uint32_t room = sizeof(out)) {
        len = room;
        return RTCP_Pack(ch, recs.get(), count, out, &len, 1000, reduced, full);
    }
    // Copies only the first len octets, so bytes left over from a longer earlier pack never take
    // part in a comparison.
    std::vector<uint8_t> Out() const { return std::vector<uint8_t>(out, out + len); }
    // Zeroing drops what an earlier case left in the slot, padding and handles included.
    // References from an earlier Rec call on the same index still name the same record and see it
    // cleared.
    RTCP_PacketRecord& Rec(int i, uint32_t type) {
        std::memset(static_cast<void*>(&recs[i]), 0, sizeof(RTCP_PacketRecord));
        recs[i].type = type;
        return recs[i];
    }
};

TEST_F(RtcpPackTest, LoneNackGetsReportAndCnameUnlessReducedSize) {
    // The two halves land in one word, 0x01028001. Bits 0 and 15 of the mask are set, so the entry
    // reports 0x0102, 0x0103 and 0x0112 as lost.
    RTCP_NackEntry nack = {0x0102, 0x8001};
    RTCP_PacketRecord& r = Rec(0, RTCP_RTPFB);
    r.u.fb.fmt = RTCP_FB_NACK;
    r.u.fb.media.handle = peer;
    r.u.fb.u.nack.count = 1;
    r.u.fb.u.nack.entries = &nack;
    uint8_t full = 0;
    ASSERT_EQ(Pack(1, 0, &full), RTP_OK);
    // The SDES length of 3 covers the SSRC, the four-octet CNAME item and one word of zeros. The
    // item ends exactly on a word boundary, so the end octet needs a whole further word.
    const std::vector<uint8_t> expected = Cat({
        Words({0x80C90001, kOwn}),                         // RR, no blocks
        Words({0x81CA0003, kOwn, 0x01026D65, 0x00000000}),  // SDES: CNAME "me", end, pad
        Words({0x81CD0003, kOwn, kPeerSsrc, 0x01028001}),   // generic NACK: PID 0x0102, BLP 0x8001
    });
    EXPECT_EQ(Out(), expected);
    EXPECT_EQ(full, 1);
    // With reduced size allowed, the same record yields its 16 octets alone, without the 24 octets
    // of RR and SDES before it.
    ASSERT_EQ(Pack(1, 1, &full), RTP_OK);
    EXPECT_EQ(Out(), Words({0x81CD0003, kOwn, kPeerSsrc, 0x01028001}));
}

TEST_F(RtcpPackTest, LoneByeGetsAReportOnly) {
    // The source is named by SSRC with a null handle, unlike the feedback tests, which name it by
    // handle.
    RTCP_SsrcRef e{kOwn, nullptr, 0};
    RTCP_PacketRecord& r = Rec(0, RTCP_BYE);
    r.u.bye.count = 1;
    r.u.bye.entries = &e;
    const uint8_t reason[] = {'o', 'k'};
    r.u.bye.reasonLength = 2;
    r.u.bye.reason = reason;
    // Length 2 in the BYE header stands for 12 octets: header, one SSRC and the padded reason. No
    // SDES is put between the report and the BYE.
    ASSERT_EQ(Pack(1), RTP_OK);
    // BYE: the reason "ok" takes 4 octets (length, 2 octets, one zero).
    EXPECT_EQ(Out(), Cat({Words({0x80C90001, kOwn}), Words({0x81CB0002, kOwn, 0x026F6B00})}));
}

TEST_F(RtcpPackTest, AppAloneButNeverFirstOfSeveral) {
    const uint8_t data[4] = {1, 2, 3, 4};
    RTCP_PacketRecord& a = Rec(0, RTCP_APP);
    a.u.app.subtype = 3;
    std::memcpy(a.u.app.name, "STAT", 4);
    a.u.app.dataLength = 4;
    a.u.app.data = data;
    ASSERT_EQ(Pack(1), RTP_OK);
    // The first octet 0x83 is version 2 with the subtype 3 in its low five bits. The sender was
    // left zeroed, and the channel's own SSRC is written for it. No report is put in front.
    EXPECT_EQ(Out(), Words({0x83CC0003, kOwn, 0x53544154, 0x01020304}));
    Rec(1, RTCP_RR).u.report.sender.ssrc = kOwn;
    EXPECT_EQ(Pack(2), RTP_ERR_INVALID_PACKET);
    // A local's address gives a handle that the session never handed out, so the sender can't be
    // resolved.
    int unlinked;
    recs[0].u.app.sender.handle = &unlinked;
    EXPECT_EQ(Pack(1), RTP_ERR_INVALID_ARGUMENT);
    // The handle is cleared again so that the length, which is no multiple of 4, is the only thing
    // wrong.
    recs[0].u.app.dataLength = 3;
    recs[0].u.app.sender.handle = nullptr;
    EXPECT_EQ(Pack(1), RTP_ERR_NOT_ALIGNED);
}

TEST_F(RtcpPackTest, PaddingAndTmmbrBitrateEncoding) {
    // The requested padding gains one octet for the count and is then rounded up to a whole word:
    // 3 + 1 gives 4, 4 + 1 gives 8, 1 + 1 gives 4.
    struct Case {
        uint8_t padding;
        uint32_t octets;
    } pads[] = {{3, 4}, {4, 8}, {1, 4}};
    for (const auto& p : pads) {
        RTCP_PacketRecord& r = Rec(0, RTCP_RR);
        r.u.report.sender.ssrc = kOwn;
        r.padding = p.padding;
        ASSERT_EQ(Pack(1), RTP_OK);
        ASSERT_EQ(len, 8 + p.octets);
        EXPECT_EQ(out[0] & 0x20, 0x20);
        // The last octet holds the total padding, itself included. That is why 256 octets, the
        // result for 253 below, can't be expressed.
        EXPECT_EQ(out[len - 1], p.octets);
    }
    recs[0].padding = 253;  // would need 256 octets
    EXPECT_EQ(Pack(1), RTP_ERR_INVALID_PACKET);

    // The exponent is the smallest one for which 131071 << exponent reaches the bitrate, and the
    // mantissa is the bitrate shifted down by it. 262142 is exactly 131071 << 1, so it still takes
    // exponent 1. 262143 is above that and takes 2, giving 262143 >> 2 = 65535, which decodes to
    // 262140: the encoding rounds down, never up.
    struct Rate {
        uint32_t bitrate, exponent, mantissa;
    } rates[] = {{131071, 0, 131071}, {131072, 1, 65536}, {262142, 1, 131071}, {262143, 2, 65535},
                 {0xFFFFFFFFu, 16, 65535}};
    for (const auto& r : rates) {
        uint32_t e, m;
        RTCP_TmmbrEncodeBitrate(r.bitrate, &e, &m);
        EXPECT_EQ(e, r.exponent) << r.bitrate;
        EXPECT_EQ(m, r.mantissa) << r.bitrate;
    }
}

TEST_F(RtcpPackTest, EveryPacketTypeSurvivesPackAndParse) {
    // SR with a block, then feedback of every layout, in one compound.
    RTCP_ReportBlock blk{};
    blk.source.ssrc = kPeerSsrc;
    blk.fractionLost = 255;
    // A negative value checks that the sign survives the 24-bit field.
    blk.cumulativeLost = -5;
    // 70000 is one sequence cycle plus 4464, so both halves of the field are non-zero.
    blk.extHighestSeq = 70000;
    blk.jitter = 12;
    blk.lsr = 0x01020304;
    blk.dlsr = 99;
    RTCP_PacketRecord& sr = Rec(0, RTCP_SR);
    sr.u.report.sender.ssrc = kOwn;
    sr.u.report.ntpTimestamp = 0x0102030405060708ull;
    sr.u.report.rtpTimestamp = 160;
    sr.u.report.packetCount = 2;
    sr.u.report.octetCount = 320;
    sr.u.report.reportCount = 1;
    sr.u.report.blocks = &blk;
    RTCP_TmmbEntry tm{};
    tm.source.handle = peer;
    // 300000 is above 131071 << 1 and so gets exponent 2. The mantissa is 75000, and 75000 << 2
    // gives 300000 again without loss.
    tm.bitrate = 300000;
    tm.overhead = 40;
    RTCP_PacketRecord& fb = Rec(1, RTCP_RTPFB);
    fb.u.fb.fmt = RTCP_FB_TMMBN;
    fb.u.fb.u.tmmb.count = 1;
    fb.u.fb.u.tmmb.entries = &tm;
    RTCP_FirEntry fir{};
    fir.source.handle = peer;
    fir.sequence = 9;
    RTCP_PacketRecord& f = Rec(2, RTCP_PSFB);
    f.u.fb.fmt = RTCP_FB_FIR;
    f.u.fb.u.fir.count = 1;
    f.u.fb.u.fir.entries = &fir;
    // Only the handle is set; the SSRC that goes on the wire comes from the peer's binding.
    RTCP_SsrcRef remb{0, peer, 0};
    RTCP_PacketRecord& rb = Rec(3, RTCP_PSFB);
    rb.u.fb.fmt = RTCP_FB_REMB;
    std::memcpy(rb.u.fb.u.remb.id, "REMB", 4);
    // The REMB mantissa has 18 bits: 1000000 is 250000 << 2, so this rate also comes back exactly.
    rb.u.fb.u.remb.bitrate = 1000000;
    rb.u.fb.u.remb.count = 1;
    rb.u.fb.u.remb.ssrcs = &remb;
    ASSERT_EQ(Pack(4), RTP_OK);

    // Parse it back as the peer would see it: from the peer's channel view the
    // own SSRC is unknown, so parse the bodies only.
    uint32_t n = 0;
    ASSERT_EQ(RTCP_MultiSessionCalcPacketsInBuffer(out, len, &n), RTP_OK);
    // Four records give four packets. The compound already opens with a report, so nothing is put
    // in front as it is for a lone NACK.
    ASSERT_EQ(n, 4u);
    auto back = std::unique_ptr<RTCP_PacketRecord[]>(new RTCP_PacketRecord[4]);
    uint32_t pos = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // The header counts 32-bit words minus one. The SR with one block has length 12, hence 4 *
        // (12 + 1) = 52 octets.
        uint32_t plen = 4u * (((out[pos + 2] << 8) | out[pos + 3]) + 1);
        ASSERT_EQ(RTCP_ParsePacket(out + pos, plen, &back[i]), RTP_OK) << i;
        pos += plen;
    }
    const RTCP_ReportBody& s = back[0].u.report;
    EXPECT_EQ(s.ntpTimestamp, 0x0102030405060708ull);
    EXPECT_EQ(s.octetCount, 320u);
    EXPECT_EQ(s.blocks[0].fractionLost, 255);
    EXPECT_EQ(s.blocks[0].cumulativeLost, -5);
    EXPECT_EQ(s.blocks[0].extHighestSeq, 70000u);
    EXPECT_EQ(s.blocks[0].dlsr, 99u);
    EXPECT_EQ(back[1].u.fb.media.ssrc, 0u);  // TMMBN writes 0 as media source
    // The parser is given no channel, so the entry is checked by its SSRC and not by a handle.
    EXPECT_EQ(back[1].u.fb.u.tmmb.entries[0].source.ssrc, kPeerSsrc);
    EXPECT_EQ(back[1].u.fb.u.tmmb.entries[0].bitrate, 300000u & ~1u);  // exponent 2 drops the low bits
    EXPECT_EQ(back[1].u.fb.u.tmmb.entries[0].overhead, 40);
    EXPECT_EQ(back[2].u.fb.media.ssrc, 0u);  // no media handle in PSFB
    EXPECT_EQ(back[2].u.fb.u.fir.entries[0].source.ssrc, kPeerSsrc);
    EXPECT_EQ(back[2].u.fb.u.fir.entries[0].sequence, 9);
    EXPECT_EQ(std::memcmp(back[3].u.fb.u.remb.id, "REMB", 4), 0);
    EXPECT_EQ(back[3].u.fb.u.remb.bitrate, 1000000u);
    EXPECT_EQ(back[3].u.fb.u.remb.ssrcs[0].ssrc, kPeerSsrc);
}

TEST_F(RtcpPackTest, TmmbEntriesForSourcesWithoutSsrcAreLeftOut) {
    // This peer is added but never bound to an SSRC, unlike the fixture's peer.
    RTP_Peer* silent = t.AddPeer(RtpTestSession::V4(0x7F000002, 42000), RtpTestSession::V4(0x7F000002, 42001));
    ASSERT_NE(silent, nullptr);
    // The usable entry sits between two unusable ones, so the packer must skip at both ends and
    // count only what it writes.
    RTCP_TmmbEntry set[3] = {};
    set[0].source.handle = silent;
    set[0].bitrate = 100000;
    set[1].source.handle = peer;
    set[1].bitrate = 200000;
    set[1].overhead = 28;
    set[2].source.handle = silent;
    set[2].bitrate = 300000;
    RTCP_PacketRecord& tn = Rec(0, RTCP_RTPFB);
    tn.u.fb.fmt = RTCP_FB_TMMBN;
    tn.u.fb.u.tmmb.count = 3;
    tn.u.fb.u.tmmb.entries = set;
    ASSERT_EQ(Pack(1, 1, nullptr), RTP_OK);
    // RR and SDES come first; the TMMBN is last and holds one entry.
    RTCP_PacketRecord* back = new RTCP_PacketRecord;
    // Owns the record from here on, so an ASSERT that returns early still frees it.
    std::unique_ptr<RTCP_PacketRecord> keep(back);
    uint32_t pos = 0, plen = 0;
    // Finds the feedback packet by its type octet, so the walk doesn't depend on what precedes it.
    while (pos < len) {
        plen = 4u * (((out[pos + 2] << 8) | out[pos + 3]) + 1);
        if (out[pos + 1] == RTCP_RTPFB) break;
        pos += plen;
    }
    // If no such packet was found, pos has reached len and parsing there would read past the
    // packed data.
    ASSERT_LT(pos, len);
    ASSERT_EQ(RTCP_ParsePacket(out + pos, plen, back), RTP_OK);
    ASSERT_EQ(back->u.fb.u.tmmb.count, 1);
    EXPECT_EQ(back->u.fb.u.tmmb.entries[0].source.ssrc, kPeerSsrc);
    EXPECT_EQ(back->u.fb.u.tmmb.entries[0].overhead, 28);
    EXPECT_EQ(pos + plen, len);

    // A request that names only unbound sources is not packed at all.
    RTCP_TmmbEntry lone{};
    lone.source.handle = silent;
    lone.bitrate = 64000;
    RTCP_PacketRecord& tr = Rec(0, RTCP_RTPFB);
    tr.u.fb.fmt = RTCP_FB_TMMBR;
    tr.u.fb.u.tmmb.count = 1;
    tr.u.fb.u.tmmb.entries = &lone;
    EXPECT_EQ(Pack(1), RTP_ERR_INVALID_PEER);
}

TEST_F(RtcpPackTest, CountsBeyondTheFiveBitFieldAreRefused) {
    // The lists really hold 32 elements, so the refusal is about the count and not about missing
    // data. 31 is the largest value five bits can hold.
    std::vector<RTCP_ReportBlock> blocks(32);
    std::vector<RTCP_SsrcRef> ssrcs(32);
    RTCP_PacketRecord& rr = Rec(0, RTCP_RR);
    rr.u.report.reportCount = 32;
    rr.u.report.blocks = blocks.data();
    EXPECT_EQ(Pack(1), RTP_ERR_INVALID_PACKET);
    RTCP_PacketRecord& bye = Rec(0, RTCP_BYE);
    bye.u.bye.count = 32;
    bye.u.bye.entries = ssrcs.data();
    EXPECT_EQ(Pack(1), RTP_ERR_INVALID_PACKET);
    RTCP_PacketRecord& fb = Rec(0, RTCP_PSFB);
    // The feedback format shares the five-bit header field with the counts above, so 32 is out of
    // range here too.
    fb.u.fb.fmt = 32;
    EXPECT_EQ(Pack(1), RTP_ERR_INVALID_PACKET);
    recs[0].type = 199;  // unknown type
    EXPECT_EQ(Pack(1), RTP_ERR_INVALID_PACKET);
}

TEST_F(RtcpPackTest, RecordThatDoesNotFitEndsTheCompound) {
    RTCP_PacketRecord& rr = Rec(0, RTCP_RR);
    rr.u.report.sender.ssrc = kOwn;
    std::vector<uint8_t> big(400, 0x5A);
    RTCP_PacketRecord& app = Rec(1, RTCP_APP);
    app.u.app.dataLength = 400;
    app.u.app.data = big.data();
    uint8_t full = 0;
    // The APP needs 12 + 400 octets and only 92 of the 100 remain after the RR. The call still
    // succeeds: the caller learns from len how much was packed.
    ASSERT_EQ(Pack(2, 0, &full, 100), RTP_OK);
    EXPECT_EQ(len, 8u);  // only the RR
    EXPECT_EQ(full, 0);  // a lone RR is no full compound
    // Here not even the first record fits, 8 octets against a room of 4, and that is an error
    // instead of an empty result.
    EXPECT_EQ(Pack(1, 0, nullptr, 4), RTP_ERR_PARSED_BUFFER_TOO_SMALL);
    // Both records fit in the default room, so the padding on the first one alone causes the
    // refusal.
    recs[0].padding = 4;
    EXPECT_EQ(Pack(2), RTP_ERR_INVALID_PACKET);  // padding only on the last packet
}

TEST_F(RtcpPackTest, SdesItemsAndPriv) {
    RTP_ChannelParams p{};
    p.flags = RTP_CH_NAME | RTP_CH_TOOL | RTP_CH_PRIV;
    p.name = "Al";
    p.tool = "T";
    p.privPrefix = "ab";
    p.privValue = "c";
    ASSERT_EQ(RTP_MultiSessionSetChannelParams(ch, &p), RTP_OK);
    ch->params.flags |= RTP_CH_NAME | RTP_CH_TOOL;
    RTP_BuildSdesRecord(ch, &recs[0], false);
    len = sizeof(out);
    uint32_t w = 0;
    // Packs the single record without compound handling: the room is passed by value and the size
    // comes back in w.
    ASSERT_EQ(RTCP_PackRecord(ch, &recs[0], out, sizeof(out), &w), RTP_OK);
    // The chunk holds 4 + 4 + 4 + 3 + 6 = 21 octets, and three zeros end it and fill it up to 24,
    // the 6 words in the header. The PRIV length of 4 counts the prefix length octet, two prefix
    // octets and one value octet.
    const std::vector<uint8_t> expected = {
        0x81, 0xCA, 0x00, 0x06,  // SDES, one chunk, 6 words after the header
        0x11, 0x22, 0x33, 0x44,  // own SSRC
        0x01, 0x02, 'm', 'e',    // CNAME
        0x02, 0x02, 'A', 'l',    // NAME
        0x06, 0x01, 'T',         // TOOL
        0x08, 0x04, 0x02, 'a', 'b', 'c',  // PRIV: prefix "ab", value "c"
        0x00, 0x00, 0x00,        // end and padding to the word
    };
    EXPECT_EQ(std::vector<uint8_t>(out, out + w), expected);
}

}  // namespace
