#pragma once
// Groups consecutive media packets of one stream and makes the FEC packets of
// every group, optionally spreading a group's later FEC packets over the next.

#include <cstdint>

#include "engine/media/rtp/fec/fec_format.h"
#include "engine/media/rtp/fec/fec_packet_sink.h"
#include "engine/media/rtp/fec/reed_solomon.h"
#include "engine/media/rtp/packet/rtp_packet_list.h"

class tFECEncoder {
public:
    virtual void Release();
    virtual tFECParams GetParams() const { return params_; }
    // False, nothing changed, when m > 8 or n > 15.
    virtual bool SetParams(const tFECParams& params);
    virtual void Reset();
    // False only when the packet could not be stored.
    virtual bool PushPacket(const RTP_PacketDesc* packet, tiFECPacketSink* sink, void* context);
    virtual ~tFECEncoder();

    uint32_t PendingCount() const { return pending_.count; }

private:
    friend tFECEncoder* CreateFECEncoder();
    tFECEncoder();
    void MakeGroupFec(tiFECPacketSink* sink, void* context);

    tFECParams params_{4, 1, 0};
    uint16_t fecSequence_ = 1;
    uint32_t largestRowPayload_ = 0;
    RTP_PacketList group_;
    RTP_PacketList pending_;
    uint32_t blockN_ = 5, blockM_ = 1, rowLength_ = 0;
    tRSBlockEncoder block_;
};

enum { FEC_GROUP_ARENA = 63360, FEC_PENDING_ARENA = 33792 };

// Null when it cannot be allocated. Starts at 4+1, not interleaved.
tFECEncoder* CreateFECEncoder();
