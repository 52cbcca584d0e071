#include "engine/base/text/random_alnum.h"

#include "engine/base/system/system_random.h"

namespace Norvan {

namespace {
const char AllChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
}

std::string GenerateRandomAlphaNumericString(unsigned length) {
    std::string out(length, '0');
    if (length) SystemRandomBytes(&out[0], length);
    for (char& c : out) c = AllChars[static_cast<unsigned char>(c) % 62];
    return out;
}

std::string GenerateGUID() {
    unsigned char bytes[16];
    SystemRandomBytes(bytes, sizeof bytes);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace Norvan
