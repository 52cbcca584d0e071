// The HTTP reply reader of the tunnel, framed and streaming, with the input
// split at a point its first byte chooses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/transport/tunnel/http_reply_reader.h"

using namespace Norvan::Tunnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* text = reinterpret_cast<const char*>(data) + 1;
    size_t length = size - 1;
    size_t split = length ? data[0] % (length + 1) : 0;
    for (bool streaming : {false, true}) {
        tHttpReplyReader reader(streaming);
        if (reader.Feed(text, split)) reader.Feed(text + split, length - split);
        tHttpReply reply;
        while (reader.Next(reply)) {
            reply.Header("Keep-Alive");
            reply.Header("Content-Encoding");
        }
        reader.TakeBody();
    }
    return 0;
}
