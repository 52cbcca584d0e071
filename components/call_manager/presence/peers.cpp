#include "components/call_manager/presence/peers.h"

#include <cstring>

namespace Tandemo {

namespace {

const char* StateWord(int32_t state) {
    switch (state) {
        case 0: return "online";
        case 1: return "busy";
        case 3: return "offline";
        // The XMPP engine's away and free for chat.
        case 12: return "away";
        case 13: return "chat";
        default: return "";
    }
}

bool WordState(const std::string& word, int32_t& state) {
    if (word == "online") state = 0;
    else if (word == "offline") state = 3;
    else if (word == "busy") state = 1;
    // The idle state has no word of its own in the status strings built
    // here; asking for it takes one.
    else if (word == "idle") state = 2;
    else if (word == "away") state = 12;
    else if (word == "chat") state = 13;
    else return false;
    return true;
}

}  // namespace

bool PeerStatus(int32_t state, const std::string& text, std::string& out) {
    out += StateWord(state);
    if (!text.empty()) out += ":" + text;
    return true;
}

bool PeerStatus(const char* status, int32_t& stateOut, std::string& textOut) {
    std::string s = status ? status : "";
    size_t colon = s.find(':');
    if (colon == std::string::npos) {
        if (WordState(s, stateOut)) textOut.clear();
        else textOut = s;
        return true;
    }
    if (WordState(s.substr(0, colon), stateOut)) textOut = s.substr(colon + 1);
    else textOut = s;
    return true;
}

}  // namespace Tandemo
