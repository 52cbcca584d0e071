#pragma once
// Playout speed control of the audio jitter buffer: once per window of about
// a second of packets the drift of arrivals against timestamps and the time
// packets waited give a speech rate, which becomes the time-scale speed.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "engine/media/voice/playout/time_scale_stage.h"

class tLog;
struct RTP_PacketDesc;

// What the buffer tells the control at each decision.
struct tPlayoutFacts {
    uint32_t bufferedTicks;
    uint32_t minSizeMs;
    uint32_t minSizeTicks;
    uint32_t maxSizeTicks;
    uint32_t capacityTicks;
    uint32_t rateHz;  // the decoder's
};

class tiPlayoutHost {
public:
    virtual tPlayoutFacts GetPlayoutFacts() = 0;

protected:
    virtual ~tiPlayoutHost() = default;
};

class tSpeechRateControl {
public:
    enum { kWindowMs = 1000, kHistoryLength = 10, kPercentileCut = 5, kMinWindow = 50, kCalmWindows = 2 };

    tSpeechRateControl(tLog* log, unsigned long id);

    // Every non-FEC packet; answers its delay variation (ms).
    int32_t WindowStep(const RTP_PacketDesc* packet, uint32_t nowMs, tiPlayoutHost* host);
    // A packet decoded after waiting delayMs.
    void AddDecoded(uint32_t delayMs) {
        delaySum_ += delayMs;
        ++decoded_;
    }
    float CalculateSpeechRate(const tPlayoutFacts& facts);
    // True when the stage's speed changed.
    bool SpeechRate(float rate, const tPlayoutFacts& facts);

    tTimeScaleStage* Stage() { return stage_.get(); }
    void DestroyStage() {
        stage_.reset();
        filling_ = false;
    }
    int32_t LastMaxVariance() const { return lastMaxVariance_; }
    uint32_t WindowSize() const { return windowSize_; }
    uint32_t PacketMs() const { return packetMs_; }
    void ClearWindow();

private:
    tLog* log_;
    unsigned long id_;
    std::vector<int32_t> window_;
    uint32_t refArrival_ = 0;
    uint16_t refSequence_ = 0;
    uint32_t refTimestamp_ = 0;
    int32_t packetMs_ = 20;
    uint64_t delaySum_ = 0;
    uint32_t decoded_ = 0;
    // Buffered ticks at the window's packets, for the window's mean.
    uint64_t bufferedSum_ = 0;
    uint32_t bufferedCount_ = 0;
    uint32_t windowSize_ = kMinWindow;
    int32_t lastMaxVariance_ = 0;
    // Windows since the last talk spurt started (the current one not counted).
    uint32_t calmWindows_ = kCalmWindows;
    std::deque<int32_t> varianceHistory_, delayHistory_;
    // Slowed because the buffer held less than MinSize: back to 100 % as
    // soon as it holds MinSize, not a whole window later.
    bool filling_ = false;
    std::unique_ptr<tTimeScaleStage> stage_;
};
