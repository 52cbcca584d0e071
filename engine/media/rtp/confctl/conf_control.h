#pragma once
// Conference control of one media channel: a symmetric handshake binds the
// two ends' session ids, then reliable sequenced messages (fragmented,
// acknowledged, NACKed, resent, delivered in order) and unreliable item
// packets carry participant info, hide and layout requests and source lists.

#include <cstdint>
#include <deque>
#include <list>
#include <vector>

#include "engine/media/rtp/confctl/conf_info.h"

struct tConfControlRecord {
    const uint8_t* data;
    uint32_t length;
    uint32_t time;
    uint16_t counter;
    uint32_t ssrc;  // on receipt
};

class tiConfControlNotify {
public:
    virtual void SendControlPacket(void* context, uint32_t time, const tConfControlRecord& packet) = 0;
    virtual void OnControlConnect(void* context, uint32_t time) = 0;
    virtual void OnControlDisconnect(void* context, uint32_t time) = 0;
    virtual void OnControlMessage(void* context, uint32_t time, uint32_t type, const uint8_t* data, uint32_t length) {
        (void)context, (void)time, (void)type, (void)data, (void)length;
    }
    virtual void OnControlDelivered(void* context, uint32_t time, uint32_t type, uint32_t age) {
        (void)context, (void)time, (void)type, (void)age;
    }
    virtual void OnRemoteInfo(void* context, uint32_t time, uint32_t changed, const tConfParticipantInfo& info) = 0;
    virtual void OnParticipantInfo(void* context, uint32_t time, const tConfParticipantInfo& info) = 0;
    virtual void OnParticipantRemoved(void* context, uint32_t time, uint32_t id) = 0;
    virtual void OnHideOrLayout(void* context, uint32_t time, bool layout, uint32_t id, const tConfHideRecord& r) = 0;
    virtual void OnSourceList1(void* context, uint32_t time, const tConfSourceEntry1* e, uint32_t n) = 0;
    virtual void OnSourceList2(void* context, uint32_t time, const tConfSourceEntry2* e, uint32_t n) = 0;
    virtual void OnSourceList3(void* context, uint32_t time, const tConfSourceEntry3* e, uint32_t n) = 0;
    virtual void OnControlItem(void* context, uint32_t time, uint32_t type, const uint8_t* data, uint32_t length) = 0;

protected:
    virtual ~tiConfControlNotify() = default;
};

// The keyed 16-bit checksum over bytes 4.. of a link packet.
uint16_t ConfControl_Checksum(uint32_t key, const uint8_t* packet, uint32_t length);

class tConfControl {
public:
    enum State { kIdle = 0, kAccepted = 1, kAnswered = 2, kConnected = 3 };
    enum : uint32_t { kHandshakeKey = 0x7A3B9C51u, kMaxMessage = 32000 };

    tConfControl(tiConfControlNotify* owner, uint32_t time);
    virtual ~tConfControl();

    void Start(void* context, uint32_t time);
    void SetActive(void* context, uint32_t time, bool on);
    void SetMaxPacketSize(uint32_t size);
    void Process(void* context, uint32_t time);
    bool OnReceive(void* context, uint32_t time, const tConfControlRecord& packet);
    bool OnPacketSent(void* context, uint32_t time, uint16_t counter, bool received);
    void Reset(void* context, uint32_t time);

    // Messages and items.
    bool SendReliable(void* context, uint32_t time, uint32_t type, const uint8_t* data, uint32_t length);
    uint32_t SendLocalInfo(void* context, uint32_t time, const tConfParticipantInfo& info);
    bool SendHideParticipant(void* context, uint32_t time, uint32_t id, const tConfHideRecord& r, uint32_t mask);
    bool SendLayout(void* context, uint32_t time, uint32_t ssrc, const tConfHideRecord& r, uint32_t mask);
    bool SendSourceList(void* context, uint32_t time, const tConfSourceEntry1* e, uint32_t n);
    bool SendOwnSourceList(void* context, uint32_t time, const tConfSourceEntry2* e, uint32_t n);

    int GetState() const { return state_; }
    uint32_t SessionId() const { return ownId_; }
    uint32_t RoundTrip() const { return rtt_; }
    const tConfParticipantInfo& LocalInfo() const { return local_; }
    const tConfParticipantInfo& RemoteInfo() const { return remote_; }

protected:
    virtual void OnConnected(void* context, uint32_t time);
    virtual void OnDisconnected(void* context, uint32_t time);
    virtual void OnMessage(void* context, uint32_t time, uint32_t type, const uint8_t* data, uint32_t length);
    virtual void OnDelivered(void* context, uint32_t time, uint32_t type, uint32_t age);

private:
    struct Sent {
        uint32_t first, last, count, type;
        uint16_t seq;
        std::vector<uint8_t> packet;
    };
    struct Fragment {
        uint32_t arrival, type;
        uint16_t seq;
        bool first, last;
        std::vector<uint8_t> data;
    };
    struct Nack {
        uint16_t seq;
        uint32_t first, last, count;
    };

    bool CheckSequence(uint32_t ssrc, uint32_t time, uint16_t counter);
    void Emit(void* context, uint32_t time, std::vector<uint8_t>& packet);
    void SendHandshake(void* context, uint32_t time, uint16_t type, uint32_t recipient);
    void OnHandshake(void* context, uint32_t time, const uint8_t* p, uint32_t n);
    void OnLinkPacket(void* context, uint32_t time, const uint8_t* p, uint32_t n);
    void OnItemPacket(void* context, uint32_t time, const uint8_t* p, uint32_t n);
    void ResendStep(void* context, uint32_t time);
    void SendAckPacket(void* context, uint32_t time);
    void Acknowledge(uint16_t seq);
    void Deliver(void* context, uint32_t time);
    void FlushPending(void* context, uint32_t time);
    bool AppendItem(void* context, uint32_t time, bool reliable, uint16_t type, const uint8_t* data, uint32_t length);
    void WriteLists(std::vector<uint8_t>& p, uint32_t time, size_t acks, size_t nacks);
    void ResetRemote();

    tiConfControlNotify* owner_;
    bool active_ = true;
    int state_ = kIdle;
    uint32_t timer_;
    uint32_t ownId_, peerId_ = 0;
    uint16_t highest_ = 0, expected_ = 1;
    uint16_t seqField_ = 50;  // retry period while not connected, last message number once connected
    uint16_t counter_ = 1;
    uint32_t rtt_ = 100;
    uint32_t dupSsrc_ = 0, dupTime_ = 0;
    uint16_t dupCounter_ = 0;
    uint64_t dupWindow_ = 0;
    bool dupAny_ = false;
    int pendingKind_ = 0;  // 0 none, 1 reliable, 2 unreliable
    std::vector<uint8_t> pending_;
    uint32_t maxPacket_ = 1472, maxItem_ = 1452;
    tConfParticipantInfo local_, remote_;
    std::list<Fragment> fragments_;
    std::list<Sent> sent_;
    std::deque<uint16_t> acks_;
    std::list<Nack> nacks_, nacksSent_;
};

// The RTCP form: APP data of a "STAT" packet, a header in front of the packet.
// Writes into out (room for 8 + length + 3); false for a packet of kind below 5.
bool RTCP_BuildAppStat(const tConfControlRecord& packet, uint8_t* out, uint32_t* outLength);
// Reads APP data (subtype 0, name "STAT", 9 bytes or more); false when the
// packet's length runs past the data (the record is filled all the same).
bool RtcpApp_ParseStat(uint8_t subtype, const uint8_t name[4], const uint8_t* data, uint32_t length,
                              uint32_t ssrc, tConfControlRecord* out);
