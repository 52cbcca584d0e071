/*
 * Keeps the channels and peers of a multi-session in two linked lists, with one source record for
 * each linked pair of channel and peer, and binds incoming SSRCs to those sources. Adding a
 * channel or peer creates its sources unbound. RTP_ResolveSource then checks a packet's SSRC
 * against our own, the bound sources and the recently deleted ones, and finally picks a peer by
 * address, CNAME or the session's handler. Records come from the session's alloc and free
 * callbacks, and results that the application must know go out through RTP_Notify. Channels and
 * peers have to be deleted before the session.
 */
#include "engine/media/rtp/rtp_multisession.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "engine/base/system/system_random.h"
#include "engine/media/rtp/rtp_session_records.h"

namespace {

// Zeroes the record, so links, flags and counters start out null or 0; the callers rely on that
// and set only what differs. No constructor runs.
template <typename T>
T* Alloc(RTP_MultiSession* s, int kind) {
    void* p = s->params.alloc(s->params.user, kind, sizeof(T), 1);
    if (!p) return nullptr;
    std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

// Kind and size must be the ones passed to Alloc, as both go to the callback again.
template <typename T>
void Free(RTP_MultiSession* s, int kind, T* p) {
    if (p) s->params.free(s->params.user, kind, sizeof(T), 1, p);
}

// Orders sources by the address of their peer, which makes the peer the key within a channel. The
// casts require node to be the first member of RTP_Source.
int CompareSourceByPeer(const RTP_TreeNode* existing, const RTP_TreeNode* node) {
    auto a = reinterpret_cast<uintptr_t>(reinterpret_cast<const RTP_Source*>(existing)->peer);
    auto b = reinterpret_cast<uintptr_t>(reinterpret_cast<const RTP_Source*>(node)->peer);
    return b < a ? 1 : (b == a ? 0 : -1);
}

void FreeTrackers(RTP_Source* src) {
    while (src->trackers) {
        RTP_TimestampTracker* t = src->trackers;
        src->trackers = t->next;
        Free(src->session, RTP_ALLOC_TRACKER, t);
    }
}

void UnlinkAndFreeSource(RTP_Channel* ch, RTP_Source* src) {
    // The resume pointers move on to the next source, so that they do not point at freed memory;
    // at the end of the list they become null.
    if (ch->reportResume == src) ch->reportResume = src->next;
    if (ch->xrResume == src) ch->xrResume = src->next;
    if (ch->lastRtpSource == src) ch->lastRtpSource = nullptr;
    RTP_TreeRemove(&ch->sourceIndex, &src->node);
    if (src->prev) src->prev->next = src->next; else ch->firstSource = src->next;
    if (src->next) src->next->prev = src->prev; else ch->lastSource = src->prev;
    FreeTrackers(src);
    Free(ch->session, RTP_ALLOC_SOURCE, src);
}

// Creates and links the source of (channel, peer); false when out of memory.
bool LinkSource(RTP_Channel* ch, RTP_Peer* peer) {
    RTP_Source* src = Alloc<RTP_Source>(ch->session, RTP_ALLOC_SOURCE);
    if (!src) return false;
    src->session = ch->session;
    src->peer = peer;
    // The tree refuses a second source for the same peer, so linking a pair twice is harmless and
    // counts as success.
    if (!RTP_TreeInsert(&ch->sourceIndex, &src->node)) {
        Free(ch->session, RTP_ALLOC_SOURCE, src);
        return true;  // already linked
    }
    src->prev = ch->lastSource;
    if (ch->lastSource) ch->lastSource->next = src; else ch->firstSource = src;
    ch->lastSource = src;
    // Has to come last: the reset reads the peer's parameters and carries over the node and the
    // list links set above.
    RTP_ResetSource(src);
    return true;
}

bool StringOk(const char* s) { return s && std::strlen(s) < 256; }

int ValidateChannelParams(const RTP_ChannelParams* p) {
    if ((p->flags & RTP_CH_PAYLOAD_MAP) && !RTP_PayloadMapValid(p->payloadMap)) return RTP_ERR_INVALID_ARGUMENT;
    // The order of the items must match the consecutive flag bits that start at RTP_CH_CNAME,
    // since item i is tested with RTP_CH_CNAME << i.
    const char* items[] = {p->cname, p->name, p->email, p->phone, p->loc, p->tool, p->note};
    for (int i = 0; i < 7; ++i)
        if ((p->flags & (RTP_CH_CNAME << i)) && !StringOk(items[i])) return RTP_ERR_INVALID_ARGUMENT;
    if (p->flags & RTP_CH_PRIV) {
        if (!p->privPrefix && !p->privValue) return RTP_ERR_INVALID_ARGUMENT;
        size_t n = p->privPrefix ? std::strlen(p->privPrefix) : 0;
        size_t m = p->privValue ? std::strlen(p->privValue) : 0;
        // Prefix, one extra octet and value must fit in 255 octets together: 10 + 1 + 244 passes,
        // 10 + 1 + 245 is refused.
        if (n + 1 + m >= 256) return RTP_ERR_INVALID_ARGUMENT;
    }
    return RTP_OK;
}

void ClearPtCache(uint8_t* cache) { std::memset(cache, RTP_NO_PAYLOAD_TYPE, RTP_PT_CACHE_SLOTS); }

// Cuts longer names to RTP_CNAME_MAX and turns null into an empty string; dst needs room for
// RTP_CNAME_MAX + 1 bytes.
void CopyCname(char* dst, const char* src) {
    size_t n = src ? std::strlen(src) : 0;
    if (n > RTP_CNAME_MAX) n = RTP_CNAME_MAX;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

bool Contains(RTP_Peer* const* peers, uint32_t count, const void* p) {
    for (uint32_t i = 0; i < count; ++i)
        if (peers[i] == p) return true;
    return false;
}

void AddressText(const RTP_Address& a, char* buf) {
    if (!RTP_AddressFormat(a, buf, 32)) buf[0] = 0;
}

// Folds the first 12 of the 16 MD5 bytes into 32 bits. The words are read in host byte order, so
// the value differs between little- and big-endian machines.
uint32_t DigestXor(const void* data, size_t size) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data, size, md, &len, EVP_md5(), nullptr);
    uint32_t w[3];
    std::memcpy(w, md, sizeof(w));
    return w[0] ^ w[1] ^ w[2];
}

// SSRCs and other identifiers come from the system's random source.
uint32_t DrawCandidate(RTP_MultiSession* s) {
    ++s->counter;
    return Norvan::SystemRandom32();
}

}  // namespace

// ---- helpers shared inside the library ----

void RTP_Notify(RTP_Channel* ch, int kind, void* data) {
    if (ch && ch->session && ch->session->params.notify) ch->session->params.notify(ch->userContext, kind, data);
}

void RTP_Log(RTP_Channel* ch, const char* text) { RTP_Notify(ch, RTP_NOTIFY_LOG, const_cast<char*>(text)); }

// The map must hold RTP_PAYLOAD_TYPES entries. A map with all entries unused is invalid, as is a
// used entry with either clock rate at 0.
bool RTP_PayloadMapValid(const RTP_PayloadMapEntry* map) {
    if (!map) return false;
    bool used = false;
    for (int i = 0; i < RTP_PAYLOAD_TYPES; ++i) {
        if (map[i].flags & RTP_MAP_UNUSED) continue;
        if (!map[i].rtpClockRate || !map[i].mediaClockRate) return false;
        used = true;
    }
    return used;
}

// The valid test matters: RTP_ResetSource keeps the old ssrc in a source that is no longer bound,
// and such a source must not be found.
RTP_Source* RTP_FindSourceBySsrc(const RTP_Channel* ch, uint32_t ssrc) {
    for (RTP_Source* s = ch->firstSource; s; s = s->next)
        if (s->valid && s->ssrc == ssrc) return s;
    return nullptr;
}

RTP_Source* RTP_FindSourceByPeer(const RTP_Channel* ch, const RTP_Peer* peer) {
    // The comparison reads nothing but peer, so the rest of the probe can stay unset.
    RTP_Source probe;
    probe.peer = const_cast<RTP_Peer*>(peer);
    return reinterpret_cast<RTP_Source*>(RTP_TreeFind(&ch->sourceIndex, &probe.node));
}

bool RTP_IsPeerOf(const RTP_Channel* ch, RTP_Handle h) {
    return h && h != static_cast<const void*>(ch) && RTP_FindSourceByPeer(ch, static_cast<RTP_Peer*>(h));
}

// Returns a source to the unbound state: identity, links and the last ssrc survive, everything
// else is wiped and the peer's configured addresses and CNAME are applied again. With valid at 0,
// the next packet has to go through RTP_ResolveSource as for a new source.
void RTP_ResetSource(RTP_Source* src) {
    // Must precede the memset, which would lose the tracker list.
    FreeTrackers(src);
    RTP_TreeNode node = src->node;
    RTP_Peer* peer = src->peer;
    RTP_MultiSession* session = src->session;
    RTP_Source* next = src->next;
    RTP_Source* prev = src->prev;
    uint32_t ssrc = src->ssrc;
    std::memset(src, 0, sizeof(*src));
    src->node = node;
    src->peer = peer;
    src->session = session;
    src->next = next;
    src->prev = prev;
    src->ssrc = ssrc;
    ClearPtCache(src->ptCache);
    src->stats.badSeq = RTP_BAD_SEQ_NONE;
    const RTP_PeerParams& pp = peer->params;
    if (pp.flags & (RTP_PEER_RTP_ADDR | RTP_PEER_RTP_EXACT)) {
        src->rtpAddress = pp.rtpAddress;
        src->rtpAddressSet = (pp.flags & RTP_PEER_RTP_ADDR) != 0;
        src->rtpAddressExact = (pp.flags & RTP_PEER_RTP_EXACT) != 0;
    }
    if (pp.flags & (RTP_PEER_RTCP_ADDR | RTP_PEER_RTCP_EXACT)) {
        src->rtcpAddress = pp.rtcpAddress;
        src->rtcpAddressSet = (pp.flags & RTP_PEER_RTCP_ADDR) != 0;
        src->rtcpAddressExact = (pp.flags & RTP_PEER_RTCP_EXACT) != 0;
    }
    if (pp.flags & RTP_PEER_CNAME) {
        CopyCname(src->cname, peer->cname);
        src->cnameKnown = 1;
    }
    // Makes RTP_StatsUpdate start the sequence and jitter figures from the next packet.
    src->firstPacket = 1;
}

void RTP_ExpireDeletedSsrcs(RTP_Channel* ch, uint32_t now) {
    RTP_DeletedSsrc** link = &ch->deleted;
    while (*link) {
        RTP_DeletedSsrc* e = *link;
        // Unsigned subtraction gives the right age across a clock wrap: time 0xFFFFFFFB and now 5
        // are 10 ms apart.
        if (now - e->time > RTP_DELETED_SSRC_LIFETIME_MS) {
            *link = e->next;
            Free(ch->session, RTP_ALLOC_DELETED_SSRC, e);
        } else {
            link = &e->next;
        }
    }
}

bool RTP_IsSsrcDeleted(const RTP_Channel* ch, uint32_t ssrc) {
    for (RTP_DeletedSsrc* e = ch->deleted; e; e = e->next)
        if (e->ssrc == ssrc) return true;
    return false;
}

// An SSRC already listed just gets a new time, so the list has no duplicates. When out of memory
// the SSRC is silently not recorded, and its late packets are not refused.
void RTP_AddDeletedSsrc(RTP_Channel* ch, uint32_t ssrc, uint32_t now) {
    for (RTP_DeletedSsrc* e = ch->deleted; e; e = e->next)
        if (e->ssrc == ssrc) {
            e->time = now;
            return;
        }
    RTP_DeletedSsrc* e = Alloc<RTP_DeletedSsrc>(ch->session, RTP_ALLOC_DELETED_SSRC);
    if (!e) return;
    e->ssrc = ssrc;
    e->time = now;
    e->next = ch->deleted;
    ch->deleted = e;
}

// On failure the old SSRC stays in use. The handler runs after ch->ssrc has changed but before the
// sender state is cleared.
int RTP_ChangeOwnSsrc(RTP_Channel* ch) {
    uint32_t ssrc;
    int rc = RTP_GenerateSSRC(ch, &ssrc, nullptr, 0);
    if (rc) return rc;
    ch->ssrc = ssrc;
    RTP_NewOwnSsrc n{ch, ssrc};
    RTP_Notify(ch, RTP_NOTIFY_NEW_OWN_SSRC, &n);
    RTP_ClearSenderState(ch);
    return RTP_OK;
}

// ---- multi-session ----

int RTP_MultiSessionCreate(RTP_MultiSession** out, const RTP_MultiSessionParams* params, void* userContext) {
    // The alloc and free callbacks are mandatory; notify may be null, at the cost of errors
    // wherever the handler would have to choose a peer.
    if (!out || !params || !params->alloc || !params->free) return RTP_ERR_INVALID_ARGUMENT;
    void* p = params->alloc(params->user, RTP_ALLOC_SESSION, sizeof(RTP_MultiSession), 1);
    if (!p) return RTP_ERR_NO_MEMORY;
    std::memset(p, 0, sizeof(RTP_MultiSession));
    auto* s = static_cast<RTP_MultiSession*>(p);
    s->params = *params;
    s->userContext = userContext;
    *out = s;
    return RTP_OK;
}

int RTP_MultiSessionDelete(RTP_MultiSession* s) {
    if (!s) return RTP_ERR_INVALID_ARGUMENT;
    if (s->firstChannel || s->firstPeer) return RTP_ERR_NEED_CLEANUP;
    // The parameters are copied out because they live inside the record being released.
    RTP_MultiSessionParams p = s->params;
    p.free(p.user, RTP_ALLOC_SESSION, sizeof(RTP_MultiSession), 1, s);
    return RTP_OK;
}

uint32_t RTP_MultiSessionRandom32(RTP_MultiSession* s) { return DrawCandidate(s); }
uint16_t RTP_MultiSessionRandom16(RTP_MultiSession* s) { return static_cast<uint16_t>(DrawCandidate(s)); }
uint32_t RTP_MultiSessionHash(const void* data, size_t size) { return DigestXor(data, size); }

// Draws until a candidate is non-zero, differs from the current SSRC, is neither bound nor
// recently deleted and is accepted by all checkers. A null checker accepts nothing, so the call
// then fails after 10000 draws.
int RTP_GenerateSSRC(RTP_Channel* ch, uint32_t* out, RTP_SsrcChecker* const* checkers, size_t checkerCount) {
    if (!ch || !out || !ch->session) return RTP_ERR_INVALID_ARGUMENT;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        uint32_t c = DrawCandidate(ch->session);
        if (c == 0 || c == ch->ssrc || RTP_FindSourceBySsrc(ch, c) || RTP_IsSsrcDeleted(ch, c)) continue;
        bool ok = true;
        for (size_t i = 0; ok && i < checkerCount; ++i) ok = checkers[i] && checkers[i]->Accept(c);
        if (!ok) continue;
        *out = c;
        return RTP_OK;
    }
    return RTP_ERR_CANT_GENERATE_SSRC;
}

// With peerCount 0 the channel is linked to all peers of the session. The parameters are copied
// shallowly, so the payload map and the SDES strings must stay valid as long as the channel uses
// them.
int RTP_MultiSessionAddChannel(RTP_MultiSession* s, RTP_Channel** out, const RTP_ChannelParams* params,
                               RTP_Peer* const* peers, uint32_t peerCount, uint32_t now, void* userContext) {
    if (!s || !out || !params || (!peers && peerCount)) return RTP_ERR_INVALID_ARGUMENT;
    if (!(params->flags & RTP_CH_PAYLOAD_MAP)) return RTP_ERR_TOO_FEW_PEER_INFO;
    if (int rc = ValidateChannelParams(params)) return rc;
    RTP_Channel* ch = Alloc<RTP_Channel>(s, RTP_ALLOC_CHANNEL);
    if (!ch) return RTP_ERR_NO_MEMORY;
    ch->session = s;
    ch->userContext = userContext;
    ch->params = *params;
    ClearPtCache(ch->ptCache);
    ch->lastCallTime = now;
    RTP_TreeInit(&ch->sourceIndex, CompareSourceByPeer);
    if (params->flags & RTP_CH_SSRC) {
        ch->ssrc = params->ssrc;
    } else {
        uint32_t ssrc;
        if (RTP_GenerateSSRC(ch, &ssrc, nullptr, 0)) {
            Free(s, RTP_ALLOC_CHANNEL, ch);
            return RTP_ERR_CANT_GENERATE_SSRC;
        }
        ch->ssrc = ssrc;
        RTP_NewOwnSsrc n{ch, ssrc};
        // The handler runs here before the channel is in the session's list and before the caller
        // has its handle.
        RTP_Notify(ch, RTP_NOTIFY_NEW_OWN_SSRC, &n);
        RTP_ClearSenderState(ch);
    }
    // The channel joins the list before its sources are linked, because
    // RTP_MultiSessionDeleteChannel, the undo path below, only releases a listed channel.
    ch->prev = s->lastChannel;
    if (s->lastChannel) s->lastChannel->next = ch; else s->firstChannel = ch;
    s->lastChannel = ch;
    for (RTP_Peer* p = s->firstPeer; p; p = p->next) {
        if (peerCount && !Contains(peers, peerCount, p)) continue;
        if (!LinkSource(ch, p)) {
            RTP_MultiSessionDeleteChannel(ch);
            return RTP_ERR_NO_MEMORY;
        }
    }
    RTP_ReportTimerInit(ch);
    *out = ch;
    return RTP_OK;
}

int RTP_MultiSessionDeleteChannel(RTP_Channel* ch) {
    if (!ch) return RTP_ERR_INVALID_ARGUMENT;
    while (ch->firstSource) UnlinkAndFreeSource(ch, ch->firstSource);
    while (ch->deleted) {
        RTP_DeletedSsrc* e = ch->deleted;
        ch->deleted = e->next;
        Free(ch->session, RTP_ALLOC_DELETED_SSRC, e);
    }
    RTP_MultiSession* s = ch->session;
    bool listed = false;
    for (RTP_Channel* c = s ? s->firstChannel : nullptr; c; c = c->next)
        if (c == ch) listed = true;
    if (!listed) return RTP_ERR_INVALID_ARGUMENT;
    if (ch->prev) ch->prev->next = ch->next; else s->firstChannel = ch->next;
    if (ch->next) ch->next->prev = ch->prev; else s->lastChannel = ch->prev;
    Free(s, RTP_ALLOC_CHANNEL, ch);
    return RTP_OK;
}

int RTP_MultiSessionGetChannelParams(const RTP_Channel* ch, RTP_ChannelParams* out) {
    if (!ch || !out) return RTP_ERR_INVALID_ARGUMENT;
    *out = ch->params;
    // The copied parameters may hold an outdated SSRC, since a generated one or a change after a
    // collision is stored in ch->ssrc alone.
    out->ssrc = ch->ssrc;
    return RTP_OK;
}

// All checks come before the first change, so a refused call leaves the channel as it was. Only
// the fields whose flags are set are taken over.
int RTP_MultiSessionSetChannelParams(RTP_Channel* ch, const RTP_ChannelParams* p) {
    if (!ch || !p) return RTP_ERR_INVALID_ARGUMENT;
    if (int rc = ValidateChannelParams(p)) return rc;
    if (p->flags & RTP_CH_SSRC) {
        if (RTP_FindSourceBySsrc(ch, p->ssrc)) return RTP_ERR_SSRC_EXISTS;
    }
    if (p->flags & RTP_CH_PAYLOAD_MAP) {
        ch->params.payloadMap = p->payloadMap;
        // Cached payload types were looked up under the previous map, so the caches of the channel
        // and of its sources are emptied with it.
        ClearPtCache(ch->ptCache);
        for (RTP_Source* s = ch->firstSource; s; s = s->next) ClearPtCache(s->ptCache);
    }
    if (p->flags & RTP_CH_SSRC) ch->ssrc = p->ssrc;
    const char* const* src[] = {&p->cname, &p->name, &p->email, &p->phone, &p->loc, &p->tool, &p->note};
    const char** dst[] = {&ch->params.cname, &ch->params.name, &ch->params.email, &ch->params.phone,
                          &ch->params.loc,   &ch->params.tool, &ch->params.note};
    for (int i = 0; i < 7; ++i)
        if (p->flags & (RTP_CH_CNAME << i)) {
            // The item goes out in SDES from now on, or no longer when empty.
            *dst[i] = *src[i];
            if (*src[i] && **src[i]) ch->params.flags |= RTP_CH_CNAME << i;
            else ch->params.flags &= ~static_cast<uint32_t>(RTP_CH_CNAME << i);
        }
    if (p->flags & RTP_CH_PRIV) {
        ch->params.privPrefix = p->privPrefix;
        ch->params.privValue = p->privValue;
        // One non-empty half is enough to keep the PRIV item; with both empty it is switched off.
        bool on = (p->privPrefix && *p->privPrefix) || (p->privValue && *p->privValue);
        if (on) ch->params.flags |= RTP_CH_PRIV; else ch->params.flags &= ~RTP_CH_PRIV;
    }
    return RTP_OK;
}

int RTP_MultiSessionGetCurrentChannelSSRC(const RTP_Channel* ch, uint32_t* out) {
    if (!ch || !out) return RTP_ERR_INVALID_ARGUMENT;
    *out = ch->ssrc;
    return RTP_OK;
}

int RTP_MultiSessionAddPeer(RTP_MultiSession* s, RTP_Peer** out, const RTP_PeerParams* params,
                            RTP_Channel* const* channels, uint32_t channelCount, void* userContext) {
    if (!s || !out || !params || (!channels && channelCount)) return RTP_ERR_INVALID_ARGUMENT;
    // At least one of the six lowest flag bits must be set.
    if (!(params->flags & 0x3F)) return RTP_ERR_TOO_FEW_PEER_INFO;
    if ((params->flags & RTP_PEER_PAYLOAD_MAP) && !RTP_PayloadMapValid(params->payloadMap))
        return RTP_ERR_INVALID_ARGUMENT;
    if ((params->flags & RTP_PEER_CNAME) && !params->cname) return RTP_ERR_INVALID_ARGUMENT;
    RTP_Peer* peer = Alloc<RTP_Peer>(s, RTP_ALLOC_PEER);
    if (!peer) return RTP_ERR_NO_MEMORY;
    peer->session = s;
    peer->userContext = userContext;
    peer->params = *params;
    CopyCname(peer->cname, (params->flags & RTP_PEER_CNAME) ? params->cname : nullptr);
    // Points at the peer's own copy, so the caller's string may go away after the call. The
    // payload map is not copied and must remain valid.
    peer->params.cname = peer->cname;
    peer->prev = s->lastPeer;
    if (s->lastPeer) s->lastPeer->next = peer; else s->firstPeer = peer;
    s->lastPeer = peer;
    for (RTP_Channel* ch = s->firstChannel; ch; ch = ch->next) {
        // Without a channel list the peer is linked to all channels of the session; listed handles
        // that are not in the session are ignored.
        bool listed = !channelCount;
        for (uint32_t i = 0; i < channelCount; ++i) listed = listed || channels[i] == ch;
        if (listed && !LinkSource(ch, peer)) {
            // Works on a half-linked peer: it frees the sources made so far and takes the peer off
            // the list it joined above.
            RTP_MultiSessionDeletePeer(peer);
            return RTP_ERR_NO_MEMORY;
        }
    }
    *out = peer;
    return RTP_OK;
}

int RTP_MultiSessionUnlinkPeer(RTP_Peer* peer) {
    if (!peer || !peer->session) return RTP_ERR_INVALID_ARGUMENT;
    for (RTP_Channel* ch = peer->session->firstChannel; ch; ch = ch->next)
        if (RTP_Source* src = RTP_FindSourceByPeer(ch, peer)) UnlinkAndFreeSource(ch, src);
    return RTP_OK;
}

int RTP_MultiSessionDeletePeer(RTP_Peer* peer) {
    if (!peer) return RTP_ERR_INVALID_ARGUMENT;
    // The sources hold pointers to the peer, so they must be gone before it is freed.
    RTP_MultiSessionUnlinkPeer(peer);
    RTP_MultiSession* s = peer->session;
    if (peer->prev) peer->prev->next = peer->next; else s->firstPeer = peer->next;
    if (peer->next) peer->next->prev = peer->prev; else s->lastPeer = peer->prev;
    Free(s, RTP_ALLOC_PEER, peer);
    return RTP_OK;
}

// The cname in the result points into the peer and is valid only while the peer exists.
int RTP_MultiSessionGetPeerParams(const RTP_Peer* peer, RTP_PeerParams* out) {
    if (!peer || !out) return RTP_ERR_INVALID_ARGUMENT;
    *out = peer->params;
    return RTP_OK;
}

// Flags are added and not removed, so a configured item can be replaced here but not withdrawn. A
// change resets the peer's sources on all channels, which unbinds them and restarts their
// statistics.
int RTP_MultiSessionSetPeerParams(RTP_Peer* peer, const RTP_PeerParams* p) {
    if (!peer || !p) return RTP_ERR_INVALID_ARGUMENT;
    if ((p->flags & RTP_PEER_PAYLOAD_MAP) && !RTP_PayloadMapValid(p->payloadMap)) return RTP_ERR_INVALID_ARGUMENT;
    if ((p->flags & RTP_PEER_CNAME) && !p->cname) return RTP_ERR_INVALID_ARGUMENT;
    bool changed = false;
    if (p->flags & RTP_PEER_PAYLOAD_MAP) {
        peer->params.payloadMap = p->payloadMap;
        peer->params.flags |= RTP_PEER_PAYLOAD_MAP;
        changed = true;
    }
    if (p->flags & RTP_PEER_CNAME) {
        CopyCname(peer->cname, p->cname);
        peer->params.flags |= RTP_PEER_CNAME;
        changed = true;
    }
    if (p->flags & (RTP_PEER_RTP_ADDR | RTP_PEER_RTP_EXACT)) {
        peer->params.rtpAddress = p->rtpAddress;
        peer->params.flags |= p->flags & (RTP_PEER_RTP_ADDR | RTP_PEER_RTP_EXACT);
        changed = true;
    }
    if (p->flags & (RTP_PEER_RTCP_ADDR | RTP_PEER_RTCP_EXACT)) {
        peer->params.rtcpAddress = p->rtcpAddress;
        peer->params.flags |= p->flags & (RTP_PEER_RTCP_ADDR | RTP_PEER_RTCP_EXACT);
        changed = true;
    }
    if (changed)
        for (RTP_Channel* ch = peer->session->firstChannel; ch; ch = ch->next)
            if (RTP_Source* src = RTP_FindSourceByPeer(ch, peer)) RTP_ResetSource(src);
    return RTP_OK;
}

int RTP_MultiSessionGetUserContext(const RTP_Channel* ch, void** out) {
    if (!ch || !out) return RTP_ERR_INVALID_ARGUMENT;
    *out = ch->userContext;
    return RTP_OK;
}

int RTP_MultiSessionGetUserContext(const RTP_Peer* peer, void** out) {
    if (!peer || !out) return RTP_ERR_INVALID_ARGUMENT;
    *out = peer->userContext;
    return RTP_OK;
}

// ---- binding an SSRC to a source ----

namespace {

bool AddressFits(const RTP_Source* s, bool fromRtp, const RTP_Address& a) {
    if (fromRtp) return s->rtpAddressSet && RTP_AddressMatch(s->rtpAddress, a, s->rtpAddressExact);
    return s->rtcpAddressSet && RTP_AddressMatch(s->rtcpAddress, a, s->rtcpAddressExact);
}

// Unbound sources that may own the SSRC, in source-list order, each once.
uint32_t CollectCandidates(RTP_Channel* ch, bool fromRtp, const RTP_Address& a, const char* cname,
                           RTP_PeerCandidate* out, uint32_t cap) {
    uint32_t n = 0;
    // Linking the entries through next lets the handler walk the candidates as a list.
    auto add = [&](RTP_Peer* p) {
        for (uint32_t i = 0; i < n; ++i)
            if (out[i].peer == p) return;
        if (n < cap) {
            out[n].peer = p;
            out[n].next = nullptr;
            if (n) out[n - 1].next = &out[n];
            ++n;
        }
    };
    for (RTP_Source* s = ch->firstSource; s; s = s->next) {
        if (s->valid || !AddressFits(s, fromRtp, a)) continue;
        // A source whose CNAME matches is left to the second pass, so for RTCP the name matches
        // follow those that fit by address alone.
        if (!fromRtp && cname && s->cnameKnown && std::strcmp(s->cname, cname) == 0) continue;
        add(s->peer);
    }
    if (cname)
        for (RTP_Source* s = ch->firstSource; s; s = s->next)
            if (!s->valid && s->cnameKnown && std::strcmp(s->cname, cname) == 0) add(s->peer);
    return n;
}

uint32_t SourceCount(const RTP_Channel* ch) {
    uint32_t n = 0;
    for (RTP_Source* s = ch->firstSource; s; s = s->next) ++n;
    return n;
}

// Our own SSRC came from elsewhere: a loop, or a collision that changes it.
int CheckOwnSsrc(RTP_Channel* ch, const RTP_Address* from, const char* cname, bool contributor) {
    if (contributor) return RTP_ERR_OWN_SSRC_IN_CSRC;
    for (uint32_t i = 0; i < ch->conflictCount; ++i) {
        if (!RTP_AddressMatch(ch->conflicts[i], *from, true)) continue;
        const char* own = (ch->params.flags & RTP_CH_CNAME) ? ch->params.cname : nullptr;
        if (cname && (!own || std::strcmp(cname, own) != 0)) return RTP_ERR_OWN_ADDRESS_CONFLICT;
        return RTP_ERR_OWN_TRAFFIC_LOOP;
    }
    // The slots form a ring, so when they are full the oldest address is overwritten.
    ch->conflicts[ch->nextConflict] = *from;
    ch->nextConflict = (ch->nextConflict + 1) % RTP_CONFLICT_SLOTS;
    if (ch->conflictCount < RTP_CONFLICT_SLOTS) ++ch->conflictCount;
    uint32_t old = ch->ssrc;
    ch->byePending = 1;
    ch->byeSsrc = old;
    if (int rc = RTP_ChangeOwnSsrc(ch)) return rc;
    // Old SSRC first, new one second; the array lives on the stack and is valid only during the
    // callback.
    uint32_t change[2] = {old, ch->ssrc};
    RTP_Notify(ch, RTP_NOTIFY_SSRC_CHANGED, change);
    return RTP_OK;
}

// A packet of a source already known: its address is learnt or checked.
int UpdateKnownSource(RTP_Channel* ch, RTP_Source* s, bool fromRtp, const RTP_Address* from, const char* cname,
                      bool contributor) {
    char text[128];
    char a1[32], a2[32];
    if (contributor && !s->contributorOnly && s->rtcpAddressSet && s->rtcpAddressExact) s->contributorOnly = 1;
    // RTP and RTCP addresses are tracked separately; the references pick the set that fits this
    // packet.
    RTP_Address& stored = fromRtp ? s->rtpAddress : s->rtcpAddress;
    uint8_t& set = fromRtp ? s->rtpAddressSet : s->rtcpAddressSet;
    uint8_t& exact = fromRtp ? s->rtpAddressExact : s->rtcpAddressExact;
    // No address configured or learnt yet: the packet's own becomes the exact address to check
    // later packets against.
    if (!set) {
        stored = *from;
        set = exact = 1;
        AddressText(*from, a1);
        std::snprintf(text, sizeof(text), "[info] Address was auto initialized by %s%s", a1,
                      fromRtp ? " [RTP]" : " [RTCP]");
        RTP_Log(ch, text);
    } else if (RTP_AddressMatch(stored, *from, exact)) {
        // A configured address that matched loosely is narrowed to the one actually seen, so later
        // packets must match it exactly.
        if (!exact) {
            stored = *from;
            exact = 1;
        }
    } else {
        AddressText(stored, a1);
        AddressText(*from, a2);
        std::snprintf(text, sizeof(text), "[error] matching failed: %s != %s", a1, a2);
        RTP_Log(ch, text);
        return RTP_ERR_THIRD_PARTY_LOOP;
    }
    // The first CNAME is kept; a different one in a later packet does not replace it.
    if (cname && !s->cnameKnown) {
        CopyCname(s->cname, cname);
        s->cnameKnown = 1;
    }
    return RTP_OK;
}

// The peer a new source belongs to: the only candidate, or the one the
// session's handler picks.
int ChoosePeer(RTP_Channel* ch, uint32_t ssrc, bool fromRtp, const RTP_Address* from, const char* cname,
               bool contributor, RTP_Peer** out) {
    // Each source yields at most one candidate, so a list as long as the source count cannot
    // overflow. Up to 16 entries fit on the stack.
    uint32_t cap = SourceCount(ch);
    if (cap == 0) cap = 1;
    RTP_PeerCandidate stackList[16];
    RTP_PeerCandidate* list = stackList;
    if (cap > 16) {
        list = new (std::nothrow) RTP_PeerCandidate[cap];
        if (!list) return RTP_ERR_NO_MEMORY;
    }
    struct Cleanup {
        RTP_PeerCandidate* p;
        RTP_PeerCandidate* s;
        ~Cleanup() { if (p != s) delete[] p; }
    } cleanup{list, stackList};

    uint32_t n = CollectCandidates(ch, fromRtp, *from, cname, list, cap);
    RTP_Peer* chosen = nullptr;
    // A single candidate is taken without asking only while options[1] is 0. Otherwise the handler
    // decides, also when there is no candidate at all, since it may add a peer during the call.
    if (n == 1 && ch->session->params.options[1] == 0) {
        chosen = list[0].peer;
    } else {
        if (!ch->session->params.notify) return RTP_ERR_INVALID_SESSION_PARAMS;
        RTP_NewSourceRequest req;
        std::memset(&req, 0, sizeof(req));
        req.candidateCount = n;
        req.candidates = n ? list : nullptr;
        req.fromRtp = fromRtp ? 1 : 0;
        req.hasCname = cname ? 1 : 0;
        req.contributor = contributor ? 1 : 0;
        req.address = *from;
        req.ssrc = ssrc;
        CopyCname(req.cname, cname);
        RTP_Notify(ch, RTP_NOTIFY_NEW_SOURCE, &req);
        // The request was zeroed, so a null here means the handler made no choice.
        if (!req.chosenPeer) return RTP_ERR_CANT_DETERMINE_PEER;
        chosen = req.chosenPeer;
        // The handler may have added peers: collect again.
        uint32_t cap2 = SourceCount(ch);
        if (cap2 > cap) {
            if (list != stackList) delete[] list;
            list = new (std::nothrow) RTP_PeerCandidate[cap2];
            // Cleanup must follow the new array, or it would delete the old one a second time;
            // after a failed allocation it deletes null, which is harmless.
            cleanup.p = list;
            if (!list) return RTP_ERR_NO_MEMORY;
            cap = cap2;
        }
        n = CollectCandidates(ch, fromRtp, *from, cname, list, cap);
        bool found = false;
        for (uint32_t i = 0; i < n; ++i) found = found || list[i].peer == chosen;
        // The chosen peer is accepted only if it has an unbound source on this channel that fits
        // the address or the CNAME. Until then the handler's pointer is just compared, not
        // dereferenced.
        if (!found) return RTP_ERR_PEER_CHECK_FAILED;
    }
    *out = chosen;
    return RTP_OK;
}

void BindSource(RTP_Source* s, uint32_t ssrc, bool fromRtp, const RTP_Address* from, const char* cname,
                bool contributor, uint32_t now) {
    // Clears what an earlier binding left behind. It also clears valid, so the fields below have
    // to be set after it.
    RTP_ResetSource(s);
    s->valid = 1;
    s->ssrc = ssrc;
    s->contributorOnly = contributor ? 1 : 0;
    if (fromRtp) {
        // An exactly configured address is kept; a loose or missing one is replaced by the
        // packet's address.
        if (!(s->rtpAddressSet && s->rtpAddressExact)) {
            s->rtpAddress = *from;
            s->rtpAddressSet = s->rtpAddressExact = 1;
        }
    } else {
        if (!(s->rtcpAddressSet && s->rtcpAddressExact)) {
            s->rtcpAddress = *from;
            s->rtcpAddressSet = s->rtcpAddressExact = 1;
        }
        if (cname && !s->cnameKnown) {
            CopyCname(s->cname, cname);
            s->cnameKnown = 1;
        }
    }
    s->lastActivity = now;
}

}  // namespace

// Maps the SSRC of a packet to its source, binding one when the SSRC is new. On error the output
// source is null; isNew is true only after a fresh binding, and both outputs may be omitted.
int RTP_ResolveSource(RTP_Channel* ch, uint32_t ssrc, bool fromRtp, const RTP_Address* from, const char* cname,
                      bool contributor, uint32_t now, RTP_Source** out, bool* isNew) {
    if (isNew) *isNew = false;
    if (out) *out = nullptr;
    if (!ch || !from) return RTP_ERR_INVALID_ARGUMENT;
    if (!ch->session) return RTP_ERR_INVALID_CHANNEL;
    // Runs first, because after a collision our SSRC has changed and the packet's SSRC can be
    // given to a remote source below.
    if (ssrc == ch->ssrc)
        if (int rc = CheckOwnSsrc(ch, from, cname, contributor)) return rc;
    if (RTP_Source* s = RTP_FindSourceBySsrc(ch, ssrc)) {
        if (int rc = UpdateKnownSource(ch, s, fromRtp, from, cname, contributor)) return rc;
        if (out) *out = s;
        return RTP_OK;
    }

    // Entries past their lifetime are removed first, so that they no longer refuse an SSRC that
    // has come back.
    RTP_ExpireDeletedSsrcs(ch, now);
    if (RTP_IsSsrcDeleted(ch, ssrc)) return RTP_ERR_SSRC_DELETED;
    RTP_Peer* chosen = nullptr;
    if (int rc = ChoosePeer(ch, ssrc, fromRtp, from, cname, contributor, &chosen)) return rc;
    // Looked up after the handler has run, as it may have added or removed sources.
    RTP_Source* s = RTP_FindSourceByPeer(ch, chosen);
    if (!s) return RTP_ERR_LINK_NOT_FOUND;
    BindSource(s, ssrc, fromRtp, from, cname, contributor, now);
    if (out) *out = s;
    if (isNew) *isNew = true;
    return RTP_OK;
}
