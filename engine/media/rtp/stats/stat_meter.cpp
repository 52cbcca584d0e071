/*
 * Meters one packet stream and fills a snapshot record on request. Events go under lock_ into
 * counters and into meters that gather 250 ms of input and fold each finished bucket into a
 * smoothed value. Reads close finished buckets too, so a rate falls even when no more events come.
 * GetStatistics() refreshes the figures kept in rec_, derives the quality from them and copies the
 * record out. Times are milliseconds given by the caller and compared by difference, which lets
 * the 32-bit clock wrap.
 */
#include "engine/media/rtp/stats/stat_meter.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {

enum : uint32_t { kBucketMs = 250, kRestartMs = 10000, kPeakWindowMs = 2000, kCandidateAgeMs = 1000 };

void Restart(tMeterState& s, uint32_t now) {
    std::memset(&s, 0, sizeof(s));
    s.lastEvent = s.candidateTime = s.peakStart = s.bucketStart = now;
}

// Called on adding, not on reading: after 10 s without input the old average and peak are dropped
// instead of being blended with the new sample.
void RestartIfStale(tMeterState& s, uint32_t now) {
    if (now - s.lastEvent >= kRestartMs) Restart(s, now);
}

// Holds the highest value for about two seconds. The candidate is the best value below the peak
// since then, and takes over when the hold runs out, so the peak steps down instead of dropping to
// the current value.
void PeakHold(tMeterState& s, uint32_t now, uint32_t v) {
    if (v >= s.peak) {
        s.peak = v;
        s.peakStart = s.candidateTime = now;
        return;
    }
    if (v >= s.candidate) {
        s.candidate = v;
        s.candidateTime = now;
    }
    if (now - s.peakStart > kPeakWindowMs) {
        uint32_t old = s.candidate;
        s.peak = old;
        // The candidate brings its own age along, capped at 1 s, so the new peak is held for at
        // least one more second.
        s.peakStart = now - s.candidateTime <= kCandidateAgeMs ? s.candidateTime : now - kCandidateAgeMs;
        // The new candidate starts below the new peak: with old 300, a v of 300 leaves 150 and a v
        // of 200 leaves 200.
        s.candidate = v < old ? v : old / 2;
        s.candidateTime = now;
    }
}

// Closes the buckets that ended before now; rate meters hold the peak of each.
void Advance(tMeterState& s, uint32_t now, bool rate) {
    // now must not lie before bucketStart, as the unsigned difference would then count millions of
    // ended buckets.
    uint32_t ended = (now - s.bucketStart) / kBucketMs;
    if (!ended) return;
    uint32_t value = s.bucketSum;
    // A bucket without samples keeps the value 0, so an average decays as well while nothing is
    // added.
    if (!rate && s.bucketCount > 1) value = s.bucketSum / s.bucketCount;
    // The finished bucket weighs a quarter: smoothed 2560 and an empty bucket give 1920. The
    // 64-bit product keeps 3 * smoothed from overflowing.
    uint32_t d = static_cast<uint32_t>((3ull * s.smoothed + value) >> 2);
    if (rate) PeakHold(s, now, d);
    // Empty buckets decay by 3/4; past a hundred of them nothing is left.
    for (uint32_t i = 1; i < ended && d; ++i) {
        d = i > 100 ? 0 : static_cast<uint32_t>(3ull * d / 4);
        if (rate) PeakHold(s, now, d);
    }
    // Moving by whole buckets instead of to now keeps the boundaries on a fixed 250 ms grid.
    s.bucketStart += kBucketMs * ended;
    s.bucketSum = s.bucketCount = 0;
    s.smoothed = d;
}

// The statistics records are packed, so their floats may sit at odd addresses.
void StoreFloat(float* to, float value) { std::memcpy(to, &value, sizeof value); }

}  // namespace

void tRateMeter::Reset(uint32_t now) { Restart(s, now); }

void tRateMeter::Add(uint32_t now, uint32_t value) {
    RestartIfStale(s, now);
    Advance(s, now, true);
    // Ten events in a bucket make 2560; Read() divides by 64 instead of 256 to turn quarter
    // seconds into seconds, giving 40. The sum of one bucket has to stay below 2^24 to fit.
    s.bucketSum += value << 8;
    ++s.bucketCount;
    s.lastEvent = now;
}

void tRateMeter::Read(uint32_t now, float* value, float* peak) {
    Advance(s, now, true);
    StoreFloat(value, static_cast<float>(s.smoothed) / 64.0f);
    StoreFloat(peak, static_cast<float>(s.peak) / 64.0f);
}

void tAverageMeter::Reset(uint32_t now) { Restart(s, now); }

void tAverageMeter::Add(uint32_t now, uint32_t sample) {
    RestartIfStale(s, now);
    Advance(s, now, false);
    uint32_t v = sample << 8;
    s.bucketSum += v;
    ++s.bucketCount;
    s.lastEvent = now;
    // The peak follows single samples, not bucket means. Advance() leaves it alone for averages,
    // so it changes only when a sample is added.
    PeakHold(s, now, v);
}

void tAverageMeter::Read(uint32_t now, float* value, float* peak) {
    Advance(s, now, false);
    StoreFloat(value, static_cast<float>(s.smoothed) / 256.0f);
    StoreFloat(peak, static_cast<float>(s.peak) / 256.0f);
}

tStatMeter::tStatMeter(uint32_t now, uint64_t channel, uint64_t participant)
    : channel_(channel), participant_(participant) {
    Reset(now);
}

void tStatMeter::Reset(uint32_t now) {
    tAutoLock hold(lock_);
    std::memset(&rec_, 0, sizeof(rec_));
    // RTP payload types have 7 bits, so 255 cannot be mistaken for a received one, while 0 could.
    rec_.payloadType = 255;
    std::memset(times_, 0, sizeof(times_));
    lastActivity_ = now;
    prevArrival_ = prevMedia_ = 0;
    heldPeak_ = secondPeak_ = 0;
    heldTime_ = secondTime_ = now;
    transitStarted_ = false;
    for (Traffic& t : traffic_) {
        t.packets = t.bytes = 0;
        t.packetRate.Reset(now);
        t.byteRate.Reset(now);
    }
    for (tRateMeter* m : {&rateA_, &rateB_}) m->Reset(now);
    for (tAverageMeter* m : {&delay_, &transit_, &resend_, &delayA_, &delayB_, &rate1_, &rate2_}) m->Reset(now);
}

// The caller holds lock_. Without withBytes both the byte total and the byte rate stay untouched.
void tStatMeter::Count(Class c, uint32_t now, uint32_t bytes, bool withBytes) {
    Traffic& t = traffic_[c];
    ++t.packets;
    t.packetRate.Add(now, 1);
    if (withBytes) {
        t.bytes += bytes;
        t.byteRate.Add(now, bytes);
    }
}

void tStatMeter::Read(Class c, uint32_t now, tStatCounter* packets, tStatCounter* bytes) {
    Traffic& t = traffic_[c];
    packets->count = t.packets;
    t.packetRate.Read(now, &packets->rate, &packets->peak);
    if (bytes) {
        bytes->count = t.bytes;
        t.byteRate.Read(now, &bytes->rate, &bytes->peak);
    }
}

// Percentage from bits per frame and codecInfo unit, capped at 1 and scaled down for low frame
// rates and by the ratio of the times_ pairs. It reads rates out of rec_, so GetStatistics() has
// to refresh those first.
uint32_t tStatMeter::Quality() const {
    double w = rec_.codecInfo[0], h = rec_.codecInfo[1];
    if (!w || !h) return 0;
    double f = static_cast<double>(rec_.rateA) - rec_.rateB;
    if (!(f > 0)) return 0;  // no frame rate: nothing to judge
    // With codecInfo 1280 and 720, 25 frames and 150000 bytes per second, 48000 bits per frame
    // give 0.052 per unit, o = 0.377 and a result of 38.
    double o = std::fmin(1.0, rec_.mediaBytes.rate * 8.0 / f / w / h / 0.1381765);
    double q1 = f / 25 < 1 ? o * f / 25 : o;
    double p = 1;
    // A zero in the second pair leaves the factor at 1, which also avoids dividing by it; ratios
    // above 1 do not raise the result.
    if (times_[2] && times_[3]) p = static_cast<double>(times_[0]) * times_[1] / times_[2] / times_[3];
    double q = p < 1 ? q1 * p : q1;
    return static_cast<uint32_t>(q * 100 + 0.5);
}

// Either output may be null. The averages are not part of the record, and their meters are read
// only when asked for.
void tStatMeter::GetStatistics(uint32_t now, tStatRecord* record, tStatAverages* averages) {
    tAutoLock hold(lock_);
    if (record) {
        uint32_t gap = now - lastActivity_;
        // A short gap is left open here, because OnIdle() may still book it as active time.
        if (gap > 500) {
            rec_.idleMs += gap;
            lastActivity_ = now;
        }
        rateA_.Read(now, &rec_.rateA, &rec_.rateAPeak);
        rateB_.Read(now, &rec_.rateB, &rec_.rateBPeak);
        delay_.Read(now, &rec_.delay, &rec_.delayPeak);
        transit_.Read(now, &rec_.transit, &rec_.transitPeak);
        resend_.Read(now, &rec_.resendAge, &rec_.resendAgePeak);
        delayA_.Read(now, &rec_.delayA, &rec_.delayAPeak);
        delayB_.Read(now, &rec_.delayB, &rec_.delayBPeak);
        Read(kMedia, now, &rec_.media, &rec_.mediaBytes);
        Read(kFec, now, &rec_.fec, &rec_.fecBytes);
        Read(kResent, now, &rec_.resent, &rec_.resentBytes);
        Read(kRepaired, now, &rec_.repaired, &rec_.repairedBytes);
        Read(kLost, now, &rec_.lost, nullptr);
        Read(kFlagged, now, &rec_.flagged, nullptr);
        Read(kRtcp, now, &rec_.rtcp, &rec_.rtcpBytes);
        Read(kFailed, now, &rec_.failed, &rec_.failedBytes);
        Read(kAll, now, &rec_.all, &rec_.allBytes);
        rec_.quality = Quality();
        *record = rec_;
    }
    if (averages) {
        rate2_.Read(now, &averages->rate2, &averages->rate2Peak);
        rate1_.Read(now, &averages->rate1, &averages->rate1Peak);
    }
}

// Books the whole time since the last mark as idle or active by its length: marks at 0, 200 and
// 900 ms give 200 active and 700 idle.
void tStatMeter::OnIdle(uint32_t now) {
    tAutoLock hold(lock_);
    uint32_t gap = now - lastActivity_;
    if (gap >= 500) rec_.idleMs += gap;
    else rec_.activeMs += gap;
    lastActivity_ = now;
}

void tStatMeter::SetSourceInfo(uint64_t value) {
    tAutoLock hold(lock_);
    rec_.sourceInfo = value;
}

void tStatMeter::SetCodecInfo(const uint32_t pair[2]) {
    tAutoLock hold(lock_);
    rec_.codecInfo[0] = pair[0];
    rec_.codecInfo[1] = pair[1];
}

void tStatMeter::SetTimes(const uint32_t pair1[2], const uint32_t pair2[2]) {
    tAutoLock hold(lock_);
    times_[0] = pair1[0];
    times_[1] = pair1[1];
    times_[2] = pair2[0];
    times_[3] = pair2[1];
}

void tStatMeter::AddBytesA(uint32_t now, uint32_t n) {
    tAutoLock hold(lock_);
    rec_.totalA += n;
    rateA_.Add(now, n);
}

void tStatMeter::AddBytesB(uint32_t now, uint32_t n) {
    tAutoLock hold(lock_);
    rec_.totalB += n;
    rateB_.Add(now, n);
}

void tStatMeter::CountA() {
    tAutoLock hold(lock_);
    ++rec_.countA;
}

void tStatMeter::CountB() {
    tAutoLock hold(lock_);
    ++rec_.countB;
}

void tStatMeter::AddDelay(uint32_t now, uint32_t ms) {
    tAutoLock hold(lock_);
    rec_.lastDelay = ms;
    delay_.Add(now, ms);
}

// Compares the spacing of arrivals with the spacing of media times; the absolute difference feeds
// a held peak, and that peak is what gets averaged.
void tStatMeter::OnTransit(uint32_t now, uint32_t m, uint32_t value) {
    tAutoLock hold(lock_);
    int32_t da = static_cast<int32_t>(now - prevArrival_), dm = static_cast<int32_t>(m - prevMedia_);
    // The first packet has no predecessor, and a step beyond 10 s either way is taken as a jump,
    // not as transit variation. The signed casts keep small steps right across a clock wrap.
    bool inRange = transitStarted_ && da >= -10000 && da <= 10000 && dm >= -10000 && dm <= 10000;
    if (inRange && !(m == prevMedia_ && da == dm)) {
        int64_t diff = static_cast<int64_t>(da) - dm;
        uint32_t d = static_cast<uint32_t>(diff < 0 ? -diff : diff);
        if (d >= heldPeak_) {
            heldPeak_ = d;
            heldTime_ = now;
        } else if (now - heldTime_ >= 1000) {
            // After a second without a new maximum the peak falls halfway to the runner-up: 40 and
            // 20 give 30, and the current d becomes the runner-up.
            heldPeak_ = (heldPeak_ + secondPeak_) / 2;
            heldTime_ = secondTime_;
            secondPeak_ = d;
            secondTime_ = now;
        } else if (d > secondPeak_) {
            secondPeak_ = d;
            secondTime_ = now;
        }
    }
    transitStarted_ = true;
    // Updated even for rejected steps, so after a jump the next packet is measured from the new
    // position.
    prevArrival_ = now;
    prevMedia_ = m;
    transit_.Add(now, heldPeak_);
    rec_.lastTransitValue = value;
}

void tStatMeter::AddResendDelay(uint32_t now, uint32_t ms) {
    tAutoLock hold(lock_);
    resend_.Add(now, ms);
}

void tStatMeter::SetDelayA(uint32_t now, uint32_t ms) {
    tAutoLock hold(lock_);
    delayA_.Add(now, ms);
}

void tStatMeter::SetDelayB(uint32_t now, uint32_t ms) {
    tAutoLock hold(lock_);
    delayB_.Add(now, ms);
}

// A failed packet counts as failed even when it is RTCP. Delivered RTP adds only to the total
// here; OnRtpPacket() sorts it further.
void tStatMeter::AddTraffic(uint32_t now, uint32_t bytes, bool rtcp, bool delivered) {
    tAutoLock hold(lock_);
    Count(kAll, now, bytes);
    if (!delivered) Count(kFailed, now, bytes);
    else if (rtcp) Count(kRtcp, now, bytes);
}

void tStatMeter::OnRtpPacket(uint32_t now, const RTP_PacketDesc* p) {
    if (!p) return;
    tAutoLock hold(lock_);
    // FEC is counted by whole packet size, media below by payload size, and FEC leaves the
    // recorded ssrc and payload type alone.
    if (p->isFec) {
        Count(kFec, now, p->packetSize);
        return;
    }
    uint32_t cls = (p->codecType >> 16) & 0xFF;
    if (cls != 0x03 && cls != 0x04) return;
    rec_.ssrc = p->ssrc;
    rec_.payloadType = p->payloadType;
    Count(kMedia, now, p->payloadSize);
    if (p->userFlags[RTP_FLAG_COUNTED]) Count(kFlagged, now, 0, false);
}

void tStatMeter::AddResent(uint32_t now, uint32_t bytes) {
    tAutoLock hold(lock_);
    Count(kResent, now, bytes);
}

void tStatMeter::OnRepaired(uint32_t now, const RTP_PacketDesc* p) {
    tAutoLock hold(lock_);
    Count(kRepaired, now, p ? p->packetSize : 0);
}

// Adds n packets in one step, which Count() cannot do as it counts one per call; lost packets have
// no byte figures.
void tStatMeter::AddLost(uint32_t now, uint32_t n) {
    tAutoLock hold(lock_);
    Traffic& t = traffic_[kLost];
    t.packets += n;
    t.packetRate.Add(now, n);
}

void tStatMeter::SetRates(uint32_t now, uint32_t value1, uint32_t value2) {
    tAutoLock hold(lock_);
    rate1_.Add(now, value1);
    rate2_.Add(now, value2);
}
