#pragma once

// Settings of the HTTP tunnel, held inside the transport object.

#include <cstdint>

namespace Norvan {

struct tsTransportHttpTunnelSettings {
    char url[1024] = {};
    int32_t port = 80;
    // No parameter sets it.
    uint8_t askGzip = 0;
    int32_t bufferSize = 100000;
    int32_t packetRate = 700;
};

}  // namespace Norvan
