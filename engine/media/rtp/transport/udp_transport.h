#pragma once
// UDP socket pairs for RTP and RTCP with the receive thread "HX:<channel>:UDP",
// and the receiver that binds a pair before the channel starts.

#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "engine/base/system/lock_object.h"
#include "engine/base/system/system_layer.h"
#include "engine/media/rtp/transport/rtp_transport.h"

struct tUdpSocketPair {
    bool used = false;
    sockaddr_storage local{};
    int rtp = -1, rtcp = -1;
    uint32_t lastRtp = 0, lastRtcp = 0;
    bool owns = true;
};

class tUdpReceiver {
public:
    // Binds a pair on host (any when null or empty); 0 and the receiver, or a code.
    static int Alloc(tUdpReceiver** out, tiRtpTransportOwner* channel, const char* host, uint16_t rtpPort,
                     uint16_t rtcpPort, bool rtcp, bool ipv6);
    virtual void Close();
    virtual bool GetPorts(uint16_t* rtp, uint16_t* rtcp);
    virtual ~tUdpReceiver() { Close(); }

    int RtpSocket() const { return rtp_; }
    int RtcpSocket() const { return rtcp_; }
    bool Ipv6() const { return ipv6_; }
    const sockaddr_storage& RtpAddress() const { return rtpAddr_; }

private:
    tUdpReceiver() = default;
    tLog* log_ = nullptr;
    char name_[128] = {};
    int rtp_ = -1, rtcp_ = -1;
    bool ipv6_ = false;
    sockaddr_storage rtpAddr_{}, rtcpAddr_{};
};

class tUdpRtpTransport : public tiRtpTransport {
public:
    enum { kMaxPairs = 8, kMaxDatagram = 8281, kPollMs = 20, kSwitchMs = 3001 };

    tUdpRtpTransport(uint32_t type, tiRtpTransportOwner* owner);
    ~tUdpRtpTransport() override;

    void SendRtp(const uint8_t* data, uint32_t length) override;
    void SendRtcp(const uint8_t* data, uint32_t length) override;
    int Open(const tRtpTransportParams& params, tUdpReceiver* receiver) override;
    void Close() override;
    int SetTOS(int value) override;

    uint16_t LocalRtpPort() const;
    uint16_t LocalRtcpPort() const;
    bool ThreadRunning() const { return threadStarted_; }
    // Pairs in use; pair 0 is the one Open bound, the others follow the
    // local addresses when pair 0 is bound to the wildcard address.
    int PairCount();
    bool PairAddress(int index, sockaddr_storage* local);
    int CurrentRtpPair();
    int CurrentRtcpPair();

private:
    static void* ThreadMain(void* self);
    void ThreadProc();
    int OpenRemote(const tRtpTransportParams& p);
    int AttachReceiver(const tRtpTransportParams& p, tUdpReceiver* r);
    void Send(bool rtcp, const uint8_t* data, uint32_t length);
    void ClosePair(tUdpSocketPair& pair, bool later = false);
    int OpenPair(tUdpSocketPair& pair, const sockaddr_storage& rtpAt, const sockaddr_storage& rtcpAt, bool reuse);
    void RescanLocalAddresses();

    tCriticalSection lock_;
    Event_Handle stop_;
    Thread_Handle thread_{};
    bool threadStarted_ = false;
    std::atomic<bool> running_{false};
    bool ipv6_ = false, noRemote_ = false, localGiven_ = false;
    uint32_t pairsVersion_ = 0;  // changes whenever the pair table does
    int retired_[4 * kMaxPairs] = {};  // sockets of dropped pairs, closed at the next rescan or Close
    int retiredCount_ = 0;
    int tos_ = 0;
    sockaddr_storage localRtp_{}, localRtcp_{}, remoteRtp_{}, remoteRtcp_{};
    bool acceptHost_ = false, acceptPort_ = false;
    int currentRtp_ = 0, currentRtcp_ = 0, pairCount_ = 0;
    tUdpSocketPair pairs_[kMaxPairs];
};
