#include "engine/base/system/system_random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace Norvan {

void SystemRandomBytes(void* buffer, size_t length) {
    auto* p = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = getrandom(p + done, length - done, 0);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (RAND_bytes(p + done, int(length - done)) != 1) std::abort();
            return;
        }
    }
}

uint32_t SystemRandom32() {
    uint32_t v;
    SystemRandomBytes(&v, sizeof v);
    return v;
}

std::string SystemRandomHex(size_t length) {
    static const char kHex[] = "0123456789abcdef";
    std::string bytes((length + 1) / 2, '\0');
    if (!bytes.empty()) SystemRandomBytes(&bytes[0], bytes.size());
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i / 2]);
        out += kHex[i % 2 ? b & 15 : b >> 4];
    }
    return out;
}

std::string SystemRandomBase64Text(size_t length) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(length, '\0');
    if (!out.empty()) SystemRandomBytes(&out[0], out.size());
    for (char& c : out) c = kAlphabet[static_cast<unsigned char>(c) & 63];
    return out;
}

}  // namespace Norvan
