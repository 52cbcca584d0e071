#pragma once
// Small builders for RTCP test datagrams.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace rtcptest {

inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

// One packet: header with count and type, then the body words/bytes; the
// length field is computed.
inline std::vector<uint8_t> Pkt(uint8_t count, uint8_t type, std::vector<uint8_t> body, bool padded = false) {
    std::vector<uint8_t> v = {static_cast<uint8_t>(0x80 | (padded ? 0x20 : 0) | count), type, 0, 0};
    v.insert(v.end(), body.begin(), body.end());
    uint16_t words = static_cast<uint16_t>(v.size() / 4 - 1);
    v[2] = static_cast<uint8_t>(words >> 8);
    v[3] = static_cast<uint8_t>(words);
    return v;
}

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> w) {
    std::vector<uint8_t> v;
    for (uint32_t x : w) Put32(v, x);
    return v;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

}  // namespace rtcptest
