/*
 * Decides sample by sample whether the input is louder than a tracked noise level, and returns the
 * decision standing at the buffer's end. Envelopes, floor and hang-over carry across calls, and
 * until Reset sets a hang-over there is none.
 */
#include "engine/media/voice/events/activity_detector.h"

#include <algorithm>

void tActivityDetector::Reset(double rateHz, double factor, double hangoverMs) {
    rate_ = rateHz;
    factor_ = factor;
    hangoverMs_ = hangoverMs;
    noise_ = 500LL << 16;
    noiseLevel_ = 500;
    floor_ = 32767;
    decision_ = 0;
    hangCounter_ = 0;
    windowCount_ = 0;
    fast_ = slow_ = 0;
    // Hang-over in samples: 40 ms at 16000 Hz gives 640.
    const double h = hangoverMs * 0.001 * rateHz;
    hangover_ = h > 0 ? static_cast<uint32_t>(h) : 0;
}

int tActivityDetector::Process(const int16_t* pcm, uint32_t n) {
    if (!pcm) return decision_;
    if (windowCount_ == 0) floor_ = 32767;
    const double threshold = noiseLevel_ * factor_;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t s = pcm[i];
        const uint32_t a = static_cast<uint32_t>(s == -32768 ? 32767 : (s < 0 ? -s : s)) << 16;
        const uint32_t fastDecayed = static_cast<uint32_t>((static_cast<uint64_t>(fast_) * 65402) >> 16);
        fast_ = a >= fastDecayed ? a : fastDecayed;
        const uint32_t slowDecayed = static_cast<uint32_t>((static_cast<uint64_t>(slow_) * 64682) >> 16);
        slow_ = a >= slowDecayed ? a : slowDecayed;
        // The bound of 20 keeps digital silence from pulling the threshold to zero.
        floor_ = std::max<uint32_t>(std::min(floor_, slow_ >> 16), 20);
        if ((fast_ >> 16) > threshold) {
            hangCounter_ = hangover_;
            decision_ = 1;
        } else if (hangCounter_ > 0) {
            --hangCounter_;
        } else {
            decision_ = 0;
        }
    }
    windowCount_ += n;
    // Windows close only at a buffer's end, so one may exceed kWindow. The level moves 1/32
    // towards the floor: 500 with floor 20 becomes 485.
    if (windowCount_ >= kWindow) {
        noise_ = noise_ - ((noise_ - (static_cast<int64_t>(floor_) << 16)) >> 5);
        noiseLevel_ = static_cast<uint32_t>(noise_ >> 16);
        windowCount_ = 0;
    }
    return decision_;
}
