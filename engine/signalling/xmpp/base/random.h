#pragma once

// Random helpers of the Jingle layer. Identifiers come from the system's
// cryptographic random source; GetRandom is a seeded generator for checks.

#include <cstdint>
#include <string>

namespace jingle {

int GetRandom();
uint64_t GetRandomSeed();
void SetRandomSeed(uint64_t seed);
void InitRandom(const char* bytes, int length);
std::string CreateRandomString(int length);
uint32_t CreateRandomId();
bool IsBase64Char(char c);
bool IsBase64Encoded(const std::string& text);

// A fresh identifier of 16 lower-case hexadecimal digits.
std::string SecureRandomHexId();

}  // namespace jingle
