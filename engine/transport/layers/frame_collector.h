#pragma once

// Cuts a byte stream back into frames: a 4-byte header (24-bit total length
// including the header, least significant byte first, then a check byte of
// 0 or the sum of the three length bytes) and the payload.

#include <cstdint>
#include <vector>

namespace Norvan {

class tDataCollector {
public:
    enum : unsigned {
        kHeaderSize = 4,
        // Largest frame taken: a header and a 64 KiB datagram.
        kMaxFrame = 65536 + kHeaderSize,
    };

    // The number of input bytes that completed a frame, or 0 when none was
    // completed (the bytes were kept, or the stream is in error).
    unsigned Collect(const unsigned char* bytes, unsigned count);

    bool IsComplete() const { return mExpected != 0 && mCollected == mExpected && !mError; }
    // Set by a bad check byte or a length outside kHeaderSize..kMaxFrame;
    // never cleared.
    bool HasError() const { return mError != 0; }
    const unsigned char* Payload() const;
    unsigned PayloadSize() const { return mExpected - kHeaderSize; }

private:
    unsigned StartCollection(const unsigned char* bytes, unsigned count);
    unsigned ContinueCollection(const unsigned char* bytes, unsigned count);
    // Reads the total from a header; false when the frame is in error.
    bool TakeHeader(const unsigned char* header);
    void Append(const unsigned char* bytes, unsigned count);

    const unsigned char* mFrame = nullptr;
    std::vector<unsigned char> mBuffer;
    unsigned mExpected = 0;
    unsigned mCollected = 0;
    int mError = 0;
};

}  // namespace Norvan
