// Arbitrary packets (source, codec type, payload type, sequence, payload)
// into an audio channel decoder with two parts, pulled between them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/session/fake_engine_clock.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/voice/decoder/audio_decoder.h"

namespace {

// Turns the fuzzer's bytes into packet descriptors and pushes them through one decoder that lives
// for a single input. Each record picks a source, a codec type from this table and the RTP fields;
// a bit of its control byte also pulls 20 ms of audio, moves the fake clock on and polls, so that
// arrivals and playout interleave as the input dictates.
const uint64_t kTypes[] = {CT_G711_ULAW, CT_G722_64, CT_AMR_NB, CT_AMR_WB, CT_OPUS,  CT_SPEEX_WB, CT_G729,
                           CT_CN,        CT_DTMF,    CT_REDUNDANT, NRV_FEC, NRV_STAT, CT_VIDEO_VP8, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tFakeEngineClock clock;
    tAudioDecoder dec(&clock, nullptr);
    RTP_Handle const a = reinterpret_cast<RTP_Handle>(1), b = reinterpret_cast<RTP_Handle>(2);
    dec.AddPart(a, nullptr, nullptr, 0);
    dec.AddPart(b, nullptr, nullptr, 0);
    std::vector<int16_t> out(960);
    size_t at = 0;
    // At most 200 records are taken, which bounds the time one input can use.
    int steps = 0;
    // Records: control, payload type, sequence (2), length, payload.
    while (at + 5 <= size && steps++ < 200) {
        const uint8_t control = data[at], pt = data[at + 1], length = data[at + 4];
        const uint16_t seq = static_cast<uint16_t>(data[at + 2] << 8 | data[at + 3]);
        at += 5;
        // A length beyond the end of the input is cut to what is left, so a truncated last record
        // still makes a packet.
        const size_t n = length < size - at ? length : size - at;
        std::vector<uint8_t> payload(data + at, data + at + n);
        at += n;
        RTP_PacketDesc d;
        std::memset(&d, 0, sizeof(d));
        d.source = (control & 0x80) ? b : a;
        // The low four bits reach 15 but the table has 14 entries, so 14 and 15 come round to the
        // first two.
        d.codecType = kTypes[(control & 0x0f) % (sizeof(kTypes) / sizeof(kTypes[0]))];
        d.payloadType = pt;
        d.sequenceNumber = seq;
        d.rtpTimestamp = d.mediaTimestamp = 160ull * seq;
        d.clockRate = 8000;
        d.isFec = d.codecType == NRV_FEC;
        // Wraps in 16 bits: sequence 1 gives a base of 65534.
        d.fecSnBase = static_cast<uint16_t>(seq - 3);
        d.fecGroupWord = pt * 0x01010101u;
        d.marker = (control >> 4) & 1;
        d.payload = payload.empty() ? nullptr : payload.data();
        d.payloadSize = static_cast<uint32_t>(payload.size());
        dec.OnPacket(&d);
        if (control & 0x20) {
            uint32_t rate = 0;
            dec.GetSamples(d.source, out.data(), 160, &rate);
            clock.ms += 20;
            dec.Poll();
        }
    }
    return 0;
}
