#pragma once

// The channel model shared by every layer of the transport and by its users:
// addresses, connection states, media ports, the channel, client, factory
// and notify interfaces, and the four-character control identifiers.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/kelvo.h"

namespace Norvan {

class tiTaskManager;
class tiMediaChannel;

// IPv4 socket address in host byte order. The address sits in the low 32
// bits; the high 32 bits are always 0. A zero address or port means "none".
struct tsSockAddress {
    uint64_t address = 0;
    uint16_t port = 0;

    tsSockAddress() = default;
    tsSockAddress(uint32_t ip, uint16_t p) : address(ip), port(p) {}

    uint32_t Ip() const { return uint32_t(address); }
    bool IsEmpty() const { return address == 0 || port == 0; }

    // "a.b.c.d:port" into buf (at most 63 characters); answers buf.
    const char* toString(char* buf, size_t size) const {
        if (!buf || size == 0) return buf;
        uint32_t ip = Ip();
        std::snprintf(buf, size, "%u.%u.%u.%u:%u", (ip >> 24) & 255u, (ip >> 16) & 255u,
                      (ip >> 8) & 255u, ip & 255u, unsigned(port));
        return buf;
    }
    std::string toString() const {
        char buf[64];
        return toString(buf, sizeof buf);
    }

    bool operator==(const tsSockAddress& o) const { return address == o.address && port == o.port; }
    bool operator!=(const tsSockAddress& o) const { return !(*this == o); }
    bool operator<(const tsSockAddress& o) const {
        return address != o.address ? address < o.address : port < o.port;
    }
};

// Shared all-zero address for channels that have none of their own.
extern const tsSockAddress dummyAddress;

enum teConnState {
    CS_BINDING = 0,
    CS_BOUND = 1,
    CS_CONNECTING = 2,
    CS_CONNECTED = 3,
    CS_CLOSED = 4,
};

enum teSignMediaType : uint32_t {
    SMT_AUDIO = 0,
    SMT_VIDEO = 1,
    SMT_BFCP = 2,
    SMT_SHARING = 3,
};

// A DSCP value (0..63); 0 means no marking.
typedef int teSocketTrafficType;

// One local or remote media port (a transport candidate).
struct tsSignMediaPort {
    enum { kTextSize = 1024 };

    uint32_t mediaType = SMT_AUDIO;
    bool passive = false;
    tsSockAddress rtp;
    tsSockAddress rtpRelated;
    tsSockAddress rtcp;
    tsSockAddress rtcpRelated;
    char candidateType[kTextSize] = {};
    char protocol[kTextSize] = {};
    char userName[kTextSize] = {};
    char password[kTextSize] = {};

    tsSignMediaPort() = default;
    tsSignMediaPort(const tsSignMediaPort& o) { *this = o; }
    tsSignMediaPort& operator=(const tsSignMediaPort& o) {
        if (this == &o) return *this;
        mediaType = o.mediaType;
        passive = o.passive;
        rtp = o.rtp;
        rtpRelated = o.rtpRelated;
        rtcp = o.rtcp;
        rtcpRelated = o.rtcpRelated;
        CopyText(candidateType, o.candidateType);
        CopyText(protocol, o.protocol);
        CopyText(userName, o.userName);
        CopyText(password, o.password);
        return *this;
    }

    static void CopyText(char* to, const char* from) {
        std::strncpy(to, from, kTextSize - 1);
        to[kTextSize - 1] = 0;
    }
};

// Quality-of-service marking handed to the media channels.
struct tQoSParams {
    bool enabled = false;
    int32_t voiceDscp = 0;
    int32_t videoDscp = 0;
    int32_t rtcpDscp = 0;
};

// Four-character control identifiers: the first character in the most
// significant byte ('SOCK' is 0x534F434B).
constexpr int MakeControlId(const char (&id)[5]) {
    return int((uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) |
               (uint32_t(uint8_t(id[2])) << 8) | uint32_t(uint8_t(id[3])));
}
constexpr int kControlSocket = MakeControlId("SOCK");
constexpr int kControlManaged = MakeControlId("MNGR");
constexpr int kControlNotify = MakeControlId("TNTF");
constexpr int kControlPing = MakeControlId("PING");
constexpr int kControlTls = MakeControlId("TLSc");
constexpr int kControlStun = MakeControlId("STUN");
constexpr int kControlRelay = MakeControlId("RELA");

class tiTransportChannel;
typedef kelvo::intrusive_ptr<tiTransportChannel> tTransportChannelPtr;

// Receiver of a channel's data and state changes; called on the channel's
// task-manager thread without any channel lock held.
class tiTransportClient {
public:
    // Data arrived from `from`; the bytes are valid only during the call.
    virtual void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from,
                                 const void* data, unsigned long length) = 0;
    // State change. CS_CLOSED with a null address: the channel itself closed;
    // with an address: only the connection with that peer closed.
    virtual void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                    teConnState state) = 0;

protected:
    ~tiTransportClient() = default;
};

// One layer of a channel stack. Reference counted: the last Release()
// deletes it.
class tiTransportChannel {
public:
    // A closed channel of the same kind whose lower layers are clones of
    // this one's; it starts with the same client.
    virtual tTransportChannelPtr Clone() = 0;
    virtual void SetClient(tiTransportClient* client) = 0;
    // Starts binding to a local port (0: any); the outcome is reported.
    virtual bool Bind(int port) = 0;
    // Starts connecting; the outcome is reported.
    virtual bool Connect(const tsSockAddress& to) = 0;
    virtual bool CheckConnection(const tsSockAddress& to) = 0;
    virtual bool Send(const tsSockAddress& to, const void* data, unsigned long length) = 0;
    virtual bool Close() = 0;
    virtual bool CloseConnection(const tsSockAddress& to) = 0;
    // Moves to the next alternative without binding or connecting again.
    virtual bool TryNextRoute() = 0;
    // Control interface by four-character identifier, or null.
    virtual void* GetTransportControl(int id) = 0;
    // Local address; never null.
    virtual const tsSockAddress* GetAddress() = 0;
    virtual const char* GetProtocolName() = 0;
    virtual tiTaskManager* GetTaskManager() = 0;
    virtual ~tiTransportChannel() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

class tiTransportFactory;
typedef kelvo::intrusive_ptr<tiTransportFactory> tTransportFactoryPtr;

// Makes channels of the protocol names it knows; null for any other name, so
// the transport asks the next factory.
class tiTransportFactory {
public:
    virtual tTransportChannelPtr CreateChannel(const char* protocol, tTransportChannelPtr lower) = 0;
    virtual ~tiTransportFactory() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

// Events of the transport for its owner (the call manager).
class tiTransportNotify {
public:
    // Called by a signalling engine (found through 'TNTF') when its own
    // keep-alive fails.
    virtual void OnPingTimeout() = 0;
    // A parallel channel's route bound or connected first.
    virtual void OnTransportRoute(tTransportChannelPtr channel, const char* route) = 0;
    // A media channel picked a route.
    virtual void OnMediaTransportRoute(tiMediaChannel* channel, const char* route) = 0;

protected:
    ~tiTransportNotify() = default;
};

// The 'TLSc' control of a TLS layer, which passes data in the clear until
// StartSSL is called once the clear connection is up. The server certificate
// must chain to a trusted root and match `hostName`; the channel reports
// CS_CONNECTED again when TLS is up and CS_CLOSED when the handshake fails.
class tiTlsChannelControl {
public:
    // restartable: TLS begins again by itself after a reconnect.
    virtual bool StartSSL(const char* hostName, bool restartable) = 0;

protected:
    ~tiTlsChannelControl() = default;
};

}  // namespace Norvan
