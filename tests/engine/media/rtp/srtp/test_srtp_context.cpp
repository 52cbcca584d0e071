/*
 * Checks the SRTP context pair end to end against a small second implementation built on OpenSSL.
 * That reference is first held to fixed vectors, then packets made by the sending side must equal
 * its output byte for byte. The fixture keys two pairs alike, sends from one into the other and
 * reads counters and failure reports from the receiver. The tests cover tampering, replay,
 * sequence rollover, rekeying, floods of unknown sources, a full table and window sizes. Both ends
 * keep state per SSRC, so the order of packets within a test matters.
 */
#include "engine/media/rtp/srtp/srtp_context.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits at a time; an odd digit at the end is dropped, so "ABC" gives the one byte AB.
Bytes Hex(const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

// An SRTP reference built from the RFC's definitions on OpenSSL's AES and HMAC.
Bytes AesCmKeystream(const Bytes& key, Bytes iv, size_t n) {
    // The IV is the first counter block: each round encrypts it, appends all 16 bytes and steps
    // it. Whole blocks are made, so the last resize cuts the surplus; n = 20 makes 32 bytes and
    // keeps 20. The IV is a copy, so the caller's stays as it was.
    Bytes out;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(c, 0);
    while (out.size() < n) {
        uint8_t block[16];
        int len = 0;
        EVP_EncryptUpdate(c, block, &len, iv.data(), 16);
        out.insert(out.end(), block, block + 16);
        // Adds one to the block as a big-endian number. The loop goes a byte to the left only
        // while the byte just raised wrapped to 0: an ending of 00 FF becomes 01 00, and 01 00
        // becomes 01 01 after a single step.
        for (int i = 15; i >= 0 && ++iv[i] == 0; --i) {
        }
    }
    EVP_CIPHER_CTX_free(c);
    out.resize(n);
    return out;
}

// The 14-byte salt fills bytes 0 to 13 of the IV, which leaves the last two bytes at zero as the
// block counter. The label and the six bytes of r line up with the salt's end, so the label falls
// on byte 7. Labels 0, 1 and 2 give the cipher key, the authentication key and the salt.
Bytes Derive(const Bytes& masterKey, const Bytes& masterSalt, uint8_t label, size_t n) {
    Bytes iv(16, 0);
    std::copy(masterSalt.begin(), masterSalt.end(), iv.begin());
    iv[7] ^= label;  // key id = label || r, r = 0
    return AesCmKeystream(masterKey, iv, n);
}

// Works on its own copy of the packet: encrypts what follows the header, then appends the tag. The
// caller must give the rollover counter, since nothing here tracks a stream.
Bytes ReferenceProtect(const Bytes& masterKey, const Bytes& masterSalt, Bytes packet, uint32_t roc) {
    Bytes k = Derive(masterKey, masterSalt, 0, 16), a = Derive(masterKey, masterSalt, 1, 20),
          s = Derive(masterKey, masterSalt, 2, 14);
    // Four bytes are added for each CSRC counted in the low bits of the first byte. A header
    // extension isn't looked at, so the reference fits packets without one.
    size_t hdr = 12 + 4 * (packet[0] & 0x0F);
    Bytes iv(16, 0);
    std::copy(s.begin(), s.end(), iv.begin());
    for (int i = 0; i < 4; ++i) iv[4 + i] ^= packet[8 + i];
    // The 48-bit packet index goes into IV bytes 8 to 13, high byte first. With ROC 1 and sequence
    // 0 it is 65536, which changes byte 11 alone by 1. Bytes 14 and 15 stay zero for the block
    // counter.
    uint64_t index = (static_cast<uint64_t>(roc) << 16) | (packet[2] << 8) | packet[3];
    for (int i = 0; i < 6; ++i) iv[8 + i] ^= static_cast<uint8_t>(index >> (40 - 8 * i));
    Bytes ks = AesCmKeystream(k, iv, packet.size() - hdr);
    for (size_t i = hdr; i < packet.size(); ++i) packet[i] ^= ks[i - hdr];
    // The tag covers the encrypted packet followed by the four bytes of the rollover counter.
    // These go into a copy, because the counter is authenticated but not sent. That is why a
    // receiver with a wrong ROC sees an authentication failure.
    Bytes mac = packet;
    for (int i = 0; i < 4; ++i) mac.push_back(static_cast<uint8_t>(roc >> (24 - 8 * i)));
    uint8_t tag[20];
    unsigned int tagLen = 0;
    HMAC(EVP_sha1(), a.data(), static_cast<int>(a.size()), mac.data(), mac.size(), tag, &tagLen);
    // HMAC-SHA1 gives 20 bytes; the first 10 are the 80-bit tag.
    packet.insert(packet.end(), tag, tag + 10);
    return packet;
}

const Bytes kMasterKey = Hex("E1D1A04BBDFB00F95C07463AF37BB78B");
const Bytes kMasterSalt = Hex("0EC675AD498AFEEBB6960B3AABE6");

// Holds the reference itself to known values, so that a later mismatch points at the context and
// not at the helper. The 48 bytes span three blocks and so check the counter's step as well.
TEST(SrtpReference, MatchesTheRfcKeystreamAndKeyDerivationVectors) {
    Bytes ks = AesCmKeystream(Hex("2B7E151628AED2A6ABF7158809CF4F3C"), Hex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD0000"), 48);
    EXPECT_EQ(ks, Hex("E03EAD0935C95E80E166B16DD92B4EB4D23513162B02D0F72A43A2FE4A5F97AB"
                      "41E95B3BB0A2E8DD477901E4FCA894C0"));
    EXPECT_EQ(Derive(kMasterKey, kMasterSalt, 0, 16), Hex("C68F6A88ABBDE30D49907B1B13300BA6"));
    EXPECT_EQ(Derive(kMasterKey, kMasterSalt, 2, 14), Hex("30B2A1B3BB5D65E6AEDD841258F6"));
    EXPECT_EQ(Derive(kMasterKey, kMasterSalt, 1, 20), Hex("CEE518CD1F5209C74600F8D3EB46D8F445A83CD5"));
}

// Key and salt lie one after the other in the key field, bytes 0 to 15 and 16 to 29. Everything
// not set here is zero, the replay window's optionValue among it, which selects the default
// window.
tSrtpPolicyTemplate Template(uint16_t services, uint32_t tagBits = 80) {
    tSrtpPolicyTemplate t{};
    t.rtpServices = t.rtcpServices = services;
    t.cipherKeyBits = 128;
    t.authKeyBits = 160;
    t.tagBits = tagBits;
    std::copy(kMasterKey.begin(), kMasterKey.end(), t.key);
    std::copy(kMasterSalt.begin(), kMasterSalt.end(), t.key + 16);
    return t;
}

// A version 2 packet with the bare 12-byte header. Only the low byte of the timestamp is filled
// (sequence 2 gives 320, stored as 64). The payload depends on the sequence number, so packets of
// different sequences differ in their content too.
Bytes Rtp(uint16_t seq, uint32_t ssrc, uint8_t pt = 0, size_t payload = 160) {
    Bytes p(12 + payload);
    p[0] = 0x80;
    p[1] = pt;
    p[2] = static_cast<uint8_t>(seq >> 8);
    p[3] = static_cast<uint8_t>(seq);
    p[7] = static_cast<uint8_t>(seq * 160);
    for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    for (size_t i = 12; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + seq);
    return p;
}

// A receiver report of 8 bytes and a source description of 12. The length fields count words less
// one, 1 and 2 here, for 20 bytes in all. The SSRC is written into both parts.
Bytes Rtcp(uint32_t ssrc) {
    Bytes p = {0x80, 201, 0, 1, 0, 0, 0, 0, 0x81, 202, 0, 2, 0, 0, 0, 0, 1, 2, 'a', 'b'};
    for (int i = 0; i < 4; ++i) p[4 + i] = p[12 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    return p;
}

// Keeps the SSRC and kind of each report in order of arrival; kind is 0 for RTP and 1 for RTCP. Of
// the counts it keeps the authentication failures of the latest report.
struct Sink : tiSrtpEventSink {
    std::vector<std::pair<uint32_t, int>> events;
    uint32_t lastAuth = 0;
    void OnSrtpFailures(uint32_t ssrc, int kind, const uint32_t f[3]) override {
        events.push_back({ssrc, kind});
        lastAuth = f[0];
    }
};

// Two channel ends sharing one key: a sends, b receives.
class SrtpPair : public ::testing::Test {
protected:
    tSrtpContextPair a, b;
    Sink sink;
    // Shared by Protect and Unprotect: each call overwrites the last result, so a test must look
    // at the clear packet before it calls either again.
    uint8_t out[4096];
    uint32_t outLen = 0;
    // Sets the inbound and outbound policy of both ends for RTP and RTCP. A test may call it again
    // later to bring both back to the common key.
    void Key(uint16_t services, uint32_t tagBits = 80) {
        tSrtpPolicyTemplate t = Template(services, tagBits);
        for (int kind : {0, 1}) {
            a.SetPolicy(&t, &t, kind);
            b.SetPolicy(&t, &t, kind);
        }
        b.SetOwner(&sink);
    }
    // Returns a copy because the next Unprotect writes into the same buffer. EXPECT is used since
    // ASSERT can't stand in a function that returns a value.
    Bytes Protect(const Bytes& p, bool rtcp = false) {
        EXPECT_TRUE(rtcp ? a.ProtectRtcp(p.data(), p.size(), out, &outLen) : a.ProtectRtp(p.data(), p.size(), out, &outLen));
        return Bytes(out, out + outLen);
    }
    // Gives the result back without checking it, as many tests want a refusal. After a success the
    // clear packet is in out, outLen bytes long.
    bool Unprotect(const Bytes& p, bool rtcp = false) {
        return rtcp ? b.UnprotectRtcp(p.data(), p.size(), out, &outLen) : b.UnprotectRtp(p.data(), p.size(), out, &outLen);
    }
    uint32_t Counter(uint32_t ssrc, int kind, int which) {
        uint32_t rtp[SRTP_COUNTERS] = {}, rtcp[SRTP_COUNTERS] = {};
        EXPECT_TRUE(b.GetInboundStats(ssrc, rtp, rtcp));
        return kind == 0 ? rtp[which] : rtcp[which];
    }
};

TEST_F(SrtpPair, ProtectsAsTheReferenceAndBack) {
    Key(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH);
    // Counted by distance, 65535 lies just before 1, but no rollover counter exists below 0. Both
    // ends must therefore take it as index 65535, and the reference gets ROC 0 for all three.
    for (uint16_t seq : {0, 1, 65535}) {
        Bytes clear = Rtp(seq, 0xDEADBEEF);
        Bytes wire = Protect(clear);
        EXPECT_EQ(wire, ReferenceProtect(kMasterKey, kMasterSalt, clear, 0)) << seq;
        ASSERT_TRUE(Unprotect(wire));
        EXPECT_EQ(Bytes(out, out + outLen), clear);
    }
    // Sequence 0 after 65535: the rollover counter moved to 1.
    Bytes clear = Rtp(0, 0xDEADBEEF);
    EXPECT_EQ(Protect(clear), ReferenceProtect(kMasterKey, kMasterSalt, clear, 1));
}

TEST_F(SrtpPair, EncryptionOnlyIsTheAesCmKeystream) {
    Key(SRTP_SERVICE_ENCRYPT);
    Bytes clear = Rtp(0, 0, 0, 32);
    std::fill(clear.begin() + 12, clear.end(), 0);
    Bytes wire = Protect(clear);
    ASSERT_EQ(wire.size(), clear.size());  // no tag
    // Index 0 and SSRC 0: the IV is the session salt; the payload is the keystream.
    Bytes iv = Hex("30B2A1B3BB5D65E6AEDD841258F60000");
    // The key written out here is the session cipher key that the first test derives from the
    // master key with label 0.
    EXPECT_EQ(Bytes(wire.begin() + 12, wire.end()), AesCmKeystream(Hex("C68F6A88ABBDE30D49907B1B13300BA6"), iv, 32));
}

TEST_F(SrtpPair, TamperedPacketsAreRefusedCountedAndReported) {
    Key(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH);
    const uint32_t ssrc = 0x01020304;
    // Failures are counted per SSRC only once a good packet has made its entry; without this one
    // they would go to the counters for unknown sources.
    ASSERT_TRUE(Unprotect(Protect(Rtp(0, ssrc))));  // the SSRC's entry
    for (uint16_t seq = 1; seq <= 250; ++seq) {
        Bytes wire = Protect(Rtp(seq, ssrc));
        // Byte 20 lies behind the 12-byte header, in the encrypted payload.
        wire[20] ^= 0x01;
        EXPECT_FALSE(Unprotect(wire));
        // RTP authentication failures are reported once per 250, so the sink stays empty up to the
        // 249th.
        EXPECT_EQ(sink.events.size(), seq < 250 ? 0u : 1u) << seq;
    }
    // One good packet and 250 altered ones.
    EXPECT_EQ(Counter(ssrc, 0, SRTP_UNPROTECT_CALLS), 251u);
    EXPECT_EQ(Counter(ssrc, 0, SRTP_AUTH_FAILURES), 250u);
    EXPECT_EQ(sink.lastAuth, 250u);
    ASSERT_TRUE(Unprotect(Protect(Rtp(251, ssrc))));  // a good one still passes

    ASSERT_TRUE(Unprotect(Protect(Rtcp(ssrc), true), true));
    for (int i = 0; i < 10; ++i) {
        Bytes wire = Protect(Rtcp(ssrc), true);
        // The first 8 bytes of an RTCP packet stay clear, so byte 9 is encrypted content. For RTCP
        // ten failures are enough for a report.
        wire[9] ^= 0x80;
        EXPECT_FALSE(Unprotect(wire, true));
    }
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[1], std::make_pair(ssrc, 1));
    EXPECT_EQ(Counter(ssrc, 1, SRTP_AUTH_FAILURES), 10u);

    // A replayed packet is refused as such.
    Bytes again = Protect(Rtp(300, ssrc));
    EXPECT_TRUE(Unprotect(again));
    EXPECT_FALSE(Unprotect(again));
    EXPECT_EQ(Counter(ssrc, 0, SRTP_REPLAY_FAILURES), 1u);
}

TEST_F(SrtpPair, SeventyThousandPacketsOfTwoPayloadTypesNoFalseReplay) {
    Key(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH);
    const uint32_t ssrc = 0x0BADCAFE;
    uint32_t failed = 0;
    for (uint32_t i = 0; i < 70000; ++i) {
        // Mostly audio; a second payload type now and then, further apart
        // than half the sequence space, so it must share the audio's index.
        uint8_t pt = (i == 10 || i == 45000 || i == 69000 || (i / 1000) % 7 == 3) ? 101 : 0;
        // Turns the runs of type 101 between 30000 and 68999 back into audio, all but packet
        // 45000. What remains of type 101 is packet 10, the four runs of a thousand from 3000,
        // 10000, 17000 and 24000, and the single packets 45000 and 69000.
        if (i >= 30000 && i < 69000 && i != 45000) pt = 0;
        // The cast wraps: packet 65536 goes out as sequence 0, so the stream crosses one rollover
        // and ends at sequence 4463.
        Bytes wire = Protect(Rtp(static_cast<uint16_t>(i), ssrc, pt, 20));
        failed += !Unprotect(wire);
    }
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(Counter(ssrc, 0, SRTP_REPLAY_FAILURES), 0u);
    EXPECT_EQ(Counter(ssrc, 0, SRTP_UNPROTECT_CALLS), 70000u);
}

TEST_F(SrtpPair, RtcpTagIsAlwaysEightyBits) {
    Key(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH, 32);
    Bytes rtp = Rtp(5, 77), rtcp = Rtcp(77);
    // With a 32-bit policy the RTP packet grows by 4 bytes, while the 20-byte report grows to 34.
    EXPECT_EQ(Protect(rtp).size(), rtp.size() + 4);        // 32-bit RTP tag
    EXPECT_EQ(Protect(rtcp, true).size(), rtcp.size() + 4 + 10);  // E and index, 80-bit tag
    EXPECT_TRUE(Unprotect(Protect(rtcp, true), true));
}

TEST_F(SrtpPair, BadPacketsEntriesRekeyAndReplayReset) {
    Key(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH);
    Bytes v1 = Rtp(1, 99);
    // The top two bits now say version 1. Such a packet, like the 11-byte one below, which is a
    // byte short of the fixed header, is refused before it is counted.
    v1[0] = 0x40;
    EXPECT_FALSE(b.UnprotectRtp(v1.data(), v1.size(), out, &outLen));
    uint32_t rtp[SRTP_COUNTERS];
    EXPECT_FALSE(b.GetInboundStats(99, rtp, nullptr));  // nothing counted, no entry
    EXPECT_FALSE(b.UnprotectRtp(v1.data(), 11, out, &outLen));

    Bytes first = Protect(Rtp(1, 99));
    ASSERT_TRUE(Unprotect(first));
    EXPECT_EQ(Counter(99, 0, SRTP_UNPROTECT_CALLS), 1u);
    // The refused replay still counts as a call, which makes the 2 expected after the new key.
    EXPECT_FALSE(Unprotect(first));

    // New keys keep the counters; packets under the old key no longer pass.
    tSrtpPolicyTemplate t = Template(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH);
    t.key[0] ^= 0xFF;
    // Only the receiver's inbound RTP key changes; the sender goes on with the old one, so its
    // next packet must fail. Key() then brings both ends together again.
    b.SetPolicy(&t, nullptr, 0);
    EXPECT_EQ(Counter(99, 0, SRTP_UNPROTECT_CALLS), 2u);
    EXPECT_FALSE(Unprotect(Protect(Rtp(2, 99))));
    Key(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH);

    // After a reset of the inbound streams the same packet is new again.
    Bytes p = Protect(Rtp(3, 99));
    ASSERT_TRUE(Unprotect(p));
    b.ResetInboundStreams();
    EXPECT_TRUE(Unprotect(p));

    EXPECT_TRUE(b.RemoveInboundSSRC(99));
    // The entry is gone after the first removal, so a second one reports false.
    EXPECT_FALSE(b.RemoveInboundSSRC(99));
    EXPECT_FALSE(b.GetInboundStats(99, rtp, nullptr));
}

// Packets of strangers: a header of the SSRC given (random when 0), random
// payload and tag, as a sender without the key makes them.
Bytes Forged(std::mt19937& rng, uint32_t ssrc, bool rtcp = false) {
    // Header fields stay plausible so that the packet gets as far as the checks on its content. An
    // SSRC of 0 asks for a random one.
    Bytes p = rtcp ? Rtcp(ssrc ? ssrc : rng()) : Rtp(static_cast<uint16_t>(rng()), ssrc ? ssrc : rng());
    for (size_t i = rtcp ? 8 : 12; i < p.size(); ++i) p[i] = static_cast<uint8_t>(rng());
    // Ten bytes stand for the RTP tag, fourteen for the RTCP index word and tag.
    for (int i = 0; i < (rtcp ? 14 : 10); ++i) p.push_back(static_cast<uint8_t>(rng()));
    return p;
}

TEST_F(SrtpPair, FloodOfRandomSsrcsLeavesTheTableBoundedAndTheRealStreamWhole) {
    Key(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH);
    const uint32_t real = 0x5EED5EED;
    // The fixed seed lets a failure be repeated.
    std::mt19937 rng(37);
    uint32_t realLost = 0, realSent = 0, floodPassed = 0, flood = 0;
    for (uint32_t i = 0; i < 100000; ++i) {
        if (i % 50 == 0) {
            ++realSent;
            realLost += !Unprotect(Protect(Rtp(static_cast<uint16_t>(realSent), real)));
        }
        // Every hundredth forgery carries the real SSRC, every tenth is RTCP.
        bool rtcp = i % 10 == 3;
        ++flood;
        // Forgeries with the real SSRC come at 7, 107 and so on, never at an RTCP turn, whose
        // numbers end in 3. So of the 100000 forgeries, 1000 are RTP under the real SSRC, 10000
        // are RTCP of strangers and 89000 are RTP of strangers.
        floodPassed += Unprotect(Forged(rng, i % 100 == 7 ? real : 0, rtcp), rtcp);
        ASSERT_LE(b.InboundEntryCount(), tSrtpContext::kMaxEntries);
    }
    EXPECT_EQ(flood, 100000u);
    EXPECT_EQ(floodPassed, 0u);
    EXPECT_EQ(realLost, 0u);
    // Only a packet that passes makes an entry, so the real stream is alone in the table.
    EXPECT_EQ(b.InboundEntryCount(), 1u);
    EXPECT_EQ(Counter(real, 0, SRTP_UNPROTECT_CALLS), realSent + 1000);
    // A forged sequence number is random and may fall behind the replay window, so a forgery can
    // fail as a replay before its tag is checked. Only the sum is fixed.
    EXPECT_EQ(Counter(real, 0, SRTP_AUTH_FAILURES) + Counter(real, 0, SRTP_REPLAY_FAILURES), 1000u);

    // The strangers' packets are counted apart and still reported.
    uint32_t rtp[SRTP_COUNTERS] = {}, rtcp[SRTP_COUNTERS] = {};
    b.GetInboundUnknownStats(rtp, rtcp);
    EXPECT_EQ(rtp[SRTP_UNPROTECT_CALLS], 89000u);
    EXPECT_EQ(rtcp[SRTP_UNPROTECT_CALLS], 10000u);
    EXPECT_EQ(rtp[SRTP_AUTH_FAILURES], 89000u);
    // The index word is random as well, E flag included, so a forged report may be refused for
    // something other than its tag.
    EXPECT_EQ(rtcp[SRTP_AUTH_FAILURES] + rtcp[SRTP_OTHER_FAILURES], 10000u);
    size_t rtpEvents = 0, rtcpEvents = 0;
    for (auto& ev : sink.events) (ev.second == 0 ? rtpEvents : rtcpEvents)++;
    // Strangers and the real stream reach their 250 separately, so each count is divided on its
    // own: 89000 / 250 gives 356 reports for the strangers.
    EXPECT_EQ(rtpEvents, 89000u / 250 + Counter(real, 0, SRTP_AUTH_FAILURES) / 250);
    EXPECT_EQ(rtcpEvents, rtcp[SRTP_AUTH_FAILURES] / 10);
}

TEST_F(SrtpPair, TableIsBoundedAndIdleEntriesMakeRoom) {
    Key(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH);
    uint32_t now = 5000;
    // The clock reads the local variable by reference, so the test moves time on by changing it.
    b.SetClock([&] { return now; });
    const uint32_t max = tSrtpContext::kMaxEntries;
    for (uint32_t ssrc = 1; ssrc <= max; ++ssrc) ASSERT_TRUE(Unprotect(Protect(Rtp(1, ssrc)))) << ssrc;
    EXPECT_EQ(b.InboundEntryCount(), max);
    // The sender's own table is as full: the new source sends from another pair.
    tSrtpContextPair newcomer;
    tSrtpPolicyTemplate t = Template(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH);
    newcomer.SetPolicy(&t, &t, 0);
    auto fromNewcomer = [&](uint16_t seq) {
        Bytes p = Rtp(seq, max + 1);
        EXPECT_TRUE(newcomer.ProtectRtp(p.data(), p.size(), out, &outLen));
        return Bytes(out, out + outLen);
    };
    // Full, nobody idle: a new source is refused and leaves no entry.
    now += tSrtpContext::kIdleMs - 1;
    ASSERT_TRUE(Unprotect(Protect(Rtp(2, 7))));  // source 7 stays alive
    EXPECT_FALSE(Unprotect(fromNewcomer(1)));
    EXPECT_EQ(b.InboundEntryCount(), max);
    uint32_t rtp[SRTP_COUNTERS] = {};
    b.GetInboundUnknownStats(rtp, nullptr);
    EXPECT_EQ(rtp[SRTP_OTHER_FAILURES], 1u);
    // Once the others are idle, the new source takes their room; source 7 keeps its entry.
    now += 1;
    EXPECT_TRUE(Unprotect(fromNewcomer(2)));
    // The idle entries are dropped together, not just one of them, which leaves source 7 and the
    // newcomer. Source 7 was heard a millisecond ago, and its count of 2 shows that its entry
    // wasn't made anew.
    EXPECT_EQ(b.InboundEntryCount(), 2u);
    EXPECT_EQ(Counter(7, 0, SRTP_UNPROTECT_CALLS), 2u);
    EXPECT_TRUE(Unprotect(Protect(Rtp(3, 7))));
}

TEST_F(SrtpPair, ResetKeepsTheRolloverCounter) {
    Key(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH);
    const uint32_t ssrc = 0xC0FFEE;
    // Across the wrap: the rollover counter is 1 from sequence 0 on.
    for (uint32_t seq = 65500; seq < 65536 + 20; ++seq)
        ASSERT_TRUE(Unprotect(Protect(Rtp(static_cast<uint16_t>(seq), ssrc)))) << seq;
    // The loop ended at sequence 19 under ROC 1, so this packet has index 65556.
    Bytes seen = Protect(Rtp(20, ssrc));
    ASSERT_TRUE(Unprotect(seen));
    b.ResetInboundStreams();
    EXPECT_TRUE(Unprotect(seen));  // the replay window is empty again
    for (uint16_t seq = 21; seq < 40; ++seq) EXPECT_TRUE(Unprotect(Protect(Rtp(seq, ssrc)))) << seq;
    // Had the reset put the ROC back to 0, the tags would have been checked with the wrong counter
    // and these packets would have failed authentication.
    EXPECT_EQ(Counter(ssrc, 0, SRTP_AUTH_FAILURES), 0u);
    // RTCP indices seen before the reset pass again too.
    Bytes report = Protect(Rtcp(ssrc), true);
    ASSERT_TRUE(Unprotect(report, true));
    EXPECT_FALSE(Unprotect(report, true));
    b.ResetInboundStreams();
    EXPECT_TRUE(Unprotect(report, true));
}

// Replay windows: libsrtp takes 64 and more, 0 is its default of 128.
TEST(SrtpWindow, SmallWindowsAreRaisedToSixtyFour) {
    // With 200 as the highest sequence, 137 is 63 behind and 136 is 64 behind. A window of 64
    // reaches from 0 to 63 behind, so it takes the first and refuses the second.
    struct Case {
        uint32_t window;
        bool passes63Behind, passes64Behind;
    } cases[] = {{1, true, false},  {10, true, false}, {63, true, false},
                 {64, true, false}, {0, true, true},   {200, true, true}};
    for (const Case& c : cases) {
        tSrtpContextPair a, b;
        tSrtpPolicyTemplate t = Template(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH);
        // The window size travels in optionValue.
        t.optionValue = c.window;
        a.SetPolicy(&t, &t, 0);
        b.SetPolicy(&t, &t, 0);
        uint8_t out[1024];
        uint32_t n = 0;
        // All packets are protected first and kept, so that they can be delivered out of order.
        std::vector<Bytes> wire;
        for (uint16_t seq = 0; seq <= 200; ++seq) {
            Bytes p = Rtp(seq, 42);
            ASSERT_TRUE(a.ProtectRtp(p.data(), p.size(), out, &n));
            wire.emplace_back(out, out + n);
        }
        // 200 arrives before 137 and 136, which were held back.
        for (uint16_t seq = 0; seq <= 200; ++seq) {
            if (seq == 137 || seq == 136) continue;
            ASSERT_TRUE(b.UnprotectRtp(wire[seq].data(), wire[seq].size(), out, &n)) << c.window << " " << seq;
        }
        // Taking 137 doesn't move the window, whose top stays at 200, so the check of 136 isn't
        // affected by it.
        EXPECT_EQ(b.UnprotectRtp(wire[137].data(), wire[137].size(), out, &n), c.passes63Behind) << c.window;
        EXPECT_EQ(b.UnprotectRtp(wire[136].data(), wire[136].size(), out, &n), c.passes64Behind) << c.window;
    }
}

}  // namespace
