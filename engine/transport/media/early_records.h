#pragma once

// DTLS records a media channel received before its owner had started the
// stream that takes them: a few are kept for a short time and handed on
// once the owner is ready; the rest are dropped and counted.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Norvan {

class tEarlyRecords {
public:
    enum { kMaxRecords = 8, kMaxAgeMs = 2000 };

    struct tRecord {
        std::string bytes;
        bool rtcp = false;
        uint64_t atMs = 0;
    };

    // A DTLS record by its first byte (20 to 63).
    static bool IsDtls(const void* data, unsigned long length);

    // Keeps a copy; records past their age go first, and with kMaxRecords
    // still kept the new one is dropped.
    void Keep(uint64_t nowMs, const void* data, unsigned long length, bool rtcp);
    // The records still young enough, oldest first; the others are dropped.
    std::vector<tRecord> Take(uint64_t nowMs);

    uint64_t Kept() const { return mKept; }
    uint64_t Dropped() const { return mDropped; }

private:
    void DropAged(uint64_t nowMs);

    std::deque<tRecord> mRecords;
    uint64_t mKept = 0, mDropped = 0;
};

}  // namespace Norvan
