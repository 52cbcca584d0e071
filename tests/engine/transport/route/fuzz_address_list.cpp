// Feeds arbitrary text to the transport's address-list settings: stored and
// read back unchanged when it fits, and cut into entries whose count follows
// the separators. Host names resolve only in dotted form here, so the run
// never waits on a name server.

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/transport/route/transport_params.h"

namespace {

bool DottedOnly(const char* host, unsigned long& ip) {
    in_addr a;
    if (inet_pton(AF_INET, host, &a) != 1) return false;
    ip = ntohl(a.s_addr);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const keys[] = {"proxy.http.servers", "proxy.socks.servers", "sockets.localIps",
                                       "stun.servers", "tcprelay.servers", "udprelay.servers"};
    const char* key = keys[data[0] % 6];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string value(text.c_str());  // what a C caller can pass
    Norvan::tTransportParams params;
    bool stored = params.Set(key, value.c_str());
    if (stored != (value.size() <= Norvan::tTransportParams::kListCapacity)) std::abort();
    if (stored) {
        std::vector<char> back(value.size() + 1);
        if (!params.Get(key, back.data(), back.size()) || value != back.data()) std::abort();
        if (value.size() && params.Get(key, back.data(), value.size())) std::abort();
    }
    std::vector<Norvan::tsSockAddress> list = Norvan::ParseAddressList(text, 3478, DottedOnly);
    size_t separators = 0;
    for (char c : text) separators += std::strchr("\t\n ,;|", c) && c;
    if (list.size() != separators + 1) std::abort();
    for (const Norvan::tsSockAddress& a : list)
        if (a.address >> 32) std::abort();
    return 0;
}
