// Fingerprint texts as a peer sends them: parsed into 32 bytes or refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/media/manager/media_dtls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> bytes;
    bool ok = Norvan::ParseSha256Fingerprint(text.c_str(), bytes);
    if (ok != (bytes.size() == 32)) __builtin_trap();
    return 0;
}
