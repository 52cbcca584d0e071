// Feeds arbitrary proxy answers to the HTTP proxy channel in CONNECT mode
// with credentials, in pieces whose size the input chooses; the channel
// must end in a known state without reading outside its buffers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/proxy/http_proxy_stream.h"
#include "tests/engine/transport/fake_channel.h"

namespace {

struct Sink : Norvan::tiTransportClient {
    void OnTransportRead(Norvan::tTransportChannelPtr, const Norvan::tsSockAddress*, const void*,
                         unsigned long length) override {
        bytes += length;
    }
    void OnTransportConnect(Norvan::tTransportChannelPtr, const Norvan::tsSockAddress*, Norvan::teConnState) override {
        ++states;
    }
    size_t bytes = 0, states = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Norvan;
    if (size < 2) return 0;
    const tsSockAddress proxy(0x0A000002u, 3128), target(0x0A010203u, 443);
    Proxy::ProxyInfo info;
    info.type = Proxy::PT_HTTP;
    info.address = proxy;
    info.userName = "user";
    info.password = Proxy::SecretText(std::make_unique<Proxy::PlainSecretTextImpl>("pw"));
    auto* lower = new transport_test::FakeChannel;
    tTransportChannelPtr held(lower);
    auto* stream = new Proxy::HttpsProxyStream(nullptr, nullptr, held, info, "UA", (data[0] & 1) != 0);
    tTransportChannelPtr channel(stream);
    Sink sink;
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
