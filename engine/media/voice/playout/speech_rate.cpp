#include "engine/media/voice/playout/speech_rate.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "engine/base/log/engine_log.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {
void Enter(std::deque<int32_t>& history, int32_t value) {
    history.push_front(value);
    while (history.size() > tSpeechRateControl::kHistoryLength) history.pop_back();
}
}  // namespace

tSpeechRateControl::tSpeechRateControl(tLog* log, unsigned long id) : log_(log), id_(id) { window_.reserve(128); }

void tSpeechRateControl::ClearWindow() {
    window_.clear();
    delaySum_ = 0;
    decoded_ = 0;
    bufferedSum_ = 0;
    bufferedCount_ = 0;
}

int32_t tSpeechRateControl::WindowStep(const RTP_PacketDesc* p, uint32_t nowMs, tiPlayoutHost* host) {
    // A descriptor without an arrival stamp carries 0.
    const uint32_t a = p->arrivalTime ? p->arrivalTime : nowMs;
    const uint32_t ts = static_cast<uint32_t>(p->mediaTimestamp);
    // A whole window at 92 % would add 80 ms where the shortfall is a few.
    if (filling_ && host && stage_) {
        const tPlayoutFacts facts = host->GetPlayoutFacts();
        if (facts.bufferedTicks >= facts.minSizeTicks) {
            filling_ = false;
            stage_->SetSpeed(100);
            if (log_) log_->Print(3, "JB[%lu]: SpeechRate set to %d", id_, 100);
        }
    }
    if (window_.empty()) {
        if (p->marker) calmWindows_ = 0;
        refArrival_ = a;
        refSequence_ = p->sequenceNumber;
        refTimestamp_ = ts;
        window_.push_back(0);
        return 0;
    }
    if (p->marker) calmWindows_ = 0;
    if (p->sequenceNumber == refSequence_) return 0;
    const int32_t d = static_cast<int32_t>(ts - refTimestamp_) / 8;
    const uint32_t e = refArrival_ + static_cast<uint32_t>(d);
    if (e == 0) return 0;
    const int32_t v = static_cast<int32_t>(a - e);
    const int32_t sd = static_cast<int16_t>(static_cast<uint16_t>(p->sequenceNumber - refSequence_));
    if (d / sd <= 0) return 0;
    packetMs_ = d / sd;
    window_.push_back(v);
    if (host) {
        bufferedSum_ += host->GetPlayoutFacts().bufferedTicks;
        ++bufferedCount_;
    }
    windowSize_ = std::max<uint32_t>(kWindowMs / static_cast<uint32_t>(packetMs_), kMinWindow);
    if (window_.size() >= windowSize_) {
        if (decoded_ && host) {
            tPlayoutFacts facts = host->GetPlayoutFacts();
            SpeechRate(CalculateSpeechRate(facts), facts);
        }
        // The new window is measured from this packet: its own variation
        // against itself is 0 (v is against the old reference).
        ClearWindow();
        window_.push_back(0);
        calmWindows_ = p->marker ? 0 : calmWindows_ + 1;
        refArrival_ = a;
        refSequence_ = p->sequenceNumber;
        refTimestamp_ = ts;
    }
    return v;
}

float tSpeechRateControl::CalculateSpeechRate(const tPlayoutFacts& f) {
    const int32_t averageDelay = decoded_ ? static_cast<int32_t>(delaySum_ / decoded_) : 0;
    Enter(delayHistory_, averageDelay);
    std::sort(window_.begin(), window_.end());
    int64_t sum = 0;
    for (int32_t v : window_) sum += v;
    const int32_t averageVariance = static_cast<int32_t>(sum / static_cast<int64_t>(windowSize_));
    const int32_t smallest = window_.empty() ? 0 : window_.front();
    for (int32_t& v : window_) v -= smallest;
    size_t index = windowSize_ - windowSize_ * kPercentileCut / 100 - 1;
    if (index >= window_.size()) index = window_.empty() ? 0 : window_.size() - 1;
    const int32_t maxVariance = window_.empty() ? 0 : window_[index];
    lastMaxVariance_ = maxVariance;
    Enter(varianceHistory_, maxVariance);

    const int32_t queueLen = static_cast<int32_t>(f.bufferedTicks / 8);
    const int32_t expectedQueueLen = maxVariance / 2 + queueLen - averageDelay;
    const int32_t minMs = static_cast<int32_t>(f.minSizeMs);
    int32_t delta = expectedQueueLen < minMs ? minMs - queueLen : maxVariance / 2 - averageDelay;
    if (averageVariance < 0 && delta > 0) delta = 0;
    if (log_)
        log_->Print(3,
                    "JB[%lu]: CalculateSpeechRate() DeltaJBms=%d, averageDelay=%d, averageVariance=%d, "
                    "maxVariance=%d, queueLen=%u; expectedQueueLen=%u",
                    id_, delta, averageDelay, averageVariance, maxVariance, static_cast<unsigned>(queueLen),
                    // A length: packets that waited longer than the queue now
                    // holds leave it at 0, not wrapped below.
                    static_cast<unsigned>(std::max(0, expectedQueueLen)));
    if (delta < 0) {
        int64_t hv = 0, hd = 0;
        int32_t maxHVar = varianceHistory_.empty() ? 0 : varianceHistory_.front();
        for (int32_t v : varianceHistory_) {
            hv += v;
            maxHVar = std::max(maxHVar, v);
        }
        for (int32_t v : delayHistory_) hd += v;
        const int32_t avHVar = static_cast<int32_t>(hv / kHistoryLength);
        const int32_t avHDel = static_cast<int32_t>(hd / kHistoryLength);
        const int32_t newDelta = maxHVar / 2 - avHDel;
        delta = (std::abs(avHVar) <= 149 && newDelta < 0) ? std::max(newDelta, delta) : 0;
        if (log_)
            log_->Print(3,
                        "JB[%lu]: CalculateSpeechRate() need to speed up, from history newDeltaJBms=%d, "
                        "DeltaJBms=%d, avHVar=%d, maxHVar=%d, avHDel=%d",
                        id_, newDelta, delta, avHVar, maxHVar, avHDel);
    }
    const int32_t deltaJB = packetMs_ > 0 ? delta / packetMs_ : 0;
    float rate = 1.0f - static_cast<float>(deltaJB) / static_cast<float>(windowSize_);
    if (rate < 0) rate = 0;
    if (log_) log_->Print(3, "JB[%lu]: CalculateSpeechRate() new speechRate is %.2f, DeltaJB=%d", id_, rate, deltaJB);
    return rate;
}

bool tSpeechRateControl::SpeechRate(float rate, const tPlayoutFacts& f) {
    const uint32_t b = f.bufferedTicks;
    int32_t speed;
    // Short of MinSize by less than a spread of at most a packet is the
    // trough between the sender's lumps, not a shortfall: slowing there
    // would raise the delay by up to a lump for the rest of the call. With
    // spread measured as none, less than half a packet short is where the
    // output's pulls fall against the arrivals: a slow-down from there
    // gathers a whole scaler frame from a packet or two, runs dry and ends
    // a lump too high.
    int32_t lumps = 0;
    if (lastMaxVariance_ > 0 && lastMaxVariance_ <= packetMs_)
        lumps = lastMaxVariance_;
    else if (lastMaxVariance_ == 0 && !varianceHistory_.empty())  // a window was measured
        lumps = (packetMs_ - 1) / 2;
    // One reading falls anywhere in the output's pulls and the arrivals'
    // lumps: short is short now and on average over the window's packets.
    const uint32_t mean = bufferedCount_ ? static_cast<uint32_t>(bufferedSum_ / bufferedCount_) : b;
    filling_ = std::max(b, mean) + static_cast<uint32_t>(lumps) * 8 < f.minSizeTicks;
    if (filling_) {
        speed = 92;
    } else if (b > f.maxSizeTicks) {
        speed = 107;
    } else {
        int32_t c = static_cast<int16_t>(static_cast<int32_t>(rate * 100.0f));
        if (c < 100 && b >= f.capacityTicks / 2) c = 100;
        // Small changes are left out but for a small speed-up on a steady
        // stream (no talk spurt, whose start sets the delay anew, for some
        // windows): snapped to 100 %, a few packets of delay too many would
        // stay for good. It must leave the window's spread buffered above
        // MinSize, or lumpy arrivals would run the buffer below it and slow
        // playout to 92 %.
        const int32_t removedMs = (c - 100) * static_cast<int32_t>(kWindowMs) / 100;
        const bool room = static_cast<int32_t>(b / 8) - removedMs >=
                          static_cast<int32_t>(f.minSizeMs) + std::max(0, lastMaxVariance_);
        if (std::abs(c - 100) <= 4 && (c < 100 || calmWindows_ < kCalmWindows || !room)) c = 100;
        speed = std::min(std::max(c, 85), 115);
    }
    if (!stage_) {
        stage_.reset(new (std::nothrow) tTimeScaleStage());
        if (!stage_) return false;
        stage_->Init(f.rateHz, 100);
    }
    if (static_cast<uint32_t>(speed) == stage_->Speed()) return false;
    stage_->SetSpeed(static_cast<uint32_t>(speed));
    if (log_) log_->Print(3, "JB[%lu]: SpeechRate set to %d", id_, speed);
    return true;
}
