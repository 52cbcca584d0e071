#pragma once
// Capture files of UDP datagrams for tshark, and a runner that decodes them
// into one line of fields per frame.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tsharktest {

constexpr uint16_t kRtpPort = 5004, kRtcpPort = 5005;

// A capture file of raw IPv4 frames (link type 101), one UDP datagram each.
class PcapWriter {
public:
    void Add(uint16_t dstPort, const uint8_t* data, size_t n) {
        std::vector<uint8_t> f(28 + n);
        uint16_t total = static_cast<uint16_t>(f.size());
        f[0] = 0x45;                 // IPv4, 20-byte header
        f[2] = total >> 8, f[3] = total & 0xFF;
        f[8] = 64;                   // TTL
        f[9] = 17;                   // UDP
        const uint8_t src[4] = {10, 0, 0, 1}, dst[4] = {10, 0, 0, 2};
        std::memcpy(&f[12], src, 4);
        std::memcpy(&f[16], dst, 4);
        uint32_t sum = 0;
        for (int i = 0; i < 20; i += 2) sum += (f[i] << 8) | f[i + 1];
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        sum = ~sum & 0xFFFF;
        f[10] = sum >> 8, f[11] = sum & 0xFF;
        uint16_t udpLen = static_cast<uint16_t>(8 + n);
        f[20] = 0x9C, f[21] = 0x40;  // source port 40000
        f[22] = dstPort >> 8, f[23] = dstPort & 0xFF;
        f[24] = udpLen >> 8, f[25] = udpLen & 0xFF;  // checksum 0: none
        std::memcpy(&f[28], data, n);
        frames_.push_back(f);
    }
    bool Write(const std::string& path) const {
        std::ofstream o(path, std::ios::binary);
        auto u32 = [&](uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
        u32(0xA1B2C3D4);
        u16(2);
        u16(4);
        u32(0);
        u32(0);
        u32(65535);
        u32(101);
        uint32_t t = 1700000000;
        for (const auto& f : frames_) {
            u32(t++);
            u32(0);
            u32(static_cast<uint32_t>(f.size()));
            u32(static_cast<uint32_t>(f.size()));
            o.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
        }
        return o.good();
    }

private:
    std::vector<std::vector<uint8_t>> frames_;
};

struct TempDir {
    std::string path;
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/rtp-tshark-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (mkdtemp(buf.data())) path = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// One line per frame: the fields asked, '|' between fields, ',' between occurrences.
inline std::vector<std::string> Tshark(const std::string& dir, const std::string& pcap, const std::vector<std::string>& fields,
                                int* status, const std::string& options = "") {
    std::string cmd = "HOME='" + dir + "' tshark -n -r '" + pcap + "' -d udp.port==" + std::to_string(kRtpPort) +
                      ",rtp -d udp.port==" + std::to_string(kRtcpPort) +
                      ",rtcp " + options + " -T fields -E separator='|' -E occurrence=a -E aggregator=,";
    for (const auto& f : fields) cmd += " -e " + f;
    cmd += " 2>/dev/null";
    std::vector<std::string> lines;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return lines;
    }
    char buf[4096];
    std::string all;
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) all.append(buf, n);
    *status = pclose(p);
    std::istringstream in(all);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

inline std::vector<std::string> Split(const std::string& s, char c) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : s) {
        if (ch == c) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    out.push_back(cur);
    return out;
}

}  // namespace tsharktest
