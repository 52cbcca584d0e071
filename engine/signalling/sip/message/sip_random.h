#pragma once

// Unpredictable values for Call-IDs, tags, branches and client nonces.

#include <cstdint>
#include <string>

namespace Norvan {

// From the system's cryptographic source.
uint32_t SipRandom32();
// length characters of lower-case hexadecimal.
std::string SipRandomHex(size_t length);
// "%04x%04x" of two random numbers below 2^31: tags and Call-IDs.
std::string SipRandomPair();
// Dotted text of an IPv4 address in host byte order.
std::string SipIpText(uint32_t ip);

}  // namespace Norvan
