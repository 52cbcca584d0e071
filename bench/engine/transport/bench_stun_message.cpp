// STUN messages read and checked (integrity and fingerprint) per second,
// against a baseline of one bare HMAC-SHA1 over the same bytes, the least
// any checker of such a message does.

#include <benchmark/benchmark.h>

#include "bench/support/rate_reporter.h"
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/transport/stun/stun_message.h"

namespace {

using namespace Norvan::Stun;

// Both benchmarks take their bytes from CheckBytes, which builds one signed binding request before
// the timed loop, so its cost stays out of both rates. One loop parses and checks that message,
// the other runs OpenSSL's HMAC alone. main runs them through one RateReporter and divides the two
// rates, found by benchmark name.
const char kKey[] = "VOkJxbRl1RmTxUk/WvJxBt";

// A connectivity check as this system sends it.
std::string CheckBytes() {
    StunMessage m;
    m.SetType(STUN_BINDING_REQUEST);
    // A STUN header holds 16 bytes here: the 4-byte magic cookie, then 12 bytes of ID.
    m.SetTransactionID(std::string("\x21\x12\xA4\x42", 4) + "abcdefghijkl");
    auto user = StunAttribute::CreateByteString(STUN_ATTR_USERNAME);
    user->CopyBytes("a1b2c3d4:e5f6a7b8", 17);
    m.AddAttribute(std::move(user));
    auto software = StunAttribute::CreateByteString(STUN_ATTR_SOFTWARE);
    software->CopyBytes("Parlavo 5.5", 11);
    m.AddAttribute(std::move(software));
    m.AddIceControlled();
    m.AddMessageIntegrity(kKey, std::strlen(kKey));
    m.AddPriority(0x0A000001u);
    // The fingerprint is a CRC over what precedes it, so it is added last.
    m.AddFingerprint();
    ByteBuffer b;
    m.Write(&b);
    return std::string(reinterpret_cast<const char*>(b.Data()), b.Length());
}

void BM_ReadAndCheck(benchmark::State& state) {
    const std::string bytes = CheckBytes();
    for (auto _ : state) {
        ByteBuffer in(bytes.data(), bytes.size());
        StunMessage m;
        // A failed step skips those after it, so a failure ends the run instead of counting as a
        // fast message.
        bool ok = m.Read(&in) && m.ValidateFingerprint() && m.ValidateMessageIntegrity(kKey, std::strlen(kKey));
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("check failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReadAndCheck);

void BM_BareHmacBaseline(benchmark::State& state) {
    const std::string bytes = CheckBytes();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        // The HMAC covers the bytes before the integrity attribute. The 40 left out are 4 + 20 for
        // integrity, 4 + 4 for priority and 4 + 4 for the fingerprint; changing that tail in
        // CheckBytes changes this number.
        HMAC(EVP_sha1(), kKey, int(std::strlen(kKey)), reinterpret_cast<const unsigned char*>(bytes.data()),
             bytes.size() - 40, digest, &length);
        benchmark::DoNotOptimize(digest[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BareHmacBaseline);


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.rates["BM_ReadAndCheck"], base = reporter.rates["BM_BareHmacBaseline"];
    if (ours > 0 && base > 0)
        std::printf("STUN read + fingerprint + integrity: %.0f messages/s, %.3f of the bare HMAC-SHA1 baseline\n", ours,
                    ours / base);
    benchmark::Shutdown();
    return 0;
}
