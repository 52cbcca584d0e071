#pragma once
// RTP packets: header writing for sending, parsing and source binding for
// receiving, payload-type mapping, extended timestamps and NTP times.

#include <cstdint>

#include "engine/media/rtp/rtp_multisession.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

// desc->header and desc->packetSize give the datagram.
int RTP_MultiSessionUnpack(RTP_Channel* channel, RTP_PacketDesc* desc, const RTP_Address* from, uint32_t now);
// Writes the header in front of the payload already in place.
int RTP_MultiSessionPack(RTP_Channel* channel, RTP_PacketDesc* desc, uint32_t now, bool writeContributors);
int RTP_MultiSessionPrepareForSending(RTP_Channel* channel, RTP_PacketDesc* desc, uint32_t now);
int RTP_MultiSessionProcessAfterFEC(RTP_Channel* channel, RTP_PacketDesc* desc, uint32_t now);
