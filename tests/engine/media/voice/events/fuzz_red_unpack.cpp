// Received redundant payloads: parsed, split and handed on block by block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/voice/dtmf/dtmf_receiver.h"
#include "engine/media/voice/events/redundant.h"

namespace {
// Feeds arbitrary bytes to the redundant payload parser, to block delivery and to the event
// receiver, and traps when a block reaches outside the input or when parser and delivery disagree
// about whether the payload is valid.
struct Check : tiRedBlockHandler {
    const uint8_t* begin;
    const uint8_t* end;
    uint32_t blocks = 0;
    void OnBlock(uint8_t pt, const uint8_t* d, uint32_t n, uint32_t, void*, void*) override {
        if (pt & 0x80 || d < begin || d + n > end) __builtin_trap();
        volatile uint8_t sink = 0;
        // Reading every byte lets a memory checker catch a bad range, and the volatile sink keeps
        // the loop from being optimised away.
        for (uint32_t i = 0; i < n; ++i) sink = sink ^ d[i];
        ++blocks;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t n = static_cast<uint32_t>(size);
    tRedBlock r[40];
    // Without an array the parser only counts. Both calls must agree on whether there are any
    // blocks.
    const uint32_t count = Red_Parse(nullptr, 0, data, n);
    const uint32_t filled = Red_Parse(r, 40, data, n);
    if ((count == 0) != (filled == 0)) __builtin_trap();
    for (uint32_t i = 0; i < filled; ++i)
        if (r[i].data < data || r[i].data + r[i].length > data + size) __builtin_trap();
    Check c;
    c.begin = data;
    c.end = data + size;
    const bool ok = Red_Deliver(&c, data, n, 1000, nullptr, nullptr);
    if (ok != (count != 0)) __builtin_trap();
    if (ok && c.blocks > 32) __builtin_trap();
    // The same bytes as a telephone-event and as a redundant packet of a part.
    tDtmfReceiver rx(nullptr, 1, nullptr);
    RTP_PacketDesc p;
    std::memset(&p, 0, sizeof(p));
    p.payload = const_cast<uint8_t*>(data);
    p.payloadSize = n;
    p.codecType = CT_DTMF;
    rx.OnPacket(&p, 10);
    p.codecType = CT_REDUNDANT;
    rx.OnPacket(&p, 20);
    // 5000 is far beyond the packet times 10 and 20, so an event still open has long run out of
    // packets.
    rx.Poll(5000);
    return 0;
}
