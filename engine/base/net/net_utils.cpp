/*
 * Wraps Linux sockets and IPv4 and IPv6 addresses in small functions that report failure by their
 * return value. An address travels as a SockAddr_tAddress, a union of the platform structures plus
 * the length in use; SockAddr_Init sets up that pair, and what comes from the system passes
 * through from_sockaddr, which accepts just the two IP families. The list functions feed their
 * results through address_sink, which applies the skip count and the array limit. Socket functions
 * take plain descriptors, with a negative value meaning no socket, and most option calls go
 * through one pair of integer helpers.
 */
#include "engine/base/net/net_utils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Any family other than IPv6 gets the IPv4 size, so callers that need a real IP address check the
// family themselves.
size_t used_length(int family) { return family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }

// Null reads as AF_UNSPEC, which lets the callers below reject a null address and a foreign family
// with a single test.
int family_of(const SockAddr_tAddress* a) { return a ? a->addr.sa.sa_family : AF_UNSPEC; }

// Copies a platform address into a record; false for other families.
bool from_sockaddr(const sockaddr* sa, socklen_t len, SockAddr_tAddress* out) {
    // The length is checked before the copy, so a short platform address is refused, not read past
    // its end. On failure the record is left as it was.
    if (!sa || !out) return false;
    if (sa->sa_family == AF_INET && len >= socklen_t(sizeof(sockaddr_in))) {
        SockAddr_Init(out, AF_INET);
        std::memcpy(&out->addr.v4, sa, sizeof(sockaddr_in));
        return true;
    }
    if (sa->sa_family == AF_INET6 && len >= socklen_t(sizeof(sockaddr_in6))) {
        SockAddr_Init(out, AF_INET6);
        std::memcpy(&out->addr.v6, sa, sizeof(sockaddr_in6));
        return true;
    }
    return false;
}

bool same_ip(const SockAddr_tAddress* a, const SockAddr_tAddress* b) {
    if (family_of(a) != family_of(b)) return false;
    if (family_of(a) == AF_INET) return a->addr.v4.sin_addr.s_addr == b->addr.v4.sin_addr.s_addr;
    if (family_of(a) == AF_INET6) return std::memcmp(&a->addr.v6.sin6_addr, &b->addr.v6.sin6_addr, 16) == 0;
    return false;
}

// Skip, copy and count of the address lists.
struct address_sink {
    // Null means count only: entries are still skipped and counted, but nothing is stored and the
    // maximum doesn't apply.
    SockAddr_tAddress* array;
    int maximum;
    int skip;
    int taken = 0;
    int seen = 0;

    // False when the array is full.
    bool add(const SockAddr_tAddress& a) {
        // With skip 1, maximum 2 and addresses A, B, C, D: A is passed over, B and C are stored,
        // and D returns false, which ends the caller's loop with taken at 2.
        if (seen++ < skip) return true;
        if (array && maximum > 0) {
            if (taken >= maximum) return false;
            array[taken] = a;
        }
        ++taken;
        return true;
    }
    int finish() {
        // Clears the unused tail, so a caller that walks the whole array meets zeroed records
        // after the last address.
        if (array)
            for (int i = taken; i < maximum; ++i) std::memset(&array[i], 0, sizeof(array[i]));
        return taken;
    }
};

// Stream sockets must not end the process with a broken-pipe signal; this
// platform has no socket option for it, so the signal is ignored while its
// disposition is still the default.
void no_broken_pipe_signal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction old;
        if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    });
}

bool set_int_option(int handle, int level, int name, int value) {
    return handle >= 0 && setsockopt(handle, level, name, &value, sizeof(value)) == 0;
}

bool get_int_option(int handle, int level, int name, int* value) {
    if (handle < 0 || !value) return false;
    // getsockopt reads this as the room available and overwrites it with the size it stored, so it
    // must be set before the call.
    socklen_t len = sizeof(*value);
    return getsockopt(handle, level, name, value, &len) == 0;
}

// Asks the socket itself, so callers needn't remember the family they created it with. A bad
// descriptor gives AF_UNSPEC, which makes the option functions below return false.
int socket_family(int handle) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return AF_UNSPEC;
    return ss.ss_family;
}

}  // namespace

// ---- addresses ------------------------------------------------------------------

void SockAddr_Init(SockAddr_tAddress* address, int family) {
    if (!address) return;
    // Clears the whole record, so port, scope and address start at zero. Set the port after this
    // call, not before.
    std::memset(address, 0, sizeof(*address));
    address->length = uint32_t(used_length(family));
    address->addr.sa.sa_family = sa_family_t(family == AF_INET6 ? AF_INET6 : family);
}

int SockAddr_GetFamily(const SockAddr_tAddress* address) { return family_of(address); }

unsigned SockAddr_GetPort(const SockAddr_tAddress* address) {
    switch (family_of(address)) {
    case AF_INET: return ntohs(address->addr.v4.sin_port);
    case AF_INET6: return ntohs(address->addr.v6.sin6_port);
    default: return 0;
    }
}

bool SockAddr_SetPort(SockAddr_tAddress* address, unsigned port) {
    // Checked before the cast to 16 bits, which would otherwise turn 65537 into port 1.
    if (port > 0xFFFF) return false;
    switch (family_of(address)) {
    case AF_INET: address->addr.v4.sin_port = htons(uint16_t(port)); return true;
    case AF_INET6: address->addr.v6.sin6_port = htons(uint16_t(port)); return true;
    default: return false;
    }
}

bool SockAddr_IsAny(const SockAddr_tAddress* address) {
    if (family_of(address) == AF_INET) return address->addr.v4.sin_addr.s_addr == htonl(INADDR_ANY);
    if (family_of(address) == AF_INET6) return IN6_IS_ADDR_UNSPECIFIED(&address->addr.v6.sin6_addr);
    return false;
}

bool SockAddr_IsLoopback(const SockAddr_tAddress* address) {
    if (family_of(address) == AF_INET) return address->addr.v4.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    if (family_of(address) == AF_INET6) return IN6_IS_ADDR_LOOPBACK(&address->addr.v6.sin6_addr);
    return false;
}

bool SockAddr_IsV4Mapped(const SockAddr_tAddress* address) {
    return family_of(address) == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&address->addr.v6.sin6_addr);
}

bool SockAddr_SetLoopback(SockAddr_tAddress* address, int family) {
    if (!address || (family != AF_INET && family != AF_INET6)) return false;
    SockAddr_Init(address, family);
    if (family == AF_INET)
        address->addr.v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    else
        address->addr.v6.sin6_addr = in6addr_loopback;
    return true;
}

bool SockAddr_SetBroadcast(SockAddr_tAddress* address, int family) {
    // IPv6 has no broadcast address, so that family is refused.
    if (!address || family != AF_INET) return false;
    SockAddr_Init(address, AF_INET);
    address->addr.v4.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return true;
}

bool SockAddr_IsSameHost(const SockAddr_tAddress* a, const SockAddr_tAddress* b) { return a && b && same_ip(a, b); }

bool SockAddr_IsEqual(const SockAddr_tAddress* a, const SockAddr_tAddress* b) {
    if (!a || !b || family_of(a) != family_of(b) || a->length != b->length) return false;
    int f = family_of(a);
    // IP addresses are compared by their fields, since raw bytes would also bring in the padding
    // and the scope. Other families fall through to a byte comparison, limited to the size of the
    // union whatever the length field says.
    if (f == AF_INET || f == AF_INET6) return SockAddr_GetPort(a) == SockAddr_GetPort(b) && same_ip(a, b);
    size_t n = std::min<size_t>(a->length, sizeof(a->addr));
    return std::memcmp(&a->addr, &b->addr, n) == 0;
}

bool SockAddr_ToString(const SockAddr_tAddress* address, char* buffer, size_t size) {
    if (!address || !buffer || !size) return false;
    int f = family_of(address);
    if ((f != AF_INET && f != AF_INET6) || address->length < used_length(f)) return false;
    char ip[INET6_ADDRSTRLEN + IF_NAMESIZE + 2];
    std::string text;
    unsigned port = SockAddr_GetPort(address);
    if (f == AF_INET) {
        if (!inet_ntop(AF_INET, &address->addr.v4.sin_addr, ip, sizeof(ip))) return false;
        text = ip;
        if (port) text += ":" + std::to_string(port);
    } else {
        if (!inet_ntop(AF_INET6, &address->addr.v6.sin6_addr, ip, sizeof(ip))) return false;
        text = ip;
        if (unsigned scope = address->addr.v6.sin6_scope_id) {
            char name[IF_NAMESIZE];
            text += "%";
            // An index with no matching interface on this machine is printed as a number, a form
            // SockAddr_FromString reads back up to 65535.
            text += if_indextoname(scope, name) ? std::string(name) : std::to_string(scope);
        }
        // The brackets keep the port apart from the colons of the address itself.
        if (port) text = "[" + text + "]:" + std::to_string(port);
    }
    if (text.size() + 1 > size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

namespace {

// Digits only, below 65536.
bool parse_port(const char* s, unsigned& port) {
    if (!*s) return false;
    unsigned long v = 0;
    for (; *s; ++s) {
        if (!isdigit((unsigned char)*s)) return false;
        v = v * 10 + unsigned(*s - '0');
        // Testing after each digit keeps the value from overflowing on long input: 65535 passes,
        // while 65536 fails at its last digit.
        if (v > 0xFFFF) return false;
    }
    port = unsigned(v);
    return true;
}

}  // namespace

bool SockAddr_FromString(const char* text, SockAddr_tAddress* address, int family) {
    // The record is written after all parsing has succeeded, so a false return leaves the caller's
    // address intact.
    if (!text || !address) return false;
    while (*text && (unsigned char)*text <= ' ') ++text;
    std::string s(text);
    if (family != AF_INET && family != AF_INET6) {
        size_t colons = 0;
        for (char c : s) colons += c == ':';
        family = (!s.empty() && s[0] == '[') || colons >= 2 ? AF_INET6 : AF_INET;
    }
    unsigned port = 0;
    if (family == AF_INET) {
        size_t colon = s.find(':');
        std::string host = s.substr(0, colon);
        // A colon with nothing after it fails, because parse_port refuses empty text.
        if (colon != std::string::npos && !parse_port(s.c_str() + colon + 1, port)) return false;
        in_addr a;
        if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
        SockAddr_Init(address, AF_INET);
        address->addr.v4.sin_addr = a;
        address->addr.v4.sin_port = htons(uint16_t(port));
        return true;
    }
    bool bracket = !s.empty() && s[0] == '[';
    std::string body = bracket ? s.substr(1) : s;
    std::string rest;
    if (bracket) {
        size_t close = body.find(']');
        if (close == std::string::npos) return false;
        rest = body.substr(close + 1);
        body = body.substr(0, close);
        // After the closing bracket there may be nothing or a colon and a port; "[::1]80" is
        // refused. Without brackets no port is looked for, since "::1:80" is a complete address in
        // itself.
        if (!rest.empty() && (rest[0] != ':' || !parse_port(rest.c_str() + 1, port))) return false;
    }
    unsigned scope = 0;
    // The scope is cut off first because inet_pton doesn't accept it. An interface name is tried
    // before a number: "fe80::1%3" gives scope 3 unless an interface is actually named "3".
    size_t pct = body.find('%');
    if (pct != std::string::npos) {
        std::string name = body.substr(pct + 1);
        body = body.substr(0, pct);
        if (name.empty()) return false;
        scope = if_nametoindex(name.c_str());
        if (!scope && !parse_port(name.c_str(), scope)) return false;  // unknown interface
    }
    in6_addr a;
    if (inet_pton(AF_INET6, body.c_str(), &a) != 1) return false;
    SockAddr_Init(address, AF_INET6);
    address->addr.v6.sin6_addr = a;
    address->addr.v6.sin6_scope_id = scope;
    address->addr.v6.sin6_port = htons(uint16_t(port));
    return true;
}

bool SockAddr_GetHostName(const SockAddr_tAddress* address, char* buffer, size_t size) {
    int f = family_of(address);
    if ((f != AF_INET && f != AF_INET6) || !buffer || !size) return false;
    // NI_NAMEREQD makes an address without a name fail instead of returning its numeric text. The
    // call may wait for a name server.
    return getnameinfo(&address->addr.sa, socklen_t(used_length(f)), buffer, socklen_t(size), nullptr, 0, NI_NAMEREQD) == 0;
}

// ---- names and local addresses ----------------------------------------------------

int Net_GetHostAddresses(const char* host, SockAddr_tAddress* array, int maximum, int skip, int family) {
    char own[256];
    if (!host || !*host) {
        if (gethostname(own, sizeof(own)) != 0) return 0;
        // gethostname need not terminate a name that it had to cut short.
        own[sizeof(own) - 1] = 0;
        host = own;
    }
    addrinfo hints{};
    hints.ai_family = family == AF_INET || family == AF_INET6 ? family : AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address again for each type
    // it supports.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0) return 0;
    // A maximum of zero or less drops the array, so the call just counts the addresses beyond the
    // skipped ones.
    address_sink sink{maximum > 0 ? array : nullptr, maximum, skip};
    for (addrinfo* a = result; a; a = a->ai_next) {
        SockAddr_tAddress rec;
        if (!from_sockaddr(a->ai_addr, a->ai_addrlen, &rec)) continue;
        if (!sink.add(rec)) break;
    }
    freeaddrinfo(result);
    return sink.finish();
}

int Net_GetLocalAddresses(SockAddr_tAddress* array, int maximum, int skip, int family, bool no_loopback) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    address_sink sink{maximum > 0 ? array : nullptr, maximum, skip};
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // Interfaces without an address are listed with a null pointer here.
        if (!i->ifa_addr) continue;
        int f = i->ifa_addr->sa_family;
        if (f != AF_INET && f != AF_INET6) continue;
        // Family 0 lets both IPv4 and IPv6 through.
        if (family && f != family) continue;
        if (no_loopback && (i->ifa_flags & IFF_LOOPBACK)) continue;
        SockAddr_tAddress rec;
        if (!from_sockaddr(i->ifa_addr, socklen_t(used_length(f)), &rec)) continue;
        if (!sink.add(rec)) break;
    }
    freeifaddrs(list);
    return sink.finish();
}

unsigned Net_GetInterfaceIndex(const SockAddr_tAddress* address) {
    int f = family_of(address);
    if (f != AF_INET && f != AF_INET6) return 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    unsigned index = 0;
    // Stops at the first interface that carries the address. Index 0 is no valid interface, so it
    // also serves as the not-found result.
    for (ifaddrs* i = list; i && !index; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != f) continue;
        SockAddr_tAddress rec;
        if (from_sockaddr(i->ifa_addr, socklen_t(used_length(f)), &rec) && same_ip(&rec, address))
            index = if_nametoindex(i->ifa_name);
    }
    freeifaddrs(list);
    return index;
}

// ---- sockets ----------------------------------------------------------------------------

bool Socket_Startup() { return true; }
// POSIX sockets need no library set-up or tear-down per process, so there is nothing to undo.
bool Socket_Cleanup() { return true; }
bool Socket_SetUdpConnReset(int, bool) { return true; }

bool Socket_Create(int* handle, int family, int type, int protocol) {
    if (!handle) return false;
    // The handle is an input too: it must hold -1 or a descriptor the caller owns, because a
    // non-negative value is closed here. If the new socket can't be made, the handle is left
    // negative.
    if (*handle >= 0) Socket_Close(handle);
    // Close-on-exec keeps the descriptor out of programs this process starts.
    int s = socket(family, type | SOCK_CLOEXEC, protocol);
    if (s < 0) return false;
    if (type == SOCK_STREAM) no_broken_pipe_signal();
    *handle = s;
    return true;
}

bool Socket_Close(int* handle) {
    if (!handle) return false;
    // The caller's handle is cleared before the close, so a second call returns true and can't
    // close a descriptor number that has since been given to something else.
    int s = *handle;
    *handle = -1;
    if (s < 0) return true;
    // Ends the connection for other descriptors that share the socket as well, which close alone
    // would not do.
    shutdown(s, SHUT_RDWR);  // not connected is fine
    return close(s) == 0;
}

bool Socket_Bind(int handle, const SockAddr_tAddress* address) {
    // The stored length goes to the kernel as it stands, so the record must come from
    // SockAddr_Init or a function that uses it.
    return handle >= 0 && address && bind(handle, &address->addr.sa, socklen_t(address->length)) == 0;
}

bool Socket_Connect(int handle, const SockAddr_tAddress* address) {
    // On a non-blocking socket a connection still being set up also returns false, with errno at
    // EINPROGRESS.
    return handle >= 0 && address && connect(handle, &address->addr.sa, socklen_t(address->length)) == 0;
}

bool Socket_Listen(int handle, int backlog) {
    // Out-of-range values become 128: both 0 and 500 do, while 5 stays 5.
    if (backlog < 1 || backlog > 128) backlog = 128;
    return handle >= 0 && listen(handle, backlog) == 0;
}

int Socket_Accept(int handle, SockAddr_tAddress* address) {
    if (handle < 0) return -1;
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    int s = accept4(handle, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
    if (s < 0) return -1;
    no_broken_pipe_signal();
    // A peer of another family doesn't fail the accept: the record is zeroed and the new
    // descriptor, which the caller must close, is still returned.
    if (address && !from_sockaddr(reinterpret_cast<sockaddr*>(&ss), len, address)) std::memset(address, 0, sizeof(*address));
    return s;
}

static bool get_address(int handle, SockAddr_tAddress* address, bool peer) {
    if (handle < 0 || !address) return false;
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    int rc = peer ? getpeername(handle, reinterpret_cast<sockaddr*>(&ss), &len)
                  : getsockname(handle, reinterpret_cast<sockaddr*>(&ss), &len);
    return rc == 0 && from_sockaddr(reinterpret_cast<sockaddr*>(&ss), len, address);
}

bool Socket_GetLocalAddress(int handle, SockAddr_tAddress* address) { return get_address(handle, address, false); }
bool Socket_GetPeerAddress(int handle, SockAddr_tAddress* address) { return get_address(handle, address, true); }

bool Socket_GetSendBufferSize(int handle, int* size) { return get_int_option(handle, SOL_SOCKET, SO_SNDBUF, size); }
// Linux doubles the requested size for its own bookkeeping, so 65536 reads back as 131072 unless
// the system limit cuts it.
bool Socket_SetSendBufferSize(int handle, int size) { return set_int_option(handle, SOL_SOCKET, SO_SNDBUF, size); }
bool Socket_GetRecvBufferSize(int handle, int* size) { return get_int_option(handle, SOL_SOCKET, SO_RCVBUF, size); }
bool Socket_SetRecvBufferSize(int handle, int size) { return set_int_option(handle, SOL_SOCKET, SO_RCVBUF, size); }

bool Socket_GetLinger(int handle, int* seconds) {
    if (handle < 0 || !seconds) return false;
    linger l{};
    socklen_t len = sizeof(l);
    if (getsockopt(handle, SOL_SOCKET, SO_LINGER, &l, &len) != 0) return false;
    *seconds = l.l_onoff ? l.l_linger : 0;
    return true;
}

bool Socket_SetLinger(int handle, int seconds) {
    if (handle < 0) return false;
    linger l{};
    // Zero switches lingering off. On with a time of zero would mean something else: close would
    // drop unsent data and reset the connection.
    l.l_onoff = seconds > 0;
    l.l_linger = seconds > 0 ? seconds : 0;
    return setsockopt(handle, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) == 0;
}

bool Socket_SetBroadcast(int handle, bool on) { return set_int_option(handle, SOL_SOCKET, SO_BROADCAST, on); }
bool Socket_SetReuseAddress(int handle, bool on) { return set_int_option(handle, SOL_SOCKET, SO_REUSEADDR, on); }
bool Socket_SetNoDelay(int handle, bool on) { return set_int_option(handle, IPPROTO_TCP, TCP_NODELAY, on); }

bool Socket_GetNoDelay(int handle, bool* on) {
    int v = 0;
    if (!on || !get_int_option(handle, IPPROTO_TCP, TCP_NODELAY, &v)) return false;
    *on = v != 0;
    return true;
}

bool Socket_SetNonBlocking(int handle, bool on) {
    if (handle < 0) return false;
    // The current flags are read first so that the other status flags survive the change.
    int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0) return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(handle, F_SETFL, flags) == 0;
}

// The kernel option has the opposite sense: dual_stack true writes 0, which lets an IPv6 socket
// carry IPv4 traffic as well. Linux refuses the change once the socket is bound, so call this
// before Socket_Bind.
bool Socket_SetV6Only(int handle, bool dual_stack) { return set_int_option(handle, IPPROTO_IPV6, IPV6_V6ONLY, !dual_stack); }

bool Socket_SetTOS(int handle, int value) {
    // IPv4 and IPv6 keep this value under different options, so the socket's own family picks the
    // level and name.
    int f = socket_family(handle);
    if (f == AF_INET) return set_int_option(handle, IPPROTO_IP, IP_TOS, value);
    if (f == AF_INET6) return set_int_option(handle, IPPROTO_IPV6, IPV6_TCLASS, value);
    return false;
}

bool Socket_GetTOS(int handle, int* value) {
    int f = socket_family(handle);
    if (f == AF_INET) return get_int_option(handle, IPPROTO_IP, IP_TOS, value);
    if (f == AF_INET6) return get_int_option(handle, IPPROTO_IPV6, IPV6_TCLASS, value);
    return false;
}

bool Socket_SetMulticastMembership(int handle, const SockAddr_tAddress* group, bool join, unsigned interface_index) {
    if (handle < 0) return false;
    // The group's family picks the request, and a null group matches neither and returns false.
    // The interface index goes into the IPv6 request; for IPv4 the system chooses the interface.
    if (family_of(group) == AF_INET6) {
        ipv6_mreq m{};
        m.ipv6mr_multiaddr = group->addr.v6.sin6_addr;
        m.ipv6mr_interface = interface_index;
        return setsockopt(handle, IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, &m, sizeof(m)) == 0;
    }
    if (family_of(group) == AF_INET) {
        ip_mreq m{};
        m.imr_multiaddr = group->addr.v4.sin_addr;
        m.imr_interface.s_addr = htonl(INADDR_ANY);
        return setsockopt(handle, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &m, sizeof(m)) == 0;
    }
    return false;
}

bool Socket_SetMulticastInterface(int handle, unsigned value) {
    int f = socket_family(handle);
    if (f == AF_INET6) return setsockopt(handle, IPPROTO_IPV6, IPV6_MULTICAST_IF, &value, sizeof(value)) == 0;
    if (f == AF_INET) {
        // ip_mreqn has a field for an interface index, where the older ip_mreq takes an interface
        // address. This way the value means an index for both families.
        ip_mreqn m{};
        m.imr_ifindex = int(value);
        return setsockopt(handle, IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof(m)) == 0;
    }
    return false;
}
