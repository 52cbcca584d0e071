#pragma once
// The outgoing packet queue: packets and resends wait here, highest priority
// first, and each pacing step sends what a maximum bitrate and a maximum
// queueing delay allow. It measures its rates and can trace every packet.

#include <cstdint>

#include "engine/base/system/lock_object.h"

class tLog;
class tTraceFile;
class tTraceFileManager;
class tSendHistory;
struct tSendHistoryEntry;
struct RTP_PacketDesc;

class tiQueuedPacketSender {
public:
    virtual void SendPacket(uint32_t now, void* context, RTP_PacketDesc* packet, uint32_t queueDelay) = 0;

protected:
    virtual ~tiQueuedPacketSender() = default;
};

// Input, output and payload rates over 10 slots of 40 ms, in bit/s.
struct tQueueRateMeter {
    uint32_t lastUpdate, slotStart, index, closed;
    uint32_t in, out, payload;
    uint32_t inSum, outSum, payloadSum;
    uint32_t ring[10][3];
    uint32_t inRate, outRate, payloadRate, momentRate;
    void Restart(uint32_t now);
    void Update(uint32_t now);
};

class tOutgoingPacketQueue {
public:
    enum : uint32_t { kDefaultMaxDelay = 800, kDefaultMaxBitrate = 20000000, AllowedSpike = 40, kControlPriority = 3 };
    // Without a maximum delay every packet leaves at the next step, but
    // resends still leave at the media's payload rate, at least this (bit/s).
    enum : uint32_t { kMinResendRate = 256000 };
    struct Item;

    tOutgoingPacketQueue(tLog* log, tCriticalSection* lock, tiQueuedPacketSender* sender, tSendHistory* history,
                         uint32_t now);
    virtual ~tOutgoingPacketQueue();

    bool PushPacket(uint32_t now, const RTP_PacketDesc* packet);
    bool PushData(uint32_t now, tSendHistoryEntry* entry, uint32_t priority);
    // The pacing step; answers the bytes sent.
    uint32_t Flush(uint32_t now, void* context);
    void UpdateAdvice(uint32_t now, bool force);
    void SetMaxDelay(uint32_t ms);
    void SetMaxBitrate(uint32_t bps);
    bool GetRates(uint32_t* payloadRate, uint32_t* overhead);
    bool RemoveData(tSendHistoryEntry* entry);
    void Reset(uint32_t now);
    bool OpenTrace(tTraceFileManager* manager, const char* path);

    uint32_t MaxDelay() const { return maxDelay_; }
    uint32_t MaxBitrate() const { return maxBitrate_; }
    uint32_t QueuedBytes() const { return qsize_; }
    uint32_t QueuedMediaBytes() const { return qmsize_; }
    uint32_t Advice() const { return advice_; }
    uint32_t DelayPhase() const { return dphase_; }
    uint32_t OverloadRate() const { return ovRate_; }
    const tQueueRateMeter& Meter() const { return meter_; }

    tOutgoingPacketQueue(const tOutgoingPacketQueue&) = delete;
    tOutgoingPacketQueue& operator=(const tOutgoingPacketQueue&) = delete;

protected:
    virtual bool OnPush(uint32_t now, Item* item);
    virtual void OnRemove(Item* item);
    virtual void DiscardItem(Item* item);
    virtual void SendItem(uint32_t now, void* context, Item* item, uint32_t age);
    virtual void WriteTraceRow(uint32_t now, const Item* item);

private:
    void DrainBudget(uint32_t now, int64_t credit, Item** first, Item** last);
    void DrainAll(uint32_t now, uint32_t dt, Item** first, Item** last);
    void Take(uint32_t now, Item* it, Item** first, Item** last);
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    tLog* log_;
    tCriticalSection* lock_;
    tiQueuedPacketSender* sender_;
    tSendHistory* history_;
    uint32_t maxDelay_ = kDefaultMaxDelay, maxBitrate_ = kDefaultMaxBitrate;
    Item* head_ = nullptr;
    Item* tail_ = nullptr;
    uint32_t qsize_ = 0, qmsize_ = 0;
    uint32_t lastStep_;
    int64_t budget_ = 0;  // bytes x 65536
    int64_t resendCredit_ = 0;  // bytes x 1000, without a maximum delay
    uint32_t peakBacklog_ = 0, ovRate_ = 0, peakTime_;
    uint32_t lastAdvice_, advice_ = 0, dphase_ = 0;
    tQueueRateMeter meter_{};
    tTraceFile* trace_ = nullptr;
    bool traceError_ = false;
};
