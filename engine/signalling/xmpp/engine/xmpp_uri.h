#pragma once

// URIs of the signalling interface may start with "xmpp:" in any case.

#include <strings.h>

#include <string>

namespace Norvan {

inline std::string StripXmppPrefix(const char* uri) {
    if (!uri) return std::string();
    if (strncasecmp(uri, "xmpp:", 5) == 0) return std::string(uri + 5);
    return std::string(uri);
}

}  // namespace Norvan
