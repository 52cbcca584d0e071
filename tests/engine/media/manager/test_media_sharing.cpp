// Window sharing as video under Xvfb with openbox: the screen-sharing frame
// source over real X windows (desktop, off-screen parts, resize, 16:9
// letterbox), the "vcam.screensharing" options of a real media manager, and
// a shared window carried between two managers and decoded.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <sstream>

#include "engine/base/fake_task_manager.h"
#include "engine/base/log/memory_log.h"
#include "engine/media/manager/media_engine.h"
#include "engine/media/manager/media_engine_sharing.h"
#include "engine/media/video/engine/video_engine.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coregraphics/window_server.h"
#include "tests/engine/media/manager/engine/media_manager_fixture.h"
#include "tests/engine/media/manager/screen_capture/capture_fixture.h"
#include "tests/engine/media/manager/sharing_pictures.h"
#include "tests/platform/coregraphics/x_session.h"

using namespace mmtest;
using namespace sharing_test;

namespace {

// The frame source with its frame call open to the test.
struct TestSource : Norvan::CScreenSharingCallback {
    using CScreenSharingCallback::CScreenSharingCallback;
    // The test thread calls FillFrame itself, so one call here is one frame request and a test can
    // count its frames exactly.
    void Fill(_HX_tImage* frame) { FillFrame(frame, false); }
};

// An Xvfb of 2400 x 1600 with openbox; the window server pointed at it.
class XSharing : public testing::Test {
protected:
    // The server is installed through a global setter, so it has to be in place before a test
    // builds a frame source that looks windows up.
    void SetUp() override {
        ASSERT_TRUE(x_.Start(true, "2400x1600x24")) << x_.why();
        server_ = cg::CreateXWindowServer(x_.name().c_str());
        ASSERT_TRUE(server_);
        cg::SetWindowServer(server_);
        // The pointer is parked on the screen's last pixel, 2399,1599, away from the pixels the
        // tests compare.
        x_.Run("xdotool mousemove 2399 1599");
    }
    // The global pointer is cleared before the fixture's members go, so no later test meets the
    // server of an X session that has ended.
    void TearDown() override { cg::SetWindowServer(nullptr); }

    // Mapped at the size asked, twice in a row (the window manager done with it).
    bool Viewable(const PatternWindow& w, int width, int height) {
        // Both passes must find the wanted size, and the pause falls between them. A size that is
        // right for a moment while the window manager is still rearranging the window is therefore
        // not enough.
        for (int i = 0; i < 2; ++i) {
            std::istringstream in(x_.Run("xwininfo -id " + std::to_string(w.id())));
            std::string line;
            // The sizes start at -1, so output without these lines, as when xwininfo fails, counts
            // as not viewable.
            int ww = -1, wh = -1;
            bool viewable = false;
            while (std::getline(in, line)) {
                size_t at;
                // The offset is the length of the label: "  Width:" has 8 characters and "
                // Height:" 9. atoi then skips the blanks before the number.
                if ((at = line.find("  Width:")) != std::string::npos) ww = std::atoi(line.c_str() + at + 8);
                if ((at = line.find("  Height:")) != std::string::npos) wh = std::atoi(line.c_str() + at + 9);
                viewable = viewable || line.find("IsViewable") != std::string::npos;
            }
            if (!viewable || ww != width || wh != height) return false;
            if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // Reads where the window really is on the screen, since a window manager may place it, frame
    // included, elsewhere than asked. Without the two lines in the output x and y keep the
    // caller's values.
    void Absolute(const PatternWindow& w, int& x, int& y) {
        std::istringstream in(x_.Run("xwininfo -id " + std::to_string(w.id())));
        std::string line;
        while (std::getline(in, line)) {
            size_t at;
            if ((at = line.find("Absolute upper-left X:")) != std::string::npos) x = std::atoi(line.c_str() + at + 22);
            if ((at = line.find("Absolute upper-left Y:")) != std::string::npos) y = std::atoi(line.c_str() + at + 22);
        }
    }

    XSession x_;
    // Declared after x_, so the window server's reference is dropped first, while the X server
    // still runs.
    std::shared_ptr<cg::tiWindowServer> server_;
};

// One shared window or desktop and the frame expected from it. The coordinates are those asked
// for; the test reads the real position back before it compares anything that depends on it.
struct SourceCase {
    const char* label;
    int x, y, width, height;  // the window; width 0: the desktop is shared
    // Passed to SetWindow as its second argument; the two rows that set it expect a 16:9 frame
    // around the window.
    bool letterbox;
    uint32_t expectWidth, expectHeight;  // GetScreenDimension
    uint32_t pictureX, pictureY;         // where the window's first visible pixel lands
    uint32_t firstColumn;                // the window's column shown first
    // A row that sets this leaves expectWidth at 0, because the width is known only once the
    // window's real position has been read.
    bool rightEdge = false;              // the width is what the screen's right edge leaves
};

// The letterbox rows grow one side to 16:9 and centre the window. For 1000 x 1000 the height
// stays, the width becomes 1000 * 16 / 9 = 1777 and the left margin (1777 - 1000) / 2 = 388. For
// 1600 x 300 the width stays, the height becomes 1600 * 9 / 16 = 900 and the top margin (900 -
// 300) / 2 = 300.
const SourceCase kSources[] = {
    {"window", 100, 100, 320, 200, false, 320, 200, 0, 0, 0},
    {"partly off-screen", 2200, 300, 300, 120, false, 0, 120, 0, 0, 0, true},
    {"desktop", 0, 0, 0, 0, false, 2400, 1600, 0, 0, 0},
    {"fixed-size square", 50, 50, 1000, 1000, true, 1777, 1000, 388, 0, 0},
    {"fixed-size wide", 50, 50, 1600, 300, true, 1600, 900, 0, 300, 0},
};

// For each row a pattern window is opened, the source is pointed at it, and one frame is filled
// and compared pixel by pixel with Blocks, the function that painted the window.
TEST_F(XSharing, TheFrameSourceShowsTheSharedPictureAtItsPlace) {
    for (const SourceCase& c : kSources) {
        SCOPED_TRACE(c.label);
        // The task manager, the recorder and the log are declared before the source that is given
        // them, so they outlive it at the end of the round.
        Norvan::FakeTaskManager tasks;
        RecordingNotify notify;
        auto log = Norvan::tMemoryLog::Create();
        PatternWindow w;
        // The desktop row still opens a window, 300 x 200 asked at 400,300, so that the screen has
        // a known picture somewhere to compare.
        const bool desktop = c.width == 0;
        const int ww = desktop ? 300 : c.width, wh = desktop ? 200 : c.height;
        const int wx = desktop ? 400 : c.x, wy = desktop ? 300 : c.y;
        ASSERT_TRUE(w.Open(x_.name(), c.label, "Pattern", wx, wy, uint16_t(ww), uint16_t(wh), Blocks));
        ASSERT_TRUE(XSession::WaitFor([&] { return Viewable(w, ww, wh); }))
            << x_.Run("xwininfo -id " + std::to_string(w.id()));
        TestSource source(&tasks, &notify, log);
        // A handle made from 0 stands for the whole desktop, any other for the window with that
        // id.
        PLV_SS::tHWnd handle = Handle(desktop ? 0 : w.id());
        source.SetWindow(&handle, c.letterbox);
        _HX_tSize size{};
        source.GetScreenDimension(size);
        int ax = 0, ay = 0;
        Absolute(w, ax, ay);
        // With the window's left edge at 2200, for example, 2400 - 2200 = 200 of its 300 columns
        // are on the screen.
        const uint32_t expectWidth = c.rightEdge ? uint32_t(2400 - ax) : c.expectWidth;
        // Makes sure the window really sticks out. Had the window manager moved it fully onto the
        // screen, the row would no longer test clipping.
        if (c.rightEdge) {
            EXPECT_LT(expectWidth, uint32_t(ww));
        }
        EXPECT_EQ(size.width, expectWidth) << x_.Run("xwininfo -id " + std::to_string(w.id()));
        EXPECT_EQ(size.height, c.expectHeight);
        // The camera's frame, zeroed when made.
        Frame frame(size.width, size.height);
        // Rows lie a pitch apart and take 3 bytes a pixel. Clearing just the pixels leaves any
        // bytes beyond them as Frame filled them, for the GuardsKept check below.
        for (uint32_t y = 0; y < size.height; ++y)
            std::memset(frame.bytes.data() + size_t(y) * frame.image.pitches[0], 0, size_t(size.width) * 3);
        source.Fill(&frame.image);
        if (desktop) {
            // The window's pixels where the screen shows it.
            for (int y = 0; y < wh; y += 7)
                for (int x = 0; x < ww; x += 7) ASSERT_EQ(frame.At(ax + x, ay + y), Blocks(x, y)) << x << "," << y;
        } else {
            // A letterboxed window is compared over its full width, another one as far as the
            // frame reaches: min(300, 200) = 200 columns for a window whose left edge is at 2200.
            const uint32_t visible = std::min<uint32_t>(uint32_t(ww), c.letterbox ? uint32_t(ww) : expectWidth);
            for (uint32_t y = 0; y < uint32_t(wh); y += 5)
                for (uint32_t x = 0; x < visible; x += 5)
                    ASSERT_EQ(frame.At(c.pictureX + x, c.pictureY + y), Blocks(c.firstColumn + x, y)) << x << "," << y;
            // The letterbox margins stay as the camera made them.
            for (uint32_t y = 0; y < size.height; y += 9) {
                // For the square window these are columns 0 to 387. With pictureX 0 the loop does
                // nothing.
                for (uint32_t x = 0; x < c.pictureX; x += 3) ASSERT_EQ(frame.At(x, y), 0u) << x << "," << y;
                // For the square window the right margin begins at 388 + 1000 = 1388. For the wide
                // one it would begin at 1600, the frame's width, so nothing is compared.
                for (uint32_t x = c.pictureX + ww; x < size.width; x += 3) ASSERT_EQ(frame.At(x, y), 0u) << x << "," << y;
            }
            // For the wide window these are rows 0 to 299, sampled in the middle column, where a
            // picture placed too high would show.
            for (uint32_t y = 0; y < c.pictureY; ++y) ASSERT_EQ(frame.At(size.width / 2, y), 0u) << y;
        }
        EXPECT_TRUE(frame.GuardsKept());
        // Queued tasks run first, so that an empty list means no size was announced, not that an
        // announcement is still waiting.
        tasks.RunUntilIdle();
        EXPECT_TRUE(notify.events.empty());
        // The source lets go of the window before the window is closed.
        source.SetWindow(nullptr, false);
        // Gone before the next case's window comes (it may get the same id).
        const std::string id = std::to_string(w.id());
        w.Close();
        // xwininfo exits with an error once the id is unknown to the X server, and that is the
        // sign waited for.
        ASSERT_TRUE(XSession::WaitFor([&] {
            int status = 0;
            x_.Run("xwininfo -id " + id + " >/dev/null 2>&1", &status);
            return status != 0;
        }));
    }
}

TEST_F(XSharing, AResizeDropsOneFrameAnnouncesOnceAndNoWindowBlanksTheFrame) {
    Norvan::FakeTaskManager tasks;
    RecordingNotify notify;
    auto log = Norvan::tMemoryLog::Create();
    PatternWindow w;
    ASSERT_TRUE(w.Open(x_.name(), "resized", "Pattern", 100, 100, 200, 100, Blocks));
    ASSERT_TRUE(XSession::WaitFor([&] { return Viewable(w, 200, 100); }));
    TestSource source(&tasks, &notify, log);
    PLV_SS::tHWnd handle = Handle(w.id());
    source.SetWindow(&handle, false);
    // The resize comes after SetWindow, so the source chose the window at 200 x 100 and has to
    // discover the change while filling a frame.
    w.Resize(260, 140);
    ASSERT_TRUE(XSession::WaitFor([&] { return Viewable(w, 260, 140); }));
    // The frame already has the new size, so a mismatch between frame and window cannot be what
    // keeps it unfilled.
    Frame dropped(260, 140);
    source.Fill(&dropped.image);
    // Multiplying by 0x010101 repeats the guard byte in the three bytes of a pixel, as 0xAB would
    // become 0xABABAB. Finding it shows that Fill wrote nothing there.
    EXPECT_EQ(dropped.At(0, 0), uint32_t(Frame::kGuard) * 0x010101u) << "the frame of the change is not filled";
    Frame frame(260, 140);
    // Two more frames follow the dropped one, so an announcement made per frame would show up as a
    // second event below.
    source.Fill(&frame.image);
    source.Fill(&frame.image);
    tasks.RunUntilIdle();
    EXPECT_EQ(notify.events, std::vector<std::string>{"size " + std::to_string(w.id()) + " 260x140"});
    // The last pixel of 260 x 140 lies outside the old 200 x 100, so a match proves that the
    // capture uses the new size.
    EXPECT_EQ(frame.At(259, 139), Blocks(259, 139));
    // The same window again keeps the capturer (no new size announced).
    source.SetWindow(&handle, false);
    source.Fill(&frame.image);
    tasks.RunUntilIdle();
    EXPECT_EQ(notify.events.size(), 1u);
    source.SetWindow(nullptr, false);
    // The frame still holds the window's picture here, so the zeros below must have been written
    // by this call and are not left over.
    source.Fill(&frame.image);
    EXPECT_EQ(frame.At(0, 0), 0u);
    EXPECT_EQ(frame.At(259, 139), 0u);
    // Starts at 7 x 7 so that a call which left the size untouched would not pass for one that set
    // it to 0 x 0.
    _HX_tSize size{7, 7};
    source.GetScreenDimension(size);
    EXPECT_EQ(size.width, 0u);
    EXPECT_EQ(size.height, 0u);
}

// A window chosen while it is not shown (just opened, or unmapped) gives
// black frames; once it is shown it is captured, its size announced once so
// that the share is set up at it, and its pictures follow.
TEST_F(XSharing, AWindowChosenBeforeItIsShownIsCapturedOnceShown) {
    Norvan::FakeTaskManager tasks;
    RecordingNotify notify;
    auto log = Norvan::tMemoryLog::Create();
    PatternWindow w;
    ASSERT_TRUE(w.Open(x_.name(), "late", "Pattern", 100, 100, 200, 100, Blocks));
    ASSERT_TRUE(XSession::WaitFor([&] { return Viewable(w, 200, 100); }));
    // The window is shown and settled first and unmapped afterwards, so its id and size are valid
    // and only its visibility is missing when the source gets it.
    x_.Run("xdotool windowunmap --sync " + std::to_string(w.id()));
    TestSource source(&tasks, &notify, log);
    PLV_SS::tHWnd handle = Handle(w.id());
    source.SetWindow(&handle, false);
    _HX_tSize size{7, 7};
    source.GetScreenDimension(size);
    EXPECT_EQ(size.width, 0u);
    // The frame differs from the window's 200 x 100: the source has reported a width of 0, so the
    // caller has no size to go by yet.
    Frame frame(160, 88);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    source.Fill(&frame.image);
    tasks.RunUntilIdle();
    EXPECT_EQ(frame.At(0, 0), 0u) << "black while unseen";
    EXPECT_TRUE(notify.events.empty());

    x_.Run("xdotool windowmap --sync " + std::to_string(w.id()));
    ASSERT_TRUE(XSession::WaitFor([&] { return Viewable(w, 200, 100); }));
    // Each round of the wait asks for a frame and then runs the queued tasks, since nothing else
    // in the test does either and the source would have no occasion to notice the window.
    ASSERT_TRUE(XSession::WaitFor([&] {
        source.Fill(&frame.image);
        tasks.RunUntilIdle();
        return !notify.events.empty();
    }));
    // Comparing the whole list also proves that the rounds above announced nothing else.
    EXPECT_EQ(notify.events, std::vector<std::string>{"size " + std::to_string(w.id()) + " 200x100"});
    source.GetScreenDimension(size);
    EXPECT_EQ(size.width, 200u);
    EXPECT_EQ(size.height, 100u);
    // Once the size is announced the frames are made at it, as a caller that set up its share
    // again would do.
    Frame shown(200, 100);
    source.Fill(&shown.image);
    source.Fill(&shown.image);
    tasks.RunUntilIdle();
    EXPECT_EQ(shown.At(199, 99), Blocks(199, 99));
    EXPECT_EQ(notify.events.size(), 1u) << "announced once";
    source.SetWindow(nullptr, false);
}

// ---------------------------------------------------------------- media managers

// Media managers over the engine, on the Xvfb of the test.
class SharingManagers : public MediaManagerTest {
protected:
    // The window server, the camera system and the engine are process-wide and are installed
    // before a test creates its managers, which rely on them from then on.
    void SetUp() override {
        ASSERT_TRUE(x_.Start(true, "1280x800x24")) << x_.why();
        server_ = cg::CreateXWindowServer(x_.name().c_str());
        ASSERT_TRUE(server_);
        cg::SetWindowServer(server_);
        x_.Run("xdotool mousemove 1279 799");
        MediaManagerTest::SetUp();
        tVirtualCameraSystem::tSpec spec;
        spec.name = "Front";
        cameras.AddCamera(spec);
        CameraSystem_Set(&cameras);
        tVideoEngine::Register();
    }
    void TearDown() override {
        // The base fixture is taken down first, while the engine, the cameras and the window
        // server are still installed. The global pointers are cleared after that, because cameras
        // and server_ are members about to be destroyed.
        MediaManagerTest::TearDown();
        VideoEngine_SetFactory(nullptr);
        CameraSystem_Set(nullptr);
        cg::SetWindowServer(nullptr);
    }

    XSession x_;
    std::shared_ptr<cg::tiWindowServer> server_;
    tVirtualCameraSystem cameras;
};

// The rows run in order on one stream, so the value read back depends on the rows before as well
// as on the row itself.
struct OptionCase {
    const char* label;
    const char* value;  // "W": the window's text, "V": another window's
    // In these rows 0 means accepted and 2 a value whose form is refused.
    unsigned result;
    const char* after;  // the value read back ("W": the window's text)
};

TEST_F(SharingManagers, TheSharingOptionOnASharingStream) {
    tEvents& events = NewEvents();
    tiMediaManager* m = Create(&events);
    ASSERT_TRUE(m);
    PatternWindow w, v;
    ASSERT_TRUE(w.Open(x_.name(), "shared", "Pattern", 100, 100, 320, 240, Blocks));
    ASSERT_TRUE(v.Open(x_.name(), "other", "Pattern", 500, 100, 200, 120, Blocks));
    ASSERT_TRUE(XSession::WaitFor([&] { return x_.Run("xwininfo -id " + std::to_string(v.id())).find("IsViewable") != std::string::npos; }));
    void* sharing = nullptr;
    void* video = nullptr;
    ASSERT_EQ(m->CreateStreaming(eMediaSharingVideo, &sharing), 0u);
    ASSERT_EQ(m->CreateStreaming(eMediaVideo, &video), 0u);
    // The item with the null name ends the list. The two fields set below ask for H.264 Baseline
    // (66) and the non-interleaved packetization mode (1).
    tsMediaRtpItem map[] = {Item("H264", 104, 90000, 0), Item(nullptr, 0, 0, 0)};
    map[0].h264Profile = 66;
    map[0].h264PacketizationMode = 1;
    tSecurityParameter security{};
    ASSERT_EQ(m->StartStreaming(sharing, map, &security), 0u);
    const std::string own = WindowText(w.id()), other = WindowText(v.id());
    // Once "W" is shared, "V" is accepted with 0 yet the text read back is still that of "W".
    // "stop" empties it, and a "start" afterwards does not bring the window back.
    const OptionCase cases[] = {
        {"decimal digits", "1234", 2, ""},
        {"no prefix", "abc", 2, ""},
        {"a window", "W", 0, "W"},
        {"start while sharing", "start", 0, "W"},
        {"another window while sharing", "V", 0, "W"},
        {"stop", "stop", 0, ""},
        {"start alone", "start", 0, ""},
        {"empty", "", 0, ""},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Window ids exist only after the windows are open, so the table holds the marks "W" and
        // "V" and the real texts are put in here.
        const std::string value = !std::strcmp(c.value, "W") ? own : !std::strcmp(c.value, "V") ? other : c.value;
        EXPECT_EQ(m->SetOption(sharing, "vcam.screensharing", value.c_str()), c.result);
        // 99 is a value no row expects, so the 0 checked below must have come from the call.
        unsigned rc = 99;
        EXPECT_EQ(Get(m, "vcam.screensharing", sharing, &rc), !std::strcmp(c.after, "W") ? own : c.after);
        EXPECT_EQ(rc, 0u);
    }
    // Only sharing streams take it; a short buffer gives 6.
    EXPECT_EQ(m->SetOption(video, "vcam.screensharing", own.c_str()), 3u);
    // A null stream addresses the manager as a whole, which refuses a shared window just as the
    // camera stream does.
    EXPECT_EQ(m->SetOption(nullptr, "vcam.screensharing", own.c_str()), 3u);
    // The table ended with no window, so one is shared again to have a text too long for the four
    // bytes below.
    ASSERT_EQ(m->SetOption(sharing, "vcam.screensharing", own.c_str()), 0u);
    char small[4];
    EXPECT_EQ(m->GetOption(sharing, "vcam.screensharing", small, sizeof small), 6u);
    // The manager-wide fixed-size flag and the two names.
    EXPECT_EQ(Get(m, "vcam.screensharing.polycom-like"), "0");
    EXPECT_EQ(m->SetOption(nullptr, "vcam.screensharing.polycom-like", "maybe"), 2u);
    EXPECT_EQ(m->SetOption(nullptr, "vcam.screensharing.polycom-like", "1"), 0u);
    EXPECT_EQ(Get(m, "vcam.screensharing.polycom-like"), "1");
    // One byte has room for the terminator but not for "1" as well.
    char one[1];
    EXPECT_EQ(m->GetOption(nullptr, "vcam.screensharing.polycom-like", one, sizeof one), 6u);
    for (const char* key : {"vcam.local.name", "vcam.remote.name"}) {
        // The two names refuse to be set, with 7, and still read back as an empty text.
        EXPECT_EQ(m->SetOption(nullptr, key, "Alice"), 7u) << key;
        EXPECT_EQ(Get(m, key), "") << key;
    }
    m->FinishStreaming(sharing);
    m->FinishStreaming(video);
}

// A sharing stream started while "video.decoder.keyperiod" is set asks the
// owner for key frames of itself every period; a camera-video stream
// started with it asks for none, and finishing a stream ends the requests.
TEST_F(SharingManagers, ASharingStreamStartedWithAKeyPeriodAsksForKeyFrames) {
    tEvents& events = NewEvents();
    tiMediaManager* m = Create(&events);
    ASSERT_TRUE(m);
    // Returns a copy made under the lock, so the test can examine the list while the manager's
    // threads may be adding to it.
    auto requests = [&] {
        std::lock_guard<std::mutex> hold(events.lock);
        return events.keyframeRequests;
    };
    // Set before either stream starts, because the period matters for streams started while it is
    // in force. It is in milliseconds, as the spacing checked below shows.
    ASSERT_EQ(m->SetOption(nullptr, "video.decoder.keyperiod", "1000"), 0u);
    tsMediaRtpItem map[] = {Item("H264", 104, 90000, 0), Item(nullptr, 0, 0, 0)};
    map[0].h264Profile = 66;
    map[0].h264PacketizationMode = 1;
    tSecurityParameter security{};
    void* video = nullptr;
    ASSERT_EQ(m->CreateStreaming(eMediaVideo, &video), 0u);
    ASSERT_EQ(m->StartStreaming(video, map, &security), 0u);
    // Two and a half periods pass, enough for two requests if the camera stream made them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(requests().empty()) << requests().size();
    void* sharing = nullptr;
    ASSERT_EQ(m->CreateStreaming(eMediaSharingVideo, &sharing), 0u);
    // Taken before the start call, so the first interval can be measured too long but not too
    // short.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(m->StartStreaming(sharing, map, &security), 0u);
    ASSERT_TRUE(WaitFor([&] { return requests().size() >= 3; }, 20000)) << requests().size();
    const auto got = requests();
    auto before = started;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].first, sharing);
        // The first request is timed from the start, the later ones from the request before. The
        // bounds allow 20 ms of early firing and a good deal of delay on a busy machine.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(got[i].second - before).count();
        EXPECT_GE(ms, 980) << i;
        EXPECT_LE(ms, 2500) << i;
        before = got[i].second;
    }
    EXPECT_EQ(m->FinishStreaming(sharing), 0u);
    // Counted after FinishStreaming has returned; another two and a half periods must add nothing.
    const size_t ended = requests().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(requests().size(), ended);
    m->FinishStreaming(video);
}

// Collects the reports of closed windows under a lock of its own, since they can come from a
// manager's thread while the test polls Closed.
struct tClosed : tEvents {
    std::mutex closedLock;
    std::vector<void*> closed;
    // The parameter is called window, but the value that arrives is compared below with ha, the
    // handle of the sharing stream.
    void OnSharedWindowClosed(void* window) override {
        std::lock_guard<std::mutex> hold(closedLock);
        closed.push_back(window);
    }
    size_t Closed() {
        std::lock_guard<std::mutex> hold(closedLock);
        return closed.size();
    }
};

// Manager A shares a window, its packets are handed straight to B, and the picture B decodes is
// compared with the one captured. Closing the window must then produce a report at A.
TEST_F(SharingManagers, ASharedWindowArrivesDecodedAndItsClosingIsReported) {
    // A local object that manager A reports to, which is why A is destroyed inside the test and
    // not left to the fixture.
    tClosed eventsA;
    tEvents& eventsB = NewEvents();
    tiMediaManager* a = Create(&eventsA);
    tiMediaManager* b = Create(&eventsB);
    ASSERT_TRUE(a && b);
    PatternWindow w;
    ASSERT_TRUE(w.Open(x_.name(), "shared", "Pattern", 120, 90, 320, 192, Blocks));
    ASSERT_TRUE(XSession::WaitFor([&] { return x_.Run("xwininfo -id " + std::to_string(w.id())).find("IsViewable") != std::string::npos; }));
    void* ha = nullptr;
    void* hb = nullptr;
    ASSERT_EQ(a->CreateStreaming(eMediaSharingVideo, &ha), 0u);
    ASSERT_EQ(b->CreateStreaming(eMediaSharingVideo, &hb), 0u);
    // Each manager's outgoing packets are pushed into the other's stream with their type kept, so
    // what B sends back also reaches A.
    eventsA.SetOnPacket([&](void*, teMediaPacketType t, const char* d, unsigned long n) {
        return static_cast<int>(b->PushMediaPacket(hb, t, d, n));
    });
    eventsB.SetOnPacket([&](void*, teMediaPacketType t, const char* d, unsigned long n) {
        return static_cast<int>(a->PushMediaPacket(ha, t, d, n));
    });
    // What the screen-sharing camera captured, against what B decoded.
    tLuma sent, decoded;
    // The capture hook is registered without a channel, so the window's size is given as the one
    // to take.
    sent.only = {320, 192};
    ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(nullptr, 1, &tLuma::Hook, &sent));
    ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(hb, 2, &tLuma::Hook, &decoded));
    tsMediaRtpItem map[] = {Item("H264", 104, 90000, 0), Item(nullptr, 0, 0, 0)};
    map[0].h264Profile = 66;
    map[0].h264PacketizationMode = 1;
    tSecurityParameter sa{}, sb{};
    ASSERT_EQ(a->StartStreaming(ha, map, &sa), 0u);
    ASSERT_EQ(b->StartStreaming(hb, map, &sb), 0u);
    // The window is chosen after both streams have started. B shares nothing and just gives
    // "start".
    ASSERT_EQ(a->SetOption(ha, "vcam.screensharing", WindowText(w.id()).c_str()), 0u);
    ASSERT_EQ(b->SetOption(hb, "vcam.screensharing", "start"), 0u);
    // A few pictures in, the decoded one against what A's encoder was given.
    ASSERT_TRUE(WaitFor([&] { return decoded.Count() >= 4 && sent.Count() >= 4; }, 30000))
        << "captured " << sent.Count() << ", decoded " << decoded.Count() << " (format " << decoded.format << ")";
    {
        // Both locks are held during the comparison, so that a hook cannot replace either picture
        // halfway through.
        std::lock_guard<std::mutex> hs(sent.lock), hd(decoded.lock);
        EXPECT_EQ(decoded.width, 320u);
        EXPECT_EQ(decoded.height, 192u);
        EXPECT_EQ(sent.width, 320u);
        const double psnr = Psnr(sent.luma, decoded.luma);
        // 30 dB corresponds to a mean squared error of about 65 (255 * 255 / 1000), loose enough
        // for lossy coding but not for a wrong or shifted picture.
        EXPECT_GT(psnr, 30.0);
        RecordProperty("psnr_db", std::to_string(psnr));
        std::printf("decoded luma PSNR %.2f dB\n", psnr);
    }
    // No report may exist before the window closes, otherwise the wait below would prove nothing.
    EXPECT_EQ(eventsA.Closed(), 0u);
    w.Close();
    ASSERT_TRUE(WaitFor([&] { return eventsA.Closed() > 0; }, 20000));
    {
        std::lock_guard<std::mutex> hold(eventsA.closedLock);
        EXPECT_EQ(eventsA.closed.front(), ha);
    }
    // The hooks hold pointers to the local sent and decoded, so they are removed before the test
    // returns.
    HXVideo_VideoDataHook_Unregister(nullptr, 1, &tLuma::Hook, &sent);
    HXVideo_VideoDataHook_Unregister(hb, 2, &tLuma::Hook, &decoded);
    // The packet callbacks refer to a and b, so both are removed before either manager is finished
    // or destroyed.
    eventsA.SetOnPacket(nullptr);
    eventsB.SetOnPacket(nullptr);
    a->FinishStreaming(ha);
    b->FinishStreaming(hb);
    a->Destroy();
    b->Destroy();
    delete a;
    delete b;
    // The fixture's list is emptied because both managers have just been deleted and its TearDown
    // must not meet them again.
    managers.clear();
}

}  // namespace
