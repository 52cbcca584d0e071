#pragma once
// Plays decoded PCM at a speed in percent: whole input frames go through the
// time scaler, what is left of a frame waits for the next call.

#include <cstdint>

#include "engine/media/rtp/time_scaler.h"

class tTimeScaleStage {
public:
    void Init(uint32_t rateHz, uint32_t speed);
    // A different rate re-initialises the scaler and empties the input.
    void SetRate(uint32_t rateHz);
    void SetSpeed(uint32_t percent);
    // Samples written to output; output has room for count x 5 / 4 plus one
    // output frame. At 100 % with nothing held by the scaler the samples
    // pass straight through.
    uint32_t Process(const int16_t* input, uint32_t count, int16_t* output);
    // Hands out, unscaled, what the scaler holds and the input still waiting
    // for a whole frame (output has room for Held() + Waiting()); the scaler
    // starts afresh at the same speed. For when no more input is coming.
    uint32_t Drain(int16_t* output);
    void Free();

    uint32_t Speed() const { return speed_; }
    uint32_t RateHz() const { return rate_; }
    uint32_t InputFrame() const { return inFrame_; }
    uint32_t OutputFrame() const { return outFrame_; }
    uint32_t Waiting() const { return waiting_; }
    uint32_t Held() const { return scaler_.Held(); }

private:
    tTimeScaler scaler_;
    uint32_t rate_ = 0;
    uint32_t speed_ = 100;
    uint32_t inFrame_ = 0, outFrame_ = 0;
    uint32_t waiting_ = 0;
    int16_t input_[tTimeScaler::kMaxFrame] = {};
};
