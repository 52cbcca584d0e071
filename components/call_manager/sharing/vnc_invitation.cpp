// The sharing key, the invitation text and the viewer's options.

#include "components/call_manager/sharing/vnc_invitation.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "components/call_manager/core/call_manager.h"
#include "engine/base/system/system_random.h"

namespace Tandemo {

// Writes and reads the one-line text that tells a viewer where a VNC server listens and which key
// it takes, and turns option texts into viewer settings. BuildVncInvitation and ParseVncInvitation
// must agree on names and number bases: addresses are hexadecimal, ports decimal, and local
// entries carry an index in their names. Unreadable numbers become 0, which tVncInvitation::Usable
// and the local entry check treat as absent.
std::string MakeVncKey() { return Norvan::SystemRandomBase64Text(7); }

std::string BuildVncInvitation(const Norvan::tsSockAddress& server, const std::string& key,
                               const std::vector<Norvan::tsSockAddress>& locals,
                               const std::vector<uint32_t>& interfaces) {
    char first[512];
    std::snprintf(first, sizeof first, "ip=%x, port=%d, key=%s", unsigned(uint32_t(server.address)), int(server.port),
                  key.c_str());
    std::string text = first;
    const size_t capacity = 1023;
    auto add = [&](size_t index, uint32_t address, uint16_t port) {
        char item[96];
        std::snprintf(item, sizeof item, ", local_ip%zu=%x, local_port%zu=%d", index, unsigned(address), index,
                      int(port));
        // An item goes in whole or not at all, so the text never ends in a cut address; a shorter
        // item after a refused one may still fit.
        if (text.size() + std::strlen(item) <= capacity) text += item;
    };
    for (size_t j = 0; j < locals.size(); ++j) {
        if (locals[j].address != 0) {
            add(j, uint32_t(locals[j].address), locals[j].port);
            continue;
        }
        for (uint32_t address : interfaces) add(j, address, locals[j].port);
    }
    return text;
}

namespace {
// The whole text as a number of the base; fallback when it is not one.
uint64_t Number(const std::string& text, int base) {
    if (text.empty()) return 0;
    // strtoull sets errno on overflow but does not clear it, so an old error would otherwise spoil
    // a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    if (errno || end == text.c_str()) return 0;
    return v;
}
}  // namespace

tVncInvitation ParseVncInvitation(const char* text) {
    tVncInvitation out;
    if (!text) return out;
    out.server.address = Number(GetParameter(text, "ip"), 16);
    out.server.port = uint16_t(Number(GetParameter(text, "port"), 10));
    out.key = GetParameter(text, "key");
    for (int i = 0; i < 7; ++i) {
        char ipName[32], portName[32];
        std::snprintf(ipName, sizeof ipName, "local_ip%d", i);
        std::snprintf(portName, sizeof portName, "local_port%d", i);
        Norvan::tsSockAddress a;
        a.address = Number(GetParameter(text, ipName), 16);
        a.port = uint16_t(Number(GetParameter(text, portName), 10));
        // Gaps are allowed: with indexes 0 and 2 present, locals gets two entries, and the place
        // in the list is not the index.
        if (a.address && a.port) out.locals.push_back(a);
    }
    return out;
}

Norvan::tsVncClientOptions MakeVncClientOptions(const std::string& scaling, const std::string& background,
                                                bool viewOnly) {
    Norvan::tsVncClientOptions o;
    if (!strcasecmp(scaling.c_str(), "fit")) {
        o.fit = 1;
        o.scale = 1.0f;
    } else {
        o.fit = 0;
        char* end = nullptr;
        // A point makes the text a factor, without one it is a percentage: "0.5" and "50" both
        // give 0.5. strtoul would accept a minus sign and wrap the value, so that is checked
        // apart.
        if (scaling.find('.') != std::string::npos) {
            const float v = std::strtof(scaling.c_str(), &end);
            o.scale = end == scaling.c_str() ? 1.0f : v;
        } else {
            errno = 0;
            const unsigned long v = std::strtoul(scaling.c_str(), &end, 10);
            o.scale = (end == scaling.c_str() || errno || scaling[0] == '-') ? 1.0f : float(v) * 0.01f;
        }
        // Written as a negation so that a NaN from strtof also falls back to 1. At the upper end
        // "6000" gives 60 and is held to 50.
        if (!(o.scale > 0)) o.scale = 1.0f;
        if (o.scale > 50.0f) o.scale = 50.0f;
    }
    o.background[0] = o.background[1] = o.background[2] = 255;
    int taken = 0;
    size_t at = 0;
    while (taken < 3 && at <= background.size()) {
        size_t end = background.find(';', at);
        if (end == std::string::npos) end = background.size();
        const std::string piece = background.substr(at, end - at);
        at = end + 1;
        if (piece.empty()) continue;
        errno = 0;
        char* stop = nullptr;
        const long v = std::strtol(piece.c_str(), &stop, 10);
        // A bad piece is skipped without using up a place: "10;x;20" gives 10, 20 and the preset
        // 255.
        if (errno || *stop || stop == piece.c_str()) continue;
        o.background[taken++] = uint8_t(v & 0xff);
    }
    o.viewOnly = viewOnly ? 1 : 0;
    return o;
}

}  // namespace Tandemo
