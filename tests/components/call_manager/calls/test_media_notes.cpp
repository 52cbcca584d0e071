// The media notifications as the call manager hands them on, and the
// options the low-bit-rate logic lowers and brings back.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "components/call_manager/calls/media_notes.h"
#include "engine/base/log/memory_log.h"

namespace {

using Norvan::tMessage;

// The size of 16 is a record without payload; the expected sizes below are 16 plus the payload
// bytes kept, such as 272 for a 256-byte name. Payload bytes a case does not set stay 0xA5, so
// copying the payload whole would fail the zero check.
tMessage Note(uint32_t category, uint32_t code) {
    tMessage m;
    std::memset(&m, 0xA5, sizeof m);  // nothing of it may leak through
    m.category = category;
    m.code = code;
    m.size = 16;
    return m;
}

// Clears the whole 256-byte field first, so no fill byte follows the name. The name may have at
// most 255 characters, to leave room for its terminator.
void Name(tMessage& m, const char* name) {
    std::memset(m.payload, 0, 256);
    std::strcpy(reinterpret_cast<char*>(m.payload), name);
}
template <class T>
void Put(tMessage& m, size_t at, T v) {
    // The offset counts from the start of the payload. Copying bytes works at any alignment, and
    // callers name T so that the width written does not hang on the literal's type.
    std::memcpy(m.payload + at, &v, sizeof v);
}
template <class T>
T Get(const tMessage& m, size_t at) {
    // T cannot be deduced from the arguments, so the caller names it, and it must be the type
    // stored at that offset.
    T v;
    std::memcpy(&v, m.payload + at, sizeof v);
    return v;
}

}  // namespace

TEST(MediaNotes, RecordsAndLogLinesByCategoryAndCode) {
    struct Case {
        tMessage in;
        Tandemo::teNoteKind kind;
        uint32_t category, code;
        // The expected size of the packed record, not of the incoming one, which is 16 in every
        // case.
        uint64_t size;
        // Null means the text is not compared. The check on 16-byte records further down still
        // applies to such a case.
        const char* line;
    };
    // The checks at the end pick cases 3, 5, 9 and 10 by position, so a new case belongs after
    // those or the indices must move with it.
    std::vector<Case> cases;
    auto add = [&](tMessage in, Tandemo::teNoteKind kind, uint32_t category, uint32_t code, uint64_t size,
                   const char* line) { cases.push_back({in, kind, category, code, size, line}); };
    add(Note(1, 101), Tandemo::enk_RAISE, 1, 101, 16, "CM: tCallManager::OnVVENotification() dev-lst[101]");
    add(Note(2, 151), Tandemo::enk_RAISE, 2, 151, 16, "CM: tCallManager::OnVVENotification() dev-lst[151]");
    {
        tMessage m = Note(1, 104);
        Name(m, "Built-in Microphone");
        add(m, Tandemo::enk_RAISE, 1, 104, 272, "CM: tCallManager::OnVVENotification() dev[Built-in Microphone]");
        // A name filling its whole field is cut inside it.
        m = Note(2, 153);
        // All 256 bytes are filled and no terminator is left. The packed name must come out as 255
        // characters with a zero in byte 255, which is checked after the loop.
        std::memset(m.payload, 'c', 256);
        add(m, Tandemo::enk_RAISE, 2, 153, 272, nullptr);
    }
    {
        tMessage m = Note(1, 106);
        Put<uint32_t>(m, 0, 77);
        // 24 is 16 plus 8 payload bytes, though the gain takes only 4. Bytes 4 to 7 lie inside the
        // record, and the zero check starts after them.
        add(m, Tandemo::enk_RAISE, 1, 106, 24, "CM: tCallManager::OnVVENotification() dev[106] gain[77]");
    }
    {
        tMessage m = Note(16, 201);
        Put<float>(m, 0, 0.5f);
        // Codes 201 to 203 have the load at offset 8, after the values of their own at 0 and 4.
        // Code 204 below has it at offset 0 and makes a shorter record, 24 bytes instead of 32.
        Put<uint32_t>(m, 8, 42);
        add(m, Tandemo::enk_RAISE, 16, 201, 32, "CM: cpu[201] load[42] rate[0.500000]");
        m = Note(16, 202);
        Put<uint32_t>(m, 0, 3);
        Put<uint32_t>(m, 8, 50);
        add(m, Tandemo::enk_RAISE, 16, 202, 32, "CM: cpu[202] load[50] profile[3]");
        m = Note(16, 203);
        Put<uint32_t>(m, 0, 640);
        Put<uint32_t>(m, 4, 360);
        Put<uint32_t>(m, 8, 60);
        add(m, Tandemo::enk_RAISE, 16, 203, 32, "CM: cpu[203] load[60] size[640x360]");
        m = Note(16, 204);
        Put<uint32_t>(m, 0, 46);
        add(m, Tandemo::enk_RAISE, 16, 204, 24, "CM: tCallManager::OnVVENotification() cpu load[46]");
    }
    {
        tMessage m = Note(64, 253);
        Name(m, "NORVAN VP8 SVC");
        // The numbers follow the 256-byte name: rate at 256, frame rate at 260, mode at 264. The
        // record takes 272 payload bytes, 288 in all, and is the one case here with a kind of its
        // own for video.
        Put<uint32_t>(m, 256, 63999);
        Put<float>(m, 260, 12.5f);
        Put<uint32_t>(m, 264, 2);
        add(m, Tandemo::enk_VIDEO_ARS, 64, 253, 288,
            "CM: tCallManager::OnVVENotification() video ars[253] codec[NORVAN VP8 SVC] rate[63999] fps[12.500000]");
        m = Note(32, 252);
        Name(m, "OPUS");
        // Voice has its rate and mode at the same offsets as video, but its record is 8 bytes
        // longer, 296 in all. Nothing is set at 260, so those four bytes come in as fill.
        Put<uint32_t>(m, 256, 24000);
        Put<uint32_t>(m, 264, 7);  // a mode other than 1 and 2 becomes 0
        add(m, Tandemo::enk_RAISE, 32, 252, 296, "CM: tCallManager::OnVVENotification() voice ars[252] codec[OPUS] rate[24000]");
        // Rate-search codes of the statistics category carry nothing.
        add(Note(96, 252), Tandemo::enk_RAISE, 96, 252, 16, nullptr);
        m = Note(96, 254);
        Put<float>(m, 0, 2.5f);
        Put<float>(m, 4, 0.75f);
        // The flag is one byte. Bytes 9 to 11 keep the fill, and the round trip time starts at 12.
        m.payload[8] = 1;
        Put<uint32_t>(m, 12, 80);
        add(m, Tandemo::enk_RAISE, 96, 254, 32,
            "CM: tCallManager::OnVVENotification() ars lost[2.500000] quality[0.750000] fec[yes] rtt[80]");
    }
    // Codes outside their category become its general code; unknown
    // categories become -1 with code 0; 302 is the media transport timeout
    // whatever its category.
    add(Note(1, 151), Tandemo::enk_RAISE, 1, 100, 16, nullptr);
    add(Note(2, 101), Tandemo::enk_RAISE, 2, 150, 16, nullptr);
    add(Note(16, 250), Tandemo::enk_RAISE, 16, 200, 16, nullptr);
    // Code 201 belongs to category 16, so under 64 it turns into 250 and is raised like any other
    // note, not as a video decision.
    add(Note(64, 201), Tandemo::enk_RAISE, 64, 250, 16, nullptr);
    add(Note(128, 301), Tandemo::enk_RAISE, uint32_t(-1), 0, 16, nullptr);
    // The timeout is told by its kind alone: the packed record has category 0 and code 0.
    add(Note(128, 302), Tandemo::enk_MEDIA_TIMEOUT, 0, 0, 16, nullptr);

    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in.category) + "/" + std::to_string(c.in.code));
        tMessage out;
        // Fresh for each case, so a line left from the case before cannot pass for this one's.
        std::string line;
        EXPECT_EQ(c.kind, Tandemo::PackNotification(c.in, out, line));
        EXPECT_EQ(c.category, out.category);
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(c.size, out.size);
        if (c.line) {
            EXPECT_EQ(c.line, line);
        }
        // A record without payload gives no log line, apart from the device list codes 101 and
        // 151. The exemption goes by the incoming code, so 1/151 and 2/101, which become general
        // codes, pass with a line or without.
        if (c.size == 16) {
            EXPECT_TRUE(line.empty() || c.in.code == 101 || c.in.code == 151) << line;
        }
        // Past the record's size every byte is zero.
        for (size_t i = c.size - 16; i < sizeof out.payload; ++i) ASSERT_EQ(0, out.payload[i]) << i;
    }
    // Payload values where they are promised.
    tMessage out;
    std::string line;
    Tandemo::PackNotification(cases[3].in, out, line);
    EXPECT_EQ(0, out.payload[255]);
    EXPECT_EQ(255u, std::strlen(reinterpret_cast<const char*>(out.payload)));
    Tandemo::PackNotification(cases[5].in, out, line);
    EXPECT_FLOAT_EQ(0.5f, Get<float>(out, 0));
    // Looks at the lowest byte of the load only, which sits at offset 8 on a little-endian
    // machine.
    EXPECT_EQ(42, out.payload[8]);
    Tandemo::PackNotification(cases[10].in, out, line);
    EXPECT_EQ(0u, Get<uint32_t>(out, 264));
    EXPECT_EQ(24000u, Get<uint32_t>(out, 256));
    Tandemo::PackNotification(cases[9].in, out, line);
    // Reads the decision back out of the packed record, so the offsets used for packing and for
    // reading must agree. Frame rate and mode are checked in the record itself.
    Norvan::tVideoARSDecision d = Tandemo::VideoDecisionOf(out);
    EXPECT_EQ(253u, d.code);
    EXPECT_EQ("NORVAN VP8 SVC", d.codec);
    EXPECT_EQ(63999u, d.rate);
    EXPECT_FLOAT_EQ(12.5f, Get<float>(out, 260));
    EXPECT_EQ(2u, Get<uint32_t>(out, 264));
}

namespace {

// Options by (handle, key); a missing one answers 5 like an option the
// media side does not offer.
class FakeMedia : public Tandemo::tiCallMedia {
public:
    std::map<std::pair<uint64_t, std::string>, std::string> options;
    // Every write in order, as handle:key=value. Tests clear it between steps to see the writes of
    // one step alone.
    std::vector<std::string> writes;

    int SetOption(uint64_t h, const char* key, const char* value) override {
        // kNoHandle is written down as 0 to keep the expected strings short, while the options map
        // keeps the handle as given.
        writes.push_back(std::to_string(h == Tandemo::kNoHandle ? 0 : h) + ":" + key + "=" + value);
        options[{h, key}] = value;
        return 0;
    }
    int GetOption(uint64_t h, const char* key, char* buffer, unsigned long size) override {
        auto it = options.find({h, key});
        // The buffer is left untouched here, so a caller must look at the result before it reads
        // the buffer.
        if (it == options.end()) return 5;
        std::snprintf(buffer, size, "%s", it->second.c_str());
        return 0;
    }
    int CreateStreaming(int, uint64_t*) override { return 1; }
    int StartStreaming(uint64_t, const Tandemo::tsMediaRtpItem*, const Tandemo::tSecurityParameter*) override { return 1; }
    int FinishStreaming(uint64_t) override { return 1; }
    int SyncStreams(uint64_t, uint64_t) override { return 1; }
    int PushMediaPacket(uint64_t, int, const void*, uint32_t) override { return 1; }
    int HoldStream(uint64_t, bool) override { return 1; }
    int MuteStream(uint64_t, bool) override { return 1; }
    int PushDtmfString(uint64_t, const char*, int) override { return 1; }
    int ForceKeyFrame(uint64_t) override { return 1; }
    int GetSpeakerMute(bool*) override { return 1; }
    int SetSpeakerMute(bool) override { return 1; }
    bool GetOptionsInfo(int, Tandemo::tsOptionInfo*) override { return false; }
    bool GetCodec(int, Norvan::tMediaControlCodec*) override { return false; }
    int GetStatistics(uint64_t, int, int, Tandemo::tStreamStatistics*, unsigned*) override { return 1; }
    int AddVParty(uint64_t, uint32_t, const char*, uint32_t) override { return 7; }
    int DelVParty(uint64_t, uint32_t) override { return 7; }
    bool CanShareVideo() override { return false; }
    void Destroy() override {}
};

}  // namespace

// Two calls: one with voice only (handle 10), one with voice 20 and video 21.
TEST(LowBitrateOptions, FirstLoweringIsSavedAndRestoredOnTheStreamsOfItsKeys) {
    FakeMedia media;
    auto log = Norvan::tMemoryLog::Create();
    // Each entry is the voice handle, then the video handle. The first call has no video, so no
    // video key may be written for it.
    const std::vector<Tandemo::tCallStreams> calls = {{10, Tandemo::kNoHandle}, {20, 21}};
    // The voice streams answer these three keys only. The frame length and voice.ars.bitrate are
    // not offered, so they have no old value to save.
    for (uint64_t h : {10, 20}) {
        media.options[{h, "voice.ars.enabled"}] = "1";
        media.options[{h, "voice.bitrate"}] = "32000";
        media.options[{h, "voice.fec"}] = "0+0";
    }
    media.options[{21, "video.size"}] = "{640; 360}";
    std::string values[Tandemo::kLowBitrateKeys];
    // 63999 is the last rate that gets the fixed voice bitrate of 7800; 64000, used further down,
    // sets a range in voice.ars.bitrate.
    ASSERT_EQ(Tandemo::elb_APPLY, Tandemo::LowBitrateDecision(253, 63999, "NORVAN H.264", values));
    Tandemo::tLowBitrateOptions saved;
    saved.Apply(media, calls, values, log.get());
    EXPECT_FALSE(saved.empty());
    // Voice keys on both voice streams, video keys on the one video stream;
    // empty values are not written.
    const std::vector<std::string> lowered = {
        "10:voice.ars.enabled=0", "10:voice.bitrate=7800", "10:voice.encoder.framelength=80", "10:voice.fec=15+8,i",
        "21:video.encoder.slices=0", "21:video.size={128; 96}", "21:video.ars.bitrate={5; 150}",
        "21:video.ars.framerate={2; 15}", "21:video.codec=NORVAN H.264", "20:voice.ars.enabled=0",
        "20:voice.bitrate=7800", "20:voice.encoder.framelength=80", "20:voice.fec=15+8,i"};
    // The order counts too: call by call, and within the second call the video stream 21 before
    // the voice stream 20.
    EXPECT_EQ(lowered, media.writes);
    EXPECT_TRUE(log->Contains("CM: ars-lbl: #10:[voice.bitrate = 7800]: 0")) << log->Text();
    EXPECT_TRUE(log->Contains("CM: ars-lbl: #21:[video.size = {128; 96}]: 0")) << log->Text();

    // A second lowering writes again but keeps the state before the first.
    ASSERT_EQ(Tandemo::elb_APPLY, Tandemo::LowBitrateDecision(253, 64000, "NORVAN H.264", values));
    // By now the streams answer with lowered values, such as 7800 for voice.bitrate. Saving those
    // over the first ones would make Restore bring back 7800 instead of 32000.
    saved.Apply(media, calls, values, log.get());
    EXPECT_EQ("{7800; 20000}", media.options[std::make_pair(uint64_t(20), std::string("voice.ars.bitrate"))]);

    media.writes.clear();
    // One value is kept per key, not per stream, and goes to every stream of the key's sort. Both
    // voice streams had 32000, so both get it back; had they differed, they would end up alike.
    saved.Restore(media, calls, log.get());
    EXPECT_TRUE(saved.empty());
    // The last read wins among calls; keys the streams did not answer are
    // not written back.
    const std::vector<std::string> restored = {"21:video.size={640; 360}", "10:voice.ars.enabled=1",
                                               "20:voice.ars.enabled=1",   "10:voice.bitrate=32000",
                                               "20:voice.bitrate=32000",   "10:voice.fec=0+0",
                                               "20:voice.fec=0+0"};
    // Restoring goes key by key across the calls, unlike the lowering, which goes call by call.
    // The frame length, with no old value saved, stays at 80.
    EXPECT_EQ(restored, media.writes);
    EXPECT_TRUE(log->Contains("CM: ars-lbl restore: #20 [voice.bitrate = 32000]: 0")) << log->Text();
    // Nothing saved: nothing to restore.
    media.writes.clear();
    saved.Restore(media, calls, log.get());
    EXPECT_TRUE(media.writes.empty());
}

TEST(LowBitrateOptions, ValuesSavedForCallsThatEndedGoBackOnAllStreams) {
    FakeMedia media;
    media.options[{10, "voice.bitrate"}] = "32000";
    std::string values[Tandemo::kLowBitrateKeys];
    ASSERT_EQ(Tandemo::elb_APPLY, Tandemo::LowBitrateDecision(253, 1000, "VP8", values));
    Tandemo::tLowBitrateOptions saved;
    // The one option offered is voice.bitrate, so it is the one value saved, although more keys
    // are lowered. Apply and Restore both have to work without a log.
    saved.Apply(media, {{10, 0}}, values, nullptr);
    media.writes.clear();
    // The list is empty, as when the call has ended, so no stream handle is left to write to. The
    // saved value must still be written, once, and then forgotten.
    saved.Restore(media, {}, nullptr);
    // The fake prints handle 0 and kNoHandle alike, so this comparison does not tell which of them
    // was passed.
    EXPECT_EQ(std::vector<std::string>{"0:voice.bitrate=32000"}, media.writes);
    EXPECT_TRUE(saved.empty());
}
