#pragma once
// The records behind the multi-session handles. Shared by the packet, RTCP
// and report code of the library; callers use the handles only.

#include <cstdint>

#include "engine/media/rtp/rtp_multisession.h"
#include "engine/media/rtp/rtp_tree.h"

enum { RTP_CONFLICT_SLOTS = 5, RTP_PT_CACHE_SLOTS = 4, RTP_CNAME_MAX = 255 };
enum { RTP_DELETED_SSRC_LIFETIME_MS = 4000, RTP_BAD_SEQ_NONE = 65537 };

struct RTP_TimestampTracker {
    RTP_TimestampTracker* next;
    uint8_t payloadType;
    uint32_t arrivalTime;
    uint64_t extendedTimestamp;
};

struct RTP_DeletedSsrc {
    RTP_DeletedSsrc* next;
    uint32_t ssrc;
    uint32_t time;
};

struct RTP_MultiSession {
    RTP_MultiSessionParams params;
    void* userContext;
    RTP_Channel* firstChannel;
    RTP_Channel* lastChannel;
    RTP_Peer* firstPeer;
    RTP_Peer* lastPeer;
    uint32_t counter;
};

struct RTP_Peer {
    RTP_MultiSession* session;
    RTP_Peer* next;
    RTP_Peer* prev;
    void* userContext;
    RTP_PeerParams params;
    char cname[RTP_CNAME_MAX + 1];  // own copy of params.cname
};

// Reception statistics of one source.
struct RTP_SourceStats {
    uint32_t baseSeq;
    uint16_t maxSeq;
    uint32_t badSeq;
    uint32_t cycles;
    uint32_t received;
    uint32_t expectedPrior;
    uint32_t receivedPrior;
    uint32_t transit;
    uint32_t jitter;  // 16 times the RFC 3550 value
};

struct RTP_Source {
    RTP_TreeNode node;  // keyed by peer, the node comes first
    RTP_Peer* peer;
    RTP_MultiSession* session;
    RTP_Source* next;  // channel's source list
    RTP_Source* prev;
    RTP_TimestampTracker* trackers;
    uint32_t ssrc;
    uint8_t valid;
    uint8_t sender;
    uint8_t firstPacket;
    uint8_t rtpAddressSet;
    uint8_t rtpAddressExact;
    uint8_t rtcpAddressSet;
    uint8_t rtcpAddressExact;
    uint8_t cnameKnown;
    uint8_t contributorOnly;
    RTP_Address rtpAddress;
    RTP_Address rtcpAddress;
    uint8_t ptCache[RTP_PT_CACHE_SLOTS];
    uint32_t lastSrArrival;
    uint32_t lastSrRtpTimestamp;
    uint64_t lastSrNtp;
    uint8_t srReceived;
    RTP_SourceStats stats;
    uint32_t lastActivity;
    uint32_t lastRtp;
    uint8_t needsReportBlock;
    uint8_t needsXrBlock;
    char cname[RTP_CNAME_MAX + 1];
};

// RTCP timing state of a channel; sizes and intervals in 1/1024 units.
struct RTP_ReportTimer {
    uint32_t tp;
    uint32_t tn;
    uint32_t pmembers;
    uint32_t members;
    uint32_t senders;
    uint32_t bandwidth;
    uint32_t averageSize;
    uint8_t initial;
};

// What the next sender report says about the channel.
struct RTP_SenderState {
    uint8_t sentSinceReport;
    uint8_t sentPreviousInterval;
    uint8_t hasNtpPair;
    uint32_t ntpPairTime;
    uint32_t ntpPairRtpTimestamp;
    uint64_t ntpPairNtp;
    uint32_t packetCount;
    uint32_t octetCount;
    uint8_t weSent;
    uint8_t countedAsSender;
    uint32_t lastSendTime;
};

struct RTP_Channel {
    RTP_MultiSession* session;
    RTP_Channel* next;
    RTP_Channel* prev;
    void* userContext;
    RTP_ChannelParams params;
    uint32_t ssrc;
    uint32_t lastCallTime;
    RTP_Source* firstSource;
    RTP_Source* lastSource;
    RTP_Tree sourceIndex;
    uint8_t ptCache[RTP_PT_CACHE_SLOTS];
    RTP_Address conflicts[RTP_CONFLICT_SLOTS];
    uint32_t conflictCount;
    uint32_t nextConflict;
    RTP_DeletedSsrc* deleted;
    uint8_t byePending;
    uint32_t byeSsrc;
    RTP_SenderState sender;
    RTP_ReportTimer timer;
    RTP_Source* reportResume;
    RTP_Source* xrResume;
    RTP_Source* lastRtpSource;  // source of the last RTP packet received; cleared when it is freed
};

// Library-internal helpers shared by the packet, RTCP and report code.
void RTP_Notify(RTP_Channel* channel, int kind, void* data);
void RTP_Log(RTP_Channel* channel, const char* text);
RTP_Source* RTP_FindSourceBySsrc(const RTP_Channel* channel, uint32_t ssrc);
RTP_Source* RTP_FindSourceByPeer(const RTP_Channel* channel, const RTP_Peer* peer);
bool RTP_IsPeerOf(const RTP_Channel* channel, RTP_Handle handle);
void RTP_ResetSource(RTP_Source* source);
void RTP_AddDeletedSsrc(RTP_Channel* channel, uint32_t ssrc, uint32_t now);
void RTP_ExpireDeletedSsrcs(RTP_Channel* channel, uint32_t now);
bool RTP_IsSsrcDeleted(const RTP_Channel* channel, uint32_t ssrc);
// A payload map is valid with at least one used entry and both clocks set on each.
bool RTP_PayloadMapValid(const RTP_PayloadMapEntry* map);
// Changes the channel's own SSRC after a collision and clears its sender state.
int RTP_ChangeOwnSsrc(RTP_Channel* channel);
// Report-timer hooks kept by the report code.
void RTP_ReportTimerInit(RTP_Channel* channel);
void RTP_ClearSenderState(RTP_Channel* channel);
