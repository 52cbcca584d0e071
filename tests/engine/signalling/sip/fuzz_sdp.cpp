// Parses a session description and prints it back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/signalling/sip/sdp/sdp.h"

using namespace Norvan;

// Works on a writable copy of the input; a session that parses is printed into 64 and then 16384
// bytes, and a successful second print is parsed again over the length it reported.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> copy(data, data + size);
    tNorvanSdp_session* s = nullptr;
    if (sdp_parse_session(&s, copy.data(), copy.size()) != 0) return 0;
    char small[64], big[16384];
    size_t length = sizeof small;
    sdp_print_session(s, small, &length);
    length = sizeof big;
    if (sdp_print_session(s, big, &length) == 0) {
        tNorvanSdp_session* again = nullptr;
        if (sdp_parse_session(&again, big, length) == 0) sdp_delete(again);
    }
    sdp_delete(s);
    return 0;
}
