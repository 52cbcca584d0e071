// Camera-video streams of two media managers over one engine with a virtual
// camera, their packets carried from one manager to the other as the call
// manager carries them: the options in the received stream, protection, key
// frames, and the video options' readings.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "engine/media/manager/main_thread_call.h"
#include "engine/media/manager/media_camera.h"
#include "engine/media/manager/media_engine.h"
#include "engine/media/video/engine/video_engine.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "tests/engine/media/manager/engine/media_manager_fixture.h"

using namespace mmtest;

namespace {

// What one side sends: RTP bytes and the time stamps of its pictures.
struct tSent {
    std::mutex lock;
    bool counting = false;
    uint64_t bytes = 0;
    std::vector<uint32_t> stamps;  // one per picture (its marker packet)
    std::vector<uint8_t> payloadTypes;
    void Add(const char* d, unsigned long n) {
        if (n < 12) return;
        std::lock_guard<std::mutex> hold(lock);
        if (!counting) return;
        bytes += n;
        const uint8_t pt = static_cast<uint8_t>(d[1]) & 0x7F;
        if (std::find(payloadTypes.begin(), payloadTypes.end(), pt) == payloadTypes.end()) payloadTypes.push_back(pt);
        if (static_cast<uint8_t>(d[1]) & 0x80) {
            uint32_t ts;
            std::memcpy(&ts, d + 4, 4);
            stamps.push_back(ntohl(ts));
        }
    }
};

struct tVideoCase {
    const char* label;
    const char* display;  // the statistics' codec name
    const char* name;
    uint8_t payloadType;
    uint32_t profile, packetization;
};

const tVideoCase kCodecs[] = {
    {"H264", "NORVAN H.264", "H264", 104, 66, 1},
    {"VP8", "VP8", "VP8", 107, 0, 0},
};

class VideoStreamsTest : public MediaManagerTest {
protected:
    void SetUp() override {
        MediaManagerTest::SetUp();
        tVirtualCameraSystem::tSpec spec;
        spec.name = "Front";
        spec.noise = true;  // fills the bit rate the encoder is given
        cameras.AddCamera(spec);
        CameraSystem_Set(&cameras);
        tVideoEngine::Register();
    }
    void TearDown() override {
        MediaManagerTest::TearDown();
        ChannelVideo_SetStageFactory(nullptr);
        ChannelVideo_SetReceiverFactory(nullptr);
        VideoEngine_SetFactory(nullptr);
        CameraSystem_Set(nullptr);
    }

    // Two managers, a video stream each, every packet carried across.
    void Connect() {
        a = Create(&eventsA);
        b = Create(&eventsB);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->CreateStreaming(eMediaVideo, &ha), 0u);
        ASSERT_EQ(b->CreateStreaming(eMediaVideo, &hb), 0u);
        eventsA.SetOnPacket([this](void*, teMediaPacketType t, const char* d, unsigned long n) {
            if (t == eMediaPacketRtp) sentA.Add(d, n);
            return static_cast<int>(b->PushMediaPacket(hb, t, d, n));
        });
        eventsB.SetOnPacket([this](void*, teMediaPacketType t, const char* d, unsigned long n) {
            return static_cast<int>(a->PushMediaPacket(ha, t, d, n));
        });
        ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(hb, 2, &tDecoded::Hook, &decodedB));
    }
    void Start(const tVideoCase& c, const tSecurityParameter& sa, const tSecurityParameter& sb) {
        tsMediaRtpItem map[] = {Item(c.name, c.payloadType, 90000, 0), Item(nullptr, 0, 0, 0)};
        map[0].h264Profile = c.profile;
        map[0].h264PacketizationMode = c.packetization;
        ASSERT_EQ(a->StartStreaming(ha, map, &sa), 0u);
        ASSERT_EQ(b->StartStreaming(hb, map, &sb), 0u);
    }
    void Finish() {
        if (hb) HXVideo_VideoDataHook_Unregister(hb, 2, &tDecoded::Hook, &decodedB);
        eventsA.SetOnPacket(nullptr);
        eventsB.SetOnPacket(nullptr);
        if (a) a->FinishStreaming(ha);
        if (b) b->FinishStreaming(hb);
    }

    tVirtualCameraSystem cameras;
    tEvents& eventsA = NewEvents();
    tEvents& eventsB = NewEvents();
    tiMediaManager* a = nullptr;
    tiMediaManager* b = nullptr;
    void* ha = nullptr;
    void* hb = nullptr;
    tDecoded decodedB;
    tSent sentA;
};

class VideoOptionsInStream : public VideoStreamsTest, public ::testing::WithParamInterface<tVideoCase> {};

// Size, frame rate and bit rate set as options before the call reach B's
// decoder and the wire: 640x480 pictures, 6000 ticks of 90 kHz a picture at
// 15 frames/s, 300 kbit/s within 15 % over 10 s.
TEST_P(VideoOptionsInStream, SizeRateAndBitrateReachTheReceiver) {
    const tVideoCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_EQ(a->SetOption(nullptr, "video.size", "{640; 480}"), 0u);
    ASSERT_EQ(a->SetOption(nullptr, "video.framerate", "15"), 0u);
    ASSERT_EQ(a->SetOption(nullptr, "video.encoder.bitrate", "300"), 0u);
    tSecurityParameter none{};
    ASSERT_NO_FATAL_FAILURE(Start(c, none, none));
    // The encoder settles for 2 s, then 10 s are measured.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    {
        std::lock_guard<std::mutex> hold(sentA.lock);
        sentA.counting = true;
    }
    const auto began = std::chrono::steady_clock::now();
    const uint32_t framesBefore = cameras.FramesSent(0);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const uint32_t cameraFrames = cameras.FramesSent(0) - framesBefore;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    uint64_t bytes;
    std::vector<uint32_t> stamps;
    std::vector<uint8_t> types;
    {
        std::lock_guard<std::mutex> hold(sentA.lock);
        sentA.counting = false;
        bytes = sentA.bytes;
        stamps = sentA.stamps;
        types = sentA.payloadTypes;
    }
    // Statistics: A's encoder as it sends, B's participant as it receives.
    tMediaStatistics outgoing[1], incoming[4];
    unsigned outCount = 1, inCount = 4;
    ASSERT_EQ(a->GetStatistics(ha, eMediaVideo, eMediaStreamOutgoing, outgoing, outCount), 0u);
    ASSERT_EQ(b->GetStatistics(hb, eMediaVideo, eMediaStreamIncoming, incoming, inCount), 0u);
    Finish();
    EXPECT_EQ(outCount, 1u);
    ASSERT_NE(outgoing[0].codec, nullptr);
    EXPECT_STREQ(outgoing[0].codec, c.display);
    EXPECT_EQ(outgoing[0].payloadType, c.payloadType);
    EXPECT_EQ(outgoing[0].frameRate, 15u);
    EXPECT_NEAR(outgoing[0].bitrate, 300, 60);
    ASSERT_EQ(inCount, 1u);
    ASSERT_NE(incoming[0].codec, nullptr);
    EXPECT_STREQ(incoming[0].codec, c.display);
    EXPECT_EQ(incoming[0].payloadType, c.payloadType);
    EXPECT_NEAR(incoming[0].bitrate, 300, 60);
    EXPECT_GT(incoming[0].value2, 500u);  // packets received
    EXPECT_EQ(incoming[0].value3, 0u);    // none lost
    EXPECT_EQ(types, std::vector<uint8_t>{c.payloadType});
    const double kbps = bytes * 8 / seconds / 1000;
    RecordProperty("sent_kbps", std::to_string(kbps));
    EXPECT_NEAR(kbps, 300, 45) << "measured " << kbps << " kbit/s";
    ASSERT_GE(stamps.size(), 100u);
    // Capture at 15 frames/s: every picture 6000 ticks of 90 kHz after the last.
    std::vector<uint32_t> steps;
    std::map<uint32_t, int> histogram;
    for (size_t i = 1; i < stamps.size(); ++i) {
        if (stamps[i] == stamps[i - 1]) continue;  // more than one marker in a picture
        steps.push_back(stamps[i] - stamps[i - 1]);
        ++histogram[steps.back()];
    }
    ASSERT_GE(steps.size(), 100u);
    std::string seen;
    for (auto& h : histogram) seen += std::to_string(h.first) + "x" + std::to_string(h.second) + " ";
    EXPECT_EQ(histogram.size(), 1u) << "steps: " << seen << "; camera frames " << cameraFrames;
    EXPECT_EQ(histogram.count(6000), 1u) << "steps: " << seen;
    const double rate = static_cast<double>(steps.size()) / seconds;
    EXPECT_NEAR(rate, 15, 1) << "steps: " << seen;
    std::lock_guard<std::mutex> hold(decodedB.lock);
    EXPECT_GE(decodedB.count, 100);
    EXPECT_EQ(decodedB.sizes.size(), 1u);
    EXPECT_EQ(decodedB.sizes.begin()->first, std::make_pair(640u, 480u));
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoOptionsInStream, ::testing::ValuesIn(kCodecs),
                         [](const ::testing::TestParamInfo<tVideoCase>& i) { return std::string(i.param.label); });

// A stream at any dynamic payload type the answer gives it is decoded,
// also at a type the built-in lists give another codec: 102 is a voice
// codec's, 104 the first H.264's, 107 VP8's.
struct tPayloadCase {
    const tVideoCase* codec;
    uint8_t payloadType;
};

const tPayloadCase kPayloadTypes[] = {
    {&kCodecs[0], 96}, {&kCodecs[0], 102}, {&kCodecs[0], 104}, {&kCodecs[0], 107}, {&kCodecs[0], 110}, {&kCodecs[0], 127},
    {&kCodecs[1], 96}, {&kCodecs[1], 102}, {&kCodecs[1], 104}, {&kCodecs[1], 107}, {&kCodecs[1], 110}, {&kCodecs[1], 127},
};

class VideoPayloadTypes : public VideoStreamsTest, public ::testing::WithParamInterface<tPayloadCase> {};

TEST_P(VideoPayloadTypes, ReceiverDecodesAtTheNegotiatedType) {
    tVideoCase c = *GetParam().codec;
    c.payloadType = GetParam().payloadType;
    ASSERT_NO_FATAL_FAILURE(Connect());
    {
        std::lock_guard<std::mutex> hold(sentA.lock);
        sentA.counting = true;
    }
    tSecurityParameter none{};
    ASSERT_NO_FATAL_FAILURE(Start(c, none, none));
    const bool shown = WaitFor([&] { return decodedB.Count() >= 10; }, 10000);
    tMediaStatistics incoming[4];
    unsigned inCount = 4;
    ASSERT_EQ(b->GetStatistics(hb, eMediaVideo, eMediaStreamIncoming, incoming, inCount), 0u);
    Finish();
    EXPECT_TRUE(shown) << decodedB.Count() << " pictures decoded";
    {
        std::lock_guard<std::mutex> hold(sentA.lock);
        EXPECT_EQ(sentA.payloadTypes, std::vector<uint8_t>{c.payloadType});
    }
    ASSERT_EQ(inCount, 1u);
    EXPECT_EQ(incoming[0].payloadType, c.payloadType);
    // Named by the negotiated codec, not by the list's own use of the type.
    ASSERT_NE(incoming[0].codec, nullptr);
    EXPECT_STREQ(incoming[0].codec, c.display);
}

INSTANTIATE_TEST_SUITE_P(Types, VideoPayloadTypes, ::testing::ValuesIn(kPayloadTypes),
                         [](const ::testing::TestParamInfo<tPayloadCase>& i) {
                             return std::string(i.param.codec->label) + "_" + std::to_string(i.param.payloadType);
                         });

// SDES keys protect video as voice: matching keys decode, a wrong one at
// the receiver shows nothing.
TEST_F(VideoStreamsTest, SrtpKeysProtectTheVideoStream) {
    for (bool match : {true, false}) {
        SCOPED_TRACE(match ? "matching keys" : "wrong key at the receiver");
        ASSERT_NO_FATAL_FAILURE(Connect());
        tSecurityParameter sa, sb;
        mmtest::SdesKeys(&sa, &sb, match);
        ASSERT_NO_FATAL_FAILURE(Start(kCodecs[1], sa, sb));
        const bool shown = WaitFor([&] { return decodedB.Count() >= 10; }, match ? 10000 : 3000);
        Finish();
        EXPECT_EQ(shown, match);
        EXPECT_EQ(decodedB.Count() == 0, !match);
        for (tiMediaManager* m : managers) {
            m->Destroy();
            delete m;
        }
        managers.clear();
        a = b = nullptr;
        ha = hb = nullptr;
        decodedB.count = 0;
        decodedB.sizes.clear();
    }
}

// A key frame asked of a running video stream goes out at once; voice
// streams and unknown handles take none.
TEST_F(VideoStreamsTest, ForceKeyFrameOnVideoOnly) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    tSecurityParameter none{};
    ASSERT_NO_FATAL_FAILURE(Start(kCodecs[1], none, none));
    ASSERT_TRUE(WaitFor([&] { return decodedB.Count() >= 5; }, 10000));
    EXPECT_EQ(a->ForceKeyFrame(ha), 0u);
    void* voice = nullptr;
    ASSERT_EQ(a->CreateStreaming(eMediaVoice, &voice), 0u);
    EXPECT_EQ(a->ForceKeyFrame(voice), 3u);
    EXPECT_EQ(a->ForceKeyFrame(reinterpret_cast<void*>(0x1234)), 3u);
    EXPECT_EQ(a->FinishStreaming(voice), 0u);
    // Muted, the stream sends nothing more; unmuted, pictures come again.
    EXPECT_EQ(a->MuteStream(ha, true), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int muted = decodedB.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_LE(decodedB.Count(), muted + 1);
    EXPECT_EQ(a->MuteStream(ha, false), 0u);
    EXPECT_TRUE(WaitFor([&] { return decodedB.Count() >= muted + 5; }, 5000));
    Finish();
}

// A call's video stream tied to its voice stream for lip sync, the two
// handles in either order; two of a kind or an unknown handle tie nothing.
TEST_F(VideoStreamsTest, SyncStreamsTiesTheVideoToItsVoice) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    void* voice = nullptr;
    void* other = nullptr;
    ASSERT_EQ(a->CreateStreaming(eMediaVoice, &voice), 0u);
    ASSERT_EQ(a->CreateStreaming(eMediaVoice, &other), 0u);
    void* tied = nullptr;
    EXPECT_EQ(a->SyncStreams(ha, voice), 0u);
    ASSERT_EQ(HXVideo_GetAudioSync(ha, &tied), HX_OK);
    EXPECT_EQ(tied, voice);
    EXPECT_EQ(a->SyncStreams(other, ha), 0u);
    ASSERT_EQ(HXVideo_GetAudioSync(ha, &tied), HX_OK);
    EXPECT_EQ(tied, other);
    EXPECT_EQ(a->SyncStreams(voice, other), 2u);
    EXPECT_EQ(a->SyncStreams(ha, reinterpret_cast<void*>(0x1234)), 2u);
    EXPECT_EQ(a->SyncStreams(reinterpret_cast<void*>(0x1234), voice), 2u);
    ASSERT_EQ(HXVideo_GetAudioSync(ha, &tied), HX_OK);
    EXPECT_EQ(tied, other);
    EXPECT_EQ(a->FinishStreaming(voice), 0u);
    EXPECT_EQ(a->FinishStreaming(other), 0u);
    Finish();
}

// Each option's texts: the result of the set, then the reading.
struct tOptionCase {
    const char* key;
    const char* value;
    unsigned result;
    const char* reading;
};

TEST_F(VideoStreamsTest, VideoOptionsParseAndRead) {
    tiMediaManager* m = Create(&eventsA);
    ASSERT_NE(m, nullptr);
    // Initialisation gives the camera 640x360 but leaves the stored values.
    EXPECT_EQ(Get(m, "video.size"), "{1280; 720}");
    EXPECT_EQ(Get(m, "video.framerate"), "20.00");
    EXPECT_EQ(Get(m, "video.encoder.bitrate"), "1000");
    const tOptionCase cases[] = {
        {"video.size", "vga", 0, "{640; 480} VGA"},
        {"video.size", "  {  352 ;  288 } ", 0, "{352; 288} CIF"},
        {"video.size", "cif", 0, "{352; 288} CIF"},
        {"video.size", "qcif", 0, "{176; 144} QCIF"},
        {"video.size", "qq", 0, "{88; 72} QQCIF"},
        {"video.size", "nonsense", 2, "{88; 72} QQCIF"},
        {"video.size", "{320; 240}", 0, "{320; 240} QVGA"},
        {"video.size", "{640; 360}", 0, "{640; 360}"},
        {"video.framerate", "1", 2, "20.00"},
        {"video.framerate", "1.5", 0, "1.50"},
        {"video.framerate", "x", 2, "1.50"},
        {"video.framerate", "15", 0, "15.00"},
        {"video.encoder.bitrate", "0", 2, "1000"},
        {"video.encoder.bitrate", "300", 0, "300"},
        {"video.bitrate", "512", 0, "512"},
        {"video.encoder.bitrate", "512", 0, "512"},
        {"video.encoder.keyperiod", "0", 0, "0"},
        {"video.encoder.keyperiod", "2000", 0, "2000"},
        {"video.keyperiod", "3000", 0, "3000"},
    };
    for (const tOptionCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        EXPECT_EQ(m->SetOption(nullptr, c.key, c.value), c.result);
        EXPECT_EQ(Get(m, c.key), c.reading);
    }
    // A buffer that holds the pair but not the name reads the pair alone.
    ASSERT_EQ(m->SetOption(nullptr, "video.size", "vga"), 0u);
    char small[13];
    ASSERT_EQ(m->GetOption(nullptr, "video.size", small, sizeof small), 0u);
    EXPECT_STREQ(small, "{640; 480}");
}

// Options set while a stream runs reach its channel: decoder settings
// (the start's, then one flag and the retransmission pair), the
// adaptive-rate record, automatic FEC and the encoder's FEC; a new maximum
// packet size restarts the stream, which goes on showing pictures.
TEST_F(VideoStreamsTest, OptionsReachTheRunningChannel) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    tSecurityParameter none{};
    ASSERT_NO_FATAL_FAILURE(Start(kCodecs[1], none, none));
    ASSERT_TRUE(WaitFor([&] { return decodedB.Count() >= 5; }, 10000));
    auto decode = [&] {
        _HXVideo_tDecodeSettings d{};
        d.mask = 0xFF;
        EXPECT_EQ(HX_OK, HXVideo_GetDecodeSettings(ha, 0, &d));
        return d;
    };
    _HXVideo_tDecodeSettings d = decode();
    EXPECT_EQ(d.mask, 0xF1u);
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.flagMask, 15u);
    EXPECT_EQ(d.jbMinSize, 10u);
    EXPECT_EQ(d.jbMaxSize, 3000u);
    EXPECT_EQ(d.rtxJbDelay, 500u);
    EXPECT_EQ(d.rtxTime, 1000u);
    struct {
        const char* key;
        const char* value;
        uint32_t flags;
    } flags[] = {{"video.decoder.freeze", "off", 8},
                 {"video.decoder.deblocking", "1", 9},
                 {"video.decoder.deringing", "1", 11},
                 {"video.decoder.keysskip", "1", 15},
                 {"video.decoder.freeze", "on", 7},
                 {"video.decoder.deblocking", "0", 6}};
    for (const auto& f : flags) {
        ASSERT_EQ(a->SetOption(nullptr, f.key, f.value), 0u) << f.key;
        EXPECT_EQ(decode().flags, f.flags) << f.key << " " << f.value;
    }
    ASSERT_EQ(a->SetOption(ha, "video.rtx-jb-delay", "800"), 0u);
    ASSERT_EQ(a->SetOption(ha, "video.rtx-time", "1500"), 0u);
    d = decode();
    EXPECT_EQ(d.rtxJbDelay, 800u);
    EXPECT_EQ(d.rtxTime, 1500u);

    ASSERT_EQ(a->SetOption(nullptr, "video.ars.bitrate", "{100; 400}"), 0u);
    ASSERT_EQ(a->SetOption(ha, "video.ars.framerate", "{5; 15}"), 0u);
    ASSERT_EQ(a->SetOption(nullptr, "video.ars.bitrate.reserve", "30"), 0u);
    ASSERT_EQ(a->SetOption(ha, "video.autofec", "1"), 0u);
    _HX_tArsParams ars{};
    ASSERT_EQ(HX_OK, HXVideo_GetArsParams(ha, &ars));
    EXPECT_EQ(ars.minBitrate, 100000u);
    EXPECT_EQ(ars.maxBitrate, 400000u);
    EXPECT_FLOAT_EQ(ars.minFramerate, 5);
    EXPECT_FLOAT_EQ(ars.maxFramerate, 15);
    EXPECT_EQ(ars.decrease, 30u);
    EXPECT_EQ(ars.autofec, 1);
    ASSERT_EQ(a->SetOption(ha, "video.fec.auto", "3+0.3"), 0u);
    _HX_tAutoFECParams autoFec{};
    ASSERT_EQ(HX_OK, HX_GetAutoFECParams(ha, &autoFec));
    EXPECT_EQ(autoFec.max, 3);
    EXPECT_FLOAT_EQ(autoFec.quota, 0.3f);
    ASSERT_EQ(a->SetOption(nullptr, "video.fec", "3+2"), 0u);
    _HXVideo_tEncoderParams e{};
    ASSERT_EQ(HX_OK, HXVideo_GetEncoderParams(ha, &e));
    EXPECT_EQ(e.fec.media, 3);
    EXPECT_EQ(e.fec.fec, 2);

    ASSERT_EQ(a->SetOption(ha, "video.channel_ssrc", "1234"), 0u);
    EXPECT_EQ(Get(a, "video.channel_ssrc", ha), "1234");
    const int before = decodedB.Count();
    ASSERT_EQ(a->SetOption(ha, "video.encoder.max-packet-size", "1000"), 0u);
    EXPECT_TRUE(WaitFor([&] { return decodedB.Count() >= before + 10; }, 10000));
    Finish();
}

// The camera options over the engine's cameras: the names, the current one
// and a selection, the capture formats, and pan, tilt and zoom that these
// cameras do not offer.
TEST_F(VideoStreamsTest, CameraOptions) {
    tiMediaManager* m = Create(&eventsA);
    ASSERT_NE(m, nullptr);
    char names[512];
    ASSERT_EQ(m->GetOption(nullptr, "cam.names", names, sizeof names), 0u);
    std::vector<std::string> listed;
    for (const char* p = names; *p; p += std::strlen(p) + 1) listed.push_back(p);
    EXPECT_EQ(listed, (std::vector<std::string>{"Front", "NORVAN Tandemo Video Test"}));
    EXPECT_EQ(Get(m, "cam.current"), "Front");
    struct {
        const char* key;
        const char* value;
        unsigned code;
        const char* reading;  // null: not read
    } steps[] = {
        {"cam.current", "NORVAN Tandemo Video Test", 0, "NORVAN Tandemo Video Test"},
        {"cam.current", "No Such Camera", 3, "NORVAN Tandemo Video Test"},
        {"cam.current", "Front", 0, "Front"},
        {"camera.pan", "0", 0, "0"},
        {"camera.pan", "-5", 4, "0"},
        {"camera.zoom", "2", 4, "0"},
        {"camera.PTZSupported", "1", 5, "0"},
        {"cam.names", "Front", 7, nullptr},
        {"cam.formats", "rgb24", 7, nullptr},
        {"cam.enable", "1", 1, "0"},  // the engine leaves capture to the streams
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.key) + " " + s.value);
        EXPECT_EQ(m->SetOption(nullptr, s.key, s.value), s.code);
        if (s.reading) {
            EXPECT_EQ(Get(m, s.key), s.reading);
        }
    }
    char formats[256];
    ASSERT_EQ(m->GetOption(nullptr, "cam.formats", formats, sizeof formats), 0u);
    std::vector<std::string> words;
    for (const char* p = formats; *p; p += std::strlen(p) + 1) words.push_back(p);
    EXPECT_FALSE(words.empty());
    const std::string format = Get(m, "cam.format");
    EXPECT_NE(std::find(words.begin(), words.end(), format), words.end()) << format;
}

// The engine's camera changed by itself (as when the one in use goes away):
// the next device-list change (151) names it once with 152, delivered after
// the 151; another 151 with the same camera names nothing.
TEST_F(VideoStreamsTest, ACameraChangedWithTheDeviceListIsNamedOnce) {
    auto* m = static_cast<Norvan::tMediaEngine*>(Create(&eventsA));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->SetOption(nullptr, "cam.current", "Front"), 0u);
    // The cameras 152 named since the last clearing; false in first when a
    // 152 came before any 151. The engine posts device-list changes of its
    // own as well, so 151 may come more than once.
    auto named = [this](bool* first = nullptr) {
        std::vector<std::string> out;
        bool seen151 = false;
        if (first) *first = true;
        std::lock_guard<std::mutex> hold(eventsA.lock);
        for (const tMessage& n : eventsA.notifications) {
            if (n.category != 2) continue;
            if (n.code == 151) seen151 = true;
            if (n.code != 152) continue;
            out.emplace_back(reinterpret_cast<const char*>(n.payload));
            if (first && !seen151) *first = false;
        }
        return out;
    };
    auto clear = [this] {
        std::lock_guard<std::mutex> hold(eventsA.lock);
        eventsA.notifications.clear();
    };
    // A device-list change after the step: the cameras named with it.
    auto devicesChanged = [&](const std::function<void()>& step) {
        clear();
        step();
        _HX_tNotification record{};
        record.Size = sizeof record;
        record.Kind = 3;
        m->OnNotify(&record);
        EXPECT_TRUE(WaitFor([&] { return eventsA.HasNotification(2, 151); }, 3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bool after151 = true;
        const std::vector<std::string> out = named(&after151);
        EXPECT_TRUE(after151) << "a 152 before its 151";
        return out;
    };
    using tNames = std::vector<std::string>;
    ASSERT_TRUE(WaitFor([&] { return !named().empty(); }, 3000));  // the choice's own
    EXPECT_EQ(named(), tNames{"Front"});
    EXPECT_EQ(devicesChanged([] {}), tNames{});

    void* fake = nullptr;
    char name[256];
    for (void* h = nullptr; HXVideoSource_GetNext(&h, name, sizeof name) == HX_OK && h;) {
        if (std::string(name).find(Norvan::tCamera::GetFakeCameraName()) != std::string::npos) fake = h;  // "N. name"
    }
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(devicesChanged([&] {
                  HX_RESULT rc = HX_E_FAIL;
                  Norvan::MainThreadRun([&] { rc = HXVideoSource_SetDefault(fake); });
                  ASSERT_EQ(rc, HX_OK);
                  EXPECT_EQ(Get(m, "cam.current"), Norvan::tCamera::GetFakeCameraName());
              }),
              tNames{Norvan::tCamera::GetFakeCameraName()});
    EXPECT_EQ(devicesChanged([] {}), tNames{});
}

// The frame sizes H.263 takes for the size asked.
TEST(SelectResolutionForCodec, H263TakesItsFixedSizes) {
    struct {
        const char* codec;
        unsigned w, h, wantW, wantH;
    } cases[] = {
        {"NORVAN H.263", 640, 480, 704, 576}, {"NORVAN H.263", 352, 288, 352, 288},
        {"norvan h.263", 1280, 720, 2816, 2304}, {"NORVAN H.263", 176, 144, 88, 72},
        {"NORVAN H.263", 0, 0, 0, 0}, {"NORVAN H.263+", 640, 480, 640, 480}, {"VP8", 640, 480, 640, 480},
    };
    for (auto& c : cases) {
        unsigned w = c.w, h = c.h;
        Norvan::select_resolution_for_codec(c.codec, w, h);
        EXPECT_EQ(w, c.wantW) << c.codec << " " << c.w << "x" << c.h;
        EXPECT_EQ(h, c.wantH) << c.codec << " " << c.w << "x" << c.h;
    }
}

}  // namespace
