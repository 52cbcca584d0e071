/*
 * Turns a registration state number into its log text, with a fallback outside 0 to 4.
 */
#include "engine/signalling/phone/signalling_engine.h"

namespace Norvan {

const char* RegStateLogName(int32_t state) {
    static const char* const kNames[] = {"Reg starting", "Reg ok", "Reg none", "Reg fail", "P2p mode"};
    return state >= 0 && state <= 4 ? kNames[state] : "Reg unknown";
}

}  // namespace Norvan
