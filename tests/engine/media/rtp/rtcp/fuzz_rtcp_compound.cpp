// RTCP datagrams from the network: check, parse, resolve and pack again.
#include <cstring>
#include <memory>
#include <vector>

#include "engine/media/rtp/rtcp/rtcp_packer.h"
#include "engine/media/rtp/rtcp/rtcp_parser.h"
#include "tests/engine/media/rtp/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    fuzzrtp::Session s;
    uint32_t count = 0;
    // The result is ignored, so datagrams that this check refuses still reach the unpacking below.
    RTCP_MultiSessionCalcPacketsInBuffer(data, static_cast<uint32_t>(size), &count);
    std::unique_ptr<RTCP_PacketRecord[]> recs(new RTCP_PacketRecord[16]);
    uint32_t n = 16;
    if (RTCP_MultiSessionUnpack(s.ch, data, static_cast<uint32_t>(size), recs.get(), &n, &s.from, 1000) != RTP_OK)
        return 0;
    // n went in as the room for records and is now the number filled, which the packing below
    // takes as its count.
    if (!n) return 0;
    uint8_t out[1500];
    // len takes the buffer's room into the call.
    uint32_t len = sizeof(out);
    uint8_t full = 0;
    RTCP_Pack(s.ch, recs.get(), n, out, &len, 1100, 1, &full);
    return 0;
}
