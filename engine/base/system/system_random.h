#pragma once

// The system's cryptographic random source and the texts made from it.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Norvan {

// Fills the buffer from the kernel's source, else from OpenSSL's generator.
// False when neither gives bytes: the buffer is then zeroed. Never waits for
// ever: an interrupted call is tried again only a few times.
bool TrySystemRandomBytes(void* buffer, size_t length);

// For callers that cannot go on without random bytes: a failure of both
// sources ends the process with a message, never leaves predictable bytes.
void SystemRandomBytes(void* buffer, size_t length);
uint32_t SystemRandom32();
// length characters of lower-case hexadecimal.
std::string SystemRandomHex(size_t length);
// length characters of the Base64 alphabet.
std::string SystemRandomBase64Text(size_t length);

// Tests: stand-ins for getrandom(2) and RAND_bytes; null restores each.
using tKernelRandom = ssize_t (*)(void* buffer, size_t length, unsigned flags);
using tFallbackRandom = int (*)(unsigned char* buffer, int length);
void SetSystemRandomSources(tKernelRandom kernel, tFallbackRandom fallback);

}  // namespace Norvan
