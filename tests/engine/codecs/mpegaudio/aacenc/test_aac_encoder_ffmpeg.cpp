// ffprobe reads the ADTS framing of our streams whatever set coded them
// (codec, channels, duration and bit rate from the headers). ffmpeg
// decodes our ADTS streams when they are coded with the standard mpeg4-aac
// set (installed by the user): ffmpeg's decode is within 60 dB SNR of our
// decoder's and its SNR against the input is printed. Without the standard
// set (the tree ships only generated test sets, whose codes ffmpeg cannot
// read) those cases skip with the reason. The same holds for our AAC LTP and
// ER AAC LD access units in MP4 ("mp4a" with the encoder's
// AudioSpecificConfig), whose profile ffprobe reads from any set.

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/media/record/mp4_container.h"
#include "tests/engine/codecs/mpegaudio/aacenc/aac_encoder_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace aacenc_test;

struct FfmpegCase {
    int channels;
    uint32_t rate, bitRate;
};

void DecodesOurAdts(const FfmpegCase& c) {
    const CodecTableSet* set = CodecTables_Find("mpeg4-aac");
    if (!set || set->kind() != CodecSetKind::kStandard)
        GTEST_SKIP() << "no standard mpeg4-aac set installed (the tree's sets are generated test sets)";
    const AacEncConfig config = Config(2, c.channels, c.rate, c.bitRate, 1);
    Encoder enc(config, set);
    ASSERT_EQ(enc.frameLength, 1024);
    const std::vector<int16_t> pcm = Music(c.rate, c.channels, 3.0);
    const auto units = enc.EncodeAll(pcm, kAacEncFlagTns | kAacEncFlagPns | kAacEncFlagMidSide | kAacEncFlagReservoir);
    TempFolder folder;
    const std::string path = folder.Path("ours.aac"), raw = folder.Path("ours.s16");
    {
        std::ofstream out(path, std::ios::binary);
        for (const auto& u : units) out.write(reinterpret_cast<const char*>(u.data()), std::streamsize(u.size()));
    }
    int status = -1;
    const std::string probe = ShellOutput("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of "
                                          "csv=p=0 '" + path + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << probe;
    EXPECT_EQ(probe, "aac," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "\n");
    const std::string log = ShellOutput("ffmpeg -v error -y -threads 1 -i '" + path + "' -f s16le '" + raw + "' 2>&1",
                                        &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(log, "") << "ffmpeg decodes silently";
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> theirs(bytes.size() / 2);
    for (size_t i = 0; i < theirs.size(); ++i) theirs[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    Decoder dec;
    ASSERT_EQ(dec.Init(config, units[0], set), 0);
    std::vector<int16_t> ours;
    ASSERT_TRUE(dec.DecodeAll(units, &ours));
    // ffmpeg drops the first frame of priming; align on the best delay.
    const double agreement = Snr(ours, theirs, c.channels, 1024);
    const double quality = Snr(pcm, theirs, c.channels, 1024);
    // ffmpeg's own AAC encoder at the same settings, decoded by ffmpeg.
    const std::string input = folder.Path("in.s16"), lavc = folder.Path("lavc.aac"), lavcRaw = folder.Path("lavc.s16");
    {
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    }
    const std::string encodeLog =
        ShellOutput("ffmpeg -v error -y -threads 1 -f s16le -ar " + std::to_string(c.rate) + " -ac " +
                        std::to_string(c.channels) + " -i '" + input + "' -c:a aac -b:a " + std::to_string(c.bitRate) +
                        " '" + lavc + "' 2>&1 && ffmpeg -v error -y -threads 1 -i '" + lavc + "' -f s16le '" + lavcRaw +
                        "' 2>&1",
                    &status);
    ASSERT_EQ(status, 0) << encodeLog;
    std::ifstream lin(lavcRaw, std::ios::binary);
    const std::vector<uint8_t> lbytes((std::istreambuf_iterator<char>(lin)), std::istreambuf_iterator<char>());
    std::vector<int16_t> lavcPcm(lbytes.size() / 2);
    for (size_t i = 0; i < lavcPcm.size(); ++i) lavcPcm[i] = int16_t(lbytes[2 * i] | lbytes[2 * i + 1] << 8);
    const double lavcQuality = Snr(pcm, lavcPcm, c.channels, 1024);
    std::printf("%u Hz, %d channel(s), %u bit/s: ffmpeg's decode %.2f dB from ours, SNR to the input %.2f dB "
                "(ffmpeg's aac encoder: %.2f dB)\n",
                c.rate, c.channels, c.bitRate, agreement, quality, lavcQuality);
    EXPECT_GE(agreement, 60.0);
    EXPECT_GE(quality, 15.0);
}

// The frame headers alone, on the test set: every aac_frame_length must lead
// ffprobe to the next syncword, and the rate index of the headers sets the
// duration, for the duration and bit rate to come out. (ffprobe's
// sample_rate comes from a decoded frame, which the test set's codes do not
// give it.)
TEST(AacEncoderFfmpeg, FfprobeReadsOurAdtsFraming) {
    const FfmpegCase cases[] = {{1, 22050, 64000}, {2, 44100, 128000}, {2, 16000, 32000}};
    for (const FfmpegCase& c : cases) {
        const AacEncConfig config = Config(2, c.channels, c.rate, c.bitRate, 1);
        Encoder enc(config);
        ASSERT_EQ(enc.frameLength, 1024);
        const auto units = enc.EncodeAll(Music(c.rate, c.channels, 2.0), kAacEncFlagTns | kAacEncFlagPns | kAacEncFlagMidSide);
        TempFolder folder;
        const std::string path = folder.Path("ours.aac");
        {
            std::ofstream out(path, std::ios::binary);
            for (const auto& u : units) out.write(reinterpret_cast<const char*>(u.data()), std::streamsize(u.size()));
        }
        int status = -1;
        // Quiet: ffprobe also tries the payload with the standard's codes.
        const std::string probe = ShellOutput("ffprobe -v quiet -show_entries stream=codec_name,sample_rate,channels "
                                              "-show_entries format=duration,bit_rate -of "
                                              "default=noprint_wrappers=1 '" + path + "' 2>/dev/null", &status);
        ASSERT_EQ(status, 0) << probe;
        EXPECT_NE(probe.find("codec_name=aac\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=" + std::to_string(c.channels) + "\n"), std::string::npos) << probe;
        const size_t d = probe.find("duration="), b = probe.rfind("bit_rate=");
        ASSERT_NE(d, std::string::npos) << probe;
        ASSERT_NE(b, std::string::npos) << probe;
        const double seconds = double(units.size()) * 1024 / c.rate;
        EXPECT_NEAR(std::atof(probe.c_str() + d + 9), seconds, 1024.0 / c.rate) << probe;
        EXPECT_NEAR(std::atof(probe.c_str() + b + 9), double(c.bitRate), 0.02 * c.bitRate) << probe;
    }
}

// The MP4 writer's byte stream over a file.
class FileStream : public tiOutputStream {
public:
    explicit FileStream(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {}
    ~FileStream() override {
        if (m_file) std::fclose(m_file);
    }
    int Write(const void* data, uint32_t length, uint32_t* written) override {
        const size_t n = m_file ? std::fwrite(data, 1, length, m_file) : 0;
        if (written) *written = uint32_t(n);
        return n == length ? 0 : -1;
    }
    int Seek(int64_t offset, int origin, uint64_t* position) override {
        if (!m_file || std::fseek(m_file, long(offset), origin) != 0) return -1;
        if (position) *position = Tell();
        return 0;
    }
    uint64_t Tell() override { return m_file ? uint64_t(std::ftell(m_file)) : 0; }

private:
    std::FILE* m_file;
};

std::vector<int16_t> ReadS16(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return pcm;
}

// Our raw access units of objectType in an MP4 "mp4a" track with the
// encoder's AudioSpecificConfig: ffprobe names the profile from the config
// whatever set coded the units; with the standard set ffmpeg decodes them
// silently, within 60 dB of our decoder.
void Mp4Units(int objectType, const char* profile, const FfmpegCase& c) {
    const CodecTableSet* standard = CodecTables_Find("mpeg4-aac");
    if (standard && standard->kind() != CodecSetKind::kStandard) standard = nullptr;
    const AacEncConfig config = Config(objectType, c.channels, c.rate, c.bitRate, 0);
    Encoder enc(config, standard);
    ASSERT_GT(enc.frameLength, 0);
    const std::vector<int16_t> pcm = Music(c.rate, c.channels, 3.0);
    const auto units = enc.EncodeAll(pcm, kAacEncFlagLtp | kAacEncFlagTns | kAacEncFlagMidSide);
    ASSERT_GT(units.size(), 10u);
    uint8_t asc[16];
    const int32_t ascBytes = AacEnc_AudioSpecificConfig(enc.block(), asc, sizeof asc);
    ASSERT_GT(ascBytes, 0);
    TempFolder folder;
    const std::string path = folder.Path("ours.mp4"), raw = folder.Path("ours.s16");
    {
        FileStream stream(path);
        tContainerSettings settings{};
        settings.audioCodec = kContainerAudioAac;
        settings.samplingRate = c.rate;
        settings.channels = uint32_t(c.channels);
        settings.audioBitRate = c.bitRate;
        settings.audioConfigLength = uint32_t(ascBytes);
        std::memcpy(settings.audioConfig, asc, size_t(ascBytes));
        tMp4Container mp4;
        ASSERT_EQ(mp4.Init(&stream, settings), 0);
        for (const auto& u : units) ASSERT_EQ(mp4.PutAudioFrame(u.data(), uint32_t(u.size()), double(enc.frameLength) / c.rate), 0);
        mp4.Close();
    }
    int status = -1;
    const std::string probe = ShellOutput("ffprobe -v quiet -show_entries stream=codec_name,profile,sample_rate,channels -of "
                                          "csv=p=0 '" + path + "' 2>/dev/null", &status);
    ASSERT_EQ(status, 0) << probe;
    EXPECT_EQ(probe, "aac," + std::string(profile) + "," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "\n");
    if (!standard) GTEST_SKIP() << "no standard mpeg4-aac set installed (the tree's sets are generated test sets)";
    const std::string log = ShellOutput("ffmpeg -v error -y -threads 1 -i '" + path + "' -f s16le '" + raw + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(log, "") << "ffmpeg decodes silently";
    const std::vector<int16_t> theirs = ReadS16(raw);
    Decoder dec;
    ASSERT_EQ(dec.Init(config, units[0], standard), 0);
    std::vector<int16_t> ours;
    ASSERT_TRUE(dec.DecodeAll(units, &ours));
    const double agreement = std::max(Snr(ours, theirs, c.channels, enc.frameLength), Snr(theirs, ours, c.channels, enc.frameLength));
    const double quality = Snr(pcm, theirs, c.channels, enc.frameLength);
    std::printf("%s in MP4, %u Hz, %d channel(s), %u bit/s: ffmpeg's decode %.2f dB from ours, SNR to the input %.2f dB\n",
                profile, c.rate, c.channels, c.bitRate, agreement, quality);
    EXPECT_GE(agreement, 60.0);
    EXPECT_GE(quality, 15.0);
}

TEST(AacEncoderFfmpeg, DecodesOurLtpUnitsInMp4) { Mp4Units(4, "LTP", {1, 22050, 64000}); }
TEST(AacEncoderFfmpeg, DecodesOurLdUnitsInMp4) { Mp4Units(23, "LD", {2, 48000, 128000}); }

TEST(AacEncoderFfmpeg, DecodesOurMonoAdts) { DecodesOurAdts({1, 22050, 64000}); }
TEST(AacEncoderFfmpeg, DecodesOurStereoAdts) { DecodesOurAdts({2, 44100, 128000}); }

}  // namespace
