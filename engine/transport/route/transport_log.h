#pragma once

// Log helpers of the transport: every line goes to the component log when
// there is one; system errors in the "message: [object] errno: n - text" form.

#include <cerrno>
#include <cstring>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"

namespace Norvan {

typedef kelvo::intrusive_ptr<tNorvanLog> tLogPtr;

#define LC_TLOG(log, ...)                        \
    do {                                         \
        if (log) (log)->Printf(__VA_ARGS__);     \
    } while (0)

inline void LogSystemError(const tLogPtr& log, const char* message, const void* object, int error) {
    if (log) log->Printf("%s: [%p] errno: %d - %s", message, object, error, std::strerror(error));
}

// Case-blind comparison of protocol names.
bool SameProtocol(const char* a, const char* b);

}  // namespace Norvan
