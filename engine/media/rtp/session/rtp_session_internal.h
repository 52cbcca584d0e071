/*
 * Holds the limits and flags that the packet and feedback paths must agree on, the bounded copy
 * helpers they share, and the state that lives as long as a peer does. The helpers take no lock,
 * and the peer record has none of its own: it relies on the session's.
 */
#pragma once
// Shared by the session's own files only: its constants, small helpers and
// the record it keeps per peer.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/base/log/engine_log.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "engine/media/rtp/stats/xr_voip_metrics.h"

namespace rtp_session_detail {
// kMaxWire sizes stack buffers as well as limiting datagrams: SendRtp holds 9000 + 18256 bytes at
// once, so raising it raises stack use. kPeerAddress covers two bits and has to be tested as a
// full mask.
enum : uint32_t {
    kMaxPayload = 8000,
    kMaxWire = 9000,
    kPeerSsrcKnown = 0x0001,
    kPeerMixed = 0x0004,
    kPeerAddress = 0x3000,
    kNotifySilence = 1007,
    kNotifyResumed = 1008,
    kNotifyXrReceived = 1013,
    kNotifyXrSent = 1014,
};
enum { kSdesItems = 9, kSdesText = 255 };

// The attribute lets the compiler check the arguments against the format string.
inline void Logf(tLog* log, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline void Logf(tLog* log, int level, const char* format, ...) {
    // Without a log the call does nothing, so callers needn't test for one.
    if (!log) return;
    va_list a;
    va_start(a, format);
    log->VPrint(level, format, a);
    va_end(a);
}

// The block's fields after its SSRC, in the notification's 32 bytes.
inline void XrCopy(const RTCP_VoipMetrics& v, uint8_t out[32]) {
    // Cleared first, so that a block shorter than 32 bytes leaves zeros behind it; a longer one is
    // cut.
    std::memset(out, 0, 32);
    size_t from = offsetof(RTCP_VoipMetrics, lossRate), n = sizeof(v) - from;
    std::memcpy(out, reinterpret_cast<const uint8_t*>(&v) + from, n < 32 ? n : 32);
}

constexpr uint32_t kSdesMask[RTPS_SDES_ITEMS] = {0x0010, 0x0020, 0x0040, 0x0080, 0x0100,
                                                 0x0200, 0x0400, 0x0800, 0x0800};

inline void CopyText(char* to, const char* from) {
    // The target must have room for RTPS_SDES_TEXT bytes. Longer text is cut to leave space for
    // the zero, and null gives an empty string.
    size_t n = from ? strnlen(from, RTPS_SDES_TEXT - 1) : 0;
    if (n) std::memcpy(to, from, n);
    to[n] = 0;
}

template <typename T>
T* Slot(T* first, uint32_t slot, uint32_t i) {
    // Steps in bytes, not in elements of T: slot 16 and index 2 give an offset of 32. The slot
    // must therefore be the stride the entries were laid out with.
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(first) + i * slot);
}
}  // namespace rtp_session_detail

struct tRtpSession::tRtpPeer {
    uint64_t id = 0;
    // A plain pointer that the record does not free, unlike the three objects held by unique_ptr
    // at the end.
    RTP_Peer* handle = nullptr;
    uint32_t lastReceive = 0, flags = 0;
    RTP_Address address{};
    uint32_t ssrc = 0;
    // Id of the peer whose packets last listed this one as a contributor; set back to 0 when it
    // sends for itself again.
    uint64_t mixer = 0;
    char sdes[rtp_session_detail::kSdesItems][rtp_session_detail::kSdesText] = {};
    RTCP_ReportBlock sentReport{};
    uint32_t sentReportTime = 0;
    struct {
        uint32_t time, ntpSec, ntpFrac, rtpTs, packets, octets;
    } lastSr{};
    RTCP_ReportBlock recvReport{};
    uint32_t recvReportTime = 0, roundTrip = 0;
    RTCP_VoipMetrics xrSent{}, xrRecv{};
    uint32_t xrSentTime = 0, xrRecvTime = 0;
    int alarm = 0;
    struct {
        uint64_t received, lost;
    } lossRing[5] = {};
    uint32_t lossCount = 0;
    std::unique_ptr<tStatMeter> meter;
    std::unique_ptr<tRtcpXrVoipMetrics> xr;
    std::unique_ptr<tMediaReceiver> tmmbr;
};
