#pragma once
// The record every packet sent or received produces for the packet
// observers, and that the send history keeps a copy of.

#include <cstdint>

enum : uint32_t {
    RTP_EVENT_RTP = 0x01000000,
    RTP_EVENT_RTCP = 0x02000000,
    RTP_EVENT_FEC = 0x00100000,
    RTP_EVENT_STORED = 0x00010000,       // media RTP kept in the send history
    RTP_EVENT_MARK_FIRST = 0x00020000,   // with STORED: the first mark was set
    RTP_EVENT_MARK_REPAIR = 0x00040000,  // with STORED: the repair mark was set
    RTP_EVENT_RESENT = 0x00080000,
    RTP_EVENT_ERROR = 0x00800000,
    RTP_EVENT_ERR_UNPROTECT = 0x2,
    RTP_EVENT_ERR_UNPACK_RTCP = 0x4,
    RTP_EVENT_ERR_NO_PEER = 0x5,
};

struct tRtpPacketEvent {
    uint32_t time;
    uint32_t kind;
    uint32_t codecType;
    uint64_t reserved;
    uint32_t clearLength;
    const uint8_t* clearData;
    uint32_t wireLength;
    const uint8_t* wireData;
    uint64_t historyContext;
    uint32_t historyId;       // current id of a stored copy
    uint32_t historyFirstId;  // its id before the first resend, 0 until then
};

class tiRtpPacketObserver {
public:
    virtual void OnReceived(uint32_t time, const tRtpPacketEvent* event) { (void)time, (void)event; }
    virtual void OnSent(uint32_t time, uint32_t historyId, const tRtpPacketEvent* event) {
        (void)time, (void)historyId, (void)event;
    }

protected:
    virtual ~tiRtpPacketObserver() = default;
};
