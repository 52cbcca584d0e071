/*
 * Supplies both ends of a DTLS test on one machine. Datagrams travel from a UdpPorts receive
 * thread into the channel, and the channel sends its own through the same object. What it reports
 * is stored in a RecordingSink, which the test thread polls with WaitUntil. DtlsServer starts a
 * separate openssl process whose printed output is the only way to learn its state. Peers and the
 * packet filter must be set before UdpPorts::Start, and the ports must be stopped before the
 * channel is destroyed.
 */
#pragma once

// Helpers of the DTLS-SRTP tests: key pairs, UDP ports that feed an engine
// channel from a receive thread, a sink that records what a channel reports,
// and openssl s_server as an independent peer.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/dtls/dtls_keys.h"
#include "engine/transport/dtls/dtls_test_channel.h"
#include "tests/engine/transport/raw_socket.h"
#include "tests/support/peer_process.h"

namespace dtls_test {

using namespace Norvan;

// The constructor reports no error: a failed step leaves the later members empty, so an empty
// fingerprint means that the pair is unusable.
struct KeyPair {
    std::string key, certificate;
    std::vector<uint8_t> fingerprint;  // sha-256
    KeyPair() {
        char buffer[8192];
        uint32_t count = 0;
        if (!Dtls_MakePrivateKey(buffer, sizeof buffer, &count)) return;
        key.assign(buffer, count);
        if (!Dtls_MakeCertificate(3, key.data(), uint32_t(key.size()), buffer, sizeof buffer, &count)) return;
        certificate.assign(buffer, count);
        X509* x = Dtls::ReadCertificate(certificate.data(), uint32_t(certificate.size()));
        uint8_t digest[64];
        if (x && Dtls::CertificateFingerprint(x, "sha-256", digest, sizeof digest, &count))
            fingerprint.assign(digest, digest + count);
        // X509_free accepts null, so this also covers a certificate that could not be read.
        X509_free(x);
    }
    // The result points into this object's strings and copies nothing, so the KeyPair must stay
    // alive and unchanged while the parameters are in use.
    tsDtlsParams Params(int role) const {
        tsDtlsParams p;
        p.role = role;
        p.digest = 3;
        p.certificate = certificate.data();
        p.certificateLength = uint32_t(certificate.size());
        p.key = key.data();
        p.keyLength = uint32_t(key.size());
        return p;
    }
};

// Waits for a condition with a long time limit.
inline bool WaitUntil(std::function<bool()> pred, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the clock, so it runs at least once even with a limit of 0.
    // It is called again about every 5 ms and should be cheap.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Callbacks can come from the receive thread while the test thread reads, so every access takes
// the lock and the list getters return copies.
class RecordingSink : public tiDtlsTestChannelSink {
public:
    // Any event other than EVENT_DTLS_FAILURE is counted as a match.
    void OnEngineNotification(int event, int code, int component) override {
        std::lock_guard<std::mutex> hold(mLock);
        (event == EVENT_DTLS_FAILURE ? failures : matches).push_back({code, component});
    }
    void OnMedia(bool rtcp, const uint8_t* bytes, uint32_t count) override {
        std::lock_guard<std::mutex> hold(mLock);
        // The bytes are copied because the receive loop reuses its buffer for the next datagram.
        media.push_back({rtcp, std::string(reinterpret_cast<const char*>(bytes), count)});
    }
    size_t Matches() {
        std::lock_guard<std::mutex> hold(mLock);
        return matches.size();
    }
    size_t Failures() {
        std::lock_guard<std::mutex> hold(mLock);
        return failures.size();
    }
    std::vector<std::pair<int, int>> FailureList() {
        std::lock_guard<std::mutex> hold(mLock);
        return failures;
    }
    std::vector<std::pair<bool, std::string>> Media() {
        std::lock_guard<std::mutex> hold(mLock);
        return media;
    }

private:
    std::mutex mLock;
    std::vector<std::pair<int, int>> failures, matches;
    std::vector<std::pair<bool, std::string>> media;
};

// The RTP and RTCP ports of a channel on loopback: what the channel sends
// goes to the peer's ports, what arrives is handed to the channel.
class UdpPorts : public tiDtlsTestTransport {
public:
    // Without an RTCP port mFd[1] stays -1, and both components share the RTP socket.
    explicit UdpPorts(bool rtcpPort = true) {
        mFd[0] = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa = transport_test::LoopbackSockaddr(0);
        // Port 0 lets the system pick a free port. bind does not change sa, so the second socket
        // gets a port of its own.
        bind(mFd[0], reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        if (rtcpPort) {
            mFd[1] = socket(AF_INET, SOCK_DGRAM, 0);
            bind(mFd[1], reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        }
    }
    ~UdpPorts() override {
        // The receive thread must have ended before its descriptors are closed.
        Stop();
        for (int fd : mFd)
            if (fd >= 0) close(fd);
    }
    uint16_t Port(int component) const { return transport_test::LocalPort(mFd[component]); }
    void SetPeer(uint16_t rtp, uint16_t rtcp) {
        mPeer[0] = rtp;
        mPeer[1] = rtcp;
    }
    void Start(tDtlsTestChannel* channel) {
        mChannel = channel;
        // Set before the thread starts, or Run could see false and return at once.
        mRunning = true;
        mThread = std::thread([this] { Run(); });
    }
    void Stop() {
        // The exchange lets only one call join. Stopping twice, or without a Start, does nothing.
        if (!mRunning.exchange(false)) return;
        mThread.join();
    }
    // Set before Start: a received datagram it turns down never reaches the channel.
    std::function<bool(int component, const uint8_t* bytes, uint32_t count)> keep;
    bool SendPacket(int component, const uint8_t* bytes, uint32_t count) override {
        // With no RTCP socket, component 1 leaves through mFd[0] and goes to mPeer[0], so RTP and
        // RTCP use one port pair.
        int fd = mFd[component] >= 0 ? mFd[component] : mFd[0];
        sockaddr_in to = transport_test::LoopbackSockaddr(mPeer[mFd[component] >= 0 ? component : 0]);
        return sendto(fd, bytes, count, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == ssize_t(count);
    }

private:
    void Run() {
        pollfd fds[2] = {{mFd[0], POLLIN, 0}, {mFd[1], POLLIN, 0}};
        int n = mFd[1] >= 0 ? 2 : 1;
        uint8_t buffer[9000];
        while (mRunning) {
            // The 20 ms limit bounds how long Stop waits, since the running flag is only checked
            // between polls.
            if (poll(fds, nfds_t(n), 20) <= 0) continue;
            for (int i = 0; i < n; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                ssize_t got = recv(mFd[i], buffer, sizeof buffer, 0);
                if (got <= 0) continue;
                if (keep && !keep(i, buffer, uint32_t(got))) continue;
                if (i == 0)
                    mChannel->OnRtpPacket(buffer, uint32_t(got));
                else
                    mChannel->OnRtcpPacket(buffer, uint32_t(got));
            }
        }
    }

    int mFd[2] = {-1, -1};
    uint16_t mPeer[2] = {0, 0};
    tDtlsTestChannel* mChannel = nullptr;
    std::atomic<bool> mRunning{false};
    std::thread mThread;
};

// openssl s_server -dtls on a free UDP port, stopped with its process group.
class DtlsServer {
public:
    DtlsServer(const std::string& folder, const KeyPair& keys, int attempts = 3) {
        std::string cert = folder + "/server-cert.pem", key = folder + "/server-key.pem";
        std::ofstream(cert) << keys.certificate;
        std::ofstream(key) << keys.key;
        mOutput = folder + "/s_server.out";
        // The port is free only at the moment Launch probes it, and another process may take it
        // before the server binds, hence the further attempts.
        for (int i = 0; i < attempts && !mReady; ++i) Launch(cert, key);
    }
    ~DtlsServer() { Kill(); }
    bool Ready() const { return mReady; }
    uint16_t Port() const { return mPort; }
    std::string Output() {
        std::ifstream in(mOutput);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The hexadecimal text after "Keying material: ", once printed.
    std::string KeyingMaterial() {
        std::string out = Output();
        size_t at = out.find("Keying material: ");
        if (at == std::string::npos) return "";
        size_t end = out.find('\n', at);
        // Without the line end the server may still be writing, so the result stays empty and the
        // caller can ask again.
        if (end == std::string::npos) return "";
        // 17 is the length of "Keying material: ".
        return out.substr(at + 17, end - at - 17);
    }

private:
    void Launch(const std::string& cert, const std::string& key) {
        uint16_t port;
        int probe = transport_test::RawBound(SOCK_DGRAM, &port);
        close(probe);
        int in[2];
        if (pipe(in) != 0) return;
        PeerProcess::Io io;
        io.in_fd = in[0];
        io.output = mOutput;
        // The 60 exported bytes are two 16-byte keys and two 14-byte salts for this SRTP profile,
        // printed as 120 hexadecimal digits. With -naccept 1 the server takes a single connection
        // and then ends.
        const bool started = mServer.Start(
            {"openssl", "s_server", "-dtls", "-port", std::to_string(port), "-cert", cert, "-key", key, "-use_srtp",
             "SRTP_AES128_CM_SHA1_80", "-keymatexport", "EXTRACTOR-dtls_srtp", "-keymatexportlen", "60", "-naccept", "1"},
            io);
        close(in[0]);
        // Holding the write end keeps the server's standard input from reaching its end until Kill
        // closes it.
        mStdin = in[1];
        mPort = port;
        if (!started) {
            Kill();
            return;
        }
        // The wait also ends when the process dies, so a failed start does not use up the full 10
        // seconds. The second check tells the two outcomes apart.
        mReady = WaitUntil([&] { return Output().find("ACCEPT") != std::string::npos || Exited(); }, 10000) && !Exited();
        if (!mReady) Kill();
    }
    bool Exited() { return mServer.Exited(); }
    void Kill() {
        mServer.Stop(2000);
        if (mStdin >= 0) close(mStdin);
        // Kill runs after a failed launch and again in the destructor; resetting the descriptor
        // keeps it from being closed twice.
        mStdin = -1;
    }

    std::string mOutput;
    PeerProcess mServer;
    int mStdin = -1;
    uint16_t mPort = 0;
    bool mReady = false;
};

}  // namespace dtls_test
