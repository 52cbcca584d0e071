#pragma once

// MD5 message digest.

#include <cstdint>

struct NorvanMD5Context {
    uint32_t state[4];
    uint32_t count[2];  // bit count, low half first
    unsigned char buffer[64];
};

void NorvanMD5Init(NorvanMD5Context* context);
void NorvanMD5Update(NorvanMD5Context* context, const void* data, uint32_t length);
// Writes the digest and clears the context.
void NorvanMD5Final(unsigned char digest[16], NorvanMD5Context* context);
// 32 lower-case hexadecimal digits and a NUL (33 bytes).
void NorvanMD5toString(const unsigned char digest[16], char* text);
