#pragma once
// Arrival jitter of one audio stream: a smoothed variation (Q12) and a robust
// peak variation, both in ticks, that the jitter buffer's owner answers as
// its minimum and maximum delay.

#include <cstdint>

struct RTP_PacketDesc;

class tJitterEstimator {
public:
    explicit tJitterEstimator(uint32_t ticksPerMs = 8);
    ~tJitterEstimator() { updates_ = 0; }

    // First packet, then every later one; arrival in ticks.
    void Start(const RTP_PacketDesc* packet, uint32_t arrival);
    void Update(const RTP_PacketDesc* packet, uint32_t arrival);
    // Start for the first packet after construction or Restart, else Update.
    void Feed(const RTP_PacketDesc* packet, uint32_t arrival) {
        if (updates_ == 0) Start(packet, arrival);
        else Update(packet, arrival);
    }
    void Restart() { updates_ = 0; }

    uint32_t Updates() const { return updates_; }
    uint32_t Smoothed() const { return smoothed_; }  // Q12
    uint32_t Peak() const { return peak_; }
    void GetDelayLimits(uint32_t* min, uint32_t* max) const {
        *min = smoothed_ >> 12;
        *max = peak_;
    }

private:
    uint32_t ticksPerMs_;
    uint32_t limit_;
    uint32_t updates_ = 0;
    uint32_t prevArrival_ = 0, prevTimestamp_ = 0;
    uint32_t lastVariation_ = 0;
    uint32_t smoothed_ = 0;
    uint32_t windowMax_ = 0, windowCount_ = 0;
    uint32_t peak_ = 0;
    uint32_t candidate_ = 0, candidateCount_ = 0;
    uint32_t windowStart_ = 0, candidateTime_ = 0;
};
