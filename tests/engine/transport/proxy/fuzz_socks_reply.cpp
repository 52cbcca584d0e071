// Feeds arbitrary proxy answers to the SOCKS5 channel (with credentials,
// so every message kind is reached) in pieces whose size the input chooses.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/proxy/socks_proxy_stream.h"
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
    const tsSockAddress proxy(0x0A000002u, 1080), target(0x0A010203u, 443);
    Proxy::ProxyInfo info;
    info.type = Proxy::PT_SOCKS5;
    info.address = proxy;
    if (data[0] & 1) {
        info.userName = "user";
        info.password = Proxy::SecretText(std::make_unique<Proxy::PlainSecretTextImpl>("pw"));
    }
    auto* lower = new transport_test::FakeChannel;
    tTransportChannelPtr held(lower);
    auto* stream = new Proxy::SocksProxyStream(nullptr, nullptr, held, info, (data[0] & 2) != 0);
    tTransportChannelPtr channel(stream);
    Sink sink;
    channel->SetClient(&sink);
    if (data[0] & 4)
        channel->Bind(0);
    else
        channel->Connect(target);
    lower->Report(nullptr, CS_CONNECTED);
    size_t step = size_t(data[1]) + 1;
    for (size_t at = 2; at < size; at += step) {
        size_t n = size - at < step ? size - at : step;
        lower->Receive(proxy, std::string(reinterpret_cast<const char*>(data + at), n));
    }
    if (stream->GetState() > Proxy::SocksProxyStream::ST_IDLE) std::abort();
    channel->SetClient(nullptr);
    return 0;
}
