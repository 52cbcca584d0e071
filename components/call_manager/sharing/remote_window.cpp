// Viewing a window a peer shares: the "vnc.server" invitation into the
// peer's record, the VNC client drawing into the caller's window, hiding
// it, and the viewer options changed while clients run.

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"
#include "components/call_manager/sharing/vnc_invitation.h"
#include "components/call_manager/sharing/vnc_wrapper.h"

namespace Tandemo {

void tPeerInfo::OnVncClientReady(Norvan::tiVncClient*) {
    if (owner) owner->tPeerInfo_OnVncClientReady(eShareReady);
}

void tPeerInfo::OnVncClientClosed(Norvan::tiVncClient* client) {
    if (owner) owner->OnVncClientClosed(this, client);
}

// Matches the name, ignoring case, against the peer id of each call and against the name and jid
// of its parties, so a member of a conference counts as well as a direct peer.
bool tCallManager::InCallWith(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(callsLock);
    for (size_t i = 0; i < calls_.GetCount(); ++i) {
        tCallInfoEx* r = calls_.GetById(i);
        if (!strcasecmp(r->peerId, name)) return true;
        for (const auto& p : r->parties)
            if (!strcasecmp(p.name, name) || !strcasecmp(p.jid, name)) return true;
    }
    return false;
}

void tCallManager::tPeerInfo_OnVncClientReady(teShareState state) { RaiseSharing(state); }

// Reacts only when the closed client is the one the record still holds. Hiding clears that pointer
// first, so a close reported afterwards does nothing here.
void tCallManager::OnVncClientClosed(tPeerInfo* peer, Norvan::tiVncClient* client) {
    std::string id;
    {
        std::lock_guard<std::mutex> guard(peersLock);
        if (!client || peer->vncClient != client) return;
        // The id is copied because OnHideRemoteWindow takes peersLock itself, and a std::mutex
        // must not be locked twice by one thread.
        id = peer->id;
    }
    RaiseSharing(eShareStopping);
    OnHideRemoteWindow(id.c_str());
}

// The result tells whether the invitation is finished with, not whether it worked: true also
// covers a missing event handler and bad parameters, where trying again would not help. False
// means it came too early and the caller may keep it.
bool tCallManager::process_vnc_invitation(const char* sender, const char* data) {
    tiCallEvents* e = Ev();
    if (!e) {
        cmLog->Printf("CM: process_vnc_invitation failed: null event handler");
        return true;
    }
    const tVncInvitation invitation = ParseVncInvitation(data);
    const std::string ip = GetParameter(data, "ip"), port = GetParameter(data, "port");
    if (!invitation.Usable()) {
        cmLog->Printf("CM: process_vnc_invitation failed: bad parameters ip=[%s], port=[%s], key=[%s]", ip.c_str(),
                       port.c_str(), invitation.key.empty() ? "" : "***");
        return true;
    }
    bool known;
    {
        std::lock_guard<std::mutex> guard(peersLock);
        known = peers_.Find(sender) != nullptr;
    }
    // A sender without a record is accepted only when a call knows it; then an offline record is
    // made to hold the invitation.
    if (!known) {
        const bool inCall = InCallWith(sender);
        if (!inCall) {
            cmLog->Printf("CM: process_vnc_invitation warn: request from [%s] process later", sender);
            return false;
        }
        if (!AddOfflinePeer(sender)) {
            cmLog->Printf("CM: process_vnc_invitation failed: can`t create peer [%s]", sender);
            return true;
        }
    }
    {
        std::lock_guard<std::mutex> guard(peersLock);
        // Looked up afresh because the lock was released since the first look and the record may
        // have gone.
        tPeerInfo* peer = peers_.Find(sender);
        if (!peer) return true;
        // A peer has one viewer at a time, so its next invitation has to wait and the key and
        // addresses of the running view are not overwritten.
        if (peer->vncClient) {
            cmLog->Printf("CM: process_vnc_invitation warn: request from [%s] process later", sender);
            return false;
        }
        cmLog->Printf("CM: process_vnc_invitation info from [%s]: ip=[%s], port=[%s], key=[***]", sender, ip.c_str(),
                       port.c_str());
        peer->owner = this;
        peer->vncKey = invitation.key;
        peer->vncAddress = invitation.server;
        peer->vncAddresses = invitation.locals;
        for (size_t i = 0; i < invitation.locals.size(); ++i) {
            char shown[64];
            cmLog->Printf("CM: process_vnc_invitation info: local ip [%d]=%s", int(i),
                           invitation.locals[i].toString(shown, sizeof shown));
        }
    }
    cmLog->Printf("CM: process_vnc_invitation info: Notify OnRemoteWindowReceived [%s]", sender);
    // The event takes a list of zero-ended strings closed by an extra zero: sender "1001" gives
    // 1001\0vnc\0\0. The zeros are added as characters because a string literal would be cut at
    // its first one.
    std::string list = std::string(sender) + '\0' + "vnc" + '\0' + '\0';
    e->OnRemoteWindowReceived(list.c_str());
    return true;
}

void tCallManager::KeepVncInvitation(const std::string& sender, const char* data) {
    std::lock_guard<std::mutex> guard(pendingLock_);
    // The newest invitation of a sender is the one that counts.
    pendingInvitations[sender] = data;
}

// Returns true for an existing record as well and leaves it unchanged, so a peer who is online is
// not set to offline.
bool tCallManager::AddOfflinePeer(const std::string& name) {
    std::lock_guard<std::mutex> guard(peersLock);
    if (peers_.Find(name)) return true;
    tPeerInfo info;
    info.id = name;
    info.state = 3;
    info.owner = this;
    return peers_.Add(info) != nullptr;
}

// With a sender it takes that sender's invitation, ignoring case; with null it takes the first one
// in map order. The entry is removed before it is processed, and pendingLock_ is not held
// meanwhile, since processing takes other locks and calls the event handler.
void tCallManager::RetryVncInvitation(const char* sender) {
    std::string from, text;
    {
        std::lock_guard<std::mutex> guard(pendingLock_);
        auto it = pendingInvitations.begin();
        if (sender)
            while (it != pendingInvitations.end() && strcasecmp(it->first.c_str(), sender)) ++it;
        if (it == pendingInvitations.end()) return;
        from = it->first;
        text = it->second;
        pendingInvitations.erase(it);
    }
    // The peer record is made there, and only when a call knows the sender.
    if (process_vnc_invitation(from.c_str(), text.c_str())) return;
    // Not taken (the sender is in no call yet, or a view runs): kept again
    // unless a newer one came meanwhile.
    std::lock_guard<std::mutex> guard(pendingLock_);
    // emplace leaves an existing entry alone, unlike the assignment in KeepVncInvitation; this is
    // what lets a newer invitation win.
    pendingInvitations.emplace(from, text);
}

// Returns 0 when the view has started or waits for video streams, 4 for missing arguments, 8 for a
// peer without a record or call, 6 when the record has a client already or lacks a key or address,
// 2 when no client could be created and 11 when it did not start. begin is false on the repeated
// tries, so eShareBegin is raised once per request.
int tCallManager::OnShowRemoteWindow(const char* peer, const tWndShared* shared, bool begin) {
    if (begin) RaiseSharing(eShareBegin);
    if (!shared || !shared->window) {
        cmLog->Printf("CM: zero remote context received");
        RaiseSharing(eShareFailed);
        return 4;
    }
    if (!peer) {
        cmLog->Printf("CM: cannot show remote window for NULL peer name");
        RaiseSharing(eShareFailed);
        return 4;
    }
    // A call carrying a video share shows it in the window; while its
    // streams are not both up the request is tried again.
    int video = VideoSharingRoute(peer, shared);
    // Only -1 leads on to VNC; every other value is the final answer of the video route.
    if (video != -1) return video;
    // text is the format string and peer its argument, so a message may hold one %s or none.
    auto fail = [&](int code, const char* text) {
        cmLog->Printf(text, peer);
        RaiseSharing(eShareFailed);
        return code;
    };
    Norvan::tsVncConnectParams connect = {};
    std::string scaling, background, bitrate;
    bool viewOnly;
    {
        // The options are copied out, so optionsLock is not held when peersLock is taken below.
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        scaling = vncScaling_;
        background = vncBackground_;
        bitrate = vncBitrate_;
        viewOnly = vncViewOnly_;
    }
    tPeerInfo* record = nullptr;
    {
        std::lock_guard<std::mutex> guard(peersLock);
        record = peers_.Find(peer);
        if (!record) return fail(8, "CM: cannot show remote window (cannot find peer %s behind peers)");
        if (record->vncClient) return fail(6, "CM: cannot show remote window (vnc client already created)");
        if (record->vncKey.empty()) return fail(6, "CM: cannot show remote window (vnc key is empty)");
        if (!record->vncAddress.address) return fail(6, "CM: cannot show remote window (vnc address is zero)");
        if (!record->vncAddress.port) return fail(6, "CM: cannot show remote window (vnc port is zero)");
        cmLog->Printf("CM: Creating VNC client with params:");
        cmLog->Printf("CM: Server address = %x:%d", unsigned(record->vncAddress.Ip()), int(record->vncAddress.port));
        connect.server = record->vncAddress;
        std::strncpy(connect.key, record->vncKey.c_str(), sizeof connect.key);
        for (const auto& a : record->vncAddresses) {
            // At most eight local addresses are passed on; further ones are dropped.
            if (connect.localCount >= 8) break;
            cmLog->Printf("CM: Server local address %d = %x:%d", int(connect.localCount), unsigned(a.Ip()),
                           int(a.port));
            connect.local[connect.localCount++] = a;
        }
    }
    cmLog->Printf("CM: Key = ***");
    cmLog->Printf("CM: View only = %s", viewOnly ? "yes" : "no");
    cmLog->Printf("CM: Scaling = %s", scaling.c_str());
    cmLog->Printf("CM: Bitrate = %s", bitrate.c_str());
    cmLog->Printf("CM: Background color = %s", background.c_str());
    const Norvan::tsVncClientOptions options = MakeVncClientOptions(scaling, background, viewOnly);
    const bool inCall = InCallWith(peer);
    // A record alone is not enough, because it can outlast the call in which the window was
    // offered.
    if (!inCall) return fail(8, "CM: cannot show remote window (cannot find peer %s behind calls)");
    // For kind 2 the client gets no parent window; the window is remembered in vncWindow instead.
    void* parent = shared->kind == 2 ? nullptr : shared->window;
    // The record itself is the client's notify, so its address must not change while the client
    // lives. The std::list in tPeers provides that when other peers are added, which a vector
    // would not.
    Norvan::tiVncClient* client = CreateNorvanVncClient(Norvan::kVncInterfaceVersion, signallingTasks_, record,
                                                        &connect, &options, parent, cmLog);
    if (!client) return fail(2, "CM: cannot create vnc client");
    if (logVnc_) client->SetLogPath(LogFolder().c_str());
    {
        std::lock_guard<std::mutex> guard(peersLock);
        // Stored before Start, because OnVncClientClosed ignores a client that the record does not
        // hold.
        record->vncClient = client;
        record->vncWindow = shared->kind == 2 ? shared->window : nullptr;
    }
    // Either channel may be null when its source is missing. Start gets both by address, and those
    // still set after it succeeds are kept in vncChannels.
    Norvan::tTransportChannelPtr a = vncClientManager_ ? vncClientManager_->CreateParallelChannel() : nullptr;
    Norvan::tTransportChannelPtr b = vncTransport_ ? vncTransport_->CreateChannel("Tcp") : nullptr;
    if (client->Start(&a, &b)) {
        if (a) vncChannels.push_back(a);
        if (b) vncChannels.push_back(b);
        return 0;
    }
    cmLog->Printf("CM: cannot start vnc client");
    RaiseSharing(eShareFailed);
    {
        std::lock_guard<std::mutex> guard(peersLock);
        // Cleared before the release below, so the record does not go on pointing to a released
        // client.
        if (record->vncClient == client) record->vncClient = nullptr;
    }
    client->Release();
    return 11;
}

// Takes the client out of the record under the lock and releases it after, so a second call finds
// none and returns early. The video share is hidden first, whether or not there is a VNC client.
void tCallManager::OnHideRemoteWindow(const char* peer) {
    if (!peer) return;
    Norvan::tiVncClient* client = nullptr;
    {
        std::lock_guard<std::mutex> guard(peersLock);
        if (tPeerInfo* record = peers_.Find(peer)) {
            client = record->vncClient;
            record->vncClient = nullptr;
            record->vncWindow = nullptr;
        }
    }
    HideVideoSharing(peer);
    if (!client) return;
    client->Release();
    RaiseSharing(eShareStopped);
    // With the viewer gone, the waiting invitations are gone through, each removed before its try.
    // The result is not used and nothing is put back here, so the loop ends once the map is empty.
    for (;;) {
        std::string sender, text;
        {
            std::lock_guard<std::mutex> guard(pendingLock_);
            if (pendingInvitations.empty()) break;
            auto first = pendingInvitations.begin();
            sender = first->first;
            text = first->second;
            pendingInvitations.erase(first);
        }
        process_vnc_invitation(sender.c_str(), text.c_str());
    }
}

// Returns whether a viewer was found. Names are compared without regard to case, while
// tPeers::Find wants an exact match. The pointer is cleared before the release, so two callers
// cannot both take the same client.
bool tCallManager::ReleaseViewerOf(const char* name) {
    Norvan::tiVncClient* client = nullptr;
    {
        std::lock_guard<std::mutex> guard(peersLock);
        for (auto& p : peers_.All())
            if (p.vncClient && name && !strcasecmp(p.id.c_str(), name)) {
                client = p.vncClient;
                p.vncClient = nullptr;
                p.vncWindow = nullptr;
            }
    }
    if (!client) return false;
    // Released from the signalling queue, not under the calls lock of the caller.
    if (signallingTasks_ && !signallingTasks_->IsStopped() &&
        signallingTasks_->AddTask(new tFunctionTask("tReleaseVncClientTask", [client] { client->Release(); }), 0,
                                  true) == 0)
        return true;
    // Reached when there is no queue, it has stopped or it refuses the task; the client is then
    // released on the calling thread.
    client->Release();
    return true;
}

// Each client's current options are copied, changed by fn and set again, so fields fn does not
// touch keep their values. fn runs under peersLock and must not call anything that takes that
// lock.
void tCallManager::ForEachVncClient(const std::function<void(Norvan::tsVncClientOptions&)>& fn) {
    std::lock_guard<std::mutex> guard(peersLock);
    for (auto& p : peers_.All()) {
        if (!p.vncClient) continue;
        const Norvan::tsVncClientOptions* current = p.vncClient->GetOptions();
        Norvan::tsVncClientOptions o = current ? *current : Norvan::tsVncClientOptions();
        fn(o);
        p.vncClient->SetOptions(&o);
    }
}

namespace {

// The whole of text (after blanks) as a decimal fraction.
bool ReadFraction(const std::string& text, float& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it, so an old value would make a good
    // number fail.
    errno = 0;
    const float v = std::strtof(begin, &end);
    // No number at all or one out of range fails. Blanks may follow the number but nothing else:
    // "1.5 " is read as 1.5 and "1.5x" is refused. out is written only on success.
    if (end == begin || errno) return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\v' || *end == '\r') ++end;
    if (*end) return false;
    out = v;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r'; }

}  // namespace

// A decimal point makes the number a factor, without one it is a percentage: "1.5" and "150" both
// post 150, but "2" means 2 percent and "2.0" means 200. The only word taken is "fit", in any
// case. False means that nothing was posted.
bool tCallManager::updateVncClientScalingOptions(const char* text) {
    if (!text) return false;
    const std::string t = text;
    if (t.find('.') != std::string::npos) {
        float f;
        if (!ReadFraction(t, f) || f < 0) return false;
        Post(27, uint64_t(f * 100));
        return true;
    }
    // strtoul accepts a leading minus and wraps the value to a huge one, hence the test of the
    // first character.
    if (!t.empty() && t[0] != '-') {
        char* end = nullptr;
        errno = 0;
        const unsigned long v = std::strtoul(text, &end, 10);
        // At least one digit must be read and the string must end there, so "150%" is not taken as
        // a number.
        if (end != text && !*end && !errno) {
            Post(27, uint64_t(v));
            return true;
        }
    }
    if (!strcasecmp(text, "fit")) {
        Post(26, reinterpret_cast<uint64_t>(strDup(text)));
        return true;
    }
    return false;
}

// Expects "{x;y}" with optional blanks, so "{0.5; 0.25}" posts 0.5 and 0.25. Text after the
// closing brace is ignored.
bool tCallManager::updateVncClientPositionOptions(const char* text) {
    if (!text) return false;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    if (*p++ != '{') return false;
    while (IsBlank(*p)) ++p;
    const char* semicolon = std::strchr(p, ';');
    if (!semicolon) return false;
    const char* y = semicolon + 1;
    while (IsBlank(*y)) ++y;
    const char* brace = std::strchr(y, '}');
    if (!brace) return false;
    float fx, fy;
    if (!ReadFraction(std::string(p, semicolon), fx) || !ReadFraction(std::string(y, brace), fy)) return false;
    // Post carries integers, so the floats travel as their bit patterns: 0.5 goes as 0x3F000000.
    // The receiver has to copy the bits back, as a numeric conversion would give a different
    // value.
    uint32_t bx, by;
    std::memcpy(&bx, &fx, 4);
    std::memcpy(&by, &fy, 4);
    Post(28, bx, by);
    return true;
}

// Running clients are changed first, then the value is stored for those created later by
// OnShowRemoteWindow.
void tCallManager::updateVncClientViewonlyOptions(unsigned, bool viewOnly) {
    ForEachVncClient([&](Norvan::tsVncClientOptions& o) { o.viewOnly = viewOnly ? 1 : 0; });
    std::lock_guard<std::recursive_mutex> guard(optionsLock);
    vncViewOnly_ = viewOnly;
}

void tCallManager::OnUpdateVncClientScalingOptions(const char* text) {
    {
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        vncScaling_ = text ? text : "";
    }
    // Fitting replaces a fixed factor, so scale goes back to 1. The percent overload does the
    // reverse and clears fit.
    ForEachVncClient([](Norvan::tsVncClientOptions& o) {
        o.fit = 1;
        o.scale = 1.0f;
    });
}

// Turns the percentage into a factor of at most 100: 150 gives 1.5, 20000 gives 100, and 0 gives 1
// rather than an empty picture. The factor is stored as text, such as "1.500000", for clients
// created later.
void tCallManager::OnUpdateVncClientScalingOptions(unsigned percent) {
    float scale = float(percent) * 0.01f;
    if (scale <= 0) scale = 1.0f;
    if (scale > 100.0f) scale = 100.0f;
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(scale));
    {
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        vncScaling_ = text;
    }
    ForEachVncClient([scale](Norvan::tsVncClientOptions& o) {
        o.fit = 0;
        o.scale = scale;
    });
}

// Only running clients get the position; it is not stored with the options for later ones.
void tCallManager::OnUpdateVncClientPositionOptions(float x, float y) {
    ForEachVncClient([x, y](Norvan::tsVncClientOptions& o) {
        o.positionX = x;
        o.positionY = y;
    });
}

// ---------------------------------------------------------------- video route

std::string tCallManager::SharingPartyOf(const tCallInfoEx& call) {
    // sharingId comes first; videoSharingParty counts only while that is empty. An empty result
    // means the call carries no video share.
    return !call.sharingId.empty() ? call.sharingId : call.videoSharingParty;
}

namespace {

bool HasParty(const tCallInfoEx& call, const std::string& name) {
    for (const auto& p : call.parties)
        if (!strcasecmp(p.jid, name.c_str()) || !strcasecmp(p.name, name.c_str())) return true;
    return false;
}

}  // namespace

// Returns -1 when no call carries a usable video share, 0 when the request was put off, and
// otherwise the result of OnShowVideoSharing. The scan stops at the first call that settles the
// matter.
int tCallManager::VideoSharingRoute(const char* peer, const tWndShared* shared) {
    unsigned id = 0;
    bool waiting = false, found = false;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        for (size_t i = 0; i < calls_.GetCount() && !found && !waiting; ++i) {
            tCallInfoEx* r = calls_.GetById(i);
            const std::string party = SharingPartyOf(*r);
            if (!r->call || party.empty()) continue;
            // Bits 1 and 4 must both be set: 7 passes, while 4 alone means one stream is still to
            // come and the request waits.
            if ((r->startedStreams & 5) != 5) {
                waiting = true;
            } else if (HasParty(*r, party) || !strcasecmp(r->peerId, party.c_str())) {
                found = true;
                id = r->id;
            }
        }
    }
    if (waiting) {
        // The task runs after this call has returned, so it gets its own copies of the name and
        // the window description instead of the caller's pointers.
        const std::string name = peer;
        const tWndShared copy = *shared;
        auto* task = new tFunctionTask("tTaskCheckRemoteVideoState",
                                       [this, name, copy] { OnShowRemoteWindow(name.c_str(), &copy, false); }, this);
        signallingTasks_->AddTask(task, 100, true);
        return 0;
    }
    return found ? OnShowVideoSharing(id, shared) : -1;
}

// peer is used only for the log; the sharing stream of each call whose sharing party is present
// gets stopped. The streams are gathered under callsLock and stopped after it is released, so the
// media manager is not called under the lock.
void tCallManager::HideVideoSharing(const char* peer) {
    std::vector<std::pair<uint64_t, std::string>> streams;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        for (size_t i = 0; i < calls_.GetCount(); ++i) {
            tCallInfoEx* r = calls_.GetById(i);
            const std::string party = SharingPartyOf(*r);
            if (!r->call || party.empty() || !(HasParty(*r, party) || !strcasecmp(r->peerId, party.c_str()))) continue;
            if (tCallInfoEx::HasStream(r->streamHandles[2])) streams.emplace_back(r->streamHandles[2], party);
        }
    }
    for (const auto& s : streams) {
        // Without a media manager nothing is stopped and 4 is logged, yet eShareStopped is still
        // raised for each stream.
        const int r = mediaManager ? mediaManager->SetOption(s.first, "vcam.screensharing", "stop") : 4;
        cmLog->Printf("CM: %s(%s, stop from %s for %s): %d", "OnHideRemoteWindow", "videosharing", peer,
                       s.second.c_str(), r);
        if (mediaManager) mediaManager->SetRenderer(s.first, nullptr);
        RaiseSharing(eShareStopped);
    }
}

}  // namespace Tandemo
