/*
 * Builds a capture file in memory and writes it out in one go. Add wraps a payload in RTP, UDP and
 * IPv4 headers and stores the result; Write puts the file header first and then the stored packets
 * in the order they were added. The destination port and payload type are what a dissector has to
 * tell the streams apart, so they must match its settings.
 */
#pragma once

// RTP packets in a capture file (raw IPv4 link type) for tshark.

#include <stdint.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

class RtpPcap {
 public:
  void Add(uint16_t port, uint8_t payloadType, uint16_t seq, uint32_t ts, bool marker, const std::vector<uint8_t>& p) {
    // Twelve header bytes: version 2 with no extras, marker and payload type, sequence number and
    // timestamp with the high byte first, and a fixed source identifier.
    std::vector<uint8_t> rtp = {0x80, uint8_t((marker ? 0x80 : 0) | payloadType), uint8_t(seq >> 8), uint8_t(seq),
                                uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts),
                                0x12, 0x34, 0x56, 0x78};
    rtp.insert(rtp.end(), p.begin(), p.end());
    // 28 is 20 bytes of IPv4 header and 8 of UDP. The UDP checksum stays zero, which IPv4 reads as
    // not computed.
    std::vector<uint8_t> f(28 + rtp.size(), 0);
    const size_t total = f.size(), udp = 8 + rtp.size();
    f[0] = 0x45, f[2] = uint8_t(total >> 8), f[3] = uint8_t(total), f[8] = 64, f[9] = 17;
    const uint8_t addr[8] = {127, 0, 0, 1, 127, 0, 0, 1};
    memcpy(&f[12], addr, 8);
    uint32_t sum = 0;
    // The checksum's own two bytes are still zero here, as the sum requires, so this has to come
    // after the other header fields and before the result is stored.
    for (int i = 0; i < 20; i += 2) sum += uint32_t(f[i] << 8 | f[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    f[10] = uint8_t(~sum >> 8), f[11] = uint8_t(~sum);
    f[20] = 0x9C, f[21] = 0x41, f[22] = uint8_t(port >> 8), f[23] = uint8_t(port);
    f[24] = uint8_t(udp >> 8), f[25] = uint8_t(udp);
    memcpy(&f[28], rtp.data(), rtp.size());
    frames_.push_back(std::move(f));
  }
  void Write(const std::string& path) const {
    std::ofstream o(path, std::ios::binary);
    // The words are written in the machine's byte order, which the leading magic number tells the
    // reader. On a little-endian machine 0x00040002 gives major version 2 and minor 4; 101 is the
    // raw IP link type.
    const uint32_t head[6] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 101};
    o.write(reinterpret_cast<const char*>(head), sizeof(head));
    uint32_t t = 0;
    for (const auto& f : frames_) {
      // The packets are stamped one second apart from 1, and the stored length equals the original
      // length because nothing is cut.
      const uint32_t rec[4] = {++t, 0, uint32_t(f.size()), uint32_t(f.size())};
      o.write(reinterpret_cast<const char*>(rec), sizeof(rec));
      o.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    }
  }

 private:
  std::vector<std::vector<uint8_t>> frames_;
};
