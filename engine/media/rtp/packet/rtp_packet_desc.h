#pragma once
// The descriptor every RTP packet of the engine travels in, and the table of
// static payload types.

#include <cstdint>

#include "engine/media/rtp/rtp_multisession.h"

constexpr uint32_t RTP_MAX_CSRC = 15, RTP_FIXED_HEADER = 12, RTP_FEC_HEADER = 24;

struct RTP_PacketDesc {
    void* aux;
    uint32_t auxLength;
    uint64_t codecType;
    RTP_Handle source;
    RTP_Handle contributors[RTP_MAX_CSRC];
    uint8_t* header;
    uint8_t* extData;
    uint8_t* payload;
    uint8_t* paddingData;
    uint32_t payloadSize;
    uint32_t packetSize;
    uint64_t mediaTimestamp;
    uint64_t rtpTimestamp;
    uint32_t ssrc;
    uint8_t payloadType;  // 128 = none
    uint32_t clockRate;
    uint16_t sequenceNumber;
    uint16_t extProfile;
    uint16_t extLength;  // bytes, a multiple of 4
    uint8_t marker;
    uint8_t hasExtension;
    uint8_t csrcCount;
    uint8_t paddingSize;  // count byte included
    uint8_t recovered;
    uint8_t userFlags[3];  // RTP_DescFlag
    uint8_t hasNtpTime;
    uint64_t ntpTime;  // 32.32
    uint32_t arrivalTime;  // engine ms: arrival on receipt, making time on sending
    uint32_t userValue;
    uint8_t userData[16];
    uint8_t isFec;
    uint8_t fecRecovery[4];
    uint16_t fecSnBase;
    uint32_t fecGroupWord;
    uint8_t fecTsRecovery[4];
};

// The packetizers' flags: counted in the flagged-media statistics, and the
// two marks (the second one keeps a repair packet out of the queue's media size).
enum RTP_DescFlag { RTP_FLAG_COUNTED = 0, RTP_FLAG_MARK_FIRST = 1, RTP_FLAG_MARK_REPAIR = 2 };

// Codec types of the static payload types.
enum : uint64_t {
    CT_G711_ULAW = 0x30003, CT_G723_1 = 0x30008, CT_G711_ALAW = 0x30001, CT_G722_64 = 0x30005,
    CT_CN = 0x3001d, CT_G728 = 0x3000d, CT_G729 = 0x3000e, CT_VIDEO_N263_RFC2190 = 0x40002,
    CT_VIDEO_N264 = 0x40004, CT_VIDEO_H265 = 0x40005, CT_VIDEO_NMPEG4 = 0x40006, CT_VIDEO_N263 = 0x40003,
    CT_VIDEO_ZSVC_H264 = 0x4000a, CT_VIDEO_VP8 = 0x40007, CT_VIDEO_ZSVC_VP8 = 0x4000b,
    CT_VIDEO_H264_1 = 0x40104, CT_VIDEO_H264_2 = 0x40204, CT_VIDEO_H264_3 = 0x40304, CT_VIDEO_H264_4 = 0x40404,
    CT_SPEEX_NB = 0x30019, CT_ILBC = 0x30018, CT_OPUS = 0x30024, CT_SPEEX_WB = 0x3001a, CT_DTMF = 0x30015,
    CT_REDUNDANT = 0x30016, CT_G726_16 = 0x3000c, CT_G726_24 = 0x3000b, CT_G726_32 = 0x3000a,
    CT_G726_40 = 0x30009, CT_AMR_NB = 0x30010, CT_AMR_WB = 0x30012, CT_AMR_NB_BE = 0x30011,
    CT_AMR_WB_BE = 0x30013, CT_G722_48 = 0x30007, CT_G722_56 = 0x30006, CT_AAC = 0x30020, CT_MP3 = 0x30022,
    CT_MP2 = 0x30021, CT_QXTR_V2_5 = 0x30017, NRV_STAT = 0x10001, NRV_FEC = 0x20001,
};

void RTP_InitStaticPayloadTable(uint64_t table[128]);

// Bytes in front of the payload: fixed header, CSRCs and extension, or the
// fixed and FEC headers of an FEC packet.
uint32_t RTP_PacketDesc_HeaderSize(const RTP_PacketDesc* desc);

// False when the target's room (packetSize, auxLength) is too small.
bool RTP_PacketDesc_Copy(RTP_PacketDesc* target, const RTP_PacketDesc* source, bool copyAux);
void RTP_PacketDesc_CopyHeader(RTP_PacketDesc* target, const RTP_PacketDesc* source);
void RTP_PacketDesc_Reset(RTP_PacketDesc* desc, bool clearHeaderBytes);
void RTP_PacketDesc_RemoveContributor(RTP_PacketDesc* desc, RTP_Handle handle, bool moveHeader, uint32_t* removed);
