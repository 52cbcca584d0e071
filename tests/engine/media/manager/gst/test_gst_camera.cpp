// The H.264 camera mode with our test camera: the camera's own H.264 goes
// out as A's camera video and B decodes it at the format chosen, A's engine
// sending none of its own; mute; a failing pipeline noticed at the next
// check; the device list; the camera and codec options while it runs; and
// only the pipeline's own packets are taken.
#include <sys/socket.h>

#include <clocale>
#include <unistd.h>

#include "engine/media/manager/gst/gst_camera.h"
#include "engine/media/manager/gst/gst_capturer.h"
#include "tests/engine/media/manager/gst/gst_camera_fixture.h"

using namespace gsttest;

namespace {

const bool g_environment = (::testing::AddGlobalTestEnvironment(new tGstEnvironment("1")), true);

// Makes every running test camera fail, through our plugin's own entry.
void FailTheCamera() {
    void* plugin = dlopen(tGstEnvironment::Plugin().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(plugin, nullptr) << "the test camera plugin is not loaded";
    auto fail = reinterpret_cast<void (*)()>(dlsym(plugin, "lc_test_camera_fail"));
    ASSERT_NE(fail, nullptr);
    fail();
    dlclose(plugin);
}

// The device our plugin lists, as the monitor reads it: the range, list and
// single-value frame rates each give their own bounds.
TEST_F(GstCameraTest, MonitorListsTheCameraWithItsFormatsAndPath) {
    a = Create(&eventsA, kelvo::intrusive_ptr<tNorvanLog>(logA.get()));
    ASSERT_TRUE(a);
    ASSERT_EQ(a->SetOption(nullptr, "cam.h264.enable", "true"), 0u);
    ASSERT_TRUE(Adapter().ok());
    // Loading GStreamer leaves the program's locale as it was.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    std::vector<plv::tGstMonitor::tCameraH264> list;
    plv::tGstMonitor::get_devices(list, nullptr);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Test H.264 Camera 0");
    EXPECT_EQ(list[0].path, "device=/dev/video-lc0");
    struct {
        int width, height;
        float min, max;
    } expected[] = {
        {1280, 720, 5, 30},   // framerate=[5/1,30/1]
        {640, 360, 10, 30},   // framerate={15/1,30/1,10/1}
        {320, 180, 1, 30},    // framerate=24/1: any other value
    };
    ASSERT_EQ(list[0].formats.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[0].formats[i].first.width, expected[i].width);
        EXPECT_EQ(list[0].formats[i].first.height, expected[i].height);
        EXPECT_FLOAT_EQ(list[0].formats[i].second.min, expected[i].min);
        EXPECT_FLOAT_EQ(list[0].formats[i].second.max, expected[i].max);
    }
    EXPECT_EQ(Adapter().device_names(), std::vector<std::string>{"Test H.264 Camera 0"});
}

struct tStreamCase {
    const char* label;
    const char* size;
    const char* rate;
    uint32_t width, height;  // the camera's format chosen
    unsigned frameRate;
};

const tStreamCase kStreamCases[] = {
    {"exact", "{640; 360}", "15", 640, 360, 15},
    {"nearest_above", "{1024; 576}", "40", 1280, 720, 30},
};

class GstCameraStream : public GstCameraTest, public ::testing::WithParamInterface<tStreamCase> {};

TEST_P(GstCameraStream, ReceiverDecodesTheCamerasH264AtTheChosenFormat) {
    const tStreamCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Connect(c.size, c.rate));
    ASSERT_TRUE(Adapter().active()) << logA->Text();
    const std::string text = Adapter().pipeline_text();
    const std::string format = "video/x-h264,width=" + std::to_string(c.width) + ",height=" +
                               std::to_string(c.height) + ",framerate=" + std::to_string(c.frameRate) + "/1";
    EXPECT_NE(text.find(format), std::string::npos) << text;
    EXPECT_NE(text.find("uvch264src device=/dev/video-lc0 name=src average-bitrate=400000"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" pt=" + std::to_string(kPayloadType) + " "), std::string::npos) << text;
    const uint32_t ssrc = PipelineSsrc();
    ASSERT_NE(ssrc, 0u);
    // The camera asked for was not an H.264 one: the first is used and told.
    EXPECT_TRUE(WaitFor([&] { return eventsA.HasNotification(2, 152); }, 3000));
    ASSERT_TRUE(WaitFor([&] { return decodedB.Count() >= 20; }, 20000)) << Incoming() << "\n" << logA->Text();
    // The stream's source id follows the pipeline's, as the packet holds it.
    EXPECT_EQ(Get(a, "video.channel_ssrc", ha), std::to_string(htonl(ssrc)));
    std::lock_guard<std::mutex> decoded(decodedB.lock);
    ASSERT_EQ(decodedB.sizes.size(), 1u);
    EXPECT_EQ(decodedB.sizes.begin()->first, std::make_pair(c.width, c.height));
    std::lock_guard<std::mutex> sent(sentA.lock);
    // Every RTP packet A handed on is the pipeline's.
    EXPECT_EQ(sentA.bySsrc.size(), 1u);
    EXPECT_GT(sentA.bySsrc[ssrc], 20);
    EXPECT_EQ(sentA.byType.size(), 1u);
    EXPECT_EQ(sentA.byType.begin()->first, kPayloadType);
}

INSTANTIATE_TEST_SUITE_P(Formats, GstCameraStream, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<tStreamCase>& i) { return std::string(i.param.label); });

// While the mode runs the camera options speak of the H.264 cameras: the
// current one is the camera the pipeline uses (also in message 152), the
// names are the H.264 cameras', a name set goes to the mode; the stream's
// codec cannot be switched.
// With SDES keys the camera's packets go out protected with the stream's
// keys: B decodes them with the matching key and shows nothing with a wrong
// one (packets in clear would decode either way).
class GstCameraKeys : public GstCameraTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GstCameraKeys, CamerasPacketsAreProtectedWithTheStreamsKeys) {
    const bool match = GetParam();
    tSecurityParameter sa, sb;
    mmtest::SdesKeys(&sa, &sb, match);
    ASSERT_NO_FATAL_FAILURE(Connect("{640; 360}", "15", &sa, &sb));
    ASSERT_TRUE(Adapter().active()) << logA->Text();
    const uint32_t ssrc = PipelineSsrc();
    const bool shown = WaitFor([&] { return decodedB.Count() >= 10; }, match ? 20000 : 4000);
    EXPECT_EQ(shown, match) << Incoming();
    if (!match) {
        EXPECT_EQ(decodedB.Count(), 0);
    }
    std::lock_guard<std::mutex> sent(sentA.lock);
    EXPECT_GT(sentA.bySsrc[ssrc], 10) << "the camera's packets go out";
}

INSTANTIATE_TEST_SUITE_P(Keys, GstCameraKeys, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Matching" : "WrongAtTheReceiver"; });

TEST_F(GstCameraTest, CameraOptionsFollowTheModeAndTheCodecStays) {
    ASSERT_NO_FATAL_FAILURE(Connect("{320; 180}", "15"));
    ASSERT_TRUE(Adapter().active()) << logA->Text();
    auto last152 = [this] {
        std::lock_guard<std::mutex> hold(eventsA.lock);
        std::string name;
        for (const tMessage& m : eventsA.notifications)
            if (m.category == 2 && m.code == 152) name = reinterpret_cast<const char*>(m.payload);
        return name;
    };
    EXPECT_TRUE(WaitFor([&] { return last152() == "Test H.264 Camera 0"; }, 3000)) << last152();
    EXPECT_EQ(Get(a, "cam.current"), "Test H.264 Camera 0");
    EXPECT_EQ(Get(a, "cam.names"), "Test H.264 Camera 0");
    unsigned rc = 0;
    const std::string codec = Get(a, "codec.name", ha, &rc);
    EXPECT_EQ(a->SetOption(ha, "codec.name", "VP8"), 7u);
    EXPECT_TRUE(Logged("with native h264 rtp-streaming not supported")) << logA->Text();
    EXPECT_EQ(Get(a, "codec.name", ha), codec);
    ASSERT_EQ(a->SetOption(nullptr, "cam.current", "Test H.264 Camera 7"), 0u) << logA->Text();
    EXPECT_EQ(Get(a, "cam.current"), "Test H.264 Camera 7");
    EXPECT_TRUE(WaitFor([&] { return last152() == "Test H.264 Camera 7"; }, 3000)) << last152();
    EXPECT_TRUE(Adapter().active());
}

// Muting drops the pipeline's packets, unmuting passes them again; the
// engine's channel sends nothing either way.
TEST_F(GstCameraTest, MuteStopsAndUnmuteResumesThePipelinesPackets) {
    ASSERT_NO_FATAL_FAILURE(Connect("{320; 180}", "15"));
    ASSERT_TRUE(WaitFor([&] { return sentA.Total() >= 10; }, 15000)) << logA->Text();
    ASSERT_EQ(a->MuteStream(ha, true), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a packet in flight
    sentA.Clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(sentA.Total(), 0);
    EXPECT_TRUE(Adapter().active());
    ASSERT_EQ(a->MuteStream(ha, false), 0u);
    EXPECT_TRUE(WaitFor([&] { return sentA.Total() >= 10; }, 5000));
    std::lock_guard<std::mutex> sent(sentA.lock);
    EXPECT_EQ(sentA.bySsrc.size(), 1u);
    EXPECT_EQ(sentA.bySsrc.count(PipelineSsrc()), 1u);
}

// The placeholder camera chosen while the mode runs (the client's video
// off) stops the pipeline's packets, and the channel's own picture of the
// placeholder goes out, which B decodes; the call's mute stops both; the
// camera chosen again brings the pipeline's pictures back alone.
TEST_F(GstCameraTest, PlaceholderCameraTurnsThePipelineOffAndItsOwnPictureOn) {
    ASSERT_NO_FATAL_FAILURE(Connect("{320; 180}", "15"));
    ASSERT_TRUE(WaitFor([&] { return sentA.Total() >= 10; }, 15000)) << logA->Text();
    const uint32_t pipeline = PipelineSsrc();
    auto settle = [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // packets in flight
        sentA.Clear();
    };
    auto others = [this, pipeline] { return sentA.Total() - sentA.Of(pipeline); };

    ASSERT_EQ(a->SetOption(nullptr, "cam.current", tCamera::GetFakeCameraName()), 0u) << logA->Text();
    EXPECT_TRUE(Adapter().camera_off());
    EXPECT_EQ(Get(a, "cam.current"), "Test H.264 Camera 0");
    settle();
    const int before = decodedB.Count();
    EXPECT_TRUE(WaitFor([&] { return others() >= 10 && decodedB.Count() >= before + 5; }, 8000))
        << "A sent " << others() << " of its own; " << Incoming();
    EXPECT_EQ(sentA.Of(pipeline), 0);

    ASSERT_EQ(a->MuteStream(ha, true), 0u);
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(sentA.Total(), 0);
    ASSERT_EQ(a->MuteStream(ha, false), 0u);
    EXPECT_TRUE(WaitFor([&] { return others() >= 10; }, 5000));
    EXPECT_EQ(sentA.Of(pipeline), 0);

    ASSERT_EQ(a->SetOption(nullptr, "cam.current", "Test H.264 Camera 0"), 0u) << logA->Text();
    EXPECT_FALSE(Adapter().camera_off());
    settle();
    EXPECT_TRUE(WaitFor([&] { return sentA.Of(pipeline) >= 10; }, 5000));
    EXPECT_EQ(others(), 0);
    EXPECT_EQ(Adapter().camera_name(), "Test H.264 Camera 0");
}

// A pipeline that fails is noticed at the next check (once a second): the
// mode stops and the camera-replaced message 153 names the camera.
TEST_F(GstCameraTest, FailingPipelineStopsTheModeAndPosts153) {
    ASSERT_NO_FATAL_FAILURE(Connect("{320; 180}", "15"));
    ASSERT_TRUE(WaitFor([&] { return sentA.Total() >= 10; }, 15000)) << logA->Text();
    EXPECT_FALSE(eventsA.HasNotification(2, 153));
    const auto failed = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(FailTheCamera());
    ASSERT_TRUE(WaitFor([&] { return eventsA.HasNotification(2, 153); }, 5000)) << logA->Text();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - failed).count();
    EXPECT_LE(ms, 2500) << "noticed after " << ms << " ms";
    EXPECT_FALSE(Adapter().active());
    EXPECT_TRUE(Logged("MM: h264 rtp-streaming failed:\t3")) << logA->Text();
    EXPECT_TRUE(Logged("MM: h264 rtp-streaming stopped"));
    std::lock_guard<std::mutex> hold(eventsA.lock);
    for (const tMessage& m : eventsA.notifications) {
        if (m.category == 2 && m.code == 153) {
            EXPECT_STREQ(reinterpret_cast<const char*>(m.payload), "Test H.264 Camera 0");
        }
    }
}

// A datagram sent to the receiver from another local port is not handed on,
// however well formed; the pipeline's own go on meanwhile.
TEST_F(GstCameraTest, DatagramFromAnotherLocalPortIsNotSent) {
    ASSERT_NO_FATAL_FAILURE(Connect("{320; 180}", "15"));
    ASSERT_TRUE(WaitFor([&] { return sentA.Total() >= 10; }, 15000)) << logA->Text();
    const uint16_t port = Adapter().local_port();
    ASSERT_NE(port, 0);
    ASSERT_NE(Adapter().sink_port(), 0);
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // v2, pt 104, seq 1, ts 0, ssrc 0xFEEDF00D, a one-byte payload
    const uint8_t forged[] = {0x80, 104, 0x00, 0x01, 0, 0, 0, 0, 0xFE, 0xED, 0xF0, 0x0D, 0x65};
    const int before = sentA.Total();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(::sendto(s, forged, sizeof forged, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(sizeof forged));
    ::close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(sentA.Of(0xFEEDF00Du), 0);
    EXPECT_GT(sentA.Total(), before);  // the pipeline's still arrive
}

// What reaches the adapter from the pipeline's port must be a whole RTP
// version 2 header.
TEST_F(GstCameraTest, AdapterTakesOnlyVersion2PacketsOf12BytesOrMore) {
    ASSERT_NO_FATAL_FAILURE(Connect("{320; 180}", "15"));
    ASSERT_TRUE(WaitFor([&] { return sentA.Total() >= 1; }, 15000)) << logA->Text();
    ASSERT_EQ(a->MuteStream(ha, true), 0u);  // the pipeline's own stay out
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    struct {
        const char* label;
        std::vector<uint8_t> bytes;
        bool sent;
    } cases[] = {
        // v2, pt 102, seq 7, ts 0, ssrc 0x01020304
        {"whole v2 header", {0x80, 102, 0, 7, 0, 0, 0, 0, 1, 2, 3, 4}, true},
        {"v2 with payload", {0x80, 102, 0, 8, 0, 0, 0, 0, 1, 2, 3, 4, 0x65, 0x88}, true},
        {"11 bytes", {0x80, 102, 0, 9, 0, 0, 0, 0, 1, 2, 3}, false},
        {"version 1", {0x40, 102, 0, 10, 0, 0, 0, 0, 1, 2, 3, 4}, false},
        {"version 0", {0x00, 102, 0, 11, 0, 0, 0, 0, 1, 2, 3, 4}, false},
        {"version 3", {0xC0, 102, 0, 12, 0, 0, 0, 0, 1, 2, 3, 4}, false},
        {"empty", {}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        sentA.Clear();
        Adapter().on_packet(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
        EXPECT_EQ(sentA.Total(), c.sent ? 1 : 0);
    }
}

}  // namespace
