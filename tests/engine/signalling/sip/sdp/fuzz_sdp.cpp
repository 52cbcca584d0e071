// Parses a session description, prints it back, and reads it as a peer's
// offer to answer it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/signalling/sip/offer/sip_sdp_negotiator.h"
#include "engine/signalling/sip/sdp/sdp.h"

using namespace Norvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The copy is exactly as long as the input and gets no terminating zero, so the parser has to
    // go by the length alone.
    std::vector<char> copy(data, data + size);
    tNorvanSdp_session* s = nullptr;
    if (sdp_parse_session(&s, copy.data(), copy.size()) != 0) return 0;
    char small[64], big[16384];
    // The length passes the buffer size in and the printed length out, so it is set anew before
    // each call. The 64 byte buffer runs the path where the text does not fit; that result is not
    // looked at.
    size_t length = sizeof small;
    sdp_print_session(s, small, &length);
    length = sizeof big;
    if (sdp_print_session(s, big, &length) == 0) {
        tNorvanSdp_session* again = nullptr;
        if (sdp_parse_session(&again, big, length) == 0) sdp_delete(again);
    }
    sdp_delete(s);

    // Filled on the first input and kept for later ones, with payload numbers 0, 97, 98 and 99.
    static std::vector<tsSignCodecDescription> codecs[4];
    if (codecs[0].empty()) {
        const char* names[] = {"PCMU", "opus", "H264", "H263"};
        for (int i = 0; i < 4; ++i) {
            tsSignCodecDescription c;
            c.mediaType = i < 2 ? 0 : 1;
            std::strcpy(c.name, names[i]);
            c.payloadType = uint8_t(i == 0 ? 0 : 96 + i);
            c.clockRate = i == 1 ? 48000 : i == 0 ? 8000 : 90000;
            c.profile = 66;
            codecs[c.mediaType].push_back(c);
        }
        codecs[3] = codecs[1];
    }
    // New for each input, so no negotiation state carries over and a failure can be repeated from
    // its input alone.
    tSipSdpNegotiator n;
    tSipSdpNegotiator::tsContext context;
    context.localCodecs = codecs;
    context.bfcpWanted = true;
    context.callId = 7;
    tsSignMediaPort port;
    std::strcpy(port.protocol, "Udp");
    port.rtp = tsSockAddress(0x7F000001, 8000);
    for (uint32_t t = 0; t < 4; ++t) {
        port.mediaType = t;
        n.localPorts[t].push_back(port);
    }
    if (n.ParseRemoteSdp(context, copy.data(), copy.size(), true)) {
        std::string answer;
        n.BuildLocalSdp(context, true, false, answer);
    }
    return 0;
}
