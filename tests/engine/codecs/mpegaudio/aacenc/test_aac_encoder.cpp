// The AAC encoder through our MPEG-4 audio decoder on the tree's test table
// set: quality against bit rate per object type, block switching on
// transients, the tools seen in the streams, the stream headers and the
// configuration check.

#include <gtest/gtest.h>

#include <cstdio>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/engine/codecs/mpegaudio/aacenc/aac_encoder_fixture.h"
#include "tests/engine/codecs/mpegaudio/aacenc/aac_encoder_fuzz_input.h"

namespace {

using namespace aacenc_test;

constexpr uint32_t kAllTools = kAacEncFlagLtp | kAacEncFlagTns | kAacEncFlagPns | kAacEncFlagMidSide | kAacEncFlagReservoir;

struct RateCase {
    const char* name;
    int type, channels, transport;
    uint32_t frameFlag, rate;
    uint32_t bitRates[3];
};
const RateCase kRateCases[] = {
    {"LC mono", 2, 1, 1, 0, 22050, {24000, 48000, 96000}},
    {"LC stereo", 2, 2, 1, 0, 44100, {64000, 128000, 256000}},
    {"LTP mono", 4, 1, 0, 0, 22050, {24000, 48000, 96000}},
    {"LTP stereo", 4, 2, 0, 0, 44100, {64000, 128000, 256000}},
    {"LD mono", 23, 1, 0, 0, 48000, {48000, 96000, 192000}},
    {"LD stereo 480", 23, 2, 0, 1, 48000, {96000, 192000, 320000}},
};

// Encoded, decoded and compared at three rates: every unit decodes, the SNR
// rises with the rate and the top rate is good.
TEST(AacEncoder, QualityRisesWithRate) {
    std::printf("%-14s %10s %10s %10s  (dB SNR through our decoder)\n", "", "low", "mid", "high");
    for (const RateCase& c : kRateCases) {
        double snr[3];
        for (int r = 0; r < 3; ++r) {
            AacEncConfig config = Config(c.type, c.channels, c.rate, c.bitRates[r], c.transport);
            config.frameLengthFlag = c.frameFlag;
            Encoder enc(config);
            ASSERT_GT(enc.frameLength, 0) << c.name;
            const std::vector<int16_t> pcm = Music(c.rate, c.channels, 2.0);
            const auto units = enc.EncodeAll(pcm, kAllTools);
            ASSERT_FALSE(units.empty());
            const int capacity = 768 * c.channels + 64;
            size_t total = 0;
            for (const auto& u : units) total += u.size();
            // The reservoir may hold back up to one unit's worth at the end.
            const double kbits = total * 8.0 / (double(units.size()) * enc.frameLength / c.rate) / 1000;
            EXPECT_NEAR(kbits, c.bitRates[r] / 1000.0, c.bitRates[r] / 1000.0 * 0.03) << c.name << ": bit rate";
            for (const auto& u : units) {
                ASSERT_LE(int(u.size()), capacity) << c.name;
                if (c.transport == 1) {
                    ASSERT_GE(u.size(), 7u);
                    const size_t length = size_t(u[3] & 3) << 11 | size_t(u[4]) << 3 | u[5] >> 5;
                    ASSERT_EQ(length, u.size()) << c.name << ": aac_frame_length";
                }
            }
            Decoder dec;
            ASSERT_EQ(dec.Init(config, units[0]), 0) << c.name;
            std::vector<int16_t> out;
            ASSERT_TRUE(dec.DecodeAll(units, &out)) << c.name;
            int delay = 0;
            snr[r] = Snr(pcm, out, c.channels, enc.frameLength, &delay);
            EXPECT_EQ(delay, enc.frameLength) << c.name;
        }
        std::printf("%-14s %7.2f dB %7.2f dB %7.2f dB\n", c.name, snr[0], snr[1], snr[2]);
        EXPECT_LT(snr[0], snr[1]) << c.name;
        EXPECT_LT(snr[1], snr[2]) << c.name;
        EXPECT_GT(snr[0], 6.0) << c.name;
        EXPECT_GT(snr[2], 18.0) << c.name;
    }
}

// Quiet tone with sharp bursts late in a frame's first half (the detector
// has no look-ahead: such a frame gets the start window, whose short slope
// hands the burst to the next frame's short windows). The decoder reads the
// short windows, and the error in the quiet stretch before each burst
// (pre-echo) is smaller than with long windows only.
TEST(AacEncoder, TransientsSwitchToShortBlocks) {
    const uint32_t rate = 44100;
    const int n = 1024;
    std::vector<int16_t> pcm(size_t(rate) * 2);
    std::vector<size_t> onsets;
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 6000.0);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(200 * std::sin(2 * M_PI * 330 * double(i) / rate));
    for (size_t at = 4 * 1024 + 500; at + 3000 < pcm.size(); at += 8 * 1024) {
        onsets.push_back(at);
        for (size_t k = 0; k < 1500; ++k) {
            const double v = noise(random) * std::exp(-double(k) / 300);
            pcm[at + k] = int16_t(std::max(-32000.0, std::min(32000.0, pcm[at + k] + v)));
        }
    }
    double preEcho[2];
    for (int longOnly = 0; longOnly < 2; ++longOnly) {
        AacEncConfig config = Config(2, 1, rate, 64000, 1);
        Encoder enc(config);
        ASSERT_EQ(enc.frameLength, n);
        enc.state()->longOnly = uint8_t(longOnly);
        const auto units = enc.EncodeAll(pcm, kAacEncFlagMidSide);
        Decoder dec;
        ASSERT_EQ(dec.Init(config, units[0]), 0);
        std::vector<int16_t> out;
        std::vector<Seen> seen;
        ASSERT_TRUE(dec.DecodeAll(units, &out, &seen));
        int shortFrames = 0;
        for (const Seen& s : seen) shortFrames += s.sequence[0] == kAacEncEightShort;
        if (longOnly) {
            EXPECT_EQ(shortFrames, 0);
        } else {
            // The burst frames (and the first two of the stream) are short.
            EXPECT_GE(shortFrames, int(onsets.size()));
            EXPECT_LE(shortFrames, 3 * int(onsets.size()) + 2);
        }
        double e = 0;
        for (size_t at : onsets)
            for (size_t k = at - 280; k < at - 10; ++k) {
                const double d = double(out[k + size_t(n)]) - pcm[k];
                e += d * d;
            }
        preEcho[longOnly] = e;
    }
    std::printf("pre-echo energy before the bursts: short blocks %.3g, long only %.3g (%.1f dB less)\n", preEcho[0],
                preEcho[1], 10 * std::log10(preEcho[1] / preEcho[0]));
    EXPECT_LT(preEcho[0] * 2, preEcho[1]);
}

// Mid/side on a nearly mono pair, noise substitution on wide-band noise at a
// low rate, TNS on a click train: each read back from the decoder.
TEST(AacEncoder, ToolsAppearInTheStream) {
    struct ToolCase {
        const char* name;
        int type, channels;
        uint32_t rate, bitRate;
        int signal;  // 0 near-mono music, 1 noise, 2 clicks
        bool Seen::*tool;
    };
    const ToolCase cases[] = {
        {"M/S LC", 2, 2, 44100, 96000, 0, &Seen::ms},     {"M/S LD", 23, 2, 48000, 128000, 0, &Seen::ms},
        {"PNS LC", 2, 1, 22050, 16000, 1, &Seen::noise},  {"PNS LD", 23, 1, 48000, 32000, 1, &Seen::noise},
        {"TNS LC", 2, 1, 44100, 64000, 2, &Seen::tns},    {"TNS LD", 23, 1, 48000, 64000, 2, &Seen::tns},
    };
    for (const ToolCase& c : cases) {
        const size_t frames = size_t(c.rate);
        std::vector<int16_t> pcm(frames * size_t(c.channels));
        std::mt19937 random(9);
        std::normal_distribution<double> noise(0.0, 3000.0);
        if (c.signal == 0) {
            const std::vector<int16_t> mono = Music(c.rate, 1, 1.0);
            for (size_t i = 0; i < frames; ++i) {
                pcm[2 * i] = mono[i];
                pcm[2 * i + 1] = int16_t(mono[i] * 0.9);
            }
        } else if (c.signal == 1) {
            for (auto& v : pcm) v = int16_t(noise(random));
        } else {
            // Clicks on a faint tone (every 512 samples for LC, 5 ms for LD): sharp in
            // time, flat in frequency.
            for (size_t i = 0; i < frames; ++i)
                pcm[i] = int16_t(300 * std::sin(2 * M_PI * 500 * double(i) / c.rate) +
                                 (i % (c.type == 2 ? 512 : 240) < 4 ? 12000 : 0));
        }
        AacEncConfig config = Config(c.type, c.channels, c.rate, c.bitRate, c.type == 2 ? 1 : 0);
        Encoder enc(config);
        ASSERT_GT(enc.frameLength, 0) << c.name;
        const auto units = enc.EncodeAll(pcm, kAacEncFlagTns | kAacEncFlagPns | kAacEncFlagMidSide);
        Decoder dec;
        ASSERT_EQ(dec.Init(config, units[0]), 0) << c.name;
        std::vector<int16_t> out;
        std::vector<Seen> seen;
        ASSERT_TRUE(dec.DecodeAll(units, &out, &seen)) << c.name;
        int used = 0;
        for (const Seen& s : seen) used += s.*(c.tool);
        std::printf("%s: in %d of %zu units\n", c.name, used, seen.size());
        EXPECT_GT(used, int(seen.size()) / 4) << c.name;
    }
}

// Long-term prediction on a signal that repeats every frame, mono and
// pairs, with TNS and mid/side on in both runs: sent in most long frames
// once the search has started, and the decoder's SNR is better than
// without it at the same rate.
TEST(AacEncoder, LongTermPredictionOnPeriodicInput) {
    for (int type : {4, 23})
        for (int channels : {1, 2}) {
            const uint32_t rate = type == 4 ? 22050 : 48000;
            // Random harmonics of a one-frame period (520 for LD, whose lags
            // count from one frame back), up to a quarter of the rate; the
            // second channel is the first a little softer.
            const int period = type == 4 ? 1024 : 520;
            std::mt19937 random(11);
            std::uniform_real_distribution<double> amp(200, 1500), phase(0, 2 * M_PI);
            std::vector<double> wave(size_t(period), 0.0);
            for (int h = 1; h < period / 4; ++h) {
                const double a = amp(random), p = phase(random);
                for (int i = 0; i < period; ++i)
                    wave[size_t(i)] += a / std::sqrt(double(h)) * std::sin(2 * M_PI * h * i / period + p);
            }
            std::vector<int16_t> pcm(size_t(rate) * 2 * size_t(channels));
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = int16_t(std::lround(wave[(i / size_t(channels)) % size_t(period)] * (i % 2 && channels == 2 ? 0.8 : 1)));
            double snr[2];
            int sent = 0;
            for (int on = 0; on < 2; ++on) {
                AacEncConfig config = Config(type, channels, rate, uint32_t(channels) * (type == 4 ? 96000 : 192000), 0);
                Encoder enc(config);
                const uint32_t tools = kAacEncFlagTns | kAacEncFlagMidSide;
                const auto units = enc.EncodeAll(pcm, on ? tools | kAacEncFlagLtp : tools);
                Decoder dec;
                ASSERT_EQ(dec.Init(config, units[0]), 0);
                std::vector<int16_t> out;
                std::vector<Seen> seen;
                ASSERT_TRUE(dec.DecodeAll(units, &out, &seen));
                if (on)
                    for (const Seen& s : seen) sent += s.ltp;
                snr[on] = Snr(pcm, out, channels, enc.frameLength);
            }
            std::printf("type %d, %d channel(s): LTP in %d units, SNR %.2f dB without, %.2f dB with\n", type, channels,
                        sent, snr[0], snr[1]);
            EXPECT_GT(sent, 10) << type << " " << channels;
            EXPECT_GT(snr[1], snr[0]) << type << " " << channels;
        }
}

TEST(AacEncoder, AdtsHeaderFields) {
    AacEncConfig config = Config(2, 1, 22050, 64000, 1);
    config.ltpEnabled = config.pnsEnabled = 0;
    Encoder enc(config);
    ASSERT_EQ(enc.frameLength, 1024);
    uint8_t buffer[16];
    AacBitWriter w;
    AacEnc_InitBits(&w, sizeof buffer, buffer);
    AacEnc_WriteAdtsHeader(enc.state(), 200, &w);
    AacEnc_FlushBits(&w);
    const uint8_t expected[7] = {0xFF, 0xF9, 0x5C, 0x40, 0x19, 0x1F, 0xFC};
    EXPECT_EQ(0, std::memcmp(buffer, expected, 7));
    EXPECT_EQ(enc.state()->bitsPerFrame, 2968);
    EXPECT_EQ(enc.state()->bitRemainder, 11450);
    EXPECT_EQ(enc.state()->lineLimit, 896);
}

// The AudioSpecificConfig reads back through the decoder's parser.
TEST(AacEncoder, AudioSpecificConfigParses) {
    struct Asc {
        int type, channels;
        uint32_t frameFlag, rate;
        int32_t bytes;
        int index;
    };
    const Asc cases[] = {{2, 1, 0, 22050, 2, 7}, {4, 2, 0, 44100, 2, 4}, {23, 1, 0, 48000, 3, 3}, {23, 2, 1, 32000, 3, 5}};
    for (const Asc& a : cases) {
        AacEncConfig config = Config(a.type, a.channels, a.rate, 64000, a.type == 2 ? 1 : 0);
        config.frameLengthFlag = a.frameFlag;
        Encoder enc(config);
        ASSERT_GT(enc.frameLength, 0);
        uint8_t asc[8];
        ASSERT_EQ(AacEnc_AudioSpecificConfig(enc.state(), asc, sizeof asc), a.bytes);
        Mpeg4AudioConfig m;
        ASSERT_EQ(Mpeg4AudioDec_ParseAudioSpecificConfig(asc, uint32_t(a.bytes), &m, sizeof m), 0) << a.type;
        EXPECT_EQ(m.objectType, a.type);
        EXPECT_EQ(m.sampleRate, Mpeg4Audio_SampleRate(a.index));
        EXPECT_EQ(m.channelConfig, a.channels);
        EXPECT_EQ(m.frameLengthFlag, a.frameFlag);
        EXPECT_EQ(m.epConfig, 0);
    }
}

// Hard inputs at the edges of the rate range (the fuzz target's checks:
// units inside the output block, ADTS lengths, every unit decodes), and the
// fuzz seeds the same way.
TEST(AacEncoder, HardInputsStayInsideTheBlockAndDecode) {
    std::mt19937 random(8);
    for (int kind = 0; kind < 4; ++kind)
        for (int stereo = 0; stereo < 2; ++stereo)
            for (int rate : {0, 65535})
                for (int signal = 0; signal < 3; ++signal) {
                    std::vector<uint8_t> input = {uint8_t(kind), uint8_t(stereo | 2), 3, uint8_t(rate >> 8),
                                                  uint8_t(rate), 0x1F, 7};
                    for (int i = 0; i < 2 * 1024 * 4; ++i) {
                        const int16_t v = signal == 0 ? ((i / 7) % 2 ? 32767 : -32768)
                                          : signal == 1 ? int16_t(random())
                                                        : 0;
                        input.push_back(uint8_t(v));
                        input.push_back(uint8_t(v >> 8));
                    }
                    SCOPED_TRACE(testing::Message() << "kind " << kind << " stereo " << stereo << " rate " << rate
                                                    << " signal " << signal);
                    RunEncoderInput(input.data(), input.size());
                }
    const std::string folder = std::string(std::getenv("LC_SOURCE_DIR")) + "/tests/fuzz-seeds/fuzz_aac_encoder";
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    int seeds = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(folder + "/" + e->d_name, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        RunEncoderInput(bytes.data(), bytes.size());
        ++seeds;
    }
    closedir(dir);
    EXPECT_GE(seeds, 6);
}

TEST(AacEncoder, ConfigurationCheck) {
    struct Bad {
        const char* name;
        void (*change)(AacEncConfig*);
        int32_t result;
    };
    const Bad cases[] = {
        {"LC", [](AacEncConfig*) {}, 1024},
        {"LD 480", [](AacEncConfig* c) { c->objectType = 23, c->frameLengthFlag = 1, c->transport = 0, c->sampleRate = 48000; }, 480},
        {"object type 5", [](AacEncConfig* c) { c->objectType = 5; }, -2},
        {"LC 480", [](AacEncConfig* c) { c->frameLengthFlag = 1; }, -3},
        {"SBR", [](AacEncConfig* c) { c->sbrEnabled = 1; }, -5},
        {"PS", [](AacEncConfig* c) { c->psEnabled = 1; }, -6},
        {"ADTS LTP", [](AacEncConfig* c) { c->objectType = 4; }, -7},
        {"transport 5", [](AacEncConfig* c) { c->transport = 5; }, -7},
        {"3 channels", [](AacEncConfig* c) { c->channels = 3; }, -8},
        {"LD 16 kHz", [](AacEncConfig* c) { c->objectType = 23, c->transport = 0, c->sampleRate = 16000; }, -9},
        {"rate/4", [](AacEncConfig* c) { c->bitRate = 22050 / 4; }, 1024},
        {"below rate/4", [](AacEncConfig* c) { c->bitRate = 22050 / 4 - 1; }, -10},
        {"LTP on LC", [](AacEncConfig* c) { c->ltpEnabled = 1; }, -11},
    };
    for (const Bad& b : cases) {
        AacEncConfig c = Config(2, 1, 22050, 64000, 1);
        c.ltpEnabled = 0;
        b.change(&c);
        EXPECT_EQ(AacEnc_CheckConfig(&c), b.result) << b.name;
    }
    EXPECT_EQ(AacEnc_CheckConfig(nullptr), -1);
    AacEncConfig c = Config(2, 1, 22050, 64000, 1);
    c.ltpEnabled = 0;
    std::vector<uint64_t> state(AacEnc_GetStateSize(&c) / 8 + 1);
    EXPECT_EQ(AacEnc_Init(state.data(), &c, nullptr), kAacEncErrInit) << "no table set";
}

}  // namespace
