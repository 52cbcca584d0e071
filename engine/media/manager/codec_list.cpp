/*
 * Matches fixed tables of voice, video and sharing formats against the codecs the engine reports,
 * and turns the resulting lists into JSON and back. LoadCodecList walks the tables in order and
 * builds the full list, codecs_list_to_json prints a list without its hidden rows, and
 * codecs_list_from_json picks rows from a full list and then puts the hidden ones back. The media
 * type, 0 to 2, ties it all together: it selects the table, the JSON word and the matching rule.
 * No mutable state is kept here, so results depend on the lists passed in.
 */
#include "engine/media/manager/codec_list.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/base/norvan_log.h"

namespace Norvan {

namespace {

// Row positions matter: fixed_rate_entry names rows by index, so inserting, moving or removing a
// row changes which bit rates are checked against the engine. The rows it leaves out are those
// with bit rate 0.
const tBuiltinCodec kVoice[] = {
    {"NORVAN QX-TR Ver2.5", "qx-tr_v2.5", 16000, 0, 102, 0, 0, 0, 0},
    {"G.722 64 kbps", "G722", 8000, 64000, 9, 0, 0, 0, -1},
    {"G.711 uLaw", "PCMU", 8000, 64000, 0, 0, 0, 0, -1},
    {"GSM FR", "GSM", 8000, 13000, 3, 0, 0, 0, -1},
    {"G.711 ALaw", "PCMA", 8000, 64000, 8, 0, 0, 0, -1},
    {"G.711 WB ALaw", "PCMA-WB", 16000, 96000, 122, 0, 0, 0, -1},
    {"G.711 WB uLaw", "PCMU-WB", 16000, 96000, 123, 0, 0, 0, -1},
    {"G.722.1 WB 24 kbps", "G7221", 16000, 24000, 114, 0, 0, 0, -1},
    {"G.722.1 WB 32 kbps", "G7221", 16000, 32000, 115, 0, 0, 0, -1},
    {"G.722 48 kbps", "G7222", 16000, 48000, 116, 0, 0, 0, -1},
    {"G.722 56 kbps", "G7222", 16000, 56000, 117, 0, 0, 0, -1},
    {"G.723.1", "G723", 8000, 6300, 4, 0, 0, 0, -1},
    {"G.728", "G728", 8000, 16000, 15, 0, 0, 0, -1},
    {"G.729", "G729", 8000, 8000, 18, 0, 0, 0, -1},
    {"Speex NB", "speex", 8000, 0, 96, 0, 0, 0, 5},
    {"iLBC", "iLBC", 8000, 15200, 97, 0, 0, 0, -1},
    {"Speex WB", "speex", 16000, 0, 99, 0, 0, 0, 6},
    {"telephone-event", "telephone-event", 8000, 0, 101, 0, 0, 0, -1},
    {"GSM AMR NB", "AMR", 8000, 0, 109, 0, 0, 0, 1},
    {"GSM AMR WB", "AMR-WB", 16000, 0, 110, 0, 0, 0, 3},
    {"SILK-NB", "SILK", 8000, 20000, 111, 0, 0, 0, 7},
    {"SILK-WB", "SILK", 16000, 32000, 112, 0, 0, 0, 8},
    {"G.726 16 kbps", "G726-16", 8000, 16000, 118, 0, 0, 0, -1},
    {"G.726 24 kbps", "G726-24", 8000, 24000, 119, 0, 0, 0, -1},
    {"G.726 32 kbps", "G726-32", 8000, 32000, 120, 0, 0, 0, -1},
    {"G.726 40 kbps", "G726-40", 8000, 40000, 121, 0, 0, 0, -1},
    {"OPUS", "OPUS", 48000, 0, 123, 0, 0, 0, -1},
    {"norvan-ars", "norvan-ars", 1000, 0, 124, 0, 0, 0, -1},
    {"norvan-fec", "norvan-fec", 90000, 0, 125, 0, 0, 0, -1},
};

// The four H.264 rows share a display name and so resolve to the same engine codec. They differ in
// payload type, profile and packetization mode: 104 is profile 66 with mode 1, 103 is profile 66
// with mode 0.
const tBuiltinCodec kVideo[] = {
    {"NORVAN H.264", "H264", 90000, 0, 104, 66, 31, 1, 1},
    {"NORVAN H.264", "H264", 90000, 0, 106, 100, 31, 1, 1},
    {"NORVAN H.264", "H264", 90000, 0, 103, 66, 31, 0, 1},
    {"NORVAN H.264", "H264", 90000, 0, 105, 100, 31, 0, 1},
    {"VP8", "VP8", 90000, 0, 107, 0, 0, 0, 5},
    {"NORVAN H.264 SVC", "H264-SVC", 90000, 0, 109, 66, 31, 0, 3},
    {"NORVAN VP8 SVC", "VP8-SVC", 90000, 0, 108, 0, 0, 0, 6},
    {"NORVAN H.265", "H265", 90000, 0, 36, 0, 0, 0, 2},
    {"NORVAN MPEG-4", "MP4V-ES", 90000, 0, 39, 0, 0, 0, -1},
    {"NORVAN H.263+", "H263-1998", 90000, 0, 40, 0, 0, 0, -1},
    {"NORVAN H.263", "H263", 90000, 0, 34, 0, 0, 0, -1},
    {"norvan-ars", "norvan-ars", 1000, 0, 124, 0, 0, 0, -1},
    {"norvan-fec", "norvan-fec", 90000, 0, 125, 0, 0, 0, -1},
};

// Unlike kVideo, H.264 is at level 22 instead of 31, VP8 has payload type 100 instead of 107, and
// there are no SVC rows. Every display name here also occurs in kVideo, which BuiltinDisplayName
// needs because it searches kVideo for sharing too.
const tBuiltinCodec kSharing[] = {
    {"NORVAN H.264", "H264", 90000, 0, 104, 66, 22, 1, 1},
    {"NORVAN H.264", "H264", 90000, 0, 103, 66, 22, 0, 1},
    {"NORVAN H.264", "H264", 90000, 0, 106, 100, 22, 1, 1},
    {"NORVAN H.264", "H264", 90000, 0, 105, 100, 22, 0, 1},
    {"VP8", "VP8", 90000, 0, 100, 0, 0, 0, 5},
    {"NORVAN H.265", "H265", 90000, 0, 36, 0, 0, 0, 2},
    {"NORVAN MPEG-4", "MP4V-ES", 90000, 0, 39, 0, 0, 0, -1},
    {"NORVAN H.263+", "H263-1998", 90000, 0, 40, 0, 0, 0, -1},
    {"NORVAN H.263", "H263", 90000, 0, 34, 0, 0, 0, -1},
    {"norvan-ars", "norvan-ars", 1000, 0, 124, 0, 0, 0, -1},
    {"norvan-fec", "norvan-fec", 90000, 0, 125, 0, 0, 0, -1},
};

// The codec list's member names and media-type words.
const char* const c_type = "type";
const char* const c_name = "name";
const char* const c_samplerate = "samplerate";
const char* const c_bitrate = "bitrate";
const char* const c_profile = "profile";
const char* const c_packetmode = "packetmode";
// Indexed by media type, so the order must stay voice, video, sharing. Both JSON directions use
// these words; reading ignores case.
const char* const c_types[] = {"voice", "video", "sharing"};

bool is_internal_name(const char* name) {
    return std::strcmp(name, "norvan-ars") == 0 || std::strcmp(name, "norvan-fec") == 0;
}

// Copies a table row into a self-contained record. Names are cut to 31 characters and a
// terminator, so a longer table name would no longer compare equal to its source.
tCodecInfo make_info(const tBuiltinCodec& entry, int mediaType, int engineIndex) {
    tCodecInfo info{};
    info.engineIndex = engineIndex;
    info.mediaType = mediaType;
    std::snprintf(info.encodingName, sizeof info.encodingName, "%s", entry.encodingName);
    info.payloadType = entry.payloadType;
    info.clockRate = entry.clockRate;
    info.h264Profile = entry.h264Profile;
    info.h264Level = entry.h264Level;
    info.h264PacketizationMode = entry.h264PacketizationMode;
    info.arsProfile = entry.arsProfile;
    std::snprintf(info.displayName, sizeof info.displayName, "%s", entry.displayName);
    info.bitrate = entry.bitrate;
    return info;
}

// Entries 1 to 13, 15 and 20 to 25 have a fixed bit rate the engine must list.
bool fixed_rate_entry(unsigned i) { return (i >= 1 && i <= 13) || i == 15 || (i >= 20 && i <= 25); }

}  // namespace

// An unknown media type gives null with count 0, so a loop bounded by count never touches the null
// table.
const tBuiltinCodec* BuiltinCodecs(int mediaType, unsigned& count) {
    switch (mediaType) {
    case 0:
        count = sizeof kVoice / sizeof kVoice[0];
        return kVoice;
    case 1:
        count = sizeof kVideo / sizeof kVideo[0];
        return kVideo;
    case 2:
        count = sizeof kSharing / sizeof kSharing[0];
        return kSharing;
    default:
        count = 0;
        return nullptr;
    }
}

// Goes by payload type, not by name, whatever the media type. No ordinary row may therefore take
// 124 or 125, or it would vanish from the JSON.
bool IsHiddenCodec(const tCodecInfo& codec) { return codec.payloadType == 124 || codec.payloadType == 125; }

// An engineIndex of -1 marks rows kept without an engine codec behind them, so they are turned
// down here.
bool CanEncodeVoice(const tCodecInfo& codec) {
    return codec.mediaType == 0 && codec.engineIndex >= 0 && !IsHiddenCodec(codec);
}

// Codes without a case, such as 10 and 12, give 0. No built-in row has clock rate 0, so an unknown
// code cannot match one by accident.
unsigned SampleRateOfCode(int code) {
    switch (code) {
    case 1: return 5512;
    case 2: return 8000;
    case 3: return 11025;
    case 4: return 16000;
    case 5: return 22050;
    case 6: return 24000;
    case 7: return 32000;
    case 8: return 44100;
    case 9: return 48000;
    case 11: return 96000;
    case 13: return 192000;
    default: return 0;
    }
}

// Voice rows must match by name and sample rate and, where fixed, by bit rate; video and sharing
// rows match by name alone. A row that fails is logged and left out, and loading goes on with the
// next.
std::vector<tCodecInfo> LoadCodecList(const tEngineCodecs& engine, tNorvanLog* log) {
    std::vector<tCodecInfo> list;
    for (unsigned i = 0; i < sizeof kVoice / sizeof kVoice[0]; ++i) {
        const tBuiltinCodec& entry = kVoice[i];
        int found = -1;
        for (unsigned k = 0; k < engine.voice.size(); ++k) {
            const tEngineCodecs::tVoice& codec = engine.voice[k];
            if (codec.name.empty() || strcasecmp(codec.name.c_str(), entry.displayName) != 0) continue;
            // G.722 is exempt because RTP gives it a clock rate of 8000 although its audio is
            // sampled at 16000, so comparing the two would reject it. On a rate mismatch the
            // search continues, since the engine may list the same name again at another rate.
            if (std::strcmp(entry.encodingName, "G722") == 0 || SampleRateOfCode(codec.rateCode) == entry.clockRate) {
                found = static_cast<int>(k);
                break;
            }
            if (log)
                log->Printf("MM: tMediaEngine::LoadCodecs: Voice codec samplerate is not supported by engine: codec '%s' samplerate %d",
                            entry.displayName, static_cast<int>(SampleRateOfCode(codec.rateCode)));
        }
        if (found < 0) {
            // These rows are useful without an engine codec, so they stay in the list with index
            // -1.
            if (std::strcmp(entry.displayName, "telephone-event") == 0 || is_internal_name(entry.displayName)) {
                list.push_back(make_info(entry, 0, -1));
            } else if (log) {
                log->Printf("MM: tMediaEngine::LoadCodecs: Voice codec not supported by engine: '%s'", entry.displayName);
            }
            continue;
        }
        if (fixed_rate_entry(i)) {
            std::vector<unsigned> rates;
            // The index passed is the position in engine.voice, the same number stored as
            // engineIndex. An unset callback counts as a refusal, and the row is dropped because
            // its rate can't be confirmed.
            if (!engine.bitrates || !engine.bitrates(static_cast<unsigned>(found), rates)) {
                if (log) log->Printf("MM: tMediaEngine::LoadCodecs: Failed to get codec bitrates: '%s'", entry.displayName);
                continue;
            }
            bool listed = false;
            for (unsigned rate : rates) listed = listed || rate == entry.bitrate;
            if (!listed) {
                if (log)
                    log->Printf("MM: tMediaEngine::LoadCodecs: Voice codec bitrate is not supported by engine: codec '%s' bitrate %d",
                                entry.displayName, static_cast<int>(entry.bitrate));
                continue;
            }
        }
        list.push_back(make_info(entry, 0, found));
    }
    for (int type = 1; type <= 2; ++type) {
        unsigned count = 0;
        const tBuiltinCodec* table = BuiltinCodecs(type, count);
        for (unsigned i = 0; i < count; ++i) {
            // The first engine codec of that name wins. Several rows may end up with the same
            // index, as the H.264 rows do.
            int found = -1;
            for (unsigned k = 0; k < engine.video.size() && found < 0; ++k)
                if (!engine.video[k].empty() && strcasecmp(engine.video[k].c_str(), table[i].displayName) == 0)
                    found = static_cast<int>(k);
            if (found >= 0) {
                list.push_back(make_info(table[i], type, found));
            } else if (is_internal_name(table[i].displayName)) {
                list.push_back(make_info(table[i], type, -1));
            } else if (log) {
                log->Printf("MM: Video codec not supported by engine: '%s'", table[i].displayName);
            }
        }
    }
    return list;
}

// Returns a pointer into the static table, never the caller's text, so the result outlives
// engineName.
const char* BuiltinDisplayName(int mediaType, const char* engineName) {
    if (!engineName) return nullptr;
    unsigned count = 0;
    const tBuiltinCodec* table = BuiltinCodecs(mediaType == 0 ? 0 : 1, count);
    for (unsigned i = 0; i < count; ++i)
        if (std::strcmp(table[i].displayName, engineName) == 0) return table[i].displayName;
    // The engine's H.264 variants "NORVAN H.264#1".."#4" are the one codec.
    const char* hash = std::strchr(engineName, '#');
    // Accepts one digit from 1 to 4 right after the '#' and nothing more. For "NORVAN H.264#2" the
    // first 12 characters are compared, and the table name must end there, so "NORVAN H.264 SVC"
    // is not taken for it.
    if (mediaType != 0 && hash && hash[1] >= '1' && hash[1] <= '4' && !hash[2])
        for (unsigned i = 0; i < count; ++i)
            if (std::strncmp(table[i].displayName, engineName, hash - engineName) == 0 &&
                !table[i].displayName[hash - engineName])
                return table[i].displayName;
    return nullptr;
}

// The PCMU row becomes {"type":"voice","name":"PCMU","samplerate":8000,"bitrate":64000}. Names are
// written without escaping, so they must hold no quotes or backslashes.
std::string codecs_list_to_json(const std::vector<tCodecInfo>& list) {
    std::string text = "[";
    bool first = true;
    char member[128];
    for (const tCodecInfo& codec : list) {
        if (IsHiddenCodec(codec) || codec.mediaType < 0 || codec.mediaType > 2) continue;
        if (!first) text += ",  ";
        first = false;
        std::snprintf(member, sizeof member, "{\"%s\":\"%s\",\"%s\":\"%s\",\"%s\":%u", c_type, c_types[codec.mediaType],
                      c_name, codec.encodingName, c_samplerate, codec.clockRate);
        text += member;
        if (codec.mediaType == 0) {
            std::snprintf(member, sizeof member, ",\"%s\":%u", c_bitrate, codec.bitrate);
            // Only plain H264 needs these two to tell its rows apart; "H264-SVC" does not compare
            // equal and gets neither.
            text += member;
        } else if (strcasecmp(codec.encodingName, "h264") == 0) {
            std::snprintf(member, sizeof member, ",\"%s\":%d,\"%s\":%d", c_profile, codec.h264Profile, c_packetmode,
                          codec.h264PacketizationMode);
            text += member;
        }
        text += "}";
    }
    text += "]";
    return text;
}

namespace {

// One element of the JSON selection. In the numeric fields -1 means not given and matches any
// value; a type of -1 makes the element unusable.
struct tSelection {
    int type = -1;
    bool hasName = false;
    bool nameUsable = false;
    std::string name;
    long long samplerate = -1, bitrate = -1, profile = -1, packetmode = -1;
};

// A value that is not a number becomes 0, not -1, so it still restricts the match:
// "samplerate":"8000" as a string matches no built-in row.
long long number_of(const cJSON* item) { return cJSON_IsNumber(item) ? static_cast<long long>(item->valuedouble) : 0; }

// Type and name are mandatory, numbers only narrow the choice. Voice "G7221" alone fits both the
// 24000 and the 32000 row; adding "bitrate":32000 leaves one. A bit rate given for video, or a
// profile for anything but H264, is ignored.
bool matches(const tSelection& s, const tCodecInfo& c) {
    if (IsHiddenCodec(c) || s.type != c.mediaType || !s.hasName || !s.nameUsable) return false;
    if (strcasecmp(s.name.c_str(), c.encodingName) != 0) return false;
    if (s.samplerate != -1 && s.samplerate != static_cast<long long>(c.clockRate)) return false;
    if (c.mediaType == 0) return s.bitrate == -1 || s.bitrate == static_cast<long long>(c.bitrate);
    if (strcasecmp(c.encodingName, "h264") == 0) {
        if (s.profile != -1 && s.profile != c.h264Profile) return false;
        if (s.packetmode != -1 && s.packetmode != c.h264PacketizationMode) return false;
    }
    return true;
}

}  // namespace

// Works in three stages: parse into selections, match them against full, then replace current.
// Each return of 2 comes before the swap, so a refused text changes nothing.
unsigned codecs_list_from_json(const char* json, const std::vector<tCodecInfo>& full, std::vector<tCodecInfo>& current,
                               tNorvanLog* log) {
    static const char* const kFn = "OptCodecsListCurrentSet";
    if (!json || !*json) return 2;
    cJSON* doc = cJSON_Parse(json);
    if (!doc) {
        const char* where = cJSON_GetErrorPtr();
        if (log) log->Printf("MM: %s parsing error before: [%s]", kFn, where ? where : "");
        return 2;
    }
    // An object is accepted as a container like an array, but its members must themselves be
    // objects. A bare {"type":"voice","name":"PCMU"} holds two strings, yields no selection and
    // ends as not found.
    int count = (cJSON_IsArray(doc) || cJSON_IsObject(doc)) ? cJSON_GetArraySize(doc) : 0;
    if (count < 1) {
        if (log) log->Printf("MM: %s invalid json [%s]", kFn, json);
        cJSON_Delete(doc);
        return 2;
    }
    std::vector<tSelection> selections;
    for (int e = 0; e < count; ++e) {
        const cJSON* element = cJSON_GetArrayItem(doc, e);
        if (!cJSON_IsObject(element) || !element->child) continue;
        tSelection s;
        for (const cJSON* m = element->child; m; m = m->next) {
            if (!m->string) continue;
            if (strcasecmp(m->string, c_type) == 0) {
                // Reset first, so an unknown word, or a later duplicate of this member, discards
                // an earlier valid type.
                s.type = -1;
                if (cJSON_IsString(m) && m->valuestring)
                    for (int t = 0; t < 3; ++t)
                        if (strcasecmp(m->valuestring, c_types[t]) == 0) s.type = t;
            } else if (strcasecmp(m->string, c_name) == 0) {
                s.hasName = true;
                // 31 characters is the most encodingName can hold, so a longer name could not
                // match.
                s.nameUsable = cJSON_IsString(m) && m->valuestring && std::strlen(m->valuestring) <= 31;
                s.name = s.nameUsable ? m->valuestring : "";
            } else if (strcasecmp(m->string, c_samplerate) == 0) {
                s.samplerate = number_of(m);
            } else if (strcasecmp(m->string, c_bitrate) == 0) {
                s.bitrate = number_of(m);
            } else if (strcasecmp(m->string, c_profile) == 0) {
                s.profile = number_of(m);
            } else if (strcasecmp(m->string, c_packetmode) == 0) {
                s.packetmode = number_of(m);
            }
        }
        if (s.type >= 0) selections.push_back(s);
    }
    cJSON_Delete(doc);

    // Marks rows already chosen, so overlapping selections do not list one twice.
    std::vector<bool> taken(full.size(), false);
    std::vector<tCodecInfo> chosen;
    bool typeTaken[3] = {false, false, false};
    // The result follows the order of the selections, and within one selection the order of full.
    // This is how the caller sets preference.
    for (const tSelection& s : selections)
        for (size_t i = 0; i < full.size(); ++i)
            if (!taken[i] && matches(s, full[i])) {
                taken[i] = true;
                chosen.push_back(full[i]);
                typeTaken[full[i].mediaType] = true;
            }
    if (chosen.empty()) {
        // Refused: the current list stays as it was.
        if (log) log->Printf("MM: %s invalid json [%s]: codecs not found", kFn, json);
        return 2;
    }
    // A type nobody selected is only logged; the new list then has no codecs for it.
    for (int t = 0; t < 3; ++t)
        if (!typeTaken[t] && log) log->Printf("MM: %s codecs for %s not found", kFn, c_types[t]);
    // Hidden rows can't be selected by name, so they follow automatically for each type that kept
    // at least one codec.
    for (const tCodecInfo& c : full)
        if (IsHiddenCodec(c) && c.mediaType >= 0 && c.mediaType <= 2 && typeTaken[c.mediaType]) chosen.push_back(c);
    current.swap(chosen);
    return 0;
}

}  // namespace Norvan
