#pragma once
// tshark capturing the SIP of a few UDP ports on loopback into a file, and
// the BYE requests in it counted per hop (source port to destination port).

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/peer_process.h"

namespace sip_interop {

class SipCapture {
public:
    // more: a further capture filter term, or'ed with the ports.
    SipCapture(const std::string& dir, const std::vector<int>& ports, const std::string& more = std::string())
        : path_(dir + "/sip.pcap"), log_(dir + "/tshark.log") {
        std::string filter;
        for (int p : ports) filter += (filter.empty() ? "udp port " : " or udp port ") + std::to_string(p);
        // The ports are read as SIP whatever protocol tshark gives them, and
        // any other UDP is tried as SIP before its port's protocol.
        reading_ = " -o udp.try_heuristic_first:TRUE --enable-heuristic sip_udp";
        for (int p : ports) reading_ += " -d udp.port==" + std::to_string(p) + ",sip";
        if (!more.empty()) filter += (filter.empty() ? "" : " or ") + more;
        PeerProcess::Io io;
        io.output = log_;
        started_ = peer_.Start({"tshark", "-n", "-q", "-i", "lo", "-f", filter, "-w", path_}, io);
    }
    ~SipCapture() { Stop(); }

    // Whether tshark has started capturing.
    bool Started() {
        if (!started_) return false;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
            if (Log().find("Capturing on") != std::string::npos) {
                // The line comes a little before the first packet is taken.
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                return true;
            }
            if (peer_.Exited()) return false;
        }
        return false;
    }
    // Ends the capture, its last packets written.
    void Stop() {
        if (!peer_.started()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        peer_.Signal(SIGINT);
        for (int waited = 0; waited < 5000 && !peer_.Exited(); waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        peer_.Stop(1000);
    }
    std::string Log() const {
        std::ifstream f(log_);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // BYE requests in the capture: how many went from each source port to
    // each destination port. Empty when the file cannot be read.
    std::map<std::pair<int, int>, int> Byes() const {
        std::map<std::pair<int, int>, int> hops;
        std::string cmd = "tshark -n -r '" + path_ +
                          "'" + reading_ + " -Y 'sip.Method == \"BYE\"' -T fields -e udp.srcport -e udp.dstport 2>&1";
        FILE* out = popen(cmd.c_str(), "r");
        if (!out) return hops;
        char line[256];
        while (std::fgets(line, sizeof line, out)) {
            int from = 0, to = 0;
            if (std::sscanf(line, "%d %d", &from, &to) == 2) ++hops[{from, to}];
        }
        pclose(out);
        return hops;
    }

    // Rows of the capture's frames that pass the display filter, the given
    // fields separated by tabs (tshark -T fields).
    std::vector<std::string> Fields(const std::string& displayFilter, const std::vector<std::string>& fields) const {
        std::vector<std::string> rows;
        std::string cmd = "tshark -n -r '" + path_ + "'" + reading_ + " -Y '" + displayFilter + "' -T fields";
        for (const auto& f : fields) cmd += " -e " + f;
        cmd += " 2>/dev/null";
        FILE* out = popen(cmd.c_str(), "r");
        if (!out) return rows;
        char line[4096];
        while (std::fgets(line, sizeof line, out)) {
            std::string row = line;
            while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.pop_back();
            rows.push_back(row);
        }
        pclose(out);
        return rows;
    }

private:
    std::string path_, log_;
    std::string reading_;  // tshark's options for reading the capture
    PeerProcess peer_;
    bool started_ = false;
};

}  // namespace sip_interop
