#pragma once

// A STUN server for tests: coturn in STUN-only mode on 127.0.0.1 and a free
// UDP port, in a temporary folder, stopped with its process group.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/stun/stun_message.h"
#include "tests/engine/transport/raw_socket.h"
#include "tests/support/peer_process.h"

namespace transport_test {

class Coturn {
public:
    Coturn() {
        char pattern[] = "/tmp/lc-coturn-XXXXXX";
        if (!mkdtemp(pattern)) return;
        mDir = pattern;
        // A port probed free can be taken again before the server binds it,
        // and a loaded machine may start it slowly: up to five tries, each on a
        // new port.
        for (int attempt = 0; attempt < 5 && !mReady; ++attempt) {
            if (attempt > 0) Stop();
            Spawn(attempt);
            mReady = mPeer.started() && WaitAnswer();
        }
    }
    ~Coturn() {
        Stop();
        if (!mDir.empty()) std::filesystem::remove_all(mDir);
    }
    bool Ready() const { return mReady; }
    uint16_t Port() const { return mPort; }

private:
    // Files of their own for each try: a server stopped while it started may
    // leave its database locked for the next.
    void Spawn(int attempt) {
        int probe = RawBound(SOCK_DGRAM, &mPort);
        close(probe);
        const std::string stem = mDir + "/turn" + std::to_string(attempt);
        std::vector<std::string> args = {"turnserver", "-n", "-S", "--no-cli", "--no-tls", "--no-dtls",
                                         "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
                                         "-p", std::to_string(mPort), "--log-file=" + stem + ".log",
                                         "--pidfile=" + stem + ".pid", "--db=" + stem + ".db",
                                         "--no-stdout-log", "--simple-log"};
        PeerProcess::Io io;
        io.output = stem + ".out";
        mPeer.Start(args, io);
    }
    void Stop() { mPeer.Stop(2000); }
    // Sends Binding Requests until one is answered: at most 15 s while the
    // server runs (a loaded machine starts it slowly), less when it ended.
    bool WaitAnswer() {
        uint16_t own;
        int fd = RawBound(SOCK_DGRAM, &own);
        timeval tv{0, 100000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in to = LoopbackSockaddr(mPort);
        bool answered = false;
        for (int i = 0; i < 150 && !answered && !(i % 10 == 9 && mPeer.Exited()); ++i) {
            Norvan::Stun::StunMessage m;
            m.SetType(Norvan::Stun::STUN_BINDING_REQUEST);
            m.SetTransactionID(std::string("\x21\x12\xA4\x42", 4) + Norvan::Stun::CreateRandomString(12));
            Norvan::Stun::ByteBuffer b;
            m.Write(&b);
            sendto(fd, b.Data(), b.Length(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            char reply[1500];
            answered = recv(fd, reply, sizeof reply, 0) >= 20;
        }
        close(fd);
        return answered;
    }

    std::string mDir;
    uint16_t mPort = 0;
    PeerProcess mPeer;
    bool mReady = false;
};

}  // namespace transport_test
