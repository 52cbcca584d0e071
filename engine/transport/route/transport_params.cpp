/*
 * Maps parameter names to the fields of tTransportParams and turns address-list texts into socket
 * addresses. One table ties a key to a kind and a member pointer; Set and Get find the row, switch
 * on the kind and go through that pointer, so a new parameter of a known kind needs just a field
 * and a row. Lists are stored as plain text and parsed when ParseAddressList is called. Nothing
 * here locks, so callers must keep a Set from overlapping other use of the same object.
 */
#include "engine/transport/route/transport_params.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/base/net/host_resolver.h"

namespace Norvan {

namespace {

// Texts and lists are both strings and differ only in the length that Set accepts.
enum tKind { kText, kList, kInt, kFlag };

// One of the three member pointers is set in each row and must fit the kind, because Set and Get
// use it without a null check.
struct tParamInfo {
    const char* key;
    tKind kind;
    std::string tTransportParams::*text;
    int tTransportParams::*number;
    bool tTransportParams::*flag;
};

const tParamInfo kParams[] = {
    {"uniqueString", kText, &tTransportParams::uniqueString, nullptr, nullptr},
    {"tunnel.url", kText, &tTransportParams::tunnelUrl, nullptr, nullptr},
    {"tunnel.port", kInt, nullptr, &tTransportParams::tunnelPort, nullptr},
    {"tunnel.packetRate", kInt, nullptr, &tTransportParams::tunnelPacketRate, nullptr},
    {"tunnel.bufferSize", kInt, nullptr, &tTransportParams::tunnelBufferSize, nullptr},
    {"ping.logTags", kFlag, nullptr, nullptr, &tTransportParams::pingLogTags},
    {"ping.logDelays", kFlag, nullptr, nullptr, &tTransportParams::pingLogDelays},
    {"ping.acceptRtpFromUnknown", kFlag, nullptr, nullptr, &tTransportParams::pingAcceptRtpFromUnknown},
    {"proxy.http.servers", kList, &tTransportParams::proxyHttpServers, nullptr, nullptr},
    {"proxy.socks.servers", kList, &tTransportParams::proxySocksServers, nullptr, nullptr},
    {"proxy.username", kText, &tTransportParams::proxyUserName, nullptr, nullptr},
    {"proxy.password", kText, &tTransportParams::proxyPassword, nullptr, nullptr},
    {"proxy.probeHost", kText, &tTransportParams::proxyProbeHost, nullptr, nullptr},
    {"proxy.probeTimeout", kInt, nullptr, &tTransportParams::proxyProbeTimeout, nullptr},
    {"sockets.localIps", kList, &tTransportParams::socketsLocalIps, nullptr, nullptr},
    {"sockets.logSending", kFlag, nullptr, nullptr, &tTransportParams::socketsLogSending},
    {"console.xml", kFlag, nullptr, nullptr, &tTransportParams::consoleXml},
    {"console.hex", kFlag, nullptr, nullptr, &tTransportParams::consoleHex},
    {"console.file", kText, &tTransportParams::consoleFile, nullptr, nullptr},
    {"stun.servers", kList, &tTransportParams::stunServers, nullptr, nullptr},
    {"tcprelay.servers", kList, &tTransportParams::tcpRelayServers, nullptr, nullptr},
    {"udprelay.servers", kList, &tTransportParams::udpRelayServers, nullptr, nullptr},
    {"upnp.use", kFlag, nullptr, nullptr, &tTransportParams::upnpUse},
    {"tls.caFile", kText, &tTransportParams::tlsCaFile, nullptr, nullptr},
    {"tls.certFile", kText, &tTransportParams::tlsCertFile, nullptr, nullptr},
    {"tls.keyFile", kText, &tTransportParams::tlsKeyFile, nullptr, nullptr},
    {"tls.requireClientCert", kFlag, nullptr, nullptr, &tTransportParams::tlsRequireClientCert},
};

// Keys are matched with their case, unlike the words of a flag.
const tParamInfo* Find(const char* key) {
    for (const tParamInfo& p : kParams)
        if (std::strcmp(p.key, key) == 0) return &p;
    return nullptr;
}

bool IsSeparator(char c) {
    return c == '\t' || c == '\n' || c == ' ' || c == ',' || c == ';' || c == '|';
}

// The first colon splits host from port and overrides the default even without digits: "host:"
// gives port 0, and so does "host:70000", being past 65535.
tsSockAddress ParseEntry(const std::string& entry, unsigned short defaultPort, tHostResolver resolve) {
    size_t start = 0;
    while (start < entry.size() && (entry[start] == ' ' || entry[start] == '\t')) ++start;
    std::string body = entry.substr(start);
    if (body.empty()) return tsSockAddress();
    std::string host = body;
    unsigned port = defaultPort;
    size_t colon = body.find(':');
    if (colon != std::string::npos) {
        host = body.substr(0, colon);
        port = unsigned(std::strtoul(body.c_str() + colon + 1, nullptr, 10));
        if (port > 65535) port = 0;
    }
    unsigned long ip = 0;
    // An entry such as ":80" has no host and never reaches the resolver.
    if (host.empty() || !resolve(host.c_str(), ip)) return tsSockAddress();
    return tsSockAddress(uint32_t(ip), uint16_t(port));
}

}  // namespace

bool ParseFlag(const char* text, bool& out) {
    static const char* yes[] = {"yes", "on", "ok", "true", "1"};
    static const char* no[] = {"no", "off", "cancel", "false", "0"};
    // The comma expression stores the flag and then returns true, so a stored false still counts
    // as a successful read. An unknown word leaves out untouched.
    for (const char* w : yes)
        if (strcasecmp(text, w) == 0) return out = true, true;
    for (const char* w : no)
        if (strcasecmp(text, w) == 0) return out = false, true;
    return false;
}

// A refused key or value leaves the old setting in place.
bool tTransportParams::Set(const char* key, const char* value) {
    if (!key || !value || !*key) return false;
    const tParamInfo* p = Find(key);
    if (!p) return false;
    switch (p->kind) {
        case kText:
        case kList: {
            size_t capacity = p->kind == kText ? kTextCapacity : kListCapacity;
            // The capacity leaves out the closing null: 1023 characters fit a text, 1024 do not.
            if (std::strlen(value) > capacity) return false;
            this->*(p->text) = value;
            return true;
        }
        case kInt:
            // Reads the leading digits: "12ab" stores 12, and a text without digits stores 0.
            this->*(p->number) = std::atoi(value);
            return true;
        case kFlag: {
            bool flag;
            // Parsed into a local first, so an unknown word can't disturb the field.
            if (!ParseFlag(value, flag)) return false;
            this->*(p->flag) = flag;
            return true;
        }
    }
    return false;
}

// Never cuts a value short: when the buffer is too small it is left untouched and the result is
// false.
bool tTransportParams::Get(const char* key, char* buffer, unsigned long size) const {
    if (!key || !*key || !buffer || size == 0) return false;
    // This key can be set but not read back.
    if (std::strcmp(key, "ping.acceptRtpFromUnknown") == 0) return false;
    const tParamInfo* p = Find(key);
    if (!p) return false;
    switch (p->kind) {
        case kText:
        case kList: {
            const std::string& v = this->*(p->text);
            // The closing null counts too: a value of 4 characters needs a size of 5.
            if (v.size() + 1 > size) return false;
            std::memcpy(buffer, v.c_str(), v.size() + 1);
            return true;
        }
        case kInt:
            // The longest 32-bit integer, -2147483648, takes 12 bytes with its null. A smaller
            // buffer is refused even if the number at hand would fit.
            if (size < 16) return false;
            std::snprintf(buffer, size, "%d", this->*(p->number));
            return true;
        case kFlag: {
            const char* word = (this->*(p->flag)) ? "yes" : "no";
            if (std::strlen(word) + 1 > size) return false;
            std::strcpy(buffer, word);
            return true;
        }
    }
    return false;
}

std::vector<tsSockAddress> ParseAddressList(const std::string& text, unsigned short defaultPort) {
    // Capturing nothing, the lambda converts to the plain function pointer that tHostResolver is.
    return ParseAddressList(text, defaultPort, [](const char* host, unsigned long& ip) {
        return ResolveHostName(host, ip);
    });
}

std::vector<tsSockAddress> ParseAddressList(const std::string& text, unsigned short defaultPort,
                                            tHostResolver resolve) {
    std::vector<tsSockAddress> out;
    std::string entry;
    for (char c : text) {
        if (IsSeparator(c)) {
            // Each separator closes an entry, even an empty one: "a, b" gives a, the zero address
            // and b. Callers must expect zero addresses among the results.
            out.push_back(ParseEntry(entry, defaultPort, resolve));
            entry.clear();
        } else {
            entry += c;
        }
    }
    // The last entry has no separator after it. An empty text therefore gives one zero address,
    // not an empty list.
    out.push_back(ParseEntry(entry, defaultPort, resolve));
    return out;
}

}  // namespace Norvan
