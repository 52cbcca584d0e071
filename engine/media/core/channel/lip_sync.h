#pragma once
// Lip sync of a video stream to the audio of the same sender: each stream's
// position now mapped to the sender's NTP time through its last sender
// report, and the video's playout delay moved by the gap between them.

#include <cstdint>

// The last sender report of a stream: its NTP time and the RTP timestamp
// it pairs with.
struct tsLipSyncReport {
  uint32_t ntpSec = 0, ntpFrac = 0, rtpTs = 0;
};

// NTP time (32.32) of an RTP timestamp at clockRate through a report. A
// timestamp up to 1,000,000 ticks before the report's counts as before it,
// any other as after it.
uint64_t LipSync_ToNtp(uint32_t timestamp, uint32_t clockRate, const tsLipSyncReport& report);

// The gap |a - b| between two NTP times in ms, 2000 once its whole
// seconds pass 2.
uint32_t LipSync_GapMs(uint64_t a, uint64_t b);

// The video's new playout delay from the audio's and the video's NTP times
// now and its current delay: later by the gap when the video is ahead,
// earlier (never below 0) when it is behind; 0 when the video is ahead by
// 2000 ms or more.
uint32_t LipSync_Delay(uint64_t audioNtp, uint64_t videoNtp, uint32_t currentMs);
