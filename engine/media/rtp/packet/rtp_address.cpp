/*
 * Renders a transport address as text, treating kind 0 as IPv4.
 */
#include "engine/media/rtp/packet/rtp_address.h"

#include <cstdio>
#include <cstring>

namespace {
uint32_t NormKind(uint32_t k) { return k == 0 ? RTP_ADDR_IPV4 : k; }
}  // namespace

bool RTP_AddressFormat(const RTP_Address& a, char* buf, size_t size) {
    if (!buf || size < 22) return false;
    buf[0] = 0;
    if (NormKind(a.kind) != RTP_ADDR_IPV4) return true;
    uint32_t v = a.addr.v4;
    std::snprintf(buf, size, "%hhu.%hhu.%hhu.%hhu:%hu", static_cast<unsigned char>(v >> 24),
                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                  static_cast<unsigned char>(v), a.port);
    return true;
}
