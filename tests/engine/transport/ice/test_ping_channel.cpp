/*
 * Drives a ping channel from both sides: a recording lower channel stands in for the network, and
 * a recording client takes what is delivered upwards. Most tests build the channel with Make,
 * announce the peer with Remote, push bytes in with Feed, then compare replies, events and
 * counters. Check and Answer produce the peer's STUN messages. Channel state is touched through
 * RunOn on the task manager's thread, except where sending from other threads is itself the
 * subject. The last test replaces the fake network with two real channels on loopback.
 */
#include "engine/transport/ice/ping_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "engine/base/log/memory_log.h"
#include "engine/transport/route/route_manager.h"
#include "engine/transport/transport.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/transport_test_util.h"

namespace {

using namespace Norvan;
using namespace Norvan::Stun;
using namespace transport_test;

const char kPeerUser[] = "peeruser";
const char kPeerPassword[] = "peerpasswordpeerpasswd";

std::string Bytes(const StunMessage& m) {
    ByteBuffer b;
    m.Write(&b);
    return std::string(reinterpret_cast<const char*>(b.Data()), b.Length());
}

// False means the bytes do not read as a STUN message. The fingerprint and the integrity are
// validated separately.
bool Parse(const std::string& bytes, StunMessage& m) {
    ByteBuffer b(bytes.data(), bytes.size());
    return m.Read(&b);
}

// The tables fill this by position, so the order of the fields matters: user, key, controlled,
// software, useCandidate.
struct CheckOptions {
    std::string user;
    std::string key;  // empty: no integrity
    bool controlled = false;
    const char* software = nullptr;
    bool useCandidate = false;
};

std::string Check(const CheckOptions& o) {
    StunMessage m;
    m.SetType(STUN_BINDING_REQUEST);
    // The id is passed whole as 16 bytes, the fixed STUN cookie and twelve random ones. The
    // explicit length 4 takes exactly the cookie's bytes.
    m.SetTransactionID(std::string("\x21\x12\xA4\x42", 4) + CreateRandomString(12));
    auto user = StunAttribute::CreateByteString(STUN_ATTR_USERNAME);
    user->CopyBytes(o.user.data(), o.user.size());
    m.AddAttribute(std::move(user));
    if (o.software) {
        auto s = StunAttribute::CreateByteString(STUN_ATTR_SOFTWARE);
        s->CopyBytes(o.software, std::strlen(o.software));
        m.AddAttribute(std::move(s));
    }
    if (o.controlled) m.AddIceControlled();
    if (o.useCandidate) m.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USE_CANDIDATE));
    // The integrity covers what stands before it and the fingerprint closes the message, so both
    // must follow the other attributes, in this order.
    if (!o.key.empty()) m.AddMessageIntegrity(o.key.data(), o.key.size());
    m.AddFingerprint();
    return Bytes(m);
}

// The peer's answer to one of our checks, signed with `key` unless empty.
std::string Answer(const std::string& checkBytes, const std::string& key) {
    StunMessage check;
    if (!Parse(checkBytes, check)) return "";
    StunMessage m;
    m.SetType(STUN_BINDING_RESPONSE);
    m.SetTransactionID(check.TransactionID());
    const std::string& name = check.GetByteString(STUN_ATTR_USERNAME)->Bytes();
    auto user = StunAttribute::CreateByteString(STUN_ATTR_USERNAME);
    user->CopyBytes(name.data(), name.size());
    m.AddAttribute(std::move(user));
    if (!key.empty()) m.AddMessageIntegrity(key.data(), key.size());
    m.AddFingerprint();
    return Bytes(m);
}

class PingChannelTest : public ::testing::Test {
protected:
    // May run several times in one test. Each run replaces the factory, both channels and the
    // credentials, while the client stays and keeps its events, so callers compare against a count
    // taken before. A failed assertion returns from Make only.
    void Make(bool acceptUnknown) {
        tsPingableTransportSetting settings;
        settings.logTags = true;
        settings.acceptRtpFromUnknown = acceptUnknown;
        factory = CreatePingableTransportFactory(tm.get(), &settings, log);
        lower = new FakeChannel(tm.get());
        lower->protocol = "Udp";
        channel = factory->CreateChannel("ping", lower);
        ASSERT_TRUE(channel);
        channel->SetClient(&client);
        ping = static_cast<tiPingableChannelControl*>(channel->GetTransportControl(kControlPing));
        ASSERT_TRUE(ping);
        // The lambda writes to members through references, and the results are used right after,
        // so RunOn has to finish the work before it returns.
        RunOn(tm.get(), [&] {
            char user[64], password[64];
            ASSERT_TRUE(ping->GetLocalUser(user, sizeof user, password, sizeof password));
            localUser = user;
            localPassword = password;
        });
    }
    void TearDown() override {
        // The client is declared after the channel and is destroyed before it, so it must be
        // detached here. The channel may be null if Make was not reached or failed.
        if (channel) channel->SetClient(nullptr);
        tm.Stop();
    }
    // Gives every address the same user and password, as the ports of one peer have. The protocol
    // is a parameter so that a test can offer one the lower channel does not speak.
    tsSignMediaPort Remote(const tsSockAddress& at, const char* protocol = "Udp") {
        tsSignMediaPort p;
        p.rtp = at;
        tsSignMediaPort::CopyText(p.protocol, protocol);
        tsSignMediaPort::CopyText(p.candidateType, "host");
        tsSignMediaPort::CopyText(p.userName, kPeerUser);
        tsSignMediaPort::CopyText(p.password, kPeerPassword);
        return p;
    }
    // Feeds bytes from `from`; answers what the layer sent back, if anything.
    std::string Feed(const tsSockAddress& from, const std::string& bytes) {
        std::string reply;
        RunOn(tm.get(), [&] {
            // Counting, receiving and reading the reply happen in one task, so a timed check
            // cannot slip in between and pass for the reply.
            size_t before = lower->sent.size();
            lower->Receive(from, bytes);
            if (lower->sent.size() > before) reply = lower->sent.back();
        });
        return reply;
    }
    Pings::tPingableChannel::tCounters Counters() {
        Pings::tPingableChannel::tCounters c;
        // Copied on the manager's thread, where the channel changes its counters, so the test
        // compares one consistent set.
        RunOn(tm.get(), [&] { c = static_cast<Pings::tPingableChannel*>(channel.get())->Counters(); });
        return c;
    }

    // Declared first, so it exists before the client that takes its pointer and is destroyed after
    // the channels.
    RunningManager tm;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    tTransportFactoryPtr factory;
    kelvo::intrusive_ptr<FakeChannel> lower;
    tTransportChannelPtr channel;
    // Belongs to the current channel. Make fetches it again, and a pointer from before that must
    // not be used.
    tiPingableChannelControl* ping = nullptr;
    RecordingClient client{tm.get()};
    std::string localUser, localPassword;
    const tsSockAddress peer{0x0A000002u, 6000};
};

TEST_F(PingChannelTest, CredentialsAreRandomAndWellFormed) {
    Make(false);
    EXPECT_EQ(8u, localUser.size());
    EXPECT_EQ(std::string::npos, localUser.find_first_not_of("0123456789abcdef"));
    EXPECT_EQ(22u, localPassword.size());
    EXPECT_EQ(std::string::npos,
              localPassword.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    std::string other;
    RunOn(tm.get(), [&] {
        // Selects another call, which gets a user name of its own. The buffers hold the 8 and 22
        // characters with their terminators.
        ping->SetCall(7);
        char u[16], p[32];
        ping->GetLocalUser(u, sizeof u, p, sizeof p);
        other = u;
        // The largest 32-bit value stands for no measured time, as no check of this call has been
        // answered.
        EXPECT_EQ(0xFFFFFFFFu, ping->GetRtt());
        EXPECT_FALSE(ping->IsWritable());
        // Goes back to call 0, the one selected when Make read the credentials.
        ping->SetCall(0);
    });
    EXPECT_NE(localUser, other);
}

TEST_F(PingChannelTest, AnswersChecksOfKnownPortsAndRefusesTheRest) {
    Make(false);
    RunOn(tm.get(), [&] { ASSERT_TRUE(ping->AddRemotePort(Remote(peer))); });
    // The rows share one channel, so the counters at the end are totals over the whole table. The
    // rows ending in ":x" show that the second half of the name need not be the announced one;
    // between those two, the software attribute alone decides between success and 487.
    struct Case {
        const char* name;
        CheckOptions check;
        tsSockAddress from;
        uint16_t answerType;  // 0: no answer
        int errorCode;
    } cases[] = {
        {"colon form", {localUser + ":" + kPeerUser, localPassword}, peer, STUN_BINDING_RESPONSE, 0},
        {"joined form", {localUser + kPeerUser, localPassword}, peer, STUN_BINDING_RESPONSE, 0},
        {"our own kind, controlled", {localUser + ":x", localPassword, true, "Parlavo 5.5"}, peer, STUN_BINDING_RESPONSE, 0},
        {"other agent, controlled", {localUser + ":x", localPassword, true}, peer, STUN_BINDING_ERROR_RESPONSE, 487},
        {"no integrity", {localUser + ":" + kPeerUser, ""}, peer, STUN_BINDING_ERROR_RESPONSE, 401},
        {"wrong integrity", {localUser + ":" + kPeerUser, "guess"}, peer, STUN_BINDING_ERROR_RESPONSE, 401},
        {"unknown call", {"nobody00:" + std::string(kPeerUser), localPassword}, peer, 0, 0},
        {"unknown address", {localUser + ":" + kPeerUser, localPassword}, tsSockAddress(0x0A000003u, 6000), 0, 0},
    };
    for (const Case& c : cases) {
        std::string reply = Feed(c.from, Check(c.check));
        if (!c.answerType) {
            // An unknown call or address is met with silence, not with an error.
            EXPECT_EQ("", reply) << c.name;
            continue;
        }
        StunMessage answer;
        ASSERT_TRUE(Parse(reply, answer)) << c.name;
        EXPECT_EQ(c.answerType, answer.Type()) << c.name;
        EXPECT_TRUE(answer.ValidateFingerprint()) << c.name;
        if (c.errorCode) {
            ASSERT_TRUE(answer.GetErrorCode()) << c.name;
            EXPECT_EQ(c.errorCode, answer.GetErrorCode()->Code()) << c.name;
            if (c.errorCode == 487) {
                // A 487 is signed with the peer's password, whereas the success below is signed
                // with our own.
                EXPECT_TRUE(answer.ValidateMessageIntegrity(kPeerPassword, std::strlen(kPeerPassword)));
            }
            continue;
        }
        // The name comes back exactly as sent, in the colon form or the joined one.
        EXPECT_EQ(c.check.user, answer.GetByteString(STUN_ATTR_USERNAME)->Bytes()) << c.name;
        const StunAddressAttribute* mapped = answer.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
        ASSERT_TRUE(mapped) << c.name;
        // The mapped address must be the source the check came from, which is how a peer learns
        // its address as seen from here.
        EXPECT_EQ(peer, tsSockAddress(mapped->Ip(), mapped->Port())) << c.name;
        EXPECT_TRUE(answer.ValidateMessageIntegrity(localPassword.data(), localPassword.size())) << c.name;
    }
    Pings::tPingableChannel::tCounters counters = Counters();
    // Two rows fail on integrity, one each on user, source and role. The three accepted checks add
    // to none of these.
    EXPECT_EQ(2u, counters.badIntegrity);
    EXPECT_EQ(1u, counters.unknownUser);
    EXPECT_EQ(1u, counters.unknownSource);
    EXPECT_EQ(1u, counters.roleConflicts);
}

TEST_F(PingChannelTest, BadInputIsCountedAndCreatesNoPort) {
    Make(true);  // even learning ports from unknown addresses
    RunOn(tm.get(), [&] { ASSERT_TRUE(ping->AddRemotePort(Remote(peer))); });
    std::string good = Check({localUser + ":" + kPeerUser, localPassword});
    // A fixed seed, so every run draws the same sequence of numbers.
    std::mt19937 random(5);
    // Truncated, over-long attribute, wrong fingerprint: not STUN, so media
    // from an unknown address, dropped.
    std::string truncated = good.substr(0, good.size() - 9);
    std::string overlong = good;
    // Skips the 20-byte header, the two type bytes and the high length byte. The first attribute's
    // length becomes 255 instead of 17, which runs past the end of the message.
    overlong[20 + 3] = char(0xFF);
    std::string badFingerprint = good;
    // Flips one bit of the stored fingerprint. The structure still parses, so this input reaches
    // the fingerprint test.
    badFingerprint.back() ^= 1;
    const tsSockAddress stranger(0xC6336407u, 9999);
    for (const std::string& bytes : {truncated, overlong}) EXPECT_EQ("", Feed(stranger, bytes));
    // Comes from the announced peer on purpose: even from a known address it must be neither
    // answered nor delivered, and it counts as a bad fingerprint, not as dropped media.
    EXPECT_EQ("", Feed(peer, badFingerprint));
    // A flood of checks with a wrong password from random addresses.
    for (int i = 0; i < 500; ++i) {
        tsSockAddress from(0xC0000000u | (random() & 0xFFFFFF), uint16_t(1024 + random() % 60000));
        Feed(from, Check({localUser + ":" + kPeerUser, "not the password"}));
    }
    Pings::tPingableChannel::tCounters counters = Counters();
    EXPECT_EQ(500u, counters.badIntegrity);
    EXPECT_EQ(1u, counters.badFingerprint);
    EXPECT_EQ(2u, counters.droppedMedia);
    // None of them became a port: media from them is still dropped.
    Feed(tsSockAddress(0xC0000001u, 1024), "media");
    // Also covers the message with the bad fingerprint, which came from an address whose media
    // would be delivered.
    EXPECT_TRUE(client.Events().empty());
    // The known peer's media is delivered; one of its own checks from a new
    // port of the same host teaches that port.
    Feed(peer, "rtp from the peer");
    // The password is right this time, so the check is accepted and the media that follows it has
    // a known source.
    Feed(tsSockAddress(peer.Ip(), 6002), Check({localUser + ":" + kPeerUser, localPassword}));
    Feed(tsSockAddress(peer.Ip(), 6002), "rtp from the new port");
    ASSERT_EQ(2u, client.Events().size());
    EXPECT_EQ(peer, client.Events()[0].address);
    EXPECT_EQ(tsSockAddress(peer.Ip(), 6002), client.Events()[1].address);
}

TEST_F(PingChannelTest, SendsToTheBestPortAndDropsRemovedPorts) {
    Make(false);
    // One task for the whole sequence, so no timed check can add to the lower channel's list
    // between a send and its comparison.
    RunOn(tm.get(), [&] {
        EXPECT_FALSE(channel->Send(peer, "x", 1));  // no call yet
        // Refused because the lower channel's protocol is "Udp".
        EXPECT_FALSE(ping->AddRemotePort(Remote(peer, "Tcp")));
        ASSERT_TRUE(ping->AddRemotePort(Remote(peer)));
        // The address passed in is not used: the data goes to the peer, the only port there is.
        EXPECT_TRUE(channel->Send(tsSockAddress(1, 1), "media", 5));
        EXPECT_EQ(peer, lower->sentTo.back());
        ping->Freeze(true);
        size_t before = lower->sent.size();
        // A frozen channel reports success and sends nothing, so the caller sees no error. Without
        // any port, as below, the same call fails.
        EXPECT_TRUE(channel->Send(peer, "frozen", 6));
        EXPECT_EQ(before, lower->sent.size());
        ping->Freeze(false);
        ping->RemoveRemotePort(Remote(peer));
        EXPECT_FALSE(channel->Send(peer, "gone", 4));
    });
    // Removal works in both directions: the address is unknown again, and its media is dropped.
    Feed(peer, "late media");
    EXPECT_TRUE(client.Events().empty());
}

// A peer's DTLS handshake may reach us before the answer gives its address:
// where ports are learnt from traffic, its records are kept and delivered,
// in order, once that address is added or a check of the peer proves it.
// RTP, records from another host or from a port of the peer's host that
// nothing proved (another program's stale session), and records while the
// layer takes no unknown sources are not.
TEST_F(PingChannelTest, EarlyDtlsRecordsAreDeliveredOnceTheirAddressIsAddedOrProved) {
    // The first byte marks a DTLS handshake record and the next two its version. The space after
    // \xfd ends the hex escape, which would otherwise take in the "a" of "again".
    const std::string hello("\x16\xfe\xfd hello", 9), again("\x16\xfe\xfd again", 9);
    const tsSockAddress otherPort{peer.Ip(), 6010}, stranger{0x0A000003u, 6000};
    struct Case {
        const char* name;
        bool learnFromTraffic;
        std::vector<std::pair<tsSockAddress, std::string>> early;
        std::string delivered;                 // once the peer's port is added
        std::vector<tsSockAddress> checked;    // then the peer checks from these
        std::string deliveredAfterChecks;
        unsigned dropped;  // at once; kept records wait until they age
    } cases[] = {
        {"two records of the peer", true, {{peer, hello}, {peer, again}}, hello + again, {}, "", 0},
        {"another port of its host, then checked", true, {{otherPort, hello}}, "", {otherPort}, hello, 0},
        {"another port of its host, never checked", true, {{otherPort, hello}}, "", {peer}, "", 0},
        {"RTP is not kept", true, {{peer, "\x80\x00rtp"}}, "", {}, "", 1},
        {"another host", true, {{stranger, hello}}, "", {}, "", 0},
        {"unknown sources refused", false, {{peer, hello}}, "", {}, "", 1},
    };
    for (const Case& c : cases) {
        // Each row gets a new channel but the same client, so the old channel has to let go of it
        // first.
        if (channel) channel->SetClient(nullptr);
        Make(c.learnFromTraffic);
        // Events from earlier rows are still in the list, so this row counts from here.
        size_t before = client.Events().size();
        for (const auto& e : c.early) Feed(e.first, e.second);
        EXPECT_EQ(before, client.Events().size()) << c.name << ": nothing before the answer";
        // Adding the port is itself what releases its kept records; nothing more arrives between
        // this and the comparison.
        RunOn(tm.get(), [&] { ASSERT_TRUE(ping->AddRemotePort(Remote(peer))); });
        // Joins the records in order of arrival, so a swap of the two kept ones would show as a
        // different string.
        auto since = [&](size_t from) {
            std::string got;
            for (size_t i = from; i < client.Events().size(); ++i) got += client.Events()[i].data;
            return got;
        };
        EXPECT_EQ(c.delivered, since(before)) << c.name;
        // Kept records are not counted, even those of another host that are not delivered here.
        // Only what was refused on arrival is.
        EXPECT_EQ(c.dropped, Counters().droppedMedia) << c.name;
        const size_t added = client.Events().size();
        // A check releases records of the address it came from and no other: in the third row it
        // comes from the announced port, and the record of 6010 stays held.
        for (const tsSockAddress& from : c.checked)
            EXPECT_NE("", Feed(from, Check({localUser + ":" + kPeerUser, localPassword}))) << c.name;
        EXPECT_EQ(c.deliveredAfterChecks, since(added)) << c.name;
        // Later records of the peer flow as before.
        const size_t after = client.Events().size();
        Feed(peer, again);
        EXPECT_EQ(after + 1, client.Events().size()) << c.name;
    }
}

// With ports learnt from traffic, media from a new port of the peer's host
// teaches that port, but a DTLS record from it reaches no handshake until
// one of the peer's checks comes from there: a stale session of another
// program on the same host cannot break the call's handshake.
TEST_F(PingChannelTest, ALearntPortCarriesDtlsOnlyOnceACheckProvesIt) {
    Make(true);
    RunOn(tm.get(), [&] { ASSERT_TRUE(ping->AddRemotePort(Remote(peer))); });
    const tsSockAddress otherPort{peer.Ip(), 6020};
    // The lengths are explicit because the RTP bytes contain a zero, at which a plain C string
    // would end.
    const std::string rtp("\x80\x00 rtp", 6), record("\x16\xfe\xfd alert", 9);
    Feed(otherPort, rtp);
    // Held back although the RTP before it has just taught this port: being learnt is enough for
    // media, not for a handshake.
    Feed(otherPort, record);
    ASSERT_EQ(1u, client.Events().size());
    EXPECT_EQ(rtp, client.Events()[0].data);
    EXPECT_EQ(otherPort, client.Events()[0].address);
    Feed(peer, record);
    ASSERT_EQ(2u, client.Events().size()) << "the announced port's records go up";
    // Passing the check releases the held record at once, before anything else arrives from that
    // port.
    ASSERT_NE("", Feed(otherPort, Check({localUser + ":" + kPeerUser, localPassword})));
    ASSERT_EQ(3u, client.Events().size()) << "the kept record, once the check passed";
    EXPECT_EQ(record, client.Events()[2].data);
    // The port is proved by now, so the same bytes go straight up.
    Feed(otherPort, record);
    EXPECT_EQ(4u, client.Events().size());
}

TEST_F(PingChannelTest, MediaInIceModeComesOnlyFromAddressesAChecksProved) {
    // With ICE on, either a passed check or learning from traffic lets the media through. With ICE
    // off, announcing the port is enough.
    struct Case {
        const char* name;
        bool ice, learnFromTraffic, peerChecked;
        bool delivered;
    } cases[] = {
        {"ICE, no check yet: forged", true, false, false, false},
        {"ICE, the peer's check passed", true, false, true, true},
        {"no ICE: signalling's word", false, false, false, true},
        {"ICE, ports learnt from traffic", true, true, false, true},
    };
    for (const Case& c : cases) {
        if (channel) channel->SetClient(nullptr);
        Make(c.learnFromTraffic);
        size_t before = client.Events().size();
        RunOn(tm.get(), [&] {
            ping->SetIce(c.ice);
            ASSERT_TRUE(ping->AddRemotePort(Remote(peer)));
        });
        // Carries our password, which the peer knows from signalling, so accepting it proves the
        // address.
        if (c.peerChecked) ASSERT_NE("", Feed(peer, Check({localUser + ":" + kPeerUser, localPassword}))) << c.name;
        Feed(peer, "rtp");
        EXPECT_EQ(before + (c.delivered ? 1 : 0), client.Events().size()) << c.name;
        // The packet is either delivered or counted as unchecked, never both: the last three rows
        // expect one event and a count of 0, the first the opposite.
        EXPECT_EQ(c.delivered ? 0u : 1u, Counters().uncheckedMedia) << c.name;
    }
}

TEST_F(PingChannelTest, AnAnswerValidatesACheckOnlySignedAndFromTheAddressChecked) {
    Make(false);
    const tsSockAddress second(peer.Ip(), 6001);
    RunOn(tm.get(), [&] {
        ASSERT_TRUE(ping->AddRemotePort(Remote(peer)));
        ASSERT_TRUE(ping->AddRemotePort(Remote(second)));
        ping->SetIce(true);
    });
    // The first pass checks the first port at once.
    std::string check;
    // The check is sent by the channel's own timer, so the test polls for it, for about 5 s at
    // most.
    for (int i = 0; i < 500 && check.empty(); ++i) {
        RunOn(tm.get(), [&] {
            // The two lists run in parallel: sentTo[k] is where sent[k] went. The other port may
            // have been checked too, so the address picks the right one.
            for (size_t k = 0; k < lower->sent.size(); ++k)
                if (lower->sentTo[k] == peer) check = lower->sent[k];
        });
        if (check.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE("", check);
    struct Case {
        const char* name;
        tsSockAddress from;
        std::string key;
        bool validates;
    } cases[] = {
        {"unsigned", peer, "", false},
        {"signed with another key", peer, "not the peer's password", false},
        {"signed, from another port of the peer", second, kPeerPassword, false},
        {"signed, from the port checked", peer, kPeerPassword, true},
    };
    // The rows answer the same check in turn, so a refused answer must not use it up; otherwise
    // the good answer in the last row would find nothing to match. That row stays last, because it
    // makes the port valid for good here.
    for (const Case& c : cases) {
        Feed(c.from, Answer(check, c.key));
        bool writable = false;
        RunOn(tm.get(), [&] { writable = ping->IsWritable(); });
        EXPECT_EQ(c.validates, writable) << c.name;
        // Media follows the proof.
        size_t before = client.Events().size();
        // The port was announced, but in ICE mode its media is held off until an answer has
        // validated it.
        Feed(peer, "rtp");
        EXPECT_EQ(before + (c.validates ? 1 : 0), client.Events().size()) << c.name;
    }
}

// The media engine sends and asks for the round-trip time from its own
// threads while the transport thread announces, answers and removes ports,
// so the best port changes under the senders.
TEST_F(PingChannelTest, SendsAndReportsFromOtherThreadsWhileTheBestPortMoves) {
    Make(false);
    const tsSockAddress second(peer.Ip(), 6001);
    RunOn(tm.get(), [&] {
        ping->SetIce(true);
        ASSERT_TRUE(ping->AddRemotePort(Remote(peer)));
    });
    // Shared between the senders and this thread without a lock, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<unsigned> sent{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 2; ++t)
        senders.emplace_back([&] {
            while (!stop.load()) {
                // Called on this thread directly, not through RunOn, since working beside the
                // transport thread is what is tested. Failed sends are allowed and not counted.
                if (channel->Send(tsSockAddress(), "media", 5)) ++sent;
                (void)ping->GetRtt();
                (void)ping->IsWritable();
                (void)ping->HasUseFlag();
            }
        });
    for (int round = 0; round < 200; ++round) {
        const tsSockAddress& at = round % 2 ? second : peer;
        RunOn(tm.get(), [&] {
            ASSERT_TRUE(ping->AddRemotePort(Remote(at)));
            // Round % 4 == 1 picks rounds 1, 5, 9 and so on, which are odd, so the nomination
            // falls on the second port and can pull the best port away from the first.
            lower->Receive(at, Check({localUser + ":" + kPeerUser, localPassword, false, nullptr, round % 4 == 1}));
            // Removes the port this round did not add, so one port remains: round 3 adds the
            // second and removes the first, round 6 the other way round.
            if (round % 3 == 0) ping->RemoveRemotePort(Remote(round % 2 ? peer : second));
        });
    }
    stop = true;
    // The threads use locals of this test, so they must end before it returns. A failed assertion
    // in the task above leaves only its lambda, so the join is still reached.
    for (std::thread& t : senders) t.join();
    // The number of sends depends on timing, so the test asks only that at least one succeeded.
    EXPECT_GT(sent.load(), 0u);
}

// Two of our own ends over real sockets on loopback: both controlled, both
// checking, both become writable and carry data.
TEST(PingRoute, TwoEndsCheckEachOtherAndCarryMedia) {
    RunningManager tm;
    kelvo::intrusive_ptr<tMemoryLog> log = tMemoryLog::Create();
    tTransportPtr transport = CreateNorvanTransport(tm.get(), log, nullptr);
    tTransportManagerPtr routes = transport->CreateTransportManager();
    routes->AddRoute("Udp-Ping");
    tTransportChannelPtr a = routes->CreateChannel(0), b = routes->CreateChannel(0);
    RecordingClient ca(tm.get()), cb(tm.get());
    a->SetClient(&ca);
    b->SetClient(&cb);
    ASSERT_TRUE(a->Bind(0));
    ASSERT_TRUE(b->Bind(0));
    ASSERT_TRUE(ca.WaitState(CS_BOUND, false));
    ASSERT_TRUE(cb.WaitState(CS_BOUND, false));
    auto* pa = static_cast<tiPingableChannelControl*>(a->GetTransportControl(kControlPing));
    auto* pb = static_cast<tiPingableChannelControl*>(b->GetTransportControl(kControlPing));
    // Describes one end as the other must know it: loopback, the port the bind chose, and that
    // end's own credentials. It needs a bound channel and must run on the manager's thread.
    auto port = [](tiTransportChannel* c, tiPingableChannelControl* p) {
        tsSignMediaPort m;
        m.rtp = tsSockAddress(0x7F000001u, c->GetAddress()->port);
        tsSignMediaPort::CopyText(m.protocol, "Udp");
        p->GetLocalUser(m.userName, sizeof m.userName, m.password, sizeof m.password);
        return m;
    };
    // Both ends are announced before either starts ICE, and in one task, so a first check cannot
    // arrive at an end that does not know its sender.
    RunOn(tm.get(), [&] {
        tsSignMediaPort ma = port(a.get(), pa), mb = port(b.get(), pb);
        ASSERT_TRUE(pa->AddRemotePort(mb));
        ASSERT_TRUE(pb->AddRemotePort(ma));
        pa->SetIce(true);
        pb->SetIce(true);
    });
    bool writable = false;
    // Waits about 2 s at most, until both directions have been validated.
    for (int i = 0; i < 200 && !writable; ++i) {
        RunOn(tm.get(), [&] { writable = pa->IsWritable() && pb->IsWritable(); });
        if (!writable) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(writable);
    RunOn(tm.get(), [&] {
        // Also rules out 0xFFFFFFFF, the value for no measurement, so an answer must have been
        // timed.
        EXPECT_LT(pa->GetRtt(), 100u);
        // Both ends are controlled, so neither nominates a pair; being writable must not depend on
        // the flag.
        EXPECT_FALSE(pa->HasUseFlag());
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(a->Send(tsSockAddress(), "from a", 6));
            ASSERT_TRUE(b->Send(tsSockAddress(), "from b", 6));
        }
    });
    // 100 messages of 6 bytes make 600.
    EXPECT_TRUE(cb.WaitReceived(600));
    EXPECT_TRUE(ca.WaitReceived(600));
    // Exactly 600 bytes: the checks that travel over the same sockets must not reach the client.
    EXPECT_EQ(600u, ca.Received().size());
    // Both clients are destroyed before the channels they listen to, so they are detached before
    // closing.
    a->SetClient(nullptr);
    b->SetClient(nullptr);
    a->Close();
    b->Close();
    tm.Stop();
}

}  // namespace
