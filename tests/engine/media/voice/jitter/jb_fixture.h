/*
 * Lets jitter buffer tests run without a network, real codecs or real time. Client makes the
 * packets, keeps them for the whole test and records what the buffer does with them through its
 * callbacks; ReceivePart stands in for the decoder and turns a payload into samples by copying it.
 * A packet goes from Make to the buffer, from there to Decode, and comes back through OnDecoded
 * and ReleasePacket. A packet the buffer refuses stays the caller's, who must add it to released
 * for Outstanding to come out right.
 */
#pragma once
// A simulated clock, a client that owns every descriptor it hands in, and a
// receive part with two plain 16-bit PCM codecs (8 and 16 kHz, 20 ms).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/fake_engine_clock.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/jitter/jitter_buffer.h"
#include "engine/media/voice/jitter/jitter_estimator.h"

namespace jbtest {

constexpr uint64_t kPcm8 = 0x30100, kPcm16 = 0x30101;

// d.payload points into bytes, so whoever changes bytes after Fill has to set payload and
// payloadSize again.
struct Packet {
    RTP_PacketDesc d;
    std::vector<uint8_t> bytes;
};

// A tone whose phase follows the timestamp, so any gap or jump is visible.
inline int16_t ToneAt(uint64_t tick, uint32_t rateHz, uint32_t i) {
    // tick counts at 8 kHz whatever the rate, only i runs at rateHz. Sample 320 at 16 kHz from
    // tick 0 is thus the same instant, 20 ms, as sample 0 at tick 160.
    const double t = static_cast<double>(tick) / 8000.0 + static_cast<double>(i) / rateHz;
    return static_cast<int16_t>(8000.0 * std::sin(2 * M_PI * 440.0 * t));
}

struct Client : tiJitterBufferClient {
    tJitterEstimator* estimator = nullptr;
    // Released packets are kept, not freed. No address is used twice while the client lives, so a
    // repeated pointer in ReleasePacket really is a second release.
    std::deque<std::unique_ptr<Packet>> owned;
    std::set<const RTP_PacketDesc*> released;
    std::vector<int> kinds;
    std::vector<std::pair<int, int>> events;  // kind, sequence number or -1
    std::set<uint16_t> decodedSeqs;
    std::vector<std::pair<uint16_t, uint32_t>> decodedAt;  // seq, clock ms
    std::vector<std::pair<uint16_t, uint64_t>> decodedSample;  // seq, samples produced before it
    uint64_t produced = 0;
    tFakeEngineClock* clock = nullptr;
    uint32_t resets = 0, recovered = 0, copies = 0, doubleReleases = 0;
    uint32_t lastRate = 0;

    RTP_PacketDesc* Make(uint16_t seq, uint64_t ts, uint64_t ct, uint32_t samples, RTP_Handle source,
                         uint32_t arrivalMs, bool marker = false) {
        auto p = std::make_unique<Packet>();
        std::memset(&p->d, 0, sizeof(p->d));
        const uint32_t rate = ct == kPcm16 ? 16000 : 8000;
        p->bytes.resize(samples * 2);
        for (uint32_t i = 0; i < samples; ++i) {
            int16_t s = ToneAt(ts, rate, i);
            std::memcpy(&p->bytes[2 * i], &s, 2);
        }
        // Comes after the samples are in place, because Fill takes the address and size of bytes
        // as they are now.
        Fill(p.get(), seq, ts, ct, source, arrivalMs, marker);
        owned.push_back(std::move(p));
        return &owned.back()->d;
    }
    static void Fill(Packet* p, uint16_t seq, uint64_t ts, uint64_t ct, RTP_Handle source, uint32_t arrivalMs,
                     bool marker) {
        p->d.sequenceNumber = seq;
        p->d.mediaTimestamp = ts;
        p->d.rtpTimestamp = ts;
        p->d.codecType = ct;
        // CopyPacket works out the codec from this number, so the two must change together. A type
        // other than kPcm16 gets 96 and would be copied as kPcm8.
        p->d.payloadType = ct == kPcm16 ? 97 : 96;
        p->d.source = source;
        p->d.arrivalTime = arrivalMs;
        p->d.marker = marker ? 1 : 0;
        p->d.payload = p->bytes.data();
        p->d.payloadSize = static_cast<uint32_t>(p->bytes.size());
    }
    void ReleasePacket(RTP_PacketDesc* p) override {
        if (!released.insert(p).second) ++doubleReleases;
    }
    RTP_PacketDesc* CopyPacket(const RTP_PacketDesc* src) override {
        ++copies;
        auto p = std::make_unique<Packet>();
        p->bytes.assign(src->payload, src->payload + src->payloadSize);
        std::memset(&p->d, 0, sizeof(p->d));
        Fill(p.get(), src->sequenceNumber, src->rtpTimestamp, src->payloadType == 97 ? kPcm16 : kPcm8, src->source,
             src->arrivalTime, src->marker);
        owned.push_back(std::move(p));
        return &owned.back()->d;
    }
    void OnPacketRecovered(RTP_PacketDesc*) override { ++recovered; }
    void OnPacketOut(RTP_PacketDesc*) override {}
    void GetDelayLimits(uint32_t* min, uint32_t* max) override {
        // Until the estimator has its first update both limits are 0.
        if (estimator && estimator->Updates()) {
            estimator->GetDelayLimits(min, max);
        } else {
            *min = 0;
            *max = 0;
        }
    }
    void OnReset() override {
        ++resets;
        if (estimator) estimator->Restart();
    }
    void OnDecoded(const RTP_PacketDesc* p, const int16_t*, uint32_t count, uint32_t rateCode, int kind) override {
        kinds.push_back(kind);
        events.emplace_back(kind, p ? static_cast<int>(p->sequenceNumber) : -1);
        lastRate = rateCode;
        if (p && kind == 0) {
            decodedSeqs.insert(p->sequenceNumber);
            decodedAt.emplace_back(p->sequenceNumber, clock ? clock->ms : 0);
            // Taken before count is added below, so it is the index of the packet's first sample:
            // after two frames of 160 the third packet gets 320.
            decodedSample.emplace_back(p->sequenceNumber, produced);
        }
        produced += count;
    }
    size_t Count(int kind) const {
        size_t n = 0;
        for (int k : kinds) n += k == kind;
        return n;
    }
    // Every descriptor handed in that the buffer no longer holds.
    size_t Outstanding() const {
        size_t n = 0;
        // Goes through owned instead of comparing sizes, since released may also hold descriptors
        // that a test made elsewhere.
        for (const auto& p : owned) n += !released.count(&p->d);
        return n;
    }
};

// The codec follows the packets: type is set by the last one given to Decode, and the frame size,
// rate code and HasDecoder all derive from it. Before the first packet there is no decoder.
struct ReceivePart : tiJitterReceivePart {
    uint64_t type = 0;
    bool plc = true;
    bool concealsNothing = false;  // a decoder without concealment
    uint32_t badPayloads = 0, resets = 0;
    uint32_t frameMs = 20;

    uint32_t Samples() const { return (type == kPcm16 ? 16 : 8) * frameMs; }
    bool HasDecoder() override { return type == kPcm8 || type == kPcm16; }
    uint32_t Decode(const RTP_PacketDesc* p, int16_t* out, uint32_t, int* kind) override {
        // A null packet asks for concealment, which is one frame of silence. Like the decoded case
        // it returns bytes, so 160 samples at 8 kHz answer 320.
        if (!p) {
            *kind = kConcealed;
            if (!HasDecoder() || concealsNothing) return 0;
            std::memset(out, 0, Samples() * 2);
            return Samples() * 2;
        }
        *kind = kDecoded;
        // Set before the check, so after a packet of unknown type concealment gives 0 as well,
        // until a known codec comes again.
        type = p->codecType;
        if (!HasDecoder()) return 0;
        // Only a payload of exactly one frame is copied, which bounds the write to out. At 8 kHz
        // and 20 ms that is 320 bytes; 100 or 1400 bytes are counted and dropped.
        if (p->payloadSize != Samples() * 2) {
            ++badPayloads;
            return 0;
        }
        std::memcpy(out, p->payload, p->payloadSize);
        return p->payloadSize;
    }
    uint32_t DecodeLookAhead(const RTP_PacketDesc* const*, uint32_t, int16_t*) override { return 0; }
    uint32_t GetSampleRateCode() override { return type == kPcm8 ? 2 : 4; }
    // Ticks run at 8 per ms for both codecs, so a 20 ms frame is 160 even at 16 kHz.
    uint32_t FrameTicks() override { return 8 * frameMs; }
    uint32_t FramesPerPacket() override { return 1; }
    bool HasLookAhead() override { return false; }
    uint32_t LookAheadTicks() override { return 0; }
    uint32_t BitrateIndex() override { return 0; }
    uint64_t CodecType() override { return type; }
    const char* CodecName() override { return type == kPcm16 ? "L16/16000" : "L16/8000"; }
    void Reset() override { ++resets; }
    bool SetPlcEnabled(bool enabled) override {
        plc = enabled;
        return HasDecoder();
    }
};

}  // namespace jbtest
