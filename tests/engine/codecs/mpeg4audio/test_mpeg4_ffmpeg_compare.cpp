// Our decode beside ffmpeg's decode of the same stream, with the installed
// (standard) table sets: ffmpeg-made LC streams in ADTS and LOAS/LATM; our
// writer's Main (every band predicted), LTP (ltp_data in every frame after
// the second), SBR and PS streams in ADTS, and its ER AAC LD stream in LOAS.
// Each case must come within 60 dB SNR of ffmpeg's output. Without standard
// sets (the tree ships only generated test sets, which ffmpeg cannot read)
// each case skips with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_prediction.h"
#include "engine/codecs/mpeg4audio/aac_tables.h"
#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"
#include "engine/codecs/mpeg4audio/mpeg4_transport.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "tests/engine/codecs/mpeg4audio/mpeg4_test_writer.h"
#include "tests/support/aac_test_writer.h"
#include "tests/support/sbr_ps_test_writer.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

// The installed set of that name when it is the standard's (the runtime
// loader refuses test sets; the kind is checked again here), else why not.
const CodecTableSet* StandardSet(const char* name, std::string* why) {
    const CodecTableSet* set = CodecTables_Find(name);
    if (!set || set->kind() != CodecSetKind::kStandard) {
        *why += std::string(why->empty() ? "" : "; ") + "no standard " + name +
                " set installed (the tree's sets are generated test sets)";
        return nullptr;
    }
    return set;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The transport frames of an ADTS or LOAS stream.
std::vector<std::vector<uint8_t>> Frames(const std::vector<uint8_t>& s, bool loas) {
    std::vector<std::vector<uint8_t>> frames;
    size_t at = 0;
    while (at + 7 <= s.size()) {
        const size_t length = loas ? 3 + (size_t(s[at + 1] & 0x1F) << 8 | s[at + 2])
                                   : (size_t(s[at + 3] & 3) << 11 | size_t(s[at + 4]) << 3 | s[at + 5] >> 5);
        if (length == 0 || at + length > s.size()) break;
        frames.emplace_back(s.begin() + long(at), s.begin() + long(at + length));
        at += length;
    }
    return frames;
}

// ffmpeg's decode of a file: interleaved 16-bit samples and the channels.
bool FfmpegDecode(const std::string& path, const std::string& format, std::vector<int16_t>* pcm, int* channels,
                  std::string* error) {
    const std::string raw = path + ".s16";
    int status = -1;
    *error = ShellOutput("ffmpeg -v error -y -threads 1 -f " + format + " -i '" + path + "' -f s16le '" + raw +
                             "' 2>&1 && ffprobe -v error -f " + format +
                             " -show_entries stream=channels -of csv=p=0 '" + path + "' 2>&1",
                         &status);
    if (status != 0) return false;
    *channels = std::atoi(error->c_str());
    const std::vector<uint8_t> bytes = ReadAll(raw);
    pcm->resize(bytes.size() / 2);
    for (size_t i = 0; i < pcm->size(); ++i) (*pcm)[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return *channels > 0;
}

struct Stream {
    std::vector<uint8_t> bytes;
    bool loas = false;
};

// ffmpeg's LC encode of a tone and noise at 44100 Hz stereo.
bool FfmpegLc(const std::string& folder, bool loas, Stream* s, std::string* error) {
    const std::string path = folder + (loas ? "/lc.latm" : "/lc.aac");
    int status = -1;
    *error = ShellOutput("ffmpeg -v error -y -f lavfi -i 'sine=frequency=660:sample_rate=44100:duration=1' -f lavfi "
                         "-i 'anoisesrc=a=0.05:r=44100:d=1' -filter_complex amerge=inputs=2 -c:a aac -b:a 128k -f " +
                             std::string(loas ? "latm" : "adts") + " '" + path + "' 2>&1",
                         &status);
    s->bytes = ReadAll(path);
    s->loas = loas;
    return status == 0 && !s->bytes.empty();
}

// Our writer's mono 44100 Hz stream in ADTS (profile = object type - 1),
// with SBR (and PS) payloads in a fill element when asked (22050 Hz core).
Stream OurAdts(const AacTableView& view, const CodecTableSet* sbrSet, int objectType, bool sbr, bool ps) {
    const int index = sbr ? 7 : 4;
    aac_test::RawBlockWriter writer(view, index);
    aac_test::LongMdct mdct;
    sbr_test::PayloadWriter payloadWriter;
    sbr_test::PayloadSpec p;
    SbrFrequencyTables t{};
    if (sbr) {
        Mpeg4Sbr_DeriveTables(p.h, Mpeg4Sbr_OutputRateIndex(2, 22050), &t);
        p.ch[0].envelope = {std::vector<int>(size_t(t.nHigh), 40)};
        p.ch[0].noise = {std::vector<int>(size_t(t.nNoise), 8)};
        p.ch[0].invf.assign(size_t(t.nNoise), 1);
        p.withPs = ps;
        p.ps.iidMode = 0, p.ps.iccMode = 0, p.ps.numEnvIdx = 1;
        p.ps.iid = {std::vector<int>(10, 3)};
        p.ps.icc = {std::vector<int>(10, 1)};
    }
    Stream s;
    std::vector<double> x(1024 * 41);
    for (size_t n = 0; n < x.size(); ++n) x[n] = 9000 * std::sin(0.05 * double(n)) + 2000 * std::sin(0.71 * double(n));
    for (int f = 0; f < 40; ++f) {
        std::vector<double> rec;
        aac_test::IcsContent c = aac_test::QuantiseLong(writer, mdct.Analyse(&x[size_t(1024 * f)]), 120, false, &rec);
        if (objectType == 1) c.predictionUsed.assign(size_t(AacDec_PredictionBands(index)), 1);
        if (objectType == 4 && f > 1) {  // a lag of two periods of the low tone, every band predicted
            c.ltpLag = 251, c.ltpCoef = 4;
            c.ltpUsed.assign(size_t(std::min(c.maxSfb, 40)), 1);
        }
        writer.Sce(0, c);
        if (sbr) {
            size_t bits = 0;
            const std::vector<uint8_t> payload = payloadWriter.Write(*sbrSet, p, false, &bits);
            const int count = int((bits + 4 + 7) / 8);
            writer.sink().Put(6, 3);
            writer.sink().Put(uint64_t(count >= 15 ? 15 : count), 4);
            if (count >= 15) writer.sink().Put(uint64_t(count - 14), 8);
            writer.sink().Put(13, 4);
            for (size_t i = 0; i < size_t(8 * count - 4); ++i)
                writer.sink().PutBit(i < bits ? (payload[i / 8] >> (7 - i % 8)) & 1 : 0);
        }
        const std::vector<uint8_t> unit = writer.End();
        mpeg4_test::BitWriter w;
        mpeg4_test::WriteAdtsHeader(w, objectType - 1, index, 1, int(7 + unit.size()));
        s.bytes.insert(s.bytes.end(), w.bytes().begin(), w.bytes().end());
        s.bytes.insert(s.bytes.end(), unit.begin(), unit.end());
    }
    return s;
}

// Our writer's ER AAC LD stream (48 kHz mono, 512-sample frames) in LOAS,
// the configuration in the first frame.
Stream OurLd(const AacTableView& view) {
    aac_test::RawBlockWriter writer(view, 3, 512);
    Stream s;
    s.loas = true;
    for (int f = 0; f < 80; ++f) {
        aac_test::IcsContent c;
        const AacBandOffsets& bands = writer.Bands(c);
        c.maxSfb = bands.count;
        c.globalGain = 120;
        c.codebooks.assign(size_t(bands.count), 3);
        c.scaleFactors.assign(size_t(bands.count), 120 - f % 4);
        for (int k = 0; k < 512; ++k) c.q[size_t(k)] = (k * 7 + f * 3) % 3 - 1;
        writer.ErSce(0, c);
        const std::vector<uint8_t> unit = writer.Finish();
        mpeg4_test::BitWriter e;
        e.Put(f > 0, 1);  // useSameStreamMux
        if (f == 0) {
            e.Put(0, 1).Put(1, 1).Put(0, 6).Put(0, 4).Put(0, 3);  // version 0, one program, one layer
            e.Put(23, 5).Put(3, 4).Put(1, 4);                    // ER AAC LD, 48 kHz, mono
            e.Put(0, 1).Put(0, 1).Put(1, 1).Put(0, 3).Put(0, 1);  // 512 lines, no core, ER flags all 0
            e.Put(0, 2);                                          // epConfig
            e.Put(0, 3).Put(0xFF, 8).Put(0, 1).Put(0, 1);         // frameLengthType 0, fullness, no other data, no CRC
        }
        size_t left = unit.size();
        for (; left >= 255; left -= 255) e.Put(255, 8);
        e.Put(uint32_t(left), 8);
        for (uint8_t b : unit) e.Put(b, 8);
        e.Align();
        const std::vector<uint8_t> frame = mpeg4_test::LoasFrame(e);
        s.bytes.insert(s.bytes.end(), frame.begin(), frame.end());
    }
    return s;
}

// Our decode of a transport stream through the entry (it follows the
// headers); the configuration from its first frame.
bool OursDecode(const Stream& s, const Mpeg4AudioTableSets& sets, bool ps, std::vector<int16_t>* pcm, int* channels,
                std::string* error) {
    const std::vector<std::vector<uint8_t>> frames = Frames(s.bytes, s.loas);
    if (frames.empty()) return *error = "no frames", false;
    Mpeg4AudioConfig config{};
    Mpeg4BitReader r;
    BitReader_Init(&r, frames[0].data(), uint32_t(frames[0].size()));
    if (s.loas) {
        uint32_t length = 0;
        Mpeg4LatmMux mux{};
        bool read = false;
        if (Mpeg4FindLoasSync(&r, &length) < 0 || Mpeg4ReadAudioMuxHeader(&r, &config, &mux, &read) != 0 || !read)
            return *error = "no StreamMuxConfig", false;
    } else {
        Mpeg4AdtsHeader header{};
        if (Mpeg4FindAdtsHeader(&r, &header) < 0) return *error = "no ADTS header", false;
        Mpeg4ApplyAdtsHeader(header, &config);
    }
    config.maxOutputChannels = 6;
    config.psStereoOutput = ps;
    std::vector<uint64_t> state(Mpeg4AudioDec_GetStateSize() / 8 + 1), scratch(Mpeg4AudioDec_GetScratchSize() / 8 + 1);
    auto* st = reinterpret_cast<Mpeg4AudioDecState*>(state.data());
    const int init = Mpeg4AudioDec_InitWithSets(st, &config, sizeof config, 1, sets);
    if (init != 0) return *error = "Init gave " + std::to_string(init), false;
    std::vector<int16_t> out(6 * 2048);
    for (size_t f = 0; f < frames.size(); ++f) {
        Mpeg4AudioFrameInfo info{};
        const int rc = Mpeg4AudioDec_DecodeFrame(st, scratch.data(), nullptr, frames[f].data(),
                                                 uint32_t(frames[f].size()), out.data(), uint32_t(out.size() * 2), &info);
        if (rc != 0) return *error = "frame " + std::to_string(f) + " gave " + std::to_string(rc), false;
        *channels = info.channelsWritten;
        pcm->insert(pcm->end(), out.begin(), out.begin() + info.samplesPerChannel * info.channelsWritten);
    }
    return true;
}

enum class Source { kFfmpegAdts, kFfmpegLatm, kOurMain, kOurLtp, kOurLd, kOurSbr, kOurPs };
struct Case {
    const char* name;
    Source source;
};
const Case kCases[] = {
    {"ffmpeg LC ADTS", Source::kFfmpegAdts}, {"ffmpeg LC LATM", Source::kFfmpegLatm},
    {"our Main", Source::kOurMain},          {"our LTP", Source::kOurLtp},
    {"our LD", Source::kOurLd},              {"our SBR", Source::kOurSbr},            {"our PS", Source::kOurPs},
};

// Our decode of the case's stream within 60 dB of ffmpeg's.
void Compare(const Case& c) {
    const bool sbr = c.source == Source::kOurSbr || c.source == Source::kOurPs;
    std::string why;
    const CodecTableSet* aac = StandardSet("mpeg4-aac", &why);
    const CodecTableSet* sbrPs = sbr ? StandardSet("mpeg4-sbr-ps", &why) : nullptr;
    if (!why.empty()) GTEST_SKIP() << why;
    AacTableView view{};
    ASSERT_TRUE(AacTables_FromSet(aac, &view));
    TempFolder folder;
    Stream s;
    std::string error;
    switch (c.source) {
        case Source::kFfmpegAdts: ASSERT_TRUE(FfmpegLc(folder.path(), false, &s, &error)) << error; break;
        case Source::kFfmpegLatm: ASSERT_TRUE(FfmpegLc(folder.path(), true, &s, &error)) << error; break;
        case Source::kOurMain: s = OurAdts(view, nullptr, 1, false, false); break;
        case Source::kOurLtp: s = OurAdts(view, nullptr, 4, false, false); break;
        case Source::kOurLd: s = OurLd(view); break;
        case Source::kOurSbr: s = OurAdts(view, sbrPs, 2, true, false); break;
        case Source::kOurPs: s = OurAdts(view, sbrPs, 2, true, true); break;
    }
    const std::string path = folder.path() + (s.loas ? "/s.latm" : "/s.aac");
    WriteAll(path, s.bytes);
    std::vector<int16_t> theirs, ours;
    int theirChannels = 0, ourChannels = 0;
    ASSERT_TRUE(FfmpegDecode(path, s.loas ? "loas" : "aac", &theirs, &theirChannels, &error)) << error;
    ASSERT_TRUE(OursDecode(s, Mpeg4AudioTableSets{aac, sbrPs, nullptr, nullptr, nullptr},
                           c.source == Source::kOurPs, &ours, &ourChannels, &error))
        << error;
    // ffmpeg gives mono SBR as two equal channels: the first is compared.
    const int channels = ourChannels < theirChannels ? ourChannels : theirChannels;
    ASSERT_GT(channels, 0);
    const size_t frames = std::min(ours.size() / size_t(ourChannels), theirs.size() / size_t(theirChannels));
    ASSERT_GT(frames, size_t(20000)) << c.name;
    double signal = 0, noise = 0;
    for (size_t i = 0; i < frames; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            const double a = theirs[i * size_t(theirChannels) + size_t(ch)], b = ours[i * size_t(ourChannels) + size_t(ch)];
            signal += a * a;
            noise += (a - b) * (a - b);
        }
    }
    ASSERT_GT(signal, 0.0);
    const double snr = noise > 0 ? 10 * std::log10(signal / noise) : 200;
    std::printf("%s: %.2f dB from ffmpeg's decode\n", c.name, snr);
    EXPECT_GE(snr, 60.0) << c.name;
}

// A test per case, so each skips or fails by its own name.
TEST(Mpeg4FfmpegCompare, FfmpegLcAdts) { Compare(kCases[0]); }
TEST(Mpeg4FfmpegCompare, FfmpegLcLatm) { Compare(kCases[1]); }
TEST(Mpeg4FfmpegCompare, OurMain) { Compare(kCases[2]); }
TEST(Mpeg4FfmpegCompare, OurLtp) { Compare(kCases[3]); }
TEST(Mpeg4FfmpegCompare, OurLd) { Compare(kCases[4]); }
TEST(Mpeg4FfmpegCompare, OurSbr) { Compare(kCases[5]); }
TEST(Mpeg4FfmpegCompare, OurPs) { Compare(kCases[6]); }

}  // namespace
