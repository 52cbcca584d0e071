/*
 * Runs two conference-control ends against each other in simulated time and checks connection,
 * reliable messages, link loss, participant info and the record formats. Whatever an end sends
 * reaches its listener, which passes it to the link. The link drops it or queues it with a due
 * time, and a later step hands it to the other end's OnReceive. Time moves only when a test steps
 * the link, so long timeouts cost no real waiting and random losses follow the generator's seed.
 * Both ends must be started before they can be expected to connect. The last tests call the
 * encoders and parsers directly.
 */
#include "engine/media/rtp/confctl/conf_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A packet on its way. It owns a copy of the bytes, because the record given to Send only points
// at them and delivery happens in a later step. The sender's counter and time travel unchanged, so
// the receiver sees the original values even when packets overtake each other.
struct Wire {
    uint32_t due;
    int to;
    uint16_t counter;
    uint32_t time;
    std::vector<uint8_t> bytes;
};

// Two ends on a simulated link that loses, delays and reorders packets.
struct Link;

// Records what one end reports so that tests can assert on it afterwards. Callbacks with empty
// bodies are there because the interface is implemented in full, not because the events cannot
// occur.
struct Endpoint : tiConfControlNotify {
    Link* link = nullptr;
    int index = 0;
    tConfControl* cc = nullptr;
    int connects = 0, disconnects = 0;
    std::vector<std::vector<uint8_t>> messages;
    // Gets one entry per acknowledged fragment, not per message, so a message split in three adds
    // three.
    std::vector<uint32_t> delivered;
    std::vector<uint32_t> remoteChanges;
    tConfParticipantInfo remote;
    std::vector<std::pair<bool, uint32_t>> hides;
    std::vector<uint32_t> list1;
    // First byte of each packet this end tried to send, including those the link then dropped.
    // Counting entries therefore measures sending, not arrival.
    std::vector<uint8_t> sentKinds;
    void SendControlPacket(void*, uint32_t time, const tConfControlRecord& p) override;
    void OnControlConnect(void*, uint32_t) override { ++connects; }
    void OnControlDisconnect(void*, uint32_t) override { ++disconnects; }
    void OnControlMessage(void*, uint32_t, uint32_t, const uint8_t* d, uint32_t n) override {
        messages.emplace_back(d, d + n);
    }
    void OnControlDelivered(void*, uint32_t, uint32_t type, uint32_t) override { delivered.push_back(type); }
    void OnRemoteInfo(void*, uint32_t, uint32_t changed, const tConfParticipantInfo& i) override {
        remoteChanges.push_back(changed);
        remote = i;
    }
    void OnParticipantInfo(void*, uint32_t, const tConfParticipantInfo&) override {}
    void OnParticipantRemoved(void*, uint32_t, uint32_t) override {}
    void OnHideOrLayout(void*, uint32_t, bool layout, uint32_t id, const tConfHideRecord&) override {
        hides.push_back({layout, id});
    }
    void OnSourceList1(void*, uint32_t, const tConfSourceEntry1* e, uint32_t n) override {
        for (uint32_t i = 0; i < n; ++i) list1.push_back(e[i].id);
    }
    void OnSourceList2(void*, uint32_t, const tConfSourceEntry2*, uint32_t) override {}
    void OnSourceList3(void*, uint32_t, const tConfSourceEntry3*, uint32_t) override {}
    void OnControlItem(void*, uint32_t, uint32_t, const uint8_t*, uint32_t) override {}
};

// Joins the two ends and owns the clock they share. The endpoints hold a pointer to this object
// and the controls hold pointers to its endpoints, so a Link must stay where it was built and not
// be copied or moved.
struct Link {
    double loss = 0;
    uint32_t minDelay = 10, jitter = 0;
    bool cut = false;
    std::mt19937 rng{99};
    std::vector<Wire> inFlight;
    uint32_t now = 1000;
    Endpoint end[2];
    // Declared after end, whose addresses they take, since members are built in declaration order.
    // The start time 1000 has to agree with now above.
    tConfControl a{&end[0], 1000}, b{&end[1], 1000};
    Link() {
        end[0].link = end[1].link = this;
        end[1].index = 1;
        end[0].cc = &a;
        end[1].cc = &b;
    }
    void Send(int from, const tConfControlRecord& p) {
        // Recorded before the loss check, so that a test can cut the link and still see what was
        // sent.
        end[from].sentKinds.push_back(p.data[0]);
        if (cut || std::uniform_real_distribution<double>(0, 1)(rng) < loss) return;
        // The delay runs from minDelay to minDelay + jitter - 1, for example 15 to 54 ms with 15
        // and 40. Zero jitter is handled apart because a remainder by zero is undefined; the delay
        // is then constant and order is kept.
        uint32_t delay = minDelay + (jitter ? rng() % jitter : 0);
        inFlight.push_back({now + delay, 1 - from, p.counter, p.time, std::vector<uint8_t>(p.data, p.data + p.length)});
    }
    // Delivers due packets millisecond by millisecond but calls Process only once, at the end.
    // Step(20) thus gives the timers a single run 20 ms later, while received packets still see
    // the exact millisecond.
    void Step(uint32_t ms = 5) {
        for (uint32_t t = 0; t < ms; ++t) {
            ++now;
            std::vector<Wire> due;
            // Moves the due packets to the tail and keeps send order among those due in the same
            // millisecond. The signed difference keeps the comparison right if the 32-bit clock
            // wraps.
            auto it = std::stable_partition(inFlight.begin(), inFlight.end(),
                                            [&](const Wire& w) { return static_cast<int32_t>(w.due - now) > 0; });
            due.assign(std::make_move_iterator(it), std::make_move_iterator(inFlight.end()));
            // The due packets leave the queue before any is delivered, so a reply sent from inside
            // OnReceive can grow inFlight without disturbing the loop below.
            inFlight.erase(it, inFlight.end());
            for (Wire& w : due) {
                // The SSRC names the sending side: packets for b carry 0xAAAA, packets for a carry
                // 0xBBBB. Tests that inject a packet by hand pick the value that makes it look
                // like the peer or like a stranger.
                tConfControlRecord r{w.bytes.data(), static_cast<uint32_t>(w.bytes.size()), w.time, w.counter,
                                     w.to == 1 ? 0xAAAAu : 0xBBBBu};
                end[w.to].cc->OnReceive(nullptr, now, r);
            }
        }
        a.Process(nullptr, now);
        b.Process(nullptr, now);
    }
    // Steps 5 ms before each check, so the condition is never tested at the starting time, and ms
    // is in effect rounded up to a multiple of 5. A condition that is always false simply lets
    // that much time pass.
    bool RunUntil(uint32_t ms, const std::function<bool()>& done) {
        for (uint32_t t = 0; t < ms; t += 5) {
            Step();
            if (done()) return true;
        }
        return false;
    }
};

// Defined outside the struct because it calls Link::Send, and Link is complete only at this point.
void Endpoint::SendControlPacket(void*, uint32_t, const tConfControlRecord& p) { link->Send(index, p); }

TEST(ConfControl, TwoEndsConnectThroughAnsweredAndAccepted) {
    Link l;
    l.a.Start(nullptr, l.now);
    l.b.Start(nullptr, l.now);
    ASSERT_TRUE(l.RunUntil(2000, [&] {
        return l.a.GetState() == tConfControl::kConnected && l.b.GetState() == tConfControl::kConnected;
    }));
    EXPECT_EQ(l.end[0].connects, 1);
    EXPECT_EQ(l.end[1].connects, 1);
    // A request from a third session draws a reset and ends the link.
    std::vector<uint8_t> req = {5, 8, 0, 0, 0x12, 0x34, 0x56, 0x78, 0, 2, 0, 0};
    // The checksum is taken while its own two bytes are still zero and is then stored high byte
    // first. This request is keyed with the handshake key, as it belongs to no session that b
    // knows.
    uint16_t c = ConfControl_Checksum(tConfControl::kHandshakeKey, req.data(), static_cast<uint32_t>(req.size()));
    req[2] = static_cast<uint8_t>(c >> 8);
    req[3] = static_cast<uint8_t>(c);
    tConfControlRecord r{req.data(), 12, l.now, 40000, 0xCCCC};  // another sender
    l.b.OnReceive(nullptr, l.now, r);
    EXPECT_EQ(l.b.GetState(), tConfControl::kIdle);
    EXPECT_EQ(l.end[1].disconnects, 1);
}

class ConfControlLossy : public ::testing::TestWithParam<uint32_t> {};

// Sends 20 ms apart with delays of 15 to 54 ms overtake each other, and a fifth of all packets
// vanish, acknowledgements included. Order and completeness must therefore come from the control
// itself.
TEST_P(ConfControlLossy, MessagesArriveOnceAndInOrder) {
    Link l;
    l.rng.seed(GetParam());
    l.loss = 0.2;
    l.minDelay = 15;
    l.jitter = 40;  // reorders
    l.a.Start(nullptr, l.now);
    l.b.Start(nullptr, l.now);
    ASSERT_TRUE(l.RunUntil(10000, [&] {
        return l.a.GetState() == tConfControl::kConnected && l.b.GetState() == tConfControl::kConnected;
    }));
    std::vector<std::vector<uint8_t>> sent;
    for (int m = 0; m < 5; ++m) {
        std::vector<uint8_t> msg(m == 2 ? 3000 : 100 + m);
        // The pattern depends on both position and message number, so swapped fragments or
        // mixed-up messages fail the comparison. Message 2 has 3000 bytes to force splitting; the
        // others have 100, 101, 103 and 104.
        for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 31 + m);
        sent.push_back(msg);
        ASSERT_TRUE(l.a.SendReliable(nullptr, l.now, 7, msg.data(), static_cast<uint32_t>(msg.size())));
        l.Step(20);
    }
    // Every fragment is acknowledged on its own: 3 + 4 deliveries.
    ASSERT_TRUE(l.RunUntil(20000, [&] { return l.end[1].messages.size() >= 5 && l.end[0].delivered.size() >= 7; }));
    // Duplicates or repeated acknowledgements still in flight get two more seconds to arrive, so
    // the exact counts below would expose a second delivery.
    l.RunUntil(2000, [] { return false; });  // late duplicates change nothing
    EXPECT_EQ(l.end[1].messages, sent);
    EXPECT_EQ(l.end[0].delivered.size(), 7u);
    EXPECT_EQ(l.end[0].disconnects + l.end[1].disconnects, 0);
}

// Each seed gives another pattern of losses and delays. A failing seed can be rerun alone, though
// the pattern may differ between standard libraries, because only the generator's sequence is
// standardised and not the distribution's.
INSTANTIATE_TEST_SUITE_P(Seeds, ConfControlLossy, ::testing::Values(1u, 2u, 3u, 99u, 2026u));

TEST(ConfControl, ThreeThousandBytesGoAsThreeFragments) {
    Link l;
    l.a.Start(nullptr, l.now);
    l.b.Start(nullptr, l.now);
    l.RunUntil(2000, [&] { return l.a.GetState() == 3 && l.b.GetState() == 3; });
    size_t before = l.end[0].sentKinds.size();
    l.cut = true;  // capture what leaves without delivering it
    std::vector<uint8_t> msg(3000, 0x42);
    ASSERT_TRUE(l.a.SendReliable(nullptr, l.now, 9, msg.data(), 3000));
    // No Step comes between the send and this count, so all three fragments must leave from within
    // SendReliable itself.
    EXPECT_EQ(l.end[0].sentKinds.size() - before, 3u);
    EXPECT_FALSE(l.a.SendReliable(nullptr, l.now, 9, msg.data(), 32001));
}

TEST(ConfControl, LinkResetsWhenMessagesStayUnacknowledged) {
    Link l;
    l.a.Start(nullptr, l.now);
    l.b.Start(nullptr, l.now);
    ASSERT_TRUE(l.RunUntil(2000, [&] { return l.a.GetState() == 3 && l.b.GetState() == 3; }));
    l.cut = true;
    uint8_t m[10] = {};
    ASSERT_TRUE(l.a.SendReliable(nullptr, l.now, 7, m, 10));
    uint32_t start = l.now;
    ASSERT_TRUE(l.RunUntil(30000, [&] { return l.end[0].disconnects == 1; }));
    // The disconnect must come no earlier than 10 seconds after the send and, by the wait above,
    // within 30.
    EXPECT_GE(l.now - start, 10000u);
    EXPECT_EQ(l.a.GetState(), tConfControl::kIdle);
    // Healed, the ends find each other again.
    l.cut = false;
    // Start is not called again, so reconnecting must come from Process and OnReceive alone.
    ASSERT_TRUE(l.RunUntil(30000, [&] { return l.a.GetState() == 3 && l.b.GetState() == 3; }));
}

TEST(ConfControl, LocalInfoHideLayoutAndSourceLists) {
    Link l;
    tConfParticipantInfo info;
    info.mask = CONF_INFO_SSRC | CONF_INFO_NAME | CONF_INFO_FRAMERATE;
    info.ssrc = 77;
    info.displayName = "Ada";
    info.requestFramerate = 25;
    // The return value is the mask of fields that changed. It is nonzero even before Start, and
    // the info must reach b once the ends connect.
    EXPECT_NE(l.a.SendLocalInfo(nullptr, l.now, info), 0u);  // kept until connected
    l.a.Start(nullptr, l.now);
    l.b.Start(nullptr, l.now);
    ASSERT_TRUE(l.RunUntil(2000, [&] { return !l.end[1].remoteChanges.empty(); }));
    EXPECT_EQ(l.end[1].remote.displayName, "Ada");
    EXPECT_FLOAT_EQ(l.end[1].remote.requestFramerate, 25.0f);
    EXPECT_EQ(l.a.SendLocalInfo(nullptr, l.now, info), 0u);  // unchanged: nothing
    tConfParticipantInfo rename;
    rename.mask = CONF_INFO_NAME;
    rename.displayName = "Grace";
    // Only the name is in the mask, so only its bit comes back; the fields sent earlier are not
    // reported again.
    EXPECT_EQ(l.a.SendLocalInfo(nullptr, l.now, rename), static_cast<uint32_t>(CONF_INFO_NAME));
    tConfHideRecord hide;
    hide.mask = CONF_HIDE_VALUE;
    hide.value = 1;
    // Hiding needs a nonzero participant id, whereas the layout call below accepts 0. The refused
    // call must leave no trace, which is why just two entries are expected later.
    EXPECT_FALSE(l.a.SendHideParticipant(nullptr, l.now, 0, hide, 1));
    EXPECT_TRUE(l.a.SendHideParticipant(nullptr, l.now, 5, hide, 1));
    tConfHideRecord layout;
    layout.mask = CONF_HIDE_SIZE;
    layout.width = 640;
    layout.height = 360;
    EXPECT_TRUE(l.a.SendLayout(nullptr, l.now, 0, layout, 2));
    tConfSourceEntry1 src[2] = {{11, {1.5, 2, 3}}, {12, {0, 0, 0}}};
    EXPECT_TRUE(l.a.SendSourceList(nullptr, l.now, src, 2));
    ASSERT_TRUE(l.RunUntil(2000, [&] { return l.end[1].hides.size() == 2 && l.end[1].list1.size() == 2; }));
    EXPECT_EQ(l.end[1].remote.displayName, "Grace");
    EXPECT_EQ(l.end[1].hides[0], std::make_pair(false, 5u));
    EXPECT_EQ(l.end[1].hides[1], std::make_pair(true, 0u));
    EXPECT_EQ(l.end[1].list1, (std::vector<uint32_t>{11, 12}));
}

TEST(ConfControlInfo, WireFormAndMerge) {
    tConfParticipantInfo i;
    i.mask = CONF_INFO_STATE | CONF_INFO_UID | CONF_INFO_FRAMERATE;
    i.state = 3;
    i.uid = "u1";
    i.requestFramerate = 25;
    uint8_t buf[64];
    uint32_t n = tConfParticipantInfo_Encode(i, buf, sizeof(buf));
    // 4 bytes of mask, 4 of state, 4 for the uid and 4 of frame rate make 16. The rate is sent in
    // millionths, high byte first, so 25 becomes 25000000.
    ASSERT_EQ(n, 4u + 4 + 2 + 2 + 4);
    EXPECT_EQ(buf[n - 4] << 24 | buf[n - 3] << 16 | buf[n - 2] << 8 | buf[n - 1], 25000000);
    tConfParticipantInfo back;
    ASSERT_TRUE(tConfParticipantInfo_Decode(buf, n, &back));
    EXPECT_EQ(back.uid, "u1");
    EXPECT_FLOAT_EQ(back.requestFramerate, 25.0f);
    EXPECT_FALSE(tConfParticipantInfo_Decode(buf, n - 1, &back));
    buf[11] = 'x';  // the text loses its zero byte
    EXPECT_FALSE(tConfParticipantInfo_Decode(buf, n, &back));

    // A field named in the mask but left empty means removal: merging clear drops the uid bit from
    // stored. Merging i again then reports the uid alone, as state and frame rate still match.
    tConfParticipantInfo stored = i, clear;
    clear.mask = CONF_INFO_UID;
    EXPECT_EQ(tConfParticipantInfo_Merge(&stored, clear), static_cast<uint32_t>(CONF_INFO_UID));
    EXPECT_FALSE(stored.mask & CONF_INFO_UID);
    EXPECT_EQ(tConfParticipantInfo_Merge(&stored, i), static_cast<uint32_t>(CONF_INFO_UID));
}

TEST(ConfControlCarriage, AppDataFraming) {
    std::vector<uint8_t> pkt(61, 5);
    tConfControlRecord r{pkt.data(), 61, 0x01020304, 0x0506, 0};
    uint8_t out[128];
    uint32_t n = 0;
    ASSERT_TRUE(RTCP_BuildAppStat(r, out, &n));
    // An 8-byte header (length 2, time 4, counter 2) and 61 data bytes make 69, padded with three
    // zeros to the next multiple of four, 72. The length field keeps the unpadded 61, which lets
    // the parser drop the padding.
    EXPECT_EQ(n, 72u);
    EXPECT_EQ(out[0] << 8 | out[1], 61);
    EXPECT_EQ(out[69] | out[70] | out[71], 0);
    tConfControlRecord back{};
    const uint8_t stat[4] = {'S', 'T', 'A', 'T'};
    ASSERT_TRUE(RtcpApp_ParseStat(0, stat, out, n, 42, &back));
    EXPECT_EQ(back.length, 61u);
    EXPECT_EQ(back.counter, 0x0506);
    EXPECT_EQ(back.time, 0x01020304u);
    // The SSRC is not in the framed bytes: r holds 0, and 42 is the argument passed to the parser.
    EXPECT_EQ(back.ssrc, 42u);
    EXPECT_FALSE(RtcpApp_ParseStat(1, stat, out, n, 42, &back));
    EXPECT_FALSE(RtcpApp_ParseStat(0, stat, out, 8, 42, &back));
    EXPECT_FALSE(RtcpApp_ParseStat(0, stat, out, 60, 42, &back));  // incomplete
    std::vector<uint8_t> bad = {4, 0, 0, 0};
    tConfControlRecord b4{bad.data(), 4, 0, 0, 0};
    EXPECT_FALSE(RTCP_BuildAppStat(b4, out, &n));
}

TEST(ConfControl, DuplicatePacketsAreDropped) {
    Link l;
    l.a.Start(nullptr, l.now);
    l.b.Start(nullptr, l.now);
    ASSERT_TRUE(l.RunUntil(2000, [&] { return l.a.GetState() == 3 && l.b.GetState() == 3; }));
    // An item packet: kind 6, item 1, length 16, then one entry with id 9 and twelve zero bytes
    // for its three values.
    std::vector<uint8_t> items = {6, 0, 1, 0, 16, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // With SSRC 0xAAAA the packet looks like one from a. The second call passes the same counter,
    // 30000, and must return false without adding to the list.
    tConfControlRecord r{items.data(), static_cast<uint32_t>(items.size()), l.now, 30000, 0xAAAA};
    EXPECT_TRUE(l.b.OnReceive(nullptr, l.now, r));
    EXPECT_FALSE(l.b.OnReceive(nullptr, l.now, r));
    EXPECT_EQ(l.end[1].list1, (std::vector<uint32_t>{9}));
}

}  // namespace
