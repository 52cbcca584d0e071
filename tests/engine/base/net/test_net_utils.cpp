/*
 * Tests the socket address helpers, the address lists and the socket wrappers against the running
 * system, mostly over loopback. Address tests parse a text into a record, change or compare the
 * record and print it back. The TCP test walks through create, bind, listen, connect and accept on
 * one thread, handing the address the system chose for the server to the client. Handles are plain
 * ints with -1 for closed, and creating or closing goes through a pointer so that the handle can
 * be updated. The machine must have an interface "lo" and know the name "localhost".
 */
#include "engine/base/net/net_utils.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace {

// A failed print becomes "(false)", which no address prints as, so the comparison fails with a
// readable text and the unfilled buffer is not read.
std::string text_of(const SockAddr_tAddress& a) {
    char buf[128];
    return SockAddr_ToString(&a, buf, sizeof(buf)) ? std::string(buf) : std::string("(false)");
}

TEST(SockAddr, PrintsAddressesWithPortAndScopeAsTold) {
    SockAddr_tAddress a;
    ASSERT_TRUE(SockAddr_FromString("10.0.0.1", &a, AF_INET));
    EXPECT_EQ("10.0.0.1", text_of(a));
    SockAddr_SetPort(&a, 5004);
    EXPECT_EQ("10.0.0.1:5004", text_of(a));
    SockAddr_SetLoopback(&a, AF_INET6);
    EXPECT_EQ("::1", text_of(a));
    // With a port the IPv6 address gets brackets, because its own colons would otherwise run into
    // the one before the port.
    SockAddr_SetPort(&a, 5004);
    EXPECT_EQ("[::1]:5004", text_of(a));
    // Parsing replaces the whole record, so the port 5004 set above no longer shows.
    ASSERT_TRUE(SockAddr_FromString("fe80::1%lo", &a, 0));
    EXPECT_EQ("fe80::1%lo", text_of(a));
    // "fe80::1%lo" needs 11 bytes with its terminator. Eight are too few, and the call fails
    // instead of cutting the text.
    char small[8];
    EXPECT_FALSE(SockAddr_ToString(&a, small, sizeof(small)));
    SockAddr_tAddress short_record = a;
    short_record.length = 16;
    EXPECT_FALSE(SockAddr_ToString(&short_record, small, sizeof(small)));
}

TEST(SockAddr, ParsesTextsOfBothFamilies) {
    // Interface indexes differ between machines, so the expected scope is looked up at run time.
    unsigned lo = if_nametoindex("lo");
    struct {
        const char* text;
        int family;
        bool ok;
        int want_family;
        unsigned port;
        unsigned scope;
        // The text printed back may differ from the input: leading blanks are dropped, and "[::1]"
        // loses its brackets because it has no port.
        const char* printed;
    } cases[] = {
        {"192.168.1.2:5004", 0, true, AF_INET, 5004, 0, "192.168.1.2:5004"},
        {"  \t192.168.1.2", 0, true, AF_INET, 0, 0, "192.168.1.2"},
        {"192.168.1.2:70000", 0, false, 0, 0, 0, nullptr},
        {"192.168.1.2:65535", 0, true, AF_INET, 65535, 0, "192.168.1.2:65535"},
        {"192.168.1.2:", 0, false, 0, 0, 0, nullptr},
        {"300.1.1.1", 0, false, 0, 0, 0, nullptr},
        {"[fe80::1%lo]:5004", 0, true, AF_INET6, 5004, lo, "[fe80::1%lo]:5004"},
        {"[::1]", 0, true, AF_INET6, 0, 0, "::1"},
        {"2001:db8::5", 0, true, AF_INET6, 0, 0, "2001:db8::5"},
        {"[2001:db8::5]:99999", 0, false, 0, 0, 0, nullptr},
        {"[2001:db8::5", 0, false, 0, 0, 0, nullptr},
        {"[2001:db8::5]x", 0, false, 0, 0, 0, nullptr},
        {"fe80::1%nosuchif0", 0, false, 0, 0, 0, nullptr},
        {"::ffff:10.1.2.3", 0, true, AF_INET6, 0, 0, "::ffff:10.1.2.3"},
        {"10.1.2.3", AF_INET6, false, 0, 0, 0, nullptr},
        {"", 0, false, 0, 0, 0, nullptr},
    };
    for (auto& c : cases) {
        SockAddr_tAddress a;
        ASSERT_EQ(c.ok, SockAddr_FromString(c.text, &a, c.family)) << c.text;
        // Failed rows have a null printed text, which must not reach the string comparison below.
        if (!c.ok) continue;
        EXPECT_EQ(c.want_family, SockAddr_GetFamily(&a)) << c.text;
        EXPECT_EQ(c.port, SockAddr_GetPort(&a)) << c.text;
        // 28 and 16 are the sizes of sockaddr_in6 and sockaddr_in.
        EXPECT_EQ(c.want_family == AF_INET6 ? 28u : 16u, a.length) << c.text;
        if (c.want_family == AF_INET6) {
            EXPECT_EQ(c.scope, a.addr.v6.sin6_scope_id) << c.text;
        }
        EXPECT_EQ(c.printed, text_of(a)) << c.text;
    }
    SockAddr_tAddress a;
    EXPECT_FALSE(SockAddr_FromString(nullptr, &a, 0));
    EXPECT_FALSE(SockAddr_FromString("[::1]:1", nullptr, 0));
}

TEST(SockAddr, ComparisonsAndSpecialAddresses) {
    SockAddr_tAddress a, b;
    SockAddr_FromString("10.0.0.1:1", &a, 0);
    SockAddr_FromString("10.0.0.1:2", &b, 0);
    // The host comparison ignores the port, the full comparison includes it; once both ports are 1
    // the records are equal.
    EXPECT_TRUE(SockAddr_IsSameHost(&a, &b));
    EXPECT_FALSE(SockAddr_IsEqual(&a, &b));
    SockAddr_SetPort(&b, 1);
    EXPECT_TRUE(SockAddr_IsEqual(&a, &b));
    SockAddr_FromString("[::1]:1", &b, 0);
    EXPECT_FALSE(SockAddr_IsSameHost(&a, &b)) << "other family";

    SockAddr_Init(&a, AF_INET);
    EXPECT_TRUE(SockAddr_IsAny(&a));
    SockAddr_Init(&a, AF_INET6);
    EXPECT_TRUE(SockAddr_IsAny(&a));
    EXPECT_TRUE(SockAddr_SetLoopback(&a, AF_INET));
    EXPECT_TRUE(SockAddr_IsLoopback(&a));
    SockAddr_FromString("127.0.0.2", &b, 0);
    EXPECT_FALSE(SockAddr_IsLoopback(&b)) << "only 127.0.0.1";
    EXPECT_TRUE(SockAddr_SetBroadcast(&a, AF_INET));
    EXPECT_EQ("255.255.255.255", text_of(a));
    // IPv6 has no broadcast address, so the request is refused.
    EXPECT_FALSE(SockAddr_SetBroadcast(&a, AF_INET6));
    EXPECT_FALSE(SockAddr_SetLoopback(&a, AF_UNIX));
    // A family without ports reads as port 0 and refuses to have one set.
    SockAddr_Init(&a, AF_UNIX);
    EXPECT_EQ(0u, SockAddr_GetPort(&a));
    EXPECT_FALSE(SockAddr_SetPort(&a, 5));
    // Such an IPv6 address carries an IPv4 address in its last 32 bits.
    SockAddr_FromString("::ffff:1.2.3.4", &a, 0);
    EXPECT_TRUE(SockAddr_IsV4Mapped(&a));
    char name[256];
    SockAddr_SetLoopback(&a, AF_INET);
    EXPECT_TRUE(SockAddr_GetHostName(&a, name, sizeof(name)));
    EXPECT_STREQ("localhost", name);
}

TEST(NetAddresses, HostAndLocalAddressListsSkipAndCount) {
    SockAddr_tAddress all[8];
    // After the array come its capacity, the number of addresses to skip and the family, where 0
    // accepts both.
    int n = Net_GetHostAddresses("localhost", all, 8, 0, AF_INET);
    ASSERT_GE(n, 1);
    EXPECT_TRUE(SockAddr_IsLoopback(&all[0]));
    EXPECT_EQ(n, Net_GetHostAddresses("localhost", nullptr, 0, 0, AF_INET)) << "counting only";
    EXPECT_GE(Net_GetHostAddresses(nullptr, nullptr, 0, 0, 0), 1) << "this machine's own name";
    EXPECT_EQ(0, Net_GetHostAddresses("nonexistent.invalid", all, 8, 0, 0));

    int local = Net_GetLocalAddresses(all, 8, 0, AF_INET, false);
    ASSERT_GE(local, 1);
    bool has_loopback = false;
    // Loopback may stand anywhere in the list, so the flag is gathered over the entries found.
    for (int i = 0; i < local; ++i) has_loopback |= SockAddr_IsLoopback(&all[i]);
    EXPECT_TRUE(has_loopback);
    SockAddr_tAddress second[2];
    // A machine with loopback alone has one IPv4 address and nothing left after skipping it.
    if (local >= 2) {
        EXPECT_EQ(1, Net_GetLocalAddresses(second, 1, 1, AF_INET, false));
        EXPECT_TRUE(SockAddr_IsEqual(&second[0], &all[1])) << "skip 1, maximum 1: the second address";
    }
    // With loopback left out the list may be empty, and the loop then checks nothing.
    int without = Net_GetLocalAddresses(all, 8, 0, AF_INET, true);
    for (int i = 0; i < without; ++i) EXPECT_FALSE(SockAddr_IsLoopback(&all[i]));
    SockAddr_tAddress lo;
    SockAddr_SetLoopback(&lo, AF_INET);
    EXPECT_EQ(if_nametoindex("lo"), Net_GetInterfaceIndex(&lo));
    // This address comes from a block reserved for documentation, so no local interface should
    // carry it. Real indexes start at 1, and 0 means none.
    SockAddr_FromString("203.0.113.77", &lo, 0);
    EXPECT_EQ(0u, Net_GetInterfaceIndex(&lo));
}

TEST(Sockets, TcpOverLoopbackWithOptionsAndClose) {
    EXPECT_TRUE(Socket_Startup());
    // Socket_Create first closes a handle that is open, as the UDP test shows, so both must start
    // at -1 and not uninitialised.
    int server = -1, client = -1;
    ASSERT_TRUE(Socket_Create(&server, AF_INET, SOCK_STREAM, 0));
    SockAddr_tAddress any;
    // The port stays 0, which lets the system pick a free one at bind time; Socket_GetLocalAddress
    // then tells which it was.
    SockAddr_SetLoopback(&any, AF_INET);
    ASSERT_TRUE(Socket_SetReuseAddress(server, true));
    ASSERT_TRUE(Socket_Bind(server, &any));
    ASSERT_TRUE(Socket_Listen(server, 0));  // out of range: 128
    SockAddr_tAddress bound;
    ASSERT_TRUE(Socket_GetLocalAddress(server, &bound));
    ASSERT_NE(0u, SockAddr_GetPort(&bound));

    ASSERT_TRUE(Socket_Create(&client, AF_INET, SOCK_STREAM, 0));
    // The kernel completes the handshake and queues the connection, so connecting returns before
    // the accept below and one thread can play both ends.
    ASSERT_TRUE(Socket_Connect(client, &bound));
    SockAddr_tAddress from;
    int accepted = Socket_Accept(server, &from);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(SockAddr_IsLoopback(&from));
    SockAddr_tAddress peer;
    ASSERT_TRUE(Socket_GetPeerAddress(client, &peer));
    EXPECT_TRUE(SockAddr_IsEqual(&peer, &bound));

    EXPECT_TRUE(Socket_SetNoDelay(client, true));
    bool nodelay = false;
    EXPECT_TRUE(Socket_GetNoDelay(client, &nodelay));
    EXPECT_TRUE(nodelay);
    EXPECT_TRUE(Socket_SetLinger(client, 3));
    int linger = 0;
    EXPECT_TRUE(Socket_GetLinger(client, &linger));
    EXPECT_EQ(3, linger);
    EXPECT_TRUE(Socket_SetLinger(client, 0));
    EXPECT_TRUE(Socket_GetLinger(client, &linger));
    EXPECT_EQ(0, linger);
    // Linux does not let a TCP socket change the two lowest bits, which serve congestion
    // notification. They are 0 in 0xB8, so the value reads back unchanged.
    EXPECT_TRUE(Socket_SetTOS(client, 0xB8));
    int tos = 0;
    EXPECT_TRUE(Socket_GetTOS(client, &tos));
    EXPECT_EQ(0xB8, tos);
    EXPECT_TRUE(Socket_SetSendBufferSize(client, 65536));
    int size = 0;
    EXPECT_TRUE(Socket_GetSendBufferSize(client, &size));
    // Linux doubles the requested size for its own bookkeeping and reports the doubled value,
    // hence "at least".
    EXPECT_GE(size, 65536);
    EXPECT_TRUE(Socket_SetRecvBufferSize(client, 32768));
    EXPECT_TRUE(Socket_GetRecvBufferSize(client, &size));
    EXPECT_GE(size, 32768);
    EXPECT_TRUE(Socket_SetNonBlocking(client, true));
    char byte;
    EXPECT_EQ(-1, recv(client, &byte, 1, 0)) << "non-blocking: nothing to read";

    // The peer goes away: writing must not end the process with a signal.
    EXPECT_TRUE(Socket_Close(&accepted));
    EXPECT_EQ(-1, accepted);
    // The first write can still succeed and draws a reset; later ones fail with EPIPE, which by
    // default raises SIGPIPE and ends the process. One write would therefore prove nothing. The
    // results are ignored because survival is what counts.
    for (int i = 0; i < 50; ++i) (void)write(client, "x", 1);
    SUCCEED() << "still alive after writing to a closed peer";

    EXPECT_TRUE(Socket_Close(&client));
    EXPECT_TRUE(Socket_Close(&client)) << "closed handle";
    EXPECT_TRUE(Socket_Close(&server));
    EXPECT_TRUE(Socket_Cleanup());
}

TEST(Sockets, UdpDualStackMulticastAndBadHandles) {
    int s = -1;
    ASSERT_TRUE(Socket_Create(&s, AF_INET6, SOCK_DGRAM, 0));
    // Must come before the bind, as Linux refuses to change this option on a bound socket.
    EXPECT_TRUE(Socket_SetV6Only(s, true));
    SockAddr_tAddress any;
    SockAddr_Init(&any, AF_INET6);
    ASSERT_TRUE(Socket_Bind(s, &any));
    // On an IPv6 socket the same call sets the traffic class.
    EXPECT_TRUE(Socket_SetTOS(s, 0x28));
    int tclass = 0;
    EXPECT_TRUE(Socket_GetTOS(s, &tclass));
    EXPECT_EQ(0x28, tclass);
    EXPECT_TRUE(Socket_SetUdpConnReset(s, true));
    ASSERT_TRUE(Socket_Create(&s, AF_INET, SOCK_DGRAM, 0)) << "closes the open one first";
    EXPECT_TRUE(Socket_SetBroadcast(s, true));
    SockAddr_tAddress group;
    SockAddr_FromString("239.1.2.3", &group, 0);
    SockAddr_tAddress v4any;
    SockAddr_Init(&v4any, AF_INET);
    ASSERT_TRUE(Socket_Bind(s, &v4any));
    // Joining can fail on a machine without a multicast route, so leaving is tested just after a
    // successful join.
    if (Socket_SetMulticastMembership(s, &group, true, 0)) {
        EXPECT_TRUE(Socket_SetMulticastMembership(s, &group, false, 0));
    }
    SockAddr_tAddress other;
    SockAddr_Init(&other, AF_UNIX);
    EXPECT_FALSE(Socket_SetMulticastMembership(s, &other, true, 0));
    Socket_Close(&s);

    int closed = -1;
    int value = 0;
    bool flag = false;
    SockAddr_tAddress a;
    EXPECT_FALSE(Socket_Bind(closed, &any));
    EXPECT_FALSE(Socket_Connect(closed, &any));
    EXPECT_FALSE(Socket_Listen(closed, 5));
    // Accept returns a handle and not a bool, so its failure value is -1.
    EXPECT_EQ(-1, Socket_Accept(closed, &a));
    EXPECT_FALSE(Socket_GetLocalAddress(closed, &a));
    EXPECT_FALSE(Socket_GetSendBufferSize(closed, &value));
    EXPECT_FALSE(Socket_SetNonBlocking(closed, true));
    EXPECT_FALSE(Socket_GetNoDelay(closed, &flag));
    EXPECT_FALSE(Socket_SetTOS(closed, 1));
    EXPECT_FALSE(Socket_Create(nullptr, AF_INET, SOCK_DGRAM, 0));
    // A null pointer is an error, unlike a pointer to a handle that is already -1, which closes
    // successfully.
    EXPECT_FALSE(Socket_Close(nullptr));
}

}  // namespace
