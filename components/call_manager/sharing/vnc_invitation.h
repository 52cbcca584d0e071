#pragma once

// What travels between a sharer and a viewer besides the picture: the
// sharing key, the "vnc.server" invitation text (built and read), the
// invitation as logs may show it, and the viewer's options from the
// call-manager option texts.

#include <cstdint>
#include <string>
#include <vector>

#include "components/call_manager/sharing/vnc_key_mask.h"
#include "platform/tessary/vnc_interfaces.h"

namespace Tandemo {

// 7 characters of the Base64 alphabet from the system's random source.
std::string MakeVncKey();

// "ip=%x, port=%d, key=%s" and ", local_ip%d=%x, local_port%d=%d" per
// local entry; an entry with address 0 gives one item per interface
// address, all with its index. The first part takes at most 511
// characters, the whole at most 1023; items that do not fit are left out.
std::string BuildVncInvitation(const Norvan::tsSockAddress& server, const std::string& key,
                               const std::vector<Norvan::tsSockAddress>& locals,
                               const std::vector<uint32_t>& interfaces);

struct tVncInvitation {
    Norvan::tsSockAddress server;
    std::string key;
    std::vector<Norvan::tsSockAddress> locals;  // indexes 0 to 6, both parts non-zero
    // A port, an address and a key: usable.
    bool Usable() const { return server.port != 0 && server.address != 0 && !key.empty(); }
};
tVncInvitation ParseVncInvitation(const char* text);

// The viewer's options from the scaling and background texts and the
// view-only flag.
Norvan::tsVncClientOptions MakeVncClientOptions(const std::string& scaling, const std::string& background,
                                                bool viewOnly);

}  // namespace Tandemo
