/*
 * Carries RTP and RTCP over UDP socket pairs, sending on the caller's thread and receiving on a
 * thread of its own. Pair 0 is bound by Open or taken from a tUdpReceiver that bound it earlier.
 * If it sits on the wildcard address, the receive thread adds pairs for the local addresses it
 * finds, up to a limit, and sends follow the pair on which accepted packets arrive. lock_ guards
 * the pair table, and pairsVersion_ tells the thread to rebuild its poll set. Close has to stop
 * the thread before the sockets go.
 */
#include "engine/media/rtp/transport/udp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/base/log/engine_log.h"
#include "engine/base/net/net_utils.h"

namespace {

socklen_t Len(const sockaddr_storage& a) { return a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }

uint16_t Port(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

void SetPort(sockaddr_storage& a, uint16_t port) {
    if (a.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(a).sin6_port = htons(port);
    else reinterpret_cast<sockaddr_in&>(a).sin_port = htons(port);
}

void Init(sockaddr_storage& a, bool ipv6) {
    std::memset(&a, 0, sizeof(a));
    a.ss_family = ipv6 ? AF_INET6 : AF_INET;
}

// A null or empty host succeeds and leaves the wildcard address with port 0. Otherwise the first
// address found in the requested family is taken; callers set the port afterwards.
bool Resolve(const char* host, bool ipv6, sockaddr_storage& a) {
    Init(a, ipv6);
    if (!host || !*host) return true;
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = ipv6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
    std::memcpy(&a, res->ai_addr, res->ai_addrlen);
    freeaddrinfo(res);
    return true;
}

bool IsAny(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET6) return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr);
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr == htonl(INADDR_ANY);
}

// Compares the address alone and ignores the port, so callers that care about the port check it
// separately. Different families do not match.
bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, 16) == 0;
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
}

void Text(const sockaddr_storage& a, char* out, size_t n) {
    char host[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, host, sizeof(host));
        // The brackets keep the port apart from the colons of the IPv6 address.
        std::snprintf(out, n, "[%s]:%u", host, Port(a));
    } else {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, host, sizeof(host));
        std::snprintf(out, n, "%s:%u", host, Port(a));
    }
}

// The port and the IPv4 address come out in host byte order, while the 16 IPv6 bytes keep their
// network order.
RTP_Address ToRtpAddress(const sockaddr_storage& a) {
    RTP_Address r{};
    r.port = Port(a);
    if (a.ss_family == AF_INET6) {
        r.kind = RTP_ADDR_IPV6;
        std::memcpy(r.addr.v6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, 16);
    } else {
        r.kind = RTP_ADDR_IPV4;
        r.addr.v4 = ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr);
    }
    return r;
}

// The attribute lets the compiler check the arguments against the format string.
void Print(tLog* log, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Print(tLog* log, int level, const char* format, ...) {
    if (!log) return;
    va_list a;
    va_start(a, format);
    log->VPrint(level, format, a);
    va_end(a);
}

// Takes the descriptor by reference and leaves -1, the mark for no socket, so closing the same
// variable again does nothing.
void CloseSocket(int& s) {
    if (s >= 0) ::close(s);
    s = -1;
}

// Lets a socket bound to one local address share its port with the pair
// bound to the wildcard address (owned by the same user only).
void SharePort(int s) {
    int on = 1;
    if (s >= 0) setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
}

bool BindUdpSocket(tLog* log, const char* name, const char* kind, int& s, const sockaddr_storage& at, bool ipv6,
                bool reuse = false) {
    // The socket still in s goes first, which lets BindRtpRtcpPair retry with the same variables
    // and not leak descriptors.
    CloseSocket(s);
    s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) {
        Print(log, LOG_LEVEL_ERRORS, "%s: fail to create %s socket; ipv6=%d, err=%d", name, kind, ipv6 ? 1 : 0, errno);
        return false;
    }
    if (ipv6) {
        int on = 1;
        // Keeps an IPv6 wildcard socket from also claiming the IPv4 port and delivering IPv4 peers
        // as mapped addresses.
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    }
    // Port sharing has to be set before bind, since bind is where a port conflict is decided.
    if (reuse) SharePort(s);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&at), Len(at)) != 0) {
        char text[80];
        Text(at, text, sizeof(text));
        Print(log, LOG_LEVEL_ERRORS, "%s: fail to bind %s socket [%d]; addr=%s, err=%d", name, kind, s, text, errno);
        CloseSocket(s);
        return false;
    }
    return true;
}

// Reads back the bound address, the one way to learn the port the system picked when bind was
// given port 0.
bool LocalAddress(int s, sockaddr_storage& out) {
    socklen_t n = sizeof(out);
    return ::getsockname(s, reinterpret_cast<sockaddr*>(&out), &n) == 0;
}

// Binds RTP (and RTCP) sockets; RTCP right above RTP unless a port is given.
int BindRtpRtcpPair(tLog* log, const char* name, const sockaddr_storage& rtpAt, const sockaddr_storage& rtcpAt, bool rtcp,
             bool ipv6, int& rtpSock, int& rtcpSock, sockaddr_storage& rtpOut, sockaddr_storage& rtcpOut,
             bool reuse = false) {
    sockaddr_storage cand = rtpAt;
    // Without RTCP one socket is enough; rtcpSock and rtcpOut are left as the caller passed them.
    if (!rtcp) {
        if (!BindUdpSocket(log, name, "RTP", rtpSock, cand, ipv6, reuse)) return RTP_TR_SOCKET;
        if (!LocalAddress(rtpSock, rtpOut)) {
            Print(log, LOG_LEVEL_ERRORS, "%s: fail to get address from RTP socket [%d]; err=%d", name, rtpSock, errno);
            return RTP_TR_SOCKET;
        }
        return RTP_TR_OK;
    }
    const uint16_t givenRtp = Port(rtpAt), givenRtcp = Port(rtcpAt);
    // With no port given, the system picks the RTP port and the next one is tried for RTCP. If RTP
    // gets 40001 and 40002 is taken, RTCP falls back to a port of the system's choice, say 50007,
    // and the next round tries RTP on 50008 with RTCP on 50009.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!BindUdpSocket(log, name, "RTP", rtpSock, cand, ipv6, reuse)) return RTP_TR_SOCKET;
        if (!LocalAddress(rtpSock, rtpOut)) {
            Print(log, LOG_LEVEL_ERRORS, "%s: fail to get address from RTP socket [%d]; err=%d", name, rtpSock, errno);
            return RTP_TR_SOCKET;
        }
        sockaddr_storage at = rtcpAt;
        // RTP on port 65535 wraps this to 0, which lets the system choose the RTCP port.
        SetPort(at, givenRtcp ? givenRtcp : static_cast<uint16_t>(Port(rtpOut) + 1));
        if (!BindUdpSocket(log, name, "RTCP", rtcpSock, at, ipv6, reuse)) {
            // A port the caller asked for is not replaced by another one.
            if (givenRtcp) return RTP_TR_SOCKET;
            SetPort(at, 0);
            if (!BindUdpSocket(log, name, "RTCP", rtcpSock, at, ipv6, reuse)) return RTP_TR_SOCKET;
        }
        if (!LocalAddress(rtcpSock, rtcpOut)) {
            Print(log, LOG_LEVEL_ERRORS, "%s: fail to get address from RTCP socket [%d]; err=%d", name, rtcpSock, errno);
            return RTP_TR_SOCKET;
        }
        // Adjacency matters only when both ports were left open. With RTP given as 5004 and 5005
        // taken, the RTCP port the system chose is accepted, so callers must read the real port
        // back.
        if (givenRtp || givenRtcp || Port(rtcpOut) == Port(rtpOut) + 1) return RTP_TR_OK;
        // The next even port above the RTCP one: 50006 and 50007 both lead to 50008. Past 65534
        // there is no room for a pair, and 0 hands the choice back to the system.
        uint32_t next = (Port(rtcpOut) + 2u) & ~1u;
        if (next > 65534) next = 0;
        SetPort(cand, static_cast<uint16_t>(next));
    }
    Print(log, LOG_LEVEL_ERRORS, "%s: fail to bind adjacent RTP/RTCP socket pair", name);
    CloseSocket(rtpSock);
    CloseSocket(rtcpSock);
    return RTP_TR_SOCKET;
}

bool ConfigureRtpSockets(tLog* log, const char* name, int rtp, int rtcp, bool video) {
    // Non-blocking, so that a full send buffer cannot stall the sending caller and a read that
    // finds nothing after poll returns at once.
    if (fcntl(rtp, F_SETFL, fcntl(rtp, F_GETFL) | O_NONBLOCK) != 0) {
        Print(log, LOG_LEVEL_ERRORS, "%s: fail set 'non block' to RTP socket [%d]; err=%d", name, rtp, errno);
        return false;
    }
    // Raises a buffer that is below the target and leaves a larger one alone. A failure is only
    // logged, because the socket still works with a smaller buffer.
    auto buffer = [&](int opt, int target, const char* what) {
        int size = 0;
        socklen_t n = sizeof(size);
        if (getsockopt(rtp, SOL_SOCKET, opt, &size, &n) != 0 || size < target)
            if (setsockopt(rtp, SOL_SOCKET, opt, &target, sizeof(target)) != 0)
                Print(log, LOG_LEVEL_WARNINGS, "%s: fail set %s buffer (size=%d) to RTP socket [%d]; err=%d", name, what,
                      target, rtp, errno);
    };
    // Video gets 512 KiB for sending and 1 MiB for receiving, against 32 and 64 KiB otherwise. The
    // RTCP socket keeps its default sizes.
    buffer(SO_SNDBUF, video ? 524288 : 32768, "send");
    buffer(SO_RCVBUF, video ? 1048576 : 65536, "recv");
    if (rtcp >= 0 && fcntl(rtcp, F_SETFL, fcntl(rtcp, F_GETFL) | O_NONBLOCK) != 0) {
        Print(log, LOG_LEVEL_ERRORS, "%s: fail set 'non block' to RTCP socket [%d]; err=%d", name, rtcp, errno);
        return false;
    }
    return true;
}

}  // namespace

// Binds the sockets before any transport exists, so that the local ports can be read early. On
// success the caller receives the new object through out; on a later failure out holds null. The
// channel may be null, which leaves the object without a log.
int tUdpReceiver::Alloc(tUdpReceiver** out, tiRtpTransportOwner* ch, const char* host, uint16_t rtpPort,
                        uint16_t rtcpPort, bool rtcp, bool ipv6) {
    if (!out) return RTP_TR_BAD_ARGUMENT;
    *out = nullptr;
    tUdpReceiver* r = new tUdpReceiver();
    r->log_ = ch ? ch->Log() : nullptr;
    std::snprintf(r->name_, sizeof(r->name_), "%s.%s", ch ? ch->ChannelName() : "", "pre-udp");
    r->ipv6_ = ipv6;
    sockaddr_storage at;
    if (!Resolve(host, ipv6, at)) {
        Print(r->log_, LOG_LEVEL_ERRORS, "%s: fail to get local address; ipv6=%d, host=%s, err=%d", r->name_, ipv6 ? 1 : 0,
              host, errno);
        delete r;
        return RTP_TR_RESOLVE;
    }
    // Both sockets use the same host and differ only in port; an RTCP port of 0 asks for the one
    // next to RTP.
    sockaddr_storage rtcpAt = at;
    SetPort(at, rtpPort);
    SetPort(rtcpAt, rtcpPort);
    int rc = BindRtpRtcpPair(r->log_, r->name_, at, rtcpAt, rtcp, ipv6, r->rtp_, r->rtcp_, r->rtpAddr_, r->rtcpAddr_);
    if (rc) {
        delete r;
        return rc;
    }
    char a[80], b[80];
    Text(r->rtpAddr_, a, sizeof(a));
    Text(r->rtcpAddr_, b, sizeof(b));
    Print(r->log_, LOG_LEVEL_FULL, "%s: RTP socket [%d] opened, addr=%s", r->name_, r->rtp_, a);
    Print(r->log_, LOG_LEVEL_FULL, "%s: RTCP socket [%d] opened, addr=%s", r->name_, r->rtcp_, b);
    *out = r;
    return RTP_TR_OK;
}

// Closing resets both descriptors to -1, so a repeated call neither logs nor closes anything.
void tUdpReceiver::Close() {
    if (rtp_ >= 0) Print(log_, LOG_LEVEL_FULL, "%s: RTP socket [%d] close", name_, rtp_);
    if (rtcp_ >= 0) Print(log_, LOG_LEVEL_FULL, "%s: RTCP socket [%d] close", name_, rtcp_);
    CloseSocket(rtp_);
    CloseSocket(rtcp_);
}

// Either pointer may be null. A missing socket reports port 0, and the result says whether there
// is an RTP port, whatever the state of RTCP.
bool tUdpReceiver::GetPorts(uint16_t* rtp, uint16_t* rtcp) {
    uint16_t a = rtp_ >= 0 ? Port(rtpAddr_) : 0, b = rtcp_ >= 0 ? Port(rtcpAddr_) : 0;
    if (rtp) *rtp = a;
    if (rtcp) *rtcp = b;
    return a != 0;
}

tUdpRtpTransport::tUdpRtpTransport(uint32_t type, tiRtpTransportOwner* owner)
    : tiRtpTransport(type, owner, type == RTP_TRANSPORT_PRE_UDP ? "pre-udp" : "udp"), stop_(Event_Create(1, 0)) {}

tUdpRtpTransport::~tUdpRtpTransport() {
    // The thread waits on stop_, so it has to be finished before the event is destroyed.
    Close();
    Event_Destroy(stop_);
}

uint16_t tUdpRtpTransport::LocalRtpPort() const { return pairCount_ ? Port(localRtp_) : 0; }
uint16_t tUdpRtpTransport::LocalRtcpPort() const { return pairCount_ ? Port(localRtcp_) : 0; }

// Empties a slot of the pair table. Sockets that belong to a tUdpReceiver are only let go and stay
// open. With later set, owned sockets move to retired_ and are closed by the next rescan or by
// Close. The caller holds lock_.
void tUdpRtpTransport::ClosePair(tUdpSocketPair& p, bool later) {
    const char* how = p.owns ? "close" : "detach";
    if (p.rtp >= 0) Print(log_, LOG_LEVEL_FULL, "%s: RTP socket [%d] %s", name_, p.rtp, how);
    if (p.rtcp >= 0) Print(log_, LOG_LEVEL_FULL, "%s: RTCP socket [%d] %s", name_, p.rtcp, how);
    if (p.owns) {
        // A send that picked the socket just before may still be using it.
        for (int* s : {&p.rtp, &p.rtcp})
            if (later && *s >= 0 && retiredCount_ < static_cast<int>(sizeof(retired_) / sizeof(retired_[0]))) {
                // Closing at once could let the system give the same descriptor number to another
                // socket while a send still uses it. When retired_ is full, the socket is closed
                // directly below.
                retired_[retiredCount_++] = *s;
                *s = -1;
            }
        CloseSocket(p.rtp);
        CloseSocket(p.rtcp);
    }
    p = tUdpSocketPair();
    // The receive thread compares this count before each poll and rebuilds its set when it has
    // changed.
    ++pairsVersion_;
}

// Binds and configures one pair and marks it as owned. It leaves pairCount_ alone, so the pair is
// not used for sending until the caller counts it in.
int tUdpRtpTransport::OpenPair(tUdpSocketPair& pair, const sockaddr_storage& rtpAt, const sockaddr_storage& rtcpAt,
                               bool reuse) {
    bool rtcp = !(owner_ && owner_->NoRtcp());
    sockaddr_storage rtpOut{}, rtcpOut{};
    int rc = BindRtpRtcpPair(log_, name_, rtpAt, rtcpAt, rtcp, ipv6_, pair.rtp, pair.rtcp, rtpOut, rtcpOut, reuse);
    if (!rc && !ConfigureRtpSockets(log_, name_, pair.rtp, pair.rtcp, owner_ && owner_->IsVideo())) rc = RTP_TR_SOCKET;
    if (rc) {
        ClosePair(pair);
        return RTP_TR_SOCKET;
    }
    pair.used = true;
    pair.owns = true;
    pair.local = rtpOut;
    // Starting from the present time gives a new current pair the full kSwitchMs before the
    // receive thread may move away from it.
    pair.lastRtp = pair.lastRtcp = owner_ ? owner_->ClockMs() : 0;
    char a[80], b[80];
    Text(rtpOut, a, sizeof(a));
    Text(rtcpOut, b, sizeof(b));
    Print(log_, LOG_LEVEL_FULL, "%s: RTP socket [%d] opened, addr=%s", name_, pair.rtp, a);
    if (pair.rtcp >= 0) Print(log_, LOG_LEVEL_FULL, "%s: RTCP socket [%d] opened, addr=%s", name_, pair.rtcp, b);
    ++pairsVersion_;
    return RTP_TR_OK;
}

int tUdpRtpTransport::OpenRemote(const tRtpTransportParams& p) {
    if (!Resolve(p.remote_ip, ipv6_, remoteRtp_)) {
        Print(log_, LOG_LEVEL_ERRORS, "%s: fail to get remote address; ipv6=%d, host=%s, err=%d", name_, ipv6_ ? 1 : 0,
              p.remote_ip, errno);
        return RTP_TR_RESOLVE;
    }
    // Without a remote RTP port the transport only receives: Send then drops RTCP as well as RTP.
    noRemote_ = p.remote_rtp_port == 0;
    // RTP and RTCP share the resolved host; the RTCP port is taken as given and not derived from
    // the RTP port.
    remoteRtcp_ = remoteRtp_;
    SetPort(remoteRtp_, p.remote_rtp_port);
    SetPort(remoteRtcp_, p.remote_rtcp_port);
    acceptHost_ = p.accept_only_from_specified_remote_host != 0;
    acceptPort_ = p.accept_only_from_specified_remote_port != 0;
    currentRtp_ = currentRtcp_ = 0;
    return RTP_TR_OK;
}

// Makes the receiver's sockets pair 0 without taking them over. The receiver must therefore keep
// them open for as long as this transport uses them.
int tUdpRtpTransport::AttachReceiver(const tRtpTransportParams& p, tUdpReceiver* r) {
    tAutoLock hold(lock_);
    ipv6_ = p.ipv6 != 0;
    localRtp_ = r->RtpAddress();
    localRtcp_ = localRtp_;
    uint16_t rtcpPort = 0;
    r->GetPorts(nullptr, &rtcpPort);
    SetPort(localRtcp_, rtcpPort);
    // Sockets on the wildcard address leave this false, which is what makes the receive thread
    // look for local addresses.
    localGiven_ = !IsAny(localRtp_);
    if (!ConfigureRtpSockets(log_, name_, r->RtpSocket(), r->RtcpSocket(), owner_ && owner_->IsVideo())) return RTP_TR_SOCKET;
    tUdpSocketPair& pair = pairs_[0];
    pair.used = true;
    pair.owns = false;
    pair.local = localRtp_;
    pair.rtp = r->RtpSocket();
    pair.rtcp = r->RtcpSocket();
    pair.lastRtp = pair.lastRtcp = owner_ ? owner_->ClockMs() : 0;
    Print(log_, LOG_LEVEL_FULL, "%s: RTP socket [%d] attached", name_, pair.rtp);
    Print(log_, LOG_LEVEL_FULL, "%s: RTCP socket [%d] attached", name_, pair.rtcp);
    ++pairsVersion_;
    int rc = OpenRemote(p);
    // Counted only once the remote address is resolved too; until then Send finds no pair and
    // picks no socket.
    if (!rc) pairCount_ = 1;
    return rc;
}

int tUdpRtpTransport::Open(const tRtpTransportParams& p, tUdpReceiver* receiver) {
    int rc = RTP_TR_OK;
    if (type_ == RTP_TRANSPORT_PRE_UDP) {
        // Sockets bound ahead have a fixed family, so it must agree with the one requested, and
        // this kind also needs a remote port.
        if (p.type != RTP_TRANSPORT_PRE_UDP || !receiver || !p.remote_rtp_port || (p.ipv6 != 0) != receiver->Ipv6())
            return RTP_TR_BAD_ARGUMENT;
        rc = AttachReceiver(p, receiver);
    } else {
        // At least one port is needed: a local one to receive on or a remote one to send to.
        if (p.type != RTP_TRANSPORT_UDP || (!p.local_rtp_port && !p.remote_rtp_port)) return RTP_TR_BAD_ARGUMENT;
        // The lock ends with this branch. It must be free before Close runs below, because Close
        // waits for a thread that takes it.
        tAutoLock hold(lock_);
        ipv6_ = p.ipv6 != 0;
        if (!Resolve(p.local_ip, ipv6_, localRtp_)) {
            Print(log_, LOG_LEVEL_ERRORS, "%s: fail to get local address; ipv6=%d, host=%s, err=%d", name_, ipv6_ ? 1 : 0,
                  p.local_ip, errno);
            return RTP_TR_RESOLVE;
        }
        localRtcp_ = localRtp_;
        SetPort(localRtp_, p.local_rtp_port);
        SetPort(localRtcp_, p.local_rtcp_port);
        localGiven_ = p.local_ip && *p.local_ip;
        tUdpSocketPair& pair = pairs_[0];
        if (OpenPair(pair, localRtp_, localRtcp_, false)) return RTP_TR_SOCKET;
        bool rtcp = pair.rtcp >= 0;
        sockaddr_storage rtcpOut{};
        // The ports may have been left to the system, so the addresses actually bound replace the
        // requested ones. RescanLocalAddresses later binds its pairs to these ports.
        if (rtcp) LocalAddress(pair.rtcp, rtcpOut);
        localRtp_ = pair.local;
        localRtcp_ = rtcp ? rtcpOut : pair.local;
        rc = OpenRemote(p);
        if (!rc && ipv6_ && p.remote_rtp_port) {
            // A first datagram opens the path; an unreachable host fails the open.
            if (::sendto(pair.rtp, "", 0, 0, reinterpret_cast<const sockaddr*>(&remoteRtp_), Len(remoteRtp_)) < 0) {
                char r[80];
                Text(remoteRtp_, r, sizeof(r));
                Print(log_, LOG_LEVEL_WARNINGS, "%s: RTP [%d] preventive send(%s) failed, error=%d", name_, pair.rtp, r,
                      errno);
                if (errno == EHOSTUNREACH) rc = RTP_TR_SOCKET;
            }
        }
        if (!rc) pairCount_ = 1;
    }
    if (!rc && p.local_rtp_port == 0 && type_ == RTP_TRANSPORT_UDP) {
        // Without a local port nobody expects packets here: no receive thread.
    } else if (!rc) {
        // Close leaves the event set; without the reset, the thread of a second Open would stop at
        // once.
        Event_Reset(stop_);
        running_ = true;
        threadStarted_ = Thread_Create(&ThreadMain, this, 5, &thread_, nullptr) != 0;
        if (!threadStarted_) {
            running_ = false;
            Print(log_, LOG_LEVEL_ERRORS, "%s: fail to start transport thread", name_);
            rc = RTP_TR_SOCKET;
        }
    }
    // Close also clears a half-finished open: it looks at the sockets of each slot and not only at
    // pairCount_, which is still 0 if the failure came early.
    if (rc) {
        Close();
        return rc;
    }
    char a[80], b[80], c[80], d[80];
    Text(localRtp_, a, sizeof(a));
    Text(localRtcp_, b, sizeof(b));
    Text(remoteRtp_, c, sizeof(c));
    Text(remoteRtcp_, d, sizeof(d));
    Print(log_, LOG_LEVEL_FULL, "%s: opened; local_rtp=%s, local_rtcp=%s, remote_rtp=%s, remote_rtcp=%s", name_, a, b,
          c, d);
    return RTP_TR_OK;
}

// Stops the thread first and takes the lock only afterwards, since the thread needs the lock to
// finish its round. It must not be called from the owner's receive callbacks, which run on that
// thread and would wait for themselves. Sockets are closed at once here, so sending has to be over
// by then.
void tUdpRtpTransport::Close() {
    if (threadStarted_) {
        Event_Set(stop_);
        running_ = false;
        // The thread sees the stop request after its current poll, so this can take up to kPollMs
        // plus the handling of what arrived.
        Thread_Wait(thread_);
        threadStarted_ = false;
    }
    tAutoLock hold(lock_);
    bool any = pairCount_ > 0;
    for (tUdpSocketPair& p : pairs_)
        if (p.used || p.rtp >= 0 || p.rtcp >= 0) ClosePair(p);
    pairCount_ = currentRtp_ = currentRtcp_ = 0;
    for (int i = 0; i < retiredCount_; ++i) CloseSocket(retired_[i]);
    retiredCount_ = 0;
    if (any) Print(log_, LOG_LEVEL_FULL, "%s: closed", name_);
}

int tUdpRtpTransport::SetTOS(int value) {
    tAutoLock hold(lock_);
    // Remembered for the pairs that a later rescan opens.
    tos_ = value;
    bool failed = false, done = false;
    for (int i = 0; i < pairCount_; ++i)
        for (int s : {pairs_[i].rtp, pairs_[i].rtcp}) {
            if (s < 0) continue;
            const char* kind = s == pairs_[i].rtp ? "RTP" : "RTCP";
            int ok = ipv6_ ? setsockopt(s, IPPROTO_IPV6, IPV6_TCLASS, &value, sizeof(value))
                           : setsockopt(s, IPPROTO_IP, IP_TOS, &value, sizeof(value));
            if (ok == 0) {
                done = true;
                Print(log_, LOG_LEVEL_FULL, "%s: %s socket [%d] set TOS=%d", name_, kind, s, value);
            } else {
                failed = true;
                Print(log_, LOG_LEVEL_ERRORS, "%s: %s socket [%d] fail to set TOS=%d, error=%d", name_, kind, s, value,
                      errno);
                // A failure before any success ends the call. Once one socket has accepted the
                // value, the rest are still tried, and the result reports the failure at the end.
                if (!done) return RTP_TR_TOS;
            }
        }
    return failed ? RTP_TR_TOS : RTP_TR_OK;
}

// Picks the socket under the lock but sends outside it, so neither sendto nor the owner's error
// callback runs with lock_ held. That gap is why rescans retire sockets instead of closing them.
void tUdpRtpTransport::Send(bool rtcp, const uint8_t* data, uint32_t length) {
    if (noRemote_) {
        Count(length, rtcp, false);
        return;
    }
    int s;
    {
        tAutoLock hold(lock_);
        if (!pairCount_) {
            s = -1;
        } else {
            // The pair that last proved to reach the peer, so that packets leave from the local
            // address the peer is sending to.
            const tUdpSocketPair& p = pairs_[rtcp ? currentRtcp_ : currentRtp_];
            s = rtcp ? p.rtcp : p.rtp;
        }
    }
    bool sent = false;
    if (s >= 0) {
        const sockaddr_storage& to = rtcp ? remoteRtcp_ : remoteRtp_;
        // With a full send buffer this fails at once; the packet is reported and counted as
        // unsent, and not tried again.
        ssize_t n = ::sendto(s, data, length, 0, reinterpret_cast<const sockaddr*>(&to), Len(to));
        sent = n == static_cast<ssize_t>(length);
        if (!sent) {
            // A short send sets no errno, so it is reported as error 0.
            int err = n < 0 ? errno : 0;
            char text[80];
            Text(to, text, sizeof(text));
            Print(log_, LOG_LEVEL_ERRORS, rtcp ? "%s: RTCP [%d] sendto(%s, %d) failed, error=%d"
                                               : "%s: RTP [%d] sendto(%s, %d) failed, error=%d",
                  name_, s, text, static_cast<int>(length), err);
            if (owner_) owner_->OnSendError(err);
        }
    }
    Count(length, rtcp, sent);
}

void tUdpRtpTransport::SendRtp(const uint8_t* data, uint32_t length) { Send(false, data, length); }
void tUdpRtpTransport::SendRtcp(const uint8_t* data, uint32_t length) { Send(true, data, length); }

void* tUdpRtpTransport::ThreadMain(void* self) {
    static_cast<tUdpRtpTransport*>(self)->ThreadProc();
    return nullptr;
}

// Each round refreshes the poll set if needed, waits, reads at most one datagram per ready socket
// and perhaps rescans the addresses. Poll reports a socket again while data remains, so the rest
// of a burst is read in the next rounds.
void tUdpRtpTransport::ThreadProc() {
    Thread_SetNameFmt("HX:%s:UDP", owner_ ? owner_->ChannelName() : "");
    pollfd fds[2 * kMaxPairs];
    int kinds[2 * kMaxPairs], pairOf[2 * kMaxPairs];
    int nfds = 0;
    uint32_t built = 0;
    bool any = false;
    uint8_t buf[kMaxDatagram];
    uint32_t lastRescan = 0;
    // Done before the first poll, so the extra pairs are ready from the start.
    if (!localGiven_) {
        RescanLocalAddresses();
        lastRescan = owner_ ? owner_->ClockMs() : 0;
    }
    while (Event_Wait(stop_, 0) != 1 && running_) {
        {
            tAutoLock hold(lock_);
            // The first round has to build the set whatever the version says. pairOf keeps the
            // table index of each poll entry, since missing RTCP sockets are skipped and the two
            // orders differ.
            if (!any || pairsVersion_ != built) {
                nfds = 0;
                for (int i = 0; i < pairCount_; ++i)
                    for (int k = 0; k < 2; ++k) {
                        int s = k ? pairs_[i].rtcp : pairs_[i].rtp;
                        if (s < 0) continue;
                        fds[nfds] = {s, POLLIN | POLLERR | POLLHUP, 0};
                        kinds[nfds] = k;
                        pairOf[nfds] = i;
                        ++nfds;
                    }
                built = pairsVersion_;
                any = true;
            }
        }
        // Waits without the lock, so senders are not held up. The timeout bounds how long a stop
        // request or a changed pair table goes unnoticed.
        int n = ::poll(fds, static_cast<nfds_t>(nfds), kPollMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            Print(log_, LOG_LEVEL_ERRORS, "select() error=%d", errno);
            if (owner_) owner_->OnReceiveError(errno);
            // A poll error other than an interrupting signal ends the thread; the transport can
            // still send but receives nothing more.
            break;
        }
        uint32_t now = owner_ ? owner_->ClockMs() : 0;
        for (int i = 0; i < nfds && n > 0; ++i) {
            if (fds[i].revents == 0) continue;  // nothing to read: spare the call
            sockaddr_storage from{};
            socklen_t fromLen = sizeof(from);
            ssize_t got = ::recvfrom(fds[i].fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (got < 0) {
                // Having nothing to read is normal on a non-blocking socket and is not reported.
                if (errno != EAGAIN && errno != EWOULDBLOCK && owner_) owner_->OnReceiveError(errno);
                continue;
            }
            // Empty datagrams, such as the one Open sends over IPv6, are neither passed on nor
            // counted.
            if (got == 0) continue;
            bool rtcp = kinds[i] == 1;
            bool keep = ipv6_ ? (from.ss_family == AF_INET6 && fromLen >= sizeof(sockaddr_in6))
                              : (from.ss_family == AF_INET && fromLen >= sizeof(sockaddr_in));
            const sockaddr_storage& remote = rtcp ? remoteRtcp_ : remoteRtp_;
            // Each filter works alone: host without port accepts any port of that host. RTCP is
            // checked against the remote RTCP address. What is refused is still counted below, as
            // not taken.
            if (keep && acceptHost_ && !SameHost(from, remote)) keep = false;
            if (keep && acceptPort_ && Port(from) != Port(remote)) keep = false;
            bool taken = false;
            if (keep && owner_) {
                RTP_Address a = ToRtpAddress(from);
                uint32_t len = static_cast<uint32_t>(got);
                // Called without lock_ held. buf is overwritten by the next datagram, so the owner
                // has to use or copy the data before it returns.
                taken = rtcp ? owner_->OnUdpRtcpData(a, buf, len) : owner_->OnUdpRtpData(a, buf, len);
            }
            if (taken) {
                tAutoLock hold(lock_);
                // The index is still right because pairs are repacked only by the rescan on this
                // same thread, after this loop.
                int p = pairOf[i];
                uint32_t& last = rtcp ? pairs_[p].lastRtcp : pairs_[p].lastRtp;
                last = now;
                int& current = rtcp ? currentRtcp_ : currentRtp_;
                uint32_t currentLast = rtcp ? pairs_[current].lastRtcp : pairs_[current].lastRtp;
                // Moves to the pair that received only if the current one has been silent for
                // kSwitchMs, so two pairs that both receive do not alternate. Unsigned subtraction
                // keeps the age right when the clock wraps. RTP and RTCP switch independently.
                if (current != p && now - currentLast >= kSwitchMs) current = p;
            }
            Count(static_cast<uint32_t>(got), rtcp, taken);
        }
        if (!localGiven_ && now - lastRescan > 60000) {
            RescanLocalAddresses();
            lastRescan = now;
        }
    }
}

// Matches the extra pairs to the present local addresses: pairs whose address is gone are dropped,
// the others kept, and new addresses get a pair. The addresses are collected before the lock is
// taken, so senders do not wait for that.
void tUdpRtpTransport::RescanLocalAddresses() {
    SockAddr_tAddress found[kMaxPairs];
    int n = Net_GetLocalAddresses(found, kMaxPairs, 0, ipv6_ ? AF_INET6 : AF_INET, false);
    sockaddr_storage list[kMaxPairs];
    int count = 0;
    for (int i = 0; i < n; ++i) {
        sockaddr_storage a{};
        std::memcpy(&a, &found[i].addr, found[i].length < sizeof(a) ? found[i].length : sizeof(a));
        if (a.ss_family != (ipv6_ ? AF_INET6 : AF_INET) || IsAny(a)) continue;
        bool dup = false;
        // An address reported twice would otherwise get two pairs on the same address and port.
        for (int k = 0; k < count && !dup; ++k) dup = SameHost(list[k], a);
        if (!dup) list[count++] = a;
    }
    tAutoLock hold(lock_);
    // These were retired by an earlier rescan, more than a minute ago, which leaves a send time to
    // finish. It has to come before the loop below, which retires new ones.
    for (int i = 0; i < retiredCount_; ++i) CloseSocket(retired_[i]);
    retiredCount_ = 0;
    if (!pairCount_) return;
    // Keep the pairs whose address is still there, packed after pair 0.
    int kept = 1;
    // Starts at 1 because pair 0 sits on the wildcard address and stays whatever the list says.
    for (int i = 1; i < pairCount_; ++i) {
        tUdpSocketPair& p = pairs_[i];
        int at = -1;
        for (int k = 0; k < count && at < 0 && p.rtp >= 0; ++k)
            if (SameHost(list[k], p.local)) at = k;
        if (at < 0) {
            ClosePair(p, true);
            // Sending falls back to pair 0 until accepted packets favour another pair.
            if (currentRtp_ == i) currentRtp_ = 0;
            if (currentRtcp_ == i) currentRtcp_ = 0;
            continue;
        }
        // Removes the matched address by moving the last one into its place: A, B, C with A
        // matched becomes C, B. What is left at the end are the addresses that need a new pair.
        list[at] = list[--count];
        if (kept != i) {
            pairs_[kept] = p;
            // The sockets now belong to the lower slot, so this one is reset without closing them.
            // The current indexes follow the move, and the new version makes the thread refresh
            // pairOf.
            p = tUdpSocketPair();
            if (currentRtp_ == i) currentRtp_ = kept;
            if (currentRtcp_ == i) currentRtcp_ = kept;
            ++pairsVersion_;
        }
        ++kept;
    }
    pairCount_ = kept;
    // Pair 0 sits on the wildcard address: the others share its ports.
    SharePort(pairs_[0].rtp);
    SharePort(pairs_[0].rtcp);
    // Pair 0 counts towards kMaxPairs, so at most kMaxPairs - 1 addresses get a pair of their own.
    for (int k = 0; k < count && pairCount_ < kMaxPairs; ++k) {
        sockaddr_storage rtpAt = list[k], rtcpAt = list[k];
        // The same ports as pair 0, so the peer sees one port whichever local address is used.
        SetPort(rtpAt, Port(localRtp_));
        SetPort(rtcpAt, Port(localRtcp_));
        tUdpSocketPair& p = pairs_[pairCount_];
        // An address that cannot be bound is passed over; its slot stays free for the next one,
        // and a later rescan tries it again.
        if (OpenPair(p, rtpAt, rtcpAt, true)) continue;
        // New sockets start with the system's default, so the value from SetTOS is applied again;
        // 0 means there is nothing to apply.
        if (tos_) {
            for (int s : {p.rtp, p.rtcp})
                if (s >= 0)
                    ipv6_ ? setsockopt(s, IPPROTO_IPV6, IPV6_TCLASS, &tos_, sizeof(tos_))
                          : setsockopt(s, IPPROTO_IP, IP_TOS, &tos_, sizeof(tos_));
        }
        ++pairCount_;
    }
}

int tUdpRtpTransport::PairCount() {
    tAutoLock hold(lock_);
    return pairCount_;
}

// An index out of range or a null pointer gives false and writes nothing. A rescan may repack the
// pairs, so an index can mean another pair, or none, after it.
bool tUdpRtpTransport::PairAddress(int index, sockaddr_storage* local) {
    tAutoLock hold(lock_);
    if (index < 0 || index >= pairCount_ || !local) return false;
    *local = pairs_[index].local;
    return true;
}

// The result is a position in the pair table; 0 is pair 0, and also the value while nothing is
// open.
int tUdpRtpTransport::CurrentRtpPair() {
    tAutoLock hold(lock_);
    return currentRtp_;
}

int tUdpRtpTransport::CurrentRtcpPair() {
    tAutoLock hold(lock_);
    return currentRtcp_;
}
