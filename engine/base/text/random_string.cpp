#include "engine/base/text/random_string.h"

#include <sys/time.h>

#include <cstdlib>
#include <mutex>

#include "engine/base/system/system_random.h"

namespace Norvan {

const char tRandomString::kAlphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uint32_t tRandomString::Step() {
    m_state = m_state * 214013u + 2531011u;
    return uint32_t(m_state);
}

unsigned tRandomString::GetRandom() { return (Step() >> 16) & 0x7FFF; }

bool tRandomString::GenerateString(char* buffer, size_t size) {
    if (!buffer || !size) return false;
    for (size_t i = 0; i + 1 < size; ++i) buffer[i] = kAlphabet[(Step() >> 16) & 0x3F];
    buffer[size - 1] = 0;
    return true;
}

uint32_t tRandomString::GenerateInt() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= ((Step() >> 16) & 0xFFu) << (8 * i);
    return v;
}

void tiRandomString::InitSingleTime() {
    static std::once_flag once;
    std::call_once(once, [] { srand(SystemRandom32()); });
}

tiRandomString* CreateNorvanRandomStringGenerator(const char* text, size_t length) {
    uint32_t h = 0;
    for (size_t i = 0; text && i < length; ++i) h = h * 5u + uint32_t(int32_t(static_cast<signed char>(text[i])));
    timeval tv;
    gettimeofday(&tv, nullptr);
    uint32_t ms = uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
    auto* g = new tRandomString;
    g->SetRandomSeed(h ^ ms);
    return g;
}

}  // namespace Norvan
