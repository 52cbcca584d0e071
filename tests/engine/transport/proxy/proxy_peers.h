#pragma once

// Real proxies for tests, each on 127.0.0.1 and a free port, with its files
// in a temporary folder, stopped with its process group: tinyproxy (Basic
// authentication), squid (Basic through its own password helper, kept-alive
// connections) and microsocks (SOCKS5 with user name and password).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/transport/raw_socket.h"
#include "tests/support/listening_port.h"
#include "tests/support/peer_process.h"

extern char** environ;

namespace transport_test {

class SpawnedPeer {
public:
    SpawnedPeer(const SpawnedPeer&) = delete;
    SpawnedPeer& operator=(const SpawnedPeer&) = delete;
    virtual ~SpawnedPeer() {
        Stop();
        if (!mDir.empty()) std::filesystem::remove_all(mDir);
    }
    bool Ready() const { return mReady; }
    uint16_t Port() const { return mPort; }
    const std::string& Dir() const { return mDir; }
    // What the peer wrote, for failure messages.
    virtual std::string Output() const { return ReadFile("peer.out"); }

protected:
    explicit SpawnedPeer(const char* prefix) {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (!mkdtemp(&pattern[0])) return;
        mDir = pattern;
        // Proxies that drop root need to read and write here.
        chmod(mDir.c_str(), 0777);
    }
    // Up to three starts, each on a newly probed port, each given `waitMs`
    // to accept connections.
    void Launch(int waitMs) {
        for (int attempt = 0; attempt < 3 && !mReady; ++attempt) {
            if (attempt > 0) Stop();
            int probe = RawBound(SOCK_STREAM, &mPort);
            close(probe);
            std::vector<std::string> args = Args();
            if (!Spawn(args)) return;
            mReady = WaitListening(waitMs);
        }
    }
    virtual std::vector<std::string> Args() = 0;
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(mDir + "/" + name) << text;
        chmod((mDir + "/" + name).c_str(), 0644);
    }
    void Stop() { mPeer.Stop(3000); }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(mDir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Whether the listener on the port is this peer's own (one of its open
    // sockets is the port's listening socket): another program can take a
    // probed port before the peer binds it.
    bool OwnsPort() const {
        const std::string inode = test_support::ListenerInode(mPort);
        return !inode.empty() && mPeer.pid() > 0 && test_support::HoldsSocket(mPeer.pid(), inode);
    }

    std::string mDir;
    uint16_t mPort = 0;
    PeerProcess mPeer;
    bool mReady = false;

private:
    bool Spawn(std::vector<std::string>& args) {
        PeerProcess::Io io;
        io.output = mDir + "/peer.out";
        io.append = true;
        return mPeer.Start(args, io);
    }
    bool WaitListening(int waitMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < end) {
            if (mPeer.Exited()) return false;
            int fd = RawConnect(mPort);
            if (fd >= 0) close(fd);
            if (fd >= 0 && OwnsPort()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

// tinyproxy asking for Basic credentials; it closes the connection after
// its 407 answer.
class Tinyproxy : public SpawnedPeer {
public:
    Tinyproxy(const std::string& user, const std::string& password) : SpawnedPeer("lc-tinyproxy") {
        mUser = user;
        mPassword = password;
        if (!mDir.empty()) Launch(10000);
    }

private:
    std::vector<std::string> Args() override {
        std::string conf = "User nobody\nGroup nogroup\nPort " + std::to_string(mPort) +
                           "\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nLogLevel Info\nAllow 127.0.0.1\n"
                           "DisableViaHeader Yes\n";
        if (!mUser.empty()) conf += "BasicAuth " + mUser + " " + mPassword + "\n";
        WriteFile("tinyproxy.conf", conf);
        return {"tinyproxy", "-d", "-c", mDir + "/tinyproxy.conf"};
    }
    std::string mUser, mPassword;
};

// squid asking for Basic credentials checked by its password-file helper.
class Squid : public SpawnedPeer {
public:
    Squid(const std::string& user, const std::string& password, int waitMs) : SpawnedPeer("lc-squid") {
        if (mDir.empty()) return;
        std::string cmd = "htpasswd -b -c " + mDir + "/passwd " + user + " " + password + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return;
        chmod((mDir + "/passwd").c_str(), 0644);
        Launch(waitMs);
    }

private:
    std::vector<std::string> Args() override {
        std::string conf = "http_port 127.0.0.1:" + std::to_string(mPort) +
                           "\nvisible_hostname localhost\npid_filename " + mDir + "/squid.pid\ncache_log " + mDir +
                           "/cache.log\naccess_log none\ncache deny all\ncache_mem 8 MB\ncoredump_dir " + mDir +
                           "\nshutdown_lifetime 0 seconds\nauth_param basic program /usr/lib/squid/basic_ncsa_auth " +
                           mDir + "/passwd\nauth_param basic children 2\nauth_param basic realm lc-test\n"
                           "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n"
                           "dns_nameservers 127.0.0.1\n"
                           // Its ICMP helper leaves squid's process group and
                           // can outlive a squid ended by SIGKILL.
                           "pinger_enable off\n";
        WriteFile("squid.conf", conf);
        std::remove((mDir + "/cache.log").c_str());
        return {"squid", "-N", "-f", mDir + "/squid.conf"};
    }

public:
    std::string Output() const override { return SpawnedPeer::Output() + ReadFile("cache.log"); }
};

// microsocks asking for a user name and password.
class Microsocks : public SpawnedPeer {
public:
    Microsocks(const std::string& user, const std::string& password) : SpawnedPeer("lc-microsocks") {
        mUser = user;
        mPassword = password;
        if (!mDir.empty()) Launch(10000);
    }

private:
    std::vector<std::string> Args() override {
        return {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(mPort), "-u", mUser, "-P", mPassword};
    }
    std::string mUser, mPassword;
};

}  // namespace transport_test
