#pragma once

// Caller-supplied ciphering of the "Crypt" layer.

namespace Norvan {

class tiTransportChannel;

// Transforms one buffer. The output memory belongs to the callback's owner
// and is read only until the call that uses it returns. True when output
// was produced.
typedef bool (*tCryptCallback)(tiTransportChannel* channel, tiTransportChannel* lower, int maxPacket,
                               const unsigned char* data, unsigned long length, const unsigned char** out,
                               unsigned long* outLength);

struct tsCustomCryptSettings {
    tCryptCallback send = nullptr;
    tCryptCallback receive = nullptr;
};

}  // namespace Norvan
