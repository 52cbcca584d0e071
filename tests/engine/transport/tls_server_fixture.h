#pragma once

// An `openssl s_server` on a free loopback port, stopped with its process
// group.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/peer_process.h"

namespace transport_test {

// An `openssl s_server` on a free loopback port for one client. By default
// it sends every line back reversed; scripted, the test reads what the client
// sent (ReadUntil) and writes the answers itself (Write, bytes as given). Its
// absence fails the test.
class TlsServer {
public:
    bool Start(const std::vector<std::string>& extra, bool scripted = false) {
        int out[2], in[2] = {-1, -1};
        if (pipe(out) != 0) return false;
        if (scripted && pipe(in) != 0) {
            close(out[0]);
            close(out[1]);
            return false;
        }
        std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1"};
        if (!scripted) args.push_back("-rev");
        args.insert(args.end(), extra.begin(), extra.end());
        PeerProcess::Io io;
        io.out_fd = out[1];
        if (scripted) io.in_fd = in[0];
        const bool started = mPeer.Start(args, io);
        close(out[1]);
        if (scripted) close(in[0]);
        mOut = out[0];
        mIn = in[1];
        if (!started) return false;
        // "ACCEPT 127.0.0.1:PORT" once it listens.
        if (!ReadUntil("ACCEPT ", 20000)) return false;
        size_t eol;
        while ((eol = mOutput.find('\n', mOutput.find("ACCEPT "))) == std::string::npos)
            if (!ReadSome(20000)) return false;
        size_t colon = mOutput.rfind(':', eol);
        mPort = colon == std::string::npos ? 0 : uint16_t(std::atoi(mOutput.c_str() + colon + 1));
        return mPort != 0;
    }
    ~TlsServer() {
        if (mIn >= 0) close(mIn);
        mPeer.Stop(5000);
        if (mOut >= 0) close(mOut);
    }
    uint16_t Port() const { return mPort; }
    const std::string& Output() const { return mOutput; }

    // Scripted: true once the server's output from `from` on holds `text`.
    bool ReadUntil(const std::string& text, int ms, size_t from = 0) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (mOutput.find(text, from) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(int(left.count()))) return false;
        }
        return true;
    }
    // Scripted: bytes for the client.
    bool Write(const std::string& text) {
        signal(SIGPIPE, SIG_IGN);  // a server that is gone fails the write
        return mIn >= 0 && write(mIn, text.data(), text.size()) == ssize_t(text.size());
    }

private:
    bool ReadSome(int ms) {
        pollfd p{mOut, POLLIN, 0};
        if (mOut < 0 || poll(&p, 1, ms) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(mOut, buffer, sizeof buffer);
        if (n <= 0) return false;
        mOutput.append(buffer, size_t(n));
        return true;
    }

    PeerProcess mPeer;
    int mOut = -1;
    int mIn = -1;
    uint16_t mPort = 0;
    std::string mOutput;
};

}  // namespace transport_test
