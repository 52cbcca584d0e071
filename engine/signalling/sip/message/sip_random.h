#pragma once

// Unpredictable values for Call-IDs, tags, branches and client nonces.

#include <cstdint>
#include <string>

namespace Norvan {

// Bytes from the system's cryptographic source.
void SipRandomBytes(void* out, size_t length);
uint32_t SipRandom32();
// length characters of lower-case hexadecimal.
std::string SipRandomHex(size_t length);

}  // namespace Norvan
