#pragma once
// RTCP compound packing: records to one datagram, with the receiver report
// and CNAME that must precede packets that may not start a compound.

#include <cstdint>

#include "engine/media/rtp/rtcp/rtcp_packet.h"

enum { RTCP_PACKER_SEND_XR = 0x1 };

class tRtcpPacker {
public:
    tRtcpPacker() = default;
    virtual ~tRtcpPacker() {}

    // Records the next periodic report needs.
    int Count(RTP_Channel* channel, uint32_t* count) const;
    // Builds them (report, XR, BYE, SDES); *count: room on entry, records on return.
    int GetReadyPackets(RTP_Channel* channel, RTCP_PacketRecord* records, uint32_t* count, uint32_t now);

    uint8_t reducedSize = 0;
    uint8_t fullCompoundSent = 0;
    uint32_t flags = 0;
};

// *length: room on entry, bytes written on return.
int RTCP_Pack(RTP_Channel* channel, const RTCP_PacketRecord* records, uint32_t count, uint8_t* out, uint32_t* length,
              uint32_t now, uint8_t reducedSize, uint8_t* fullCompoundSent);

// Packs one record at out; *written gets its size. 0, 1, 15, 23 or 25.
int RTCP_PackRecord(RTP_Channel* channel, const RTCP_PacketRecord* record, uint8_t* out, uint32_t room,
                    uint32_t* written);

// Smallest exponent with bitrate <= 131071 x 2^e (e up to 63, so every
// 32-bit rate has an encoding), and the mantissa.
void RTCP_TmmbrEncodeBitrate(uint32_t bitrate, uint32_t* exponent, uint32_t* mantissa);
