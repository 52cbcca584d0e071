/*
 * Declares the socket layer as free functions over two plain values: an int handle and a
 * SockAddr_tAddress that the caller owns. An address is first filled, by initialising it, parsing
 * text, resolving a host or listing local addresses, and is then handed to bind, connect or a
 * multicast join. Accept and the local and peer queries take an address pointer to fill. Option
 * setters take the new value, and the matching getters answer through an out pointer.
 */
#pragma once

// Socket and address functions of the media side over BSD sockets. Socket
// handles are ints, -1 when closed; functions answer true on success.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

// An IPv4 or IPv6 socket address and its used length (16 or 28).
struct SockAddr_tAddress {
    // Kept beside the union because sizeof cannot stand in for it: the union is 28 bytes even
    // while it holds a 16-byte sockaddr_in.
    uint32_t length;
    // The views overlap where the family lies, so the family can be read through sa before v4 or
    // v6 is chosen.
    union {
        sockaddr sa;
        sockaddr_in v4;
        sockaddr_in6 v6;
    } addr;
};

void SockAddr_Init(SockAddr_tAddress* address, int family);
int SockAddr_GetFamily(const SockAddr_tAddress* address);
unsigned SockAddr_GetPort(const SockAddr_tAddress* address);
bool SockAddr_SetPort(SockAddr_tAddress* address, unsigned port);
bool SockAddr_IsAny(const SockAddr_tAddress* address);
bool SockAddr_IsLoopback(const SockAddr_tAddress* address);
// The mapped form is ::ffff:a.b.c.d, an IPv4 host seen through IPv6; its family is AF_INET6.
bool SockAddr_IsV4Mapped(const SockAddr_tAddress* address);
bool SockAddr_SetLoopback(SockAddr_tAddress* address, int family);
bool SockAddr_SetBroadcast(SockAddr_tAddress* address, int family);
bool SockAddr_IsSameHost(const SockAddr_tAddress* a, const SockAddr_tAddress* b);
bool SockAddr_IsEqual(const SockAddr_tAddress* a, const SockAddr_tAddress* b);
bool SockAddr_ToString(const SockAddr_tAddress* address, char* buffer, size_t size);
// family AF_INET or AF_INET6, or 0 to tell by the text.
bool SockAddr_FromString(const char* text, SockAddr_tAddress* address, int family);
bool SockAddr_GetHostName(const SockAddr_tAddress* address, char* buffer, size_t size);

// Number of addresses taken; with no array or maximum 0 only counts.
int Net_GetHostAddresses(const char* host, SockAddr_tAddress* array, int maximum, int skip, int family);
int Net_GetLocalAddresses(SockAddr_tAddress* array, int maximum, int skip, int family, bool no_loopback);
unsigned Net_GetInterfaceIndex(const SockAddr_tAddress* address);

bool Socket_Startup();
bool Socket_Cleanup();
bool Socket_SetUdpConnReset(int handle, bool on);
bool Socket_Create(int* handle, int family, int type, int protocol);
bool Socket_Close(int* handle);
bool Socket_Bind(int handle, const SockAddr_tAddress* address);
bool Socket_Connect(int handle, const SockAddr_tAddress* address);
bool Socket_Listen(int handle, int backlog);
// Answers an int and not a bool, so a plain truth test does not tell success: -1 also tests as
// true.
int Socket_Accept(int handle, SockAddr_tAddress* address);
bool Socket_GetLocalAddress(int handle, SockAddr_tAddress* address);
bool Socket_GetPeerAddress(int handle, SockAddr_tAddress* address);
bool Socket_GetSendBufferSize(int handle, int* size);
bool Socket_SetSendBufferSize(int handle, int size);
bool Socket_GetRecvBufferSize(int handle, int* size);
bool Socket_SetRecvBufferSize(int handle, int size);
bool Socket_GetLinger(int handle, int* seconds);
bool Socket_SetLinger(int handle, int seconds);
bool Socket_SetBroadcast(int handle, bool on);
// SO_REUSEADDR counts at bind time, so set it before binding.
bool Socket_SetReuseAddress(int handle, bool on);
bool Socket_SetNoDelay(int handle, bool on);
bool Socket_GetNoDelay(int handle, bool* on);
bool Socket_SetNonBlocking(int handle, bool on);
bool Socket_SetV6Only(int handle, bool dual_stack);
bool Socket_SetTOS(int handle, int value);
bool Socket_GetTOS(int handle, int* value);
bool Socket_SetMulticastMembership(int handle, const SockAddr_tAddress* group, bool join, unsigned interface_index);
bool Socket_SetMulticastInterface(int handle, unsigned value);
