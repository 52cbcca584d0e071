#pragma once

// Remote users' presence as the signalling engine reports it, and the
// conversions between a presence state with its text and the public status
// string ("online", "busy", "away", "chat", "offline", optionally ':' and
// the text; idle has no word when built, and is asked for with "idle").

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/tessary/vnc_interfaces.h"

namespace Tandemo {

class tCallManager;

// Also the notify of the peer's VNC client, which reaches the owner.
struct tPeerInfo : Norvan::tiVncClientNotify {
    std::string id;
    int32_t state = 3;
    std::string text;
    tCallManager* owner = nullptr;
    // The remote window this peer offers, and the client showing it.
    Norvan::tiVncClient* vncClient = nullptr;
    std::string vncKey;
    Norvan::tsSockAddress vncAddress;
    std::vector<Norvan::tsSockAddress> vncAddresses;
    void* vncWindow = nullptr;

    void OnVncClientReady(Norvan::tiVncClient* client) override;
    void OnVncClientClosed(Norvan::tiVncClient* client) override;
    void OnVncFrame(Norvan::tiVncClient*, const void*, unsigned) override {}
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
    std::list<tPeerInfo>& All() { return peers_; }

private:
    std::list<tPeerInfo> peers_;
};

// Appends the status string of state and text to out.
bool PeerStatus(int32_t state, const std::string& text, std::string& out);
// Parses a status string; a word it does not know keeps the state.
bool PeerStatus(const char* status, int32_t& stateOut, std::string& textOut);

}  // namespace Tandemo
