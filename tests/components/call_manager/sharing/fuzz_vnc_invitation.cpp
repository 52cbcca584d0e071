// Invitation texts and the viewer's option texts as peers and callers send them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "components/call_manager/sharing/vnc_invitation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Tandemo::tVncInvitation v = Tandemo::ParseVncInvitation(text.c_str());
    (void)v.Usable();
    (void)Tandemo::MaskVncKey(text);
    const size_t cut = text.find('\n');
    Tandemo::MakeVncClientOptions(text.substr(0, cut), cut == std::string::npos ? "" : text.substr(cut + 1), false);
    return 0;
}
