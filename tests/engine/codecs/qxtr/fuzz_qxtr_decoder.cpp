// Packet input of the QX-TR decoder: whole packets decoded frame by frame,
// the same bytes as the later packet of a recovery, and raw frame bits
// decoded in every mode.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/codecs/qxtr/qxtr_redundancy.h"

namespace {

void* Tables() { return QxtrSharedTables(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<unsigned char> instance(kQxtrInstanceAllocBytes);
    QXTR_InitState(instance.data(), Tables());
    std::vector<uint8_t> in(data, data + size);
    std::vector<int16_t> pcm(4 * kQxtrFrameSamples);
    const size_t samples = QxtrDecodePacket(instance.data(), pcm.data(), in.data(), in.size());
    if (samples > pcm.size())
        abort();
    const uint8_t* packets[3] = {nullptr, in.data(), nullptr};
    const size_t lengths[3] = {0, in.size(), 0};
    if (QxtrDecodeRecovered(instance.data(), pcm.data(), packets, lengths, 3) > pcm.size())
        abort();
    if (size >= 2) {
        // Frame bits padded to the largest frame, as the decoder never reads
        // further than the size its first group gives.
        std::vector<uint8_t> frame(kQxtrMaxFrameBytes + 16, 0);
        std::memcpy(frame.data(), data + 2, std::min(size - 2, frame.size()));
        QxtrFrameParams p{data[0] % 6, (data[0] >> 3) % 6, int16_t(data[1] & 1)};
        QxtrBitCursor r{frame.data(), 0};
        QxtrFrameSizes sizes;
        if (QXTR_ReadFrameParams(&p, &r, &sizes) != 0 || sizes.v[QxtrFrameSizes::kTotal] > 8 * kQxtrMaxFrameBytes)
            abort();
        QxtrDecodeControl c{0, (data[1] >> 1) % 8};
        if (QXTR_DecodeFrame(instance.data(), pcm.data(), &p, &c, &r) != 0)
            abort();
    }
    return 0;
}
