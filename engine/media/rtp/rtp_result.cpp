#include "engine/media/rtp/rtp_result.h"

namespace {

const char* const kTexts[] = {
    "",
    "Invalid Argument",
    "Memory Allocation Failed",
    "Need Cleanup",
    "Invalid Peer Specified",
    "Invalid Channel Specified",
    "Not Implemented Yet",
    "Unknown Payload Handler",
    "Unknown CSRC Item",
    "Link Not Found",
    "Cant Determine Peer",
    "Bad Config",
    "Unknown Payload Type",
    "Can't Generate SSRC",
    "SSRC Already Exists",
    "Invalid Packet",
    "Too Few Peer Identification Info",
    "Third Party Traffic Looped",
    "Own Traffic Looped",
    "Own Traffic Address Conflict",
    "Some Pockets Still Allocated",
    "Pool Is Full",
    "Wrong Packet Address",
    "Parsed Data Buffer Is Too Small",
    "More Packets Are Outstanding",
    "Not Aligned To 32bit Boundary",
    "Packet Is Too Large",
    "Ext Is Not Aligned To 32bit Boundary",
    "Peer Cant Become Conributor",
    "",
    "",
    "",
    "",
    "",
    "Source with specified SSRC was deleted",
    "Peer check was failed",
    "Invalid session parameters",
    "Own SSRC was found in the contribution list",
};

}  // namespace

const char* RTP_ResultText(int code) {
    if (code < 0 || code >= static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0]))) return "";
    return kTexts[code];
}
