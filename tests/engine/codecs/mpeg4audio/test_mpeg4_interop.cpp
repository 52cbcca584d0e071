// ffmpeg's ADTS and LOAS/LATM streams through our readers, with no table
// set: each stream parses to the sampling rate, channels, object type and
// frame count that ffprobe reports for it.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/mpeg4_transport.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace {

// Output of a command, and whether it exited with 0.
bool Capture(const std::string& command, std::string* out) {
    // The -1 counts as a failure should ShellOutput leave status unset.
    int status = -1;
    *out = ShellOutput(command + " 2>&1", &status);
    return status == 0;
}

// A file that cannot be opened gives an empty vector, not an error; the size check in the test
// catches that.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// What a stream has to parse to. objectType is the MPEG-4 audio object type number derived from
// ffprobe's profile name, and frames is its packet count, which the frames walked by our readers
// must equal.
struct Probe {
    uint32_t sampleRate = 0;
    int channels = 0;
    int objectType = 0;
    int frames = 0;
};

// ffprobe's view of a stream: key=value lines of its first audio stream.
::testing::AssertionResult RunProbe(const std::string& path, Probe* probe) {
    std::string out;
    // nb_read_packets needs -count_packets, which makes ffprobe read the stream through. Capture
    // merges stderr into the text, so -v error keeps banners and warnings from mixing with the
    // key=value lines.
    if (!Capture("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                 "stream=sample_rate,channels,profile,nb_read_packets -of default=noprint_wrappers=1 '" +
                     path + "'",
                 &out))
        return ::testing::AssertionFailure() << "ffprobe failed: " << out;
    std::map<std::string, std::string> fields;
    size_t start = 0;
    // A last line without a newline ends at out.size(); start then moves one past it and the loop
    // stops.
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    // Object type numbers are one above the profile field of an ADTS header: LC is 2 here and 1 in
    // the header.
    const std::map<std::string, int> profiles = {{"Main", 1}, {"LC", 2}, {"SSR", 3}, {"LTP", 4}};
    // A missing profile becomes an empty entry through operator[], which is no key of the table,
    // so it fails here like an unknown name.
    if (!profiles.count(fields["profile"])) return ::testing::AssertionFailure() << "ffprobe said: " << out;
    probe->objectType = profiles.at(fields["profile"]);
    probe->sampleRate = static_cast<uint32_t>(std::stoul(fields["sample_rate"]));
    probe->channels = std::stoi(fields["channels"]);
    probe->frames = std::stoi(fields["nb_read_packets"]);
    return ::testing::AssertionSuccess();
}

// Every ADTS frame from the first byte on, each header where the last frame ended.
int CountAdtsFrames(const std::vector<uint8_t>& bytes) {
    int frames = 0;
    // Bytes between two frames give an offset other than 0 and end the walk, so a gap or a bad
    // length leaves the count short of ffprobe's.
    for (size_t pos = 0; pos < bytes.size();) {
        Mpeg4BitReader r;
        // The reader spans the rest of the stream, not just one frame, so the search can also look
        // at the header that follows.
        BitReader_Init(&r, bytes.data() + pos, static_cast<uint32_t>(bytes.size() - pos));
        Mpeg4AdtsHeader header;
        if (Mpeg4FindAdtsHeader(&r, &header) != 0) break;
        ++frames;
        pos += header.frameLength;
    }
    return frames;
}

// Every LOAS frame whose AudioMuxElement header reads, and each of its
// StreamMuxConfigs equal to the first.
int CountLoasFrames(const std::vector<uint8_t>& bytes, const Mpeg4AudioConfig& first, int* configs) {
    int frames = 0;
    *configs = 0;
    // Kept across frames: a frame that reuses the stream's configuration carries none itself, and
    // its header reads only with what an earlier frame left in mux.
    Mpeg4LatmMux mux{};
    // A LOAS frame starts with 3 bytes: 11 sync bits and a 13-bit length.
    for (size_t pos = 0; pos + 3 <= bytes.size();) {
        Mpeg4BitReader r;
        BitReader_Init(&r, bytes.data() + pos, static_cast<uint32_t>(bytes.size() - pos));
        uint32_t length = 0;
        if (Mpeg4FindLoasSync(&r, &length) != 0) break;
        Mpeg4AudioConfig config;
        bool configRead = false;
        if (Mpeg4ReadAudioMuxHeader(&r, &config, &mux, &configRead) != kMpeg4Ok) break;
        if (configRead) {
            // A differing configuration stops the walk before its frame is counted, so the caller
            // sees it as a low frame count.
            if (config.sampleRate != first.sampleRate || config.channelConfig != first.channelConfig ||
                config.objectType != first.objectType)
                break;
            ++*configs;
        }
        ++frames;
        // The announced length leaves out the 3 header bytes: a length of 310 moves pos by 313.
        pos += 3 + length;
    }
    return frames;
}

// The same ADTS stream with protection_absent 0 and a CRC field after each
// header (zero: neither our readers nor ffprobe check it).
std::vector<uint8_t> WithCrcFields(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    for (size_t pos = 0; pos + 7 <= bytes.size();) {
        // The 13-bit frame length is spread over the low 2 bits of byte 3, byte 4 and the top 3
        // bits of byte 5. With 0, 0x2E and 0x5F it is 46 * 8 + 2 = 370.
        const uint32_t length = (bytes[pos + 3] & 3u) << 11 | bytes[pos + 4] << 3 | bytes[pos + 5] >> 5;
        // A length below the header's own 7 bytes could keep pos from advancing, and a frame cut
        // off at the end is dropped.
        if (length < 7 || pos + length > bytes.size()) break;
        std::vector<uint8_t> header(bytes.begin() + pos, bytes.begin() + pos + 7);
        const uint32_t longer = length + 2;
        header[1] &= 0xFE;
        // The masks keep the neighbouring fields. A length of 370 becomes 372, so byte 4 stays 46
        // and the top bits of byte 5 go from 2 to 4.
        header[3] = static_cast<uint8_t>((header[3] & 0xFC) | longer >> 11);
        header[4] = static_cast<uint8_t>(longer >> 3);
        header[5] = static_cast<uint8_t>((header[5] & 0x1F) | (longer & 7) << 5);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), {0, 0});
        out.insert(out.end(), bytes.begin() + pos + 7, bytes.begin() + pos + length);
        pos += length;
    }
    return out;
}

enum class Transport { kAdts, kAdtsCrc, kLatm };

// The table says what ffmpeg is asked to encode; the expected values come from ffprobe.
// smcInterval is 0 and unused for ADTS.
struct InteropCase {
    Transport transport;
    int rate;
    int channels;
    const char* profile;  // ffmpeg's -profile:a
    int smcInterval;      // LATM: frames per StreamMuxConfig
};

class Mpeg4Interop : public TempFolderFixture {};

TEST_F(Mpeg4Interop, FfmpegStreamsParseAsFfprobeReports) {
    const InteropCase cases[] = {
        {Transport::kAdts, 8000, 1, "aac_low", 0},     {Transport::kAdts, 11025, 2, "aac_low", 0},
        {Transport::kAdts, 12000, 3, "aac_low", 0},    {Transport::kAdts, 16000, 4, "aac_low", 0},
        {Transport::kAdts, 22050, 5, "aac_low", 0},    {Transport::kAdts, 24000, 6, "aac_low", 0},
        {Transport::kAdts, 32000, 2, "aac_main", 0},   {Transport::kAdts, 44100, 1, "aac_ltp", 0},
        {Transport::kAdts, 48000, 6, "aac_low", 0},    {Transport::kAdtsCrc, 16000, 1, "aac_low", 0},
        {Transport::kAdtsCrc, 22050, 3, "aac_low", 0}, {Transport::kAdtsCrc, 48000, 2, "aac_main", 0},
        {Transport::kLatm, 8000, 1, "aac_low", 20},    {Transport::kLatm, 11025, 2, "aac_low", 1},
        {Transport::kLatm, 16000, 3, "aac_low", 20},   {Transport::kLatm, 22050, 4, "aac_low", 5},
        {Transport::kLatm, 32000, 5, "aac_low", 20},   {Transport::kLatm, 44100, 6, "aac_low", 20},
        {Transport::kLatm, 48000, 2, "aac_main", 20},  {Transport::kLatm, 24000, 1, "aac_ltp", 3},
    };
    // Numbers the files, so two cases can never share one; the descriptive name goes to the
    // failure trace alone.
    int index = 0;
    for (const InteropCase& c : cases) {
        const bool latm = c.transport == Transport::kLatm;
        const std::string name = std::string(latm                              ? "latm"
                                             : c.transport == Transport::kAdts ? "adts"
                                                                               : "adts-crc") +
                                 "-" + std::to_string(c.rate) + "-" + std::to_string(c.channels) + "-" + c.profile;
        SCOPED_TRACE(name);
        const std::string path = Path(std::to_string(index++) + (latm ? ".latm" : ".aac"));
        // At 8000 Hz, 1.3 seconds are 10400 samples, about ten frames of 1024, so an interval of
        // 20 gives a single StreamMuxConfig there, while higher rates repeat it.
        std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(c.rate) +
            ":duration=1.3 -ac " + std::to_string(c.channels) + " -ar " + std::to_string(c.rate) +
            " -c:a aac -profile:a " + c.profile + " -strict -2 -f " + (latm ? "latm" : "adts");
        // An option of the latm muxer, added before the path because ffmpeg applies output options
        // to the file named after them.
        if (latm) command += " -smc-interval " + std::to_string(c.smcInterval);
        std::string out;
        ASSERT_TRUE(Capture(command + " '" + path + "'", &out)) << command << "\n" << out;
        std::vector<uint8_t> bytes = ReadAll(path);
        // The rewritten stream goes back to disk before RunProbe, so ffprobe and our readers judge
        // the same bytes.
        if (c.transport == Transport::kAdtsCrc) {
            bytes = WithCrcFields(bytes);
            ASSERT_TRUE(WriteAll(path, bytes));
        }
        ASSERT_GT(bytes.size(), 100u);
        Probe probe;
        ASSERT_TRUE(RunProbe(path, &probe));

        Mpeg4AudioConfig config;
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        ASSERT_EQ(
            (latm ? Mpeg4AudioDec_ParseLoas : Mpeg4AudioDec_ParseAdts)(bytes.data(), size, &config, sizeof config),
            kMpeg4Ok);
        EXPECT_EQ(config.sampleRate, probe.sampleRate);
        EXPECT_EQ(Mpeg4Audio_ConfigChannels(&config), probe.channels);
        EXPECT_EQ(config.objectType, probe.objectType);
        EXPECT_EQ(config.maxOutputChannels, std::min(probe.channels, 6));
        EXPECT_EQ(config.transportType, latm ? kMpeg4TransportLoas : kMpeg4TransportAdts);
        if (latm) {
            int configs = 0;
            EXPECT_EQ(CountLoasFrames(bytes, config, &configs), probe.frames);
            // The first frame carries a configuration and then every smcInterval-th one, hence the
            // rounding up: 61 frames at an interval of 20 have them in frames 0, 20, 40 and 60,
            // and (61 + 19) / 20 = 4.
            EXPECT_EQ(configs, (probe.frames + c.smcInterval - 1) / c.smcInterval);
        } else {
            EXPECT_EQ(CountAdtsFrames(bytes), probe.frames);
        }
        // A separate struct, so that the general entry point has to find the transport and rate
        // itself and cannot pass on values left by the specific parser.
        Mpeg4AudioConfig general;
        ASSERT_EQ(Mpeg4AudioDec_ParseStreamHeader(bytes.data(), size, &general, sizeof general), kMpeg4Ok);
        EXPECT_EQ(general.transportType, config.transportType);
        EXPECT_EQ(general.sampleRate, config.sampleRate);
    }
}

}  // namespace
