// Packets through two sessions end to end on one core: pack, protect, send,
// receive, unprotect, parse, deliver. Measured in the same run: protected
// sessions, clear ones, and a bare EVP loop that does the same crypto work
// (AES-128-CTR and HMAC-SHA1-80 over each packet, then the check and the
// decryption). Targets: 200,000 packets of 200 bytes a second, and 0.35 of
// the bare loop. Rates are per second of the process's CPU time.

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/base/system/system_layer.h"
#include "engine/media/rtp/session/fake_engine_clock.h"
#include "engine/media/rtp/session/fake_rtp_end.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/rtp/srtp/srtp_context.h"
#include "engine/media/rtp/transport/app_transport.h"

namespace {

constexpr double kTarget = 200000;
constexpr double kRatioTarget = 0.35;
constexpr int kBatch = 32;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct End : tFakeRtpEnd {
    tFakeEngineClock clock{tFakeEngineClock::kTickCount};
    tFakeCodecInfo codecs;
    tRtpSession session{1, &clock, nullptr, &codecs, nullptr};
    tSrtpContextPair srtp;
    std::unique_ptr<tiRtpTransport> transport;
    End* peer = nullptr;
    uint64_t delivered = 0;
    RTP_Address from{RTP_ADDR_IPV4, 5004, {}};

    End() : tFakeRtpEnd(&clock, 1, "A001") {}
    void OnRtpPacket(RTP_PacketDesc* d) override { delivered += d->payloadSize == 200; }

    static void Send(void* inst, int rtcp, const uint8_t* data, uint32_t n, uint64_t) {
        End* to = static_cast<End*>(inst);
        if (rtcp) to->session.ReceiveRtcp(to->from, data, n);
        else to->session.ReceiveRtp(to->from, data, n);
    }
    void Start(End* other, bool protect) {
        tRtpPayloadItem pcmu{CT_G711_ULAW, 0, 0};
        session.SetPayloadMapping(&pcmu, 1, &pcmu, 1, 0);
        session.SetOwner(this);
        session.Open(true, false);
        if (protect) {
            tSrtpPolicyTemplate key{};
            key.rtpServices = key.rtcpServices = SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH;
            key.tagBits = 80;
            for (int i = 0; i < 30; ++i) key.key[i] = static_cast<uint8_t>(i + 1);
            for (int k : {0, 1}) srtp.SetPolicy(&key, &key, k);
            session.SetEncryption(&srtp);
        }
        transport.reset(tiRtpTransport::Create(RTP_TRANSPORT_APP, this));
        tRtpTransportParams p{};
        p.type = RTP_TRANSPORT_APP;
        p.send = &Send;
        p.inst = other;
        transport->Open(p, nullptr);
        session.SetTransport(transport.get(), 0, true, true, true, false, false);
        session.SetSendHistoryLength(1000);
    }
};

// Sends n packets from a to b; answers how many arrived.
uint64_t Pump(End& a, End& b, uint16_t* seq, int n) {
    uint8_t payload[200];
    std::memset(payload, 0x5A, sizeof(payload));
    uint64_t before = b.delivered;
    for (int i = 0; i < n; i += kBatch) {
        for (int k = 0; k < kBatch; ++k) {
            RTP_PacketDesc d{};
            d.payload = payload;
            d.payloadSize = sizeof(payload);
            d.codecType = CT_G711_ULAW;
            d.sequenceNumber = (*seq)++;
            d.mediaTimestamp = 160u * *seq;
            a.session.QueuePacket(&d);
        }
        a.session.OnTimer();
    }
    return b.delivered - before;
}

double PacketsPerSecond(bool protect, int n) {
    End a, b;
    a.Start(&b, protect);
    b.Start(&a, protect);
    uint16_t seq = 0;
    Pump(a, b, &seq, 1024);  // streams and peers set up
    double t0 = CpuSeconds();
    uint64_t got = Pump(a, b, &seq, n);
    return got / (CpuSeconds() - t0);
}

// The bare loop: one context per key made once, the IV set per packet, the
// HMAC key reused; each packet protected, then checked and decrypted.
double BareEvpPacketsPerSecond(int n) {
    uint8_t key[16], authKey[20], salt[14];
    for (int i = 0; i < 20; ++i) authKey[i] = uint8_t(3 * i + 1);
    for (int i = 0; i < 16; ++i) key[i] = uint8_t(5 * i + 2);
    for (int i = 0; i < 14; ++i) salt[i] = uint8_t(7 * i + 3);
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(enc, EVP_aes_128_ctr(), nullptr, key, nullptr);
    EVP_DecryptInit_ex(dec, EVP_aes_128_ctr(), nullptr, key, nullptr);
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* sign = EVP_MAC_CTX_new(mac);
    EVP_MAC_CTX* check = EVP_MAC_CTX_new(mac);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_init(sign, authKey, sizeof authKey, params);
    EVP_MAC_init(check, authKey, sizeof authKey, params);
    uint8_t packet[12 + 200 + 10] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
    uint8_t roc[4] = {}, tag[20];
    uint64_t good = 0;
    double t0 = CpuSeconds();
    for (int i = 0; i < n; ++i) {
        uint16_t seq = uint16_t(i);
        packet[2] = uint8_t(seq >> 8);
        packet[3] = uint8_t(seq);
        std::memset(packet + 12, 0x5A, 200);
        uint8_t iv[16] = {};
        std::memcpy(iv, salt, 14);
        for (int k = 0; k < 4; ++k) iv[4 + k] ^= packet[8 + k];
        iv[12] ^= packet[2];
        iv[13] ^= packet[3];
        int len = 0;
        size_t tagLen = 0;
        EVP_EncryptInit_ex(enc, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(enc, packet + 12, &len, packet + 12, 200);
        EVP_MAC_init(sign, nullptr, 0, nullptr);
        EVP_MAC_update(sign, packet, 212);
        EVP_MAC_update(sign, roc, 4);
        EVP_MAC_final(sign, tag, &tagLen, sizeof tag);
        std::memcpy(packet + 212, tag, 10);
        EVP_MAC_init(check, nullptr, 0, nullptr);
        EVP_MAC_update(check, packet, 212);
        EVP_MAC_update(check, roc, 4);
        EVP_MAC_final(check, tag, &tagLen, sizeof tag);
        if (CRYPTO_memcmp(tag, packet + 212, 10) != 0) continue;
        EVP_DecryptInit_ex(dec, nullptr, nullptr, nullptr, iv);
        EVP_DecryptUpdate(dec, packet + 12, &len, packet + 12, 200);
        good += packet[12] == 0x5A;
    }
    double s = CpuSeconds() - t0;
    EVP_MAC_CTX_free(sign);
    EVP_MAC_CTX_free(check);
    EVP_MAC_free(mac);
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    return good / s;
}

void BM_ProtectedSessionEndToEnd(benchmark::State& state) {
    End a, b;
    a.Start(&b, true);
    b.Start(&a, true);
    uint16_t seq = 0;
    Pump(a, b, &seq, 1024);
    uint64_t got = 0;
    for (auto _ : state) got += Pump(a, b, &seq, 1024);
    state.SetItemsProcessed(static_cast<int64_t>(got));
}

// Protected and clear sessions and the bare EVP loop, in turns, three rounds;
// the medians against the targets.
void BM_ProtectedSessionAgainstBareEvp(benchmark::State& state) {
    constexpr int kRounds = 3, kPackets = 200000;
    double prot[kRounds], clear[kRounds], bare[kRounds];
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            prot[r] = PacketsPerSecond(true, kPackets);
            clear[r] = PacketsPerSecond(false, kPackets);
            bare[r] = BareEvpPacketsPerSecond(kPackets);
        }
    }
    auto median = [](double* v) {
        std::sort(v, v + kRounds);
        return v[kRounds / 2];
    };
    double p = median(prot), c = median(clear), b = median(bare);
    state.counters["protected_pps"] = p;
    state.counters["clear_pps"] = c;
    state.counters["bare_evp_pps"] = b;
    state.counters["ratio_to_clear"] = p / c;
    state.counters["ratio_to_bare_evp"] = p / b;
    state.counters["ratio_to_target"] = p / kTarget;
    std::printf("protected session: %.0f packets of 200 bytes a second on one core (clear sessions %.0f) "
                "[target %.0f: %s]\n",
                p, c, kTarget, p >= kTarget ? "met" : "MISSED");
    std::printf("protected session: %.2f of the bare EVP loop (%.0f packets a second) [target %.2f: %s]\n", p / b,
                b, kRatioTarget, p / b >= kRatioTarget ? "met" : "MISSED");
}

BENCHMARK(BM_ProtectedSessionEndToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtectedSessionAgainstBareEvp)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
