// Engine notifications as the media manager queues and delivers them.
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/media/audio/device/core_audio_device_set.h"
#include "engine/media/manager/media_engine.h"
#include "tests/engine/media/manager/engine/media_manager_fixture.h"

using namespace mmtest;

namespace {

// A notification record with its data words after the header.
struct tRecord {
    _HX_tNotification header;
    uint64_t words[6];
};

// Takes at most six words, the size of the array, and does not check. Words not given stay zero,
// and Size covers the whole record.
tRecord Make(uint32_t kind, std::initializer_list<uint64_t> words) {
    tRecord r{};
    r.header.Size = sizeof r;
    r.header.Kind = kind;
    size_t i = 0;
    for (uint64_t w : words) r.words[i++] = w;
    return r;
}

// A device gain record as the device set posts it.
tRecord Gain(int32_t device, int32_t volume) {
    tRecord r{};
    tsDeviceGainNotification gain{sizeof gain, kNotifyDeviceGain, 0, device, volume};
    // Lays the gain record over the start of the tRecord, so its own size and kind become the
    // header that OnNotify is given. The gain record must fit into a tRecord.
    std::memcpy(&r, &gain, sizeof gain);
    return r;
}

// Returns a copy made under the lock, so a test can compare and edit it while events keep
// arriving.
std::vector<std::pair<uint32_t, uint32_t>> Codes(tEvents& e) {
    std::lock_guard<std::mutex> hold(e.lock);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (auto& m : e.notifications) out.emplace_back(m.category, m.code);
    return out;
}

// Lets what the engine posted while starting arrive (its device gains are
// posted before the handler is set and wait for the next record), then
// forgets it.
void Settle(tMediaEngine* mm, tEvents& events) {
    // Kind 3 serves as a marker: it is delivered as (2, 151), and as a new record it also pushes
    // out what was waiting before it.
    tRecord marker = Make(3, {});
    mm->OnNotify(&marker.header);
    // A failure here leaves only Settle; the calling test carries on.
    ASSERT_TRUE(WaitFor([&] { return events.HasNotification(2, 151); }));
    // Gives late arrivals behind the marker time to land before the list is cleared.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> hold(events.lock);
    events.notifications.clear();
}

}  // namespace

TEST_F(MediaManagerTest, NotificationsMapToCategoriesAndCodes) {
    tEvents& events = NewEvents();
    auto* mm = static_cast<tMediaEngine*>(Create(&events));
    ASSERT_NE(mm, nullptr);
    Settle(mm, events);
    using tCodes = std::vector<std::pair<uint32_t, uint32_t>>;
    // One record can give several messages, in the order listed; an empty list means that nothing
    // may be delivered.
    struct {
        tRecord record;
        tCodes expected;
    } cases[] = {
        {Make(1, {}), {{1, 101}, {1, 102}}},
        {Make(2, {}), {{1, 103}, {1, 104}}},
        {Gain(kGainMicrophone, 7), {{1, 105}}},
        {Gain(kGainSpeakerMuted, 0), {{1, 107}}},
        {Gain(kGainSpeaker, 7), {{1, 106}}},
        {Gain(6, 7), {}},
        {Make(10, {}), {}},  // too short for a gain record
        {Make(20, {7, 2, 9, 640, 360}), {{16, 201}, {16, 202}, {16, 203}}},
        {Make(1004, {1, 2}), {}},
        {Make(4000, {1, 2, 3}), {}},
        {Make(77, {}), {}},
        {Make(1002, {0x1234, 5}), {}},  // handled inside, never delivered
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.record.header.Kind);
        {
            std::lock_guard<std::mutex> hold(events.lock);
            // Also removes the marker of the previous case, which would otherwise end the next
            // wait at once.
            events.notifications.clear();
        }
        mm->OnNotify(&c.record.header);
        // A marker behind the record: once it is delivered the record was too.
        tRecord marker = Make(3, {});
        mm->OnNotify(&marker.header);
        // Relies on records being delivered in the order they were posted. This is what makes an
        // empty expectation testable without waiting for a timeout.
        ASSERT_TRUE(WaitFor([&] { return events.HasNotification(2, 151); }));
        tCodes got = Codes(events);
        // Drops the marker's own (2, 151). For kind 1 the list is (1, 101), (1, 102), (2, 151),
        // and the first two remain to be compared.
        got.pop_back();
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(MediaManagerTest, DeviceNotificationsCarryNamesAndValues) {
    tEvents& events = NewEvents();
    auto* mm = static_cast<tMediaEngine*>(Create(&events));
    ASSERT_NE(mm, nullptr);
    Settle(mm, events);
    tRecord r = Make(2, {});
    mm->OnNotify(&r.header);
    tRecord v = Gain(kGainMicrophone, 4242);
    mm->OnNotify(&v.header);
    // The first word selects the messages: 7 gave 201, 202 and 203 in the test above, while 2
    // gives only 202 here. The second word is the load profile.
    tRecord p = Make(20, {2, 1});
    mm->OnNotify(&p.header);
    // This is the last message expected, so the earlier ones have arrived once it is there.
    ASSERT_TRUE(WaitFor([&] { return events.HasNotification(16, 202); }));
    std::lock_guard<std::mutex> hold(events.lock);
    // Two from the device change, one from the gain and one from the load profile. The indexes
    // below depend on this order.
    ASSERT_EQ(events.notifications.size(), 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(events.notifications[0].payload), "Virtual Speaker");
    // A 16-byte header and a fixed 256-byte name field, whatever the length of the name.
    EXPECT_EQ(events.notifications[0].size, 16u + 256u);
    EXPECT_STREQ(reinterpret_cast<const char*>(events.notifications[1].payload), "Virtual Mic");
    uint32_t value;
    std::memcpy(&value, events.notifications[2].payload, 4);
    EXPECT_EQ(value, 4242u);
    std::memcpy(&value, events.notifications[3].payload, 4);
    EXPECT_EQ(value, 2u);  // load profile 1 is reported as 2
}

TEST_F(MediaManagerTest, LastParticipantLeavingIsReportedOnce) {
    tEvents& events = NewEvents();
    auto* mm = static_cast<tMediaEngine*>(Create(&events));
    ASSERT_NE(mm, nullptr);
    Settle(mm, events);
    void* h = nullptr;
    ASSERT_EQ(mm->CreateStreaming(eMediaVoice, &h), 0u);
    // No stream has participants: the leave is delivered.
    tRecord leave = Make(1003, {reinterpret_cast<uint64_t>(h), 9});
    mm->OnNotify(&leave.header);
    ASSERT_TRUE(WaitFor([&] { return events.HasNotification(128, 302); }));
    std::lock_guard<std::mutex> hold(events.lock);
    // The stream exists but has nobody in it, so the single leave record must give exactly one
    // message.
    EXPECT_EQ(events.notifications.size(), 1u);
    uint64_t channel;
    // The payload begins with the channel as 8 bytes, which must be the handle of the stream that
    // was left.
    std::memcpy(&channel, events.notifications[0].payload, 8);
    EXPECT_EQ(channel, reinterpret_cast<uint64_t>(h));
}

// A volume changed on the devices themselves reaches the events with its
// device and value, through the device set's own record.
TEST_F(MediaManagerTest, DeviceGainChangesArriveWithTheirValues) {
    tEvents& events = NewEvents();
    auto* mm = static_cast<tMediaEngine*>(Create(&events));
    ASSERT_NE(mm, nullptr);
    Settle(mm, events);
    // Both devices are made current first, so that the changes below happen on the devices the
    // manager is using.
    ASSERT_EQ(mm->SetOption(nullptr, "mic.current", "Virtual Mic"), 0u);
    ASSERT_EQ(mm->SetOption(nullptr, "spk.current", "Virtual Speaker"), 0u);
    // The expected volume is the scalar times 65535, rounded: 0.25 gives 16383.75 and so 16384,
    // and 0.5 gives 32768. A speaker at 0 is expected under the muted code 107 instead of 106.
    struct {
        AudioDeviceID device;
        bool input;
        float scalar;
        uint32_t code;
        uint32_t volume;
    } cases[] = {
        {micId, true, 0.25f, 105, 16384},
        {spkId, false, 0.5f, 106, 32768},
        {micId, true, 1.0f, 105, 65535},
        {spkId, false, 0.0f, 107, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.scalar);
        {
            std::lock_guard<std::mutex> hold(events.lock);
            events.notifications.clear();
        }
        // Changes the hardware directly and not through the manager, so the event has to come from
        // the device set noticing the change.
        ASSERT_EQ(hw.SetDeviceProperty(c.device, 0, c.input, kAudioDevicePropertyVolumeScalar, sizeof c.scalar,
                                       &c.scalar),
                  0);
        // An EXPECT lets the remaining devices be tried when one case times out.
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> hold(events.lock);
            for (auto& m : events.notifications) {
                uint32_t value;
                std::memcpy(&value, m.payload, sizeof value);
                // Allows a rounding difference of 1. The smaller value is taken from the larger
                // because an unsigned 16383 - 16384 would wrap to a huge number.
                if (m.category == 1 && m.code == c.code && (value > c.volume ? value - c.volume : c.volume - value) <= 1)
                    return true;
            }
            return false;
        }, 3000));
    }
}
