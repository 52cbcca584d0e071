#pragma once

// Sharing keys never reach a log: texts that may hold one are logged with
// every "key=" value shown as "***".

#include <string>

namespace Tandemo {

inline std::string MaskVncKey(const std::string& text) {
    std::string out;
    size_t at = 0;
    for (size_t found; (found = text.find("key=", at)) != std::string::npos;) {
        out.append(text, at, found + 4 - at);
        out += "***";
        const size_t end = text.find(',', found + 4);
        at = end == std::string::npos ? text.size() : end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

}  // namespace Tandemo
