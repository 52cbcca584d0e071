#pragma once

// The system's cryptographic random source and the texts made from it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Norvan {

// Fills the buffer from the kernel's source, else from OpenSSL's; aborts
// when neither gives bytes.
void SystemRandomBytes(void* buffer, size_t length);
uint32_t SystemRandom32();
// length characters of lower-case hexadecimal.
std::string SystemRandomHex(size_t length);
// length characters of the Base64 alphabet.
std::string SystemRandomBase64Text(size_t length);

}  // namespace Norvan
