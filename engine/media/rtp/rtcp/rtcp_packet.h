#pragma once
// RTCP packet records: one per packet of a compound, shared by the parser and
// the packer. Lists live in the record's own item storage when parsed.

#include <cstdint>

#include "engine/media/rtp/rtp_multisession.h"

enum RTCP_PacketType {
    RTCP_SR = 200,
    RTCP_RR = 201,
    RTCP_SDES = 202,
    RTCP_BYE = 203,
    RTCP_APP = 204,
    RTCP_RTPFB = 205,
    RTCP_PSFB = 206,
    RTCP_XR = 207,
};

enum RTCP_SdesType {
    RTCP_SDES_END = 0, RTCP_SDES_CNAME = 1, RTCP_SDES_NAME = 2, RTCP_SDES_EMAIL = 3, RTCP_SDES_PHONE = 4,
    RTCP_SDES_LOC = 5, RTCP_SDES_TOOL = 6, RTCP_SDES_NOTE = 7, RTCP_SDES_PRIV = 8,
};

enum RTCP_FeedbackFormat {
    RTCP_FB_NACK = 1,   // RTPFB
    RTCP_FB_TMMBR = 3,  // RTPFB
    RTCP_FB_TMMBN = 4,  // RTPFB
    RTCP_FB_PLI = 1,    // PSFB
    RTCP_FB_FIR = 4,    // PSFB
    RTCP_FB_REMB = 15,  // PSFB, receiver-estimated bitrate layout
};

enum {
    RTCP_MAX_DATAGRAM = 1472,
    RTCP_ITEM_STORAGE = 2000,
    RTCP_XR_VOIP_METRICS = 7,
    // Slot sizes in the item storage.
    RTCP_SLOT_REPORT = 48, RTCP_SLOT_CHUNK = 40, RTCP_SLOT_ITEM = 32, RTCP_SLOT_SSRC = 24,
    RTCP_SLOT_NACK = 4, RTCP_SLOT_TMMB = 32, RTCP_SLOT_XR = 64,
    RTCP_MAX_REPORT_BLOCKS = RTCP_ITEM_STORAGE / RTCP_SLOT_REPORT,  // 41
    RTCP_MAX_SDES_CHUNKS = RTCP_ITEM_STORAGE / RTCP_SLOT_CHUNK,     // 50
};

// An SSRC with the handle it resolved to (the channel, a peer or null).
struct RTCP_SsrcRef {
    uint32_t ssrc;
    RTP_Handle handle;
    int32_t result;
};

struct RTCP_ReportBlock {
    RTCP_SsrcRef source;
    uint32_t extHighestSeq;
    uint32_t jitter;
    uint32_t lsr;
    uint32_t dlsr;
    int32_t cumulativeLost;
    uint8_t fractionLost;
};

struct RTCP_SdesItem {
    uint32_t type;
    uint8_t length;  // the item's length octet
    const uint8_t* value;
    uint8_t prefixLength;  // PRIV only
    const uint8_t* prefix;
};

struct RTCP_SdesChunk {
    RTCP_SsrcRef source;
    uint32_t itemCount;
    RTCP_SdesItem* items;
};

struct RTCP_NackEntry {
    uint16_t pid;
    uint16_t blp;
};

// TMMBR and TMMBN entry.
struct RTCP_TmmbEntry {
    RTCP_SsrcRef source;
    uint32_t bitrate;  // bit/s
    uint16_t overhead;
};

struct RTCP_FirEntry {
    RTCP_SsrcRef source;
    uint8_t sequence;
};

struct RTCP_VoipMetrics {
    RTCP_SsrcRef source;
    uint8_t lossRate, discardRate, burstDensity, gapDensity;
    uint16_t burstDuration, gapDuration, roundTripDelay, endSystemDelay;
    uint8_t signalLevel, noiseLevel, rerl, gmin, rFactor, extRFactor, mosLq, mosCq, rxConfig;
    uint16_t jbNominal, jbMaximum, jbAbsMaximum;
};

struct RTCP_XrBlock {
    uint32_t type;
    union {
        RTCP_VoipMetrics voip;
        struct {
            uint32_t length;  // octets
            const uint8_t* data;
        } other;
    } u;
};

struct RTCP_ReportBody {  // SR and RR
    RTCP_SsrcRef sender;
    uint64_t ntpTimestamp;  // SR only
    uint32_t rtpTimestamp;
    uint32_t packetCount;
    uint32_t octetCount;
    uint8_t reportCount;
    RTCP_ReportBlock* blocks;
    uint32_t extLength;
    const uint8_t* ext;
};

struct RTCP_SdesBody {
    uint8_t chunkCount;
    RTCP_SdesChunk* chunks;
};

struct RTCP_ByeBody {
    uint8_t count;
    RTCP_SsrcRef* entries;
    uint8_t reasonLength;
    const uint8_t* reason;
};

struct RTCP_AppBody {
    uint8_t subtype;
    RTCP_SsrcRef sender;
    uint8_t name[4];
    uint32_t dataLength;
    const uint8_t* data;
};

struct RTCP_FeedbackBody {  // RTPFB and PSFB
    uint8_t fmt;
    RTCP_SsrcRef sender;
    RTCP_SsrcRef media;
    union {
        struct { uint16_t count; RTCP_NackEntry* entries; } nack;
        struct { uint16_t count; RTCP_TmmbEntry* entries; } tmmb;
        struct { uint16_t count; RTCP_FirEntry* entries; } fir;
        struct { uint8_t id[4]; uint32_t bitrate; uint8_t count; RTCP_SsrcRef* ssrcs; } remb;
        struct { uint32_t length; const uint8_t* fci; } other;
    } u;
};

struct RTCP_XrBody {
    RTCP_SsrcRef sender;
    uint8_t blockCount;
    RTCP_XrBlock* blocks;
};

struct RTCP_PacketRecord {
    uint32_t type;
    uint16_t length;  // bytes, header included
    uint8_t padding;  // padding count, 0 without padding
    const uint8_t* body;
    union {
        RTCP_ReportBody report;
        RTCP_SdesBody sdes;
        RTCP_ByeBody bye;
        RTCP_AppBody app;
        RTCP_FeedbackBody fb;
        RTCP_XrBody xr;
    } u;
    alignas(8) uint8_t storage[RTCP_ITEM_STORAGE];
};

static_assert(sizeof(RTCP_ReportBlock) <= RTCP_SLOT_REPORT, "report block slot");
static_assert(sizeof(RTCP_SdesChunk) <= RTCP_SLOT_CHUNK, "chunk slot");
static_assert(sizeof(RTCP_SdesItem) <= RTCP_SLOT_ITEM, "item slot");
static_assert(sizeof(RTCP_SsrcRef) <= RTCP_SLOT_SSRC, "ssrc slot");
static_assert(sizeof(RTCP_NackEntry) <= RTCP_SLOT_NACK, "nack slot");
static_assert(sizeof(RTCP_TmmbEntry) <= RTCP_SLOT_TMMB && sizeof(RTCP_FirEntry) <= RTCP_SLOT_TMMB, "fb slot");
static_assert(sizeof(RTCP_XrBlock) <= RTCP_SLOT_XR, "xr slot");

// Fills an XR VoIP-metrics block before an XR goes out (notify kind 2).
struct RTP_XrFillRequest {
    uint32_t now;
    RTP_Peer* peer;
    RTCP_VoipMetrics* block;
};
