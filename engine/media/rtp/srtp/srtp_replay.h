#pragma once
// Packet indices and replay windows of one SRTP stream (RTP: rollover
// counter and sequence number) and one SRTCP stream (the 31-bit index).

#include <cstdint>
#include <vector>

#include "engine/media/rtp/srtp/srtp_crypto.h"

class tSrtpRtpIndex {
public:
    // window: packets behind the highest index still told apart (64..32768).
    explicit tSrtpRtpIndex(uint32_t window = 128);
    // The 48-bit index of a sequence number, guessed from the highest one seen.
    int64_t Estimate(uint16_t seq) const;
    // kSrtpOk, kSrtpReplayFail (seen) or kSrtpReplayOld (behind the window).
    int Check(int64_t index) const;
    void Add(int64_t index);
    // Forgets every packet seen; the rollover counter stays.
    void Reset();
    uint32_t Roc() const { return uint32_t(highest_ >> 16); }

private:
    bool Seen(int64_t index) const { return bits_[(index >> 6) & mask_] >> (index & 63) & 1; }

    bool started_ = false;
    int64_t highest_ = 0;
    uint32_t window_;
    uint64_t mask_;
    std::vector<uint64_t> bits_;  // a ring, bit i for index i modulo its size
};

class tSrtcpIndex {
public:
    enum : uint32_t { kWindow = 128, kMaxIndex = 0x7FFFFFFF };
    int Check(uint32_t index) const;
    void Add(uint32_t index);
    void Reset() { *this = tSrtcpIndex(); }
    // The index of the next packet sent; kSrtpKeyExpired after 2^31 - 1.
    int Next(uint32_t* index);

private:
    bool started_ = false;
    uint32_t highest_ = 0, sent_ = 0;
    uint64_t bits_[2] = {};  // bit k of the pair: index highest_ - k seen
};
