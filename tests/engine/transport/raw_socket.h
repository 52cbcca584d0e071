#pragma once

// Plain blocking sockets used as independent peers of the socket channels.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace transport_test {

inline sockaddr_in LoopbackSockaddr(uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

inline uint16_t LocalPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// A socket bound to 127.0.0.1 on a free port (and listening for TCP).
inline int RawBound(int type, uint16_t* port) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in sa = LoopbackSockaddr(0);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (type == SOCK_STREAM) listen(fd, 16);
    *port = LocalPort(fd);
    return fd;
}

// A TCP port that refuses connections: bound, not listening. While the
// socket is open no other socket takes the port (a client's own source port
// among them, which would connect to itself).
inline int RawRefusing(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = LoopbackSockaddr(0);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    *port = LocalPort(fd);
    return fd;
}

inline int RawConnect(uint16_t port, int receiveBuffer = 0) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in sa = LoopbackSockaddr(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool ReadExactly(int fd, std::string& out, size_t count, int timeoutMs = 5000) {
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    out.clear();
    char buf[16384];
    while (out.size() < count) {
        size_t want = count - out.size() < sizeof buf ? count - out.size() : sizeof buf;
        ssize_t n = recv(fd, buf, want, 0);
        if (n <= 0) return false;
        out.append(buf, size_t(n));
    }
    return true;
}

inline void WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += size_t(n);
    }
}

}  // namespace transport_test
