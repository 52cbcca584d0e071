// Sharing a window with the other side of a call: the presenter wait of a
// conference, the VNC server, the "vnc.server" invitation to every party,
// and stopping.

#include <strings.h>

#include <cstring>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/sharing/vnc_invitation.h"
#include "components/call_manager/sharing/vnc_wrapper.h"
#include "engine/base/net/host_resolver.h"

namespace Tandemo {

// Waits for the conference server's presenter answer; its end starts the
// share unless it was cancelled.
class tCallManager::tWaitForServerTask : public Norvan::tiTask {
public:
    tWaitForServerTask(tCallManager* manager, unsigned id, void* window)
        : tiTask("WaitForServerTask"), manager_(manager), id_(int64_t(id)), window_(window) {}
    // The share starts from the destructor because a "true" answer just removes the task: id_ is
    // then still set. A timeout or a cancel runs OnTask first, which sets id_ to -1, and the same
    // destructor starts nothing.
    ~tWaitForServerTask() override {
        manager_->sharingWaitTask = nullptr;
        if (id_ != -1) manager_->OnShareWindow(unsigned(id_), window_);
    }
    // Runs when the wait expires, and directly from CancelSharingWait. In both cases it takes back
    // the presenter request sent by OnBeginShareWindow.
    void OnTask() override {
        std::string peer;
        {
            std::lock_guard<std::recursive_mutex> guard(manager_->callsLock);
            if (tCallInfoEx* r = manager_->calls_.FindCall(uint32_t(id_))) peer = r->peerId;
        }
        if (!peer.empty()) manager_->OnSendData(peer.c_str(), "party-active-presenter", "false", 6);
        id_ = -1;
        window_ = nullptr;
        // CancelSharingWait sets events_ to null around its call, so a cancel neither logs nor
        // raises eShareTimeout.
        if (manager_->Ev()) {
            manager_->cmLog->Printf("CM: tCallManager::::OnBeginShareWindow() WaitForServerTask timeout");
            manager_->RaiseSharing(eShareTimeout);
        }
    }
    void* GetOwner() override { return manager_; }

private:
    tCallManager* manager_;
    int64_t id_;
    void* window_;
};

void tCallManager::RaiseSharing(teShareState state) {
    // Ev() is read once, so the null check and the call use the same listener; without a listener
    // the state is dropped.
    if (tiCallEvents* e = Ev()) e->OnSharingState(state);
}

void tCallManager::OnBeginShareWindow(unsigned id, void* window) {
    // The slot is shared with video sharing, so a pending wait of either kind ends the request
    // here, before eShareBegin is raised.
    if (sharingWaitTask) {
        cmLog->Printf("CM: tCallManager::::OnBeginShareWindow() WaitForServerTask exists");
        return;
    }
    RaiseSharing(eShareBegin);
    bool conference = false;
    std::string peer;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(uint32_t(id));
        if (!r || !r->call) {
            RaiseSharing(eShareFailed);
            return;
        }
        // The bound itself is excluded: a call with legacyMode 1 and exactly this
        // confServerVersion shares at once, and a higher version waits for the presenter answer.
        conference = r->legacyMode == 1 && r->confServerVersion > 0x000300000002fffeull;
        peer = r->peerId;
    }
    if (!conference) {
        OnShareWindow(id, window);
        return;
    }
    // The length 5 counts the ending zero of "true". If the send fails no task is made, so nothing
    // can start the share later.
    if (OnSendData(peer.c_str(), "party-active-presenter", "true", 5) != CM_OK) return;
    // Stored before the task is handed over: its destructor clears the slot, and an assignment
    // made afterwards could leave a pointer to a task that is gone.
    sharingWaitTask = new tWaitForServerTask(this, id, window);
    signallingTasks_->AddTask(sharingWaitTask, 30000, true);
}

// Handles both meanings of the presenter message: the answer to an own request, and a remote side
// that ends its sharing. Just the first four characters are compared, and data that does not begin
// with "true" counts as a refusal or an end.
void tCallManager::OnPresenterAnswer(const std::string& sender, const char* data) {
    if (!std::strncmp(data, "true", 4)) {
        if (sharingWaitTask)
            signallingTasks_->RemoveTask(sharingWaitTask);
        else
            cmLog->Printf("CM: VNC presenter activation '%s' timeout", sender.c_str());
        return;
    }
    if (sharingWaitTask) {
        cmLog->Printf("CM: VNC presenter activation '%s' rejected", sender.c_str());
        // The cancel must come before the event: it keeps the destructor from starting the share,
        // and it restores events_, without which eShareRejected would reach nobody.
        CancelSharingWait();
        RaiseSharing(eShareRejected);
    }
    bool pending;
    {
        std::lock_guard<std::mutex> guard(pendingLock_);
        // erase returns how many entries went. An invitation still pending is simply dropped; if
        // there was none, the listener is told that the sender's window closed.
        pending = pendingInvitations.erase(sender) != 0;
    }
    if (!pending)
        if (tiCallEvents* e = Ev()) e->OnRemoteWindowClosed(sender.c_str());
}

// Returns 0 when the server was started or already existed, 6 without a server manager, 4 without
// a call, 2 when a channel or the server could not be made and 1 when Start failed. Each failure
// also raises eShareFailed.
int tCallManager::OnShareWindow(unsigned id, void* window) {
    if (!vncServerManager_) {
        RaiseSharing(eShareFailed);
        return 6;
    }
    Norvan::tiVncServer* existing = nullptr;
    Norvan::tsSockAddress address;
    std::vector<Norvan::tsSockAddress> locals;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(uint32_t(id));
        if (!r || !r->call) {
            RaiseSharing(eShareFailed);
            return 4;
        }
        existing = r->vnc.vncServer;
        address = r->vnc.address;
        locals = r->vnc.addresses;
    }
    if (existing) {
        // A call has one server at a time. Sharing again sends the invitations once more with the
        // stored addresses, and the window passed in is not used.
        OnVncServerReady(existing, &address, locals.data(), unsigned(locals.size()));
        return 0;
    }
    Norvan::tsVncServerParams params = {};
    const std::string key = MakeVncKey();
    // params was zeroed, so a key shorter than 7 leaves zero bytes behind it.
    std::memcpy(params.key, key.c_str(), std::min<size_t>(key.size(), 7));
    std::string bitrate;
    {
        std::lock_guard<std::recursive_mutex> guard(optionsLock);
        bitrate = vncBitrate_;
    }
    // Level 0 with maximum -1 stays for a text that is none of the three words. "Normal" gives
    // level 6 and maximum 9, as letter case does not matter.
    params.bitrateLevel = 0;
    params.bitrateLevelMax = -1;
    if (!strcasecmp(bitrate.c_str(), "low")) params.bitrateLevel = 9;
    if (!strcasecmp(bitrate.c_str(), "normal")) params.bitrateLevel = 6;
    if (!strcasecmp(bitrate.c_str(), "high")) params.bitrateLevel = 3;
    if (params.bitrateLevel) params.bitrateLevelMax = 9;
    cmLog->Printf("CM: Creating VNC server with params:");
    cmLog->Printf("CM: Key = ***");
    Norvan::tTransportChannelPtr a = vncServerManager_->CreateParallelChannel();
    Norvan::tTransportChannelPtr b = a && vncTransport_ ? vncTransport_->CreateChannel("Tcp") : nullptr;
    // Both channels must exist before the library is asked for a server, so a missing transport
    // ends here without loading it.
    Norvan::tiVncServer* server =
        a && b ? CreateNorvanVncServer(Norvan::kVncInterfaceVersion, signallingTasks_, this, cmLog) : nullptr;
    if (!server) {
        RaiseSharing(eShareFailed);
        return 2;
    }
    if (logVnc_) server->SetLogPath(LogFolder().c_str());
    bool stored = false;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (tCallInfoEx* r = calls_.FindCall(uint32_t(id))) {
            // Server and key are stored before Start, because OnVncServerReady finds the call by
            // this pointer and puts this key into the invitation.
            r->vnc.vncServer = server;
            r->vnc.key = key;
            stored = true;
        }
    }
    if (!stored) {
        // The call ended meanwhile.
        server->Release();
        RaiseSharing(eShareFailed);
        return 4;
    }
    if (server->Start(window, &params, &a, &b)) {
        vncChannels.push_back(a);
        vncChannels.push_back(b);
        return 0;
    }
    server->Release();
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        if (tCallInfoEx* r = calls_.FindCall(uint32_t(id)))
            if (r->vnc.vncServer == server) r->vnc.vncServer = nullptr;
    }
    RaiseSharing(eShareFailed);
    return 1;
}

// Records where the server listens and invites the other side and the parties. OnShareWindow also
// calls it directly to repeat the invitations of a running server. Texts and names are gathered
// under callsLock and sent after it is released.
void tCallManager::OnVncServerReady(Norvan::tiVncServer* server, const Norvan::tsSockAddress* address,
                                    const Norvan::tsSockAddress* localAddresses, unsigned count) {
    cmLog->Printf("CM: on vnc server ready on addr %x:%d", unsigned(address ? address->Ip() : 0),
                   int(address ? address->port : 0));
    RaiseSharing(eShareReady);
    std::string text, callUri;
    std::vector<std::string> parties;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = nullptr;
        for (size_t i = 0; i < calls_.GetCount() && !r; ++i)
            if (calls_.GetById(i)->vnc.vncServer == server) r = calls_.GetById(i);
        // The server is no longer found once OnStopSharing has taken it from its call; nobody is
        // invited then.
        if (!r || !r->call) {
            cmLog->Printf("CM: no call found for VNC Server %p", static_cast<void*>(server));
            return;
        }
        // Kept for parties that join later: SendVncInvitationTo builds its text from these fields.
        if (address) r->vnc.address = *address;
        // A server listening on every interface reports address 0, which the
        // viewer drops: it is told the first interface address instead
        // (loopback on a machine with none).
        if (r->vnc.address.address == 0 && r->vnc.address.port != 0) {
            std::vector<unsigned long> ips;
            Norvan::FillIpsList(ips);
            r->vnc.address.address = ips.empty() ? 0x7F000001ul : ips.front();
        }
        // The entries as reported; the invitation expands those with address 0.
        if (r->vnc.addresses.empty() && localAddresses) r->vnc.addresses.assign(localAddresses, localAddresses + count);
        Norvan::tiPhoneUser* user = nullptr;
        if (r->call->GetUser(&user) != 0 || !user) {
            cmLog->Printf("CM: can't get phone user for call %p", static_cast<void*>(r->call));
            return;
        }
        char uri[256] = {};
        // One byte less than the buffer, so the last zero stays as the end of the text.
        uint64_t length = sizeof uri - 1;
        if (user->GetUri(uri, &length) != 0) {
            cmLog->Printf("CM: can't get user %p URI", static_cast<void*>(user));
            return;
        }
        callUri = uri;
        std::vector<unsigned long> ips;
        Norvan::FillIpsList(ips);
        std::vector<uint32_t> interfaces(ips.begin(), ips.end());
        text = BuildVncInvitation(r->vnc.address, r->vnc.key, r->vnc.addresses, interfaces);
        for (const auto& p : r->parties)
            if (p.name[0]) parties.push_back(p.name);
    }
    auto send = [&](const std::string& uri) {
        cmLog->Printf("CM: tCallManager::OnVncServerReady: uri = %s, data = %s", uri.c_str(),
                       MaskVncKey(text).c_str());
        // The length leaves out the ending zero, unlike the presenter messages, which count it.
        int r = SendCustomDataTo(uri, "vnc.server", text.data(), text.size());
        if (r != 0) cmLog->Printf("CM: send VNC server parameters to %s failed (%d)", uri.c_str(), r);
        return r == 0;
    };
    // The call's own address comes first; if that send fails, the parties are not tried.
    if (!send(callUri)) return;
    const std::string own = Traits().GetURIFromPeerId(OwnPeerId());
    const size_t at = callUri.find('@');
    for (std::string name : parties) {
        // A bare name gets the domain of the call: "bob" in a call to "room@host" becomes
        // "bob@host". The call's address, already served, and the own one are then skipped.
        if (name.find('@') == std::string::npos && at != std::string::npos) name += callUri.substr(at);
        const std::string uri = Traits().GetURIFromPeerId(name);
        if (!strcasecmp(uri.c_str(), callUri.c_str()) || uri == own) continue;
        send(uri);
    }
}

// Takes no lock itself, so the caller must keep the call valid and unchanged until the text is
// built.
void tCallManager::SendVncInvitationTo(tCallInfoEx* call, const std::string& name) {
    // Before the server is ready its readiness invites every party.
    if (!call->vnc.vncServer || !call->vnc.address.port) return;
    const std::string uri = Traits().GetURIFromPeerId(name);
    std::vector<unsigned long> ips;
    Norvan::FillIpsList(ips);
    const std::vector<uint32_t> interfaces(ips.begin(), ips.end());
    // The same text the other parties had.
    const std::string text = BuildVncInvitation(call->vnc.address, call->vnc.key, call->vnc.addresses, interfaces);
    cmLog->Printf("CM: tCallManager::AddParty: uri = %s, data = %s", uri.c_str(), MaskVncKey(text).c_str());
    const int r = SendCustomDataTo(uri, "vnc.server", text.data(), text.size());
    if (r != 0) cmLog->Printf("CM: send VNC server parameters to %s failed (%d)\n", uri.c_str(), r);
}

void tCallManager::OnVncServerClosed(Norvan::tiVncServer* server) {
    cmLog->Printf("CM: send VNC server state changed [WndClosed]");
    std::vector<std::pair<unsigned, bool>> closing;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        for (size_t i = 0; i < calls_.GetCount(); ++i) {
            tCallInfoEx* r = calls_.GetById(i);
            if (r->vnc.vncServer != server) continue;
            // Judged before OnStopSharing clears these fields. An empty list, address 0 or port 0
            // means the server never got as far as a full readiness report, and eShareFailed is
            // raised before the stop.
            const bool never = r->vnc.addresses.empty() || r->vnc.address.address == 0 || r->vnc.address.port == 0;
            closing.emplace_back(r->id, never);
        }
    }
    for (const auto& c : closing) {
        if (c.second) {
            cmLog->Printf("CM: start VNC translation. Connection failed");
            RaiseSharing(eShareFailed);
        }
        // Called outside the loop over the calls, as it takes the server from the call, sends
        // messages and raises events.
        OnStopSharing(c.first);
    }
}

// Ends a wait of either kind without starting its share. The order matters: events_ is emptied so
// that OnTask stays silent, OnTask withdraws the request and marks the task as cancelled, and the
// removal then lets the destructor run without effect.
void tCallManager::CancelSharingWait() {
    if (!sharingWaitTask) return;
    tiCallEvents* e = events_.exchange(nullptr);
    sharingWaitTask->OnTask();
    signallingTasks_->RemoveTask(sharingWaitTask);
    events_ = e;
}

int tCallManager::OnStopSharing(unsigned id) {
    CancelSharingWait();
    Norvan::tiVncServer* server = nullptr;
    std::vector<std::string> peers;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(uint32_t(id));
        if (!r) {
            cmLog->Printf("CM: tCallManager::OnStopSharing failed, call not found");
            return 8;
        }
        // The pointer is taken out of the call under the lock, so a second stop finds null and
        // does not release the server again. A close report that arrives later finds no call with
        // this server.
        server = r->vnc.vncServer;
        r->vnc.vncServer = nullptr;
        r->vnc.addresses.clear();
        r->vnc.address = Norvan::tsSockAddress();
        if (server) {
            peers.push_back(r->peerId);
            for (const auto& p : r->parties)
                if (p.name[0] && strcasecmp(p.name, ownUser_.c_str())) peers.push_back(p.name);
        }
    }
    // peers is filled just when there was a server, so stopping a call that shares nothing sends
    // no message but still raises eShareStopping and eShareStopped.
    for (const auto& p : peers) OnSendData(p.c_str(), "party-active-presenter", "false", 6);
    RaiseSharing(eShareStopping);
    if (server) server->Release();
    RaiseSharing(eShareStopped);
    cmLog->Printf("CM: tCallManager::OnStopSharing: success");
    return 0;
}

void tCallManager::StopSharingOf(Norvan::tiPhoneCall* call) {
    unsigned id = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        tCallInfoEx* r = calls_.FindCall(call);
        // Unlike OnStopSharing, this stays silent for a call without a server: no events are
        // raised and a pending wait is left alone.
        if (!r || !r->vnc.vncServer) return;
        id = r->id;
    }
    OnStopSharing(id);
}

void tCallManager::ShutdownVnc() {
    // A wait left pending would start sharing when its task goes.
    CancelSharingWait();
    {
        std::lock_guard<std::mutex> guard(pendingLock_);
        pendingInvitations.clear();
    }
    std::vector<unsigned> ids;
    {
        std::lock_guard<std::recursive_mutex> guard(callsLock);
        // The ids are copied first, because OnStopSharing takes the lock by itself and should send
        // and raise events without it being held here.
        for (size_t i = 0; i < calls_.GetCount(); ++i) ids.push_back(calls_.GetById(i)->id);
    }
    for (unsigned id : ids) OnStopSharing(id);
    std::vector<Norvan::tiVncClient*> clients;
    {
        std::lock_guard<std::mutex> guard(peersLock);
        for (auto& p : peers_.All())
            if (p.vncClient) {
                clients.push_back(p.vncClient);
                // Cleared under peersLock and released after it, so no peer entry points to a
                // released client and Release runs without the lock.
                p.vncClient = nullptr;
            }
    }
    for (auto* c : clients) c->Release();
}

}  // namespace Tandemo
