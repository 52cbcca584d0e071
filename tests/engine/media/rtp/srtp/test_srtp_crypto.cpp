// The SRTP transforms on their RFC vectors, the packet indices and replay
// windows, and the whole layer against pylibsrtp on loopback, both ways.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <cstring>
#include <string>
#include <vector>

#include "engine/media/rtp/srtp/srtp_context.h"
#include "engine/media/rtp/srtp/srtp_crypto.h"
#include "engine/media/rtp/srtp/srtp_replay.h"
#include "tests/support/peer_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits per byte and drops an odd one at the end.
Bytes Hex(const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

// Writes the high half of each byte first, in lower case: 0xAF gives "af". The peer gets its keys
// on the command line in this form.
std::string ToHex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += {d[p[i] >> 4], d[p[i] & 15]};
    return s;
}

// Key derivation: master key and salt in, the three session values out.
TEST(SrtpDerivation, GivesTheRfcSessionKeys) {
    const Bytes masterKey = Hex("E1D1A04BBDFB00F95C07463AF37BB78B");
    const Bytes masterSalt = Hex("0EC675AD498AFEEBB6960B3AABE6");
    struct Case {
        uint8_t label;
        const char* expect;
    } cases[] = {
        {0, "C61E7A93744F39EE10734AFE3FF7A087"},          // cipher key
        {2, "30CBBC08863D8C85D49DB34A9AE1"},              // cipher salt
        {1, "CEBE321F6FF7716B6FD4AB49AF256A156D38BAA4"},  // authentication key (first 20 bytes)
    };
    for (const Case& c : cases) {
        // The length asked for is that of the expected value: 16, 14 or 20 bytes. The 20 bytes
        // need more than one AES block, so that case also covers the counter's step.
        Bytes want = Hex(c.expect), got(want.size());
        ASSERT_TRUE(SrtpDeriveKey(masterKey.data(), masterSalt.data(), c.label, got.data(), uint32_t(got.size())));
        EXPECT_EQ(got, want) << "label " << int(c.label);
    }
}

// AES counter mode with session key 2B7E...3C and salt F0F1...FD: a packet of
// SSRC 0, sequence 0, ROC 0 takes IV F0F1F2F3F4F5F6F7F8F9FAFBFCFD0000, so its
// zero payload becomes the keystream itself.
TEST(SrtpTransform, AesCounterModeIsTheRfcKeystream) {
    tSrtpTransform t;
    Bytes key = Hex("2B7E151628AED2A6ABF7158809CF4F3C"), salt = Hex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD");
    // No authentication key and a tag of length 0 leave encryption alone, which is why the length
    // below stays at 60.
    ASSERT_EQ(t.InitSession(tSrtpTransform::tCipher::kAesCm, key.data(), salt.data(), nullptr, 0, 0, false), kSrtpOk);
    // Header, payload and 16 spare bytes in one buffer, as the packet is protected in place.
    Bytes p(12 + 48 + 16, 0);
    p[0] = 0x80;  // V=2, no CSRC, no extension; PT 0, seq 0, ts 0, SSRC 0
    uint32_t n = 0;
    ASSERT_EQ(t.ProtectRtp(p.data(), 12, 12 + 48, 0, &n), kSrtpOk);
    EXPECT_EQ(n, 60u);
    EXPECT_EQ(Bytes(p.begin() + 12, p.begin() + 60),
              Hex("E03EAD0935C95E80E166B16DD92B4EB4"     // keystream block 0
                  "D23513162B02D0F72A43A2FE4A5F97AB"     // block 1
                  "41E95B3BB0A2E8DD477901E4FCA894C0"));  // block 2
}

// Index guesses and the replay window over the sequence space.
TEST(SrtpIndex, EstimatesChecksAndSlides) {
    struct Step {
        uint16_t seq;
        int64_t index;  // the index guessed
        int check;      // before the packet is added
        bool add;
    };
    // The steps of a case run in order on one index object, so each depends on those added before
    // it.
    struct Case {
        const char* name;
        uint32_t window;
        std::vector<Step> steps;
    } cases[] = {
        {"first packet high in the space stays at ROC 0",
         128,
         {{40000, 40000, kSrtpOk, true}, {40001, 40001, kSrtpOk, true}, {40000, 40000, kSrtpReplayFail, false}}},
        {"rollover and a late packet from before it",
         128,
         {{65534, 65534, kSrtpOk, true},
          {2, 65536 + 2, kSrtpOk, true},
          {65535, 65535, kSrtpOk, true},
          {65535, 65535, kSrtpReplayFail, false}}},
        {"behind the window is old, inside it is fresh",
         64,
         {{1000, 1000, kSrtpOk, true},
          {936, 936, kSrtpReplayOld, false},
          {937, 937, kSrtpOk, true},
          {937, 937, kSrtpReplayFail, false}}},
        {"a jump past the ring forgets what it held",
         128,
         {{10, 10, kSrtpOk, true},
          {20000, 20000, kSrtpOk, true},
          {19999, 19999, kSrtpOk, true},
          {10, 10, kSrtpReplayOld, false}}},
    };
    for (const Case& c : cases) {
        // In the rollover case sequence 2 is 4 ahead of 65534 and becomes 65538; 65535 is then 3
        // behind and stays under ROC 0. In the window case 936 is 64 behind 1000 and so too old,
        // while 937 is 63 behind and still inside.
        tSrtpRtpIndex x(c.window);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Same order as for a received packet: guess the index, check it, and add it only if
            // it is to count as seen. A step that isn't added leaves the window as it was.
            int64_t index = x.Estimate(s.seq);
            EXPECT_EQ(index, s.index) << c.name << " step " << i;
            EXPECT_EQ(x.Check(index), s.check) << c.name << " step " << i;
            if (s.add) x.Add(index);
        }
    }
}

TEST(SrtpIndex, ResetKeepsTheRolloverCounterAndForgetsThePackets) {
    tSrtpRtpIndex x(128);
    // Adds 65500 to 65635, so the last sequence is 99 under ROC 1.
    for (uint32_t s = 65500; s < 65536 + 100; ++s) x.Add(x.Estimate(uint16_t(s)));
    ASSERT_EQ(x.Roc(), 1u);
    x.Reset();
    // Index 65586 was added before the reset. That it is guessed under ROC 1 shows the counter was
    // kept; that it checks as new shows the window was emptied.
    EXPECT_EQ(x.Estimate(50), 65536 + 50);
    EXPECT_EQ(x.Check(65536 + 50), kSrtpOk);
    // RTCP packets carry their index, so there is no guess to make here. With 300 on top, 5 is 295
    // behind and out of the window, and 299 is inside but was never added.
    tSrtcpIndex r;
    r.Add(5);
    r.Add(300);
    EXPECT_EQ(r.Check(5), kSrtpReplayOld);
    EXPECT_EQ(r.Check(300), kSrtpReplayFail);
    EXPECT_EQ(r.Check(299), kSrtpOk);
    r.Reset();
    EXPECT_EQ(r.Check(300), kSrtpOk);
}

// Every services word the channel accepts, and AES-GCM: what each adds to a
// packet, whether the payload is hidden, and whether a flipped bit is caught.
TEST(SrtpServices, EachSuiteGrowsHidesAndChecksAsItShould) {
    // RTCP grows by the 4-byte index word even without a tag. With a tag that makes 4 + 10 = 14,
    // also where RTP uses 32 bits, and 4 + 16 = 20 for AES-GCM.
    struct Case {
        const char* name;
        uint16_t services;
        uint32_t tagBits;
        uint32_t rtpGrowth, rtcpGrowth;  // RTCP: index word and tag
        bool hidden, checked;
    } cases[] = {
        {"none", 0, 0, 0, 4, false, false},
        {"encryption only", SRTP_SERVICE_ENCRYPT, 0, 0, 4, true, false},
        {"authentication only, 80-bit tag", SRTP_SERVICE_AUTH, 80, 10, 14, false, true},
        {"both, 80-bit tag", SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH, 80, 10, 14, true, true},
        {"both, 32-bit tag (SRTCP keeps 80)", SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH, 32, 4, 14, true, true},
        {"AES-GCM, 128-bit tag", SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH, 128, 16, 20, true, true},
    };
    for (const Case& c : cases) {
        tSrtpPolicyTemplate t{};
        t.rtpServices = t.rtcpServices = c.services;
        t.tagBits = c.tagBits;
        for (int i = 0; i < 30; ++i) t.key[i] = uint8_t(i * 13 + 5);
        // In suites without a check the altered copy is accepted and marks its index as seen. If b
        // had taken it, the genuine packet would then be refused as a replay.
        tSrtpContextPair a, b, forged;  // forged: a receiver of its own for the altered copy
        for (int k : {0, 1}) {
            // The first argument is the inbound policy and the second the outbound one, so a can
            // only send while b and forged can only receive.
            a.SetPolicy(nullptr, &t, k);
            b.SetPolicy(&t, nullptr, k);
            forged.SetPolicy(&t, nullptr, k);
        }
        for (bool rtcp : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (rtcp ? ", RTCP" : ", RTP"));
            Bytes clear = rtcp ? Bytes{0x80, 201,  0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D,  // RR, SSRC 0A0B0C0D
                                       0x81, 202,  0x00, 0x02, 0x0A, 0x0B, 0x0C, 0x0D,  // SDES chunk
                                       0x01, 0x02, 'h',  'i'}                           // CNAME "hi"
                               : Bytes{0x80, 0x00, 0x00, 0x07, 0,   0,   0,   0,  0x0A, 0x0B, 0x0C, 0x0D,  // seq 7
                                       'p',  'a',  'y',  'l',  'o', 'a', 'd', '!'};
            uint8_t wire[256], back[256];
            uint32_t n = 0, m = 0;
            ASSERT_TRUE(rtcp ? a.ProtectRtcp(clear.data(), uint32_t(clear.size()), wire, &n)
                             : a.ProtectRtp(clear.data(), uint32_t(clear.size()), wire, &n));
            EXPECT_EQ(n, clear.size() + (rtcp ? c.rtcpGrowth : c.rtpGrowth));
            // The first byte after the part of the header that stays clear, both for the
            // comparison and for the flipped bit.
            size_t from = rtcp ? 8 : 12;
            bool same = std::equal(clear.begin() + long(from), clear.end(), wire + from);
            EXPECT_EQ(!same, c.hidden);
            // In counter mode the index word with the E flag follows the content and comes before
            // the tag; in AES-GCM it comes last, after the tag. For this 20-byte report that is
            // byte 20 in the first case and byte 36 of 40 in the second.
            if (rtcp) EXPECT_EQ((wire[c.tagBits == 128 ? n - 4 : clear.size()] & 0x80) != 0, c.hidden) << "E flag";
            Bytes flipped(wire, wire + n);
            flipped[from] ^= 1;
            bool taken = rtcp ? forged.UnprotectRtcp(flipped.data(), n, back, &m)
                              : forged.UnprotectRtp(flipped.data(), n, back, &m);
            // Without a tag nothing can notice the change, so the altered packet must be taken.
            EXPECT_EQ(taken, !c.checked) << "a flipped payload bit";
            ASSERT_TRUE(rtcp ? b.UnprotectRtcp(wire, n, back, &m) : b.UnprotectRtp(wire, n, back, &m));
            EXPECT_EQ(Bytes(back, back + m), clear);
        }
    }
}

// ---- cross-check with pylibsrtp on loopback ----------------------------------------------------------------

struct Suite {
    const char* profile;  // the peer's name for it
    uint32_t tagBits;
    // The salt follows the 16-byte key, so a suite uses 30 bytes of key material in counter mode
    // and 28 in AES-GCM.
    uint32_t saltBytes;
};

// GoogleTest finds this by the type's namespace and uses it to print the parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Suite& s, std::ostream* os) { *os << s.profile; }

// The seed gives each direction its own key: seed 1 starts at byte value 31, seed 2 at 62. Bytes
// past the suite's key and salt stay zero.
tSrtpPolicyTemplate Template(const Suite& s, uint8_t seed) {
    tSrtpPolicyTemplate t{};
    t.rtpServices = t.rtcpServices = SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH;
    t.tagBits = s.tagBits;
    for (uint32_t i = 0; i < 16 + s.saltBytes; ++i) t.key[i] = uint8_t(seed * 31 + i * 7);
    return t;
}

// Runs the Python peer and holds a UDP socket to it. Start must have succeeded before Ask is used.
class Peer {
public:
    // Starts the script with the suite and both keys, reads from the pipe the port it listens on,
    // and connects to it. The keys are named from the peer's side: rx is the one our side sends
    // with.
    bool Start(const Suite& s, const tSrtpPolicyTemplate& rx, const tSrtpPolicyTemplate& tx) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        PeerIo io;
        io.out_fd = fds[1];
        bool ok = process_.Start({"/usr/bin/python3", LC_SOURCE_DIR "/tests/engine/media/rtp/srtp/srtp_peer.py",
                                  s.profile, ToHex(rx.key, 16 + s.saltBytes), ToHex(tx.key, 16 + s.saltBytes)},
                                 io);
        // The child has its own copy of the write end. If ours stayed open, a child that died
        // without a word would not end the pipe, and the poll below would wait its full 20
        // seconds.
        close(fds[1]);
        std::string line;
        char c;
        pollfd pfd{fds[0], POLLIN, 0};
        while (ok && poll(&pfd, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        close(fds[0]);
        // An empty line covers a child that didn't start, one that ended early and one that stayed
        // silent.
        if (!ok || line.empty()) return false;
        sock_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(std::stoi(line)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On a UDP socket this only fixes the address, so that send and recv need none and
        // datagrams from elsewhere are not delivered. It doesn't show that the peer is listening.
        return connect(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Peer() {
        // The socket is still -1 if Start failed before it was opened.
        if (sock_ >= 0) close(sock_);
    }
    // The peer's answer to one protected packet; empty when none came.
    Bytes Ask(bool rtcp, const uint8_t* p, uint32_t n) {
        // One byte before the packet tells the peer its kind: 1 for RTCP, 0 for RTP.
        Bytes d(1, rtcp ? 1 : 0);
        d.insert(d.end(), p, p + n);
        if (send(sock_, d.data(), d.size(), 0) != ssize_t(d.size())) return {};
        pollfd pfd{sock_, POLLIN, 0};
        if (poll(&pfd, 1, 20000) != 1) return {};
        Bytes r(4096);
        ssize_t got = recv(sock_, r.data(), r.size(), 0);
        // An error gives -1, which becomes an empty answer like a timeout.
        r.resize(got > 0 ? size_t(got) : 0);
        return r;
    }

private:
    PeerProcess process_;
    int sock_ = -1;
};

// Shape 0 has the bare header. The two low timestamp bytes hold sequence times 16: sequence 0x0123
// gives 12 30.
Bytes RtpPacket(uint16_t seq, uint32_t ssrc, int shape) {
    Bytes p = {0x80,
               96,
               uint8_t(seq >> 8),
               uint8_t(seq),
               0,
               0,
               uint8_t(seq >> 4),
               uint8_t(seq << 4),
               uint8_t(ssrc >> 24),
               uint8_t(ssrc >> 16),
               uint8_t(ssrc >> 8),
               uint8_t(ssrc)};
    if (shape == 1) {  // one CSRC
        // The low four bits of the first byte count the CSRCs. The entry must go in before the
        // payload is appended, since it belongs to the header, which is then 16 bytes long.
        p[0] |= 1;
        p.insert(p.end(), {0xCA, 0xFE, 0xBA, 0xBE});
    } else if (shape == 2) {  // a one-byte header extension of one word
        // Sets the extension bit and adds the extension's own 4-byte header and one word: element
        // 1 with the single byte 7F, then two bytes of padding. The clear header becomes 20 bytes,
        // which both sides must work out alike to encrypt from the same place.
        p[0] |= 0x10;
        p.insert(p.end(), {0xBE, 0xDE, 0x00, 0x01, 0x10, 0x7F, 0x00, 0x00});
    }
    for (int i = 0; i < 160; ++i) p.push_back(uint8_t(seq + i));
    return p;
}

// The report takes 8 bytes and the description 16, whose length field is 3, words less one. The
// name is three bytes long with n as the last, so that reports differ; the zeros end the chunk and
// fill its word.
Bytes RtcpPacket(uint32_t ssrc, uint8_t n) {
    // Receiver report (PT 201), no blocks, then an SDES CNAME chunk.
    Bytes p = {0x80,
               201,
               0x00,
               0x01,
               uint8_t(ssrc >> 24),
               uint8_t(ssrc >> 16),
               uint8_t(ssrc >> 8),
               uint8_t(ssrc),
               0x81,
               202,
               0x00,
               0x03,
               uint8_t(ssrc >> 24),
               uint8_t(ssrc >> 16),
               uint8_t(ssrc >> 8),
               uint8_t(ssrc),
               0x01,
               0x03,
               'a',
               'b',
               n,
               0x00,
               0x00,
               0x00};
    return p;
}

// Holds nothing of its own; it carries the suite to the test.
class SrtpCrossCheck : public ::testing::TestWithParam<Suite> {};

TEST_P(SrtpCrossCheck, OursAndPylibsrtpReadEachOther) {
    const Suite& s = GetParam();
    tSrtpPolicyTemplate toPeer = Template(s, 1), fromPeer = Template(s, 2);
    tSrtpContextPair ours;
    // Our inbound key is the one the peer sends with and our outbound key the one it receives
    // with. Swapped, every packet would fail authentication.
    for (int k : {0, 1}) ours.SetPolicy(&fromPeer, &toPeer, k);
    Peer peer;
    ASSERT_TRUE(peer.Start(s, toPeer, fromPeer)) << "pylibsrtp peer did not start";
    const uint32_t ssrc = 0x1234ABCD;
    uint8_t out[2 * 300 + 256], back[2 * 300 + 256];
    // From 65400 over the rollover: the ROC must agree on both sides.
    int rtp = 0, rtcp = 0;
    for (int i = 0; i < 300; ++i) {
        // Every fifteenth packet is RTCP, 20 of the 300. Its turn uses up a sequence number, so
        // the RTP stream has gaps: 65414 is never sent.
        bool isRtcp = i % 15 == 14;
        // The cast wraps at i = 136, where sequence 0 is sent. The three header shapes take turns.
        Bytes clear = isRtcp ? RtcpPacket(ssrc, uint8_t(i)) : RtpPacket(uint16_t(65400 + i), ssrc, i % 3);
        uint32_t n = 0, m = 0;
        ASSERT_TRUE(isRtcp ? ours.ProtectRtcp(clear.data(), uint32_t(clear.size()), out, &n)
                           : ours.ProtectRtp(clear.data(), uint32_t(clear.size()), out, &n))
            << i;
        Bytes answer = peer.Ask(isRtcp, out, n);
        ASSERT_GE(answer.size(), 3u) << "no answer to packet " << i;
        // The first byte is 0 when the peer took the packet; otherwise the rest is its error text.
        ASSERT_EQ(answer[0], 0) << "pylibsrtp refused packet " << i << ": "
                                << std::string(answer.begin() + 1, answer.end());
        // Two bytes, high one first, give the length of the packet as the peer decrypted it: 00 AC
        // is 172, a plain RTP packet of 12 + 160 bytes.
        size_t len = (answer[1] << 8) | answer[2];
        ASSERT_GE(answer.size(), 3 + len);
        EXPECT_EQ(Bytes(answer.begin() + 3, answer.begin() + 3 + len), clear) << "packet " << i;
        // What follows the clear packet is the same packet protected by the peer with its own
        // sending key.
        Bytes again(answer.begin() + 3 + len, answer.end());
        ASSERT_TRUE(isRtcp ? ours.UnprotectRtcp(again.data(), uint32_t(again.size()), back, &m)
                           : ours.UnprotectRtp(again.data(), uint32_t(again.size()), back, &m))
            << "ours refused pylibsrtp's packet " << i;
        EXPECT_EQ(Bytes(back, back + m), clear) << "packet " << i;
        // The same bytes again are a replay.
        EXPECT_FALSE(isRtcp ? ours.UnprotectRtcp(again.data(), uint32_t(again.size()), back, &m)
                            : ours.UnprotectRtp(again.data(), uint32_t(again.size()), back, &m));
        ++(isRtcp ? rtcp : rtp);
    }
    uint32_t rtpStats[SRTP_COUNTERS], rtcpStats[SRTP_COUNTERS];
    ASSERT_TRUE(ours.GetInboundStats(ssrc, rtpStats, rtcpStats));
    // Each of the 280 RTP answers was unprotected twice, which gives 560 calls, and the second
    // time was refused as a replay, which gives 280 of those.
    EXPECT_EQ(rtpStats[SRTP_UNPROTECT_CALLS], uint32_t(2 * rtp));
    EXPECT_EQ(rtpStats[SRTP_REPLAY_FAILURES], uint32_t(rtp));
    EXPECT_EQ(rtcpStats[SRTP_REPLAY_FAILURES], uint32_t(rtcp));
}

// The profile serves as the peer's argument and as the test's name, and GoogleTest wants letters,
// digits and underscores there. AES-GCM has the shorter salt of 12 bytes.
INSTANTIATE_TEST_SUITE_P(Suites, SrtpCrossCheck,
                         ::testing::Values(Suite{"cm80", 80, 14}, Suite{"cm32", 32, 14}, Suite{"gcm128", 128, 12}),
                         [](const ::testing::TestParamInfo<Suite>& i) { return std::string(i.param.profile); });

}  // namespace
