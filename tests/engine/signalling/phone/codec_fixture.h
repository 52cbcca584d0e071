#pragma once

// A codec description with the fields the phone tests look at.

#include <cstring>

#include "engine/signalling/phone/signalling_engine.h"

namespace Norvan {

inline tsSignCodecDescription MakeCodec(int32_t type, const char* name, uint8_t pt) {
    tsSignCodecDescription c;
    c.mediaType = type;
    std::strncpy(c.name, name, sizeof c.name - 1);
    c.payloadType = pt;
    c.clockRate = type == 0 ? 8000 : 90000;
    return c;
}

}  // namespace Norvan
