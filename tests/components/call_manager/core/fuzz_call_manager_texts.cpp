// Texts the call manager reads from peers and callers: custom-data
// parameters, status strings, peer identifiers with attributes, and merged
// call attributes. The first byte picks the reader.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "components/call_manager/core/call_manager.h"

// Uses the first byte modulo 4 to choose one reader and passes it the remaining bytes as a string.
// Results are not compared with anything, so a finding shows itself only as a crash, a hang or a
// sanitizer report. An empty input has no selector byte and returns at once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            // Without a '|' the search gives npos and the whole text serves as the name.
            std::string name = text.substr(0, text.find('|'));
            Tandemo::GetParameter(text.c_str(), name.c_str());
            Tandemo::GetParameter(text.c_str(), "set");
            break;
        }
        case 1: {
            int32_t state = 2;
            std::string out;
            Tandemo::PeerStatus(text.c_str(), state, out);
            std::string back;
            Tandemo::PeerStatus(state, out, back);
            break;
        }
        case 2: {
            std::string peer;
            Norvan::tiStrAttributes* attributes = nullptr;
            Tandemo::ParsePeerIdWithAttribs(text, peer, &attributes);
            if (attributes) attributes->Destroy();
            break;
        }
        default: {
            Tandemo::tSendDataCache cache;
            // Five bytes split into 2 and 3, so the same peer and name are put twice with
            // different lengths.
            size_t half = text.size() / 2;
            cache.put("peer", "call-attributes", text.data(), half);
            cache.put("peer", "call-attributes", text.data() + half, text.size() - half);
            cache.put("peer", "other", text.data(), text.size());
            break;
        }
    }
    return 0;
}
