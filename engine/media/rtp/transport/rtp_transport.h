#pragma once
// How a media channel's RTP and RTCP packets reach the network: through the
// application's callbacks, or through UDP socket pairs with a receive thread
// (also on sockets bound ahead of the start by a tUdpReceiver).

#include <cstdint>

#include "engine/media/rtp/packet/rtp_address.h"

class tLog;
class tStatMeter;

enum teRtpTransportType { RTP_TRANSPORT_APP = 0, RTP_TRANSPORT_UDP = 1, RTP_TRANSPORT_TCP = 2, RTP_TRANSPORT_PRE_UDP = 3 };

// Result codes of the transports.
enum { RTP_TR_OK = 0, RTP_TR_BAD_ARGUMENT = 3, RTP_TR_SOCKET = 8, RTP_TR_NOT_SUPPORTED = 17, RTP_TR_TOS = 25,
       RTP_TR_RESOLVE = 29 };

// What a transport needs of its channel.
class tiRtpTransportOwner {
public:
    virtual bool OnUdpRtpData(const RTP_Address& from, const uint8_t* data, uint32_t length) = 0;
    virtual bool OnUdpRtcpData(const RTP_Address& from, const uint8_t* data, uint32_t length) = 0;
    // System error codes of a failed send, and of a failed receive or poll.
    virtual void OnSendError(int systemError) = 0;
    virtual void OnReceiveError(int systemError) = 0;
    virtual uint32_t ClockMs() = 0;
    virtual uint64_t ChannelNumber() = 0;
    virtual const char* ChannelName() = 0;
    virtual bool IsVideo() = 0;
    virtual bool NoRtcp() = 0;
    virtual tLog* Log() = 0;
    virtual tStatMeter* TrafficMeter() = 0;  // may be null

protected:
    virtual ~tiRtpTransportOwner() = default;
};

typedef void (*RTP_AppSendFn)(void* instance, int rtcp, const uint8_t* data, uint32_t length, uint64_t channel);
typedef void (*RTP_AppReleaseFn)(void* instance, uint64_t channel);

// The transport part of a channel's start record.
struct tRtpTransportParams {
    uint32_t type;
    const char* remote_ip;
    uint16_t remote_rtp_port, remote_rtcp_port;
    const char* local_ip;
    uint16_t local_rtp_port, local_rtcp_port;
    uint8_t ipv6;
    uint8_t accept_only_from_specified_remote_host;
    uint8_t accept_only_from_specified_remote_port;
    // Type 0 only.
    RTP_AppSendFn send;
    RTP_AppReleaseFn release;
    void* inst;
};

class tUdpReceiver;

class tiRtpTransport {
public:
    static tiRtpTransport* Create(uint32_t type, tiRtpTransportOwner* owner);
    static void Destroy(tiRtpTransport* transport);

    virtual void SendRtp(const uint8_t* data, uint32_t length) { (void)data, (void)length; }
    virtual void SendRtcp(const uint8_t* data, uint32_t length) { (void)data, (void)length; }
    virtual int Open(const tRtpTransportParams& params, tUdpReceiver* receiver) = 0;
    virtual void Close() {}
    virtual int SetTOS(int value) { (void)value; return RTP_TR_NOT_SUPPORTED; }
    virtual ~tiRtpTransport() = default;

    uint32_t Type() const { return type_; }
    const char* Name() const { return name_; }

protected:
    tiRtpTransport(uint32_t type, tiRtpTransportOwner* owner, const char* suffix);
    void Count(uint32_t bytes, bool rtcp, bool sent);

    uint32_t type_;
    tiRtpTransportOwner* owner_;
    tLog* log_;
    char name_[128];
};
