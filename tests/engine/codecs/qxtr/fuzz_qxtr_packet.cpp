// Packet input as the decoder receives it: scan, then repack at every rate.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/codecs/qxtr/qxtr_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    QxtrPacketLayout layout;
    if (QxtrScanPacket(in.data(), in.size(), &layout) != 0)
        return 0;
    // endPos counts bits while size counts bytes, hence the factor of eight: a 10-byte packet may
    // end at bit 80 at the latest.
    if (layout.endPos > 8 * static_cast<int64_t>(size))
        abort();
    std::vector<uint8_t> out(size);
    // Only the packet's own rate and those below it are tried.
    for (int rate = 0; rate <= layout.header.params.rateIndex; ++rate) {
        const size_t n = QXTR_RepackPacket(out.data(), in.data(), in.size(), rate);
        if (n > size)
            abort();
        QxtrPacketLayout again;
        // A length of 0 means no packet was made; whatever else comes out must scan again.
        if (n > 0 && QxtrScanPacket(out.data(), n, &again) != 0)
            abort();
    }
    return 0;
}
