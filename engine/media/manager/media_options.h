#pragma once

// The media option table: one row per key with its type text, help text,
// group, listed flag and the two handlers.

#include <cstddef>

namespace Norvan {

class tMediaEngine;

// Result codes of the option handlers.
enum teOptionResult : unsigned {
    eOptOk = 0,
    eOptRefused = 1,       // the engine or a device refused
    eOptBadValue = 2,      // no buffer, empty/unparsable/out-of-range value
    eOptNoStream = 3,      // no stream of the needed kind
    eOptNotTaken = 4,      // a device did not take the value, a restart failed
    eOptNotOffered = 5,    // cannot be set or read, feature not offered
    eOptBufferSmall = 6,   // output buffer too small
    eOptUnknown = 7,       // key not in the table, write-only read, read-only written
};

struct tsOptionInfoEx {
    using tSet = unsigned (tMediaEngine::*)(void* handle, const char* value);
    using tGet = unsigned (tMediaEngine::*)(void* handle, char* buffer, size_t length);

    const char* name;
    const char* type;
    const char* help;
    int group;
    bool listed;
    tSet set;
    tGet get;
};

// 130 rows and a terminator row of nulls.
extern const tsOptionInfoEx OPTIONS_INFO_EX[];
constexpr int kOptionRows = 130;

// Row of a key (any case), or -1.
int name2idx(const char* name);

}  // namespace Norvan
