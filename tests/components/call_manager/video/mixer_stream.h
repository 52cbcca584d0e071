#pragma once

// A conference's mixed video stream played by the test: RTP of an SSRC of
// its own sent from the caller's video socket to the callee's, so the
// callee takes it from the address its connectivity checks proved, with
// sequence numbers missing that no retransmission ever fills.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cm_test {

// The UDP video ports of a call between two sides of this process, read
// from their logs: (caller's, callee's), 0 when not found. The caller's
// phone call makes its ports before the callee's call exists; the
// callee's may be ready before the caller's candidates reach it.
inline std::pair<uint16_t, uint16_t> VideoPortsOfCall(const std::vector<std::string>& logs) {
    static const std::regex line(
        "tPhoneCall::(OnMediaReady|OnRemoteMediaPortsAdd)\\(\\): \\[(\\w+)\\] .*component 1 rtp "
        "127\\.0\\.0\\.1:(\\d+) .*protocol Udp .*");
    struct Call {
        uint16_t local = 0, peer = 0;
    };
    std::map<std::string, Call> calls;
    std::vector<std::string> order;  // by their first local port
    for (const std::string& path : logs) {
        std::ifstream f(path);
        std::string text;
        std::smatch m;
        while (std::getline(f, text)) {
            if (!std::regex_search(text, m, line)) continue;
            Call& c = calls[m[2]];
            uint16_t& port = m[1] == "OnMediaReady" ? c.local : c.peer;
            if (port) continue;
            port = uint16_t(std::stoul(m[3]));
            if (&port == &c.local) order.push_back(m[2]);
        }
    }
    if (order.size() != 2) return {0, 0};
    const Call& caller = calls[order[0]];
    const Call& callee = calls[order[1]];
    // Each heard the other's port: one call.
    if (caller.peer != callee.local || callee.peer != caller.local) return {0, 0};
    return {caller.local, callee.local};
}

// The descriptor of this process's UDP socket bound to 127.0.0.1:port, or -1.
inline int UdpSocketOn(uint16_t port) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (dirent* e = readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (fd <= 2) continue;
        int type = 0;
        socklen_t n = sizeof type;
        sockaddr_in a{};
        socklen_t an = sizeof a;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &n) != 0 || type != SOCK_DGRAM) continue;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &an) != 0 || a.sin_family != AF_INET) continue;
        if (ntohs(a.sin_port) == port && ntohl(a.sin_addr.s_addr) == INADDR_LOOPBACK) {
            found = fd;
            break;
        }
    }
    closedir(dir);
    return found;
}

// RTP of one SSRC, every 10 ms a packet of 375 payload bytes (300 kbit/s
// with none missing), in spurts of 2500 ms and pauses of 1100 ms; with
// every fourth sequence number missing while lossy. The socket is not
// the stream's: it stays open for its owner.
class MixerStream {
public:
    static constexpr unsigned kPayload = 375, kEveryMs = 10, kSpurtMs = 2500, kPauseMs = 1100;
    // A dynamic payload type no video description of the call offers.
    static constexpr uint8_t kPayloadType = 126;

    MixerStream(int fd, uint16_t toPort, uint32_t ssrc) : fd_(fd), ssrc_(ssrc) {
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to_.sin_port = htons(toPort);
        thread_ = std::thread([this] { Run(); });
    }
    ~MixerStream() {
        stop_ = true;
        thread_.join();
    }
    void SetLossy(bool on) { lossy_ = on; }
    // Packets sent and sequence numbers left out.
    unsigned Sent() const { return sent_; }
    unsigned Missing() const { return missing_; }

private:
    void Run() {
        uint8_t packet[12 + kPayload] = {0x80, kPayloadType};
        for (unsigned i = 0; i < kPayload; ++i) packet[12 + i] = uint8_t(i);
        packet[8] = uint8_t(ssrc_ >> 24), packet[9] = uint8_t(ssrc_ >> 16);
        packet[10] = uint8_t(ssrc_ >> 8), packet[11] = uint8_t(ssrc_);
        uint16_t sequence = 0;
        uint32_t timestamp = 0;
        auto at = std::chrono::steady_clock::now();
        for (unsigned tick = 0; !stop_; ++tick) {
            at += std::chrono::milliseconds(kEveryMs);
            std::this_thread::sleep_until(at);
            if (tick * kEveryMs % (kSpurtMs + kPauseMs) >= kSpurtMs) continue;
            timestamp += 90 * kEveryMs;
            const uint16_t number = sequence++;
            if (lossy_ && number % 4 == 3) {
                ++missing_;
                continue;
            }
            packet[2] = uint8_t(number >> 8), packet[3] = uint8_t(number);
            packet[4] = uint8_t(timestamp >> 24), packet[5] = uint8_t(timestamp >> 16);
            packet[6] = uint8_t(timestamp >> 8), packet[7] = uint8_t(timestamp);
            if (sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) ==
                ssize_t(sizeof packet))
                ++sent_;
        }
    }

    int fd_;
    uint32_t ssrc_;
    sockaddr_in to_{};
    std::atomic<bool> stop_{false}, lossy_{false};
    std::atomic<unsigned> sent_{0}, missing_{0};
    std::thread thread_;
};

}  // namespace cm_test
