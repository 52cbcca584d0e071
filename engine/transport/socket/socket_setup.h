#pragma once

// Making the non-blocking IPv4 sockets of the socket channel.

#include <cstdint>

namespace Norvan {

enum { kSocketBufferSize = 0x80000 };

// Sets the receive or send buffer (SO_RCVBUF / SO_SNDBUF) towards `size`,
// halving the step towards the current size while the system refuses it.
// Answers the size the system reports afterwards (0 when unreadable).
unsigned SetSocketBuffer(int descriptor, int option, unsigned size);

// A non-blocking socket bound to the local address; with a port other than
// 0 the port and the 999 after it are tried. -1 on failure (errno is set).
int MakeBoundSocket(bool udp, uint32_t localIp, int port, int reuseFlag);

bool SetNonBlocking(int descriptor);
bool SetZeroLinger(int descriptor);

}  // namespace Norvan
