#pragma once
// Transport address of an RTP or RTCP sender.

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t RTP_ADDR_IPV4 = 1, RTP_ADDR_IPV6 = 2, RTP_ADDR_IPV6_ALT = 3;

struct RTP_Address {
    uint32_t kind;  // 0 or 1 IPv4, 2 and 3 IPv6
    uint16_t port;
    union {
        uint8_t v6[16];
        uint32_t v4;  // host order
    } addr;
};

// Kinds equal and at most 3, addresses equal, ports too when asked.
// Inline: every received packet checks its sender with it.
inline bool RTP_AddressMatch(const RTP_Address& a, const RTP_Address& b, bool comparePort) {
    uint32_t ka = a.kind == 0 ? RTP_ADDR_IPV4 : a.kind, kb = b.kind == 0 ? RTP_ADDR_IPV4 : b.kind;
    if (ka != kb || ka > 3) return false;
    if (ka == RTP_ADDR_IPV4) {
        if (a.addr.v4 != b.addr.v4) return false;
    } else if (std::memcmp(a.addr.v6, b.addr.v6, 16) != 0) {
        return false;
    }
    return !comparePort || a.port == b.port;
}
// "a.b.c.d:port" for IPv4, "" for IPv6; false when the buffer is under 22 chars.
bool RTP_AddressFormat(const RTP_Address& a, char* buf, size_t size);
