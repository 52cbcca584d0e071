#pragma once

// UDP ports on 127.0.0.1 for tests that hand a port to a peer (ffmpeg reading
// an SDP file, for one).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace test_ports {

// An even UDP port on 127.0.0.1 whose odd neighbour is free too (RTP and
// RTCP); 0 when none was found.
inline uint16_t FreePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof(a);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&a), &n)) {
      close(s);
      continue;
    }
    close(s);
    uint16_t port = uint16_t(ntohs(a.sin_port) & ~1u);
    bool free = port >= 1024;
    for (uint16_t p : {port, uint16_t(port + 1)}) {
      int t = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in b{};
      b.sin_family = AF_INET;
      b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      b.sin_port = htons(p);
      free = free && bind(t, reinterpret_cast<sockaddr*>(&b), sizeof(b)) == 0;
      close(t);
    }
    if (free) return port;
  }
  return 0;
}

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
