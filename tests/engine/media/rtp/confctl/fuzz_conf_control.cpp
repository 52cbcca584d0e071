// Conference-control packets from the network: link and item packets fed to
// a connected control, and the APP framing and participant records read.
#include <cstring>
#include <vector>

#include "engine/media/rtp/confctl/conf_control.h"
#include "tests/engine/media/rtp/confctl/quiet_conf_notify.h"

namespace {

struct Quiet : conf_test::tQuietConfNotify {
    std::vector<std::vector<uint8_t>> out;
    void SendControlPacket(void*, uint32_t, const tConfControlRecord& p) override { out.emplace_back(p.data, p.data + p.length); }
};

// Connects a and b by passing their packets across until both are connected.
void Connect(tConfControl& a, Quiet& qa, tConfControl& b, Quiet& qb, uint32_t& now) {
    a.Start(nullptr, now);
    b.Start(nullptr, now);
    for (int i = 0; i < 40 && (a.GetState() != 3 || b.GetState() != 3); ++i) {
        now += 50;
        a.Process(nullptr, now);
        b.Process(nullptr, now);
        for (int k = 0; k < 2; ++k) {
            Quiet& from = k ? qb : qa;
            tConfControl& to = k ? a : b;
            for (auto& p : from.out) {
                static uint16_t counter = 1;
                tConfControlRecord r{p.data(), static_cast<uint32_t>(p.size()), now, counter++, k ? 2u : 1u};
                to.OnReceive(nullptr, now, r);
            }
            from.out.clear();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    tConfParticipantInfo info;
    tConfParticipantInfo_Decode(data, static_cast<uint32_t>(size), &info);
    tConfControlRecord app{};
    const uint8_t stat[4] = {'S', 'T', 'A', 'T'};
    RtcpApp_ParseStat(0, stat, data, static_cast<uint32_t>(size), 1, &app);

    Quiet qa, qb;
    uint32_t now = 1000;
    tConfControl a(&qa, now), b(&qb, now);
    Connect(a, qa, b, qb, now);
    // The input as packets from the peer: a 2-byte length before each. The
    // link packets get a valid checksum so that their bodies are read.
    size_t pos = 0;
    uint16_t counter = 1000;
    while (pos + 2 <= size) {
        size_t n = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
        pos += 2;
        if (n > size - pos) n = size - pos;
        std::vector<uint8_t> p(data + pos, data + pos + n);
        pos += n;
        if (p.size() >= 4 && p[0] == 5 && !(p[1] & 8)) {
            uint16_t c = ConfControl_Checksum(b.SessionId(), p.data(), static_cast<uint32_t>(p.size()));
            p[2] = static_cast<uint8_t>(c >> 8);
            p[3] = static_cast<uint8_t>(c);
        }
        tConfControlRecord r{p.data(), static_cast<uint32_t>(p.size()), now, counter++, 2};
        now += 7;
        a.OnReceive(nullptr, now, r);
        a.Process(nullptr, now);
    }
    return 0;
}
