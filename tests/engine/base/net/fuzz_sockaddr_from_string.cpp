// Address texts come from signalling and settings: parse anything, and
// whatever parses must print and parse back to the same record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/net/net_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int family = data[0] % 3 == 0 ? 0 : (data[0] % 3 == 1 ? AF_INET : AF_INET6);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    SockAddr_tAddress a;
    if (!SockAddr_FromString(text.c_str(), &a, family)) return 0;
    char printed[128];
    if (!SockAddr_ToString(&a, printed, sizeof(printed))) abort();
    SockAddr_tAddress b;
    if (!SockAddr_FromString(printed, &b, SockAddr_GetFamily(&a))) abort();
    if (!SockAddr_IsEqual(&a, &b)) abort();
    char small[4];
    SockAddr_ToString(&a, small, sizeof(small));
    return 0;
}
