// RTP datagrams from the network: parse, complete, copy and pack again.
#include <cstring>
#include <vector>

#include "engine/media/rtp/packet/rtp_packet.h"
#include "engine/media/rtp/packet/rtp_packet_list.h"
#include "tests/engine/media/rtp/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65535) return 0;
    fuzzrtp::Session s;
    std::vector<uint8_t> buf(data, data + size);
    RTP_PacketDesc d{};
    d.header = buf.data();
    d.packetSize = static_cast<uint32_t>(size);
    // Two packets: the second one meets the state the first left behind.
    for (int round = 0; round < 2; ++round) {
        d.header = buf.data();
        d.packetSize = static_cast<uint32_t>(size);
        if (RTP_MultiSessionUnpack(s.ch, &d, &s.from, 1000 + 20 * round) != RTP_OK) return 0;
    }
    RTP_PacketDesc after = d;
    after.recovered = 1;
    RTP_MultiSessionProcessAfterFEC(s.ch, &after, 1100);

    RTP_PacketList list;
    RTP_PacketListInit(&list, 8192);
    if (RTP_PacketDesc* copy = RTP_PacketListAppendCopy(&list, &d)) {
        // Send the copy back on the peer's behalf.
        copy->source = s.peer;
        copy->codecType = 0x30000 + copy->payloadType;
        RTP_MultiSessionPack(s.ch, copy, 1200, true);
    }
    RTP_PacketListFree(&list);
    return 0;
}
