// The tunnel's download side: the line decoder and text functions on their
// own, then the whole input as a tunnel reply (plain or compressed) read by
// a channel over a fake lower channel.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/transport/tunnel/http_tunnel.h"
#include "engine/transport/tunnel/tunnel_text.h"
#include "tests/engine/transport/fake_channel.h"

using namespace Norvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') continue;
        Tunnel::DecodeTunnelLine(text.data() + start, i - start, out);
        start = i + 1;
    }
    Tunnel::Base64::decode(text);
    Tunnel::UrlDecodeString(text);
    Tunnel::getParameter(text, "sn");
    if (size == 0) return 0;

    static tsTransportHttpTunnelSettings settings = [] {
        tsTransportHttpTunnelSettings s;
        std::snprintf(s.url, sizeof s.url, "%s", "127.0.0.1/t");
        return s;
    }();
    tTransportFactoryPtr factory = CreateHttpTunnelFactory(nullptr, &settings, nullptr);
    kelvo::intrusive_ptr<transport_test::FakeChannel> lower(new transport_test::FakeChannel());
    bool datagram = data[0] & 1;
    tTransportChannelPtr channel = factory->CreateChannel(datagram ? "HttpUdpTunnel" : "HttpTcpTunnel", lower);
    if (datagram)
        channel->Bind(0);
    else
        channel->Connect(tsSockAddress(0x01020304u, 80));
    const tsSockAddress server(0x7F000001u, 80);
    lower->Report(&server, CS_CONNECTED);
    // The rest in pieces whose sizes the first byte chooses.
    size_t step = 1 + (data[0] >> 1) * 13;
    for (size_t i = 1; i < size; i += step)
        lower->Receive(server, text.substr(i, step));
    channel->Close();
    return 0;
}
