#include "engine/transport/layers/frame_collector.h"

#include <cstring>

namespace Norvan {

const unsigned char* tDataCollector::Payload() const {
    return (mFrame ? mFrame : mBuffer.data()) + kHeaderSize;
}

unsigned tDataCollector::Collect(const unsigned char* bytes, unsigned count) {
    if (count == 0 || mError) return 0;
    if (mExpected == 0 || mCollected == mExpected) return StartCollection(bytes, count);
    return ContinueCollection(bytes, count);
}

bool tDataCollector::TakeHeader(const unsigned char* h) {
    mExpected = unsigned(h[0]) | (unsigned(h[1]) << 8) | (unsigned(h[2]) << 16);
    unsigned char sum = static_cast<unsigned char>(h[0] + h[1] + h[2]);
    if ((h[3] != 0 && h[3] != sum) || mExpected < kHeaderSize || mExpected > kMaxFrame) mError = -1;
    return mError == 0;
}

void tDataCollector::Append(const unsigned char* bytes, unsigned count) {
    if (mBuffer.size() < mCollected + count) mBuffer.resize(mCollected + count);
    std::memcpy(mBuffer.data() + mCollected, bytes, count);
    mCollected += count;
}

unsigned tDataCollector::StartCollection(const unsigned char* bytes, unsigned count) {
    mExpected = kHeaderSize;
    mCollected = 0;
    mFrame = nullptr;
    if (count >= kHeaderSize) {
        if (!TakeHeader(bytes)) return 0;
        if (count >= mExpected) {
            mCollected = mExpected;
            mFrame = bytes;
            return mExpected;
        }
    }
    if (mBuffer.capacity() < mExpected) mBuffer.reserve(mExpected + mExpected / 2);
    Append(bytes, count);
    return 0;
}

unsigned tDataCollector::ContinueCollection(const unsigned char* bytes, unsigned count) {
    unsigned missing = mExpected - mCollected;
    if (count < missing) {
        Append(bytes, count);
        return 0;
    }
    Append(bytes, missing);
    if (mExpected != kHeaderSize) return missing;

    // The header has just been completed.
    if (!TakeHeader(mBuffer.data())) return 0;
    if (mBuffer.capacity() < mExpected) mBuffer.reserve(mExpected + mExpected / 2);
    if (mCollected == mExpected) return missing;  // empty payload
    unsigned more = ContinueCollection(bytes + missing, count - missing);
    return more ? missing + more : 0;
}

}  // namespace Norvan
