#pragma once

// The transport's string parameters: texts, address lists, integers and
// flags, each with a fixed capacity and default.

#include <string>
#include <vector>

#include "engine/transport/transport_channel.h"

namespace Norvan {

struct tTransportParams {
    enum { kTextCapacity = 1023, kListCapacity = 4095 };

    std::string uniqueString;
    std::string tunnelUrl;
    int tunnelPort = 80;
    int tunnelPacketRate = 700;
    int tunnelBufferSize = 100000;
    bool pingLogTags = false;
    bool pingLogDelays = false;
    bool pingAcceptRtpFromUnknown = false;
    std::string proxyHttpServers;
    std::string proxySocksServers;
    std::string proxyUserName;
    std::string proxyPassword;
    // Proxy detection: the web server named in the HTTP probe, and how long
    // one proxy may take to answer (ms).
    std::string proxyProbeHost = "example.com";
    int proxyProbeTimeout = 3000;
    std::string socketsLocalIps;
    bool socketsLogSending = false;
    bool consoleXml = false;
    bool consoleHex = false;
    std::string consoleFile;
    std::string stunServers;
    std::string tcpRelayServers;
    std::string udpRelayServers;
    bool upnpUse = true;
    // A TLS trust file (PEM) taken besides the system's trusted roots.
    std::string tlsCaFile;
    // The certificate chain and key (PEM) a listening TLS route serves with,
    // and whether its clients must show a certificate that trust accepts.
    std::string tlsCertFile;
    std::string tlsKeyFile;
    bool tlsRequireClientCert = false;

    bool Set(const char* key, const char* value);
    bool Get(const char* key, char* buffer, unsigned long size) const;
};

// Reads "yes/on/ok/true/1" and "no/off/cancel/false/0" (any case).
bool ParseFlag(const char* text, bool& out);

// Entries end at a tab, line feed, blank, ',', ';' or '|'. Each is "host" or
// "host:port" (the default port then applies); hosts are resolved on the
// calling thread; an empty or unresolvable entry gives the zero address.
std::vector<tsSockAddress> ParseAddressList(const std::string& text, unsigned short defaultPort);
// The same with a resolver of one's own (host, address out) -> found.
typedef bool (*tHostResolver)(const char* host, unsigned long& ip);
std::vector<tsSockAddress> ParseAddressList(const std::string& text, unsigned short defaultPort,
                                            tHostResolver resolve);

}  // namespace Norvan
