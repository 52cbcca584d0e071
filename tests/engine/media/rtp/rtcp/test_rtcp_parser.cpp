/*
 * Feeds hand-written RTCP datagrams to three stages: the compound check, the parser for one
 * packet, and the unpacking that also resolves SSRCs against a session. The first two are tested
 * with plain tables of input and return code. The unpack tests share a fixture whose channel keeps
 * its sources, member count and blocked SSRCs between calls. Within one test the order of
 * datagrams and their arrival times therefore matter.
 */
#include "engine/media/rtp/rtcp/rtcp_parser.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/engine/media/rtp/rtcp_test_util.h"
#include "tests/engine/media/rtp/rtp_test_session.h"

using namespace rtcptest;

namespace {

const RTP_Address kPeerRtp = RtpTestSession::V4(0x7F000001, 40000);
const RTP_Address kPeerRtcp = RtpTestSession::V4(0x7F000001, 40001);
constexpr uint32_t kOwn = 0x11223344, kPeerSsrc = 0xCAFE0001;

TEST(RtcpCompound, DatagramChecks) {
    const auto rr = Pkt(0, RTCP_RR, Words({kPeerSsrc}));
    const auto sdes = Pkt(1, RTCP_SDES, Words({kPeerSsrc, 0x01017800}));  // CNAME "x", end
    const auto app = Pkt(0, RTCP_APP, Words({kPeerSsrc, 0x53544154}));     // "STAT"
    // The last octet of the packet is the padding count, here the 4 in the final word, which
    // covers that whole word.
    auto padded = Pkt(0, RTCP_RR, Words({kPeerSsrc, 0x00000004}), true);  // 4 padding octets
    auto badPad = Pkt(0, RTCP_RR, Words({kPeerSsrc, 0x00000003}), true);
    auto v1 = rr;
    // 0x40 puts 1 in the two version bits and leaves padding and count at zero.
    v1[0] = 0x40;
    auto longLen = rr;
    // Length 5 claims 24 octets, while the packet has 8.
    longLen[3] = 5;
    // All zeros would also fail the version check, so the expected argument error shows that the
    // size is judged before the contents.
    std::vector<uint8_t> big(1473, 0);
    // An APP passes when it fills the datagram, but gives a length error as soon as an RR follows
    // it. A leading SDES is refused for its type instead. Trailing bytes too few for a header also
    // count as a length error.
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int rc;
        uint32_t count;
    } cases[] = {
        {"rr+sdes", Cat({rr, sdes}), RTP_OK, 2},
        {"lone app", app, RTP_OK, 1},
        {"app first", Cat({app, rr}), RTP_ERR_RTCP_LENGTH, 0},
        {"sdes first", Cat({sdes, rr}), RTP_ERR_RTCP_FIRST_TYPE, 0},
        {"padded last", Cat({rr, padded}), RTP_OK, 2},
        {"padded not last", Cat({padded, sdes}), RTP_ERR_RTCP_PADDING, 0},
        {"pad not multiple of 4", badPad, RTP_ERR_RTCP_PADDING, 0},
        {"version 1", v1, RTP_ERR_RTCP_VERSION, 0},
        {"length beyond datagram", longLen, RTP_ERR_RTCP_LENGTH, 0},
        {"trailing bytes", Cat({rr, {0x80, 0xC9}}), RTP_ERR_RTCP_LENGTH, 0},
        {"1473 octets", big, RTP_ERR_INVALID_ARGUMENT, 0},
    };
    for (const auto& c : cases) {
        uint32_t n = 0;
        EXPECT_EQ(RTCP_MultiSessionCalcPacketsInBuffer(c.data.data(), static_cast<uint32_t>(c.data.size()), &n), c.rc)
            << c.name;
        // The count is compared only on success; for refused datagrams the table's 0 is a filler.
        if (c.rc == RTP_OK) {
            EXPECT_EQ(n, c.count) << c.name;
        }
    }
    uint32_t n;
    EXPECT_EQ(RTCP_MultiSessionCalcPacketsInBuffer(rr.data(), 0, &n), RTP_ERR_INVALID_ARGUMENT);
}

TEST(RtcpParse, MalformedBodies) {
    // Each body breaks one length rule. The SR has 12 words: 6 of sender data and 6 for one block,
    // where two blocks need 18 in all. The PRIV item is 2 octets long but its prefix claims 5. The
    // unended SDES item fills the packet to its last octet. The BYE reason claims 7 octets and has
    // 3. The TMMBR holds one word after the media SSRC, half an entry. The REMB announces 2 SSRCs
    // and carries one.
    struct Case {
        const char* name;
        std::vector<uint8_t> pkt;
        int rc;
    } cases[] = {
        {"SR claims 2 blocks, holds 1", Pkt(2, RTCP_SR, Words({1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0})),
         RTP_ERR_INVALID_PACKET},
        {"SDES item type 9", Pkt(1, RTCP_SDES, Words({1, 0x09017800})), RTP_ERR_INVALID_PACKET},
        {"PRIV prefix beyond item", Pkt(1, RTCP_SDES, Words({1, 0x08020561, 0x62000000})), RTP_ERR_INVALID_PACKET},
        {"SDES item beyond packet", Pkt(1, RTCP_SDES, Words({1, 0x0108AAAA})), RTP_ERR_INVALID_PACKET},
        {"SDES without end octet", Pkt(1, RTCP_SDES, Words({1, 0x01027878})), RTP_ERR_INVALID_PACKET},
        {"SDES chunk missing", Pkt(2, RTCP_SDES, Words({1, 0x01017800})), RTP_ERR_INVALID_PACKET},
        {"BYE reason overruns", Pkt(1, RTCP_BYE, Words({1, 0x07414243})), RTP_ERR_INVALID_PACKET},
        {"BYE count beyond body", Pkt(3, RTCP_BYE, Words({1, 2})), RTP_ERR_INVALID_PACKET},
        {"APP too short", Pkt(0, RTCP_APP, Words({1})), RTP_ERR_INVALID_PACKET},
        {"XR VoIP length 7", Pkt(0, RTCP_XR, Words({1, 0x07000007, 0, 0, 0, 0, 0, 0, 0})), RTP_ERR_INVALID_PACKET},
        {"XR block beyond packet", Pkt(0, RTCP_XR, Words({1, 0x04000002, 0})), RTP_ERR_INVALID_PACKET},
        {"TMMBR FCI not whole entries", Pkt(3, RTCP_RTPFB, Words({1, 0, 2})), RTP_ERR_INVALID_PACKET},
        {"REMB SSRC count beyond FCI", Pkt(15, RTCP_PSFB, Words({1, 0, 0x52454D42, 0x02000001, 5})),
         RTP_ERR_INVALID_PACKET},
    };
    for (const auto& c : cases) {
        // A new record for each case, so nothing parsed earlier can affect the result.
        auto rec = std::make_unique<RTCP_PacketRecord>();
        // Exact-size heap copy so a read past the end is caught by the sanitizer.
        std::unique_ptr<uint8_t[]> buf(new uint8_t[c.pkt.size()]);
        std::copy(c.pkt.begin(), c.pkt.end(), buf.get());
        // This call takes one packet without compound rules, so an SDES or BYE may stand alone
        // here.
        EXPECT_EQ(RTCP_ParsePacket(buf.get(), static_cast<uint32_t>(c.pkt.size()), rec.get()), c.rc) << c.name;
    }
}

TEST(RtcpParse, EntryListsBeyondTheItemStorageAreRefused) {
    // The two words are the sender and media SSRC that come before the entries.
    std::vector<uint8_t> fci = Words({1, 0});
    // The comma joins both writes into one loop body: an SSRC, then a word with exponent 1 and
    // zero mantissa and overhead. 63 entries are one more than the record can store, and the
    // packet is refused as a whole, not cut to fit.
    for (int i = 0; i < 63; ++i) Put32(fci, 0x1000 + i), Put32(fci, 0x04000000);
    auto rec = std::make_unique<RTCP_PacketRecord>();
    auto tmmbr = Pkt(3, RTCP_RTPFB, fci);
    EXPECT_EQ(RTCP_ParsePacket(tmmbr.data(), static_cast<uint32_t>(tmmbr.size()), rec.get()),
              RTP_ERR_PARSED_BUFFER_TOO_SMALL);
    // Keeps the two leading words and 62 entries of 8 octets. Pkt must run again because the
    // header's length changes with the body.
    fci.resize(8 + 62 * 8);
    tmmbr = Pkt(3, RTCP_RTPFB, fci);
    // The same record is used again after the failed parse, which must not spoil the next one.
    ASSERT_EQ(RTCP_ParsePacket(tmmbr.data(), static_cast<uint32_t>(tmmbr.size()), rec.get()), RTP_OK);
    EXPECT_EQ(rec->u.fb.u.tmmb.count, 62);
}

// Exponent and mantissa can name rates past 32 bits: those read as the
// largest rate, never as a wrapped small one.
TEST(RtcpParse, BitratesBeyondThirtyTwoBitsSaturate) {
    // 131071 << 15 is 4294934528 and still fits in 32 bits; one more shift doesn't. The last row
    // has the largest exponent with a zero mantissa and must stay 0, so the exponent alone can't
    // decide saturation.
    struct Case {
        uint32_t exponent, mantissa, bitrate;
    } cases[] = {
        {0, 131071, 131071},
        {15, 131071, 131071u << 15},
        {16, 131071, 0xFFFFFFFFu},
        {31, 1, 0x80000000u},
        {32, 1, 0xFFFFFFFFu},
        {63, 2, 0xFFFFFFFFu},  // 2 << 63 wraps to 0 in 64 bits
        {63, 0, 0},
    };
    auto rec = std::make_unique<RTCP_PacketRecord>();
    // One table serves both formats: the exponent has 6 bits in each, and a mantissa that fits the
    // 17 bits of TMMBR also fits the 18 of REMB.
    for (const Case& c : cases) {
        // TMMBR: sender, media 0, one entry (SSRC, exponent 6 | mantissa 17 | overhead 9).
        auto tmmbr = Pkt(3, RTCP_RTPFB, Words({1, 0, 0x1000, (c.exponent << 26) | (c.mantissa << 9) | 40}));
        ASSERT_EQ(RTCP_ParsePacket(tmmbr.data(), static_cast<uint32_t>(tmmbr.size()), rec.get()), RTP_OK);
        EXPECT_EQ(rec->u.fb.u.tmmb.entries[0].bitrate, c.bitrate) << c.exponent << " " << c.mantissa;
        // REMB: sender, media 0, "REMB", one SSRC, exponent 6 | mantissa 18, the SSRC.
        auto remb = Pkt(15, RTCP_PSFB,
                        Words({1, 0, 0x52454D42, (1u << 24) | (c.exponent << 18) | c.mantissa, 0x2000}));
        ASSERT_EQ(RTCP_ParsePacket(remb.data(), static_cast<uint32_t>(remb.size()), rec.get()), RTP_OK);
        EXPECT_EQ(rec->u.fb.u.remb.bitrate, c.bitrate) << c.exponent << " " << c.mantissa;
    }
}

// Unlike the packing fixture, this one binds no SSRC to the peer. The binding comes from the
// datagrams themselves, which arrive from the peer's RTCP address.
class RtcpUnpackTest : public ::testing::Test {
protected:
    RtpTestSession t;
    RTP_Channel* ch = nullptr;
    RTP_Peer* peer = nullptr;
    std::unique_ptr<RTCP_PacketRecord[]> recs{new RTCP_PacketRecord[8]};
    void SetUp() override {
        ch = t.AddChannel(kOwn);
        peer = t.AddPeer(kPeerRtp, kPeerRtcp);
    }
    // Sends the datagram in as coming from the peer's RTCP address. The count goes in as the room
    // of 8 records and comes out as the records produced, so it is set again on each call.
    int Unpack(const std::vector<uint8_t>& d, uint32_t* count, uint32_t now = 1000) {
        *count = 8;
        return RTCP_MultiSessionUnpack(ch, d.data(), static_cast<uint32_t>(d.size()), recs.get(), count, &kPeerRtcp,
                                       now);
    }
};

TEST_F(RtcpUnpackTest, SenderReportCompoundDecodesEveryField) {
    const std::vector<uint8_t> dgram = {
        // SR: V=2 RC=1, PT=200, length 12 words
        0x81, 0xC8, 0x00, 0x0C,
        0xCA, 0xFE, 0x00, 0x01,  // sender SSRC
        0xE0, 0x00, 0x00, 0x01,  // NTP seconds
        0x80, 0x00, 0x00, 0x00,  // NTP fraction (0.5 s)
        0x00, 0x00, 0x1F, 0x40,  // RTP timestamp 8000
        0x00, 0x00, 0x00, 0x64,  // packet count 100
        0x00, 0x00, 0x3E, 0x80,  // octet count 16000
        0x11, 0x22, 0x33, 0x44,  // report block about the own SSRC
        0x40,                    // fraction lost 64/256
        0xFF, 0xFF, 0xFE,        // cumulative lost -2
        0x00, 0x01, 0x00, 0x10,  // extended highest sequence 65552
        0x00, 0x00, 0x00, 0x20,  // jitter 32
        0x12, 0x34, 0x56, 0x78,  // LSR
        0x00, 0x01, 0x00, 0x00,  // DLSR 1 s
        // SDES: SC=1, PT=202, length 3 words
        0x81, 0xCA, 0x00, 0x03,
        0xCA, 0xFE, 0x00, 0x01,  // chunk SSRC
        0x01, 0x05, 'p', 'e', 'e', 'r', '1',  // CNAME "peer1"
        0x00,                    // end of items
    };
    uint32_t n = 0;
    ASSERT_EQ(RTCP_MultiSessionCalcPacketsInBuffer(dgram.data(), static_cast<uint32_t>(dgram.size()), &n), RTP_OK);
    EXPECT_EQ(n, 2u);
    // The time 5000 is passed in so that it can be found again as the arrival time of the SR.
    ASSERT_EQ(Unpack(dgram, &n, 5000), RTP_OK);
    ASSERT_EQ(n, 2u);
    const RTCP_ReportBody& sr = recs[0].u.report;
    EXPECT_EQ(recs[0].type, static_cast<uint32_t>(RTCP_SR));
    // Length 12 in the header means 13 words, 52 octets with the header included.
    EXPECT_EQ(recs[0].length, 52);
    EXPECT_EQ(sr.sender.ssrc, kPeerSsrc);
    // The SSRC was unknown until now, so the peer can only have been found through the sending
    // address.
    EXPECT_EQ(sr.sender.handle, peer);
    // The seconds form the upper 32 bits and the fraction the lower 32.
    EXPECT_EQ(sr.ntpTimestamp, 0xE000000180000000ull);
    EXPECT_EQ(sr.rtpTimestamp, 8000u);
    EXPECT_EQ(sr.packetCount, 100u);
    EXPECT_EQ(sr.octetCount, 16000u);
    ASSERT_EQ(sr.reportCount, 1);
    const RTCP_ReportBlock& b = sr.blocks[0];
    EXPECT_EQ(b.source.handle, static_cast<void*>(ch));  // about the own SSRC
    EXPECT_EQ(b.source.result, RTP_OK);
    EXPECT_EQ(b.fractionLost, 64);
    // 0xFFFFFE is a signed 24-bit value and must be sign-extended; read as unsigned it would be
    // 16777214.
    EXPECT_EQ(b.cumulativeLost, -2);
    // One cycle in the upper half and sequence 16 in the lower: 65536 + 16.
    EXPECT_EQ(b.extHighestSeq, 65552u);
    EXPECT_EQ(b.jitter, 32u);
    EXPECT_EQ(b.lsr, 0x12345678u);
    EXPECT_EQ(b.dlsr, 65536u);
    EXPECT_EQ(sr.extLength, 0u);

    const RTCP_SdesChunk& c = recs[1].u.sdes.chunks[0];
    EXPECT_EQ(c.source.handle, peer);
    // The end octet closes the list and isn't counted as an item.
    ASSERT_EQ(c.itemCount, 1u);
    EXPECT_EQ(c.items[0].type, 1u);
    // The string is built with the item's length instead of relying on a terminator after the
    // value.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.items[0].value), c.items[0].length), "peer1");

    RTP_Source* s = RTP_FindSourceByPeer(ch, peer);
    EXPECT_TRUE(s->srReceived);
    EXPECT_EQ(s->lastSrArrival, 5000u);
    EXPECT_STREQ(s->cname, "peer1");
    // The channel itself and the peer that has just been heard.
    EXPECT_EQ(ch->timer.members, 2u);
}

TEST_F(RtcpUnpackTest, ByeUnbindsAndBlocksTheSsrcFor4000Ms) {
    uint32_t n;
    ASSERT_EQ(Unpack(Pkt(0, RTCP_RR, Words({kPeerSsrc})), &n, 1000), RTP_OK);
    ASSERT_EQ(ch->timer.members, 2u);
    // A BYE for the peer from another address leaves it bound.
    const RTP_Address stranger = RtpTestSession::V4(0x7F000002, 40001);
    // Calls the function directly because the Unpack helper fixes the sending address. The
    // temporary packet lives until the end of the full call, and its 8 octets are the header and
    // one SSRC.
    n = 8;
    ASSERT_EQ(RTCP_MultiSessionUnpack(ch, Pkt(1, RTCP_BYE, Words({kPeerSsrc})).data(), 8, recs.get(), &n, &stranger,
                                      1500),
              RTP_OK);
    // The record is still delivered although the BYE has no effect; the refusal shows only in the
    // result of its entry.
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(recs[0].u.bye.entries[0].result, RTP_ERR_THIRD_PARTY_LOOP);
    EXPECT_EQ(recs[0].u.bye.entries[0].handle, nullptr);
    EXPECT_EQ(ch->timer.members, 2u);
    EXPECT_TRUE(RTP_FindSourceByPeer(ch, peer)->valid);

    // The second SSRC was never seen, which tests that one unknown entry doesn't stop the other
    // from taking effect.
    auto bye = Cat({Pkt(0, RTCP_RR, Words({kPeerSsrc})), Pkt(2, RTCP_BYE, Words({kPeerSsrc, 0xDEAD}))});
    ASSERT_EQ(Unpack(bye, &n, 2000), RTP_OK);
    ASSERT_EQ(n, 2u);
    const RTCP_ByeBody& b = recs[1].u.bye;
    ASSERT_EQ(b.count, 2);
    EXPECT_EQ(b.entries[0].handle, peer);
    EXPECT_EQ(b.entries[0].result, RTP_OK);
    // Entries lie RTCP_SLOT_SSRC octets apart, so the second is reached by a byte offset and not
    // by entries[1].
    auto second = reinterpret_cast<const RTCP_SsrcRef*>(reinterpret_cast<const uint8_t*>(b.entries) + RTCP_SLOT_SSRC);
    EXPECT_EQ(second->result, RTP_ERR_LINK_NOT_FOUND);
    // The member count falls from 2 to 1, leaving only the channel itself.
    EXPECT_EQ(ch->timer.members, 1u);
    // The SSRC is refused while listed: its RR produces no record.
    ASSERT_EQ(Unpack(Pkt(0, RTCP_RR, Words({kPeerSsrc})), &n, 5999), RTP_OK);
    // The BYE came at 2000, so the block runs to about 6000: 5999 is refused and 6001 accepted. A
    // refused sender isn't an error of the call. It returns RTP_OK with no records, and the reason
    // can be read from the first slot.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(recs[0].u.report.sender.result, RTP_ERR_SSRC_DELETED);
    ASSERT_EQ(Unpack(Pkt(0, RTCP_RR, Words({kPeerSsrc})), &n, 6001), RTP_OK);
    EXPECT_EQ(n, 1u);
}

TEST_F(RtcpUnpackTest, XrBlocksAndFeedbackEntriesResolve) {
    // The octets of the VoIP block differ from field to field, so a field read from the wrong
    // place shows up as a wrong value. The second block has a type without a layout of its own
    // here and is checked as raw data.
    auto xr = Pkt(0, RTCP_XR,
                  Cat({Words({kPeerSsrc}),
                       Words({0x07000008, kOwn, 0x01020304, 0x00050006, 0x00070008, 0x090A0B0C, 0x0D0E0F10,
                              0x11001213, 0x14151617}),
                       Words({0x04000002, 0xAAAAAAAA, 0xBBBBBBBB})}));
    // Exponent 1 and mantissa 65536 give 65536 << 1 = 131072, and the low nine bits hold the
    // overhead 40.
    auto tmmbr = Pkt(3, RTCP_RTPFB, Words({kPeerSsrc, 0, kOwn, (1u << 26) | (65536u << 9) | 40}));
    auto dgram = Cat({Pkt(0, RTCP_RR, Words({kPeerSsrc})), xr, tmmbr});
    uint32_t n;
    ASSERT_EQ(Unpack(dgram, &n), RTP_OK);
    ASSERT_EQ(n, 3u);
    const RTCP_XrBody& x = recs[1].u.xr;
    ASSERT_EQ(x.blockCount, 2);
    const RTCP_VoipMetrics& v = x.blocks[0].u.voip;
    EXPECT_EQ(v.source.handle, static_cast<void*>(ch));
    // 0x01020304 supplies four one-octet fields, of which the first and the last are checked here
    // and in the next line.
    EXPECT_EQ(v.lossRate, 1);
    EXPECT_EQ(v.gapDensity, 4);
    EXPECT_EQ(v.burstDuration, 5);
    EXPECT_EQ(v.endSystemDelay, 8);
    EXPECT_EQ(v.signalLevel, 9);
    EXPECT_EQ(v.mosCq, 0x10);
    EXPECT_EQ(v.rxConfig, 0x11);
    // The low half of 0x11001213; the zero octet between it and the 0x11 above belongs to neither
    // field.
    EXPECT_EQ(v.jbNominal, 0x1213);
    EXPECT_EQ(v.jbAbsMaximum, 0x1617);
    // XR blocks also lie in slots, RTCP_SLOT_XR octets apart.
    auto other = reinterpret_cast<const RTCP_XrBlock*>(reinterpret_cast<const uint8_t*>(x.blocks) + RTCP_SLOT_XR);
    EXPECT_EQ(other->type, 4u);
    // The wire length of 2 words is given as 8 octets, without the block's own header.
    EXPECT_EQ(other->u.other.length, 8u);
    EXPECT_EQ(other->u.other.data[0], 0xAA);

    const RTCP_FeedbackBody& fb = recs[2].u.fb;
    EXPECT_EQ(fb.fmt, RTCP_FB_TMMBR);
    ASSERT_EQ(fb.u.tmmb.count, 1);
    EXPECT_EQ(fb.u.tmmb.entries[0].bitrate, 131072u);
    EXPECT_EQ(fb.u.tmmb.entries[0].overhead, 40);
    EXPECT_EQ(fb.u.tmmb.entries[0].source.handle, static_cast<void*>(ch));
    // An unresolved media source doesn't drop the record, since the entry above names its target
    // itself.
    EXPECT_EQ(fb.media.result, RTP_ERR_LINK_NOT_FOUND);  // media SSRC 0
}

TEST_F(RtcpUnpackTest, TooFewRecordsIsReported) {
    // Both packets are valid and alike, so the room for a single record is the only reason to
    // fail. The helper can't be used, as it always offers 8.
    auto dgram = Cat({Pkt(0, RTCP_RR, Words({kPeerSsrc})), Pkt(0, RTCP_RR, Words({kPeerSsrc}))});
    uint32_t n = 1;
    EXPECT_EQ(RTCP_MultiSessionUnpack(ch, dgram.data(), static_cast<uint32_t>(dgram.size()), recs.get(), &n,
                                      &kPeerRtcp, 1000),
              RTP_ERR_PARSED_BUFFER_TOO_SMALL);
}

}  // namespace
