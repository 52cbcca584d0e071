#pragma once

// Test peers of the TCP relay: a relay server that speaks the relay's wire
// format in connect mode (hello in, "done" frame out, then a raw pipe to
// the target), and a TCP echo server as the target.

#include <poll.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/transport/raw_socket.h"

namespace transport_test {

// Echoes every byte on each accepted connection, one connection at a time.
class EchoServer {
public:
    EchoServer() {
        mListen = RawBound(SOCK_STREAM, &mPort);
        mThread = std::thread([this] { Run(); });
    }
    ~EchoServer() {
        mStop = true;
        mThread.join();
        close(mListen);
    }
    uint16_t Port() const { return mPort; }

private:
    void Run() {
        while (!mStop) {
            pollfd lp{mListen, POLLIN, 0};
            if (poll(&lp, 1, 50) <= 0) continue;
            int fd = accept(mListen, nullptr, nullptr);
            if (fd < 0) continue;
            char buf[65536];
            pollfd p{fd, POLLIN, 0};
            while (!mStop) {
                if (poll(&p, 1, 50) <= 0) continue;
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                WriteAll(fd, std::string(buf, size_t(n)));
            }
            close(fd);
        }
    }
    uint16_t mPort = 0;
    int mListen = -1;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

class TcpRelayServer {
public:
    // The relayed address the "done" frame reports: 10.9.8.7:4321.
    static constexpr uint32_t kRelayedIp = 0x0A090807u;
    static constexpr uint16_t kRelayedPort = 4321;

    TcpRelayServer() {
        mListen = RawBound(SOCK_STREAM, &mPort);
        mThread = std::thread([this] { Run(); });
    }
    ~TcpRelayServer() {
        mStop = true;
        mThread.join();
        close(mListen);
    }
    uint16_t Port() const { return mPort; }
    std::vector<std::string> Hellos() {
        std::lock_guard<std::mutex> lock(mLock);
        return mHellos;
    }

    // A frame of the relay: 24-bit total length, check byte, type, address
    // field (IPv4 then port, least significant byte first), payload.
    static std::string Frame(uint8_t type, uint32_t ip, uint16_t port, const std::string& payload) {
        unsigned total = unsigned(4 + 1 + 6 + payload.size());
        std::string f;
        f += char(total & 255);
        f += char((total >> 8) & 255);
        f += char((total >> 16) & 255);
        f += char(uint8_t(f[0] + f[1] + f[2]));
        f += char(type);
        for (int i = 0; i < 4; ++i) f += char((ip >> (8 * i)) & 255);
        f += char(port & 255);
        f += char(port >> 8);
        return f + payload;
    }

private:
    void Run() {
        while (!mStop) {
            pollfd lp{mListen, POLLIN, 0};
            if (poll(&lp, 1, 50) <= 0) continue;
            int fd = accept(mListen, nullptr, nullptr);
            if (fd >= 0) Serve(fd);
        }
    }
    void Serve(int fd) {
        std::string hello;
        if (!ReadExactly(fd, hello, 11)) {
            close(fd);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mLock);
            mHellos.push_back(hello);
        }
        auto byte = [&](int i) { return uint32_t(uint8_t(hello[size_t(i)])); };
        uint32_t ip = byte(5) | byte(6) << 8 | byte(7) << 16 | byte(8) << 24;
        uint16_t port = uint16_t(byte(9) | byte(10) << 8);
        int target = ip == 0x7F000001u ? RawConnect(port) : -1;
        if (target < 0) {
            WriteAll(fd, Frame(4, 0, 0, "no such target"));
            close(fd);
            return;
        }
        WriteAll(fd, Frame(1, kRelayedIp, kRelayedPort, ""));
        Pump(fd, target);
        close(target);
        close(fd);
    }
    void Pump(int a, int b) {
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buf[65536];
        while (!mStop) {
            if (poll(fds, 2, 50) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) return;
                WriteAll(fds[1 - i].fd, std::string(buf, size_t(n)));
            }
        }
    }

    uint16_t mPort = 0;
    int mListen = -1;
    std::atomic<bool> mStop{false};
    std::mutex mLock;
    std::vector<std::string> mHellos;
    std::thread mThread;
};

}  // namespace transport_test
