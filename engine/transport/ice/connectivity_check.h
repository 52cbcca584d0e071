#pragma once

// The connectivity checks of one call inside a "Ping" layer: its remote
// ports, the checks sent to them on a schedule, their states and round-trip
// times, and the election of the best port.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "engine/transport/ice/ping_control.h"
#include "engine/transport/stun/stun_request.h"

namespace Norvan {
namespace Pings {

class tPingableChannel;
class tCall;

enum tePortState { PORT_VALID = 0, PORT_CHECKING = 1, PORT_FAILED = 2 };

struct tRemotePort {
    explicit tRemotePort(tCall* owner, const tsSockAddress& at) : call(owner), address(at) {}
    ~tRemotePort();

    bool IsPingable() const { return state != PORT_FAILED; }
    void Ping(uint32_t now);
    void ReceivedPing();
    void OnBindingRequest();
    void OnMediaReaded(unsigned long bytes);
    void OnUseCandidate() { useCandidate = true; }
    void UpdateState(uint32_t now);
    void OnConnectionRequestResponse(const Stun::StunMessage& message, uint32_t elapsed);
    void OnConnectionRequestErrorResponse(const Stun::StunMessage& message, uint32_t elapsed);

    tCall* call;
    int state = PORT_CHECKING;
    std::string remoteUser;
    std::string remotePassword;
    tsSockAddress address;
    uint64_t bytes = 0;
    uint32_t rtt = 0;
    int validResponses = 0;
    uint32_t lastSent = 0;
    uint32_t lastReceived = 0;
    std::list<uint32_t> unanswered;
    int iceType = ICE_TYPE_COLON;
    bool useCandidate = false;
    // A check proved the peer at this address: an answer to ours, or one of
    // its own that passed. Only then may media come from it in ICE mode.
    bool confirmed = false;
    // Made from the peer's media alone (same host, another port): its
    // DTLS records wait until a check proves the peer there.
    bool learnt = false;
    // Own outgoing connection, on TCP routes only.
    tTransportChannelPtr own;
};

typedef std::shared_ptr<tRemotePort> tRemotePortPtr;

class ConnectionRequest : public Stun::StunRequest {
public:
    ConnectionRequest(tRemotePortPtr port, tiTaskManager* taskManager, int iceType);
    void Prepare(Stun::StunMessage* message) override;
    void OnResponse(const Stun::StunMessage& message) override;
    void OnErrorResponse(const Stun::StunMessage& message) override;
    void OnTimeout() override {}
    // One sending, given up after 5000 ms.
    unsigned GetNextDelay() override;

private:
    tRemotePortPtr mPort;
    int mIceType;
};

class tCall {
public:
    tCall(tPingableChannel* channel, uint64_t id);
    ~tCall();
    tCall(const tCall&) = delete;
    tCall& operator=(const tCall&) = delete;

    void SetIce(bool on);
    // One pass of checks.
    void OnTask();
    void DetectBestPorts();
    tRemotePortPtr FindNextPingablePort(uint32_t now);
    void OnValidResponse(tRemotePort* port, uint32_t dtime);

    tPingableChannel* channel;
    uint64_t id;
    std::map<tsSockAddress, tRemotePortPtr> ports;
    tRemotePortPtr best;
    int32_t noValidTime = 0;
    bool ice = false;
    std::string localUser;
    std::string localPassword;
    std::unique_ptr<Stun::StunRequestManager> requests;
    bool frozen = false;

private:
    void Schedule(unsigned ms);
};

// Error answers to a check after which the port is checked again as it is.
inline bool IsRecoverableCheckError(int code) {
    return code == 400 || code == 401 || code == 420 || code == 430 || code == 500;
}

// 8 lower-case hex digits and 22 letters and digits, from the system's
// cryptographic random source.
std::string MakeLocalUser();
std::string MakeLocalPassword();

}  // namespace Pings
}  // namespace Norvan
