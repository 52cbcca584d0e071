/*
 * Wraps one multi-session for a test: the constructor creates it with this object as callback
 * context, the helpers add channels and peers, and the destructor takes it all down. Library calls
 * come back through the static callbacks, which cast the context to this object and update its
 * counters and event list. The object must therefore stay at one address for as long as the
 * session lives.
 */
#pragma once
// A multi-session with counting malloc-backed allocation and recorded
// notifications, for the RTP library tests.

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/media/rtp/rtp_multisession.h"
#include "engine/media/rtp/rtp_session_records.h"

struct RtpTestSession {
    struct Event {
        int kind;
        uint32_t a = 0, b = 0;
        std::string text;
    };

    RTP_MultiSession* ms = nullptr;
    int liveBlocks = 0;
    // Negative never fails.
    int failAllocAfter = -1;  // fail the n-th allocation from now
    std::vector<Event> events;
    std::function<void(RTP_NewSourceRequest*)> onNewSource;
    RTP_PayloadMapEntry map[128];

    explicit RtpTestSession(bool withNotify = true, bool alwaysAsk = false) {
        // Marks all 128 entries unused first, so only the payload types set below are mapped.
        for (auto& e : map) e = {0, 0, 0, RTP_MAP_UNUSED};
        map[0] = {0x30003, 8000, 8000, 0};     // PCMU
        map[96] = {0x40004, 90000, 1000, 0};   // video, media clock in ms
        map[125] = {0x20001, 8000, 8000, RTP_MAP_FEC};
        RTP_MultiSessionParams p{};
        p.alloc = &Alloc;
        p.free = &Free;
        // Without the callback, events stays empty and onNewSource is not run.
        p.notify = withNotify ? &Notify : nullptr;
        p.user = this;
        p.options[1] = alwaysAsk ? 1 : 0;
        RTP_MultiSessionCreate(&ms, &p, this);
    }
    ~RtpTestSession() {
        // A leak check on liveBlocks has to happen while this object exists, so such a test
        // deletes the session itself and sets ms to null to skip this teardown.
        if (!ms) return;
        while (ms->firstChannel) RTP_MultiSessionDeleteChannel(ms->firstChannel);
        while (ms->firstPeer) RTP_MultiSessionDeletePeer(ms->firstPeer);
        RTP_MultiSessionDelete(ms);
    }

    RTP_ChannelParams ChannelParams(const char* cname = "me@host", uint32_t ssrc = 0) {
        RTP_ChannelParams c{};
        // An ssrc of 0 leaves the SSRC flag off, so the field is not presented as a chosen value.
        c.flags = RTP_CH_PAYLOAD_MAP | RTP_CH_CNAME | (ssrc ? RTP_CH_SSRC : 0);
        c.ssrc = ssrc;
        c.payloadMap = map;
        c.cname = cname;
        return c;
    }
    RTP_Channel* AddChannel(uint32_t ssrc = 0x11111111, const char* cname = "me@host", uint32_t now = 1000) {
        RTP_ChannelParams c = ChannelParams(cname, ssrc);
        RTP_Channel* ch = nullptr;
        int rc = RTP_MultiSessionAddChannel(ms, &ch, &c, nullptr, 0, now, this);
        return rc ? nullptr : ch;
    }
    static RTP_Address V4(uint32_t ip, uint16_t port) {
        RTP_Address a{};
        a.kind = RTP_ADDR_IPV4;
        a.port = port;
        a.addr.v4 = ip;
        return a;
    }
    RTP_Peer* AddPeer(const RTP_Address& rtp, const RTP_Address& rtcp, const char* cname = nullptr,
                      uint32_t extraFlags = 0) {
        RTP_PeerParams p{};
        p.flags = RTP_PEER_RTP_ADDR | RTP_PEER_RTCP_ADDR | RTP_PEER_PAYLOAD_MAP | extraFlags;
        p.rtpAddress = rtp;
        p.rtcpAddress = rtcp;
        p.payloadMap = map;
        if (cname) {
            p.flags |= RTP_PEER_CNAME;
            p.cname = cname;
        }
        RTP_Peer* peer = nullptr;
        int rc = RTP_MultiSessionAddPeer(ms, &peer, &p, nullptr, 0, this);
        return rc ? nullptr : peer;
    }
    int Count(int kind) const {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (auto& e : events) n += e.kind == kind;
        return n;
    }

    static void* Alloc(void* user, int, size_t size, size_t count) {
        auto* self = static_cast<RtpTestSession*>(user);
        // The counter stops at 0: set to 2, two calls succeed, then each later one returns null
        // until the test changes it.
        if (self->failAllocAfter == 0) return nullptr;
        if (self->failAllocAfter > 0) --self->failAllocAfter;
        ++self->liveBlocks;
        return std::calloc(count, size);
    }
    static void Free(void* user, int, size_t, size_t, void* p) {
        --static_cast<RtpTestSession*>(user)->liveBlocks;
        std::free(p);
    }
    static void Notify(void* ctx, int kind, void* data) {
        auto* self = static_cast<RtpTestSession*>(ctx);
        // Kinds not decoded below are still recorded, with a and b at 0 and empty text.
        Event e;
        e.kind = kind;
        if (kind == RTP_NOTIFY_SSRC_CHANGED) {
            e.a = static_cast<uint32_t*>(data)[0];
            e.b = static_cast<uint32_t*>(data)[1];
        } else if (kind == RTP_NOTIFY_NEW_OWN_SSRC) {
            e.a = static_cast<RTP_NewOwnSsrc*>(data)->ssrc;
        } else if (kind == RTP_NOTIFY_LOG) {
            e.text = static_cast<const char*>(data);
        } else if (kind == RTP_NOTIFY_NEW_SOURCE) {
            e.a = static_cast<RTP_NewSourceRequest*>(data)->ssrc;
            // The hook runs before the event is stored, so Count called inside it does not include
            // this request.
            if (self->onNewSource) self->onNewSource(static_cast<RTP_NewSourceRequest*>(data));
        }
        self->events.push_back(e);
    }
};
