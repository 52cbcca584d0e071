#pragma once
// Compound RTCP: the datagram check, parsing into packet records and the
// resolution of every SSRC to the channel, a peer or nothing.

#include <cstdint>

#include "engine/media/rtp/rtcp/rtcp_packet.h"

// 0 and the packet count, or 1, 30, 31, 32, 33.
int RTCP_MultiSessionCalcPacketsInBuffer(const uint8_t* data, uint32_t length, uint32_t* count);

// Parses one packet (common header included) into a record without
// resolving anything; 0, 15 or 23.
int RTCP_ParsePacket(const uint8_t* packet, uint32_t length, RTCP_PacketRecord* record);

// *count: records available on entry, records produced on return.
int RTCP_MultiSessionUnpack(RTP_Channel* channel, const uint8_t* data, uint32_t length, RTCP_PacketRecord* records,
                            uint32_t* count, const RTP_Address* from, uint32_t now);
