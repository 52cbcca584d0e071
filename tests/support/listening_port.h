// Whether the TCP listener on a loopback port belongs to a peer the test
// started: another program can take a probed free port before the peer binds
// it, and a probe that connects is then answered by the wrong program.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// The inode of the listening socket on `port` (IPv4), or "".
inline std::string ListenerInode(unsigned port) {
    std::ifstream table("/proc/net/tcp");
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
        if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, suffix) == 0) return node;
    }
    return "";
}

// Whether process `pid` holds the socket with `inode` open.
inline bool HoldsSocket(pid_t pid, const std::string& inode) {
    const std::string want = "socket:[" + inode + "]";
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(fd.path(), linkError).string() == want) return true;
    }
    return false;
}

// The process group of `pid`, or -1. Read with stdio: a process that ends
// between the open and the read fails the read (ESRCH), which a file stream
// turns into an exception.
inline pid_t GroupOf(pid_t pid) {
    std::string text;
    if (FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        char buffer[1024];
        text.assign(buffer, std::fread(buffer, 1, sizeof buffer, stat));
        std::fclose(stat);
    }
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t parent = 0, group = -1;
    rest >> state >> parent >> group;
    return group;
}

// Whether the listener on `port` is held by a process of process group
// `group` (a peer and the workers it forks).
inline bool ListenerInGroup(unsigned port, pid_t group) {
    if (group <= 0) return false;
    const std::string inode = ListenerInode(port);
    if (inode.empty()) return false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stol(name));
        if (GroupOf(pid) == group && HoldsSocket(pid, inode)) return true;
    }
    return false;
}

}  // namespace test_support
