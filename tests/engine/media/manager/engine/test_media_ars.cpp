// Two media managers over one engine with a delayed packet path between
// them: the voice adaptive-rate options reach the engine's records of
// running streams, round-trip times come from the receiver reports, the
// rate search's decisions arrive as (32, 251..253) and "displayname" goes
// out in the stream's source description.
#include <condition_variable>
#include <cstring>
#include <deque>

#include "engine/media/core/hx.h"
#include "engine/media/manager/media_engine.h"
#include "tests/engine/media/manager/engine/media_manager_fixture.h"

using namespace mmtest;

namespace {

// Hands packets to their receiver a fixed time after they were sent.
class tDelayLine {
public:
    using tDeliver = std::function<void(teMediaPacketType, const std::string&)>;
    // The thread starts in the initialiser list. thread_ is declared last, so the lock, the queue
    // and stop_ exist before Run uses them.
    tDelayLine(int delayMs, tDeliver deliver)
        : delay_(delayMs), deliver_(std::move(deliver)), thread_([this] { Run(); }) {}
    ~tDelayLine() {
        {
            // Setting the flag under the lock closes the gap between Run's test of stop_ and its
            // wait, where the wake-up would otherwise be lost and join would hang. Packets not yet
            // due are dropped.
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Push(teMediaPacketType type, const char* data, unsigned long length) {
        std::lock_guard<std::mutex> hold(lock_);
        // Copies the bytes, so the sender's buffer need not outlive the call. The delay is the
        // same for each packet and the time is read under the lock, so the queue stays sorted by
        // due time and its front is the next to deliver.
        queue_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_), type,
                          std::string(data, length)});
        wake_.notify_all();
    }

private:
    struct tItem {
        std::chrono::steady_clock::time_point due;
        teMediaPacketType type;
        std::string data;
    };
    void Run() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!stop_) {
            if (queue_.empty()) {
                wake_.wait(hold);
                continue;
            }
            // Anything but a timeout means a new packet, a stop or a spurious wake-up, so the
            // state is examined again. A timeout means the front packet is due.
            if (wake_.wait_until(hold, queue_.front().due) != std::cv_status::timeout && !stop_) continue;
            while (!queue_.empty() && queue_.front().due <= std::chrono::steady_clock::now()) {
                tItem item = std::move(queue_.front());
                queue_.pop_front();
                // Delivery runs unlocked: the receiving manager may send packets in response, and
                // senders calling Push must not wait for it. The item was moved out first because
                // the queue can change meanwhile.
                hold.unlock();
                deliver_(item.type, item.data);
                hold.lock();
            }
        }
    }
    int delay_;
    tDeliver deliver_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<tItem> queue_;
    bool stop_ = false;
    std::thread thread_;
};

// Uses EXPECT because it returns a value; on failure the caller gets the zeroed record and its own
// checks fail too.
_HX_tArsParams ArsOf(void* handle) {
    _HX_tArsParams p{};
    EXPECT_EQ(HXVoice_GetArsParams(handle, &p), HX_OK);
    return p;
}

}  // namespace

TEST_F(MediaManagerTest, AdaptiveRateRoundTripAndDisplayNameReachTheEngine) {
    hw.SetSource(micId, tVirtualAudioHardware::Tone(1000, 0.3, 48000));
    tEvents& eventsA = NewEvents();
    tEvents& eventsB = NewEvents();
    tiMediaManager* a = Create(&eventsA);
    tiMediaManager* b = Create(&eventsB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A null handle sets the option on the manager itself. It is set before any stream exists, and
    // the checks after the start show that the stream took it over.
    ASSERT_EQ(a->SetOption(nullptr, "voice.ars.enabled", "1"), 0u);
    ASSERT_EQ(b->SetOption(nullptr, "voice.ars.enabled", "1"), 0u);
    ASSERT_EQ(a->SetOption(nullptr, "voice.ars.bitrate", "{8000; 24600}"), 0u);
    // A maximum below the minimum is refused with 2 and leaves the earlier range in force, as the
    // 8000 and 24600 read back below show.
    EXPECT_EQ(a->SetOption(nullptr, "voice.ars.bitrate", "{9000; 8000}"), 2u);
    ASSERT_EQ(a->SetOption(nullptr, "displayname", "Ada Lovelace"), 0u);
    void* ha = nullptr;
    void* hb = nullptr;
    ASSERT_EQ(a->CreateStreaming(eMediaVoice, &ha), 0u);
    ASSERT_EQ(b->CreateStreaming(eMediaVoice, &hb), 0u);
    // Both lambdas capture the handles by reference, and the lines are declared after the handles,
    // so the delivery threads are joined before the handles go out of scope.
    tDelayLine toB(30, [&](teMediaPacketType t, const std::string& d) { b->PushMediaPacket(hb, t, d.data(), d.size()); });
    tDelayLine toA(30, [&](teMediaPacketType t, const std::string& d) { a->PushMediaPacket(ha, t, d.data(), d.size()); });
    std::atomic<int> rtpAB{0};
    eventsA.SetOnPacket([&](void*, teMediaPacketType t, const char* d, unsigned long n) {
        if (t == eMediaPacketRtp) ++rtpAB;
        toB.Push(t, d, n);
        return 0;
    });
    eventsB.SetOnPacket([&](void*, teMediaPacketType t, const char* d, unsigned long n) {
        toA.Push(t, d, n);
        return 0;
    });
    // Declared after the delay lines so that both callbacks are detached before the lines they
    // push into are destroyed.
    tDetach detachA{eventsA}, detachB{eventsB};
    // Speex narrow band runs voice profile 5.
    tsMediaRtpItem map[] = {Item("speex", 96, 8000, 0), Item("norvan-ars", 124, 1000, 0), Item(nullptr, 0, 0, 0)};
    tSecurityParameter security{};
    ASSERT_EQ(a->StartStreaming(ha, map, &security), 0u);
    ASSERT_EQ(b->StartStreaming(hb, map, &security), 0u);

    _HX_tArsParams p = ArsOf(ha);
    EXPECT_EQ(p.enable, 1);
    EXPECT_EQ(p.autofec, 1);
    EXPECT_EQ(p.profile, 5u);
    EXPECT_EQ(p.minBitrate, 8000u);
    EXPECT_EQ(p.maxBitrate, 24600u);
    // The search starts at the top of its range.
    EXPECT_EQ(p.bitrate, 24600u);
    // A running stream follows the options.
    ASSERT_EQ(a->SetOption(nullptr, "voice.ars.bitrate", "{10000; 20000}"), 0u);
    p = ArsOf(ha);
    EXPECT_EQ(p.minBitrate, 10000u);
    EXPECT_EQ(p.maxBitrate, 20000u);
    // With the stream's handle the option acts on the running stream. Switching off and on again
    // must also bring profile 5 back.
    ASSERT_EQ(a->SetOption(ha, "voice.ars.enabled", "0"), 0u);
    EXPECT_EQ(ArsOf(ha).enable, 0);
    ASSERT_EQ(a->SetOption(ha, "voice.ars.enabled", "1"), 0u);
    p = ArsOf(ha);
    EXPECT_EQ(p.enable, 1);
    EXPECT_EQ(p.profile, 5u);

    // The loss estimator's limits through the C interface.
    _HX_tAutoFECParams fec{4, 0.5f};
    ASSERT_EQ(HX_SetAutoFECParams(ha, &fec), HX_OK);
    // Cleared so that the values checked next can only come from the engine.
    fec = _HX_tAutoFECParams{};
    ASSERT_EQ(HX_GetAutoFECParams(ha, &fec), HX_OK);
    EXPECT_EQ(fec.max, 4);
    // The quota of 0.5 set above reads back as 0.45, so the engine limits it, while the maximum of
    // 4 is kept.
    EXPECT_FLOAT_EQ(fec.quota, 0.45f);

    // The display name goes out as the stream's SDES NAME.
    _HX_tChannelInfo info{};
    // The mask selects what is asked for, and the bit must still be set on return for the text to
    // count as filled in.
    info.mask = 0x20;
    ASSERT_EQ(HX_RTP_GetChannelInfo(ha, &info), HX_OK);
    EXPECT_EQ(info.mask & 0x20, 0x20u);
    EXPECT_STREQ(info.sdes[1], "Ada Lovelace");
    // A new name reaches the running stream.
    ASSERT_EQ(a->SetOption(nullptr, "displayname", "Grace Hopper"), 0u);
    // The mask is passed in and out, so it is set again before the second query.
    info.mask = 0x20;
    ASSERT_EQ(HX_RTP_GetChannelInfo(ha, &info), HX_OK);
    EXPECT_STREQ(info.sdes[1], "Grace Hopper");

    // Round trips of about 60 ms from the receiver reports.
    auto* engine = static_cast<tMediaEngine*>(a);
    unsigned rtt = 0;
    // The wait is long because a round trip needs receiver reports to have crossed both lines, and
    // RTCP reports are normally seconds apart.
    ASSERT_TRUE(WaitFor([&] { return engine->GetVoiceRTT(ha, rtt); }, 30000));
    // Two lines of 30 ms give about 60 ms. The lower bound proves that the delay is measured; the
    // wide upper bound allows for a busy machine.
    EXPECT_GE(rtt, 50u);
    EXPECT_LT(rtt, 2000u);
    ASSERT_TRUE(WaitFor([&] { return engine->LastVoiceRTT() > 0; }, 30000));
    _HX_tNetworkStatistics net{};
    uint64_t ids[4];
    uint32_t n = 4;
    ASSERT_EQ(HXVoice_EnumParticipants(ha, &n, ids, 0), HX_OK);
    ASSERT_GE(n, 1u);
    EXPECT_EQ(HX_GetParticipantStatistics(ha, ids[0], nullptr, nullptr), HX_E_BAD_ARGUMENT);
    // Here net only supplies a non-null output pointer, so the unknown participant is what makes
    // the call fail rather than a missing argument.
    EXPECT_EQ(HX_GetParticipantStatistics(ha, 0x7777, nullptr, reinterpret_cast<_HX_tParticipantStatistics*>(&net)),
              HX_E_NO_PARTICIPANT);

    // The rate search's decisions reach the owner with the codec's name.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> hold(eventsA.lock);
        for (const tMessage& m : eventsA.notifications)
            if (m.category == 32 && m.code >= 251 && m.code <= 253 && m.payload[0]) return true;
        return false;
    }, 30000));
    {
        std::lock_guard<std::mutex> hold(eventsA.lock);
        for (const tMessage& m : eventsA.notifications) {
            if (m.category != 32) continue;
            // A 16-byte header and a 280-byte payload: 256 bytes for the codec's name, then six
            // 32-bit values, 256 + 6 * 4 = 280.
            EXPECT_EQ(m.size, 16u + 280u);
            uint32_t v[6];
            std::memcpy(v, m.payload + 256, sizeof v);
            EXPECT_GE(v[1], 1u);  // frames per packet
            // The third value is the decision and selects the code: 0 gives 251, 1 gives 252 and 2
            // gives 253.
            EXPECT_EQ(m.code, 251u + v[2]);
        }
    }
    ASSERT_EQ(a->FinishStreaming(ha), 0u);
    ASSERT_EQ(b->FinishStreaming(hb), 0u);
}
