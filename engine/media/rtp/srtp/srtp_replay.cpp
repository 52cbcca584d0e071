/*
 * Keeps the highest packet index of a stream and a bitmap of the recent ones, so that repeated and
 * too old packets can be told from new ones. For RTP, Estimate() first widens the 16-bit sequence
 * number to the index the other methods take. Check() only looks and Add() records, so Add() needs
 * an index that Check() has passed.
 */
#include "engine/media/rtp/srtp/srtp_replay.h"

tSrtpRtpIndex::tSrtpRtpIndex(uint32_t window) : window_(window) {
    // A power of two lets mask_ stand in for the modulo; a window of 100 gets 128 bits, but
    // Check() still cuts off at 100.
    uint32_t words = 1;
    while (words * 64 < window) words <<= 1;
    mask_ = words - 1;
    bits_.assign(words, 0);
}

int64_t tSrtpRtpIndex::Estimate(uint16_t seq) const {
    int64_t roc = highest_ >> 16;
    if (!started_) return (roc << 16) | seq;
    uint16_t last = uint16_t(highest_);
    int64_t v = roc;
    if (last < 32768) {
        // Before the first rollover nothing lies behind roc 0.
        if (seq - last > 32768 && roc > 0) v = roc - 1;
    } else if (last - 32768 > seq) {
        // With highest_ 0x1FFFE, seq 3 is past a rollover: 32766 > 3 gives roc 2 and index
        // 0x20003.
        v = roc + 1;
    }
    return (v << 16) | seq;
}

int tSrtpRtpIndex::Check(int64_t index) const {
    if (!started_ || index > highest_) return kSrtpOk;
    if (highest_ - index >= window_) return kSrtpReplayOld;
    return Seen(index) ? kSrtpReplayFail : kSrtpOk;
}

void tSrtpRtpIndex::Add(int64_t index) {
    if (!started_ || index > highest_) {
        int64_t from = started_ ? highest_ + 1 : index;
        if (index - from >= int64_t(bits_.size()) * 64) {
            for (uint64_t& w : bits_) w = 0;
        } else {
            // Skipped indices land on bits left by packets one ring length older, so these are
            // cleared before reuse.
            for (int64_t i = from; i <= index; ++i) bits_[(i >> 6) & mask_] &= ~(uint64_t(1) << (i & 63));
        }
        highest_ = index;
        started_ = true;
    }
    bits_[(index >> 6) & mask_] |= uint64_t(1) << (index & 63);
}

void tSrtpRtpIndex::Reset() {
    highest_ &= ~int64_t(0xFFFF);
    started_ = false;
    for (uint64_t& w : bits_) w = 0;
}

int tSrtcpIndex::Check(uint32_t index) const {
    if (!started_ || index > highest_) return kSrtpOk;
    uint32_t k = highest_ - index;
    if (k >= kWindow) return kSrtpReplayOld;
    return bits_[k >> 6] >> (k & 63) & 1 ? kSrtpReplayFail : kSrtpOk;
}

void tSrtcpIndex::Add(uint32_t index) {
    if (!started_ || index > highest_) {
        uint32_t shift = started_ ? index - highest_ : kWindow;
        if (shift >= kWindow) {
            bits_[0] = bits_[1] = 0;
        } else if (shift >= 64) {
            // Shifting a 64-bit word by 64 or more is undefined, hence the split: a shift of 70
            // moves word 0 up by 6 into word 1.
            bits_[1] = bits_[0] << (shift - 64);
            bits_[0] = 0;
        } else if (shift > 0) {
            bits_[1] = (bits_[1] << shift) | (bits_[0] >> (64 - shift));
            bits_[0] <<= shift;
        }
        highest_ = index;
        started_ = true;
    }
    uint32_t k = highest_ - index;
    bits_[k >> 6] |= uint64_t(1) << (k & 63);
}

int tSrtcpIndex::Next(uint32_t* index) {
    if (sent_ >= kMaxIndex) return kSrtpKeyExpired;
    *index = ++sent_;
    return kSrtpOk;
}
