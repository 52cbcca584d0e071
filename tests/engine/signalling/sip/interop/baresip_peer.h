#pragma once

// baresip, a softphone from Debian, as a test's peer: its configuration in
// a temporary folder, registered at a registrar on loopback, answering by
// itself, its microphone a sine tone (ausine) and no sound card; what it
// decodes is kept in WAVE files (sndfile). Commands go to its ctrl_tcp
// socket as netstrings.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/signalling/sip/interop/rtp_tone_peer.h"
#include "tests/engine/signalling/sip/kamailio_fixture.h"
#include "tests/support/peer_process.h"

namespace sip_interop {

class Baresip {
public:
    // Without registrar: baresip's certificate (a PEM file holding the
    // certificate and its key), shown as client certificate too, and the
    // authority it trusts.
    struct Tls {
        std::string certificate;
        std::string caFile;
    };
    Baresip(const std::string& user, int toneHz, const Tls& tls) {
        char pattern[] = "/tmp/lc-baresip-XXXXXX";
        dir_ = mkdtemp(pattern);
        tls_ = tls;
        direct_ = true;
        for (int attempt = 0; attempt < 4 && !ready_; ++attempt) Launch(user, 0, toneHz, std::string());
    }
    // codecs: baresip's audio_codecs of the account ("PCMA/8000/1"), empty for
    // its default list; extra: more account parameters (";mediaenc=srtp-mand").
    Baresip(const std::string& user, int registrarPort, int toneHz, const std::string& codecs = std::string(),
            const std::string& extra = std::string()) {
        char pattern[] = "/tmp/lc-baresip-XXXXXX";
        dir_ = mkdtemp(pattern);
        // It also opens TCP and TLS on the next port; a port taken meanwhile
        // ends it at once, and it is started again on others.
        for (int attempt = 0; attempt < 4 && !ready_; ++attempt) Launch(user, registrarPort, toneHz, (codecs.empty() ? std::string() : ";audio_codecs=" + codecs) + extra);
    }
    ~Baresip() {
        if (ready_) Command("quit");
        peer_.Stop(3000);
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    bool Ready() const { return ready_; }
    std::string Dir() const { return dir_; }
    int SipPort() const { return sipPort_; }

    // One command of its menu ("dial", "hangup", "hold" ...); the reply's text.
    std::string Command(const std::string& command, const std::string& params = std::string()) {
        int s = Connect();
        if (s < 0) return std::string();
        std::string json = "{\"command\":\"" + command + "\",\"params\":\"" + params + "\",\"token\":\"t\"}";
        std::string net = std::to_string(json.size()) + ":" + json + ",";
        std::string reply;
        if (send(s, net.data(), net.size(), MSG_NOSIGNAL) == ssize_t(net.size())) {
            timeval tv{3, 0};
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char buffer[4096];
            // The response, not the events it may send first.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (reply.find("\"response\":true") == std::string::npos && std::chrono::steady_clock::now() < until) {
                ssize_t n = recv(s, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                reply.append(buffer, size_t(n));
            }
        }
        close(s);
        return reply;
    }

    std::string Log() const {
        std::ifstream f(log_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool WaitFor(const std::string& text, int ms) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            if (Log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    // The WAVE files sndfile wrote of what baresip decoded.
    std::vector<std::string> DecodedFiles() const {
        std::vector<std::string> out;
        std::string cmd = "ls '" + dir_ + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return out;
        char line[512];
        while (fgets(line, sizeof line, p)) {
            std::string name(line);
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
            if (name.find("-dec.wav") != std::string::npos) out.push_back(dir_ + "/" + name);
        }
        pclose(p);
        return out;
    }

private:
    void Launch(const std::string& user, int registrarPort, int toneHz, const std::string& params) {
        peer_.Stop(3000);
        sipPort_ = sip_test::FreePort();
        do ctrlPort_ = sip_test::FreePort(); while (ctrlPort_ == sipPort_ || ctrlPort_ == sipPort_ + 1);
        int rtp = 20000 + 2 * (getpid() % 4000);
        std::ofstream(dir_ + "/config")
            << "poll_method epoll\n"
               "sip_listen 127.0.0.1:" << sipPort_ << "\n"
               "sip_transports udp\n"
               "audio_source ausine," << toneHz << "\n"
               "audio_player aubridge,nowhere\n"
               "audio_alert aubridge,nowhere\n"
               "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 1\n"
               "rtp_ports " << rtp << "-" << rtp + 400 << "\n"
               "module_path /usr/lib/baresip/modules\n"
               "module g711.so\nmodule g722.so\nmodule opus.so\n"
               "module ausine.so\nmodule aubridge.so\nmodule sndfile.so\nmodule srtp.so\nmodule dtls_srtp.so\n"
               "snd_path " << dir_ << "\n"
               "module_app account.so\nmodule_app menu.so\nmodule_app ctrl_tcp.so\n"
               "ctrl_tcp_listen 127.0.0.1:" << ctrlPort_ << "\n";
        if (direct_) {
            std::ofstream(dir_ + "/config", std::ios::app)
                << "sip_certificate " << tls_.certificate << "\nsip_cafile " << tls_.caFile << "\n";
            std::ofstream(dir_ + "/accounts") << "<sip:" << user << "@127.0.0.1>;regint=0;answermode=auto\n";
        } else {
            std::ofstream(dir_ + "/accounts")
                << "<sip:" << user << "@127.0.0.1:" << registrarPort << ">;auth_pass=" << sip_test::Kamailio::kPassword
                << ";answermode=auto;regint=60" << params << "\n";
        }
        log_ = dir_ + "/baresip.log";
        PeerProcess::Io io;
        io.output = log_;
        started_ = peer_.Start({"/usr/bin/baresip", "-f", dir_, "-n", "127.0.0.1"}, io);
        ready_ = false;
        for (int i = 0; i < 200 && started_ && !ready_; ++i) {
            ready_ = Connect() >= 0;
            if (ready_) break;
            if (peer_.Exited()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    int Connect() const {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(ctrlPort_));
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(s);
            return -1;
        }
        return s;
    }

    std::string dir_, log_;
    Tls tls_;
    bool direct_ = false;
    int sipPort_ = 0, ctrlPort_ = 0;
    PeerProcess peer_;
    bool started_ = false, ready_ = false;
};

// After a call: what baresip decoded holds the tone of hz (its first 200 ms,
// the decoder's start, left out).
inline void ExpectBaresipHeard(const Baresip& carol, int hz) {
    std::vector<std::string> files;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((files = carol.DecodedFiles()).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(files.empty()) << carol.Log();
    int rate = 8000;
    std::vector<int16_t> heard;
    for (auto until2 = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         heard.size() < 8000 && std::chrono::steady_clock::now() < until2;
         std::this_thread::sleep_for(std::chrono::milliseconds(100)))
        heard = ReadWave(files.front(), &rate);
    ASSERT_GT(heard.size(), size_t(rate)) << files.front();
    heard.erase(heard.begin(), heard.begin() + rate / 5);
    EXPECT_TRUE(HasTone(heard, hz, rate)) << heard.size() << " samples at " << rate;
}

}  // namespace sip_interop
