#pragma once
// The AAC encoder over caller blocks with the tree's mpeg4-aac test set,
// our MPEG-4 audio decoder behind it (with what its state and scratch saw of
// each access unit), test signals and a delay-searching SNR.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_decoder_state.h"
#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"
#include "engine/codecs/mpegaudio/aacenc/aac_enc_state.h"
#include "engine/codecs/mpegaudio/aacenc/aac_encoder.h"
#include "tests/support/codec_test_tables.h"

namespace aacenc_test {

inline AacEncConfig Config(int type, int channels, uint32_t rate, uint32_t bitRate, int transport) {
    AacEncConfig c{};
    c.objectType = type;
    c.channels = uint32_t(channels);
    c.sampleRate = rate;
    c.bitRate = bitRate;
    c.transport = transport;
    c.tnsEnabled = 1;
    c.pnsEnabled = 1;
    c.ltpEnabled = type != 2;
    return c;
}

class Encoder {
public:
    // set: the mpeg4-aac set to code with; the tree's test set by default.
    explicit Encoder(const AacEncConfig& c, const CodecTableSet* set = nullptr) : config(c) {
        const int32_t size = AacEnc_GetStateSize(&c), scratchSize = AacEnc_GetScratchSize(&c);
        m_state.assign(size > 0 ? size_t(size) / 8 + 1 : 1, 0);
        m_scratch.assign(scratchSize > 0 ? size_t(scratchSize) / 8 + 1 : 1, 0);
        frameLength = AacEnc_Init(m_state.data(), &c, set ? set : TestCodecTables("mpeg4-aac"));
    }
    AacEncState* state() { return AacEnc_StateOf(m_state.data()); }
    const void* block() const { return m_state.data(); }
    // Every whole frame of pcm (interleaved), one access unit each.
    std::vector<std::vector<uint8_t>> EncodeAll(const std::vector<int16_t>& pcm, uint32_t flags) {
        std::vector<std::vector<uint8_t>> units;
        const size_t step = size_t(frameLength) * config.channels;
        for (size_t at = 0; at + step <= pcm.size(); at += step) {
            int32_t bytes = 0;
            const uint8_t* out = AacEnc_EncodeFrame(m_state.data(), m_scratch.data(), pcm.data() + at, flags, &bytes);
            units.emplace_back(out, out + bytes);
        }
        return units;
    }

    AacEncConfig config;
    int32_t frameLength = 0;

private:
    std::vector<uint64_t> m_state, m_scratch;
};

// What the decoder saw in one access unit.
struct Seen {
    int sequence[2];
    bool tns = false, ms = false, noise = false, ltp = false;
};

class Decoder {
public:
    Decoder() : m_state(Mpeg4AudioDec_GetStateSize() / 8 + 1), m_scratch(Mpeg4AudioDec_GetScratchSize() / 8 + 1) {}
    // ADTS streams take their configuration from the first header; raw
    // access units from the encoder's settings.
    int Init(const AacEncConfig& c, const std::vector<uint8_t>& first, const CodecTableSet* set = nullptr) {
        Mpeg4AudioConfig m;
        std::memset(&m, 0, sizeof m);
        if (c.transport == 1) {
            const int r = Mpeg4AudioDec_ParseAdts(first.data(), uint32_t(first.size()), &m, sizeof m);
            if (r) return r;
        } else {
            m.objectType = uint8_t(c.objectType);
            m.sampleRate = uint32_t(c.sampleRate);
            m.channelConfig = uint8_t(c.channels);
            m.frameLengthFlag = uint8_t(c.frameLengthFlag ? 1 : 0);
        }
        m.maxOutputChannels = uint8_t(c.channels);
        m_channels = int(c.channels);
        return Mpeg4AudioDec_Init(state(), &m, sizeof m, 1, set ? set : TestCodecTables("mpeg4-aac"));
    }
    // Decodes every unit; false at the first failure.
    bool DecodeAll(const std::vector<std::vector<uint8_t>>& units, std::vector<int16_t>* pcm,
                   std::vector<Seen>* seen = nullptr) {
        std::vector<int16_t> out(2 * 2048 * 2);
        for (const auto& u : units) {
            Mpeg4AudioFrameInfo info{};
            const int r = Mpeg4AudioDec_DecodeFrame(state(), m_scratch.data(), nullptr, u.data(), uint32_t(u.size()),
                                                    out.data(), uint32_t(out.size() * 2), &info);
            if (r != 0) return false;
            pcm->insert(pcm->end(), out.begin(), out.begin() + info.samplesPerChannel * info.channelsWritten);
            if (seen) seen->push_back(Look());
        }
        return true;
    }
    Mpeg4AudioDecState* state() { return reinterpret_cast<Mpeg4AudioDecState*>(m_state.data()); }

private:
    Seen Look() {
        const auto* sc = reinterpret_cast<const Mpeg4AudioScratch*>(m_scratch.data());
        Seen s{};
        for (int c = 0; c < m_channels; ++c) {
            const AacChannelSlot& slot = state()->slots[c];
            s.sequence[c] = slot.window.sequence;
            s.tns = s.tns || slot.extra.tnsPresent;
            s.ltp = s.ltp || slot.extra.ltpCoef != 255;
            const AacIcsRecord& ics = sc->ics[c];
            for (int b = 0; b < ics.maxSfb; ++b) s.noise = s.noise || ics.codebooks[b] == 13;
        }
        s.ms = m_channels == 2 && sc->mask.present == 1;
        return s;
    }

    std::vector<uint64_t> m_state, m_scratch;
    int m_channels = 1;
};

// Tones, a sweep and a little noise per channel, frames of silence at the
// end so the decoder's delay is flushed.
inline std::vector<int16_t> Music(uint32_t rate, int channels, double seconds, uint32_t seed = 3) {
    const size_t n = size_t(seconds * rate);
    std::vector<int16_t> pcm(n * size_t(channels));
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 300.0);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        for (int c = 0; c < channels; ++c) {
            double v = 5000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * (1250 + 37 * c) * t + c) +
                       1500 * std::sin(2 * M_PI * (300 + 2500 * t) * t) + 800 * std::sin(2 * M_PI * 5200 * t) +
                       noise(random);
            pcm[i * size_t(channels) + size_t(c)] = int16_t(std::lround(v));
        }
    }
    return pcm;
}

// SNR in dB of decoded against input, at the best delay of 0 .. 3N samples.
inline double Snr(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int channels, int n,
                  int* delayOut = nullptr) {
    const size_t frames = in.size() / size_t(channels);
    double best = -100;
    for (int d = 0; d <= 3 * n; ++d) {
        double signal = 0, noise = 0;
        for (size_t i = size_t(2 * n); i + size_t(d) < out.size() / size_t(channels) && i < frames - size_t(n); i += 3) {
            for (int c = 0; c < channels; ++c) {
                const double a = in[i * size_t(channels) + size_t(c)];
                const double b = out[(i + size_t(d)) * size_t(channels) + size_t(c)];
                signal += a * a;
                noise += (a - b) * (a - b);
            }
        }
        if (signal <= 0) continue;
        const double snr = noise > 0 ? 10 * std::log10(signal / noise) : 200;
        if (snr > best) {
            best = snr;
            if (delayOut) *delayOut = d;
        }
    }
    return best;
}

}  // namespace aacenc_test
