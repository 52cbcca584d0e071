/*
 * Exercises DTLS-SRTP keying from the bottom up: making keys and certificates, a pair of
 * endpoints, the transport that runs a component each for RTP and RTCP, and whole channels on
 * loopback. Endpoint tests move records through in-memory queues and step both sides by hand, so
 * they need no waiting. Channel tests run over UDP ports and poll with WaitUntil for the outcome.
 * In both, the parameters or endpoints come first, then the exchange of fingerprints, then the
 * handshake, because a side refuses a peer whose fingerprint it lacks or finds different.
 */
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "engine/base/log/engine_log.h"
#include "engine/transport/dtls/dtls_keys.h"
#include "engine/transport/dtls/dtls_srtp_transport.h"
#include "engine/transport/dtls/dtls_test_channel.h"
#include "tests/engine/transport/dtls/dtls_test_util.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace Norvan;
using namespace dtls_test;

TEST(DtlsKeys, PrivateKeysAndCertificates) {
    char buffer[8192];
    uint32_t count = 0;
    ASSERT_TRUE(Dtls_MakePrivateKey(buffer, sizeof buffer, &count));
    // The key is copied out because buffer is reused below for the certificate and the public key,
    // while the key text is still needed up to the last refusal checks.
    std::string key(buffer, count);
    EVP_PKEY* pkey = Dtls::ReadPrivateKey(key.data(), uint32_t(key.size()));
    ASSERT_TRUE(pkey);
    EXPECT_TRUE(EVP_PKEY_is_a(pkey, "EC"));
    EXPECT_EQ(256, EVP_PKEY_get_bits(pkey));
    uint32_t needed = 0;
    // A buffer that is too small fails the call but still reports the size it needs, so a caller
    // can allocate that much and try again.
    EXPECT_FALSE(Dtls_MakePrivateKey(buffer, 10, &needed));
    EXPECT_GT(needed, 10u);

    // The 3 selects SHA-256, the index that DigestIndex returns for that name further down.
    ASSERT_TRUE(Dtls_MakeCertificate(3, key.data(), uint32_t(key.size()), buffer, sizeof buffer, &count));
    X509* cert = Dtls::ReadCertificate(buffer, count);
    ASSERT_TRUE(cert);
    char name[64];
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
    EXPECT_STREQ("Halcyra", name);
    // Equal subject and issuer, together with a signature that verifies under the certificate's
    // own key, make it self-signed. Peers therefore rely on the fingerprint and not on a chain.
    EXPECT_EQ(0, X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)));
    EXPECT_EQ(1, X509_verify(cert, pkey));
    // X509_cmp_current_time returns 0 on an error, so the strict comparisons also fail for a date
    // that can't be read.
    EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(cert)), 0);
    EXPECT_GT(X509_cmp_current_time(X509_get0_notAfter(cert)), 0);
    uint8_t fingerprint[64];
    ASSERT_TRUE(Dtls::CertificateFingerprint(cert, "SHA-256", fingerprint, sizeof fingerprint, &count));
    EXPECT_EQ(32u, count);
    // A SHA-256 digest takes 32 bytes, so room for 31 has to fail instead of giving a shortened
    // fingerprint.
    EXPECT_FALSE(Dtls::CertificateFingerprint(cert, "sha-256", fingerprint, 31, &count));
    EXPECT_FALSE(Dtls::CertificateFingerprint(cert, "sha-1", fingerprint, sizeof fingerprint, &count));
    ASSERT_TRUE(Dtls::WritePublicKey(pkey, buffer, sizeof buffer, &count));
    // 26 is the length of the PEM header line without its line break. Overwriting buffer does no
    // harm here, since cert is already a parsed object of its own.
    EXPECT_EQ(0, std::strncmp(buffer, "-----BEGIN PUBLIC KEY-----", 26));
    X509_free(cert);
    EVP_PKEY_free(pkey);

    // Weak digests and missing keys make no certificate.
    EXPECT_FALSE(Dtls_MakeCertificate(1, key.data(), uint32_t(key.size()), buffer, sizeof buffer, &count));
    EXPECT_FALSE(Dtls_MakeCertificate(3, "", 0, buffer, sizeof buffer, &count));
    EXPECT_FALSE(Dtls_MakeCertificate(3, "junk", 4, buffer, sizeof buffer, &count));
    EXPECT_EQ(3, Dtls::DigestIndex("SHA-256"));
    EXPECT_EQ(-1, Dtls::DigestIndex("sha256"));
}

// Two endpoints wired to each other's queues in memory.
class MemoryQueue : public tDtlsPacketQueue {
public:
    explicit MemoryQueue(int component) : tDtlsPacketQueue(component) {}
    // Delivery is immediate: the bytes are in the peer's queue when Send returns, ready for the
    // peer's next step. Nothing is lost or reordered on the way, so a handshake that fails here
    // did not fail because of the link.
    bool Send(const uint8_t* bytes, uint32_t count) override {
        peer->Push(bytes, count);
        return true;
    }
    // Not owned. It has to be set before the first Send, which uses it without a check.
    MemoryQueue* peer = nullptr;
};

// Counts the callbacks of one endpoint and keeps the latest policies. The component argument is
// ignored because each endpoint has an Outcome of its own, and there is no lock because Run steps
// both endpoints on the test's thread.
struct Outcome : tiDtlsEndpointOwner {
    void OnDtlsSuccess(const tSrtpPolicyTemplate& in, const tSrtpPolicyTemplate& out, int) override {
        inbound = in;
        outbound = out;
        ++successes;
    }
    void OnDtlsFailure(int code, int) override { failures.push_back(code); }
    void OnDtlsFingerprintMatch(int) override { ++matches; }
    tSrtpPolicyTemplate inbound{}, outbound{};
    int successes = 0, matches = 0;
    std::vector<int> failures;
};

// The order of the members matters. The endpoints are given pointers to the keys, queues and
// outcomes, so they are declared last and destroyed first, while those pointers are still good.
struct EndpointPair {
    KeyPair serverKeys, clientKeys;
    MemoryQueue serverQueue{0}, clientQueue{0};
    Outcome serverOutcome, clientOutcome;
    std::unique_ptr<tDtlsEndpoint> server, client;
    EndpointPair() {
        serverQueue.peer = &clientQueue;
        clientQueue.peer = &serverQueue;
        // The first argument is the role: 0 makes the server and 1, below, the client.
        server.reset(new tDtlsEndpoint(0, 0, 3, &serverQueue, serverKeys.certificate.data(),
                                       uint32_t(serverKeys.certificate.size()), serverKeys.key.data(),
                                       uint32_t(serverKeys.key.size()), &serverOutcome));
        client.reset(new tDtlsEndpoint(1, 0, 3, &clientQueue, clientKeys.certificate.data(),
                                       uint32_t(clientKeys.certificate.size()), clientKeys.key.data(),
                                       uint32_t(clientKeys.key.size()), &clientOutcome));
    }
    // Steps the client first, since a DTLS client speaks first. There is no early exit when the
    // handshake ends, so the checks for exactly one success or failure also cover the idle rounds
    // that follow.
    void Run(int steps = 100) {
        for (int i = 0; i < steps; ++i) {
            client->Step();
            server->Step();
        }
    }
};

TEST(DtlsEndpoint, MatchingFingerprintsGiveMirroredKeys) {
    EndpointPair pair;
    uint8_t local[64];
    uint32_t count = 0;
    ASSERT_TRUE(pair.client->GetLocalFingerprint(local, sizeof local, &count));
    EXPECT_EQ(pair.clientKeys.fingerprint, std::vector<uint8_t>(local, local + count));
    EXPECT_FALSE(pair.client->GetLocalFingerprint(local, 31, &count));
    ASSERT_TRUE(pair.server->SetRemoteFingerprint(3, pair.clientKeys.fingerprint.data(), 32));
    ASSERT_TRUE(pair.client->SetRemoteFingerprint(3, pair.serverKeys.fingerprint.data(), 32));
    pair.Run();
    ASSERT_EQ(1, pair.serverOutcome.successes) << pair.serverOutcome.failures.size();
    ASSERT_EQ(1, pair.clientOutcome.successes);
    EXPECT_EQ(1, pair.serverOutcome.matches);
    EXPECT_EQ(1, pair.clientOutcome.matches);
    // 30 bytes are a 16-byte master key followed by its 14-byte salt. What one side sends with
    // must be what the other receives with.
    EXPECT_EQ(0, std::memcmp(pair.clientOutcome.outbound.key, pair.serverOutcome.inbound.key, 30));
    EXPECT_EQ(0, std::memcmp(pair.serverOutcome.outbound.key, pair.clientOutcome.inbound.key, 30));
    // The policies start out zeroed, so the two comparisons above would also pass if no key had
    // ever been written. Different keys for the two directions rule that out.
    EXPECT_NE(0, std::memcmp(pair.clientOutcome.outbound.key, pair.clientOutcome.inbound.key, 30));
    EXPECT_EQ(80u, pair.clientOutcome.outbound.tagBits);
    EXPECT_EQ(SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH, pair.clientOutcome.outbound.rtpServices);
    std::vector<uint8_t> client, server;
    ASSERT_TRUE(pair.client->ExportMasters(16, 14, client, server));
    // ExportMasters sorts by role and not by direction: the client's master is the client's
    // outbound key and the server's master its inbound one.
    EXPECT_EQ(0, std::memcmp(client.data(), pair.clientOutcome.outbound.key, 30));
    EXPECT_EQ(0, std::memcmp(server.data(), pair.clientOutcome.inbound.key, 30));
}

// Changing the last byte and the first byte catches a comparison that stops early or starts late.
// The third case gives the client a correct fingerprint and the server none, so there the server
// is the one to refuse.
TEST(DtlsEndpoint, WrongShortOrMissingFingerprintsExportNothing) {
    struct Case {
        const char* what;
        int flip;        // byte of the server's fingerprint changed, -1 none
        bool setServer;  // whether the server learns the client's fingerprint
    } cases[] = {{"one byte changed", 31, true}, {"first byte changed", 0, true}, {"missing", -1, false}};
    for (const Case& c : cases) {
        EndpointPair pair;
        std::vector<uint8_t> toClient = pair.serverKeys.fingerprint;
        // Flips a single bit in a copy, which leaves the server's real fingerprint in the pair as
        // it was.
        if (c.flip >= 0) toClient[size_t(c.flip)] ^= 0x01;
        ASSERT_TRUE(pair.client->SetRemoteFingerprint(3, toClient.data(), uint32_t(toClient.size())));
        if (c.setServer) ASSERT_TRUE(pair.server->SetRemoteFingerprint(3, pair.clientKeys.fingerprint.data(), 32));
        pair.Run();
        // The side that was given the right fingerprint must not report success or a match either,
        // although its own check had nothing to object to.
        EXPECT_EQ(0, pair.clientOutcome.successes + pair.serverOutcome.successes) << c.what;
        EXPECT_EQ(0, pair.clientOutcome.matches + pair.serverOutcome.matches) << c.what;
        // The side that refused the peer's certificate says so with code 0.
        const Outcome& refusing = c.flip >= 0 ? pair.clientOutcome : pair.serverOutcome;
        ASSERT_EQ(1u, refusing.failures.size()) << c.what;
        EXPECT_EQ(0, refusing.failures[0]) << c.what;
        // The refused side fails exactly once too. Its code is left open, because it learns of the
        // refusal only through its peer.
        const Outcome& other = c.flip >= 0 ? pair.serverOutcome : pair.clientOutcome;
        EXPECT_EQ(1u, other.failures.size()) << c.what;
    }
    // Short, overlong, weak or empty fingerprints are not taken.
    EndpointPair pair;
    const uint8_t* fp = pair.serverKeys.fingerprint.data();
    std::vector<uint8_t> big(1025, 1);
    EXPECT_FALSE(pair.client->SetRemoteFingerprint(3, fp, 0));
    EXPECT_FALSE(pair.client->SetRemoteFingerprint(3, fp, 16));
    EXPECT_FALSE(pair.client->SetRemoteFingerprint(3, big.data(), 1025));
    // Index 1 is the weak digest that Dtls_MakeCertificate refuses as well. The length of 20 fits
    // a SHA-1 digest, so the length alone is no reason to turn it down.
    EXPECT_FALSE(pair.client->SetRemoteFingerprint(1, fp, 20));
    EXPECT_FALSE(pair.client->SetRemoteFingerprint(3, nullptr, 32));
    // The correct fingerprint is still taken after all the refusals, so a rejected call leaves the
    // endpoint usable.
    EXPECT_TRUE(pair.client->SetRemoteFingerprint(3, fp, 32));
}

class Transport : public tDtlsSrtpTransport {
public:
    // For looking only: this class never deletes a queue, and a pointer here is of use only as
    // long as the transport keeps that queue.
    MemoryQueue* queues[2] = {nullptr, nullptr};  // the latest of each component

protected:
    tDtlsPacketQueue* CreateQueue(int component, const tsDtlsParams*) override {
        // The mask keeps the index within the two slots, for example 3 gives 1.
        return queues[component & 1] = new MemoryQueue(component);
    }
};

TEST(DtlsSrtpTransport, ComponentsAndRecords) {
    KeyPair keys;
    Transport t;
    tsDtlsParams params = keys.Params(0);
    // The start of a DTLS record header: content type 22 for handshake, then 254, 253 for DTLS
    // 1.2. It is too short to be a real record and serves only to be queued and compared.
    uint8_t record[3] = {22, 254, 253};
    EXPECT_FALSE(t.StartComponent(2, &params));
    EXPECT_TRUE(t.PushPacket(2, record, 3));
    EXPECT_TRUE(t.PushPacket(0, record, 3));  // not started: kept for the start
    EXPECT_FALSE(t.PushPacket(0, nullptr, 3));
    // Refused because the component has not started. The same kind of call succeeds below for
    // component 1, once that is running.
    EXPECT_FALSE(t.SetRemoteFingerprint(0, 3, keys.fingerprint.data(), 32));
    ASSERT_TRUE(t.StartComponent(0, &params));
    {
        uint8_t kept[8];
        uint32_t length = 0;
        ASSERT_TRUE(t.queues[0]->Read(kept, sizeof kept, &length)) << "the record before the start";
        EXPECT_EQ(std::vector<uint8_t>(record, record + 3), std::vector<uint8_t>(kept, kept + length));
        // Exactly one record was waiting, so the one pushed for component 2 was accepted without
        // ending up in component 0's queue.
        EXPECT_FALSE(t.queues[0]->Read(kept, sizeof kept, &length));
    }
    ASSERT_TRUE(t.StartComponent(1, &params));
    EXPECT_EQ(tDtlsSrtpTransport::DTLS_STARTED, t.State(1));
    EXPECT_TRUE(t.PushPacket(0, record, 3));
    EXPECT_FALSE(t.PushPacket(0, record, 0));
    EXPECT_TRUE(t.SetRemoteFingerprint(1, 3, keys.fingerprint.data(), 32));
    uint8_t out[64];
    uint32_t count = 0;
    ASSERT_TRUE(t.GetLocalFingerprint(0, out, sizeof out, &count));
    EXPECT_EQ(keys.fingerprint, std::vector<uint8_t>(out, out + count));
    // False puts RTCP on RTP's port, so component 1 goes back to idle and takes no more records.
    // Component 0 is untouched until StopAll.
    t.ApplyRtcpMode(false);
    EXPECT_EQ(tDtlsSrtpTransport::DTLS_IDLE, t.State(1));
    EXPECT_FALSE(t.PushPacket(1, record, 3));
    t.StopAll();
    EXPECT_EQ(tDtlsSrtpTransport::DTLS_IDLE, t.State(0));

    // The queue hands out records in order and drops one that no reader takes.
    MemoryQueue q(0);
    // At 100 bytes this record can't fit the 10-byte reads below. The reader gets the 3-byte
    // record queued behind it, and the final read shows that the big one is gone and not left
    // waiting.
    uint8_t big[100] = {23};
    q.Push(big, sizeof big);
    q.Push(record, 3);
    EXPECT_FALSE(q.Read(nullptr, 10, &count));
    ASSERT_TRUE(q.Read(out, 10, &count));
    EXPECT_EQ(3u, count);
    EXPECT_FALSE(q.Read(out, 10, &count));
}

// Records before a component starts: kept up to the limit, in order, fed
// at the start; given up by a stop, by a return to idle, once the component
// is done, and for RTCP once it shares RTP's port.
TEST(DtlsSrtpTransport, RecordsBeforeTheStartAreKeptForIt) {
    KeyPair keys;
    tsDtlsParams params = keys.Params(0);
    // The fourth byte carries the number n, which drain reads back as out[3], so each case can
    // check which records survived and in what order.
    auto record = [](int n) { return std::vector<uint8_t>{22, 254, 253, uint8_t(n)}; };
    auto push = [&](Transport& t, int component, int n) {
        std::vector<uint8_t> r = record(n);
        return t.PushPacket(component, r.data(), uint32_t(r.size()));
    };
    auto drain = [](MemoryQueue* q) {
        std::vector<int> seen;
        uint8_t out[16];
        uint32_t length = 0;
        while (q && q->Read(out, sizeof out, &length)) seen.push_back(out[3]);
        return seen;
    };
    // Each case pushes records 0 to pushed - 1, runs between if it is set, then starts the
    // component and compares what reached its queue with fed.
    const struct {
        const char* what;
        int pushed;
        std::function<void(Transport&)> between;
        std::vector<int> fed;
    } cases[] = {
        {"one", 1, nullptr, {0}},
        {"up to the limit", int(tDtlsSrtpTransport::kMaxEarlyRecords) + 4, nullptr, [] {
             // Four more records than the limit are pushed, and the expected list ends at the
             // limit - 1: the earliest are kept and the late ones dropped.
             std::vector<int> v;
             for (int i = 0; i < int(tDtlsSrtpTransport::kMaxEarlyRecords); ++i) v.push_back(i);
             return v;
         }()},
        {"stopped", 3, [](Transport& t) { t.StopAll(); }, {}},
        {"back to idle", 2, [](Transport& t) { t.StartComponent(0, nullptr); }, {}},
    };
    for (const auto& c : cases) {
        Transport t;
        // The push returns true even for records beyond the limit, so the result does not tell
        // whether a record was kept.
        for (int i = 0; i < c.pushed; ++i) EXPECT_TRUE(push(t, 0, i)) << c.what;
        if (c.between) c.between(t);
        ASSERT_TRUE(t.StartComponent(0, &params)) << c.what;
        EXPECT_EQ(c.fed, drain(t.queues[0])) << c.what;
    }
    Transport t;
    ASSERT_TRUE(t.StartComponent(0, &params));
    // After a release the component counts as done, so a record is refused outright and not kept
    // for a later start as it would be before the first one.
    t.ReleaseComponent(0);
    EXPECT_FALSE(push(t, 0, 1)) << "done";
    t.ApplyRtcpMode(false);
    EXPECT_FALSE(push(t, 1, 1)) << "RTCP on RTP's port";
}

// An RTP packet (version 2) or an RTCP sender report with a payload.
std::string Rtp(uint16_t sequence, const std::string& payload) {
    // A 12-byte header: 0x80 means version 2 without padding, extension or contributing sources,
    // then payload type 0, the sequence high byte first (258 becomes 1, 2), a timestamp of 10 and
    // the SSRC.
    std::string p = {char(0x80), 0, char(sequence >> 8), char(sequence), 0, 0, 0, 10, 0x11, 0x22, 0x33, 0x44};
    return p + payload;
}
std::string Rtcp() {
    // Type 200 is a sender report. Its length field counts 32-bit words less one: 8 bytes here
    // plus 20 of sender information are 28 bytes, or 7 words, hence 6.
    std::string p = {char(0x80), char(200), 0, 6, 0x11, 0x22, 0x33, 0x44};
    return p + std::string(20, '\x05');
}

// Keeps the key material of the last success, as the hexadecimal text that
// openssl prints: client key, server key, client salt, server salt.
class TestChannel : public tDtlsTestChannel {
public:
    using tDtlsTestChannel::tDtlsTestChannel;
    // Empty until a handshake has succeeded. The copy is made under the lock because the test
    // thread polls while the handshake may finish on another thread.
    std::string Material() {
        std::lock_guard<std::mutex> hold(mLock);
        return mMaterial;
    }

protected:
    void OnDtlsSuccess(const tSrtpPolicyTemplate& inbound, const tSrtpPolicyTemplate& outbound,
                       int component) override {
        const uint8_t* client = outbound.key;  // this side is the client
        const uint8_t* server = inbound.key;
        std::string bytes;
        // Each policy holds key and salt side by side, while the printed form has both keys first
        // and then both salts. So bytes 0 to 15 are taken from each side, then bytes 16 to 29: 16
        // + 16 + 14 + 14 = 60 bytes.
        bytes.append(reinterpret_cast<const char*>(client), 16).append(reinterpret_cast<const char*>(server), 16);
        bytes.append(reinterpret_cast<const char*>(client) + 16, 14).append(reinterpret_cast<const char*>(server) + 16, 14);
        std::string hex;
        char two[3];
        for (unsigned char c : bytes) {
            std::snprintf(two, sizeof two, "%02X", c);
            hex += two;
        }
        {
            // The inner block ends the lock before the base class is called, so its handling never
            // runs with mLock held, and the material is already stored by then.
            std::lock_guard<std::mutex> hold(mLock);
            mMaterial = hex;
        }
        tDtlsTestChannel::OnDtlsSuccess(inbound, outbound, component);
    }

private:
    std::mutex mLock;
    std::string mMaterial;
};

// The channel is given pointers to ports and sink, so it is declared after them and destroyed
// before them.
struct EngineSide {
    EngineSide(const char* name, bool rtcpPort) : ports(rtcpPort), channel(name, &ports, &sink, nullptr) {}
    // The ports deliver into the channel, so they are stopped first, and both are stopped before
    // any member is destroyed.
    ~EngineSide() {
        ports.Stop();
        channel.Stop();
    }
    KeyPair keys;
    RecordingSink sink;
    UdpPorts ports;
    TestChannel channel;
};

// Two media channels on loopback, RTP and RTCP each on a port of its own.
TEST(DtlsTestChannel, TwoChannelsKeyAndCarrySrtp) {
    for (bool tamper : {false, true}) {
        EngineSide a("dtlsA", true), b("dtlsB", true);
        a.ports.SetPeer(b.ports.Port(0), b.ports.Port(1));
        b.ports.SetPeer(a.ports.Port(0), a.ports.Port(1));
        for (EngineSide* side : {&a, &b}) {
            // Role 0 makes A the server and role 1 makes B the client, for both components.
            tsDtlsParams p = side->keys.Params(side == &a ? 0 : 1);
            ASSERT_EQ(0, side->channel.SetDtlsParams(0, &p));
            ASSERT_EQ(0, side->channel.SetDtlsParams(1, &p));
            side->channel.SetRtcpMode(true);
        }
        for (int type : {0, 1}) {
            uint8_t fp[64];
            uint32_t count = 0;
            ASSERT_EQ(0, b.channel.GetDtlsLocalFingerprint(type, fp, sizeof fp, &count));
            // Only the copy handed to A is changed. The next call refills fp with A's own
            // fingerprint, so B gets a correct one and A is the side that refuses.
            if (tamper) fp[5] ^= 0x80;
            ASSERT_EQ(0, a.channel.SetDtlsRemoteFingerprint(type, 3, fp, count));
            ASSERT_EQ(0, a.channel.GetDtlsLocalFingerprint(type, fp, sizeof fp, &count));
            ASSERT_EQ(0, b.channel.SetDtlsRemoteFingerprint(type, 3, fp, count));
        }
        // Both sides receive before either channel starts, so the first handshake records find an
        // open port.
        a.ports.Start(&a.channel);
        b.ports.Start(&b.channel);
        ASSERT_TRUE(a.channel.Start());
        ASSERT_TRUE(b.channel.Start());
        tsDtlsParams p = a.keys.Params(0);
        EXPECT_EQ(17, a.channel.SetDtlsParams(0, &p));  // running
        if (tamper) {
            ASSERT_TRUE(WaitUntil([&] { return a.sink.Failures() >= 1 && b.sink.Failures() >= 1; }));
            // Code 0 is how a side reports that it refused the peer's certificate, as in the
            // endpoint tests.
            EXPECT_EQ(0, a.sink.FailureList()[0].first);
            EXPECT_EQ(0u, a.sink.Matches() + b.sink.Matches());
            EXPECT_TRUE(a.channel.OnHold());
            EXPECT_FALSE(a.channel.KeysInstalled(0));
            std::string rtp = Rtp(1, "voice");
            EXPECT_FALSE(a.channel.SendRtp(reinterpret_cast<const uint8_t*>(rtp.data()), uint32_t(rtp.size())));
            continue;
        }
        // Two matches a side, since RTP and RTCP each run a handshake of their own here.
        ASSERT_TRUE(WaitUntil([&] { return a.sink.Matches() == 2 && b.sink.Matches() == 2; }))
            << a.sink.Failures() << " " << b.sink.Failures();
        EXPECT_FALSE(a.channel.OnHold());
        EXPECT_FALSE(b.channel.Muted());
        EXPECT_EQ(tDtlsSrtpTransport::DTLS_DONE, a.channel.State(1));
        for (int i = 0; i < 5; ++i) {
            std::string rtp = Rtp(uint16_t(i + 1), "voice " + std::to_string(i));
            ASSERT_TRUE(a.channel.SendRtp(reinterpret_cast<const uint8_t*>(rtp.data()), uint32_t(rtp.size())));
        }
        std::string rtcp = Rtcp();
        ASSERT_TRUE(b.channel.SendRtcp(reinterpret_cast<const uint8_t*>(rtcp.data()), uint32_t(rtcp.size())));
        ASSERT_TRUE(WaitUntil([&] { return b.sink.Media().size() == 5 && a.sink.Media().size() == 1; }));
        // The sink holds pairs of a flag, true for RTCP, and the packet. Equality with the packet
        // as built shows that protection was removed completely on arrival.
        EXPECT_EQ(Rtp(1, "voice 0"), b.sink.Media()[0].second);
        EXPECT_FALSE(b.sink.Media()[0].first);
        EXPECT_TRUE(a.sink.Media()[0].first);
        EXPECT_EQ(rtcp, a.sink.Media()[0].second);
    }
}

// RTCP on a port of its own but no handshake of its own (the application
// started RTP only): RTP's handshake keys RTCP as well, and media flows.
TEST(DtlsTestChannel, OneHandshakeKeysRtpAndRtcpWhenOnlyRtpIsStarted) {
    EngineSide a("dtlsA1", true), b("dtlsB1", true);
    a.ports.SetPeer(b.ports.Port(0), b.ports.Port(1));
    b.ports.SetPeer(a.ports.Port(0), a.ports.Port(1));
    for (EngineSide* side : {&a, &b}) {
        tsDtlsParams p = side->keys.Params(side == &a ? 0 : 1);
        ASSERT_EQ(0, side->channel.SetDtlsParams(0, &p));
        side->channel.SetRtcpMode(true);
    }
    uint8_t fp[64];
    uint32_t count = 0;
    ASSERT_EQ(0, b.channel.GetDtlsLocalFingerprint(0, fp, sizeof fp, &count));
    ASSERT_EQ(0, a.channel.SetDtlsRemoteFingerprint(0, 3, fp, count));
    ASSERT_EQ(0, a.channel.GetDtlsLocalFingerprint(0, fp, sizeof fp, &count));
    ASSERT_EQ(0, b.channel.SetDtlsRemoteFingerprint(0, 3, fp, count));
    a.ports.Start(&a.channel);
    b.ports.Start(&b.channel);
    ASSERT_TRUE(a.channel.Start());
    ASSERT_TRUE(b.channel.Start());
    // One match a side, against two in the test above, because only component 0 has parameters.
    ASSERT_TRUE(WaitUntil([&] { return a.sink.Matches() == 1 && b.sink.Matches() == 1; }))
        << a.sink.Failures() << " " << b.sink.Failures();
    for (EngineSide* side : {&a, &b}) {
        EXPECT_TRUE(side->channel.KeysInstalled(1));
        EXPECT_FALSE(side->channel.OnHold());
        EXPECT_FALSE(side->channel.Muted());
        // Component 1 stays idle although its keys are installed, so State alone does not tell
        // whether RTCP can be sent.
        EXPECT_EQ(tDtlsSrtpTransport::DTLS_IDLE, side->channel.State(1));
    }
    std::string rtp = Rtp(1, "voice"), rtcp = Rtcp();
    // RTP goes from A to B and RTCP from B to A, so the one handshake is shown to have keyed both
    // directions.
    ASSERT_TRUE(a.channel.SendRtp(reinterpret_cast<const uint8_t*>(rtp.data()), uint32_t(rtp.size())));
    ASSERT_TRUE(b.channel.SendRtcp(reinterpret_cast<const uint8_t*>(rtcp.data()), uint32_t(rtcp.size())));
    ASSERT_TRUE(WaitUntil([&] { return b.sink.Media().size() == 1 && a.sink.Media().size() == 1; }));
    EXPECT_EQ(rtp, b.sink.Media()[0].second);
    EXPECT_EQ(rtcp, a.sink.Media()[0].second);
}

// The peer's first ClientHello comes before this side starts DTLS, and no
// copy of it follows: the kept record alone gets the handshake done.
TEST(DtlsTestChannel, AHelloBeforeOurStartIsAnsweredWhenWeStart) {
    EngineSide a("dtlsE1", false), b("dtlsE2", false);
    a.ports.SetPeer(b.ports.Port(0), b.ports.Port(0));
    b.ports.SetPeer(a.ports.Port(0), a.ports.Port(0));
    std::atomic<int> hellos{0};
    // Lets the first ClientHello through to B and drops later ones, including A's retransmissions.
    // The record header takes 13 bytes, so p[13] is the handshake message type. The handshake must
    // therefore complete on a single hello: a server that answered with a HelloVerifyRequest would
    // wait for a second one that never arrives.
    b.ports.keep = [&](int, const uint8_t* p, uint32_t n) {
        bool hello = n > 13 && p[0] == 22 && p[13] == 1;  // handshake record, ClientHello
        return !hello || hellos++ == 0;
    };
    uint8_t fp[64];
    uint32_t count = 0;
    tsDtlsParams client = a.keys.Params(1), server = b.keys.Params(0);
    ASSERT_EQ(0, a.channel.SetDtlsParams(0, &client));
    a.channel.SetRtcpMode(false);
    ASSERT_EQ(0, a.channel.GetDtlsLocalFingerprint(0, fp, sizeof fp, &count));
    std::vector<uint8_t> clientFingerprint(fp, fp + count);
    // B has no DTLS parameters yet, so its fingerprint is taken from its key pair and not asked of
    // its channel.
    ASSERT_EQ(0, a.channel.SetDtlsRemoteFingerprint(0, 3, b.keys.fingerprint.data(),
                                                    uint32_t(b.keys.fingerprint.size())));
    b.ports.Start(&b.channel);  // receiving, DTLS not started
    a.ports.Start(&a.channel);
    ASSERT_TRUE(a.channel.Start());
    // B gets its parameters only after this wait, which guarantees that the hello reached its port
    // too early to be answered at once.
    ASSERT_TRUE(WaitUntil([&] { return hellos >= 1; }));
    ASSERT_EQ(0, b.channel.SetDtlsParams(0, &server));
    b.channel.SetRtcpMode(false);
    ASSERT_EQ(0, b.channel.SetDtlsRemoteFingerprint(0, 3, clientFingerprint.data(),
                                                    uint32_t(clientFingerprint.size())));
    ASSERT_TRUE(b.channel.Start());
    ASSERT_TRUE(WaitUntil([&] { return a.sink.Matches() == 1 && b.sink.Matches() == 1; }))
        << "hellos " << hellos << ", failures " << a.sink.Failures() << " " << b.sink.Failures();
    std::string rtp = Rtp(1, "first words");
    ASSERT_TRUE(a.channel.SendRtp(reinterpret_cast<const uint8_t*>(rtp.data()), uint32_t(rtp.size())));
    ASSERT_TRUE(WaitUntil([&] { return b.sink.Media().size() == 1; }));
    EXPECT_EQ(rtp, b.sink.Media()[0].second);
}

// Against openssl s_server: the 60 bytes of key material it prints are the
// ones our endpoint derives; a changed fingerprint fails the handshake.
TEST(DtlsTestChannel, KeysMatchOpensslServer) {
    TempFolder folder("lc_dtls");
    ASSERT_FALSE(folder.path().empty());
    for (bool tamper : {false, true}) {
        KeyPair serverKeys;
        DtlsServer server(folder.path(), serverKeys);
        ASSERT_TRUE(server.Ready()) << server.Output();

        EngineSide side("dtlsC", false);
        side.ports.SetPeer(server.Port(), server.Port());
        // Role 1, since openssl plays the server. TestChannel::Material relies on this too, as it
        // takes the outbound key for the client's.
        tsDtlsParams p = side.keys.Params(1);
        ASSERT_EQ(0, side.channel.SetDtlsParams(0, &p));
        side.channel.SetRtcpMode(false);
        std::vector<uint8_t> fp = serverKeys.fingerprint;
        if (tamper) fp[0] ^= 0x01;
        ASSERT_EQ(0, side.channel.SetDtlsRemoteFingerprint(0, 3, fp.data(), uint32_t(fp.size())));
        side.ports.Start(&side.channel);
        ASSERT_TRUE(side.channel.Start());
        if (tamper) {
            ASSERT_TRUE(WaitUntil([&] { return side.sink.Failures() >= 1; })) << server.Output();
            EXPECT_EQ(0, side.sink.FailureList()[0].first);
            EXPECT_EQ(0u, side.sink.Matches());
            EXPECT_FALSE(side.channel.KeysInstalled(0));
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return side.sink.Matches() == 1; })) << server.Output();
        // The server's output comes through separately from the end of our handshake, so a match
        // on our side does not mean that the key line is there yet.
        ASSERT_TRUE(WaitUntil([&] { return !server.KeyingMaterial().empty(); })) << server.Output();
        std::string printed = server.KeyingMaterial();
        std::string ours = side.channel.Material();
        // 60 bytes print as 120 hexadecimal digits. Checking the length keeps the comparison below
        // from passing on two strings that are equally cut short.
        EXPECT_EQ(120u, printed.size());
        EXPECT_EQ(printed, ours);
    }
}

}  // namespace
