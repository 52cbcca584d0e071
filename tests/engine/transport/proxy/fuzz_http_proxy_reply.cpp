// Feeds arbitrary proxy answers to the HTTP proxy channel in CONNECT mode
// with credentials, in pieces whose size the input chooses; the channel
// must end in a known state without reading outside its buffers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/proxy/http_proxy_stream.h"
#include "tests/engine/transport/fake_channel.h"
#include "tests/engine/transport/proxy/fuzz_proxy_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Norvan;
    if (size < 2) return 0;
    const tsSockAddress target(0x0A010203u, 443);
    Proxy::ProxyInfo info = transport_test::FuzzProxy(Proxy::PT_HTTP, 3128, true);
    const tsSockAddress proxy = info.address;
    auto* lower = new transport_test::FakeChannel;
    tTransportChannelPtr held(lower);
    auto* stream = new Proxy::HttpsProxyStream(nullptr, nullptr, held, info, "UA", (data[0] & 1) != 0);
    tTransportChannelPtr channel(stream);
    transport_test::CountingSink sink;
    channel->SetClient(&sink);
    channel->Connect(target);
    lower->Report(nullptr, CS_CONNECTED);
    size_t step = size_t(data[1]) + 1;
    for (size_t at = 2; at < size; at += step) {
        size_t n = size - at < step ? size - at : step;
        lower->Receive(proxy, std::string(reinterpret_cast<const char*>(data + at), n));
        // Each close the channel made starts a new attempt, as a proxy's would.
        if (stream->GetState() == Proxy::HttpsProxyStream::ST_WAIT_CLOSE) lower->Report(nullptr, CS_CLOSED);
        if (stream->GetState() == Proxy::HttpsProxyStream::ST_IDLE && !channel->Connect(target)) break;
        if (stream->GetState() == Proxy::HttpsProxyStream::ST_IDLE) lower->Report(nullptr, CS_CONNECTED);
    }
    if (stream->GetState() > Proxy::HttpsProxyStream::ST_IDLE) std::abort();
    channel->SetClient(nullptr);
    return 0;
}
