// FEC groups from the network: media and FEC packets cut from the input,
// their rows built and the lost packets rebuilt.
#include <cstring>
#include <memory>
#include <vector>

#include "engine/media/rtp/fec/fec_decoder.h"
#include "engine/media/rtp/fec/fec_format.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {

struct NullSink : tiFECPacketSink {
    uint32_t bytes = 0;
    void PushPacket(RTP_PacketDesc* p, void*) override {
        // Touch every rebuilt byte so that a row read past its end shows.
        for (uint32_t i = 0; i < p->payloadSize; ++i) bytes += p->payload[i];
    }
};

// Input: media count, FEC count, then packets as a 2-byte length and the bytes.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool Take(size_t n, const uint8_t** out) {
        if (n > left) return false;
        *out = p;
        p += n;
        left -= n;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65536) return 0;
    Reader in{data + 2, size - 2};
    const uint32_t mediaCount = data[0] % (FEC_MAX_DATA + 1), fecCount = 1 + data[1] % FEC_MAX_PARITY;
    std::vector<std::vector<uint8_t>> store;
    std::vector<RTP_PacketDesc> descs(mediaCount + fecCount);
    for (uint32_t i = 0; i < mediaCount + fecCount; ++i) {
        const uint8_t* len;
        const uint8_t* bytes;
        if (!in.Take(2, &len)) return 0;
        size_t n = (static_cast<size_t>(len[0]) << 8) | len[1];
        if (!in.Take(n, &bytes)) return 0;
        store.emplace_back(bytes, bytes + n);  // exactly sized, so overreads are caught
        std::vector<uint8_t>& b = store.back();
        RTP_PacketDesc& d = descs[i];
        std::memset(&d, 0, sizeof(d));
        if (i < mediaCount) {
            if (n < 12) return 0;
            uint32_t cc = b[0] & 0x0F;
            if (n < 12 + 4 * cc) return 0;
            d.header = b.data();
            d.csrcCount = static_cast<uint8_t>(cc);
            d.marker = b[1] >> 7;
            d.payloadType = b[1] & 0x7F;
            d.sequenceNumber = static_cast<uint16_t>((b[2] << 8) | b[3]);
            d.rtpTimestamp = (static_cast<uint32_t>(b[4]) << 24) | (b[5] << 16) | (b[6] << 8) | b[7];
            d.payload = b.data() + 12 + 4 * cc;
            d.payloadSize = static_cast<uint32_t>(n - 12 - 4 * cc);
            d.packetSize = static_cast<uint32_t>(n);
        } else {
            if (n < 24) return 0;
            d.header = b.data();
            d.packetSize = static_cast<uint32_t>(n);
            FEC_ReadHeader(b.data(), static_cast<uint32_t>(n), &d);
        }
    }
    std::vector<const RTP_PacketDesc*> media, fec;
    for (uint32_t i = 0; i < mediaCount; ++i) media.push_back(&descs[i]);
    for (uint32_t i = 0; i < fecCount; ++i) fec.push_back(&descs[mediaCount + i]);

    // The row builders on their own, with row lengths around the packet's.
    std::vector<uint8_t> row(FEC_MAX_ROW);
    for (const RTP_PacketDesc* m : media) {
        uint32_t want = FEC_ROW_HEADER + FEC_RowPayload(m);
        for (uint32_t L : {want - 1, want, want + 3})
            if (L <= FEC_MAX_ROW) FEC_BuildMediaRow(m, row.data(), L);
    }
    for (const RTP_PacketDesc* f : fec)
        for (uint32_t L : {1u, 5u, FEC_ROW_HEADER + f->payloadSize})
            if (L <= FEC_MAX_ROW) FEC_BuildParityRow(f, row.data(), L);

    tFECDecoder* dec = CreateFECDecoder();
    if (!dec) return 0;
    NullSink sink;
    dec->Recover(media.empty() ? nullptr : media.data(), mediaCount, fec.data(), fecCount, &sink, nullptr);
    dec->Release();
    return 0;
}
