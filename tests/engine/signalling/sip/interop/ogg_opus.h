#pragma once

// Opus packets to and from an Ogg file, so ffmpeg can encode what the test
// sends and decode what it received: one packet a page, 20 ms each.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sip_interop {

inline uint32_t OggCrc(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char c : page) {
        crc ^= uint32_t(c) << 24;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

inline void PutLe(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// An Ogg Opus stream of these packets (each under 64 KiB), 960 samples each.
inline std::string OggOpus(const std::vector<std::string>& packets, int channels) {
    std::string head = "OpusHead";
    head.push_back(1);
    head.push_back(char(channels));
    PutLe(head, 0, 2);      // pre-skip
    PutLe(head, 48000, 4);  // input rate
    PutLe(head, 0, 2);      // gain
    head.push_back(0);      // mapping family
    std::string tags = "OpusTags";
    PutLe(tags, 4, 4);
    tags += "test";
    PutLe(tags, 0, 4);
    std::vector<std::string> all = {head, tags};
    all.insert(all.end(), packets.begin(), packets.end());
    std::string out;
    uint64_t granule = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i >= 2) granule += 960;
        std::string page = "OggS";
        page.push_back(0);
        page.push_back(char(i == 0 ? 2 : i + 1 == all.size() ? 4 : 0));
        PutLe(page, i < 2 ? 0 : granule, 8);
        PutLe(page, 0x1E57, 4);
        PutLe(page, i, 4);
        PutLe(page, 0, 4);  // the CRC, once the page is whole
        size_t size = all[i].size();
        page.push_back(char(size / 255 + 1));
        for (size_t n = size / 255; n > 0; --n) page.push_back(char(255));
        page.push_back(char(size % 255));
        page += all[i];
        uint32_t crc = OggCrc(page);
        for (int b = 0; b < 4; ++b) page[22 + b] = char((crc >> (8 * b)) & 0xFF);
        out += page;
    }
    return out;
}

// The packets of an Ogg stream after its two header packets.
inline std::vector<std::string> OggPackets(const std::string& ogg) {
    std::vector<std::string> packets;
    std::string packet;
    size_t at = 0;
    while (at + 27 <= ogg.size() && ogg.compare(at, 4, "OggS") == 0) {
        size_t segments = uint8_t(ogg[at + 26]), body = at + 27 + segments;
        if (body > ogg.size()) break;
        for (size_t s = 0; s < segments; ++s) {
            size_t lace = uint8_t(ogg[at + 27 + s]);
            if (body + lace > ogg.size()) return packets;
            packet.append(ogg, body, lace);
            body += lace;
            if (lace < 255) {
                packets.push_back(packet);
                packet.clear();
            }
        }
        at = body;
    }
    if (packets.size() < 2) return {};
    packets.erase(packets.begin(), packets.begin() + 2);
    return packets;
}

}  // namespace sip_interop
