/*
 * Derives two jitter figures from arrival gaps: a slow average, and a peak that one spike cannot
 * raise. Start seeds both at 10 ms and sets the reference; Update measures each packet against the
 * one fed before it, so packets must come in arrival order. The peak sinks after a quiet window
 * and rises on repeated larger variations.
 */
#include "engine/media/voice/jitter/jitter_estimator.h"

#include <algorithm>

#include "engine/media/rtp/packet/rtp_packet_desc.h"

tJitterEstimator::tJitterEstimator(uint32_t ticksPerMs) : ticksPerMs_(ticksPerMs), limit_(ticksPerMs * 8000) {}

void tJitterEstimator::Start(const RTP_PacketDesc* p, uint32_t t) {
    windowMax_ = peak_ = 10 * ticksPerMs_;
    smoothed_ = 40960 * ticksPerMs_;
    lastVariation_ = windowCount_ = candidate_ = candidateCount_ = 0;
    windowStart_ = candidateTime_ = prevArrival_ = t;
    prevTimestamp_ = static_cast<uint32_t>(p->mediaTimestamp);
    updates_ = 1;
}

void tJitterEstimator::Update(const RTP_PacketDesc* p, uint32_t t) {
    const uint32_t ts = static_cast<uint32_t>(p->mediaTimestamp);
    const int64_t signedV = static_cast<int64_t>(static_cast<int32_t>(prevArrival_ - t)) +
                            static_cast<int32_t>(ts - prevTimestamp_);
    const uint64_t wide = static_cast<uint64_t>(signedV < 0 ? -signedV : signedV);
    const uint32_t v = wide > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(wide);
    // A variation of 8000 ms or more, or a repeated timestamp varying no more than the last
    // accepted one, leaves the estimates alone but still becomes the next reference.
    if (!(v >= limit_ || (ts == prevTimestamp_ && v <= lastVariation_))) {
        lastVariation_ = v;
        if (v < peak_) {
            if (v > windowMax_) {
                windowMax_ = v;
                ++windowCount_;
            } else {
                ++windowCount_;
                if (windowCount_ >= 50 && t - windowStart_ >= 3000 * ticksPerMs_) {
                    uint32_t old = windowMax_;
                    peak_ = old;
                    windowStart_ = t;
                    windowCount_ = 0;
                    windowMax_ = 2 * static_cast<uint64_t>(v) < old ? old / 2 : v;
                }
            }
        } else {
            windowStart_ = t;
            windowCount_ = 0;
            if (v > peak_) {
                if (candidateCount_ == 0 || t - candidateTime_ > 2000 * ticksPerMs_) {
                    candidate_ = v;
                    candidateCount_ = 1;
                } else {
                    ++candidateCount_;
                    if (candidateCount_ <= 2) {
                        candidate_ = std::min(candidate_, v);
                    } else {
                        // The third larger variation raises the peak to the smallest value kept:
                        // with peak 80, variations 200, 300 and 240 give 200, and 240 stays as the
                        // first candidate of the next run.
                        candidateCount_ = 0;
                        peak_ = std::min(candidate_, v);
                        candidate_ = std::max(candidate_, v);
                        if (candidate_ > peak_) candidateCount_ = 1;
                    }
                }
                candidateTime_ = t;
            }
        }
        const int64_t diff = static_cast<int64_t>(v) * 4096 - smoothed_;
        // Moves 1/128 of the way: from 80 ticks, a variation of 208 gives 81.
        smoothed_ = static_cast<uint32_t>(static_cast<int64_t>(smoothed_) + (diff >> 7));
    }
    prevArrival_ = t;
    prevTimestamp_ = ts;
    ++updates_;
}
