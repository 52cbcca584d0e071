/*
 * Checks the paths to a peer with STUN binding requests and keeps the best one for each call.
 * tCall::OnTask drives the work: it ages the ports, picks the best, pings one port and schedules
 * itself again. An accepted answer travels through ConnectionRequest to its port, which turns
 * valid and resets the call's count of silent time; pings left unanswered take a port from valid
 * to checking to failed. Ports point back at their call until its destructor clears the pointer,
 * and the channel must outlive its calls.
 */
#include "engine/transport/ice/connectivity_check.h"

#include <cstdio>

#include "engine/transport/ice/ping_channel.h"

namespace Norvan {
namespace Pings {

using namespace Stun;

// Gives eight lowercase hex digits; the remainder keeps each pair between 00 and fe.
std::string MakeLocalUser() {
    unsigned char b[4];
    RandomBytes(b, sizeof b);
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", b[0] % 255, b[1] % 255, b[2] % 255, b[3] % 255);
    return text;
}

std::string MakeLocalPassword() {
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string out;
    while (out.size() < 22) {
        unsigned char b[32];
        RandomBytes(b, sizeof b);
        // 248 = 4 * 62: no bias toward the first letters.
        for (unsigned char c : b)
            if (c < 248 && out.size() < 22) out += kAlphabet[c % 62];
    }
    return out;
}

// ---- remote ports ----------------------------------------------------------------

tRemotePort::~tRemotePort() {
    if (own) {
        own->SetClient(nullptr);
        own->Close();
    }
}

void tRemotePort::Ping(uint32_t now) {
    lastSent = now;
    unanswered.push_back(now);
}

void tRemotePort::ReceivedPing() { lastReceived = Time(); }

void tRemotePort::OnBindingRequest() {
    if (state == PORT_FAILED) state = PORT_CHECKING;
}

void tRemotePort::OnMediaReaded(unsigned long count) {
    if (state == PORT_FAILED) state = PORT_CHECKING;
    bytes += count;
}

// Ages are signed differences, so a wrap of the 32-bit clock does not upset them. An rtt of 20
// gives a threshold of 40, raised to 100; 2000 gives 4000, cut to 3000. With threshold 100 and
// pings unanswered since 0, 900, 1800, 2700 and 3600, a valid port drops to checking once the time
// passes 5000.
void tRemotePort::UpdateState(uint32_t now) {
    uint32_t threshold = 3000;
    if (validResponses > 0) {
        uint32_t twice = rtt * 2;
        threshold = twice < 100 ? 100 : twice > 3000 ? 3000 : twice;
    }
    if (state == PORT_VALID && unanswered.size() >= 5) {
        auto fifth = unanswered.begin();
        std::advance(fifth, 4);
        if (int32_t(now - (*fifth + threshold)) > 0 && int32_t(now - (unanswered.front() + 5000)) > 0)
            state = PORT_CHECKING;
    }
    // Tested after the step above, so a valid port with old enough pings can go through checking
    // to failed in one call.
    if (state == PORT_CHECKING && !unanswered.empty() && int32_t(now - (unanswered.front() + 15000)) > 0)
        state = PORT_FAILED;
}

void tRemotePort::OnConnectionRequestResponse(const StunMessage& message, uint32_t elapsed) {
    if (message.Type() != STUN_BINDING_RESPONSE) return;
    const tLogPtr& log = call->channel->Log();
    bool tags = call->channel->Settings().logTags;
    bool hasIntegrity = message.GetAttribute(STUN_ATTR_MESSAGE_INTEGRITY) != nullptr;
    // With the peer's password known, only an answer that proves it counts.
    if (!remotePassword.empty() &&
        (!hasIntegrity || !message.ValidateMessageIntegrity(remotePassword.data(), remotePassword.size()))) {
        if (tags) LC_TLOG(log, "Transport: Received likely STUN packet with bad MESSAGE-INTEGRITY");
        return;
    }
    const StunByteStringAttribute* user = message.GetByteString(STUN_ATTR_USERNAME);
    if (!user && !hasIntegrity) {
        if (tags) LC_TLOG(log, "Transport: Received likely STUN packet with no USERNAME and no MESSAGE-INTEGRITY");
        return;
    }
    // The local name must be the tail, which fits both forms Prepare builds: with local
    // "0a1b2c3d", "peer:0a1b2c3d" is compared from offset 13 - 8 = 5. The size test keeps that
    // subtraction from wrapping.
    if (user) {
        const std::string& local = call->localUser;
        if (user->Bytes().size() < local.size()) {
            if (tags) LC_TLOG(log, "Transport: Received likely STUN packet with short USERNAME");
            return;
        }
        if (user->Bytes().compare(user->Bytes().size() - local.size(), local.size(), local) != 0) {
            if (tags) LC_TLOG(log, "Transport: Received STUN response with bad USERNAME");
            return;
        }
    }
    state = PORT_VALID;
    confirmed = true;
    unanswered.clear();
    // An rtt of 100 and an answer after 200 give (300 + 200) / 4 = 125, which damps single
    // outliers.
    rtt = (3 * rtt + elapsed) / 4;
    ++validResponses;
    // Counted from the latest ping, which may be newer than the request answered here; elapsed
    // belongs to that request.
    call->OnValidResponse(this, Time() - lastSent);
}

void tRemotePort::OnConnectionRequestErrorResponse(const StunMessage& message, uint32_t elapsed) {
    (void)elapsed;
    const StunErrorCodeAttribute* e = message.GetErrorCode();
    int code = e ? e->Code() : 0;
    // A recoverable code leaves the port's state alone; an answer without an error attribute is
    // tested as code 0.
    if (IsRecoverableCheckError(code)) return;
    state = PORT_FAILED;
}

// ---- check requests ----------------------------------------------------------------

ConnectionRequest::ConnectionRequest(tRemotePortPtr port, tiTaskManager* taskManager, int iceType)
    : StunRequest(taskManager, port->address), mPort(std::move(port)), mIceType(iceType) {}

void ConnectionRequest::Prepare(StunMessage* message) {
    message->SetType(STUN_BINDING_REQUEST);
    // The peer's name comes first, then ours, with a colon between them only for ICE_TYPE_COLON.
    std::string name = mPort->remoteUser + (mIceType == ICE_TYPE_COLON ? ":" : "") + mPort->call->localUser;
    auto user = StunAttribute::CreateByteString(STUN_ATTR_USERNAME);
    user->CopyBytes(name.data(), name.size());
    message->AddAttribute(std::move(user));
    std::string software = std::string(kProductName) + " " + kProductVersion;
    auto soft = StunAttribute::CreateByteString(STUN_ATTR_SOFTWARE);
    soft->CopyBytes(software.data(), software.size());
    message->AddAttribute(std::move(soft));
    message->AddIceControlled();
    if (!mPort->remotePassword.empty())
        message->AddMessageIntegrity(mPort->remotePassword.data(), mPort->remotePassword.size());
    message->AddPriority(mPort->address.Ip());
    message->AddFingerprint();
}

void ConnectionRequest::OnResponse(const StunMessage& message) { mPort->OnConnectionRequestResponse(message, Elapsed()); }

void ConnectionRequest::OnErrorResponse(const StunMessage& message) {
    mPort->OnConnectionRequestErrorResponse(message, Elapsed());
}

// The delay does not grow; repeated checks come from OnTask, which makes a new request for each
// ping.
unsigned ConnectionRequest::GetNextDelay() {
    GiveUp();
    return 5000;
}

// ---- calls ---------------------------------------------------------------------

tCall::tCall(tPingableChannel* owner, uint64_t callId)
    : channel(owner),
      id(callId),
      localUser(MakeLocalUser()),
      localPassword(MakeLocalPassword()),
      requests(new StunRequestManager(owner->Lower(), owner->GetTaskManager(), owner->Log())) {
    StunRequestManager* r = requests.get();
    tPingableChannel* c = owner;
    requests->SetScheduler([c, r](const std::string& tid, unsigned ms) { c->ScheduleRequest(r, tid, ms); });
}

tCall::~tCall() {
    // Cancelled first so that no scheduled task reaches a dying call. The requests go before the
    // pointers are cleared, because a port's response handler reads through call.
    channel->CancelCall(this);
    requests.reset();
    // Ports in flight keep their call pointer; they are answered no more.
    for (auto& p : ports) p.second->call = nullptr;
    if (best) best->call = nullptr;
}

void tCall::Schedule(unsigned ms) { channel->ScheduleCall(this, ms); }

// Turning it off cancels nothing: a pending OnTask runs one more round and then does not
// reschedule.
void tCall::SetIce(bool on) {
    if (ice == on) return;
    ice = on;
    if (on) Schedule(0);
}

void tCall::OnTask() {
    if (ice && (frozen || ports.empty())) {
        Schedule(480);
        return;
    }
    if (noValidTime > 0 && channel->Settings().logDelays)
        LC_TLOG(channel->Log(), "Transport: tPingableChannel::tCall::OnTask(): [%p] no response dtime %d, call %d",
                (void*)channel, int(noValidTime), int(id));
    uint32_t now = Time();
    // States are aged before the best port is chosen, so one that has just timed out no longer
    // counts as valid.
    for (auto& p : ports) p.second->UpdateState(now);
    DetectBestPorts();
    unsigned interval = (best && best->state == PORT_VALID) ? 480 : 48;
    if (tRemotePortPtr port = FindNextPingablePort(now)) {
        if (channel->Settings().logTags)
            LC_TLOG(channel->Log(),
                    "Transport: tPingableChannel::tCall::OnTask(): [%p] sending ping to address %s, local username %s, "
                    "remote username %s, call %d",
                    (void*)channel, port->address.toString().c_str(), localUser.c_str(), port->remoteUser.c_str(),
                    int(id));
        port->Ping(now);
        requests->Send(new ConnectionRequest(port, channel->GetTaskManager(), port->iceType));
    }
    noValidTime += int32_t(interval);
    if (ice) Schedule(interval);
}

void tCall::DetectBestPorts() {
    for (auto& entry : ports) {
        const tRemotePortPtr& p = entry.second;
        if (p->state != PORT_VALID) continue;
        // The margin of 50 prevents flapping between similar ports: against a best rtt of 100, 60
        // loses (110) and 40 wins (90). The first port in map order that qualifies ends the
        // search.
        if (p->useCandidate || !best || best->state != PORT_VALID || best->rtt > p->rtt + 50u) {
            best = p;
            return;
        }
    }
}

tRemotePortPtr tCall::FindNextPingablePort(uint32_t now) {
    // With a tick each 480, the best port is due on every second one (480 < 900, 960 >= 900);
    // ticks between go to the pingable port that has waited longest.
    if (best && best->state == PORT_VALID && int32_t(now - (best->lastSent + 900)) >= 0) return best;
    // Never checked (time 0) first, then the one checked longest ago.
    auto older = [](uint32_t a, uint32_t b) {
        if (a == 0) return b != 0;
        return b != 0 && int32_t(a - b) < 0;
    };
    tRemotePortPtr pick;
    for (auto& entry : ports) {
        const tRemotePortPtr& p = entry.second;
        if (!p->IsPingable()) continue;
        if (!pick || older(p->lastSent, pick->lastSent)) pick = p;
    }
    return pick;
}

void tCall::OnValidResponse(tRemotePort* port, uint32_t dtime) {
    if (channel->Settings().logDelays)
        LC_TLOG(channel->Log(),
                "Transport: tPingableChannel::tCall::OnValidResponse(): [%p] valid response: local username %s, remote "
                "username %s, dtime %d",
                (void*)channel, localUser.c_str(), port->remoteUser.c_str(), int(dtime));
    // OnTask adds its interval on each round, so this holds the silence since the last accepted
    // answer.
    noValidTime = 0;
}

}  // namespace Pings
}  // namespace Norvan
