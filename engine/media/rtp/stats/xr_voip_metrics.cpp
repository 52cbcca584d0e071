/*
 * Gathers loss, delay and level figures of a voice stream and turns them into an RTCP XR VoIP
 * metrics block. Each loss or discard sorts the packets received since the previous one into gap
 * or burst counters, as in RFC 3611. FillBlock() derives densities and durations from the
 * counters, then ApplyEModel() reads the filled delays and loss rate back from the block and adds
 * levels, R factor and MOS. The codec table supplies the loss sensitivity for that last step.
 * State is guarded by lock_.
 */
#include "engine/media/rtp/stats/xr_voip_metrics.h"

#include <cmath>
#include <cstring>

#include "engine/media/rtp/rtcp/rtcp_packet.h"

namespace {

// ie is the impairment without loss; b0, b1 and b2 shape the curve by which it grows with the loss
// percentage in ApplyEModel().
struct Row {
    float b0, b1, b2, ie;
};

// Unused names are null. Only the first rows entries of row are filled, and SelectRow() keeps the
// mode inside them.
struct Codec {
    const char* names[3];
    bool wideband;
    int rows;
    Row row[9];
};

// Positions matter: SetCodec() falls back to entry 0 for an unknown name, and Reset() selects
// entry 2.
const Codec kCodecs[] = {
    {{"G.711 ALaw", "G.711 A-law"}, false, 1, {{42.8513f, -1.2732f, 0.0356f, 9}}},
    {{"G.711 WB ALaw"}, true, 1, {{42.8513f, -1.2732f, 0.0356f, 9}}},
    {{"G.711 uLaw", "G.711 u-law"}, false, 1, {{8.153f, 1.9491f, -0.0616f, 0}}},
    {{"G.711 WB uLaw"}, true, 1, {{8.153f, 1.9491f, -0.0616f, 0}}},
    {{"G.722 64 kbps", "G.722 64kbps"}, false, 1, {{15.9182f, 0.4253f, -0.0048f, 1}}},
    {{"G.722 56 kbps", "G.722 56kbps"}, false, 1, {{12.7262f, 0.7858f, -0.0173f, 1}}},
    {{"G.722 48 kbps", "G.722 48kbps"}, false, 1, {{7.1418f, 1.5416f, -0.0366f, 6}}},
    {{"G.729", "G.729 AB"}, false, 1, {{15.69f, 2.61f, -0.0548f, 16}}},
    {{"G.722.1 WB 32 kbps", "G.722.1 32kbps"}, true, 1, {{27.5582f, 2.5418f, -0.0938f, 11}}},
    {{"G.722.1 WB 24 kbps", "G.722.1 24kbps"}, true, 1, {{8.9143f, 4.0677f, -0.1307f, 11}}},
    {{"NORVAN QX-TR Ver2.5", "QX-TR"},
     true,
     6,
     {{3.0529f, 1.6584f, -0.0418f, 20},
      {21.8269f, 0.0455f, 0.0114f, 16},
      {11.4587f, 1.4078f, -0.0451f, 10},
      {14.5963f, 0.604f, -0.0162f, 7},
      {13.8107f, 0.7555f, -0.0124f, 4},
      {14.2718f, 0.6925f, -0.0111f, 2}}},
    {{"GSM AMR NB", "GSM AMR NB BE", "GSM AMR-NB"},
     false,
     8,
     {{36.3671f, -0.1484f, -0.0034f, 23},
      {28.2419f, 0.673f, -0.0277f, 20},
      {14.8099f, 2.671f, -0.1104f, 17},
      {30.9603f, -1.063f, 0.0418f, 14},
      {42.9802f, -3.093f, 0.113f, 11},
      {20.9829f, 0.2227f, 0.0012f, 9},
      {22.8902f, -0.3793f, 0.0279f, 6},
      {8.944f, 2.3838f, -0.0854f, 4}}},
    {{"GSM AMR WB", "GSM AMR WB BE", "GSM AMR-WB"},
     true,
     9,
     {{40.0086f, -1.3837f, 0.0567f, 27},
      {21.0761f, 0.8835f, -0.0168f, 21.7f},
      {15.2983f, 1.1275f, -0.0247f, 7.8f},
      {9.4203f, 1.9125f, -0.0523f, 6.5f},
      {9.3678f, 1.6961f, -0.0439f, 5},
      {15.2837f, 0.6741f, -0.0074f, 4.2f},
      {6.6112f, 2.1738f, -0.0617f, 3.6f},
      {7.8293f, 1.7143f, -0.045f, 2.6f},
      {8.2967f, 1.5293f, -0.0401f, 2}}},
    {{"iLBC"}, false, 2, {{27, 0, 0, 12}, {34, 0, 0, 10}}},
};
constexpr int kCodecCount = sizeof(kCodecs) / sizeof(kCodecs[0]);

// E-model constants of this estimator.
constexpr float kRlr = 2, kSlr = 8, kOlr = 10, kLstr = 18, kDs = 3, kNc = -70, kQdu = 1, kStmr = 15, kWepl = 110;

uint16_t Cap16(uint32_t v) { return v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v); }

// Moves v an eighth of the way to x: 100 and 180 give 110. The shift truncates, so a difference
// below 8 leaves v as it is. The two branches keep the unsigned subtraction from wrapping.
void Smooth(uint32_t& v, uint32_t x) {
    if (x >= v) v += (x - v) >> 3;
    else v -= (v - x) >> 3;
}

}  // namespace

tRtcpXrVoipMetrics::tRtcpXrVoipMetrics() { Reset(); }

void tRtcpXrVoipMetrics::Reset() {
    tAutoLock hold(lock_);
    jitterBuffer_ = roundTrip_ = 0;
    std::memset(delay_, 0, sizeof(delay_));
    jbMax_ = jbAbsMax_ = 0;
    pkt_ = lost_ = discarded_ = burstLosses_ = 0;
    c11_ = c13_ = c14_ = c22_ = c23_ = c33_ = 0;
    gmin_ = 16;
    packetMs_ = 10;
    codec_ = 2;
    SelectRow(0);
    signal_ = noise_ = 0;
    echo_ = 0;
    rerl_ = 0;
}

// A mode outside the codec's rows selects row 0. The values are copied, so a change of codec_
// takes effect only through this call.
void tRtcpXrVoipMetrics::SelectRow(int mode) {
    const Codec& c = kCodecs[codec_];
    if (mode < 0 || mode >= c.rows) mode = 0;
    const Row& r = c.row[mode];
    b0_ = r.b0;
    b1_ = r.b1;
    b2_ = r.b2;
    ie_ = r.ie;
    wideband_ = c.wideband;
}

// Called with lock_ held for losses and discards alike; pkt_ counts the packets received since the
// last one. Fewer than gmin_ of them join this loss to the previous ones as a burst. Example: 20
// received, loss, 3 received, loss, 16 received, loss ends with c11_ 36, c14_ 1, c22_ 2, c23_ 1
// and c13_ 1.
void tRtcpXrVoipMetrics::Loss() {
    if (pkt_ >= gmin_ || burstLosses_ == 0) {
        // burstLosses_ still describes the previous run here: more than one loss means that a
        // burst has just ended, otherwise this is a lone loss in a gap. It must be tested before
        // it is set to 1.
        if (burstLosses_ > 1 && pkt_ >= gmin_) ++c13_;
        else ++c14_;
        burstLosses_ = 1;
        c11_ += pkt_;
    } else {
        ++burstLosses_;
        if (pkt_ == 0) {
            ++c33_;
        } else {
            ++c23_;
            // One of the pkt_ packets is already covered by the step from received to lost in
            // c23_, hence the minus one.
            c22_ += pkt_ - 1;
        }
    }
    pkt_ = 0;
}

void tRtcpXrVoipMetrics::OnPacketLost() {
    tAutoLock hold(lock_);
    ++lost_;
    Loss();
}

void tRtcpXrVoipMetrics::OnPacketDiscarded() {
    tAutoLock hold(lock_);
    ++discarded_;
    Loss();
}

void tRtcpXrVoipMetrics::OnPacketReceived() {
    tAutoLock hold(lock_);
    ++pkt_;
}

void tRtcpXrVoipMetrics::AddReceived(uint32_t n) {
    tAutoLock hold(lock_);
    pkt_ += n;
}

// An unknown or null name selects entry 0. The comparison is exact, including case and spaces.
void tRtcpXrVoipMetrics::SetCodec(const char* name, int mode) {
    tAutoLock hold(lock_);
    codec_ = 0;
    for (int i = 0; name && i < kCodecCount; ++i)
        for (const char* n : kCodecs[i].names)
            if (n && std::strcmp(n, name) == 0) codec_ = i;
    SelectRow(mode);
}

void tRtcpXrVoipMetrics::SetCodecMode(int mode) {
    tAutoLock hold(lock_);
    SelectRow(mode);
}

void tRtcpXrVoipMetrics::SetPacketDuration(uint32_t ms) {
    tAutoLock hold(lock_);
    packetMs_ = ms;
}

void tRtcpXrVoipMetrics::UpdateDelay(int component, uint32_t ms) {
    if (component < 0 || component > 3) return;
    tAutoLock hold(lock_);
    Smooth(delay_[component], ms);
}

void tRtcpXrVoipMetrics::SetLevels(uint32_t signal, uint32_t noise) {
    tAutoLock hold(lock_);
    signal_ = signal;
    noise_ = noise;
}

void tRtcpXrVoipMetrics::SetEchoFigure(int value) {
    tAutoLock hold(lock_);
    echo_ = value;
}

void tRtcpXrVoipMetrics::UpdateJitterBufferDelay(uint32_t ms) {
    tAutoLock hold(lock_);
    Smooth(jitterBuffer_, ms);
    // The maximum takes the raw value, so one spike shows in it although the smoothed delay barely
    // moves.
    uint16_t m = Cap16(ms);
    if (m > jbMax_) jbMax_ = m;
}

void tRtcpXrVoipMetrics::SetJitterBufferAbsMax(uint32_t ms) {
    tAutoLock hold(lock_);
    // Zero is stored as the largest value the field can carry.
    jbAbsMax_ = ms ? Cap16(ms) : 0xFFFF;
}

void tRtcpXrVoipMetrics::SetConcealment(bool on) {
    tAutoLock hold(lock_);
    concealment_ = on ? 1 : 0;
}

void tRtcpXrVoipMetrics::SetRoundTripDelay(uint32_t ms) {
    tAutoLock hold(lock_);
    roundTrip_ = ms;
}

uint32_t tRtcpXrVoipMetrics::EndSystemDelay() const {
    return delay_[0] + delay_[1] + delay_[2] + delay_[3];
}

// Cubic mapping from R to MOS: 93 gives about 4.4. It dips below 1 for small R, which the floor
// catches; callers pass r within 0 to 100.
double tRtcpXrVoipMetrics::Mos(double r) {
    double m = 1 + 0.035 * r + r * (r - 60) * (100 - r) * 7e-6;
    return m < 1 ? 1 : m;
}

void tRtcpXrVoipMetrics::FillBlock(RTCP_VoipMetrics* b) {
    tAutoLock hold(lock_);
    b->lossRate = b->discardRate = b->burstDensity = b->gapDensity = 0;
    b->burstDuration = b->gapDuration = 0;
    // Without any loss or discard the rates, densities and durations all stay zero.
    if (lost_ || discarded_) {
        // Packets since the last loss belong to the current gap. Clearing pkt_ keeps Loss() or the
        // next report from adding them again.
        c11_ += pkt_;
        pkt_ = 0;
        double c31 = c13_, c32 = c23_;
        // With the counts traced at Loss(), p23 is 1/3 and p32 is 1/2, so the burst density is 256
        // * 0.4 = 102: two losses among five packets.
        double p23 = c22_ + c23_ ? 1 - static_cast<double>(c22_) / (c22_ + c23_) : 1;
        double den = c31 + c32 + c33_;
        double p32 = den > 0 ? c32 / den : 0;
        // A share of 1 would be 256 and wrap to 0 in the byte, hence the cap at 255.
        b->burstDensity = p23 + p32 > 0 ? static_cast<uint8_t>(256 * p23 / (p23 + p32) > 255 ? 255 : 256 * p23 / (p23 + p32)) : 0;
        b->gapDensity = c11_ + c14_ ? static_cast<uint8_t>(256ull * c14_ / (c11_ + c14_)) : 0;
        uint64_t ctotal = static_cast<uint64_t>(c11_) + c14_ + c22_ + 2ull * c23_ + 2ull * c13_ + c33_;
        if (c13_) {
            // Mean lengths per ended burst. The same counts at 10 ms per packet give gap 380 and
            // whole 430, so a burst lasts 50 ms.
            uint64_t gap = (static_cast<uint64_t>(c11_) + c14_ + c13_) * packetMs_ / c13_;
            uint64_t whole = ctotal * packetMs_ / c13_;
            b->gapDuration = Cap16(static_cast<uint32_t>(gap > 0xFFFF ? 0xFFFF : gap));
            b->burstDuration = Cap16(static_cast<uint32_t>(whole > gap ? (whole - gap > 0xFFFF ? 0xFFFF : whole - gap) : 0));
        } else {
            // No burst has ended: the whole period counts as one gap.
            uint64_t gap = ctotal * packetMs_;
            b->gapDuration = Cap16(static_cast<uint32_t>(gap > 0xFFFF ? 0xFFFF : gap));
        }
        if (ctotal) {
            uint64_t lr = 256ull * lost_ / ctotal, dr = 256ull * discarded_ / ctotal;
            b->lossRate = static_cast<uint8_t>(lr > 255 ? 255 : lr);
            b->discardRate = static_cast<uint8_t>(dr > 255 ? 255 : dr);
        }
    }
    // Has to agree with the gmin_ that Loss() splits bursts by.
    b->gmin = 16;
    // The two values differ only in their top two bits: 10 with concealment, 01 without.
    b->rxConfig = concealment_ ? 0xB1 : 0x71;
    b->jbNominal = Cap16(jitterBuffer_);
    b->jbMaximum = jbMax_;
    b->jbAbsMaximum = jbAbsMax_;
    b->roundTripDelay = Cap16(roundTrip_);
    b->endSystemDelay = Cap16(EndSystemDelay());
    // Must come last, since it reads the round trip, end system delay and loss rate from the
    // block.
    ApplyEModel(b);
}

// FillBlock() calls this while holding lock_, so the lock must allow the same thread to enter it
// twice.
void tRtcpXrVoipMetrics::ApplyEModel(RTCP_VoipMetrics* b) {
    tAutoLock hold(lock_);
    const bool wb = wideband_;
    const float nfor = wb ? -96.0f : -64.0f, advantage = wb ? 10.0f : 0.0f;
    float tr = b->roundTripDelay;
    if (tr > 1000) tr = 1000;
    float esd = b->endSystemDelay;
    // One-way delay with half the round trip: 60 ms in the end system and a round trip of 100 give
    // T 110, while ta below is 80.
    float T = esd + tr / 2;
    if (T > 500) T = 500;
    float ta = (tr + esd) / 2;
    if (ta > 500) ta = 500;

    // The floor of 6 avoids the logarithm of zero and keeps the level near -72 dB, which fits the
    // signed byte of the block.
    float sig = static_cast<float>(signal_ < 6 ? 6 : signal_), noi = static_cast<float>(noise_ < 6 ? 6 : noise_);
    if (sig < noi) sig = noi;
    float sigDb = 20 * std::log10(sig / 32768.0f) + 3, noiDb = 20 * std::log10(noi / 32768.0f) + 3;
    b->signalLevel = static_cast<uint8_t>(static_cast<int8_t>(sigDb));
    b->noiseLevel = static_cast<uint8_t>(static_cast<int8_t>(noiDb));
    const float ps = noiDb, pr = noiDb;

    float telr = 65;
    // A negative figure is an echo loss with its sign turned: -30 gives rerl_ 30 and, if the
    // signal is at least -34 dB, telr 8 + 30 + 2 = 40. A quieter signal keeps the default of 65.
    if (echo_ < 0) {
        rerl_ = static_cast<uint8_t>(-echo_ > 55 ? 55 : -echo_);
        if (static_cast<int8_t>(b->signalLevel) >= -34) telr = kSlr - static_cast<float>(echo_) + kRlr;
    } else if (rerl_ > 55) {
        rerl_ = 55;
    }
    b->rerl = rerl_;
    if (telr < 35) telr = 35;
    if (telr > 65) telr = 65;

    const float nfo = nfor + kRlr;
    const float pre = pr + 10 * std::log10(1 + std::pow(10.0f, (10 - kLstr) / 10));
    const float nor = kRlr - 121 + pre + 0.008f * (pre - 35) * (pre - 35);
    const float nos = wb ? 10 * (0.1f * ps - kSlr - kDs - 97)
                         : ps - kSlr - kDs - 100 + 0.004f * (ps - kOlr - kDs - 14) * (ps - kOlr - kDs - 14);
    // Noise sources add as powers, so each level is converted from decibels, summed and converted
    // back.
    const float no = 10 * std::log10(std::pow(10.0f, kNc / 10) + std::pow(10.0f, nos / 10) + std::pow(10.0f, nor / 10) +
                                      std::pow(10.0f, nfo / 10));
    const float ro = (wb ? 20.0f : 15.0f) - 1.5f * (kSlr + no);

    float is = 0, ist = 0;
    {
        float stmro = -10 * std::log10(std::pow(10.0f, -kStmr / 10) + std::exp(-T / 4) * std::pow(10.0f, -telr / 10));
        ist = 12 * std::pow(1 + std::pow((stmro - 13) / 6, 8.0f), 1.0f / 8) -
              28 * std::pow(1 + std::pow((stmro + 1) / 19.4f, 35.0f), 1.0f / 35) -
              13 * std::pow(1 + std::pow((stmro - 3) / 33, 13.0f), 1.0f / 13) + 29;
        // For wideband is stays 0; the loudness, sidetone and quantizing terms count for
        // narrowband only.
        if (!wb) {
            float xolr = kOlr + 0.2f * (64 + no - kRlr);
            float iolr = 20 * (std::pow(1 + std::pow(xolr / 8, 8.0f), 1.0f / 8) - xolr / 8);
            float q = 37 - 15 * std::log10(kQdu);
            float g = 1.07f + 0.258f * q + 0.0602f * q * q;
            float z = 46.0f / 30 - g / 40;
            float y = (ro - 100) / 15 + 46 / 8.4f - g / 9;
            float iq = 15 * std::log10(1 + std::pow(10.0f, y) + std::pow(10.0f, z));
            is = iolr + ist + iq;
        }
    }

    const float roe = -1.5f * (no - kRlr);
    float terv = telr - 40 * std::log10((1 + T / 10) / (1 + T / 150)) + 6 * std::exp(-0.3f * T * T);
    float re;
    if (wb) {
        terv += T < 100 ? 0.08f * T + 10 : 18;
        re = 80 + 3 * (terv - 14);
    } else {
        if (kStmr < 9) terv += ist / 2;
        re = 80 + 2.5f * (terv - 14);
    }
    // The last factor makes the echo impairment vanish as the delay goes to zero.
    float idte = ((roe - re) / 2 + std::sqrt((roe - re) * (roe - re) / 4 + 100) - 1) * (1 - std::exp(-T));
    if (!wb) {
        if (T < 1) idte = 0;
        if (kStmr > 20) idte = std::sqrt(idte * idte + ist * ist);
    }
    const float rle = 10.5f * (kWepl + 7) * std::pow(tr + 1, -0.25f);
    const float idle = (ro - rle) / 2 + std::sqrt((ro - rle) * (ro - rle) / 4 + 169);
    float idd = 0;
    // Pure delay costs nothing up to 100 ms; at 200 ms x is 1 and idd about 3.
    if (ta > 100) {
        float x = std::log2(ta / 100);
        idd = 25 * (std::pow(1 + std::pow(x, 6.0f), 1.0f / 6) - 3 * std::pow(1 + std::pow(x / 3, 6.0f), 1.0f / 6) + 2);
    }
    const float id = idte + idle + idd;

    const float ppl = b->lossRate * 100.0f / 256;
    // Without loss this is just ie_. For the row 8.153, 1.9491, -0.0616, 0 and a lossRate of 17,
    // ppl is 6.64 and the result about 25.
    float ieEff = ie_ + (95 - ie_) * ppl / (b0_ + ppl + b1_ * ppl + b2_ * ppl * ppl);
    if (wb) ieEff *= 1.29f;

    // rc is the conversational rating; rl leaves out id, because delay and echo do not matter to
    // someone who only listens.
    float rc = ro - is - id - ieEff + advantage, rl = ro - is - ieEff + advantage;
    if (wb) {
        // This is 1 / 1.29: it brings the wideband scale back to 100 and cancels the factor put on
        // ieEff above.
        rc *= 0.7751938f;
        rl *= 0.7751938f;
    }
    // Keeps the byte conversions in range and Mos() within the span its curve is meant for.
    auto clamp = [](float r) { return r < 0 ? 0.0f : r > 100 ? 100.0f : r; };
    rc = clamp(rc);
    rl = clamp(rl);
    b->rFactor = static_cast<uint8_t>(rc);
    b->extRFactor = 127;
    // MOS is sent in tenths, cut off and not rounded: 4.4 becomes 44.
    b->mosCq = static_cast<uint8_t>(10 * Mos(rc));
    b->mosLq = static_cast<uint8_t>(10 * Mos(rl));
}
