#pragma once

// A UDP relay on 127.0.0.1 between two RTP ends (RTP and RTCP port pairs):
// each side sends to the relay's port pair for it, the relay forwards to the
// other side, counts what passes, drops what the test's filter asks and
// holds what a side sends for a time when asked.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/udp_ports.h"

class tRtpRelay {
 public:
  // One RTP packet as seen by the relay.
  struct tRtp {
    int from;  // 0: sent by side 0, 1: by side 1
    uint8_t payloadType;
    bool marker;
    uint16_t seq;
    uint32_t timestamp;
    size_t size;
    uint32_t ssrc;
    int64_t us;            // arrival, microseconds of the steady clock
    uint8_t head[16];      // the first payload bytes (0 past the end)
  };
  // True drops the RTP packet.
  using tFilter = std::function<bool(const tRtp&)>;

  // Side i's own RTP ports; the relay's pair for side i is Port(i).
  tRtpRelay(uint16_t side0, uint16_t side1) {
    ends_[0] = side0, ends_[1] = side1;
    for (int i = 0; i < 2; ++i) {
      ports_[i] = test_ports::FreePortPair();
      for (int c = 0; c < 2; ++c) fds_[i][c] = Bind(uint16_t(ports_[i] + c));
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~tRtpRelay() {
    stop_ = true;
    thread_.join();
    for (auto& side : fds_)
      for (int fd : side)
        if (fd >= 0) close(fd);
  }
  bool Ready() const {
    for (const auto& side : fds_)
      for (int fd : side)
        if (fd < 0) return false;
    return true;
  }
  // The relay's RTP port that side i sends to.
  uint16_t Port(int i) const { return ports_[i]; }
  void SetFilter(tFilter f) {
    std::lock_guard<std::mutex> hold(lock_);
    filter_ = std::move(f);
  }
  // Rewrites each RTP datagram side `from` sends before it is forwarded.
  using tRewrite = std::function<void(int from, std::vector<uint8_t>* datagram)>;
  void SetRewrite(tRewrite r) {
    std::lock_guard<std::mutex> hold(lock_);
    rewrite_ = std::move(r);
  }
  // What side i sends (RTP and RTCP) goes on `ms` after it came.
  void SetHold(int i, uint32_t ms) { holdUs_[i] = int64_t(ms) * 1000; }
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::vector<tRtp> Forwarded() {
    std::lock_guard<std::mutex> hold(lock_);
    return forwarded_;
  }
  std::vector<tRtp> Dropped() {
    std::lock_guard<std::mutex> hold(lock_);
    return dropped_;
  }
  // Frames side i sent of payload type pt: distinct RTP timestamps,
  // forwarded or dropped (a frame of one packet may be dropped whole).
  size_t FramesSent(int i, uint8_t pt) {
    std::lock_guard<std::mutex> hold(lock_);
    std::set<uint32_t> ts;
    for (const auto* list : {&forwarded_, &dropped_})
      for (const tRtp& p : *list)
        if (p.from == i && p.payloadType == pt) ts.insert(p.timestamp);
    return ts.size();
  }
  // A datagram to side i's RTP port from the relay, as if the other side sent it.
  void Inject(int i, const std::vector<uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(ends_[i]);
    sendto(fds_[1 - i][0], bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  // RTCP datagrams side i sent, with their arrival in microseconds.
  struct tRtcp {
    int64_t us;
    std::vector<uint8_t> bytes;
  };
  std::vector<tRtcp> Rtcp(int i) {
    std::lock_guard<std::mutex> hold(lock_);
    return rtcp_[i];
  }
  // Side i's RTCP as a capture file (raw IPv4, UDP to port `port`) for tshark.
  bool WriteRtcpCapture(int i, const std::string& path, uint16_t port) {
    std::ofstream f(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    put32(0xa1b2c3d4), put16(2), put16(4), put32(0), put32(0), put32(65535), put32(101);
    for (const tRtcp& r : Rtcp(i)) {
      const uint16_t ipLen = uint16_t(28 + r.bytes.size()), udpLen = uint16_t(8 + r.bytes.size());
      put32(uint32_t(r.us / 1000000)), put32(uint32_t(r.us % 1000000)), put32(ipLen), put32(ipLen);
      const uint8_t ip[20] = {0x45, 0, uint8_t(ipLen >> 8), uint8_t(ipLen), 0, 0, 0x40, 0, 64, 17, 0, 0,
                              127, 0, 0, 1, 127, 0, 0, 1};
      const uint8_t udp[8] = {uint8_t(port >> 8), uint8_t(port), uint8_t(port >> 8), uint8_t(port),
                              uint8_t(udpLen >> 8), uint8_t(udpLen), 0, 0};
      f.write(reinterpret_cast<const char*>(ip), 20);
      f.write(reinterpret_cast<const char*>(udp), 8);
      f.write(reinterpret_cast<const char*>(r.bytes.data()), std::streamsize(r.bytes.size()));
    }
    return bool(f);
  }

 private:
  static int Bind(uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      close(s);
      return -1;
    }
    return s;
  }
  struct tHeld {
    int64_t due;
    int side, rtcp;
    std::vector<uint8_t> bytes;
  };
  // Out through the other side's socket, so the receiver sees the relay as
  // its peer's address.
  void Send(int side, int rtcp, const uint8_t* bytes, size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(ends_[1 - side] + rtcp));
    sendto(fds_[1 - side][rtcp], bytes, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  void Run() {
    std::vector<uint8_t> buf(65536);
    pollfd p[4];
    for (int i = 0; i < 4; ++i) p[i] = {fds_[i / 2][i % 2], POLLIN, 0};
    std::deque<tHeld> held;
    while (!stop_) {
      const int64_t now = Now();
      while (!held.empty() && held.front().due <= now) {
        Send(held.front().side, held.front().rtcp, held.front().bytes.data(), held.front().bytes.size());
        held.pop_front();
      }
      const bool holding = holdUs_[0] > 0 || holdUs_[1] > 0 || !held.empty();
      if (poll(p, 4, holding ? 1 : 20) <= 0) continue;
      for (int i = 0; i < 4; ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        const int side = i / 2, rtcp = i % 2;
        const ssize_t n = recv(p[i].fd, buf.data(), buf.size(), 0);
        if (n <= 0) continue;
        bool drop = false;
        {
          std::lock_guard<std::mutex> hold(lock_);
          if (rtcp) {
            rtcp_[side].push_back({Now(), std::vector<uint8_t>(buf.begin(), buf.begin() + n)});
          } else if (n >= 12) {
            tRtp r{side, uint8_t(buf[1] & 0x7F), (buf[1] & 0x80) != 0, uint16_t(buf[2] << 8 | buf[3]),
                   uint32_t(buf[4]) << 24 | uint32_t(buf[5]) << 16 | uint32_t(buf[6]) << 8 | buf[7], size_t(n),
                   uint32_t(buf[8]) << 24 | uint32_t(buf[9]) << 16 | uint32_t(buf[10]) << 8 | buf[11], Now(), {}};
            const size_t head = 12 + size_t(buf[0] & 0x0F) * 4;
            for (size_t k = 0; k < sizeof r.head && head + k < size_t(n); ++k) r.head[k] = buf[head + k];
            drop = filter_ && filter_(r);
            (drop ? dropped_ : forwarded_).push_back(r);
          }
        }
        if (drop) continue;
        size_t length = size_t(n);
        {
          std::lock_guard<std::mutex> hold(lock_);
          if (!rtcp && rewrite_) {
            std::vector<uint8_t> d(buf.begin(), buf.begin() + n);
            rewrite_(side, &d);
            std::copy(d.begin(), d.end(), buf.begin());
            length = d.size();
          }
        }
        if (holdUs_[side] > 0)
          held.push_back({Now() + holdUs_[side], side, rtcp, {buf.begin(), buf.begin() + length}});
        else
          Send(side, rtcp, buf.data(), length);
      }
    }
  }

  uint16_t ends_[2] = {};
  uint16_t ports_[2] = {};
  int fds_[2][2] = {{-1, -1}, {-1, -1}};
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> holdUs_[2] = {{0}, {0}};
  std::thread thread_;
  std::mutex lock_;
  tFilter filter_;
  tRewrite rewrite_;
  std::vector<tRtp> forwarded_, dropped_;
  std::vector<tRtcp> rtcp_[2];
};
