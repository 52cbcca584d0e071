// BRTP dump files: every record read as the player reads them, and the RTCP
// ones checked as compounds.
#include <cstdint>
#include <cstddef>

#include "engine/media/rtp/dump/brtp_file.h"
#include "engine/media/rtp/rtcp/rtcp_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tBrtpReader reader(data, size);
    tBrtpRecord r;
    uint32_t sum = 0;
    while (reader.Next(&r)) {
        // Touch every byte of the record so that a read past it shows.
        for (uint32_t i = 0; i < r.length; ++i) sum += r.packet[i];
        if (r.kind == BRTP_RTCP) {
            uint32_t count = 0;
            RTCP_MultiSessionCalcPacketsInBuffer(r.packet, r.length, &count);
        }
    }
    return static_cast<int>(sum & 0);
}
