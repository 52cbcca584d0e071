#pragma once

// The control of a "Ping" layer ('PING'), through which media channels
// announce the peer's ports, exchange check credentials and follow the
// checks of each call.

#include <cstdint>

#include "engine/transport/transport_channel.h"

namespace Norvan {

struct tsPingableTransportSetting {
    bool logTags = false;
    bool logDelays = false;
    bool logSending = false;
    bool acceptRtpFromUnknown = false;
};

// The product as checks name it in SOFTWARE ("<name> <version>"); a peer
// whose SOFTWARE begins with the name is another end of this system.
constexpr char kProductName[] = "Parlavo";
constexpr char kProductVersion[] = "5.5";

// USERNAME forms of checks: remote, a colon, local (1); run together (2).
enum teIceType { ICE_TYPE_COLON = 1, ICE_TYPE_JOINED = 2 };

class tiPingableChannelControl {
public:
    virtual bool AddRemotePort(const tsSignMediaPort& port) = 0;
    virtual bool RemoveRemotePort(const tsSignMediaPort& port) = 0;
    virtual bool SetLocalUser(const char* user, const char* password) = 0;
    virtual bool GetLocalUser(char* user, unsigned long userSize, char* password, unsigned long passwordSize) = 0;
    virtual bool IsWritable() = 0;
    // The best port's round-trip time, 0xFFFFFFFF without one.
    virtual uint32_t GetRtt() = 0;
    virtual void SetCall(uint64_t call) = 0;
    // The call whose data or report was delivered last.
    virtual uint64_t GetCall() = 0;
    virtual void RemoveCall(uint64_t call) = 0;
    virtual void Freeze(bool freeze) = 0;
    virtual bool IsFreezed() = 0;
    virtual void SetIce(bool ice) = 0;
    virtual bool GetIce() = 0;
    virtual bool HasUseFlag() = 0;

protected:
    ~tiPingableChannelControl() = default;
};

}  // namespace Norvan
