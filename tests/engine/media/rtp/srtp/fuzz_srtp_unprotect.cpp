// Protected datagrams from the network, for a keyed inbound context: the
// input is cut into datagrams (a length byte, then the bytes; the top bit of
// the length byte picks RTCP) that are unprotected in turn, and the packets
// that pass are protected again. Every fourth datagram is a genuine one of
// a known stream, so the table's state after a good packet is reached too.
// Each input goes through AES counter mode with HMAC-SHA1-80 and through
// AES-GCM; the pairs are keyed once and each input starts from emptied tables.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/media/rtp/srtp/srtp_context.h"

namespace {

struct Pairs {
    tSrtpContextPair sender, receiver;
};

tSrtpPolicyTemplate Key(uint32_t tagBits) {
    tSrtpPolicyTemplate t{};
    t.rtpServices = t.rtcpServices = SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH;
    t.tagBits = tagBits;
    for (int i = 0; i < 30; ++i) t.key[i] = static_cast<uint8_t>(0x5A ^ i);
    return t;
}

void Run(Pairs& pairs, const uint8_t* data, size_t size) {
    tSrtpContextPair& sender = pairs.sender;
    tSrtpContextPair& receiver = pairs.receiver;
    sender.Clear();
    receiver.Clear();
    std::vector<uint8_t> out(2 * 300 + 256);
    uint32_t outLength = 0;
    uint16_t seq = 1;
    size_t pos = 0;
    for (int n = 0; pos < size; ++n) {
        bool rtcp = data[pos] & 0x80;
        size_t length = data[pos] & 0x7F;
        ++pos;
        if (length > size - pos) length = size - pos;
        std::vector<uint8_t> packet(data + pos, data + pos + length);
        pos += length;
        if (n % 4 == 3) {
            uint8_t clear[40] = {
                0x80, 0, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
            ++seq;
            if (sender.ProtectRtp(clear, sizeof clear, out.data(), &outLength))
                receiver.UnprotectRtp(out.data(), outLength, out.data() + 300, &outLength);
        }
        bool ok = rtcp ? receiver.UnprotectRtcp(packet.data(), uint32_t(length), out.data(), &outLength)
                       : receiver.UnprotectRtp(packet.data(), uint32_t(length), out.data(), &outLength);
        if (ok && outLength > length) std::abort();  // unprotecting never grows a packet
        if (n % 16 == 15) receiver.ResetInboundStreams();
    }
    if (receiver.InboundEntryCount() > tSrtpContext::kMaxEntries) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Pairs* pairs = [] {
        auto* p = new Pairs[2];
        for (int suite : {0, 1}) {
            tSrtpPolicyTemplate key = Key(suite ? 128 : 80);
            for (int kind : {0, 1}) {
                p[suite].sender.SetPolicy(&key, &key, kind);
                p[suite].receiver.SetPolicy(&key, &key, kind);
            }
        }
        return p;
    }();
    for (int suite : {0, 1}) Run(pairs[suite], data, size);
    return 0;
}
