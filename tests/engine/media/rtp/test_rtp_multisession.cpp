/*
 * Runs the session, channel, peer and source functions against a test session that counts memory
 * blocks and records each notification. A source ties one remote SSRC on a channel to a peer.
 * RTP_ResolveSource takes the SSRC and sender address of a packet and finds that source, binds it
 * to a matching peer, asks the application through the callback, or refuses with a specific code.
 * Earlier calls leave bindings, conflicts and events behind, so the order of steps within a test
 * matters.
 */
#include "engine/media/rtp/rtp_multisession.h"

#include <gtest/gtest.h>

#include "tests/engine/media/rtp/rtp_test_session.h"

namespace {

const RTP_Address kPeerRtp = RtpTestSession::V4(0x0A000002, 5000);    // 10.0.0.2:5000
const RTP_Address kPeerRtcp = RtpTestSession::V4(0x0A000002, 5001);   // 10.0.0.2:5001
// Differs from the peer in host as well as port, so it fails to match even when ports are ignored.
const RTP_Address kOther = RtpTestSession::V4(0x0A000003, 6000);      // 10.0.0.3:6000

TEST(RtpMultiSession, ResultTexts) {
    EXPECT_STREQ(RTP_ResultText(0), "");
    EXPECT_STREQ(RTP_ResultText(1), "Invalid Argument");
    EXPECT_STREQ(RTP_ResultText(13), "Can't Generate SSRC");
    EXPECT_STREQ(RTP_ResultText(28), "Peer Cant Become Conributor");
    // 31 lies between codes that have a text, 38 follows one and -1 is negative. All three give an
    // empty string and not null, so a caller can print the result without a check.
    EXPECT_STREQ(RTP_ResultText(31), "");
    EXPECT_STREQ(RTP_ResultText(34), "Source with specified SSRC was deleted");
    EXPECT_STREQ(RTP_ResultText(37), "Own SSRC was found in the contribution list");
    EXPECT_STREQ(RTP_ResultText(38), "");
    EXPECT_STREQ(RTP_ResultText(-1), "");
}

TEST(RtpMultiSession, HashAndRandomValues) {
    // XOR of the first three 32-bit words of MD5("abc") = 900150983cd24fb0d6963f7d...
    EXPECT_EQ(RTP_MultiSessionHash("abc", 3), 0x5520457Au);
    RtpTestSession t;
    uint32_t a = RTP_MultiSessionRandom32(t.ms), b = RTP_MultiSessionRandom32(t.ms);
    EXPECT_NE(a, b);  // the counter moves on every draw
    EXPECT_EQ(t.ms->counter, 2u);
}

TEST(RtpMultiSession, AddressMatchingAndText) {
    RTP_Address a = RtpTestSession::V4(0xC0A80001, 4000), b = a;
    b.port = 4002;
    // The last argument decides whether the port counts: 4000 and 4002 match loosely but not
    // exactly.
    EXPECT_TRUE(RTP_AddressMatch(a, b, false));
    EXPECT_FALSE(RTP_AddressMatch(a, b, true));
    RTP_Address zeroKind = a;
    zeroKind.kind = 0;  // compared like IPv4
    EXPECT_TRUE(RTP_AddressMatch(a, zeroKind, true));
    // An address of unknown kind matches nothing, not even itself.
    RTP_Address bad = a;
    bad.kind = 4;
    EXPECT_FALSE(RTP_AddressMatch(bad, bad, false));
    char buf[32];
    ASSERT_TRUE(RTP_AddressFormat(a, buf, sizeof(buf)));
    EXPECT_STREQ(buf, "192.168.0.1:4000");
    EXPECT_FALSE(RTP_AddressFormat(a, buf, 21));
    RTP_Address v6{};
    v6.kind = RTP_ADDR_IPV6;
    ASSERT_TRUE(RTP_AddressFormat(v6, buf, sizeof(buf)));
    EXPECT_STREQ(buf, "");
}

TEST(RtpMultiSession, ChannelParameterValidation) {
    RtpTestSession t;
    RTP_Channel* ch = nullptr;
    RTP_ChannelParams p = t.ChannelParams();
    p.flags &= ~RTP_CH_PAYLOAD_MAP;
    EXPECT_EQ(RTP_MultiSessionAddChannel(t.ms, &ch, &p, nullptr, 0, 0, &t), RTP_ERR_TOO_FEW_PEER_INFO);

    // One entry for each 7-bit payload type. A map is accepted only with at least one used entry,
    // and a used entry must have an RTP clock.
    RTP_PayloadMapEntry zeroClock[128];
    for (auto& e : zeroClock) e = {0, 0, 0, RTP_MAP_UNUSED};
    p = t.ChannelParams();
    p.payloadMap = zeroClock;  // no used entry
    EXPECT_EQ(RTP_MultiSessionAddChannel(t.ms, &ch, &p, nullptr, 0, 0, &t), RTP_ERR_INVALID_ARGUMENT);
    zeroClock[3] = {0x30003, 0, 8000, 0};  // used entry without an RTP clock
    EXPECT_EQ(RTP_MultiSessionAddChannel(t.ms, &ch, &p, nullptr, 0, 0, &t), RTP_ERR_INVALID_ARGUMENT);

    // An SDES item stores its length in one byte, so 255 characters are the limit and 256 are
    // refused. A null name with the flag set is refused as well.
    std::string longName(256, 'x');
    p = t.ChannelParams();
    p.flags |= RTP_CH_NAME;
    p.name = longName.c_str();
    EXPECT_EQ(RTP_MultiSessionAddChannel(t.ms, &ch, &p, nullptr, 0, 0, &t), RTP_ERR_INVALID_ARGUMENT);
    p.name = nullptr;
    EXPECT_EQ(RTP_MultiSessionAddChannel(t.ms, &ch, &p, nullptr, 0, 0, &t), RTP_ERR_INVALID_ARGUMENT);

    p = t.ChannelParams();
    p.flags |= RTP_CH_PRIV;  // prefix and value both missing
    EXPECT_EQ(RTP_MultiSessionAddChannel(t.ms, &ch, &p, nullptr, 0, 0, &t), RTP_ERR_INVALID_ARGUMENT);
    std::string prefix(100, 'p'), value(155, 'v');  // 100 + 1 + 155 = 256
    p.privPrefix = prefix.c_str();
    p.privValue = value.c_str();
    EXPECT_EQ(RTP_MultiSessionAddChannel(t.ms, &ch, &p, nullptr, 0, 0, &t), RTP_ERR_INVALID_ARGUMENT);
    // One character less gives 100 + 1 + 155 - 1 = 255, which just fits; the 1 is the length byte
    // of the prefix. The pointer is fetched again because changing the string may invalidate the
    // old one.
    value.pop_back();
    p.privValue = value.c_str();
    EXPECT_EQ(RTP_MultiSessionAddChannel(t.ms, &ch, &p, nullptr, 0, 0, &t), RTP_OK);
    EXPECT_EQ(t.ms->firstChannel, ch);
}

TEST(RtpMultiSession, DrawnSsrcIsReportedAndDeleteNeedsCleanup) {
    RtpTestSession t;
    RTP_Channel* ch = nullptr;
    RTP_ChannelParams p = t.ChannelParams();  // no SSRC given
    ASSERT_EQ(RTP_MultiSessionAddChannel(t.ms, &ch, &p, nullptr, 0, 0, &t), RTP_OK);
    // With no SSRC in the parameters the channel draws its own, and this notification is how the
    // application learns it.
    ASSERT_EQ(t.Count(RTP_NOTIFY_NEW_OWN_SSRC), 1);
    uint32_t ssrc = 0;
    RTP_MultiSessionGetCurrentChannelSSRC(ch, &ssrc);
    EXPECT_NE(ssrc, 0u);
    EXPECT_EQ(t.events[0].a, ssrc);

    RTP_Peer* peer = t.AddPeer(kPeerRtp, kPeerRtcp);
    ASSERT_NE(peer, nullptr);
    EXPECT_NE(RTP_FindSourceByPeer(ch, peer), nullptr);  // linked to the existing channel
    // Deleting the channel leaves the peer in the session. RTP_MultiSessionDelete then refuses and
    // frees nothing, so the session stays usable and the delete can be repeated once the peer is
    // gone.
    RTP_MultiSessionDeleteChannel(ch);
    int live = t.liveBlocks;
    EXPECT_EQ(RTP_MultiSessionDelete(t.ms), RTP_ERR_NEED_CLEANUP);
    EXPECT_EQ(t.liveBlocks, live);
    RTP_MultiSessionDeletePeer(peer);
    EXPECT_EQ(RTP_MultiSessionDelete(t.ms), RTP_OK);
    // The session memory has been freed, so the pointer must not be used again.
    t.ms = nullptr;
    EXPECT_EQ(t.liveBlocks, 0);
}

TEST(RtpMultiSession, AllocationFailureLeavesStateAsBefore) {
    RtpTestSession t;
    RTP_Channel* c1 = t.AddChannel(0x1001);
    RTP_Channel* c2 = t.AddChannel(0x1002);
    ASSERT_TRUE(c1 && c2);
    int live = t.liveBlocks;
    t.failAllocAfter = 2;  // the peer and its first source succeed, the second source fails
    RTP_PeerParams pp{};
    pp.flags = RTP_PEER_RTP_ADDR;
    pp.rtpAddress = kPeerRtp;
    RTP_Peer* peer = nullptr;
    // The failure comes when c1 already has its source. The call has to undo that link and free
    // the peer, which the block count, the empty peer list and c1's empty source list confirm.
    EXPECT_EQ(RTP_MultiSessionAddPeer(t.ms, &peer, &pp, nullptr, 0, nullptr), RTP_ERR_NO_MEMORY);
    EXPECT_EQ(t.liveBlocks, live);
    EXPECT_EQ(t.ms->firstPeer, nullptr);
    EXPECT_EQ(c1->firstSource, nullptr);
    t.failAllocAfter = -1;
    // The address is still in the structure, but without its flag it is ignored, so the peer
    // counts as having none.
    pp.flags = 0;
    EXPECT_EQ(RTP_MultiSessionAddPeer(t.ms, &peer, &pp, nullptr, 0, nullptr), RTP_ERR_TOO_FEW_PEER_INFO);
}

TEST(RtpMultiSession, PeerLinksOnlyToListedChannels) {
    RtpTestSession t;
    RTP_Channel* c1 = t.AddChannel(0x1001);
    RTP_Channel* c2 = t.AddChannel(0x1002);
    RTP_PeerParams pp{};
    pp.flags = RTP_PEER_RTP_ADDR;
    pp.rtpAddress = kPeerRtp;
    RTP_Peer* peer = nullptr;
    // A channel list limits the links to its members. With null and 0, as in the other tests, the
    // peer is linked to the channels that already exist.
    ASSERT_EQ(RTP_MultiSessionAddPeer(t.ms, &peer, &pp, &c2, 1, nullptr), RTP_OK);
    EXPECT_EQ(RTP_FindSourceByPeer(c1, peer), nullptr);
    EXPECT_NE(RTP_FindSourceByPeer(c2, peer), nullptr);
    // Unlinking removes the peer's sources but keeps the peer itself in the session.
    RTP_MultiSessionUnlinkPeer(peer);
    EXPECT_EQ(RTP_FindSourceByPeer(c2, peer), nullptr);
    EXPECT_EQ(t.ms->firstPeer, peer);
}

// Gives each test one channel with a known own SSRC. Resolve fills in the usual arguments; the
// false it passes after the CNAME says that the SSRC came from a packet's sender field and not
// from its contributor list.
class RtpResolveTest : public ::testing::Test {
protected:
    RtpTestSession t;
    RTP_Channel* ch = nullptr;
    void SetUp() override { ch = t.AddChannel(0x11111111); }
    int Resolve(uint32_t ssrc, const RTP_Address& from, const char* cname = nullptr, bool rtp = true,
                uint32_t now = 1000, RTP_Source** out = nullptr) {
        return RTP_ResolveSource(ch, ssrc, rtp, &from, cname, false, now, out, nullptr);
    }
};

TEST_F(RtpResolveTest, CollisionChangesOwnSsrcThenLoopsAreDetected) {
    // A collision; the old SSRC is then treated as foreign, and with no peer to
    // bind it to the application (asked with kind 0) chooses none.
    EXPECT_EQ(Resolve(0x11111111, kOther), RTP_ERR_CANT_DETERMINE_PEER);
    ASSERT_GE(t.Count(RTP_NOTIFY_NEW_OWN_SSRC), 1);
    ASSERT_EQ(t.Count(RTP_NOTIFY_SSRC_CHANGED), 1);
    // Kind 3 comes before kind 1.
    size_t i3 = 0, i1 = 0;
    for (size_t i = 0; i < t.events.size(); ++i) {
        if (t.events[i].kind == RTP_NOTIFY_NEW_OWN_SSRC) i3 = i;
        if (t.events[i].kind == RTP_NOTIFY_SSRC_CHANGED) i1 = i;
    }
    EXPECT_LT(i3, i1);
    const auto& change = t.events[i1];
    EXPECT_EQ(change.a, 0x11111111u);
    EXPECT_EQ(change.b, ch->ssrc);
    EXPECT_NE(ch->ssrc, 0x11111111u);
    // The old SSRC is kept aside so that a BYE can still be sent for it.
    EXPECT_TRUE(ch->byePending);
    EXPECT_EQ(ch->byeSsrc, 0x11111111u);
    // The address is remembered as conflicting. That lets the calls below report a loop when it
    // sends our new SSRC; otherwise each such packet would force another SSRC change.
    EXPECT_TRUE(RTP_AddressMatch(ch->conflicts[0], kOther, true));

    uint32_t own = ch->ssrc;
    EXPECT_EQ(Resolve(own, kOther), RTP_ERR_OWN_TRAFFIC_LOOP);
    EXPECT_EQ(Resolve(own, kOther, "me@host"), RTP_ERR_OWN_TRAFFIC_LOOP);
    // From a known conflicting address, a missing CNAME or our own means our traffic is coming
    // back. A foreign CNAME means another participant uses the same SSRC. In neither case does the
    // channel change its SSRC again.
    EXPECT_EQ(Resolve(own, kOther, "intruder@x"), RTP_ERR_OWN_ADDRESS_CONFLICT);
    EXPECT_EQ(ch->ssrc, own);
    EXPECT_EQ(t.Count(RTP_NOTIFY_SSRC_CHANGED), 1);
    // The true marks the SSRC as taken from a contributor list, where our own is reported under
    // its own code.
    EXPECT_EQ(RTP_ResolveSource(ch, own, true, &kOther, nullptr, true, 1000, nullptr, nullptr),
              RTP_ERR_OWN_SSRC_IN_CSRC);
}

TEST_F(RtpResolveTest, SingleMatchingPeerBindsWithoutAsking) {
    RTP_Peer* peer = t.AddPeer(kPeerRtp, kPeerRtcp);
    RTP_Source* src = nullptr;
    bool isNew = false;
    ASSERT_EQ(RTP_ResolveSource(ch, 0xABCD, true, &kPeerRtp, nullptr, false, 1000, &src, &isNew), RTP_OK);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(src->peer, peer);
    EXPECT_TRUE(src->valid);
    EXPECT_EQ(t.Count(RTP_NOTIFY_NEW_SOURCE), 0);
    // Bound now: a second lookup is not new.
    ASSERT_EQ(RTP_ResolveSource(ch, 0xABCD, true, &kPeerRtp, nullptr, false, 1000, &src, &isNew), RTP_OK);
    EXPECT_FALSE(isNew);
}

TEST_F(RtpResolveTest, ApplicationDecidesWhenAskedAlways) {
    RtpTestSession ask(true, true);
    RTP_Channel* c = ask.AddChannel(0x2222);
    RTP_Peer* peer = ask.AddPeer(kPeerRtp, kPeerRtcp);
    // Its address does not match the packet, so it is no candidate, and choosing it below fails
    // the peer check.
    RTP_Peer* other = ask.AddPeer(kOther, kOther);
    struct Case {
        RTP_Peer* choice;
        int expected;
    } cases[] = {{nullptr, RTP_ERR_CANT_DETERMINE_PEER}, {other, RTP_ERR_PEER_CHECK_FAILED}, {peer, RTP_OK}};
    for (const auto& cs : cases) {
        // The handler is replaced in each round because it captures cs by reference. A refused
        // choice binds nothing, so the next round asks again, which gives three requests in all.
        ask.onNewSource = [&](RTP_NewSourceRequest* r) {
            EXPECT_EQ(r->candidateCount, 1u);
            EXPECT_EQ(r->candidates->peer, peer);
            EXPECT_EQ(r->ssrc, 0x5555u);
            EXPECT_EQ(r->fromRtp, 1);
            r->chosenPeer = cs.choice;
        };
        EXPECT_EQ(RTP_ResolveSource(c, 0x5555, true, &kPeerRtp, nullptr, false, 1000, nullptr, nullptr), cs.expected);
    }
    EXPECT_EQ(ask.Count(RTP_NOTIFY_NEW_SOURCE), 3);
}

TEST_F(RtpResolveTest, NoNotifyCallbackMeansInvalidSessionParams) {
    // Without a callback there is nobody to ask, and no peer has been added that could match.
    RtpTestSession quiet(false);
    RTP_Channel* c = quiet.AddChannel(0x2222);
    EXPECT_EQ(RTP_ResolveSource(c, 0x5555, true, &kPeerRtp, nullptr, false, 1000, nullptr, nullptr),
              RTP_ERR_INVALID_SESSION_PARAMS);
}

TEST_F(RtpResolveTest, HandlerMayAddThePeerItChooses) {
    t.onNewSource = [&](RTP_NewSourceRequest* r) {
        EXPECT_EQ(r->candidateCount, 0u);
        // The handler changes the session while RTP_ResolveSource is still running. The new peer
        // gets its source on the channel inside the callback, so the resolver has to work with the
        // state after the call and not with what it found before.
        r->chosenPeer = t.AddPeer(r->address, kPeerRtcp);
    };
    RTP_Source* src = nullptr;
    ASSERT_EQ(Resolve(0x7777, kPeerRtp, nullptr, true, 1000, &src), RTP_OK);
    EXPECT_EQ(src->ssrc, 0x7777u);
}

TEST_F(RtpResolveTest, BoundSourceFromSecondAddressIsThirdPartyLoop) {
    // With the exact flag the port counts in matching as well as the host.
    t.AddPeer(kPeerRtp, kPeerRtcp, nullptr, RTP_PEER_RTP_EXACT);
    ASSERT_EQ(Resolve(0xABCD, kPeerRtp), RTP_OK);
    // Dropping the events of the setup leaves just those of the refused packet to be counted.
    t.events.clear();
    EXPECT_EQ(Resolve(0xABCD, kOther), RTP_ERR_THIRD_PARTY_LOOP);
    ASSERT_EQ(t.Count(RTP_NOTIFY_LOG), 1);
    EXPECT_EQ(t.events.back().text, "[error] matching failed: 10.0.0.2:5000 != 10.0.0.3:6000");
}

TEST_F(RtpResolveTest, RtcpAddressIsLearntOnFirstRtcp) {
    RTP_PeerParams pp{};
    pp.flags = RTP_PEER_RTP_ADDR | RTP_PEER_RTP_EXACT;
    pp.rtpAddress = kPeerRtp;
    RTP_Peer* peer = nullptr;
    ASSERT_EQ(RTP_MultiSessionAddPeer(t.ms, &peer, &pp, nullptr, 0, nullptr), RTP_OK);
    ASSERT_EQ(Resolve(0xABCD, kPeerRtp), RTP_OK);
    t.events.clear();
    ASSERT_EQ(Resolve(0xABCD, kPeerRtcp, "peer@x", false), RTP_OK);
    ASSERT_EQ(t.Count(RTP_NOTIFY_LOG), 1);
    EXPECT_EQ(t.events.back().text, "[info] Address was auto initialized by 10.0.0.2:5001 [RTCP]");
    RTP_Source* s = RTP_FindSourceByPeer(ch, peer);
    EXPECT_TRUE(s->cnameKnown);
    EXPECT_STREQ(s->cname, "peer@x");
}

TEST_F(RtpResolveTest, DeletedSsrcIsRefusedFor4000Ms) {
    t.AddPeer(kPeerRtp, kPeerRtcp);
    RTP_Source* src = nullptr;
    ASSERT_EQ(Resolve(0xABCD, kPeerRtp, nullptr, true, 1000, &src), RTP_OK);
    RTP_ResetSource(src);
    RTP_AddDeletedSsrc(ch, 0xABCD, 1000);
    // 5000 - 1000 = 4000 is still inside the refusal time. One millisecond later the SSRC binds
    // again.
    EXPECT_EQ(Resolve(0xABCD, kPeerRtp, nullptr, true, 5000), RTP_ERR_SSRC_DELETED);
    EXPECT_EQ(Resolve(0xABCD, kPeerRtp, nullptr, true, 5001), RTP_OK);
}

TEST_F(RtpResolveTest, CnameMatchesPeerWhateverItsAddress) {
    RTP_Peer* byName = t.AddPeer(kOther, kOther, "alice@x");
    RTP_Source* src = nullptr;
    // The packet comes from a different host than the peer's, but its CNAME names the peer, and
    // that outweighs the address.
    ASSERT_EQ(Resolve(0x4242, kPeerRtcp, "alice@x", false, 1000, &src), RTP_OK);
    EXPECT_EQ(src->peer, byName);
}

TEST_F(RtpResolveTest, SetChannelSsrcInUseIsRefused) {
    t.AddPeer(kPeerRtp, kPeerRtcp);
    ASSERT_EQ(Resolve(0xABCD, kPeerRtp), RTP_OK);
    RTP_ChannelParams p{};
    p.flags = RTP_CH_SSRC;
    p.ssrc = 0xABCD;
    // 0xABCD already belongs to a remote source on this channel. Taking it as our own would make
    // the two senders indistinguishable.
    EXPECT_EQ(RTP_MultiSessionSetChannelParams(ch, &p), RTP_ERR_SSRC_EXISTS);
    p.ssrc = 0xBEEF;
    EXPECT_EQ(RTP_MultiSessionSetChannelParams(ch, &p), RTP_OK);
    uint32_t ssrc = 0;
    RTP_MultiSessionGetCurrentChannelSSRC(ch, &ssrc);
    EXPECT_EQ(ssrc, 0xBEEFu);
}

TEST_F(RtpResolveTest, PeerParameterChangeUnbindsItsSources) {
    RTP_Peer* peer = t.AddPeer(kPeerRtp, kPeerRtcp);
    RTP_Source* src = nullptr;
    ASSERT_EQ(Resolve(0xABCD, kPeerRtp, nullptr, true, 1000, &src), RTP_OK);
    RTP_PeerParams pp{};
    pp.flags = RTP_PEER_CNAME;
    pp.cname = "new@x";
    ASSERT_EQ(RTP_MultiSessionSetPeerParams(peer, &pp), RTP_OK);
    // The source object stays linked and the pointer usable, but the binding is dropped, so the
    // SSRC has to be resolved again under the new parameters. The new CNAME is already in the
    // source.
    EXPECT_FALSE(src->valid);
    EXPECT_STREQ(src->cname, "new@x");
}

// Turns down each SSRC offered to it and counts the calls.
class RejectAll : public RTP_SsrcChecker {
public:
    int calls = 0;
    bool Accept(uint32_t) override {
        ++calls;
        return false;
    }
};

TEST_F(RtpResolveTest, GenerationFailsAfter10000Rejections) {
    RejectAll checker;
    RTP_SsrcChecker* list[] = {&checker};
    uint32_t out = 0;
    // The limit on attempts keeps a checker that accepts nothing from blocking the caller forever.
    EXPECT_EQ(RTP_GenerateSSRC(ch, &out, list, 1), RTP_ERR_CANT_GENERATE_SSRC);
    EXPECT_EQ(checker.calls, 10000);
}

}  // namespace
