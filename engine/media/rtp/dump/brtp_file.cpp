/*
 * Turns packets into length-prefixed trace records and walks such records in memory, handing out
 * those that pass the player's checks as pointers into the caller's data.
 */
#include "engine/media/rtp/dump/brtp_file.h"

#include "engine/base/files/trace_file.h"

bool Brtp_WriteRecord(tTraceFile* file, uint32_t timeMs, const uint8_t* packet, uint32_t length) {
    if (!file || !packet || length > 0xFFFF) return false;
    // Milliseconds become 1/8000 s units: 1000 gives 8000, stored as 00 00 1F 40.
    uint32_t ts = timeMs << 3;
    uint8_t h[6] = {static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16), static_cast<uint8_t>(ts >> 8),
                    static_cast<uint8_t>(ts), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    if (TraceFile_Write(file, h, sizeof(h)) != sizeof(h)) return false;
    return TraceFile_Write(file, packet, length) == length;
}

bool tBrtpReader::Next(tBrtpRecord* out) {
    while (size_ - pos_ >= 6) {
        const uint8_t* h = data_ + pos_;
        uint32_t ts = (uint32_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        uint32_t n = (uint32_t(h[4]) << 8) | h[5];
        if (size_ - pos_ - 6 < n) return false;  // cut short
        const uint8_t* p = h + 6;
        // Stepping over the record before it is judged lets a rejected one be skipped. The length
        // test comes first, so p[0] and p[1] are read only when present.
        pos_ += 6 + n;
        bool ok = n >= kMinLength && n <= kMaxLength && (p[0] >> 6) == 2 && p[1] != 124 && !(any_ && ts < last_);
        if (!ok) {
            ++skipped_;
            continue;
        }
        any_ = true;
        last_ = ts;
        out->timestamp = ts;
        out->kind = ((p[1] >= 192 && p[1] <= 195) || (p[1] >= 200 && p[1] <= 209)) ? BRTP_RTCP : BRTP_RTP;
        out->packet = p;
        out->length = n;
        return true;
    }
    return false;
}
