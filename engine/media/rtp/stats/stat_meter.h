/*
 * Declares two small bucket meters, the packed record they report into and the class that ties
 * them together. tStatMeter holds its meters by value and guards them with lock_; the meters do no
 * locking, so they are touched only while it is held. Each event method takes the current time,
 * which drives the closing of buckets.
 */
#pragma once
// Packet-stream meters: counters, per-second rates with a held peak, smoothed
// averages, a transit figure, activity time and a quality estimate.

#include <cstdint>

#include "engine/base/system/lock_object.h"

struct RTP_PacketDesc;

// Nine 32-bit values; sums are fixed point with 8 fraction bits.
struct tMeterState {
    // peak is held since peakStart, and candidate is its successor, last set at candidateTime.
    // bucketSum and bucketCount cover the open bucket, which does not show in smoothed until it
    // ends.
    uint32_t lastEvent, candidateTime, candidate, peakStart, peak, bucketStart, bucketSum, bucketCount, smoothed;
};

// Events per second over 250 ms buckets.
struct tRateMeter {
    tMeterState s;
    void Reset(uint32_t now);
    void Add(uint32_t now, uint32_t value);
    void Read(uint32_t now, float* value, float* peak);
};

// Mean of samples over 250 ms buckets.
struct tAverageMeter {
    tMeterState s;
    void Reset(uint32_t now);
    void Add(uint32_t now, uint32_t sample);
    void Read(uint32_t now, float* value, float* peak);
};

#pragma pack(push, 1)
// Packing makes the layout part of the contract: reordering or resizing a field moves everything
// behind it for whoever reads the record.
struct tStatCounter {
    uint64_t count;
    float rate, peak;
};

struct tStatRecord {
    uint32_t activeMs, idleMs;
    uint32_t ssrc;
    // This single byte puts the fields after it at odd offsets, sourceInfo at 13, so floats are
    // written with memcpy and not through a float pointer.
    uint8_t payloadType;
    uint64_t sourceInfo;
    uint32_t codecInfo[2];
    uint64_t totalA;
    float rateA, rateAPeak;
    uint64_t totalB;
    float rateB, rateBPeak;
    uint32_t countA, countB;
    uint32_t lastDelay;
    float delay, delayPeak;
    uint32_t lastTransitValue;
    float transit, transitPeak;
    float resendAge, resendAgePeak;
    float delayA, delayAPeak;
    float delayB, delayBPeak;
    tStatCounter media, mediaBytes;
    tStatCounter fec, fecBytes;
    tStatCounter resent, resentBytes;
    tStatCounter repaired, repairedBytes;
    tStatCounter lost;
    tStatCounter flagged;
    tStatCounter rtcp, rtcpBytes;
    tStatCounter failed, failedBytes;
    tStatCounter all, allBytes;
    uint32_t quality;  // percent
};
#pragma pack(pop)

struct tStatAverages {
    float rate2, rate2Peak, rate1, rate1Peak;
};

class tStatMeter {
public:
    tStatMeter(uint32_t now, uint64_t channel, uint64_t participant);
    virtual void Reset(uint32_t now);
    virtual void GetStatistics(uint32_t now, tStatRecord* record, tStatAverages* averages);
    virtual void OnIdle(uint32_t now);
    virtual void SetSourceInfo(uint64_t value);
    virtual void SetCodecInfo(const uint32_t pair[2]);
    virtual void SetTimes(const uint32_t pair1[2], const uint32_t pair2[2]);
    virtual void AddBytesA(uint32_t now, uint32_t n);
    virtual void AddBytesB(uint32_t now, uint32_t n);
    virtual void CountA();
    virtual void CountB();
    virtual void AddDelay(uint32_t now, uint32_t ms);
    virtual void OnTransit(uint32_t now, uint32_t mediaMs, uint32_t value);
    virtual void AddResendDelay(uint32_t now, uint32_t ms);
    virtual void SetDelayA(uint32_t now, uint32_t ms);
    virtual void SetDelayB(uint32_t now, uint32_t ms);
    virtual void AddTraffic(uint32_t now, uint32_t bytes, bool rtcp, bool delivered);
    virtual void OnRtpPacket(uint32_t now, const RTP_PacketDesc* packet);
    virtual void AddResent(uint32_t now, uint32_t bytes);
    virtual void OnRepaired(uint32_t now, const RTP_PacketDesc* packet);
    virtual void AddLost(uint32_t now, uint32_t n);
    virtual void SetRates(uint32_t now, uint32_t value1, uint32_t value2);
    virtual ~tStatMeter() = default;

    uint64_t Channel() const { return channel_; }
    uint64_t Participant() const { return participant_; }

private:
    // The classes overlap, as a flagged packet is also a media packet. kClasses has to stay last,
    // since it sizes traffic_.
    enum Class { kAll, kRtcp, kFailed, kMedia, kFec, kResent, kRepaired, kLost, kFlagged, kClasses };
    struct Traffic {
        uint64_t packets, bytes;
        tRateMeter packetRate, byteRate;
    };
    void Count(Class c, uint32_t now, uint32_t bytes, bool withBytes = true);
    void Read(Class c, uint32_t now, tStatCounter* packets, tStatCounter* bytes);
    uint32_t Quality() const;

    // Set once at construction and untouched by Reset(), so they can be read without the lock.
    const uint64_t channel_, participant_;
    tCriticalSection lock_;
    // Holds running totals as well as the rates from the latest GetStatistics(), so between calls
    // the rates are stale while the totals are current.
    tStatRecord rec_;
    // The two pairs of SetTimes() in order; the product of the first is divided by that of the
    // second.
    uint32_t times_[4];
    // End of the time already booked as active or idle; packets do not move it.
    uint32_t lastActivity_;
    // Transit state.
    uint32_t prevArrival_, prevMedia_;
    // The largest recent transit difference and a runner-up that it falls back towards, each with
    // the time it was taken.
    uint32_t heldPeak_, heldTime_, secondPeak_, secondTime_;
    bool transitStarted_;
    Traffic traffic_[kClasses];
    tRateMeter rateA_, rateB_;
    tAverageMeter delay_, transit_, resend_, delayA_, delayB_, rate1_, rate2_;
};
