#pragma once
// Media packets with their own storage and a sink that keeps copies, for the
// FEC encoder and decoder tests.

#include <cstring>
#include <memory>
#include <vector>

#include "engine/media/rtp/fec/fec_packet_sink.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace fectest {

// A descriptor that owns its bytes: fixed header, CSRCs, payload.
struct OwnedPacket {
    std::vector<uint8_t> bytes;
    RTP_PacketDesc d{};

    OwnedPacket() = default;
    OwnedPacket(const OwnedPacket& o) { *this = o; }
    OwnedPacket& operator=(const OwnedPacket& o) {
        bytes = o.bytes;
        d = o.d;
        Rebase(o);
        return *this;
    }
    void Rebase(const OwnedPacket& o) {
        uint8_t* base = bytes.data();
        const uint8_t* old = o.bytes.data();
        if (o.d.header) d.header = base + (o.d.header - old);
        if (o.d.payload) d.payload = base + (o.d.payload - old);
        d.paddingData = d.payload ? d.payload + d.payloadSize : nullptr;
        d.extData = nullptr;
    }
};

inline OwnedPacket Media(uint16_t seq, uint32_t payloadSize, uint8_t pt = 96, bool marker = false,
                         uint32_t ts = 0, uint8_t csrcs = 0, uint8_t fill = 0) {
    OwnedPacket p;
    p.bytes.assign(12 + 4u * csrcs + payloadSize, 0);
    p.bytes[0] = static_cast<uint8_t>(0x80 | csrcs);
    for (uint32_t i = 0; i < 4u * csrcs; ++i) p.bytes[12 + i] = static_cast<uint8_t>(0xC0 + i + seq);
    for (uint32_t i = 0; i < payloadSize; ++i) p.bytes[12 + 4u * csrcs + i] = static_cast<uint8_t>(fill + seq * 7 + i * 13);
    p.d.header = p.bytes.data();
    p.d.payload = p.bytes.data() + 12 + 4u * csrcs;
    p.d.payloadSize = payloadSize;
    p.d.paddingData = p.d.payload + payloadSize;
    p.d.packetSize = static_cast<uint32_t>(p.bytes.size());
    p.d.sequenceNumber = seq;
    p.d.payloadType = pt;
    p.d.marker = marker ? 1 : 0;
    p.d.csrcCount = csrcs;
    p.d.rtpTimestamp = p.d.mediaTimestamp = ts ? ts : 1000u + 160u * seq;
    p.d.arrivalTime = 5000u + seq;
    return p;
}

// Keeps a copy of every packet it is handed, with the call order.
struct Sink : tiFECPacketSink {
    std::vector<OwnedPacket> packets;
    std::vector<int> callIndex;  // which PushPacket call of the test each came from
    int call = 0;
    void PushPacket(RTP_PacketDesc* p, void*) override {
        OwnedPacket o;
        uint32_t hdr = p->isFec ? 24 : 12;
        o.bytes.assign(hdr + p->payloadSize, 0);
        o.d = *p;
        o.d.header = o.bytes.data();
        o.d.payload = o.bytes.data() + hdr;
        if (p->payloadSize) std::memcpy(o.d.payload, p->payload, p->payloadSize);
        o.d.paddingData = o.d.payload + p->payloadSize;
        packets.push_back(o);
        callIndex.push_back(call);
    }
};

}  // namespace fectest
