#pragma once

// Records and enumerations the media manager shares with its owner.

#include <cstddef>
#include <cstdint>

namespace Norvan {

enum teMediaType : int {
    eMediaVoice = 0,
    eMediaVideo = 1,
    eMediaSharingVideo = 2,
};

enum teMediaPacketType : int {
    eMediaPacketRtp = 0,
    eMediaPacketRtcp = 1,
};

enum teMediaStreamDirection : int {
    eMediaStreamIncoming = 0,
    eMediaStreamOutgoing = 1,
};

// Result codes of the media manager's operations (option handlers add
// their own, see media_options.h).
enum teMediaResult : unsigned {
    eMediaOk = 0,
    eMediaEngineFailed = 1,     // an engine call failed or no codec matched
    eMediaBadArgument = 2,      // bad argument, or the channel is not in the map (start, sync)
    eMediaNoChannel = 3,        // the channel is not in the map or of the wrong kind
    eMediaSetupFailed = 4,      // an engine call failed while a stream was being set up
    eMediaCreateFailed = 6,     // channel creation failed
    eMediaNotHandled = 7,       // the media type or option is not handled
};

enum teMediaError : int {
    eMediaErrorNone = 0,
};

// One negotiated RTP map entry; an array of them ends with a null name.
struct tsMediaRtpItem {
    const char* name;
    uint8_t payloadType;
    uint32_t clockRate;
    uint32_t value1;
    uint32_t codecBitrate;
    uint32_t value3;
    uint64_t maxBitrate;  // 0 = none
    uint32_t h264Profile;
    uint32_t h264PacketizationMode;
    uint32_t packetTime;     // voice packet length in ms asked by the peer, 0: the frame-length option
    uint32_t maxPacketTime;  // longest voice packet in ms the peer takes, 0: no limit
};

// Per-stream SRTP keys and DTLS fingerprints, filled by the call manager.
struct tSecurityParameter {
    uint8_t remoteKey[40];
    uint16_t remoteKeyLength;
    uint8_t localKey[40];
    uint16_t localKeyLength;
    char remoteFingerprint[256];
    uint16_t reserved;
    char localFingerprint[256];
    // 0: SDES keys above (or none); otherwise DTLS-SRTP: 1 as the call's
    // offerer (DTLS server), 2 as its answerer (client), plus 4 when RTCP
    // shares the RTP port (one handshake keys both).
    uint16_t skipKeying;
};

// What GetCodec returns.
struct tMediaCodec {
    char encodingName[32];
    char displayName[32];
    int mediaType;
    unsigned payloadType;
    unsigned clockRate;
    unsigned bitrate;
    int h264Profile;
    int h264Level;
    int h264PacketizationMode;
};

// One statistics record (40 bytes).
struct tMediaStatistics {
    const char* codec;
    uint32_t payloadType;
    uint32_t bitrate;
    uint32_t value2;
    uint32_t value3;
    uint32_t frameRate;
    uint32_t value5;
    uint32_t value6;
    uint32_t reserved;
};
static_assert(sizeof(tMediaStatistics) == 40, "statistics record is 40 bytes");

// Notification record delivered through OnVVENotification.
struct tMessage {
    uint32_t category;
    uint32_t code;
    uint64_t size;  // 16 + payload bytes
    uint8_t payload[280];
};

// Opaque video-side records (the video renderer binding comes later).
struct tMediaRenderInfo;
struct tMediaRenderInfoEx;

// One participant that is drawn, as OnUpdateVisibleParticipants lists them.
struct tPartyToDrawStruct {
    uint32_t callId;
    uint32_t partyId;
    uint32_t value;
};

}  // namespace Norvan
