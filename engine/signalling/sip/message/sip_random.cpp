/*
 * Produces random numbers and identifier texts from the system's random source, and dotted IPv4
 * text. The pair text is 8 to 16 digits long, as %04x sets only a minimum width.
 */
#include "engine/signalling/sip/message/sip_random.h"

#include <cstdio>

#include "engine/base/system/system_random.h"

namespace Norvan {

uint32_t SipRandom32() { return SystemRandom32(); }

std::string SipRandomHex(size_t length) { return SystemRandomHex(length); }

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
