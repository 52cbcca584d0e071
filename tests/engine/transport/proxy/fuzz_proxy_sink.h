#pragma once

// What the proxy fuzz targets share: a client that only counts, and the
// proxy record with or without credentials.

#include <memory>

#include "engine/transport/proxy/proxy_info.h"

namespace transport_test {

struct CountingSink : Norvan::tiTransportClient {
    void OnTransportRead(Norvan::tTransportChannelPtr, const Norvan::tsSockAddress*, const void*,
                         unsigned long length) override {
        bytes += length;
    }
    void OnTransportConnect(Norvan::tTransportChannelPtr, const Norvan::tsSockAddress*, Norvan::teConnState) override {
        ++states;
    }
    size_t bytes = 0, states = 0;
};

inline Norvan::Proxy::ProxyInfo FuzzProxy(Norvan::Proxy::ProxyType type, uint16_t port, bool credentials) {
    Norvan::Proxy::ProxyInfo info;
    info.type = type;
    info.address = Norvan::tsSockAddress(0x0A000002u, port);
    if (credentials) {
        info.userName = "user";
        info.password = Norvan::Proxy::SecretText(std::make_unique<Norvan::Proxy::PlainSecretTextImpl>("pw"));
    }
    return info;
}

}  // namespace transport_test
