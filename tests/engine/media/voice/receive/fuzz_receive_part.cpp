// Arbitrary packets (codec type, marker, payload) and losses fed to a receive
// part over the codec table.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/voice/receive/receive_part.h"

namespace {

const uint64_t kTypes[] = {CT_G711_ULAW, CT_G711_ALAW, CT_G722_64, CT_G722_56, CT_G722_48, CT_G726_32,
                           CT_G726_16,   CT_G729,      CT_AMR_NB,  CT_AMR_WB,  CT_SPEEX_NB, CT_SPEEX_WB,
                           CT_OPUS,      CT_CN,        CT_ILBC,    CT_DTMF,    0x3ffff,    CT_VIDEO_VP8};

}  // namespace

// The low five bits pick the codec, 0x20 is the marker, 0x40 asks for a reset after the step and
// 0x80 makes the record a loss.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tReceivePart part(1, nullptr, tCodecTableDecoderFactory::Instance(), nullptr, 0);
    std::vector<int16_t> out(tiJitterReceivePart::kMaxSamples);
    size_t at = 0;
    int steps = 0;
    // Records: control byte, length byte, payload.
    while (at + 2 <= size && steps++ < 64) {
        const uint8_t control = data[at], length = data[at + 1];
        at += 2;
        // The loop condition keeps at within size, so the subtraction cannot wrap; a last record
        // cut short still runs with the bytes it has.
        const size_t n = length < size - at ? length : size - at;
        int kind = 0;
        // A loss takes just its two header bytes, so the next record starts right where this one's
        // payload would have been.
        if (control & 0x80) {
            part.Decode(nullptr, out.data(), 0, &kind);
        } else {
            // A copy of exactly n bytes lets a memory checker see a read past the payload, which
            // would otherwise land in the next record.
            std::vector<uint8_t> payload(data + at, data + at + n);
            RTP_PacketDesc d;
            std::memset(&d, 0, sizeof(d));
            // The table has 18 entries, so values 18 to 31 wrap: 31 picks entry 13.
            d.codecType = kTypes[(control & 0x1f) % (sizeof(kTypes) / sizeof(kTypes[0]))];
            d.marker = (control >> 5) & 1;
            d.payload = payload.empty() ? nullptr : payload.data();
            d.payloadSize = static_cast<uint32_t>(payload.size());
            part.Decode(&d, out.data(), 0, &kind);
            at += n;
        }
        if (control & 0x40) part.Reset();
        (void)part.FrameTicks();
        (void)part.FramesPerPacket();
    }
    return 0;
}
