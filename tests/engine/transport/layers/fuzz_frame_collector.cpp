// Feeds arbitrary bytes to a frame collector in pieces whose sizes the
// input also chooses; every frame delivered must fit the frame limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/layers/frame_collector.h"

static volatile unsigned char g_sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Norvan::tDataCollector collector;
    unsigned step = unsigned(data[0]) + 1;
    const unsigned char* p = data + 1;
    size_t left = size - 1;
    while (left) {
        unsigned piece = left < step ? unsigned(left) : step;
        const unsigned char* q = p;
        unsigned rest = piece;
        while (rest) {
            unsigned used = collector.Collect(q, rest);
            if (!used) break;
            if (used > rest || collector.PayloadSize() + 4 > Norvan::tDataCollector::kMaxFrame) std::abort();
            // Touch the whole payload so that the sanitizer checks its bounds.
            unsigned char sum = 0;
            for (unsigned i = 0; i < collector.PayloadSize(); ++i) sum ^= collector.Payload()[i];
            g_sink = sum;
            q += used;
            rest -= used;
        }
        p += piece;
        left -= piece;
    }
    return 0;
}
