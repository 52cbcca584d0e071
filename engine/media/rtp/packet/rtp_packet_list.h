#pragma once
// Ordered list of packet copies kept in one arena used as a ring.

#include <cstdint>

#include "engine/media/rtp/packet/rtp_packet_desc.h"

struct RTP_PacketListNode;

struct RTP_PacketList {
    RTP_PacketListNode* first;
    RTP_PacketListNode* last;
    uint32_t count;
    uint32_t arenaSize;
    uint8_t* arena;
};

void RTP_PacketListInit(RTP_PacketList* list, uint32_t arenaSize);
void RTP_PacketListFree(RTP_PacketList* list);
void RTP_PacketListClear(RTP_PacketList* list);
RTP_PacketDesc* RTP_PacketListFirst(const RTP_PacketList* list);
RTP_PacketDesc* RTP_PacketListLast(const RTP_PacketList* list);
RTP_PacketDesc* RTP_PacketListNext(const RTP_PacketDesc* desc);
RTP_PacketDesc* RTP_PacketListPrev(const RTP_PacketDesc* desc);
// The copy's descriptor, or null when the arena has no room or the copy fails.
RTP_PacketDesc* RTP_PacketListAppendCopy(RTP_PacketList* list, const RTP_PacketDesc* desc);
void RTP_PacketListRemove(RTP_PacketList* list, RTP_PacketDesc* desc);
