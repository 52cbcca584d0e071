#pragma once
// One channel with one bound peer, for the RTP benchmarks.

#include <cstdlib>

#include "engine/media/rtp/rtp_multisession.h"

namespace benchrtp {

inline void* Alloc(void*, int, size_t size, size_t count) { return std::calloc(count, size); }
inline void Free(void*, int, size_t, size_t, void* p) { std::free(p); }

struct Session {
    RTP_PayloadMapEntry map[128];
    RTP_MultiSession* ms = nullptr;
    RTP_Channel* ch = nullptr;
    RTP_Peer* peer = nullptr;
    RTP_Address from{};
    Session() {
        for (auto& e : map) e = {0, 0, 0, 1};
        map[0] = {0x30003, 8000, 8000, 0};
        RTP_MultiSessionParams p{};
        p.alloc = Alloc;
        p.free = Free;
        RTP_MultiSessionCreate(&ms, &p, nullptr);
        RTP_ChannelParams c{};
        c.flags = 0x1 | 0x2 | 0x10;
        c.ssrc = 0x11223344;
        c.payloadMap = map;
        c.cname = "bench@host";
        RTP_MultiSessionAddChannel(ms, &ch, &c, nullptr, 0, 1000, nullptr);
        from.kind = 1;
        from.port = 5004;
        from.addr.v4 = 0x7F000001;
        RTP_PeerParams pp{};
        pp.flags = 0x1 | 0x4 | 0x20;
        pp.rtpAddress = from;
        pp.rtcpAddress = from;
        pp.payloadMap = map;
        RTP_MultiSessionAddPeer(ms, &peer, &pp, nullptr, 0, nullptr);
        RTP_ResolveSource(ch, 0xCAFE0001, true, &from, nullptr, false, 1000, nullptr, nullptr);
    }
    ~Session() {
        RTP_MultiSessionDeletePeer(peer);
        RTP_MultiSessionDeleteChannel(ch);
        RTP_MultiSessionDelete(ms);
    }
};

}  // namespace benchrtp
