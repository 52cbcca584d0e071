/*
 * Lets a test run media managers over virtual audio devices and look at what they raise.
 * MediaManagerTest installs the virtual hardware as the audio backend, starts the two task
 * managers and hands out managers, each tied to an events object that stores callbacks under a
 * lock. Tests feed outgoing packets back in, or inspect them, through the packet callback, and
 * poll the recorded events, which can arrive on other threads. Lifetimes carry the design:
 * callbacks are detached before their captures die, managers go before the task managers, and
 * events go last.
 */
#pragma once

// Media managers over a real engine with virtual audio devices.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/task_manager.h"
#include "engine/media/core/hx.h"
#include "engine/media/manager/media_manager.h"
#include "engine/media/manager/media_options.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/manager/wait_for.h"

namespace mmtest {

using namespace Norvan;

// Records what the media manager raises.
class tEvents : public tiMediaEvents {
public:
    using tOnPacket = std::function<int(void*, teMediaPacketType, const char*, unsigned long)>;
    // Guards attributes, notifications, levels and keyframeRequests. A test that walks one of
    // these while the managers run must hold it, but must not call HasNotification at the same
    // time, since that takes the same non-recursive mutex.
    std::mutex lock;
    std::vector<std::string> attributes;
    std::vector<tMessage> notifications;
    std::vector<std::pair<float, bool>> levels;
    std::atomic<int> bufferSizeEvents{0};
    // Stays -1 until the first buffer size event.
    std::atomic<int> lastBufferSize{-1};
    std::atomic<int> packets{0};
    // Each key-frame request with its stream and when it came.
    std::vector<std::pair<void*, std::chrono::steady_clock::time_point>> keyframeRequests;

    int OnMediaPacket(void* h, teMediaPacketType t, const char* d, unsigned long n) override {
        ++packets;
        // Held for the whole callback, so calls are serialised and SetOnPacket returns only when
        // no callback is running. For the same reason a callback must not call SetOnPacket itself:
        // the mutex is not recursive. Without a callback the packet is counted and 0 is returned.
        std::lock_guard<std::mutex> hold(packetLock_);
        return onPacket_ ? onPacket_(h, t, d, n) : 0;
    }
    void SetOnPacket(tOnPacket f) {
        std::lock_guard<std::mutex> hold(packetLock_);
        onPacket_ = std::move(f);
    }
    int OnCallAttributes(void*, const char* a) override {
        std::lock_guard<std::mutex> hold(lock);
        attributes.emplace_back(a);
        return 0;
    }
    void OnFreezed(bool) override {}
    int OnChannelSSRCUpdate(void*, unsigned int) override { return 0; }
    void OnFrameUpdate(void*, void*) override {}
    void OnVVENotification(const tMessage* m) override {
        std::lock_guard<std::mutex> hold(lock);
        // Stores a copy of the message, so tests can read it after the call has returned.
        notifications.push_back(*m);
    }
    void OnAudioLevel(float level, bool clipped) override {
        std::lock_guard<std::mutex> hold(lock);
        levels.emplace_back(level, clipped);
    }
    void OnLayoutChanged(void*, unsigned int, const tPartyRect*) override {}
    void OnGetLayoutPosition(int, tRect*, int, int) override {}
    void OnMediaBufferSize(int bytes) override {
        // The value is stored before the counter goes up, so a reader that sees a new count also
        // finds a size at least that recent.
        lastBufferSize = bytes;
        ++bufferSizeEvents;
    }
    void OnNewPartyStream(void*, const char*, const char*, unsigned int) override {}
    void OnRendererState(void*, const tMediaRenderInfo&, teMediaError) override {}
    void OnKeyframeRequest(void* handle) override {
        std::lock_guard<std::mutex> hold(lock);
        keyframeRequests.push_back({handle, std::chrono::steady_clock::now()});
    }
    void OnSharedWindowClosed(void*) override {}
    void OnPreviewSizeChanged(int, int) override {}
    void OnUpdateVisibleParticipants(tPartyToDrawStruct*, int) override {}

    bool HasNotification(uint32_t category, uint32_t code) {
        std::lock_guard<std::mutex> hold(lock);
        for (auto& m : notifications)
            if (m.category == category && m.code == code) return true;
        return false;
    }

private:
    std::mutex packetLock_;
    tOnPacket onPacket_;
};

// Detaches a packet callback before what it refers to goes.
struct tDetach {
    // Declare this after everything the callback captures. Locals are destroyed in reverse order,
    // so the callback is gone first even when an ASSERT leaves the test early.
    tEvents& events;
    ~tDetach() { events.SetOnPacket(nullptr); }
};

// One entry of the answer's format map; ptime and maxptime in ms, 0: none.
inline tsMediaRtpItem Item(const char* name, uint8_t pt, uint32_t clock, uint32_t bitrate, uint32_t ptime = 0,
                           uint32_t maxptime = 0) {
    // Fields not set below stay zero. The tests end a format map with an entry whose name is null.
    tsMediaRtpItem item{};
    item.name = name;
    item.payloadType = pt;
    item.clockRate = clock;
    item.codecBitrate = bitrate;
    item.packetTime = ptime;
    item.maxPacketTime = maxptime;
    return item;
}

// Runs the virtual devices' clocks in real time while it lives.
class tClock {
public:
    // Members are initialised in the order they are declared, so stop_ is already false when the
    // thread starts; thread_ has to remain the last member.
    explicit tClock(tVirtualAudioHardware& hw) : hw_(hw), thread_([this] {
        while (!stop_) {
            // Advancing 10 ms and then sleeping at least 10 ms keeps the virtual clock level with
            // real time or slightly behind it, never ahead by more than one step.
            hw_.Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }) {}
    // Waits for the loop to finish its current step, so hw_ is not touched after the destructor
    // returns.
    ~tClock() {
        stop_ = true;
        thread_.join();
    }

private:
    tVirtualAudioHardware& hw_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Members are shared by the helpers and the test bodies; gtest builds a new fixture object for
// each test, so no device, manager or event carries over.
class MediaManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        tVirtualAudioHardware::tDeviceSpec mic;
        mic.name = "Virtual Mic";
        mic.input = true;
        micId = hw.AddDevice(mic);
        tVirtualAudioHardware::tDeviceSpec spk;
        spk.name = "Virtual Speaker";
        spk.input = false;
        spk.channels = 2;
        spkId = hw.AddDevice(spk);
        // 10 ms periods, as the ALSA back-end runs its devices.
        hw.SetPeriodFrames(micId, 480);
        // At 48 kHz, 480 frames are 480 / 48000 s = 10 ms.
        hw.SetPeriodFrames(spkId, 480);
        // The backend must be in place before a manager is created, or the manager could open the
        // machine's real devices. The old one is kept for TearDown to restore.
        previous = AudioHardware_SetBackend(&hw);
        signalling = CreateTaskManager("CM:signalling", nullptr);
        media = CreateTaskManager("CM:media", nullptr);
        // A failed ASSERT here makes gtest skip the test body but still run TearDown.
        ASSERT_EQ(signalling->Start(), 0);
        ASSERT_EQ(media->Start(), 0);
    }
    void TearDown() override {
        // Managers go first because they were created on the two task managers, which are stopped
        // and released next; the backend is swapped back only when nothing built here can still
        // use the virtual one.
        for (tiMediaManager* m : managers) {
            m->Destroy();
            delete m;
        }
        managers.clear();
        signalling->Stop();
        media->Stop();
        signalling->Release();
        media->Release();
        AudioHardware_SetBackend(previous);
    }
    // Events outlive the managers, which TearDown destroys.
    tEvents& NewEvents() {
        // Each object has its own allocation, so references handed out earlier stay valid when the
        // vector grows.
        ownedEvents.emplace_back(new tEvents);
        return *ownedEvents.back();
    }
    tiMediaManager* Create(tEvents* events, kelvo::intrusive_ptr<tNorvanLog> log = nullptr) {
        tiMediaManager* m = CreateNorvanMediaManager(signalling, media, 1, events, log);
        // A null result is not recorded, so TearDown can destroy every entry without a check.
        if (m) managers.push_back(m);
        return m;
    }
    // Two managers on the test tone with a voice stream each. One microphone
    // and one speaker serve both: the tone played is the tone captured,
    // which A's echo canceller would rightly take away, so it is off.
    struct tVoicePair {
        tEvents* eventsA = nullptr;
        tEvents* eventsB = nullptr;
        tiMediaManager* a = nullptr;
        tiMediaManager* b = nullptr;
        void* ha = nullptr;
        void* hb = nullptr;
    };
    // Returns void because the ASSERT macros need it. A failure ends only this helper and leaves
    // the later fields of the pair null, so a caller has to check for a fatal failure before using
    // them.
    void VoicePair(tVoicePair* p) {
        hw.SetSource(micId, tVirtualAudioHardware::Tone(1000, 0.3, 48000));
        p->eventsA = &NewEvents();
        p->eventsB = &NewEvents();
        p->a = Create(p->eventsA);
        p->b = Create(p->eventsB);
        ASSERT_NE(p->a, nullptr);
        ASSERT_NE(p->b, nullptr);
        ASSERT_EQ(p->a->SetOption(nullptr, "voice.wx.enabled", "0"), 0u);
        ASSERT_EQ(p->a->CreateStreaming(eMediaVoice, &p->ha), 0u);
        ASSERT_EQ(p->b->CreateStreaming(eMediaVoice, &p->hb), 0u);
    }
    std::string Get(tiMediaManager* m, const char* key, void* handle = nullptr, unsigned* rc = nullptr) {
        char buf[8192];
        // A failed read gives the text "<error>"; pass rc to see the actual result code.
        unsigned r = m->GetOption(handle, key, buf, sizeof buf);
        if (rc) *rc = r;
        return r == 0 ? std::string(buf) : std::string("<error>");
    }

    // Declared first and therefore destroyed last, after the events and the other members.
    tVirtualAudioHardware hw;
    AudioDeviceID micId = 0, spkId = 0;
    tiAudioHardware* previous = nullptr;
    tiTaskManager* signalling = nullptr;
    tiTaskManager* media = nullptr;
    std::vector<std::unique_ptr<tEvents>> ownedEvents;  // destroyed after TearDown
    std::vector<tiMediaManager*> managers;
};

// Decoded pictures of one channel (its decoded-frame hook, kind 2), by size.
struct tDecoded {
    std::mutex lock;
    std::map<std::pair<uint32_t, uint32_t>, int> sizes;
    int count = 0;
    // The user pointer must be a tDecoded that outlives the hook. Other kinds are ignored before
    // the lock is taken.
    static void Hook(_HX_tVideoDataHookParams* p) {
        if (p->kind != 2) return;
        auto* self = static_cast<tDecoded*>(p->user);
        std::lock_guard<std::mutex> hold(self->lock);
        // A size seen for the first time starts at zero, so three 640x360 pictures leave
        // sizes[{640, 360}] at 3.
        ++self->sizes[{p->image.size.width, p->image.size.height}];
        ++self->count;
    }
    int Count() {
        std::lock_guard<std::mutex> hold(lock);
        return count;
    }
};

// SDES keys for two sides that call each other (30 bytes each way); with
// match false B's key for A's packets is wrong.
inline void SdesKeys(tSecurityParameter* a, tSecurityParameter* b, bool match = true) {
    *a = tSecurityParameter{};
    *b = tSecurityParameter{};
    // A's sending key is 1 to 30 and equals B's receiving key; the other direction uses 100 to
    // 129. Differing directions expose a mix-up of local and remote.
    for (int i = 0; i < 30; ++i) {
        a->localKey[i] = b->remoteKey[i] = static_cast<uint8_t>(i + 1);
        a->remoteKey[i] = b->localKey[i] = static_cast<uint8_t>(100 + i);
    }
    // Turns that byte from 4 into 0x51 in B's copy only, so A to B fails while B to A still
    // matches.
    if (!match) b->remoteKey[3] ^= 0x55;
    a->localKeyLength = a->remoteKeyLength = b->localKeyLength = b->remoteKeyLength = 30;
}

}  // namespace mmtest
