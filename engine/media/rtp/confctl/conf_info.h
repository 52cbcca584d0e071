#pragma once
// Participant info records of the conference control, their wire form and
// merging, hide and layout records, and the source-list entries.

#include <cstdint>
#include <string>

enum : uint32_t {
    CONF_INFO_ID = 0x1, CONF_INFO_STATE = 0x2, CONF_INFO_SSRC = 0x4, CONF_INFO_UID = 0x10, CONF_INFO_NAME = 0x20,
    CONF_INFO_SOURCE_LAYERS = 0x10000, CONF_INFO_TARGET_LAYERS = 0x20000, CONF_INFO_PARTICIPANTS = 0x100000,
    CONF_INFO_BITRATE = 0x200000, CONF_INFO_PAYLOAD_BITRATE = 0x400000, CONF_INFO_FRAMERATE = 0x800000,
};

struct tConfParticipantInfo {
    uint32_t mask = 0;
    uint32_t id = 0, state = 0, ssrc = 0;
    std::string uid, displayName;
    uint32_t sourceLayers = 0, targetLayers = 0, participants = 0, requestBitrate = 0, requestPayloadBitrate = 0;
    float requestFramerate = 0;
};

// Appends the wire form; answers its size.
uint32_t tConfParticipantInfo_Encode(const tConfParticipantInfo& info, uint8_t* out, uint32_t room);
uint32_t tConfParticipantInfo_Size(const tConfParticipantInfo& info);
// False when a field runs past the end or a text lacks its zero byte.
bool tConfParticipantInfo_Decode(const uint8_t* data, uint32_t length, tConfParticipantInfo* info);
// Merges the present fields of update into stored; answers the changed mask.
uint32_t tConfParticipantInfo_Merge(tConfParticipantInfo* stored, const tConfParticipantInfo& update);

enum : uint32_t { CONF_HIDE_VALUE = 0x1, CONF_HIDE_SIZE = 0x2 };

struct tConfHideRecord {
    uint32_t mask = 0, value = 0;
    uint16_t width = 0, height = 0;
};

struct tConfSourceEntry1 {
    uint32_t id;
    double v[3];
};
struct tConfSourceEntry2 {
    uint32_t id;
    double v[2];
};
struct tConfSourceEntry3 {
    uint32_t a, b, e;
    uint16_t c, d;
};
