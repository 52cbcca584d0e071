#pragma once

// An `openssl s_client` connecting to a loopback port: what it decrypts is
// read with ReadUntil, what the test writes goes out encrypted. Its own
// diagnostics (verification, alerts) land in Diagnostics(). Its absence
// fails the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peer_process.h"

namespace transport_test {

class TlsClient {
public:
    // extra: "-CAfile", "-cert", "-key" ... ; diagnostics: a file for stderr.
    bool Start(uint16_t port, const std::vector<std::string>& extra, const std::string& diagnostics) {
        int out[2], in[2];
        if (pipe(out) != 0) return false;
        if (pipe(in) != 0) {
            close(out[0]);
            close(out[1]);
            return false;
        }
        std::vector<std::string> args = {
            "openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-quiet", "-verify_return_error"};
        args.insert(args.end(), extra.begin(), extra.end());
        PeerProcess::Io io;
        io.out_fd = out[1];
        io.in_fd = in[0];
        io.errors = diagnostics;
        mDiagnostics = diagnostics;
        const bool started = mPeer.Start(args, io);
        close(out[1]);
        close(in[0]);
        mOut = out[0];
        mIn = in[1];
        return started;
    }
    ~TlsClient() {
        if (mIn >= 0) close(mIn);
        mPeer.Stop(5000);
        if (mOut >= 0) close(mOut);
    }
    const std::string& Output() const { return mOutput; }
    std::string Diagnostics() const {
        std::ifstream f(mDiagnostics);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool Write(const std::string& text) {
        signal(SIGPIPE, SIG_IGN);
        return mIn >= 0 && write(mIn, text.data(), text.size()) == ssize_t(text.size());
    }
    bool ReadUntil(const std::string& text, int ms, size_t from = 0) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (mOutput.find(text, from) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ReadSome(int(left.count())) <= 0) return false;
        }
        return true;
    }
    // True once the client has closed its output (its connection ended).
    bool WaitEnded(int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            int r = ReadSome(int(left.count()));
            if (r == 0) return true;
            if (r < 0) return false;
        }
    }

private:
    // 1 read, 0 end of output, -1 nothing in time.
    int ReadSome(int ms) {
        pollfd p{mOut, POLLIN, 0};
        if (mOut < 0 || poll(&p, 1, ms) <= 0) return -1;
        char buffer[4096];
        ssize_t n = read(mOut, buffer, sizeof buffer);
        if (n <= 0) return 0;
        mOutput.append(buffer, size_t(n));
        return 1;
    }

    PeerProcess mPeer;
    int mOut = -1;
    int mIn = -1;
    std::string mDiagnostics;
    std::string mOutput;
};

}  // namespace transport_test
