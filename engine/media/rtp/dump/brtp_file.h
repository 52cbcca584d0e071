#pragma once
// BRTP packet files: records of a time stamp (engine ms x 8, 32 bits), a
// 16-bit length and one RTP packet or RTCP compound, big-endian, no header.

#include <cstddef>
#include <cstdint>

class tTraceFile;

// Appends one record; the packet only when the whole 6-byte header was taken.
bool Brtp_WriteRecord(tTraceFile* file, uint32_t timeMs, const uint8_t* packet, uint32_t length);

enum teBrtpKind { BRTP_RTP = 0, BRTP_RTCP = 1 };

struct tBrtpRecord {
    uint32_t timestamp;  // 1/8000 s
    int kind;
    const uint8_t* packet;
    uint32_t length;
};

// Reads records as the player does: version-2 packets of 12 to 8100 bytes in
// time order; everything else is skipped and counted.
class tBrtpReader {
public:
    enum { kMinLength = 12, kMaxLength = 8100 };

    tBrtpReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // False at the end of the data (a record cut short ends it).
    bool Next(tBrtpRecord* out);
    uint32_t Skipped() const { return skipped_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint32_t last_ = 0;
    bool any_ = false;
    uint32_t skipped_ = 0;
};
