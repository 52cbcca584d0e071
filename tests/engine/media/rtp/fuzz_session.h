/*
 * Sets up and tears down one ready-to-use RTP session, so a fuzz target only has to hand its bytes
 * to the channel together with the sender address held here. Channel and peer share one payload
 * map, which lives as long as the session object.
 */
#pragma once
// A small multi-session for the fuzz targets: one channel, one peer at the
// sender's address, plain malloc allocation.

#include <cstdlib>

#include "engine/media/rtp/rtp_multisession.h"

namespace fuzzrtp {

inline void* Alloc(void*, int, size_t size, size_t count) { return std::calloc(count, size); }
inline void Free(void*, int, size_t, size_t, void* p) { std::free(p); }
inline void Notify(void*, int, void*) {}

struct Session {
    RTP_PayloadMapEntry map[128];
    RTP_MultiSession* ms = nullptr;
    RTP_Channel* ch = nullptr;
    RTP_Peer* peer = nullptr;
    RTP_Address from{};

    Session() {
        // Maps all 128 types before three of them get flags. The packet target rebuilds the codec
        // as 0x30000 + payload type when it sends a copy back, so both formulas must agree.
        for (int i = 0; i < 128; ++i) map[i] = {static_cast<uint64_t>(0x30000 + i), 8000, 16000, 0};
        map[125].flags = 0x4;  // FEC
        map[126].flags = 0x2;  // no statistics
        map[127].flags = 0x1;  // unused
        RTP_MultiSessionParams p{};
        p.alloc = Alloc;
        p.free = Free;
        p.notify = Notify;
        RTP_MultiSessionCreate(&ms, &p, nullptr);
        RTP_ChannelParams c{};
        c.flags = 0x1 | 0x2 | 0x10;
        c.ssrc = 0x11223344;
        c.payloadMap = map;
        c.cname = "fuzz";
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
    }
    ~Session() {
        // Peer and channel go first, while the multi-session they were added to still exists.
        RTP_MultiSessionDeletePeer(peer);
        RTP_MultiSessionDeleteChannel(ch);
        RTP_MultiSessionDelete(ms);
    }
};

}  // namespace fuzzrtp
