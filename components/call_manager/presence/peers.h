#pragma once

// Remote users' presence as the signalling engine reports it, and the
// conversions between a presence state with its text and the public status
// string ("online", "busy", "offline", optionally ':' and the text; idle
// has no word when built, and is asked for with "idle").

#include <cstdint>
#include <list>
#include <string>

namespace Tandemo {

class tCallManager;

struct tPeerInfo {
    std::string id;
    int32_t state = 3;
    std::string text;
    tCallManager* owner = nullptr;
};

class tPeers {
public:
    tPeerInfo* Add(const tPeerInfo& info) {
        peers_.push_back(info);
        return &peers_.back();
    }
    tPeerInfo* Find(const std::string& id) {
        for (auto& p : peers_)
            if (p.id == id) return &p;
        return nullptr;
    }
    bool Find(const std::string& id, tPeerInfo& out) {
        tPeerInfo* p = Find(id);
        if (p) out = *p;
        return p != nullptr;
    }
    void Clear() { peers_.clear(); }

private:
    std::list<tPeerInfo> peers_;
};

// Appends the status string of state and text to out.
bool PeerStatus(int32_t state, const std::string& text, std::string& out);
// Parses a status string; a word it does not know keeps the state.
bool PeerStatus(const char* status, int32_t& state, std::string& text);

}  // namespace Tandemo
