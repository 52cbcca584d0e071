#include "engine/signalling/sip/message/sip_random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace Norvan {

void SipRandomBytes(void* out, size_t length) {
    auto* p = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < length) {
        ssize_t n = getrandom(p + done, length - done, 0);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            if (RAND_bytes(p + done, int(length - done)) != 1) std::abort();
            return;
        }
    }
}

uint32_t SipRandom32() {
    uint32_t v;
    SipRandomBytes(&v, sizeof v);
    return v;
}

std::string SipRandomHex(size_t length) {
    static const char kHex[] = "0123456789abcdef";
    std::string bytes((length + 1) / 2, '\0');
    SipRandomBytes(&bytes[0], bytes.size());
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i / 2]);
        out += kHex[i % 2 ? b & 15 : b >> 4];
    }
    return out;
}

std::string SipRandomPair() {
    char text[24];
    std::snprintf(text, sizeof text, "%04x%04x", SipRandom32() & 0x7FFFFFFFu, SipRandom32() & 0x7FFFFFFFu);
    return text;
}

std::string SipIpText(uint32_t ip) {
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
    return text;
}

}  // namespace Norvan
