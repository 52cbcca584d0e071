#pragma once

// A kamailio registrar on loopback for SIP tests: a config written into a
// temporary folder, free UDP and TCP ports, digest accounts with one shared
// password, and a log of every REGISTER it saw. As a proxy it also
// challenges INVITEs, records its route and relays them to the registered
// contact, and relays in-dialog requests and CANCEL. With TLS it also
// listens for TLS on its own port, with a certificate for 127.0.0.1 from a
// test authority (CaFile()).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/listening_port.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_certificates.h"
#include "tests/support/udp_ports.h"

namespace sip_test {

// A port free for both UDP and TCP on 127.0.0.1, below the ephemeral range.
inline int FreePort() { return test_ports::FreePort(); }

class Kamailio {
public:
    static constexpr const char* kPassword = "secret";

    // qop: the challenge offers qop "auth" when true. A server that cannot
    // bind a port (taken by another socket between the probe and its bind)
    // ends at once; it is started again on other ports.
    // inviteAction: kamailio statements run on a first INVITE before it is
    // relayed (a body rewrite, say).
    explicit Kamailio(bool qop = true, bool proxy = false, bool tls = false, std::string inviteAction = "")
        : inviteAction_(std::move(inviteAction)) {
        char pattern[] = "/tmp/lc-kamailio-XXXXXX";
        dir_ = mkdtemp(pattern);
        if (tls && !test_support::MakeTestCertificates(dir_, "127.0.0.1")) return;
        for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
            if (attempt) Terminate();
            Launch(qop, proxy, tls);
        }
    }
    ~Kamailio() {
        Terminate();
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }

    bool Ready() const { return ready_; }
    int Port() const { return port_; }
    int TlsPort() const { return tlsPort_; }
    std::string CaFile() const { return dir_ + "/ca.pem"; }
    std::string Log() const {
        std::ifstream f(log_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Lines of the log that contain text.
    std::vector<std::string> Lines(const std::string& text) const {
        std::vector<std::string> out;
        std::istringstream in(Log());
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) out.push_back(line.substr(line.find(text)));
        return out;
    }
    // Waits until at least n lines contain text (its log lines may follow its replies).
    std::vector<std::string> WaitLines(const std::string& text, size_t n, int ms = 3000) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::vector<std::string> lines = Lines(text);
        while (lines.size() < n && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lines = Lines(text);
        }
        return lines;
    }
    bool WaitFor(const std::string& text, int ms) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            if (Log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

private:
    void Launch(bool qop, bool proxy, bool tls) {
        port_ = FreePort();
        std::string tlsSetup;
        if (tls) {
            do tlsPort_ = FreePort(); while (tlsPort_ == port_);
            std::ofstream(dir_ + "/tls.cfg") << "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
                                                "require_certificate = no\nprivate_key = " << dir_ << "/server.key\n"
                                                "certificate = " << dir_ << "/server.pem\n";
            tlsSetup = "enable_tls=yes\nlisten=tls:127.0.0.1:" + std::to_string(tlsPort_) + "\n";
        }
        std::ofstream cfg(dir_ + "/kamailio.cfg");
        cfg << "#!KAMAILIO\n"
               "debug=2\nlog_stderror=yes\nmemdbg=5\nmemlog=5\nchildren=1\ntcp_children=1\n"
               "auto_aliases=no\n"
               "listen=udp:127.0.0.1:" << port_ << "\nlisten=tcp:127.0.0.1:" << port_ << "\n" << tlsSetup <<
               "mpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
            << (tls ? "loadmodule \"tls.so\"\nmodparam(\"tls\", \"config\", \"" + dir_ + "/tls.cfg\")\n" : std::string())
            <<
               "loadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"rr.so\"\nloadmodule \"pv.so\"\n"
               "loadmodule \"maxfwd.so\"\nloadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\n"
               "loadmodule \"auth.so\"\nloadmodule \"textops.so\"\nloadmodule \"siputils.so\"\nloadmodule \"xlog.so\"\n"
               "modparam(\"usrloc\", \"db_mode\", 0)\n"
               "modparam(\"registrar\", \"min_expires\", 1)\n"
               "modparam(\"registrar\", \"max_expires\", 3600)\n"
               "request_route {\n"
               "  if (is_method(\"REGISTER\")) {\n"
               "    xlog(\"L_ERR\", \"SEEN REGISTER callid=$ci cseq=$cs expires=$hdr(Expires) proto=$proto\\n\");\n"
               "    if (!pv_www_authenticate(\"$td\", \"" << kPassword << "\", \"0\")) {\n"
               "      www_challenge(\"$td\", \"" << (qop ? 1 : 0) << "\");\n"
               "      exit;\n"
               "    }\n"
               "    if (!save(\"location\")) { sl_reply_error(); }\n"
               "    xlog(\"L_ERR\", \"SAVED callid=$ci expires=$hdr(Expires)\\n\");\n"
               "    exit;\n"
               "  }\n"
            << (proxy ? ProxyRoute(inviteAction_) : std::string())
            << "  sl_send_reply(\"501\", \"Not Implemented\");\n"
               "}\n";
        cfg.close();
        log_ = dir_ + "/kamailio.log";
        PeerProcess::Io io;
        io.output = log_;
        peer_.Start({"/usr/sbin/kamailio", "-f", dir_ + "/kamailio.cfg", "-DD", "-E", "-w", dir_, "-P",
                     dir_ + "/kamailio.pid", "-Y", dir_},
                    io);
        for (int i = 0; i < 200 && !ready_; ++i) {
            ready_ = Listening();
            if (ready_) break;
            if (peer_.Exited()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Ends kamailio and its worker processes.
    void Terminate() { peer_.Stop(5000); }

    // In-dialog requests and CANCEL relayed; INVITEs challenged, recorded and
    // relayed to the registered contact.
    static std::string ProxyRoute(const std::string& inviteAction) {
        return std::string(
"  if (has_totag()) {\n"
                        "    xlog(\"L_ERR\", \"IN-DIALOG $rm cseq=$cs\\n\");\n"
                        "    if (loose_route()) { t_relay(); exit; }\n"
                        "    if (is_method(\"ACK\")) { if (t_check_trans()) { t_relay(); } exit; }\n"
                        "    t_relay();\n    exit;\n  }\n"
                        "  if (is_method(\"CANCEL\")) { if (t_check_trans()) { t_relay(); } exit; }\n"
                        "  if (is_method(\"INVITE\")) {\n"
                        "    if (!pv_proxy_authenticate(\"$fd\", \"" + std::string(kPassword) + "\", \"0\")) {\n"
                        "      xlog(\"L_ERR\", \"CHALLENGED INVITE from $fU\\n\");\n"
                        "      proxy_challenge(\"$fd\", \"1\");\n      exit;\n    }\n"
                        "    consume_credentials();\n    record_route();\n"
                        "    if (!lookup(\"location\")) { sl_send_reply(\"404\", \"Not Found\"); exit; }\n"
                        "    xlog(\"L_ERR\", \"ROUTED INVITE from $fU to $ru\\n\");\n" +
                        (inviteAction.empty() ? std::string() : "    " + inviteAction + "\n") +
                        "    t_relay();\n    exit;\n  }\n");
    }

    // Its own listeners: a port another test's server took answers too.
    bool Listening() const {
        const pid_t group = peer_.pid();
        return Accepts(port_) && test_support::ListenerInGroup(unsigned(port_), group) &&
               (!tlsPort_ || (Accepts(tlsPort_) && test_support::ListenerInGroup(unsigned(tlsPort_), group)));
    }
    static bool Accepts(int port) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        return ok;
    }

    std::string inviteAction_;
    std::string dir_, log_;
    int port_ = 0, tlsPort_ = 0;
    PeerProcess peer_;
    bool ready_ = false;
};

}  // namespace sip_test
