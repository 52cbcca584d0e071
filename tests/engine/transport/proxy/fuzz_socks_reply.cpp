// Feeds arbitrary proxy answers to the SOCKS5 channel (with credentials,
// so every message kind is reached) in pieces whose size the input chooses.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/proxy/socks_proxy_stream.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/proxy/fuzz_proxy_sink.h"

// Byte 0 picks the setup by its bits, byte 1 the piece size, and the rest is played as the proxy's
// answer once the lower channel reports connected; a final state above ST_IDLE aborts, which
// libFuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Norvan;
    if (size < 2) return 0;
    const tsSockAddress target(0x0A010203u, 443);
    Proxy::ProxyInfo info = transport_test::FuzzProxy(Proxy::PT_SOCKS5, 1080, (data[0] & 1) != 0);
    const tsSockAddress proxy = info.address;
    auto* lower = new transport_test::FakeChannel;
    tTransportChannelPtr held(lower);
    auto* stream = new Proxy::SocksProxyStream(nullptr, nullptr, held, info, (data[0] & 2) != 0);
    tTransportChannelPtr channel(stream);
    transport_test::CountingSink sink;
    channel->SetClient(&sink);
    if (data[0] & 4)
        channel->Bind(0);
    else
        channel->Connect(target);
    lower->Report(nullptr, CS_CONNECTED);
    // From 1 to 256, so the loop always advances: 7 input bytes with data[1] = 2 arrive as pieces
    // of 3 and 2.
    size_t step = size_t(data[1]) + 1;
    for (size_t at = 2; at < size; at += step) {
        size_t n = size - at < step ? size - at : step;
        lower->Receive(proxy, std::string(reinterpret_cast<const char*>(data + at), n));
    }
    if (stream->GetState() > Proxy::SocksProxyStream::ST_IDLE) std::abort();
    // The sink, declared last, is destroyed before the channel pointers, so it is detached while
    // still alive.
    channel->SetClient(nullptr);
    return 0;
}
