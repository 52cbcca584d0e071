#include "engine/media/rtp/packet/rtp_packet_list.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

struct RTP_PacketListNode {
    RTP_PacketListNode* prev;
    RTP_PacketListNode* next;
    RTP_PacketList* list;
    uint32_t blockSize;
    RTP_PacketDesc desc;
    // packet bytes follow
};

namespace {

constexpr uint32_t kNodeBytes = (sizeof(RTP_PacketListNode) + 15) & ~15u;

RTP_PacketListNode* NodeOf(const RTP_PacketDesc* d) {
    return reinterpret_cast<RTP_PacketListNode*>(reinterpret_cast<uintptr_t>(d) - offsetof(RTP_PacketListNode, desc));
}

uint32_t Offset(const RTP_PacketList* l, const RTP_PacketListNode* n) {
    return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(n) - l->arena);
}

uint32_t PacketBytes(const RTP_PacketDesc* d) {
    return RTP_PacketDesc_HeaderSize(d) + d->payloadSize + d->paddingSize;
}

}  // namespace

void RTP_PacketListInit(RTP_PacketList* l, uint32_t size) {
    std::memset(l, 0, sizeof(*l));
    if (!size) return;
    l->arena = static_cast<uint8_t*>(std::malloc(size));
    if (l->arena) l->arenaSize = size;
}

void RTP_PacketListFree(RTP_PacketList* l) {
    std::free(l->arena);
    std::memset(l, 0, sizeof(*l));
}

void RTP_PacketListClear(RTP_PacketList* l) {
    l->first = l->last = nullptr;
    l->count = 0;
}

RTP_PacketDesc* RTP_PacketListFirst(const RTP_PacketList* l) { return l->first ? &l->first->desc : nullptr; }
RTP_PacketDesc* RTP_PacketListLast(const RTP_PacketList* l) { return l->last ? &l->last->desc : nullptr; }
RTP_PacketDesc* RTP_PacketListNext(const RTP_PacketDesc* d) {
    RTP_PacketListNode* n = NodeOf(d)->next;
    return n ? &n->desc : nullptr;
}
RTP_PacketDesc* RTP_PacketListPrev(const RTP_PacketDesc* d) {
    RTP_PacketListNode* n = NodeOf(d)->prev;
    return n ? &n->desc : nullptr;
}

RTP_PacketDesc* RTP_PacketListAppendCopy(RTP_PacketList* l, const RTP_PacketDesc* d) {
    if (!l->arena || !d) return nullptr;
    uint64_t block = (static_cast<uint64_t>(PacketBytes(d)) + kNodeBytes + 15) & ~15ull;
    if (block > l->arenaSize) return nullptr;
    uint32_t at;
    if (!l->first) {
        at = 0;
    } else {
        uint32_t firstAt = Offset(l, l->first);
        uint32_t end = Offset(l, l->last) + l->last->blockSize;
        if (end >= firstAt && end + block <= l->arenaSize) at = end;        // after the last block
        else if (end >= firstAt && block <= firstAt) at = 0;                // wrapped to the start
        else if (end < firstAt && end + block <= firstAt) at = end;         // already wrapped
        else return nullptr;
    }
    auto* n = reinterpret_cast<RTP_PacketListNode*>(l->arena + at);
    std::memset(n, 0, sizeof(*n));
    n->list = l;
    n->blockSize = static_cast<uint32_t>(block);
    n->desc.header = l->arena + at + kNodeBytes;
    n->desc.packetSize = static_cast<uint32_t>(block - kNodeBytes);
    if (!RTP_PacketDesc_Copy(&n->desc, d, false)) return nullptr;
    n->prev = l->last;
    if (l->last) l->last->next = n; else l->first = n;
    l->last = n;
    ++l->count;
    return &n->desc;
}

void RTP_PacketListRemove(RTP_PacketList* l, RTP_PacketDesc* d) {
    if (!d) return;
    RTP_PacketListNode* n = NodeOf(d);
    if (n->list != l) return;
    if (n->prev) n->prev->next = n->next; else l->first = n->next;
    if (n->next) n->next->prev = n->prev; else l->last = n->prev;
    n->list = nullptr;
    --l->count;
}
