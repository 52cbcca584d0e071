/*
 * Tests the negotiator that reads a peer's SDP and writes ours. The tests work through a Side,
 * which sets up local codecs, ports and a context around one tSipSdpNegotiator. Text goes in
 * through ParseRemoteSdp and comes out through BuildLocalSdp, and the checks look at the written
 * lines and at the state kept between the two, such as slots, remoteCodecs and security. That
 * state lasts as long as the Side, so a test that reuses one plays successive exchanges of one
 * call. For an answer the parse comes first, for our own offer the build does.
 */
#include "engine/signalling/sip/offer/sip_sdp_negotiator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/log/memory_log.h"

namespace {

using namespace Norvan;

tsSignCodecDescription Codec(int32_t type, const char* name, uint8_t pt, int64_t rate) {
    tsSignCodecDescription c;
    c.mediaType = type;
    std::strncpy(c.name, name, sizeof c.name - 1);
    c.payloadType = pt;
    c.clockRate = rate;
    return c;
}

tsSignMediaPort Port(uint32_t type, uint16_t rtp, uint16_t rtcp, const char* candidate = "host") {
    tsSignMediaPort p;
    p.mediaType = type;
    p.rtp = tsSockAddress(0xC0000201, rtp);  // 192.0.2.1
    p.rtcp = tsSockAddress(rtcp ? 0xC0000201 : 0, rtcp);
    tsSignMediaPort::CopyText(p.protocol, "Udp");
    tsSignMediaPort::CopyText(p.candidateType, candidate);
    tsSignMediaPort::CopyText(p.userName, "uf");
    tsSignMediaPort::CopyText(p.password, "pw");
    return p;
}

std::string Offer(const std::string& media) {
    return "v=0\r\no=peer 1 1 IN IP4 198.51.100.7\r\ns=-\r\nc=IN IP4 198.51.100.7\r\nt=0 0\r\n" + media;
}

// The appended line end pins the match on the right: looking for "m=audio 8000 RTP/AVP 8" does not
// succeed on a line ending in "8 0". The left side is not pinned, so callers pass lines from their
// type letter on.
bool Has(const std::string& sdp, const std::string& line) { return sdp.find(line + "\r\n") != std::string::npos; }

// Local codecs and ports of one call, answering or offering through one negotiator.
struct Side {
    // Indexed by media type, 0 for audio and 1 for video. The context refers to this array rather
    // than to a copy, so a test may still change the lists after construction, and a Side must
    // stay where it is while its context is in use.
    std::vector<tsSignCodecDescription> codecs[4];
    tSipSdpNegotiator n;
    tSipSdpNegotiator::tsContext context;
    Side() {
        codecs[0] = {Codec(0, "opus", 111, 48000), Codec(0, "PCMA", 8, 8000), Codec(0, "PCMU", 0, 8000)};
        tsSignCodecDescription h264 = Codec(1, "H264", 96, 90000);
        // Profile 66 is 0x42, which with the constraint byte 0xe0 gives the 42e0 that starts the
        // profile-level-id in the answers. An offered H.264 format has to agree with the profile
        // and the packetization mode to be accepted.
        h264.profile = 66;
        h264.profileConstraints = 0xe0;
        h264.packetizationMode = 1;
        codecs[1] = {h264, Codec(1, "H263", 34, 90000)};
        codecs[3] = {h264};
        context.localCodecs = codecs;
        context.user = "alice";
        context.localIp = 0xC0000201;
        context.callId = 4242;
        n.localPorts[0] = {Port(0, 8000, 8001)};
        n.localPorts[1] = {Port(1, 9000, 9001)};
    }
    // Plays one round as the called side: the build reads what the parse stored in the negotiator,
    // so the order cannot be swapped. A failed step is reported but does not stop the method.
    // Calling it again on the same Side acts as a new offer inside the call.
    std::string Answer(const std::string& offer) {
        EXPECT_TRUE(n.ParseRemoteSdp(context, offer.data(), offer.size(), true)) << offer;
        std::string out;
        EXPECT_TRUE(n.BuildLocalSdp(context, true, false, out));
        return out;
    }
    // Needs no earlier parse; on a fresh Side the local lists alone decide the content. Pass true
    // for a later offer in the same call, as the tests of the o= version do.
    std::string MakeOffer(bool reoffer = false) {
        std::string out;
        EXPECT_TRUE(n.BuildLocalSdp(context, false, reoffer, out));
        return out;
    }
};

TEST(SdpOfferAnswer, AnswerIntersectsTheCodecs) {
    Side side;
    std::string answer = side.Answer(Offer("m=audio 4000 RTP/AVP 0 8 9\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:9 G722/8000\r\n"
                                           "m=video 4002 RTP/AVP 97\r\na=rtpmap:97 H264/90000\r\n"
                                           "a=fmtp:97 profile-level-id=42e01f;packetization-mode=1\r\n"));
    // Payload 0 without rtpmap takes the local PCMU; G722 is not ours; local order, the offer's numbers.
    EXPECT_TRUE(Has(answer, "m=audio 8000 RTP/AVP 8 0")) << answer;
    EXPECT_TRUE(Has(answer, "a=rtpmap:0 PCMU/8000"));
    EXPECT_FALSE(Has(answer, "a=rtpmap:111 opus/48000/2"));
    // The offer's own number for H.264 (97), not ours (96).
    EXPECT_TRUE(Has(answer, "m=video 9000 RTP/AVP 97")) << answer;
    EXPECT_TRUE(Has(answer, "a=rtpmap:97 H264/90000")) << answer;
    // The level in the answer is our own: 0x2a is 42, level 4.2, with the bitrate, frame size and
    // macroblock rate limits of that level, although the offer said 0x1f, which is 31 or level
    // 3.1. The offered level shows up in remoteCodecs instead, as the width of 1280 checked
    // further down.
    EXPECT_TRUE(Has(answer, "a=fmtp:97 profile-level-id=42e02a;packetization-mode=1;max-br=50000;max-fs=8704;"
                            "max-mbps=522240"));
    EXPECT_TRUE(answer.rfind("v=0\r\no=alice ", 0) == 0);
    EXPECT_TRUE(Has(answer, "s=Talk"));
    EXPECT_TRUE(Has(answer, "b=AS:1024"));
    ASSERT_EQ(2u, side.n.remoteCodecs[0].size());
    // The remote list keeps the order of the offer, 0 before 8, while the m= line of the answer
    // follows the local order, 8 before 0. Payload 9 has been dropped, which leaves two entries.
    EXPECT_STREQ("PCMU", side.n.remoteCodecs[0][0].name);
    ASSERT_EQ(1u, side.n.remoteCodecs[1].size());
    EXPECT_EQ(97, side.n.remoteCodecs[1][0].payloadType);
    EXPECT_EQ(1280, side.n.remoteCodecs[1][0].width);  // level 3.1
    // Remote ports: the connection address, the m= port and the next one for RTCP.
    ASSERT_EQ(2u, side.n.slots.size());
    ASSERT_EQ(1u, side.n.slots[0].remotePorts.size());
    // One byte per octet, the first on top: C6, 33, 64 and 07 are 198, 51, 100 and 7.
    EXPECT_EQ(0xC6336407u, side.n.slots[0].remotePorts[0].rtp.Ip());
    EXPECT_EQ(4001, side.n.slots[0].remotePorts[0].rtcp.port);
}

// A line without ICE: the "rtcp" attribute's port (and address) when it has
// a usable one, else the m= port plus one; nothing with rtcp-mux.
TEST(SdpOfferAnswer, TheRtcpAttributeGivesTheRemoteRtcpAddress) {
    // A port of 0, one above 65535 or text that is no number falls back to 4000 + 1 = 4001. An IP6
    // address is passed over, but its port 5000 still counts and is joined with the address of the
    // c= line. With rtcp-mux both address and port stay 0, even if a=rtcp names a port.
    struct {
        const char* attributes;
        uint32_t ip;
        uint16_t port;
    } cases[] = {
        {"", 0xC6336407, 4001},
        {"a=rtcp:4007\r\n", 0xC6336407, 4007},
        {"a=rtcp: 4009\r\n", 0xC6336407, 4009},  // as we write it
        {"a=rtcp:5000 IN IP4 203.0.113.9\r\n", 0xCB007109, 5000},
        {"a=rtcp:5000 IN IP6 2001:db8::1\r\n", 0xC6336407, 5000},
        {"a=rtcp:0\r\n", 0xC6336407, 4001},
        {"a=rtcp:70000\r\n", 0xC6336407, 4001},
        {"a=rtcp:x\r\n", 0xC6336407, 4001},
        {"a=rtcp-mux\r\na=rtcp:4007\r\n", 0, 0},
    };
    for (const auto& c : cases) {
        Side side;
        side.Answer(Offer(std::string("m=audio 4000 RTP/AVP 0\r\n") + c.attributes));
        ASSERT_EQ(1u, side.n.slots.size()) << c.attributes;
        ASSERT_EQ(1u, side.n.slots[0].remotePorts.size()) << c.attributes;
        const tsSockAddress& rtcp = side.n.slots[0].remotePorts[0].rtcp;
        EXPECT_EQ(c.ip, rtcp.Ip()) << c.attributes;
        EXPECT_EQ(c.port, rtcp.port) << c.attributes;
    }
}

TEST(SdpOfferAnswer, VoiceFormatsComeFirstAndThePacketTimeIsRead) {
    // A value of 0 stands for no usable packet time, so a missing attribute, a ptime of 0 and text
    // that is not a number all read the same. The form 20.0 is accepted and read as 20.
    struct {
        const char* what;
        std::string media;
        int32_t ptime, maxptime;
    } cases[] = {
        {"none", "", 0, 0},
        {"ptime", "a=ptime:20\r\n", 20, 0},
        {"both", "a=ptime:30\r\na=maxptime:40\r\n", 30, 40},
        {"fraction", "a=ptime:20.0\r\n", 20, 0},
        {"out of range", "a=ptime:0\r\na=maxptime:abc\r\n", 0, 0},
    };
    for (const auto& c : cases) {
        Side side;
        // Our own list with telephone-event first, as the call manager may give it.
        side.codecs[0].insert(side.codecs[0].begin(), Codec(0, "telephone-event", 101, 8000));
        // An offer with telephone-event first, as a peer keeping our order sends it.
        std::string answer = side.Answer(Offer("m=audio 4000 RTP/AVP 101 0\r\na=rtpmap:101 telephone-event/8000\r\n" +
                                               c.media));
        // telephone-event leads both lists here, yet payload 0 comes first: the event format
        // carries key presses and no voice, so a peer that takes the first number as the codec to
        // send with would otherwise pick one that cannot carry speech.
        EXPECT_TRUE(Has(answer, "m=audio 8000 RTP/AVP 0 101")) << c.what << "\n" << answer;
        ASSERT_EQ(2u, side.n.remoteCodecs[0].size()) << c.what;
        for (const auto& remote : side.n.remoteCodecs[0]) {
            EXPECT_EQ(c.ptime, remote.packetTime) << c.what << " " << remote.name;
            EXPECT_EQ(c.maxptime, remote.maxPacketTime) << c.what << " " << remote.name;
        }
    }
}

TEST(SdpOfferAnswer, HoldOffersAreAnsweredWithTheMatchingDirection) {
    // Offered direction (media line or session level) and what the answer
    // must say; sendrecv (or nothing) leaves the answer without one.
    const struct {
        const char* what;
        std::string session, media;
        const char* answered;
    } cases[] = {
        {"sendonly", "", "a=sendonly\r\n", "a=recvonly"},
        {"recvonly", "", "a=recvonly\r\n", "a=sendonly"},
        {"inactive", "", "a=inactive\r\n", "a=inactive"},
        {"session sendonly", "a=sendonly\r\n", "", "a=recvonly"},
        {"media overrides session", "a=inactive\r\n", "a=sendrecv\r\n", nullptr},
        {"sendrecv", "", "a=sendrecv\r\n", nullptr},
        {"none", "", "", nullptr},
    };
    for (const auto& c : cases) {
        Side side;
        std::string offer = Offer(c.session + "m=audio 4000 RTP/AVP 0\r\n" + c.media);
        std::string answer = side.Answer(offer);
        // All four directions are looked up, so a second, contradictory direction line fails as
        // well as a missing one. With a null expectation want is false for each of them, and even
        // a=sendrecv has to be left out.
        for (const char* direction : {"a=sendonly", "a=recvonly", "a=inactive", "a=sendrecv"}) {
            bool want = c.answered && std::strcmp(direction, c.answered) == 0;
            EXPECT_EQ(want, Has(answer, direction)) << c.what << ": " << direction << "\n" << answer;
        }
        // A held call resumed: the next offer without a direction is answered sendrecv.
        answer = side.Answer(Offer("m=audio 4000 RTP/AVP 0\r\n"));
        EXPECT_FALSE(Has(answer, "a=recvonly") || Has(answer, "a=sendonly") || Has(answer, "a=inactive"))
            << c.what << " resumed\n"
            << answer;
    }
    // Our own offer never carries the peer's last direction.
    Side side;
    // The answer to this offer carries a=recvonly. That direction described the peer's hold, so it
    // must be gone from the offer built next on the same negotiator.
    side.Answer(Offer("m=audio 4000 RTP/AVP 0\r\na=sendonly\r\n"));
    std::string offer = side.MakeOffer(true);
    EXPECT_FALSE(Has(offer, "a=recvonly")) << offer;
}

// Local payload numbers yield to the offered ones in the m=, rtpmap and fmtp lines together. The
// first row offers opus at 96, the number our own list uses for H264: the answer must write opus
// at 96 and not at 111.
TEST(SdpOfferAnswer, AnswersKeepTheOffersPayloadNumbers) {
    const struct {
        const char* what;
        std::string media;
        const char* line;
        std::vector<const char*> lines;
    } cases[] = {
        {"dynamic opus", "m=audio 4000 RTP/AVP 96 0\r\na=rtpmap:96 opus/48000/2\r\n", "m=audio 8000 RTP/AVP 96 0",
         {"a=rtpmap:96 opus/48000/2", "a=fmtp:96 cbr=1;maxplaybackrate=48000"}},
        {"static", "m=audio 4000 RTP/AVP 8\r\n", "m=audio 8000 RTP/AVP 8", {"a=rtpmap:8 PCMA/8000"}},
        {"h264 at 123", "m=video 4002 RTP/AVP 123\r\na=rtpmap:123 H264/90000\r\n"
                        "a=fmtp:123 profile-level-id=42e01f;packetization-mode=1\r\n",
         "m=video 9000 RTP/AVP 123", {"a=rtpmap:123 H264/90000"}},
    };
    for (const auto& c : cases) {
        Side side;
        std::string answer = side.Answer(Offer(c.media));
        EXPECT_TRUE(Has(answer, c.line)) << c.what << "\n" << answer;
        for (const char* line : c.lines) EXPECT_TRUE(Has(answer, line)) << c.what << ": " << line << "\n" << answer;
        EXPECT_EQ(std::string::npos, answer.find("a=rtpmap:111")) << c.what << "\n" << answer;
    }
}

// RFC 3264 8: each answer that differs from the one before has the next
// o= version; one that does not keeps it.
TEST(SdpOfferAnswer, TheVersionRisesOnEveryChangedAnswerOnly) {
    const struct {
        const char* what;
        const char* direction;
        int rise;
    } steps[] = {
        {"first answer", "", 0},      {"refresh", "", 0},
        {"held", "a=sendonly\r\n", 1}, {"held again", "a=sendonly\r\n", 0},
        {"inactive", "a=inactive\r\n", 1}, {"resumed", "", 1},
        {"refreshed", "", 0},
    };
    // One Side lives through all steps, since each version is compared with that of the answer
    // before. Counting from a first version v, the steps give v, v, v+1, v+1, v+2, v+3 and v+3.
    // The rows depend on their order: "inactive" only rises because the previous answer said
    // recvonly.
    Side side;
    uint64_t version = 0;
    bool first = true;
    for (const auto& s : steps) {
        std::string answer = side.Answer(Offer("m=audio 4000 RTP/AVP 0\r\n" + std::string(s.direction)));
        // "o=alice <id> <version> IN IP4 ..."
        size_t at = answer.find("o=alice ");
        ASSERT_NE(std::string::npos, at) << answer;
        unsigned long long id = 0, v = 0;
        ASSERT_EQ(2, std::sscanf(answer.c_str() + at, "o=alice %llu %llu", &id, &v)) << answer;
        if (!first) EXPECT_EQ(version + uint64_t(s.rise), v) << s.what << "\n" << answer;
        first = false;
        version = v;
    }
    // Our own new offer always rises.
    std::string offer = side.MakeOffer(true);
    unsigned long long id = 0, v = 0;
    ASSERT_EQ(2, std::sscanf(offer.c_str() + offer.find("o=alice "), "o=alice %llu %llu", &id, &v));
    EXPECT_EQ(version + 1, v);
}

TEST(SdpOfferAnswer, RefusedLinesAndSubstitutionsAreLogged) {
    const struct {
        const char* what;
        std::string media;
        const char* line;
    } cases[] = {
        {"protocol", "m=audio 4000 RTP/XYZ 0\r\n",
         "tSipCallDialog::ParseSdpOffer(): WARNING - skip non AVP/AVPF/SAVP media descriptor"},
        {"media type", "m=text 4000 RTP/AVP 0\r\n",
         "tSipCallDialog::ParseSdpOffer(): WARNING - skip non audio/video media descriptor"},
        {"port 0", "m=audio 0 RTP/AVP 0\r\n",
         "tSipCallDialog::ParseSdpOffer(): WARNING - skip 0 port media descriptor, offer 1"},
        {"no codec", "m=audio 4000 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\n",
         "tSipCallDialog::ParseSdpOffer(): WARNING - skip media descriptor, no codec found, mtype: 0, offer: 1"},
        {"second audio", "m=audio 4000 RTP/AVP 0\r\nm=audio 4002 RTP/AVP 0\r\n",
         "tSipCallDialog::ParseSdpOffer(): WARNING - skip media descriptor, already exists, mtype: 0, offer: 1"},
        {"no rtpmap", "m=audio 4000 RTP/AVP 0 98\r\n",
         "tSipCallDialog::ParseSdpOffer(): failed to parse rtpmap for 98 payload"},
        {"slides", "m=audio 4000 RTP/AVP 0\r\nm=video 4002 RTP/AVP 96\r\na=content:slides\r\n",
         "ParseRemoteSdp: WARNING - skip 0 port media descriptor, offer 1. BFCP is disable by configuration."},
        {"BFCP off", "m=audio 4000 RTP/AVP 0\r\nm=application 0 TCP/BFCP *\r\n",
         "ParseRemoteSdp: WARNING - skip BFCP media descriptor. Remote peer disabled BFCP."},
        {"BFCP over TLS", "m=audio 4000 RTP/AVP 0\r\nm=application 5000 TCP/TLS/BFCP *\r\n",
         "tSipCallDialog::ParseSdpOffer(): WARNING - skip BFCP media descriptor, TLS is not supported"},
        {"substitution", "m=audio 4000 RTP/AVP 0\r\n",
         "tSipCallDialog::ParseRemoteSdp(): SPOOFING media IP from: 198.51.100.7 to: 192.0.2.9"},
        {"refused slot in the answer", "m=audio 4000 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\n",
         "tSipCallDialog::BuildLocalSdpMediaDescriptor(): WARNING - disable media slot: local type = -1"},
    };
    for (const auto& c : cases) {
        Side side;
        auto log = tMemoryLog::Create();
        // The log has to be in the context before the exchange starts, as refusals are logged both
        // while parsing and while building. The last row covers the second case.
        side.context.log = log;
        side.context.spoofFrom = "198.51.100.7";
        side.context.spoofTo = "192.0.2.9";
        side.Answer(Offer(c.media));
        bool found = false;
        // Matches only the start of a message, so further details after the listed text are
        // allowed.
        for (const auto& line : log->Messages()) found = found || line.rfind(c.line, 0) == 0;
        EXPECT_TRUE(found) << c.what << ": " << c.line << "\n" << log->Text();
    }
    tSipSdpNegotiator n;
    tSipSdpNegotiator::tsContext context;
    auto log = tMemoryLog::Create();
    context.log = log;
    const std::string broken = "v=0\r\nbroken";
    EXPECT_FALSE(n.ParseRemoteSdp(context, broken.data(), broken.size(), true));
    EXPECT_NE(std::string::npos, log->Text().find("tSipCallDialog::ParseSdpOffer(): failed to parse SDP content"));
}

TEST(SdpOfferAnswer, RefusedLines) {
    // A refused line is answered, not left out: port 0, with the protocol and payloads as offered,
    // since RFC 3264 pairs the m= lines of offer and answer by position. Two rows fail on H.264
    // parameters alone: 64001f has profile 0x64, or 100, against our 66, and a line without fmtp
    // means packetization mode 0 against our 1.
    struct {
        const char* name;
        const char* media;
        const char* answerLine;
    } cases[] = {
        {"no common codec", "m=audio 4000 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\n", "m=audio 0 RTP/AVP 9"},
        {"SAVPF", "m=audio 4000 RTP/SAVPF 0\r\n", "m=audio 0 RTP/SAVPF 0"},
        {"H264 profile", "m=video 4002 RTP/AVP 97\r\na=rtpmap:97 H264/90000\r\na=fmtp:97 profile-level-id=64001f\r\n",
         "m=video 0 RTP/AVP 97"},
        {"H264 mode", "m=video 4002 RTP/AVP 97\r\na=rtpmap:97 H264/90000\r\n", "m=video 0 RTP/AVP 97"},
        {"slides without BFCP", "m=video 4004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=content:slides\r\n",
         "m=video 0 RTP/AVP 96"},
        {"TLS BFCP", "m=application 5000 TCP/TLS/BFCP *\r\n", "m=application 0 TCP/TLS/BFCP *"},
        {"port 0", "m=audio 0 RTP/AVP 0\r\n", "m=audio 0 RTP/AVP 0"},
        {"text", "m=text 4000 RTP/AVP 98\r\n", "m=text 0 RTP/AVP 98"},
    };
    for (const auto& c : cases) {
        Side side;
        std::string answer = side.Answer(Offer(c.media));
        EXPECT_TRUE(Has(answer, c.answerLine)) << c.name << "\n" << answer;
    }
    Side side;
    std::string answer = side.Answer(Offer("m=application 5000 TCP/BFCP *\r\na=setup:passive\r\n"
                                           "m=application 5002 TCP/BFCP *\r\n"));
    // The refused second line keeps its slot with type -1, so slot indexes stay equal to the
    // positions of the offered m= lines.
    ASSERT_EQ(2u, side.n.slots.size());
    EXPECT_EQ(esm_BFCP, side.n.slots[0].type);
    EXPECT_EQ(-1, side.n.slots[1].type);  // already there
    EXPECT_TRUE(side.n.slots[0].remotePorts[0].passive);
    EXPECT_STREQ("Tcp", side.n.slots[0].remotePorts[0].protocol);
}

TEST(SdpOfferAnswer, OfferWritesCodecParametersAndIce) {
    Side side;
    side.n.useIce = true;
    std::string offer = side.MakeOffer();
    EXPECT_TRUE(Has(offer, "m=audio 8000 RTP/AVP 111 8 0")) << offer;
    EXPECT_TRUE(Has(offer, "a=rtpmap:111 opus/48000/2"));
    EXPECT_TRUE(Has(offer, "a=fmtp:111 cbr=1;maxplaybackrate=48000"));
    EXPECT_TRUE(Has(offer, "a=fmtp:34 CIF=1"));
    EXPECT_TRUE(Has(offer, "a=ice-ufrag:uf"));
    EXPECT_TRUE(Has(offer, "a=ice-options:trickle"));
    // Host candidates: type preference 126, local preference 65535, 256 - component.
    EXPECT_TRUE(Has(offer, "a=candidate:1 1 Udp 2130706431 192.0.2.1 8000 typ host")) << offer;
    // The priority packs the three parts as 126 * 2^24 + 65535 * 2^8 + (256 - component). For RTP,
    // component 1, that is 2130706431; RTCP is component 2 and comes out one lower.
    EXPECT_TRUE(Has(offer, "a=candidate:1 2 Udp 2130706430 192.0.2.1 8001 typ host"));
    EXPECT_TRUE(Has(offer, "a=end-of-candidates"));
    EXPECT_EQ(2u, side.n.slots.size());

    Side mux;
    mux.n.useIce = true;
    mux.n.rtcpMux[0] = true;
    mux.n.localPorts[0].push_back(Port(0, 8100, 8101, "srflx"));
    std::string muxed = mux.MakeOffer();
    EXPECT_TRUE(Has(muxed, "a=rtcp-mux"));
    // With rtcp-mux RTCP shares the RTP port, so component 2 must disappear for audio even though
    // the local port still carries 8001.
    EXPECT_FALSE(Has(muxed, "a=candidate:1 2 Udp 2130706430 192.0.2.1 8001 typ host"));
    // A reflexive candidate: a new foundation and a lower priority than the host one.
    uint32_t srflx = tSipSdpNegotiator::CandidatePriority("srflx", 65534, 1);
    EXPECT_TRUE(Has(muxed, "a=candidate:2 1 Udp " + std::to_string(srflx) + " 192.0.2.1 8100 typ srflx")) << muxed;
    EXPECT_LT(srflx, tSipSdpNegotiator::CandidatePriority("host", 65535, 1));
    // The type outweighs the local preference because it sits in the top byte: a srflx candidate
    // with preference 1 still beats a relay one with 65535.
    EXPECT_GT(tSipSdpNegotiator::CandidatePriority("srflx", 1, 1), tSipSdpNegotiator::CandidatePriority("relay", 65535, 1));

    uint64_t version = side.n.sessionVersion;
    std::string again = side.MakeOffer(true);
    EXPECT_EQ(version + 1, side.n.sessionVersion);
    EXPECT_NE(std::string::npos, again.find(" " + std::to_string(version + 1) + " IN IP4 192.0.2.1"));
}

TEST(SdpOfferAnswer, KeysAndRoles) {
    const std::string key40 = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    // Forty base64 characters are 30 bytes: the 16 byte key and 14 byte salt that
    // AES_CM_128_HMAC_SHA1_80 takes.
    ASSERT_EQ(40u, key40.size());
    Side side;
    tStrAttributes attrs;
    attrs.Set("cs-audio-crypto", key40.c_str());
    // Has to come before the answer is built, which can only be protected when a local key is
    // present.
    side.n.ConvertAttributesToLocalSecurityParams(&attrs);
    std::string answer = side.Answer(Offer("m=audio 4000 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" +
                                           key40 + "|2^20\r\n"));
    // The offer was protected, so is the answer.
    EXPECT_TRUE(Has(answer, "m=audio 8000 RTP/SAVP 0")) << answer;
    EXPECT_TRUE(Has(answer, "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + key40));
    // Only the key is stored; the lifetime "|2^20" after it is cut off.
    EXPECT_EQ(key40, side.n.security[0].remoteSdes);

    Side dtls;
    attrs.Set("cs-audio-crypto", nullptr);
    attrs.Set("cs-audio-fingerprint", "AB:CD");
    dtls.n.ConvertAttributesToLocalSecurityParams(&attrs);
    std::string offer = dtls.MakeOffer();
    EXPECT_TRUE(Has(offer, "m=audio 8000 UDP/TLS/RTP/SAVPF 111 8 0")) << offer;
    EXPECT_TRUE(Has(offer, "a=fingerprint:sha-256 AB:CD"));
    EXPECT_TRUE(Has(offer, "a=setup:actpass"));
    std::string long_fp(256, 'F');
    Side remote;
    // The fingerprint stands before the m= line and so applies to the whole session. At 256
    // characters it is dropped instead of being shortened, while the description itself still
    // parses.
    remote.Answer(Offer("a=fingerprint:sha-256 " + long_fp + "\r\nm=audio 4000 RTP/AVP 0\r\n"));
    EXPECT_TRUE(remote.n.security[0].remoteFingerprint.empty());
    Side fine;
    fine.Answer(Offer("m=audio 4000 UDP/TLS/RTP/SAVPF 0\r\na=fingerprint:sha-256 12:34\r\n"));
    // The remote value is kept with its hash name, unlike the local one, which is given as AB:CD
    // and gets sha-256 added when written. It is stored even though this side has no fingerprint
    // of its own.
    EXPECT_EQ("sha-256 12:34", fine.n.security[0].remoteFingerprint);
}

// Protected offers are met as offered, or the answer is refused as a whole.
TEST(SdpOfferAnswer, ProtectedOffersAreMetOrRefused) {
    // Two different keys, so that an answer that echoes the peer's key cannot pass for one that
    // sends ours.
    const std::string local = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    const std::string peer = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk";
    const std::string fp = "sha-256 0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:"
                           "C6:D7:E8:F9";
    struct {
        const char* name;
        std::string media;
        bool localKey, localDtls;
        bool acceptable;
        // The tag comes from the crypto line that was chosen, the key from us: when tag 1 names a
        // suite we do not take and tag 2 one we do, the answer says a=crypto:2 with the local key.
        // Session parameters such as |2^20|1:4 are not repeated.
        std::vector<std::string> lines;  // in the answer
    } cases[] = {
        {"one crypto line, tag kept", "m=audio 4000 RTP/SAVP 0\r\na=crypto:5 AES_CM_128_HMAC_SHA1_80 inline:" + peer +
                                          "|2^20|1:4\r\n",
         true, false, true, {"m=audio 8000 RTP/SAVP 0", "a=crypto:5 AES_CM_128_HMAC_SHA1_80 inline:" + local}},
        {"two lines, the first not spoken here",
         "m=audio 4000 RTP/SAVP 0\r\na=crypto:1 AES_256_CM_HMAC_SHA1_80 inline:" + peer + peer +
             "\r\na=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:" + peer + "\r\n",
         true, false, true, {"m=audio 8000 RTP/SAVP 0", "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:" + local}},
        {"two usable lines, the first wins",
         "m=audio 4000 RTP/SAVP 0\r\na=crypto:3 AES_CM_128_HMAC_SHA1_80 inline:" + peer +
             "\r\na=crypto:4 AES_CM_128_HMAC_SHA1_80 inline:" + local + "\r\n",
         true, false, true, {"a=crypto:3 AES_CM_128_HMAC_SHA1_80 inline:" + local}},
        {"only unusable lines",
         "m=audio 4000 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:" + peer +
             "\r\na=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:short\r\na=crypto:x AES_CM_128_HMAC_SHA1_80 inline:" +
             peer + "\r\n",
         true, false, false, {}},
        {"no crypto line", "m=audio 4000 RTP/SAVP 0\r\n", true, false, false, {}},
        {"no local key", "m=audio 4000 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + peer + "\r\n",
         false, false, false, {}},
        {"DTLS with DTLS on", "m=audio 4000 UDP/TLS/RTP/SAVPF 0\r\na=fingerprint:" + fp + "\r\na=setup:actpass\r\n",
         false, true, true, {"m=audio 8000 UDP/TLS/RTP/SAVPF 0", "a=fingerprint:sha-256 AB:CD", "a=setup:active"}},
        {"DTLS with DTLS off", "m=audio 4000 UDP/TLS/RTP/SAVPF 0\r\na=fingerprint:" + fp + "\r\n", true, false, false,
         {}},
        {"DTLS without a fingerprint", "m=audio 4000 UDP/TLS/RTP/SAVPF 0\r\n", false, true, false, {}},
        {"clear offer stays clear", "m=audio 4000 RTP/AVP 0\r\n", true, false, true, {"m=audio 8000 RTP/AVP 0"}},
    };
    for (const auto& c : cases) {
        Side side;
        tStrAttributes attrs;
        if (c.localKey) attrs.Set("cs-audio-crypto", local.c_str());
        if (c.localDtls) attrs.Set("cs-audio-fingerprint", "AB:CD");
        side.n.ConvertAttributesToLocalSecurityParams(&attrs);
        std::string answer = side.Answer(Offer(c.media));
        // Answer has already checked that parsing and building succeed, so a refusal is not a
        // failed call. It shows in this flag and in failureReason, and calling code has to look
        // there before it sends the text.
        EXPECT_EQ(!c.acceptable, side.n.notAcceptable) << c.name << "\n" << answer;
        if (!c.acceptable) EXPECT_FALSE(side.n.failureReason.empty()) << c.name;
        for (const auto& line : c.lines) EXPECT_TRUE(Has(answer, line)) << c.name << ": " << line << "\n" << answer;
        // The acceptable rows with a local key expect the tags 5, 2 and 3 or no crypto line, so
        // tag 1 would mean a number made up here or a key slipped into a clear answer.
        if (c.acceptable && !c.localDtls) EXPECT_EQ(std::string::npos, answer.find("a=crypto:1 ")) << c.name;
    }
}

// A protected call keeps its protection through new offers and answers.
TEST(SdpOfferAnswer, NoOfferOrAnswerTakesAProtectedCallIntoTheClear) {
    const std::string key = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    const std::string savp = "m=audio 4000 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + key + "\r\n";
    struct {
        const char* name;
        // The reoffer counts as removing protection only when audio goes on without it. A line
        // with port 0 stops the audio, so it takes nothing into the clear even though it names
        // RTP/AVP.
        std::string reoffer;
        bool removes;
    } reoffers[] = {
        {"clear audio", "m=audio 4000 RTP/AVP 0\r\n", true},
        {"clear audio with feedback", "m=audio 4000 RTP/AVPF 0\r\n", true},
        {"still protected", savp, false},
        {"audio put down", "m=audio 0 RTP/AVP 0\r\n", false},
    };
    for (const auto& c : reoffers) {
        Side side;
        tStrAttributes attrs;
        attrs.Set("cs-audio-crypto", key.c_str());
        side.n.ConvertAttributesToLocalSecurityParams(&attrs);
        side.Answer(Offer(savp));
        // Leaves the remote ports in announced only, so the protection checks that follow have to
        // work with remotePorts empty.
        for (auto& slot : side.n.slots) {
            slot.announced = slot.remotePorts;
            slot.remotePorts.clear();
        }
        ASSERT_TRUE(side.n.IsProtected(0));
        // The new offer is parsed into a copy, so the running call keeps its state for the
        // comparison: RemovesProtection is asked of the new state and given the old one.
        tSipSdpNegotiator probe = side.n;
        std::string offer = Offer(c.reoffer);
        ASSERT_TRUE(probe.ParseRemoteSdp(side.context, offer.data(), offer.size(), true));
        EXPECT_EQ(c.removes, probe.RemovesProtection(side.n)) << c.name;
    }

    // Our protected offer answered in clear, or without a key, ends the call.
    struct {
        const char* name;
        // What the peer answers to our protected offer. Rows with dtls set offer a fingerprint,
        // the others a crypto key. A protected profile is not enough: without a usable key or
        // fingerprint it counts as a downgrade, while a refused line with port 0 does not.
        std::string answer;
        bool dtls;
        bool downgrades;
    } answers[] = {
        {"SDES answered clear", "m=audio 4000 RTP/AVP 0\r\n", false, true},
        {"SDES answered without a usable key", "m=audio 4000 RTP/SAVP 0\r\na=crypto:1 F8_128_HMAC_SHA1_80 inline:" +
                                                   key + "\r\n",
         false, true},
        {"SDES answered protected", savp, false, false},
        {"DTLS answered clear", "m=audio 4000 RTP/AVPF 0\r\n", true, true},
        {"DTLS answered without a fingerprint", "m=audio 4000 UDP/TLS/RTP/SAVPF 0\r\n", true, true},
        {"DTLS answered protected", "m=audio 4000 UDP/TLS/RTP/SAVPF 0\r\na=fingerprint:sha-256 12:34\r\n", true, false},
        {"audio refused", "m=audio 0 RTP/AVP 0\r\n", false, false},
    };
    for (const auto& c : answers) {
        Side side;
        tStrAttributes attrs;
        attrs.Set(c.dtls ? "cs-audio-fingerprint" : "cs-audio-crypto", c.dtls ? "AB:CD" : key.c_str());
        side.n.ConvertAttributesToLocalSecurityParams(&attrs);
        // The offer must exist first, because the answer is judged against the protection it
        // promised.
        side.MakeOffer();
        std::string answer = Offer(c.answer);
        // A clear answer is valid SDP, so the parse succeeds. The downgrade is reported by
        // AnswerDowngrades, which fills the reason exactly when it returns true.
        ASSERT_TRUE(side.n.ParseRemoteSdp(side.context, answer.data(), answer.size(), false));
        std::string reason;
        EXPECT_EQ(c.downgrades, side.n.AnswerDowngrades(reason)) << c.name;
        EXPECT_EQ(c.downgrades, !reason.empty()) << c.name;
    }
}

// The DTLS roles of RFC 5763: the offerer offers both, the answerer picks
// (client unless the offerer took that), and the offerer follows the answer.
TEST(SdpOfferAnswer, DtlsRolesFollowTheSetupAttributes) {
    const std::string fp = "a=fingerprint:sha-256 12:34\r\n";
    struct {
        const char* name;
        bool weOffer;
        // Null leaves the attribute out. A missing setup makes this side active when it answers
        // and passive when it offered, as if the peer had written actpass in the first case and
        // active in the second.
        const char* peerSetup;  // in the peer's offer or answer
        const char* ourSetup;   // what this side takes
    } cases[] = {
        {"peer offers both", false, "actpass", "active"},
        {"peer offers without setup", false, nullptr, "active"},
        {"peer offers to be the client", false, "active", "passive"},
        {"peer offers to be the server", false, "passive", "active"},
        {"peer answers as the client", true, "active", "passive"},
        {"peer answers as the server", true, "passive", "active"},
        {"peer answers without setup", true, nullptr, "passive"},
    };
    for (const auto& c : cases) {
        Side side;
        tStrAttributes attrs;
        attrs.Set("cs-audio-fingerprint", "AB:CD");
        side.n.ConvertAttributesToLocalSecurityParams(&attrs);
        std::string media = "m=audio 4000 UDP/TLS/RTP/SAVPF 0\r\n" + fp +
                            (c.peerSetup ? std::string("a=setup:") + c.peerSetup + "\r\n" : std::string());
        if (c.weOffer) {
            std::string offer = side.MakeOffer();
            EXPECT_TRUE(Has(offer, "a=setup:actpass")) << c.name;
            std::string answer = Offer(media);
            ASSERT_TRUE(side.n.ParseRemoteSdp(side.context, answer.data(), answer.size(), false)) << c.name;
        } else {
            std::string answer = side.Answer(Offer(media));
            EXPECT_TRUE(Has(answer, std::string("a=setup:") + c.ourSetup)) << c.name << "\n" << answer;
        }
        // The two ends must land on opposite roles: active opens the handshake and passive waits
        // for it, so two passive ends would never start.
        EXPECT_STREQ(c.ourSetup, side.n.LocalDtlsSetup(0)) << c.name;
    }
}

TEST(SdpOfferAnswer, RemoteIceCandidatesAndFeedback) {
    Side side;
    side.Answer(Offer("a=ice-ufrag:sess\r\na=ice-pwd:sesspw\r\n"
                      "m=video 4002 RTP/AVPF 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
                      "a=rtcp-mux\r\na=rtcp-fb:96 nack\r\na=rtcp-fb:96 ccm fir\r\n"
                      "a=candidate:1 1 udp 2130706431 198.51.100.7 4002 typ host\r\n"
                      "a=candidate:1 2 udp 2130706430 198.51.100.7 4003 typ host\r\n"
                      "a=candidate:2 1 udp 1694498815 203.0.113.9 5002 typ srflx\r\n"
                      "a=candidate:3 1 udp 1 ::1 5004 typ host\r\n"));
    EXPECT_TRUE(side.n.useIce);
    EXPECT_EQ(3u, side.n.feedback[1]);
    EXPECT_TRUE(side.n.rtcpMux[1]);
    ASSERT_EQ(1u, side.n.slots.size());
    const auto& ports = side.n.slots[0].remotePorts;
    // Four candidates are offered and two remain: the host and srflx entries for component 1. The
    // component 2 line goes because of rtcp-mux, and the one with the IPv6 address ::1 is skipped.
    ASSERT_EQ(2u, ports.size());
    EXPECT_EQ(4002, ports[0].rtp.port);
    EXPECT_EQ(0, ports[0].rtcp.port);  // component 2 ignored with rtcp-mux
    EXPECT_STREQ("srflx", ports[1].candidateType);
    // The media section has no credentials of its own, so the session level ones reach its
    // candidates.
    EXPECT_STREQ("sess", ports[1].userName);
    EXPECT_STREQ("sesspw", ports[1].password);
}

TEST(SdpOfferAnswer, BrokenDescriptionsFail) {
    Side side;
    std::string bad = "v=0\r\ns=-\r\n";  // no origin or time
    EXPECT_FALSE(side.n.ParseRemoteSdp(side.context, bad.data(), bad.size(), true));
    EXPECT_EQ("failed to parse SDP content", side.n.failureReason);
    // No data at all, a null pointer with length 0, has to fail just as broken text does.
    EXPECT_FALSE(side.n.ParseRemoteSdp(side.context, nullptr, 0, true));
}

}  // namespace
