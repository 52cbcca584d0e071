#pragma once

// A UDP relay server for tests: answers hellos with a ready message naming
// its relayed port, forwards addressed datagrams from the client out of the
// relayed port and wraps what peers send there back to the client.

#include <poll.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "engine/transport/relay/udp_relay_channel.h"
#include "tests/engine/transport/raw_socket.h"

namespace transport_test {

class UdpRelayServer {
public:
    // dropHellos: that many first hellos go unanswered; answer: false
    // never answers; zeroIp: the ready message names IPv4 0.
    explicit UdpRelayServer(int dropHellos = 0, bool answer = true, bool zeroIp = false)
        : mDrop(dropHellos), mAnswer(answer), mZeroIp(zeroIp) {
        mControl = RawBound(SOCK_DGRAM, &mControlPort);
        mRelayed = RawBound(SOCK_DGRAM, &mRelayedPort);
        mThread = std::thread([this] { Run(); });
    }
    ~UdpRelayServer() {
        mStop = true;
        mThread.join();
        close(mControl);
        close(mRelayed);
    }
    uint16_t ControlPort() const { return mControlPort; }
    uint16_t RelayedPort() const { return mRelayedPort; }
    int Hellos() const { return mHellos.load(); }

private:
    void Run() {
        pollfd fds[2] = {{mControl, POLLIN, 0}, {mRelayed, POLLIN, 0}};
        unsigned char buf[2048];
        while (!mStop) {
            if (poll(fds, 2, 20) <= 0) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            if (fds[0].revents & POLLIN) {
                ssize_t n = recvfrom(mControl, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n == 1 && buf[0] == 0x01) {
                    int count = ++mHellos;
                    if (!mAnswer || count <= mDrop) continue;
                    mClient = from;
                    unsigned char ready[7] = {1};
                    Norvan::WriteRelayAddress(ready + 1, Norvan::tsSockAddress(mZeroIp ? 0 : 0x7F000001u, mRelayedPort));
                    sendto(mControl, ready, sizeof ready, 0, reinterpret_cast<sockaddr*>(&from), len);
                } else if (n >= 6) {
                    Norvan::tsSockAddress to = Norvan::ReadRelayAddress(buf);
                    sockaddr_in sa{};
                    sa.sin_family = AF_INET;
                    sa.sin_port = htons(to.port);
                    sa.sin_addr.s_addr = htonl(to.Ip());
                    sendto(mRelayed, buf + 6, size_t(n - 6), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
                }
            }
            if (fds[1].revents & POLLIN) {
                len = sizeof from;
                ssize_t n = recvfrom(mRelayed, buf + 7, sizeof buf - 7, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n < 0) continue;
                buf[0] = 2;
                Norvan::WriteRelayAddress(buf + 1, Norvan::tsSockAddress(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)));
                sendto(mControl, buf, size_t(n) + 7, 0, reinterpret_cast<sockaddr*>(&mClient), sizeof mClient);
            }
        }
    }

    int mDrop;
    bool mAnswer, mZeroIp;
    int mControl, mRelayed;
    uint16_t mControlPort = 0, mRelayedPort = 0;
    sockaddr_in mClient{};
    std::atomic<int> mHellos{0};
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

}  // namespace transport_test
