// SIP messages parsed per second on a realistic INVITE and SDP parse-print
// round trips per second, each printed as a ratio against a line-splitting
// baseline over the same bytes, and the INVITE rate against its goal of
// 1,000,000/s with met or MISSED.

#include <benchmark/benchmark.h>

#include "bench/support/rate_reporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/signalling/sip/message/sip_parser.h"
#include "engine/signalling/sip/sdp/sdp.h"

namespace {

using namespace Norvan;

constexpr double kInviteGoal = 1000000.0;

const std::string& Sdp() {
    static const std::string text =
        "v=0\r\no=- 3912 3912 IN IP4 192.0.2.10\r\ns=-\r\nc=IN IP4 192.0.2.10\r\nt=0 0\r\n"
        "m=audio 8000 RTP/AVP 111 0 8 101\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n"
        "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n"
        "a=sendrecv\r\na=rtcp:8001\r\n"
        "m=video 9000 RTP/AVPF 96 97\r\nb=AS:2048\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 profile-level-id=42e01f;packetization-mode=1\r\na=rtcp-fb:96 nack\r\na=rtcp-fb:96 nack pli\r\n"
        "a=rtcp-fb:96 ccm fir\r\na=rtpmap:97 VP8/90000\r\na=sendrecv\r\n";
    return text;
}

const std::string& Invite() {
    static const std::string text =
        "INVITE sip:bob@biloxi.example.com SIP/2.0\r\n"
        "Via: SIP/2.0/UDP pc33.atlanta.example.com:5060;branch=z9hG4bK776asdhds;rport\r\n"
        "Via: SIP/2.0/UDP proxy.atlanta.example.com;branch=z9hG4bK4b43c2ff8.1\r\n"
        "Max-Forwards: 70\r\n"
        "Record-Route: <sip:proxy.atlanta.example.com;lr>\r\n"
        "To: Bob <sip:bob@biloxi.example.com>\r\n"
        "From: \"Alice\" <sip:alice@atlanta.example.com>;tag=1928301774\r\n"
        "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\r\n"
        "CSeq: 314159 INVITE\r\n"
        "Contact: <sip:alice@pc33.atlanta.example.com;transport=udp>\r\n"
        "Allow: INVITE, ACK, CANCEL, BYE, INFO, OPTIONS\r\n"
        "User-Agent: bench\r\n"
        "Proxy-Authorization: Digest username=\"alice\",realm=\"atlanta.example.com\",uri=\"sip:bob@biloxi.example.com\","
        "nonce=\"84a4cc6f3082121f32b42a2187831a9e\",response=\"7587245234b3434cc3412213e5f113a5\",algorithm=MD5\r\n"
        "Content-Type: application/sdp\r\n"
        "Content-Length: " +
        std::to_string(Sdp().size()) + "\r\n\r\n" + Sdp();
    return text;
}

// Baseline: finds every line of the text, the least any parser does.
size_t SplitLines(const std::string& text) {
    size_t lines = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const void* cr = std::memchr(p, '\n', size_t(end - p));
        if (!cr) break;
        p = static_cast<const char*>(cr) + 1;
        ++lines;
    }
    return lines;
}

void BM_InviteLineSplitBaseline(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SplitLines(Invite()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InviteLineSplitBaseline);

void BM_ParseInvite(benchmark::State& state) {
    tSipMessageParser parser;
    const std::string& text = Invite();
    for (auto _ : state) {
        bool ok = parser.Parse(text.data(), text.size());
        tSipString tag, callId;
        int seq = 0;
        ok = ok && parser.ReadString(SF_FROM, "tag", &tag) && parser.ParseField(SF_CALL_ID, "%s", &callId) &&
             parser.ParseField(SF_CSEQ, "%d", &seq);
        if (!ok) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(seq);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseInvite);

void BM_SdpLineSplitBaseline(benchmark::State& state) {
    for (auto _ : state) {
        std::string copy = Sdp();  // the parser copies its input too
        benchmark::DoNotOptimize(SplitLines(copy));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SdpLineSplitBaseline);

void BM_SdpRoundTrip(benchmark::State& state) {
    char out[4096];
    for (auto _ : state) {
        tNorvanSdp_session* s = nullptr;
        if (sdp_parse_session(&s, Sdp().data(), Sdp().size()) != 0) {
            state.SkipWithError("parse failed");
            break;
        }
        size_t length = sizeof out;
        if (sdp_print_session(s, out, &length) != 0) state.SkipWithError("print failed");
        sdp_delete(s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SdpRoundTrip);


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto rate = [&](const char* name) { return reporter.rates.count(name) ? reporter.rates[name] : 0.0; };
    double invite = rate("BM_ParseInvite"), inviteBase = rate("BM_InviteLineSplitBaseline");
    double sdp = rate("BM_SdpRoundTrip"), sdpBase = rate("BM_SdpLineSplitBaseline");
    if (invite > 0 && inviteBase > 0)
        std::printf("SIP INVITE parse: %.0f messages/s, %.3f of the line-split baseline, goal %.0f/s: %s\n",
                    invite, invite / inviteBase, kInviteGoal, invite >= kInviteGoal ? "met" : "MISSED");
    if (sdp > 0 && sdpBase > 0)
        std::printf("SDP parse+print: %.0f round trips/s, %.3f of the line-split baseline\n", sdp, sdp / sdpBase);
    benchmark::Shutdown();
    return 0;
}
