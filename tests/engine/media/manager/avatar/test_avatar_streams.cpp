// "3d." options with the test avatar library: B's decoded pictures show the
// avatar colour and a bar that follows A's tone; a library that refuses its
// parameters leaves the camera picture; one that never answers gives 4;
// enabled before any stream, the avatar starts with the streams and again
// with a new video stream.
#include <dlfcn.h>

#include <chrono>

#include "tests/engine/media/manager/avatar/avatar_fixture.h"

namespace avtest {
namespace {

constexpr uint32_t kBlue = 0xFF0000;   // bytes 00 00 FF: red, green, blue
constexpr uint32_t kGreen = 0x00FF00;

bool BarNear(const tLook& l, double want) { return !l.camera && std::fabs(l.bar - want) < 0.08; }

TEST_F(AvatarTest, ColourAndBarFollowTheSender) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_EQ(a->SetOption(nullptr, "3d.frf", "face.frf"), 0u);
    ASSERT_EQ(a->SetOption(nullptr, "3d.color", std::to_string(kBlue).c_str()), 0u);
    ASSERT_EQ(a->SetOption(nullptr, "3d.enabled", "1"), 0u);
    EXPECT_EQ(Get(a, "3d.enabled"), "1");
    EXPECT_EQ(Get(a, "3d.version"), "test 1.0");
    EXPECT_TRUE(BSees([](const tLook& l) { return Near(l, kBlue); })) << decodedB.Last();
    // The bar stands at the tone's peak over the frame height.
    for (double level : {0.6, 0.15, 0.8}) {
        SCOPED_TRACE(level);
        amplitude = level;
        EXPECT_TRUE(BSees([&](const tLook& l) { return BarNear(l, level) && Near(l, kBlue); }))
            << decodedB.Last();
    }
    ASSERT_EQ(a->SetOption(nullptr, "3d.color", std::to_string(kGreen).c_str()), 0u);
    EXPECT_EQ(Get(a, "3d.color"), std::to_string(kGreen));
    EXPECT_TRUE(BSees([](const tLook& l) { return Near(l, kGreen); })) << decodedB.Last();
    ASSERT_EQ(a->SetOption(nullptr, "3d.enabled", "0"), 0u);
    EXPECT_EQ(Get(a, "3d.enabled"), "0");
    EXPECT_TRUE(BSees([](const tLook& l) { return l.camera; }));
}

TEST_F(AvatarTest, EnabledBeforeTheStreamsStartsWithThem) {
    ASSERT_NO_FATAL_FAILURE(Connect([this] {
        ASSERT_EQ(a->SetOption(nullptr, "3d.frf", "face.frf"), 0u);
        ASSERT_EQ(a->SetOption(nullptr, "3d.color", std::to_string(kBlue).c_str()), 0u);
        ASSERT_EQ(a->SetOption(nullptr, "3d.enabled", "1"), 0u);
        EXPECT_EQ(Get(a, "3d.enabled"), "1");
    }));
    amplitude = 0.3;
    EXPECT_TRUE(BSees([](const tLook& l) { return BarNear(l, 0.3) && Near(l, kBlue); })) << decodedB.Last();
    // The video stream ends and a new one starts: the avatar comes back.
    FinishVideo();
    EXPECT_EQ(Get(a, "3d.enabled"), "1");
    decodedB.ResetCounts();
    ASSERT_NO_FATAL_FAILURE(StartVideo());
    EXPECT_TRUE(BSees([](const tLook& l) { return BarNear(l, 0.3) && Near(l, kBlue); })) << decodedB.Last();
    std::lock_guard<std::mutex> hold(decodedB.lock);
    EXPECT_EQ(decodedB.cameraFrames, 0);
}

TEST_F(AvatarTest, RefusedParametersLeaveTheCameraPicture) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_EQ(a->SetOption(nullptr, "3d.frf", "face.frf"), 0u);
    ASSERT_EQ(a->SetOption(nullptr, "3d.color", std::to_string(kGreen).c_str()), 0u);
    ASSERT_EQ(a->SetOption(nullptr, "3d.enabled", "1"), 0u);
    ASSERT_TRUE(BSees([](const tLook& l) { return Near(l, kGreen); }));
    ASSERT_EQ(a->SetOption(nullptr, "3d.enabled", "0"), 0u);
    ASSERT_TRUE(BSees([](const tLook& l) { return l.camera; }));
    // The frame size is refused: the worker stops and the hooks go.
    setenv("VIZMORA_TEST_REFUSE", "12", 1);
    ASSERT_EQ(a->SetOption(nullptr, "3d.enabled", "1"), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    decodedB.ResetCounts();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::lock_guard<std::mutex> hold(decodedB.lock);
    EXPECT_GT(decodedB.cameraFrames, 20);
    EXPECT_EQ(decodedB.otherFrames, 0);
}

// start, stop and done each give up after 5 s on a worker held in the library.
TEST_F(AvatarTest, UnansweredLibraryGivesFourAfterFiveSeconds) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    setenv("VIZMORA_TEST_STALL", "37", 1);  // the render settings init queues
    std::unique_ptr<tSVWrapper> wrapper(tSVWrapper::Create(nullptr));
    tSVWrapper::SInitParam params;
    params.avatar = "face.frf";
    params.colour = kBlue;
    ASSERT_EQ(wrapper->init(params), 0);
    void* library = dlopen("libvizmora.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto stall = reinterpret_cast<void (*)(int)>(dlsym(library, "vizmoraTestStall"));
    auto stalled = reinterpret_cast<int (*)()>(dlsym(library, "vizmoraTestStalled"));
    auto doneCount = reinterpret_cast<int (*)()>(dlsym(library, "vizmoraTestDoneCount"));
    ASSERT_TRUE(stall && stalled && doneCount);
    auto timed = [](const std::function<int()>& call, int* rc) {
        const auto began = std::chrono::steady_clock::now();
        *rc = call();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    int rc = -1;
    double seconds = timed([&] { return wrapper->start(); }, &rc);
    EXPECT_EQ(rc, 4);
    EXPECT_GE(seconds, 4.9);
    EXPECT_LT(seconds, 7.0);
    // Released, the worker catches up and the hooks go in.
    stall(-1);
    EXPECT_EQ(wrapper->start(), 0);
    ASSERT_TRUE(BSees([](const tLook& l) { return Near(l, kBlue); }));
    // Held again on the background colour.
    const int before = stalled();
    stall(0);
    params.colour = kGreen;
    ASSERT_EQ(wrapper->update(params), 0);
    ASSERT_TRUE(WaitFor([&] { return stalled() > before; }, 5000));
    seconds = timed([&] { return wrapper->stop(); }, &rc);
    EXPECT_EQ(rc, 4);
    EXPECT_GE(seconds, 4.9);
    EXPECT_LT(seconds, 7.0);
    // done: its stop and its wait for the worker's end each give up.
    const int unloads = doneCount();
    seconds = timed([&] { return wrapper->done(); }, &rc);
    EXPECT_EQ(rc, 4);
    EXPECT_GE(seconds, 9.8);
    EXPECT_LT(seconds, 13.0);
    EXPECT_EQ(doneCount(), unloads);
    wrapper.reset();
    // Let go, the worker stops the hooks, ends and unloads the library.
    stall(-1);
    EXPECT_TRUE(WaitFor([&] { return doneCount() > unloads; }, 5000));
    EXPECT_TRUE(BSees([](const tLook& l) { return l.camera; }));
    dlclose(library);
}

}  // namespace
}  // namespace avtest
