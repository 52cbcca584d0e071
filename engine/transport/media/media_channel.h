#pragma once

// Media channels: the RTP and RTCP ports of one media stream of a call, bound
// on every route, with the peer's candidates checked and the best route kept
// for sending.

#include "engine/base/kelvo.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

class tiMediaChannel;
typedef kelvo::intrusive_ptr<tiMediaChannel> tMediaChannelPtr;

// Receiver of a media channel's reports. All but OnMediaData run on the task
// manager given to CreateMediaChannel; OnMediaData runs on the transport's
// thread while the packet is delivered.
class tiMediaChannelOwner {
public:
    // A local port is ready to be offered to the peer.
    virtual void OnMediaReady(tMediaChannelPtr channel, const tsSignMediaPort& port) = 0;
    // Every route has reported its port or failed.
    virtual void OnMediaEnumerationComplete(tMediaChannelPtr channel) = 0;
    // Media can flow; once per channel.
    virtual void OnMediaAccepted(tMediaChannelPtr channel) = 0;
    virtual void OnMediaStopped(tMediaChannelPtr channel) = 0;
    virtual void OnMediaData(tMediaChannelPtr channel, const char* data, unsigned long length, bool rtcp) = 0;

protected:
    ~tiMediaChannelOwner() = default;
};

class tiMediaChannel {
public:
    virtual void SetOwner(tiMediaChannelOwner* owner) = 0;
    // DSCP values for ports bound afterwards.
    virtual void EnableQoS(teSocketTrafficType rtp, teSocketTrafficType rtcp) = 0;
    // Starts binding on every route; false once the routes were enumerated.
    virtual bool CreateNewPort() = 0;
    // Takes one of the peer's candidates (copied); true.
    virtual bool AcceptRemotePort(const tsSignMediaPort& port) = 0;
    virtual bool SendMedia(const char* data, unsigned long length, bool rtcp) = 0;
    virtual void Freeze(bool freeze) = 0;
    // Round-trip time of the best route's checks, 0xFFFFFFFF when unknown.
    virtual uint32_t GetRtt() = 0;
    // The best RTP channel, or null.
    virtual tTransportChannelPtr GetTransportChannel() = 0;
    virtual ~tiMediaChannel() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

// Maker of media channels (the route manager of the media transport).
class tiMediaTransportFactory {
public:
    virtual tMediaChannelPtr CreateMediaChannel(tiTaskManager* taskManager, teSignMediaType type,
                                                unsigned short preferredPort, bool separateRtcp, bool ice) = 0;
    virtual ~tiMediaTransportFactory() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

// Preferred RTP ports per media kind.
constexpr unsigned short g_BestMediaPorts[4] = {8000, 9000, 7000, 10000};

}  // namespace Norvan
