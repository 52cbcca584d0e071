#pragma once
// Temporary maximum media bitrate: the sender side keeps the requests peers
// make and derives the bounding set and send limit; the receiver side keeps
// the limit asked of one participant and checks the notifications.

#include <cstdint>

#include "engine/media/rtp/rtcp/rtcp_packet.h"

class tLog;

struct tTmmbrTuple {
    virtual ~tTmmbrTuple() = default;
    uint32_t mxtbr = 0;   // bit/s
    uint32_t oh = 0;      // octets per packet
    uint32_t expiry = 0;  // engine ms, 0 when unused
    RTP_Handle owner = nullptr;
    tTmmbrTuple* next = nullptr;        // owning list
    tTmmbrTuple* sortedNext = nullptr;  // temporary sorted list
    tTmmbrTuple* boundNext = nullptr;   // bounding set
};

class tTmmbrTupleList {
public:
    explicit tTmmbrTupleList(tLog* logger) : logger_(logger) {}
    virtual ~tTmmbrTupleList();
    tTmmbrTupleList(const tTmmbrTupleList&) = delete;
    tTmmbrTupleList& operator=(const tTmmbrTupleList&) = delete;

    // Bounding set of the owned tuples, linked through boundNext; returns its size.
    uint32_t ComputeBoundingSet(tTmmbrTuple** first);
    uint32_t Count() const { return count_; }
    const tTmmbrTuple* First() const { return first_; }

protected:
    tTmmbrTuple* Find(RTP_Handle owner) const;
    tTmmbrTuple* Append(RTP_Handle owner, uint32_t mxtbr, uint32_t oh, uint32_t expiry);
    void Destroy(tTmmbrTuple* t);
    void DestroyAll();
    void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    tLog* logger_;  // may be null; lines go out at level 3
    tTmmbrTuple* first_ = nullptr;
    tTmmbrTuple* last_ = nullptr;
    uint32_t count_ = 0;
};

class tMediaSender : public tTmmbrTupleList {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual bool OnBitrateLimit(uint32_t bitrate) = 0;
    };

    explicit tMediaSender(tLog* logger = nullptr) : tTmmbrTupleList(logger) {}
    ~tMediaSender() override = default;

    void AddTuple(uint32_t now, RTP_Handle owner, uint32_t mxtbr, uint32_t oh);
    bool RemoveTuple(uint32_t now, RTP_Handle owner);
    uint32_t Update(uint32_t now, bool forced);
    // Size of the bounding set without entries; else fills up to capacity.
    uint32_t GetBoundingSet(RTCP_TmmbEntry* entries, uint32_t capacity);
    void RemoveZeroTuples();
    void SetListener(Listener* l) { listener_ = l; }
    void SetTupleTimeout(uint32_t ms);
    void SetMaxBitrate(uint32_t now, uint32_t bitrate);

    uint32_t GetOwners(RTP_Handle* owners, uint32_t capacity) const;
    bool GetTuple(RTP_Handle owner, uint32_t* mxtbr, uint32_t* oh) const;
    void ExpireTuples(uint32_t now);
    void ClampToMaxBitrate();

    uint32_t Limit() const { return limit_; }
    bool TmmbnDue() const { return tmmbnDue != 0; }
    uint32_t BoundingCount() const { return boundCount_; }

private:
    tTmmbrTuple* bound_ = nullptr;
    uint32_t boundCount_ = 0;
    uint32_t timeout_ = 0;
    uint32_t maxBitrate_ = 0;
    uint32_t limit_ = 0;
    uint8_t tmmbnDue = 0;
    Listener* listener_ = nullptr;
};

class tMediaReceiver : public tTmmbrTupleList {
public:
    explicit tMediaReceiver(tLog* logger = nullptr) : tTmmbrTupleList(logger) {}
    ~tMediaReceiver() override = default;

    void SetRemoteBitrate(uint32_t mxtbr, uint32_t oh);
    bool IsTmmbrDue(uint32_t now) const;
    void GetTmmbr(uint32_t* mxtbr, uint32_t* oh) const;
    void FillTmmbr(RTP_Handle peer, RTCP_TmmbEntry* entry, uint32_t now);
    void ProcessTmmbn(const RTCP_TmmbEntry* entries, uint32_t count, RTP_Handle channel, uint32_t now);

    bool TmmbrDue() const { return tmmbrDue != 0; }

private:
    uint32_t mxtbr_ = 0;
    uint32_t oh_ = 0;
    uint8_t tmmbrDue = 0;
    uint32_t lastSent_ = 0;
};
