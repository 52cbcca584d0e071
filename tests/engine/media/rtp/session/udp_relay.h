#pragma once
// A test relay between two RTP endpoints on loopback: each direction of RTP
// and RTCP has its own socket; datagrams are delayed and RTP may be dropped,
// at random or in bursts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace relaytest {

inline int BindLoopback(uint16_t* port) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    return s;
}

class UdpRelay {
public:
    // Legs: 0 A->B RTP, 1 A->B RTCP, 2 B->A RTP, 3 B->A RTCP. Each leg's socket
    // receives from one side and sends to the other from the opposite leg.
    UdpRelay(uint32_t delayMs, double rtpLoss) : delay_(delayMs), loss_(rtpLoss), rng_(12345) {
        for (int i = 0; i < 4; ++i) sock_[i] = BindLoopback(&port_[i]);
    }
    ~UdpRelay() {
        Stop();
        for (int s : sock_) ::close(s);
    }
    uint16_t Port(int leg) const { return port_[leg]; }
    void SetTarget(int leg, uint16_t port) { target_[leg] = port; }
    void Start() { thread_ = std::thread([this] { Run(); }); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::set<uint16_t> DroppedSeqs() {
        std::lock_guard<std::mutex> g(mu_);
        return dropped_;
    }
    uint32_t Forwarded(int leg) const { return forwarded_[leg]; }
    // A leg's bandwidth in bit/s (0: unlimited): its datagrams wait behind
    // each other, and beyond 300 ms of queue they are dropped.
    void SetRate(int leg, uint32_t bitsPerSecond) { rate_[leg] = bitsPerSecond; }
    void SetLoss(double rtpLoss) { loss_ = rtpLoss; }
    // Loss of one RTP leg (0 or 2) instead of the shared figure; below 0
    // goes back to the shared one.
    void SetLegLoss(int leg, double rtpLoss) { legLoss_[leg] = rtpLoss; }
    // Bursts on an RTP leg: a datagram outside a burst starts one of
    // `length` datagrams (itself the first) with probability `start`;
    // length 0 ends the bursts. They come on top of the random loss.
    void SetBurstLoss(int leg, double start, uint32_t length) {
        burstStart_[leg] = start;
        burstLength_[leg] = length;
    }
    // Datagrams of a leg dropped as random or burst loss (not by the rate).
    uint32_t Dropped(int leg) const { return droppedCount_[leg]; }
    // Keep every datagram's bytes for the two counts below (before Start).
    void TrackRepeats(bool on) { track_ = on; }
    // Datagrams of a leg equal to one it carried before (resent packets).
    uint32_t Repeats(int leg) {
        std::lock_guard<std::mutex> g(mu_);
        return repeats_[leg];
    }
    // Distinct datagrams of a leg of which no copy was forwarded (yet).
    uint32_t NeverForwarded(int leg) {
        std::lock_guard<std::mutex> g(mu_);
        uint32_t n = 0;
        for (const auto& kv : seen_[leg]) n += !kv.second;
        return n;
    }
    uint32_t Shaped(int leg) const { return shaped_[leg]; }
    // Bytes a leg received as a link counts them (UDP and IPv4 headers
    // included), whether forwarded or not.
    uint64_t Arrived(int leg) const { return arrived_[leg]; }
    // How much later than the set delay a leg's datagrams left, on average (ms).
    double MeanLateMs(int leg) const { return forwarded_[leg] ? lateUs_[leg] / 1000.0 / forwarded_[leg] : 0; }
    double MaxLateMs(int leg) const { return maxLateUs_[leg] / 1000.0; }

private:
    struct Pending {
        std::chrono::steady_clock::time_point due, arrival;
        int leg;
        std::vector<uint8_t> data;
    };
    void Run() {
        uint8_t buf[9000];
        while (!stop_) {
            auto now = std::chrono::steady_clock::now();
            while (!queue_.empty() && queue_.front().due <= now) {
                Pending& p = queue_.front();
                int out = p.leg ^ 2;  // send from the other direction's socket of the same kind
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                to.sin_port = htons(target_[p.leg]);
                ::sendto(sock_[out], p.data.data(), p.data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
                int64_t late = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - p.arrival - std::chrono::milliseconds(delay_))
                                   .count();
                lateUs_[p.leg] += late;
                if (late > maxLateUs_[p.leg]) maxLateUs_[p.leg] = late;
                ++forwarded_[p.leg];
                queue_.pop_front();
            }
            // Sleep until shortly before the next datagram is due, then spin to it.
            auto wait = std::chrono::nanoseconds(1000000);
            if (!queue_.empty()) {
                auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(queue_.front().due - now);
                if (left < std::chrono::microseconds(400)) wait = std::chrono::nanoseconds(0);
                else wait = std::min(wait, left - std::chrono::microseconds(300));
            }
            timespec ts{0, static_cast<long>(wait.count() > 0 ? wait.count() : 0)};
            pollfd fds[4];
            for (int i = 0; i < 4; ++i) fds[i] = {sock_[i], POLLIN, 0};
            if (::ppoll(fds, 4, &ts, nullptr) <= 0) continue;
            now = std::chrono::steady_clock::now();
            for (int i = 0; i < 4; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                ssize_t n = ::recv(sock_[i], buf, sizeof(buf), 0);
                if (n <= 0) continue;
                arrived_[i] += uint64_t(n) + 28;
                std::string copy;
                if (track_) {
                    copy.assign(reinterpret_cast<const char*>(buf), size_t(n));
                    std::lock_guard<std::mutex> g(mu_);
                    repeats_[i] += seen_[i].count(copy) != 0;
                }
                if ((i == 0 || i == 2) && n >= 4 && Lose(i)) {
                    ++droppedCount_[i];
                    std::lock_guard<std::mutex> g(mu_);
                    if (track_) seen_[i].emplace(std::move(copy), false);
                    if (i == 0) dropped_.insert(static_cast<uint16_t>((buf[2] << 8) | buf[3]));
                    continue;
                }
                auto due = now + std::chrono::milliseconds(delay_);
                if (const uint32_t bps = rate_[i]) {
                    auto start = std::max(now, linkFree_[i]);
                    if (start - now > std::chrono::milliseconds(300)) {
                        ++shaped_[i];
                        if (track_) {
                            std::lock_guard<std::mutex> g(mu_);
                            seen_[i].emplace(std::move(copy), false);
                        }
                        continue;
                    }
                    linkFree_[i] = start + std::chrono::microseconds(uint64_t(n + 28) * 8 * 1000000 / bps);
                    due = linkFree_[i] + std::chrono::milliseconds(delay_);
                }
                // A leg keeps its order: once its limit is lifted, new datagrams
                // still leave after those queued behind the old one.
                due = std::max(due, lastDue_[i]);
                lastDue_[i] = due;
                if (track_) {
                    std::lock_guard<std::mutex> g(mu_);
                    seen_[i][std::move(copy)] = true;
                }
                Pending p{due, now, i, std::vector<uint8_t>(buf, buf + n)};
                auto at = std::upper_bound(queue_.begin(), queue_.end(), p,
                                           [](const Pending& x, const Pending& y) { return x.due < y.due; });
                queue_.insert(at, std::move(p));
            }
        }
    }

    bool Lose(int leg) {
        if (!burstLength_[leg]) burstLeft_[leg] = 0;  // a burst under way ends with the bursts
        if (burstLeft_[leg] == 0 && burstLength_[leg] &&
            std::uniform_real_distribution<double>(0, 1)(rng_) < burstStart_[leg])
            burstLeft_[leg] = burstLength_[leg];
        if (burstLeft_[leg]) {
            --burstLeft_[leg];
            return true;
        }
        const double legLoss = legLoss_[leg];
        return std::uniform_real_distribution<double>(0, 1)(rng_) < (legLoss >= 0 ? legLoss : loss_.load());
    }

    uint32_t delay_;
    std::atomic<double> loss_;
    std::atomic<double> legLoss_[4] = {{-1}, {-1}, {-1}, {-1}};
    std::atomic<double> burstStart_[4] = {};
    std::atomic<uint32_t> burstLength_[4] = {};
    uint32_t burstLeft_[4] = {};  // relay thread only
    std::atomic<uint32_t> droppedCount_[4] = {};
    std::atomic<uint32_t> rate_[4] = {};
    std::atomic<uint32_t> shaped_[4] = {};
    std::atomic<uint64_t> arrived_[4] = {};
    std::chrono::steady_clock::time_point linkFree_[4] = {};
    std::chrono::steady_clock::time_point lastDue_[4] = {};
    std::mt19937 rng_;
    int sock_[4];
    uint16_t port_[4];
    uint16_t target_[4] = {};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::deque<Pending> queue_;
    std::mutex mu_;
    std::set<uint16_t> dropped_;
    // Per leg: every datagram's bytes and whether a copy was forwarded.
    std::map<std::string, bool> seen_[4];
    uint32_t repeats_[4] = {};
    bool track_ = false;
    std::atomic<uint32_t> forwarded_[4] = {};
    std::atomic<int64_t> lateUs_[4] = {};
    std::atomic<int64_t> maxLateUs_[4] = {};
};

}  // namespace relaytest
