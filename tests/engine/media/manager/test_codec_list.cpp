// Built-in codec tables, loading against the engine's codecs and the JSON
// form of codec lists.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <string>

#include "engine/media/manager/codec_list.h"

using namespace Norvan;

namespace {

// An engine that runs every built-in codec at its own rate and bit rate.
tEngineCodecs FullEngine() {
    // Builds the engine's side from the built-in voice table itself, so each voice codec offered
    // matches its table entry in name, rate and bit rate. Tests then spoil single entries to see
    // what the loader drops.
    tEngineCodecs e;
    unsigned n = 0;
    const tBuiltinCodec* voice = BuiltinCodecs(0, n);
    for (unsigned i = 0; i < n; ++i) {
        // Translates a clock rate to the engine's rate code, 48000 to 9 for instance; 0 stands for
        // a rate without a code here.
        int code = voice[i].clockRate == 8000 ? 2 : voice[i].clockRate == 16000 ? 4 : voice[i].clockRate == 48000 ? 9 : 0;
        // These entries are left out of the engine's list because the loader keeps them without an
        // engine codec behind them.
        if (std::strncmp(voice[i].displayName, "norvan-", 7) == 0 || std::strcmp(voice[i].displayName, "telephone-event") == 0)
            continue;
        e.voice.push_back({voice[i].displayName, code});
    }
    e.video = {"NORVAN H.264", "VP8", "NORVAN H.263"};
    e.bitrates = [voice, n, &e](unsigned index, std::vector<unsigned>& rates) {
        const std::string& name = e.voice[index].name;
        rates.clear();
        // Collects the rates of all table entries with this name, since one name may stand there
        // with several bit rates.
        for (unsigned i = 0; i < n; ++i)
            if (name == voice[i].displayName) rates.push_back(voice[i].bitrate);
        return true;
    };
    return e;
}

// Returns the first entry with this media type and exact, case-sensitive name, or -1. The type is
// needed because names such as norvan-fec occur under several types.
int Find(const std::vector<tCodecInfo>& list, int type, const char* display) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].mediaType == type && std::strcmp(list[i].displayName, display) == 0) return static_cast<int>(i);
    return -1;
}

}  // namespace

TEST(CodecList, LoadKeepsWhatTheEngineRuns) {
    tEngineCodecs e = FullEngine();
    // G.722 64 reported at 16 kHz still stands at 8000 with payload type 9.
    for (auto& v : e.voice)
        if (v.name == "G.722 64 kbps") v.rateCode = 4;
    // G.729 without its 8000 bit/s rate is dropped.
    auto rates = e.bitrates;
    // The saved copy does the real work. Calling e.bitrates in here would call this very function
    // again without end.
    e.bitrates = [rates, &e](unsigned index, std::vector<unsigned>& out) {
        if (e.voice[index].name == "G.729") {
            out = {6400};
            return true;
        }
        return rates(index, out);
    };
    auto list = LoadCodecList(e, nullptr);
    int g722 = Find(list, 0, "G.722 64 kbps");
    // Must stop the test on -1, as the index is used on the next lines.
    ASSERT_GE(g722, 0);
    // G.722 samples at 16 kHz but its RTP clock runs at 8000, so the engine's 16 kHz code must
    // neither drop the entry nor change its rate.
    EXPECT_EQ(list[g722].clockRate, 8000u);
    EXPECT_EQ(list[g722].payloadType, 9);
    EXPECT_EQ(Find(list, 0, "G.729"), -1);
    int te = Find(list, 0, "telephone-event");
    ASSERT_GE(te, 0);
    // An index of -1 marks an entry that no engine codec stands behind.
    EXPECT_EQ(list[te].engineIndex, -1);
    EXPECT_GE(Find(list, 1, "VP8"), 0);
    // FullEngine does not offer this codec, so the loaded list must not name it.
    EXPECT_EQ(Find(list, 1, "NORVAN H.265"), -1);
    // Built-in order is kept.
    EXPECT_LT(Find(list, 0, "NORVAN QX-TR Ver2.5"), Find(list, 0, "G.711 uLaw"));
    // Several H.264 entries share this display name; Find gives the first, which has payload type
    // 104.
    EXPECT_EQ(list[Find(list, 1, "NORVAN H.264")].payloadType, 104);
}

TEST(CodecList, EngineWithoutVideoKeepsOnlyHiddenVideoEntries) {
    tEngineCodecs e = FullEngine();
    e.video.clear();
    auto list = LoadCodecList(e, nullptr);
    // Both media types 1 and 2 lose their real codecs with an empty engine video list; only the
    // two hidden helpers remain, in this order.
    for (int type = 1; type <= 2; ++type) {
        std::vector<std::string> names;
        for (auto& c : list)
            if (c.mediaType == type) names.push_back(c.displayName);
        EXPECT_EQ(names, (std::vector<std::string>{"norvan-ars", "norvan-fec"})) << type;
    }
    // A voice codec at a rate the engine does not run is dropped.
    tEngineCodecs wrong = FullEngine();
    // Code 4 means 16 kHz while the table has 8000 for this codec. The tolerance shown for G.722
    // is not a general one.
    for (auto& v : wrong.voice)
        if (v.name == "G.711 uLaw") v.rateCode = 4;
    EXPECT_EQ(Find(LoadCodecList(wrong, nullptr), 0, "G.711 uLaw"), -1);
}

TEST(CodecList, JsonWriterFormat) {
    auto list = LoadCodecList(FullEngine(), nullptr);
    std::vector<tCodecInfo> pcmu{list[Find(list, 0, "G.711 uLaw")]};
    // The text carries the short name PCMU, not the display name, and the bit rate appears for
    // voice only.
    EXPECT_EQ(codecs_list_to_json(pcmu), "[{\"type\":\"voice\",\"name\":\"PCMU\",\"samplerate\":8000,\"bitrate\":64000}]");
    std::vector<tCodecInfo> two{list[Find(list, 1, "VP8")], list[Find(list, 1, "NORVAN H.264")]};
    // The comparison is exact, so the comma with two spaces between elements is part of the
    // format. Profile and packetmode are written for H.264 but not for VP8.
    EXPECT_EQ(codecs_list_to_json(two),
              "[{\"type\":\"video\",\"name\":\"VP8\",\"samplerate\":90000},  "
              "{\"type\":\"video\",\"name\":\"H264\",\"samplerate\":90000,\"profile\":66,\"packetmode\":1}]");
    std::vector<tCodecInfo> hidden;
    for (auto& c : list)
        if (IsHiddenCodec(c)) hidden.push_back(c);
    EXPECT_EQ(codecs_list_to_json(hidden), "[]");
    // With a visible codec in front, the skipped hidden ones must not leave separators behind.
    hidden.insert(hidden.begin(), pcmu[0]);
    EXPECT_EQ(codecs_list_to_json(hidden), codecs_list_to_json(pcmu));
}

TEST(CodecList, JsonRoundTrip) {
    auto full = LoadCodecList(FullEngine(), nullptr);
    std::vector<tCodecInfo> current;
    // The result 0 means the text was accepted; entries are picked from full and placed in
    // current.
    ASSERT_EQ(codecs_list_from_json(codecs_list_to_json(full).c_str(), full, current, nullptr), 0u);
    // Hidden codecs are never written to the text, so equal sizes show that the reader adds them
    // back by itself.
    ASSERT_EQ(current.size(), full.size());
    EXPECT_EQ(codecs_list_to_json(current), codecs_list_to_json(full));
}

TEST(CodecList, JsonSelections) {
    auto full = LoadCodecList(FullEngine(), nullptr);
    auto names = [](const std::vector<tCodecInfo>& l) {
        std::vector<std::string> out;
        for (auto& c : l) out.push_back(std::to_string(c.mediaType) + ":" + c.displayName);
        return out;
    };
    std::vector<tCodecInfo> cur;
    ASSERT_EQ(codecs_list_from_json("[{\"type\":\"voice\",\"name\":\"PCMU\"}]", full, cur, nullptr), 0u);
    // Choosing a voice codec brings the hidden voice entries along, after the chosen one, but
    // nothing of other media types.
    EXPECT_EQ(names(cur), (std::vector<std::string>{"0:G.711 uLaw", "0:norvan-ars", "0:norvan-fec"}));

    // Keys and values match without regard to case, and a name without a sample rate selects every
    // rate of that codec, here two.
    ASSERT_EQ(codecs_list_from_json("[{\"TYPE\":\"Voice\",\"name\":\"speex\"}]", full, cur, nullptr), 0u);
    EXPECT_EQ(names(cur)[0], "0:Speex NB");
    EXPECT_EQ(names(cur)[1], "0:Speex WB");
    ASSERT_EQ(codecs_list_from_json("[{\"type\":\"voice\",\"name\":\"speex\",\"samplerate\":16000}]", full, cur, nullptr), 0u);
    EXPECT_EQ(names(cur)[0], "0:Speex WB");
    // One Speex entry, now that the rate narrows the choice, and the two hidden ones.
    EXPECT_EQ(cur.size(), 3u);

    // The same codec named twice is taken once; an object's members count as elements.
    ASSERT_EQ(codecs_list_from_json("{\"a\":{\"type\":\"voice\",\"name\":\"PCMA\"},\"b\":{\"type\":\"voice\",\"name\":\"pcma\"}}",
                                    full, cur, nullptr),
              0u);
    EXPECT_EQ(names(cur), (std::vector<std::string>{"0:G.711 ALaw", "0:norvan-ars", "0:norvan-fec"}));

    // Without profile or packetmode the name matches several variants, with payload types 104, 106
    // and 105 among them.
    ASSERT_EQ(codecs_list_from_json("[{\"type\":\"video\",\"name\":\"h264\"}]", full, cur, nullptr), 0u);
    ASSERT_EQ(cur.size(), 6u);
    EXPECT_EQ(cur[0].payloadType, 104);
    EXPECT_EQ(cur[1].payloadType, 106);
    EXPECT_EQ(cur[3].payloadType, 105);
    // Profile and packetmode together narrow the choice to the variant with payload type 105.
    ASSERT_EQ(codecs_list_from_json("[{\"type\":\"video\",\"name\":\"H264\",\"profile\":100,\"packetmode\":0}]", full, cur, nullptr), 0u);
    EXPECT_EQ(cur[0].payloadType, 105);
}

TEST(CodecList, RefusedDocumentsChangeNothing) {
    auto full = LoadCodecList(FullEngine(), nullptr);
    std::vector<tCodecInfo> cur;
    // Starts from a filled list, so that a refusal which cleared it would show.
    ASSERT_EQ(codecs_list_from_json("[{\"type\":\"voice\",\"name\":\"PCMU\"}]", full, cur, nullptr), 0u);
    const std::string before = codecs_list_to_json(cur);
    // Covers broken JSON, empty containers, bare values, elements that are no objects, a missing
    // type or name, unknown or overlong names, a hidden codec asked for by name, a bit rate that
    // no entry has, and a name that is not a string.
    const char* refused[] = {"", "[", "{\"type\":", "[]", "{}", "42", "\"text\"", "[1,2]", "[{}]",
                             "[{\"name\":\"PCMU\"}]", "[{\"type\":\"voice\",\"name\":\"NOPE\"}]",
                             "[{\"type\":\"voice\",\"name\":\"norvan-ars\"}]",
                             "[{\"type\":\"voice\",\"name\":\"PCMU\",\"bitrate\":1}]",
                             "[{\"type\":\"voice\",\"name\":\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"}]",
                             "[{\"type\":\"voice\",\"name\":7}]"};
    for (const char* doc : refused) {
        EXPECT_EQ(codecs_list_from_json(doc, full, cur, nullptr), 2u) << doc;
        EXPECT_EQ(codecs_list_to_json(cur), before) << doc;
    }
    EXPECT_EQ(codecs_list_from_json(nullptr, full, cur, nullptr), 2u);
}

TEST(CodecList, BuiltinDisplayNames) {
    EXPECT_STREQ(BuiltinDisplayName(0, "G.711 uLaw"), "G.711 uLaw");
    // This lookup is case-sensitive, unlike the names in JSON texts.
    EXPECT_EQ(BuiltinDisplayName(0, "g.711 ulaw"), nullptr);
    EXPECT_STREQ(BuiltinDisplayName(1, "VP8"), "VP8");
    EXPECT_EQ(BuiltinDisplayName(0, nullptr), nullptr);
    // A code outside the known ones gives 0 rather than some default rate.
    EXPECT_EQ(SampleRateOfCode(10), 0u);
    EXPECT_EQ(SampleRateOfCode(9), 48000u);
}
