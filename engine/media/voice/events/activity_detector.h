#pragma once
// A cheap level-based detector of input activity: a fast envelope against a
// noise level that follows the floor of a slow envelope, with hang-over.

#include <cstdint>

class tActivityDetector {
public:
    void Reset(double rateHz, double factor, double hangoverMs);
    int Process(const int16_t* pcm, uint32_t count);
    int Decision() const { return decision_; }
    uint32_t NoiseLevel() const { return noiseLevel_; }

private:
    enum { kWindow = 1024 };
    uint32_t fast_ = 0, slow_ = 0;   // 16.16
    int64_t noise_ = 500LL << 16;    // 16.16
    uint32_t noiseLevel_ = 500;
    int decision_ = 0;
    double factor_ = 4, rate_ = 16000, hangoverMs_ = 40;
    uint32_t floor_ = 32767;
    uint32_t hangover_ = 0, hangCounter_ = 0, windowCount_ = 0;
};
