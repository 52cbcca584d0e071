#pragma once

// The built-in codec tables, the codec list loaded against the engine's
// codecs, and the JSON form of codec lists.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Norvan {

class tNorvanLog;

struct tCodecInfo {
    int engineIndex;  // -1: not run by the engine itself
    int mediaType;    // 0 voice, 1 video, 2 sharing video
    char encodingName[32];
    uint8_t payloadType;
    unsigned clockRate;
    int h264Profile;
    int h264Level;
    int h264PacketizationMode;
    int arsProfile;  // -1: none
    char displayName[32];
    unsigned bitrate;  // 0: variable
};

// One built-in entry.
struct tBuiltinCodec {
    const char* displayName;
    const char* encodingName;
    unsigned clockRate;
    unsigned bitrate;
    uint8_t payloadType;
    int h264Profile;
    int h264Level;
    int h264PacketizationMode;
    int arsProfile;
};

// Built-in tables in offer order; count through the second argument.
const tBuiltinCodec* BuiltinCodecs(int mediaType, unsigned& count);

// Hidden entries ("norvan-ars", "norvan-fec") are never in JSON.
bool IsHiddenCodec(const tCodecInfo& codec);
// A voice format the engine has an encoder for (not telephone-event, ARS or FEC).
bool CanEncodeVoice(const tCodecInfo& codec);

// What codec loading asks of the engine.
struct tEngineCodecs {
    struct tVoice {
        std::string name;  // empty: the record could not be read
        int rateCode;
    };
    std::vector<tVoice> voice;
    std::vector<std::string> video;
    // Bit rates of an engine voice codec; false when the engine refuses.
    std::function<bool(unsigned index, std::vector<unsigned>& rates)> bitrates;
};

// Sample rate of an engine sample-rate code, 0 for none.
unsigned SampleRateOfCode(int code);

// Checks every built-in entry against the engine's codecs (log lines to
// log when given) and returns the kept entries in built-in order.
std::vector<tCodecInfo> LoadCodecList(const tEngineCodecs& engine, tNorvanLog* log);

// Display name of a codec in the built-in table of the media type (voice
// for 0, video otherwise), matched case-sensitively; null when absent.
const char* BuiltinDisplayName(int mediaType, const char* engineName);

std::string codecs_list_to_json(const std::vector<tCodecInfo>& list);

// Replaces current by the entries of full that the JSON selection names.
// 0 on success; 2 when the text is not JSON, holds no element or matches
// nothing (current untouched for the first two, empty for the last).
unsigned codecs_list_from_json(const char* json, const std::vector<tCodecInfo>& full,
                               std::vector<tCodecInfo>& current, tNorvanLog* log);

}  // namespace Norvan
