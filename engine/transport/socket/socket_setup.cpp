#include "engine/transport/socket/socket_setup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Norvan {

namespace {

unsigned GetBuffer(int descriptor, int option) {
    int value = 0;
    socklen_t len = sizeof value;
    if (getsockopt(descriptor, SOL_SOCKET, option, &value, &len) != 0 || value < 0) return 0;
    return unsigned(value);
}

}  // namespace

unsigned SetSocketBuffer(int descriptor, int option, unsigned size) {
    unsigned current = GetBuffer(descriptor, option);
    if (current != size) {
        unsigned tried = size;
        for (;;) {
            int value = int(tried);
            if (setsockopt(descriptor, SOL_SOCKET, option, &value, sizeof value) == 0) break;
            if (tried == current) break;
            tried = unsigned((uint64_t(tried) + current) / 2);
        }
    }
    return GetBuffer(descriptor, option);
}

bool SetNonBlocking(int descriptor) {
    int flags = fcntl(descriptor, F_GETFL, 0);
    return flags >= 0 && fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SetZeroLinger(int descriptor) {
    linger l{1, 0};
    return setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

int MakeBoundSocket(bool udp, uint32_t localIp, int port, int reuseFlag) {
    int fd = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    auto fail = [fd]() {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    };
    int reuse = reuseFlag;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) return fail();
    if (reuseFlag) SetZeroLinger(fd);
    if (!SetNonBlocking(fd)) return fail();
    if (SetSocketBuffer(fd, SO_RCVBUF, kSocketBufferSize) == 0 ||
        SetSocketBuffer(fd, SO_SNDBUF, kSocketBufferSize) == 0) {
        errno = ENOBUFS;
        return fail();
    }
    int tries = port != 0 ? 1000 : 1;
    for (int i = 0; i < tries; ++i) {
        int p = port + i;
        if (p > 65535) break;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(p));
        sa.sin_addr.s_addr = htonl(localIp);
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return fd;
    }
    return fail();
}

}  // namespace Norvan
