#pragma once
// Rebuilds the lost media packets of one FEC group from its received media
// and FEC packets.

#include <cstdint>

#include "engine/media/rtp/fec/fec_format.h"
#include "engine/media/rtp/fec/fec_packet_sink.h"

class tFECDecoder {
public:
    virtual void Release();
    virtual void Idle() {}
    // Packets rebuilt and handed to the sink.
    virtual uint32_t Recover(const RTP_PacketDesc* const* media, uint32_t mediaCount, const RTP_PacketDesc* const* fec,
                             uint32_t fecCount, tiFECPacketSink* sink, void* context);
    virtual uint32_t GetPacketCount() const { return tFECParams::GetPacketCount(params_); }
    virtual ~tFECDecoder() = default;

private:
    friend tFECDecoder* CreateFECDecoder();
    tFECDecoder() = default;
    tFECParams params_{0, 0, 0};
};

tFECDecoder* CreateFECDecoder();
