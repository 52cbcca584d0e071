#pragma once

// UDP ports on 127.0.0.1 for tests that hand a port to a peer (ffmpeg reading
// an SDP file, for one).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace test_ports {

// Claims a port for this process until it ends: a lock file under /tmp that
// no other test process can lock meanwhile (two processes whose blocks
// coincide would otherwise hand out one pair between its probe and bind).
inline bool ClaimPort(unsigned port) {
  static const int made = mkdir("/tmp/lc-test-ports", 01777);
  (void)made;
  const std::string path = "/tmp/lc-test-ports/" + std::to_string(port);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return true;  // no lock to be had: the probe alone decides
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // held, fd kept, until exit
  close(fd);
  return false;
}

// True when a socket of `type` can bind 127.0.0.1:port now.
inline bool Bindable(int type, unsigned port) {
  int t = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = bind(t, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  close(t);
  return ok;
}

// An even port of 127.0.0.1 that binds as `type` (SOCK_DGRAM or
// SOCK_STREAM; 0 for both), with its odd neighbour free for UDP too when
// `pair`; 0 when none was found. Drawn above the engine's media ports (a
// call binds its kind's preferred port, 7000 to 10000, or one of the 999
// after it, knowing nothing of these claims), below the local servers'
// ports and the kernel's ephemeral range
// (a port the kernel handed out and took back could go to the next socket
// bound to port 0, another test's RTP socket or an outgoing connection,
// before its user binds it), from a block of 64 ports chosen by the process
// id and claimed by a lock file, so test programs run side by side do not
// pick one port at once. Only even ports are claimed (an odd one is its
// pair's), and a port is handed out once a process: its user may not have
// bound it yet.
inline uint16_t PickPort(int type, bool pair) {
  static std::mutex lock;
  static std::set<uint16_t> given;
  std::lock_guard<std::mutex> hold(lock);
  unsigned low = 32768;
  if (FILE* f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    unsigned from = 0, to = 0;
    if (fscanf(f, "%u %u", &from, &to) == 2 && from > 12000) low = from;
    fclose(f);
  }
  // Below the local servers' ports too (scripts/local_server.sh draws them
  // from the 12000 under the ephemeral range): a TCP port picked here while
  // a stopped server is away would keep it from its own port.
  const unsigned kFirst = 11000, kBlock = 64;
  const unsigned top = low >= kFirst + 12000 + 16 * kBlock ? low - 12000 : low;
  const unsigned blocks = (top - kFirst) / kBlock;
  const unsigned home = unsigned(getpid()) % blocks;
  for (unsigned b = 0; b < blocks; ++b) {
    const unsigned base = kFirst + ((home + b) % blocks) * kBlock;
    for (unsigned port = base; port < base + kBlock; port += 2) {
      if (given.count(uint16_t(port))) continue;
      if (!ClaimPort(port)) continue;
      given.insert(uint16_t(port));
      bool free = (type == SOCK_STREAM || Bindable(SOCK_DGRAM, port)) &&
                  (type == SOCK_DGRAM || Bindable(SOCK_STREAM, port));
      if (pair) free = free && Bindable(SOCK_DGRAM, port + 1);
      if (free) return uint16_t(port);
    }
  }
  return 0;
}

// An even UDP port whose odd neighbour is free too (RTP and RTCP).
inline uint16_t FreePortPair() { return PickPort(SOCK_DGRAM, true); }

// A port free for both TCP and UDP (a SIP peer listens on both).
inline uint16_t FreePort() { return PickPort(0, false); }

// True when some other socket holds the port.
inline bool PortTaken(uint16_t port) {
  int t = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in b{};
  b.sin_family = AF_INET;
  b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  b.sin_port = htons(port);
  const bool taken = bind(t, reinterpret_cast<sockaddr*>(&b), sizeof(b)) != 0;
  close(t);
  return taken;
}

}  // namespace test_ports
