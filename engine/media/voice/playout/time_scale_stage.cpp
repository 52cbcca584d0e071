/*
 * Feeds the time scaler whole frames from input of any length, keeping the remainder in input_ for
 * the next call. At 100 % with nothing held in the scaler, samples bypass it. Sound can therefore
 * wait in two places, the scaler and input_, and Drain hands out both. Init discards what waits,
 * so a caller that wants it played drains first.
 */
#include "engine/media/voice/playout/time_scale_stage.h"

#include <algorithm>
#include <cstring>

void tTimeScaleStage::Init(uint32_t rateHz, uint32_t speed) {
    rate_ = rateHz;
    scaler_.Init(1, rateHz);
    waiting_ = 0;
    SetSpeed(speed);
}

void tTimeScaleStage::SetRate(uint32_t rateHz) {
    // An unchanged rate must not reach Init, which would drop the waiting samples.
    if (rateHz == rate_) return;
    Init(rateHz, speed_);
}

void tTimeScaleStage::SetSpeed(uint32_t percent) {
    scaler_.SetSpeed(percent);
    // Read back, since the scaler decides the speed in force; its frame size may change with it.
    speed_ = scaler_.Speed();
    inFrame_ = std::min<uint32_t>(scaler_.GetFrameSize(), tTimeScaler::kMaxFrame);
    outFrame_ = scaler_.OutputFrameSize();
}


uint32_t tTimeScaleStage::Process(const int16_t* in, uint32_t count, int16_t* out) {
    if (!inFrame_ || !out) return 0;
    uint32_t produced = 0;
    if (speed_ == 100 && scaler_.Held() == 0) {
        // At 100 % an empty scaler copies its frames unchanged: nothing
        // waits for the rest of a frame.
        std::memcpy(out, input_, waiting_ * sizeof(int16_t));
        produced = waiting_;
        waiting_ = 0;
        if (in && count) std::memcpy(out + produced, in, count * sizeof(int16_t));
        return produced + (in ? count : 0);
    }
    // A speed change can shrink the frame below what already waits: with 300 samples waiting and a
    // frame of 160, one frame is scaled and 140 move to the front.
    while (waiting_ >= inFrame_) {
        scaler_.Process(input_, out + produced);
        produced += outFrame_;
        waiting_ -= inFrame_;
        std::memmove(input_, input_ + inFrame_, waiting_ * sizeof(int16_t));
    }
    while (in && count) {
        uint32_t n = std::min(count, inFrame_ - waiting_);
        std::memcpy(input_ + waiting_, in, n * sizeof(int16_t));
        waiting_ += n;
        in += n;
        count -= n;
        if (waiting_ == inFrame_) {
            // Taken before Process, which changes what the scaler holds.
            const uint32_t held = scaler_.Held();
            scaler_.Process(input_, out + produced);
            produced += outFrame_;
            waiting_ = 0;
            if (speed_ == 100 && held <= inFrame_) {
                // Back at 100 %: the scaler now holds the frame's last
                // samples; they follow at once, and the rest of the input
                // passes straight through instead of a frame late.
                std::memcpy(out + produced, input_ + inFrame_ - held, held * sizeof(int16_t));
                produced += held;
                // The held samples have just been written out; starting the scaler afresh keeps
                // them from being played twice.
                scaler_.Init(1, rate_);
                SetSpeed(100);
                if (in && count) std::memcpy(out + produced, in, count * sizeof(int16_t));
                return produced + (in ? count : 0);
            }
        }
    }
    return produced;
}

uint32_t tTimeScaleStage::Drain(int16_t* out) {
    if (!out) return 0;
    const uint32_t held = scaler_.Held();
    // Held samples came in before the waiting ones, so they go out first.
    std::memcpy(out, scaler_.HeldSamples(), held * sizeof(int16_t));
    std::memcpy(out + held, input_, waiting_ * sizeof(int16_t));
    const uint32_t n = held + waiting_;
    Init(rate_, speed_);
    return n;
}

void tTimeScaleStage::Free() { Init(rate_, 100); }
