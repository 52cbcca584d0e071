// Packets of any order, size, timestamp and kind (media, FEC, other source)
// into the jitter buffer, with playout pulled in between.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/engine/media/voice/jitter/jb_fixture.h"

using namespace jbtest;

// Reads the input as a run of steps, each with an 8-byte header: the first byte moves the clock on
// and chooses between pulling samples and pushing a packet whose payload is the bytes that follow.
// Refused packets are booked as released by hand. Once the buffer is gone, a packet still
// outstanding or released twice traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tFakeEngineClock clock;
    Client client;
    ReceivePart part;
    tJitterEstimator estimator;
    client.estimator = &estimator;
    RTP_Handle source = reinterpret_cast<RTP_Handle>(0x51);
    std::vector<int16_t> out(960);
    {
        // Lives in its own block so that its destructor has run, and given back what it still
        // queued, before the counts are checked.
        tAudioJitterBuffer jb(&clock, nullptr, source, &client, clock.ms * 8, &part, true, nullptr, nullptr, 0);
        size_t i = 0;
        while (i + 8 <= size) {
            const uint8_t op = data[i];
            const uint16_t seq = static_cast<uint16_t>(data[i + 1] << 8 | data[i + 2]);
            const uint32_t ts = static_cast<uint32_t>(data[i + 3] << 16 | data[i + 4] << 8 | data[i + 5]) * 8;
            const uint32_t len = static_cast<uint32_t>(data[i + 6] << 8 | data[i + 7]) % 2048;
            i += 8;
            clock.ms += op & 0x1F;
            if (op & 0x80) {
                // Asks for 80, 280, 480 or 680 samples, within the 960 that out holds.
                jb.GetSamples(clock.ms * 8, out.data(), 80u + (op & 0x3) * 200u);
                continue;
            }
            const uint64_t ct = (op & 0x40) ? kPcm16 : ((op & 0x20) ? 0x30999 : kPcm8);
            RTP_PacketDesc* p = client.Make(seq, ts, ct, 0, (op & 0x7) == 7 ? nullptr : source, clock.ms, op & 1);
            Packet* owner = client.owned.back().get();
            const size_t take = len < size - i ? len : size - i;
            owner->bytes.assign(data + i, data + i + take);
            i += take;
            p->payload = owner->bytes.data();
            p->payloadSize = static_cast<uint32_t>(take);
            if ((op & 0x18) == 0x18 && take >= 4) {
                p->isFec = 1;
                p->fecSnBase = static_cast<uint16_t>(seq - (take & 7));
                // i already stands past the payload, so these are its last three bytes; take >= 4
                // keeps the reads inside it.
                p->fecGroupWord = static_cast<uint32_t>(data[i - 1]) << 16 | data[i - 2] << 8 | data[i - 3];
                p->fecGroupWord &= 0x3FFFFF;
            }
            if (!p->isFec) estimator.Feed(p, clock.ms * 8);
            if (!jb.PushPacket(clock.ms * 8, p)) client.released.insert(p);
        }
        jb.GetSamples(clock.ms * 8, out.data(), 960);
    }
    if (client.Outstanding() != 0 || client.doubleReleases) __builtin_trap();
    return 0;
}
