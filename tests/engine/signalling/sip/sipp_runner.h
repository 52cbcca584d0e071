#pragma once

// Runs one sipp scenario against a peer on loopback and answers whether
// sipp saw it through (exit status 0).

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/engine/signalling/sip/kamailio_fixture.h"

namespace sip_test {

// True when /proc/net/<table> has a socket on local port `port`, in the
// given state when one is named (read from /proc, so the check itself takes
// no port).
inline bool ProcNetHasPort(const char* table, int port, const char* state = nullptr) {
    char want[8];
    std::snprintf(want, sizeof want, ":%04X ", unsigned(port) & 0xFFFFu);
    std::ifstream in(std::string("/proc/net/") + table);
    std::string line;
    while (std::getline(in, line)) {
        // "  sl  local_address rem_address   st": "0100007F:9443 00000000:0000 0A"
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t local = line.find_first_not_of(' ', colon + 1);
        if (local == std::string::npos || line.compare(local + 8, 6, want) != 0) continue;
        if (!state || line.compare(local + 28, 2, state) == 0) return true;
    }
    return false;
}

// True once some socket on this machine is bound to UDP port `port`.
inline bool UdpPortBound(int port) { return ProcNetHasPort("udp", port); }

// True once some socket on this machine listens (state 0A) on TCP port `port`.
inline bool TcpPortListening(int port) { return ProcNetHasPort("tcp", port, "0A"); }

inline bool WaitTcpPortListening(int port, int waitMs) {
    for (int waited = 0; waited < waitMs && !TcpPortListening(port); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return TcpPortListening(port);
}

// Waits up to waitMs for a UDP port to be bound.
inline bool WaitUdpPortBound(int port, int waitMs) {
    for (int waited = 0; waited < waitMs; waited += 20) {
        if (UdpPortBound(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return UdpPortBound(port);
}

// scenario: the XML text; target: "127.0.0.1:port". Returns sipp's exit
// status, -1 when it could not be run.
// seconds: sipp's whole run at most (the shell's limit is 5 s more).
inline int RunSipp(const std::string& scenario, const std::string& target, const std::string& extra = "",
                   std::string* output = nullptr, int port = 0, int seconds = 15) {
    char pattern[] = "/tmp/lc-sipp-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/scenario.xml") << scenario;
    std::string cmd = "cd '" + dir + "' && timeout " + std::to_string(seconds + 5) + " sipp " + target +
                      " -sf scenario.xml -m 1 -nostdin -i 127.0.0.1 -p " + std::to_string(port ? port : FreePort()) +
                      " -recv_timeout 4000 -timeout " + std::to_string(seconds) + "s -timeout_error " + extra +
                      " > sipp.out 2>&1; st=$?; cat ./*_screen.log ./*_messages.log >> sipp.out 2>/dev/null; exit $st";
    int status = std::system(cmd.c_str());
    if (output) {
        std::ifstream in(dir + "/sipp.out");
        output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string clean = "rm -rf '" + dir + "'";
    if (std::system(clean.c_str()) != 0) {
    }
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The message and retransmission counts of the nth row (from 1) of sipp's
// screen that starts with the given arrow and name, e.g.
// "----------> BYE"; false when there is no such row.
inline bool SippRowCounts(const std::string& screen, const std::string& row, int nth, unsigned& messages,
                          unsigned& retrans) {
    size_t at = std::string::npos;
    for (int i = 0; i < nth; ++i) {
        at = screen.find(row + " ", at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) return false;
    }
    return std::sscanf(screen.c_str() + at + row.size(), "%u %u", &messages, &retrans) == 2;
}

// How many messages sipp logged (with -trace_msg) whose first line starts
// with `start`, e.g. "SIP/2.0 180".
inline int SippLoggedMessages(const std::string& output, const std::string& start) {
    int count = 0;
    for (size_t at = output.find("\n" + start); at != std::string::npos; at = output.find("\n" + start, at + 1))
        ++count;
    return count;
}

}  // namespace sip_test
