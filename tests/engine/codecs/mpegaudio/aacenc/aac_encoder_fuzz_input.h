#pragma once
// One fuzz input for the AAC encoder: settings from the first seven bytes,
// then 16-bit little-endian PCM (interleaved, cut or padded to between one
// and six frames). Every access unit must fit the output block, carry its
// own length in an ADTS header, and decode through our decoder.
//
//   byte 0: object type (0 LC, 1 LTP, 2 LD 512, 3 LD 480)
//   byte 1: bit 0 stereo, bit 1 ADTS (LC)
//   byte 2: sample rate (one of the rates the object type takes)
//   bytes 3-4: bit rate, between the lowest and the highest accepted
//   byte 5: frame flags (low five bits)
//   byte 6: bit 0 TNS, bit 1 PNS, bit 2 LTP allowed

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/engine/codecs/mpegaudio/aacenc/aac_encoder_fixture.h"

namespace aacenc_test {

inline void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "AAC encoder fuzz input: %s\n", what);
    std::abort();
}

inline void RunEncoderInput(const uint8_t* data, size_t size) {
    if (size < 7) return;
    static const uint32_t kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    static const uint32_t kLdRates[5] = {48000, 44100, 32000, 24000, 22050};
    const int kind = data[0] & 3;
    AacEncConfig c{};
    c.objectType = kind == 0 ? 2 : kind == 1 ? 4 : 23;
    c.frameLengthFlag = kind == 3;
    c.channels = 1 + (data[1] & 1);
    c.transport = c.objectType == 2 && (data[1] & 2) ? 1 : 0;
    c.sampleRate = c.objectType == 23 ? kLdRates[data[2] % 5] : kRates[data[2] % 12];
    const uint32_t n = c.objectType == 23 ? (kind == 3 ? 480 : 512) : 1024;
    const uint32_t rate = uint32_t(c.sampleRate);
    const uint64_t low = rate / 4, high = uint64_t(c.channels) * (6144u * rate / n);
    c.bitRate = low + (high - low) * (uint32_t(data[3]) << 8 | data[4]) / 65535;
    const uint32_t flags = data[5] & 0x1F;
    c.tnsEnabled = data[6] & 1;
    c.pnsEnabled = (data[6] >> 1) & 1;
    c.ltpEnabled = c.objectType != 2 && (data[6] & 4);
    Encoder enc(c);
    Require(enc.frameLength == int32_t(n), "Init refused a valid configuration");
    const size_t frame = size_t(n) * c.channels;
    const size_t samples = (size - 7) / 2;
    size_t frames = samples / frame;
    frames = frames < 1 ? 1 : frames > 6 ? 6 : frames;
    std::vector<int16_t> pcm(frames * frame, 0);
    for (size_t i = 0; i < pcm.size() && i < samples; ++i) pcm[i] = int16_t(data[7 + 2 * i] | data[8 + 2 * i] << 8);
    const auto units = enc.EncodeAll(pcm, flags);
    Require(units.size() == frames, "a frame went missing");
    for (const auto& u : units) {
        Require(!u.empty() && u.size() <= 768 * c.channels + 64, "access unit outside the output block");
        if (c.transport == 1)
            Require((size_t(u[3] & 3) << 11 | size_t(u[4]) << 3 | u[5] >> 5) == u.size(), "ADTS length");
    }
    Decoder dec;
    Require(dec.Init(c, units[0]) == 0, "decoder refused the stream");
    std::vector<int16_t> out;
    Require(dec.DecodeAll(units, &out), "an access unit does not decode");
    Require(out.size() == pcm.size(), "decoded sample count");
}

}  // namespace aacenc_test
