#pragma once

// printf-style lines into an optional log.

#include <cstdarg>
#include <cstdio>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"

namespace Norvan {

inline void SignLogV(const kelvo::intrusive_ptr<tNorvanLog>& log, const char* format, va_list args) {
    if (!log) return;
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    log->Printf("%s", line);
}

}  // namespace Norvan
