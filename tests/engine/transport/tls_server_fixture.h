#pragma once

// An `openssl s_server` on a free loopback port, stopped by its process id.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace transport_test {

// An `openssl s_server` on a free loopback port that sends every line back
// reversed. Its absence fails the test.
class TlsServer {
public:
    bool Start(const std::vector<std::string>& extra) {
        int out[2];
        if (pipe(out) != 0) return false;
        std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-rev", "-naccept", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        int rc = posix_spawnp(&mPid, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            mPid = -1;
            return false;
        }
        // "ACCEPT 127.0.0.1:PORT" once it listens.
        FILE* f = fdopen(out[0], "r");
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            mOutput += line;
            const char* at = std::strstr(line, "ACCEPT ");
            const char* colon = at ? std::strrchr(line, ':') : nullptr;
            if (colon) {
                mPort = uint16_t(std::atoi(colon + 1));
                break;
            }
        }
        mOut = f;
        return mPort != 0;
    }
    ~TlsServer() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
        if (mOut) std::fclose(mOut);
    }
    uint16_t Port() const { return mPort; }
    const std::string& Output() const { return mOutput; }

private:
    pid_t mPid = -1;
    FILE* mOut = nullptr;
    uint16_t mPort = 0;
    std::string mOutput;
};

}  // namespace transport_test
