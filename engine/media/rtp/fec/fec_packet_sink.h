#pragma once
// Where FEC packets leave the encoder and rebuilt packets leave the decoder.
// The descriptor is valid only during the call; the sink copies what it keeps.

struct RTP_PacketDesc;

class tiFECPacketSink {
public:
    virtual void PushPacket(RTP_PacketDesc* packet, void* context) = 0;

protected:
    virtual ~tiFECPacketSink() = default;
};
