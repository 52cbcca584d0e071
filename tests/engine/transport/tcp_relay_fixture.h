#pragma once

// A TCP relay between two loopback peers that forwards each read in pieces
// of random sizes, each written on its own, so stream reads on the far side
// end at arbitrary points. Closing either side closes the other.

#include <netinet/tcp.h>
#include <poll.h>

#include <atomic>
#include <random>
#include <thread>

#include "tests/engine/transport/raw_socket.h"

namespace transport_test {

class SplittingRelay {
public:
    // Listens on a free port; relays the first connection to `target`.
    explicit SplittingRelay(uint16_t target, unsigned seed = 1) : mTarget(target), mRandom(seed) {
        mListen = RawBound(SOCK_STREAM, &mPort);
        mThread = std::thread([this] { Run(); });
    }
    ~SplittingRelay() {
        mStop = true;
        mThread.join();
        close(mListen);
    }
    uint16_t Port() const { return mPort; }
    // Port of the relay's connection to the target, as the target sees it.
    uint16_t UpstreamPort() const { return mUpstreamPort.load(); }

private:
    void Run() {
        pollfd lp{mListen, POLLIN, 0};
        while (!mStop && poll(&lp, 1, 50) <= 0) {
        }
        if (mStop) return;
        int a = accept(mListen, nullptr, nullptr);
        int b = RawConnect(mTarget);
        if (a < 0 || b < 0) return;
        mUpstreamPort = LocalPort(b);
        int one = 1;
        setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buf[65536];
        while (!mStop) {
            if (poll(fds, 2, 50) <= 0) continue;
            bool done = false;
            for (int i = 0; i < 2 && !done; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    done = true;
                    break;
                }
                Forward(fds[1 - i].fd, buf, size_t(n));
            }
            if (done) break;
        }
        close(a);
        close(b);
    }
    void Forward(int fd, const char* data, size_t n) {
        size_t done = 0;
        while (done < n) {
            size_t piece = std::uniform_int_distribution<size_t>(1, 3000)(mRandom);
            if (piece > n - done) piece = n - done;
            size_t sent = 0;
            while (sent < piece) {
                ssize_t w = send(fd, data + done + sent, piece - sent, MSG_NOSIGNAL);
                if (w <= 0) return;
                sent += size_t(w);
            }
            done += piece;
            if (std::uniform_int_distribution<int>(0, 7)(mRandom) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    uint16_t mTarget;
    uint16_t mPort = 0;
    int mListen = -1;
    std::atomic<uint16_t> mUpstreamPort{0};
    std::atomic<bool> mStop{false};
    std::mt19937 mRandom;
    std::thread mThread;
};

}  // namespace transport_test
