#pragma once

// A STUN server for tests: coturn in STUN-only mode on 127.0.0.1 and a free
// UDP port, in a temporary folder, stopped by its process id.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/stun/stun_message.h"
#include "tests/engine/transport/raw_socket.h"

extern char** environ;

namespace transport_test {

class Coturn {
public:
    Coturn() {
        char pattern[] = "/tmp/lc-coturn-XXXXXX";
        if (!mkdtemp(pattern)) return;
        mDir = pattern;
        // A port probed free can be taken again before the server binds it,
        // and a loaded machine may start it slowly: five tries, each on a new port.
        for (int attempt = 0; attempt < 5 && !mReady; ++attempt) {
            if (attempt > 0) Stop();
            Spawn();
            mReady = mPid > 0 && WaitAnswer();
        }
    }
    ~Coturn() {
        Stop();
        if (!mDir.empty()) std::filesystem::remove_all(mDir);
    }
    bool Ready() const { return mReady; }
    uint16_t Port() const { return mPort; }

private:
    void Spawn() {
        int probe = RawBound(SOCK_DGRAM, &mPort);
        close(probe);
        std::vector<std::string> args = {"turnserver", "-n", "-S", "--no-cli", "--no-tls", "--no-dtls",
                                         "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
                                         "-p", std::to_string(mPort), "--log-file=" + mDir + "/turn.log",
                                         "--pidfile=" + mDir + "/turn.pid", "--db=" + mDir + "/turn.db",
                                         "--no-stdout-log", "--simple-log"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        std::string out = mDir + "/turn.out";
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        if (posix_spawnp(&mPid, "turnserver", &files, nullptr, argv.data(), environ) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    void Stop() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status;
            for (int i = 0; i < 100 && waitpid(mPid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (waitpid(mPid, &status, WNOHANG) == 0) {
                kill(mPid, SIGKILL);
                waitpid(mPid, &status, 0);
            }
            mPid = -1;
        }
    }
    // Sends Binding Requests until one is answered (at most 5 s).
    bool WaitAnswer() {
        uint16_t own;
        int fd = RawBound(SOCK_DGRAM, &own);
        timeval tv{0, 100000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in to = LoopbackSockaddr(mPort);
        bool answered = false;
        for (int i = 0; i < 50 && !answered; ++i) {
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
    pid_t mPid = -1;
    bool mReady = false;
};

}  // namespace transport_test
