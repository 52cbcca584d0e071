#pragma once

// The conference's video mixer as a call sees it: the bit rate the server
// announces in its mixer description and the rate and loss measured on the
// mixed stream; and the option profiles of the low-bit-rate logic.

#include <cjson/cJSON.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace Norvan {

class tMixParameters {
public:
    // The members from `first` to the end of its object: (bit rate in kbit/s,
    // loss threshold in percent).
    static std::pair<uint32_t, float> get_bitrate_from_json(const cJSON* first);
    // A received video RTP packet of the call at nowMs.
    void update(const uint8_t* packet, unsigned long length, uint64_t nowMs);
    // kbit/s over the kept samples, or INT32_MAX with less than 2000 ms of
    // them; loss in percent of the samples.
    uint32_t get_avg_bitrate(float& loss, float& threshold, uint64_t nowMs);

    uint32_t ssrc = 0;
    uint32_t bitrate = 0;
    float threshold = 100.0f;

private:
    std::mutex lock_;
    // (time in ms, payload length << 16 | sequence number)
    std::deque<std::pair<uint64_t, uint32_t>> samples_;
};

}  // namespace Norvan

namespace Tandemo {

// Keys the low-bit-rate logic sets, in order; the first five are video
// options, the others voice options.
constexpr int kLowBitrateKeys = 10;
extern const char* const kLowBitrateKey[kLowBitrateKeys];
inline bool IsVideoLowBitrateKey(int i) { return i < 5; }

enum teLowBitrateStep { elb_NOTHING, elb_APPLY, elb_RESTORE };
// What a video rate-search decision (code 252 raised, 253 lowered; rate in
// bit/s) asks for; with elb_APPLY the values by key, empty for none.
teLowBitrateStep LowBitrateDecision(uint32_t code, uint32_t rate, const char* codec,
                                    std::string (&values)[kLowBitrateKeys]);

}  // namespace Tandemo
