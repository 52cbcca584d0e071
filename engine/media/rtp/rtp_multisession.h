#pragma once
// RTP multi-session: local channels, remote peers and the sources that link
// them, with caller-supplied memory management and one event callback.
// No global state, no threads, no locks: callers serialise all calls.

#include <cstddef>
#include <cstdint>

#include "engine/media/rtp/packet/rtp_address.h"
#include "engine/media/rtp/rtp_result.h"

struct RTP_MultiSession;
struct RTP_Channel;
struct RTP_Peer;
struct RTP_Source;
struct RTP_PacketDesc;

// A channel or a peer (the "source" of a packet or a report).
typedef void* RTP_Handle;

enum RTP_AllocKind {
    RTP_ALLOC_SESSION = 0,
    RTP_ALLOC_CHANNEL = 1,
    RTP_ALLOC_PEER = 2,
    RTP_ALLOC_SOURCE = 3,
    RTP_ALLOC_TRACKER = 4,
    RTP_ALLOC_DELETED_SSRC = 5,
};

enum RTP_NotifyKind {
    RTP_NOTIFY_NEW_SOURCE = 0,     // RTP_NewSourceRequest*
    RTP_NOTIFY_SSRC_CHANGED = 1,   // uint32_t[2]: old, new
    RTP_NOTIFY_FILL_XR = 2,        // RTP_XrFillRequest*
    RTP_NOTIFY_NEW_OWN_SSRC = 3,   // RTP_NewOwnSsrc*
    RTP_NOTIFY_LOG = 4,            // const char*
};

enum RTP_PayloadMapFlags {
    RTP_MAP_UNUSED = 0x1,
    RTP_MAP_NO_STATS = 0x2,
    RTP_MAP_FEC = 0x4,
};

enum { RTP_PAYLOAD_TYPES = 128, RTP_NO_PAYLOAD_TYPE = 128 };

struct RTP_PayloadMapEntry {
    uint64_t codecType;  // payload handler; 0 = none
    uint32_t rtpClockRate;
    uint32_t mediaClockRate;
    uint32_t flags;  // RTP_PayloadMapFlags
};

typedef void* (*RTP_AllocFn)(void* user, int kind, size_t size, size_t count);
typedef void (*RTP_FreeFn)(void* user, int kind, size_t size, size_t count, void* ptr);
typedef void (*RTP_NotifyFn)(void* context, int kind, void* data);
typedef bool (*RTP_AcceptForStatisticsFn)(void* context, RTP_Channel* channel, const RTP_PacketDesc* desc,
                                          const RTP_Address* from, uint32_t mapFlags);

struct RTP_MultiSessionParams {
    RTP_AllocFn alloc;
    RTP_FreeFn free;
    RTP_NotifyFn notify;  // may be null
    RTP_AcceptForStatisticsFn acceptForStatistics;  // null: always
    void* user;
    uint8_t options[8];  // [1] != 0: always ask about a new SSRC
};

enum RTP_ChannelFlags {
    RTP_CH_PAYLOAD_MAP = 0x1,
    RTP_CH_SSRC = 0x2,
    RTP_CH_CNAME = 0x10,
    RTP_CH_NAME = 0x20,
    RTP_CH_EMAIL = 0x40,
    RTP_CH_PHONE = 0x80,
    RTP_CH_LOC = 0x100,
    RTP_CH_TOOL = 0x200,
    RTP_CH_NOTE = 0x400,
    RTP_CH_PRIV = 0x800,
};

struct RTP_ChannelParams {
    uint32_t flags;
    uint32_t ssrc;
    const RTP_PayloadMapEntry* payloadMap;  // 128 entries, the send map
    const char* cname;
    const char* name;
    const char* email;
    const char* phone;
    const char* loc;
    const char* tool;
    const char* note;
    const char* privPrefix;
    const char* privValue;
};

enum RTP_PeerFlags {
    RTP_PEER_RTP_ADDR = 0x01,
    RTP_PEER_RTP_EXACT = 0x02,
    RTP_PEER_RTCP_ADDR = 0x04,
    RTP_PEER_RTCP_EXACT = 0x08,
    RTP_PEER_CNAME = 0x10,
    RTP_PEER_PAYLOAD_MAP = 0x20,
};

struct RTP_PeerParams {
    uint32_t flags;
    RTP_Address rtpAddress;
    RTP_Address rtcpAddress;
    const RTP_PayloadMapEntry* payloadMap;  // 128 entries, the receive map
    const char* cname;
};

struct RTP_PeerCandidate {
    RTP_Peer* peer;
    RTP_PeerCandidate* next;
};

struct RTP_NewSourceRequest {
    uint32_t candidateCount;
    RTP_PeerCandidate* candidates;
    RTP_Peer* chosenPeer;  // filled by the application
    uint8_t fromRtp;
    uint8_t hasCname;
    uint8_t contributor;
    RTP_Address address;
    uint32_t ssrc;
    char cname[256];
};

struct RTP_NewOwnSsrc {
    RTP_Channel* channel;
    uint32_t ssrc;
};

// Decides whether a candidate own SSRC is acceptable.
class RTP_SsrcChecker {
public:
    virtual ~RTP_SsrcChecker() = default;
    virtual bool Accept(uint32_t ssrc) = 0;
};

int RTP_MultiSessionCreate(RTP_MultiSession** out, const RTP_MultiSessionParams* params, void* userContext);
int RTP_MultiSessionDelete(RTP_MultiSession* session);

int RTP_MultiSessionAddChannel(RTP_MultiSession* session, RTP_Channel** out, const RTP_ChannelParams* params,
                               RTP_Peer* const* peers, uint32_t peerCount, uint32_t now, void* userContext);
int RTP_MultiSessionDeleteChannel(RTP_Channel* channel);
int RTP_MultiSessionGetChannelParams(const RTP_Channel* channel, RTP_ChannelParams* out);
int RTP_MultiSessionSetChannelParams(RTP_Channel* channel, const RTP_ChannelParams* params);
int RTP_MultiSessionGetCurrentChannelSSRC(const RTP_Channel* channel, uint32_t* out);

int RTP_MultiSessionAddPeer(RTP_MultiSession* session, RTP_Peer** out, const RTP_PeerParams* params,
                            RTP_Channel* const* channels, uint32_t channelCount, void* userContext);
int RTP_MultiSessionDeletePeer(RTP_Peer* peer);
int RTP_MultiSessionUnlinkPeer(RTP_Peer* peer);
int RTP_MultiSessionGetPeerParams(const RTP_Peer* peer, RTP_PeerParams* out);
int RTP_MultiSessionSetPeerParams(RTP_Peer* peer, const RTP_PeerParams* params);

// The user context of a channel or a peer.
int RTP_MultiSessionGetUserContext(const RTP_Channel* channel, void** out);
int RTP_MultiSessionGetUserContext(const RTP_Peer* peer, void** out);

uint32_t RTP_MultiSessionRandom32(RTP_MultiSession* session);
uint16_t RTP_MultiSessionRandom16(RTP_MultiSession* session);
uint32_t RTP_MultiSessionHash(const void* data, size_t size);

// Draws a new own SSRC for a channel (does not install it).
int RTP_GenerateSSRC(RTP_Channel* channel, uint32_t* out, RTP_SsrcChecker* const* checkers, size_t checkerCount);

// Binds an SSRC seen in a packet to a source of the channel.
// *isNew is set when the call made a new binding.
int RTP_ResolveSource(RTP_Channel* channel, uint32_t ssrc, bool fromRtp, const RTP_Address* from,
                      const char* cname, bool contributor, uint32_t now, RTP_Source** out, bool* isNew);
