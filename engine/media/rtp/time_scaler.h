#pragma once
// Plays 16-bit mono PCM faster or slower without changing its pitch: each
// 20 ms input frame of N samples becomes exactly M = N x 100 / speed samples.

#include <cstdint>

class tTimeScaler {
public:
    enum { kHistory = 7680, kMaxFrame = 960 };

    void Init(uint16_t channels, uint32_t rate);
    void Reset() {}
    // 50..200 percent; anything else means 100.
    void SetSpeed(uint32_t percent);
    uint32_t GetFrameSize() const;
    // input: N samples; output: room for M samples.
    void Process(const int16_t* input, int16_t* output);

    uint32_t OutputFrameSize() const { return outFrame_; }
    uint32_t Speed() const { return speed_; }
    uint32_t Held() const { return held_; }
    // The held samples: the input that the next output continues with.
    const int16_t* HeldSamples() const { return history_; }

    // The crossfade of n samples from a to b, written to out (may be a).
    static void Crossfade(const int16_t* a, const int16_t* b, int16_t* out, uint32_t n);

private:
    void Shorten(const int16_t* in, int16_t* out);
    void Lengthen(const int16_t* in, int16_t* out);
    // The cut at or before `cut` into the run of the h held samples and a
    // frame, searched back to `period` before h + D.
    uint32_t EarlierCut(const int16_t* run, uint32_t h, uint32_t cut, uint32_t period) const;
    // How much better (in normalised correlation) an earlier cut must match.
    static constexpr double kClearlyBetter = 0.15;

    uint32_t rate_ = 8000;
    uint16_t channels_ = 1;
    uint16_t inFrame_ = 160;
    uint16_t outFrame_ = 160;
    uint16_t speed_ = 100;
    uint32_t held_ = 0;
    int16_t history_[kHistory] = {};
    uint32_t coarseStep_ = 3;
    uint32_t refineRange_ = 9;
};
