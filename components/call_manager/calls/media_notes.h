#pragma once

// The media manager's notifications as the call manager hands them on, and
// the media options the low-bit-rate logic lowers and brings back.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "components/call_manager/calls/call_media.h"
#include "components/call_manager/calls/mixer.h"
#include "engine/base/norvan_log.h"
#include "engine/media/manager/media_types.h"

namespace Norvan {

// A video rate-search report: 252 raised, 253 lowered; rate in bit/s.
struct tVideoARSDecision {
    uint32_t code = 0;
    std::string codec;
    uint32_t rate = 0;
};

}  // namespace Norvan

namespace Tandemo {

// Payload offsets of the records handed on (all values little-endian as
// the host stores them):
//   1/103,104 and 2/152,153: name, 256 bytes, NUL-terminated
//   1/105..107: uint32 value at 0
//   16/201: float rate at 0, load at 8 (one byte); 202: int32 profile at 0,
//   load at 8; 203: width at 0, height at 4, load at 8; 204: load at 0
//   32/251..253: name, uint32 rate at 256, float at 260, mode at 264,
//   three uint32 at 268
//   64/251..253: name, uint32 rate at 256, float frames/s at 260, state at 264
//   96/254: float loss at 0, float quality at 4, changed byte at 8, rtt at 12
//   256/301: uint32 call id at 0 (media transport timed out)
enum teNoteKind {
    enk_RAISE,          // hand on the record
    enk_VIDEO_ARS,      // hand on after the low-bit-rate logic
    enk_MEDIA_TIMEOUT,  // code 302: the call manager's own record
};

// Packs the record to hand on and its log line (empty for none).
teNoteKind PackNotification(const Norvan::tMessage& in, Norvan::tMessage& out, std::string& line);
// The decision carried by a video rate-search record.
Norvan::tVideoARSDecision VideoDecisionOf(const Norvan::tMessage& record);

// The stream handles of one call.
struct tCallStreams {
    uint64_t audio = kNoHandle;
    uint64_t video = kNoHandle;
};

// The values the low-bit-rate keys had before the first lowering.
class tLowBitrateOptions {
public:
    // Keeps the first saved state: nothing when values are saved already.
    void SaveOptions(tiCallMedia& media, const std::vector<tCallStreams>& calls);
    // SaveOptions, then the non-empty values on each call's streams.
    void Apply(tiCallMedia& media, const std::vector<tCallStreams>& calls, const std::string (&values)[kLowBitrateKeys],
               Norvan::tNorvanLog* log);
    // Sets the saved values back and forgets them; a key no call stream
    // takes is set on all streams, so a lowered value never outlives the
    // calls it was meant for.
    void Restore(tiCallMedia& media, const std::vector<tCallStreams>& calls, Norvan::tNorvanLog* log);
    bool empty();

private:
    std::mutex lock_;
    std::map<std::string, std::string> saved_;
};

}  // namespace Tandemo
