/*
 * Holds records in arrival order, so the oldest is at the front and ageing need look no further
 * than the first one young enough. mKept counts records taken in and mDropped those refused or
 * aged out, so one record can add to both.
 */
#include "engine/transport/media/early_records.h"

namespace Norvan {

bool tEarlyRecords::IsDtls(const void* data, unsigned long length) {
    if (!data || length == 0) return false;
    const uint8_t first = *static_cast<const uint8_t*>(data);
    return first >= 20 && first <= 63;
}

void tEarlyRecords::DropAged(uint64_t nowMs) {
    // A record exactly 2000 ms old stays and one of 2001 ms goes. The difference is unsigned, so
    // nowMs must not be lower than the stored time, or the age would come out huge.
    while (!mRecords.empty() && nowMs - mRecords.front().atMs > kMaxAgeMs) {
        mRecords.pop_front();
        ++mDropped;
    }
}

void tEarlyRecords::Keep(uint64_t nowMs, const void* data, unsigned long length, bool rtcp) {
    DropAged(nowMs);
    // A full queue refuses the newcomer instead of pushing out an older record: with eight held,
    // the ninth is counted as dropped.
    if (mRecords.size() >= kMaxRecords) {
        ++mDropped;
        return;
    }
    mRecords.push_back({std::string(static_cast<const char*>(data), length), rtcp, nowMs});
    ++mKept;
}

std::vector<tEarlyRecords::tRecord> tEarlyRecords::Take(uint64_t nowMs) {
    DropAged(nowMs);
    std::vector<tRecord> out(mRecords.begin(), mRecords.end());
    mRecords.clear();
    return out;
}

}  // namespace Norvan
