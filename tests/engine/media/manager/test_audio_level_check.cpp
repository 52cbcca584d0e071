// The audio level meter: peak, clipping, notification and hook handling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/media/manager/audio_level_check.h"

using namespace Norvan;

namespace {

// Blocks go straight into the meter's two static hook functions, so the tests need no audio
// device, and tHooks stands in for the functions that attach and detach those hooks. A meter
// ignores blocks until start has registered the hook point. From then on each block adds one
// reading, a clipped flag with a level in percent of 32767, to a pending list. The owner's
// callback only announces that readings wait; get_values hands them over and empties the list.
struct tOwner : tiAudioLevelCheck {
    std::vector<ECallbackPoint> calls;
    void OnAudioLevel(ECallbackPoint point) override { calls.push_back(point); }
};

// The context pointer given back to both functions is this object, so it must outlive the meter,
// whose destructor still detaches through it. That is why the tests declare it before the meter.
struct tHooks {
    std::vector<std::pair<unsigned, bool>> log;  // point, attached
    // Any non-zero value makes Attach return it without logging, as a failed registration would.
    int fail = 0;
    static int Attach(void* c, unsigned point, tAudioLevelHooks::tCallback, void*, unsigned flags) {
        auto* h = static_cast<tHooks*>(c);
        EXPECT_EQ(flags, 2u);
        if (h->fail) return h->fail;
        h->log.emplace_back(point, true);
        return 0;
    }
    static int Detach(void* c, unsigned point, tAudioLevelHooks::tCallback, void*) {
        static_cast<tHooks*>(c)->log.emplace_back(point, false);
        return 0;
    }
    tAudioLevelHooks Get() { return {&Attach, &Detach, this}; }
};

// Feeds one 16-bit block and returns the newest reading, or -1 when there is none, in which case
// clipped is left as it was. Fetching also empties the pending list, but the block's last sample
// stays in the meter and affects the next call.
float Level(tAudioLevelCheck& meter, tiAudioLevelCheck::ECallbackPoint point, const std::vector<int16_t>& s,
            bool* clipped = nullptr) {
    tAudioLevelBlock block{&meter, false, static_cast<unsigned>(s.size()), s.data()};
    if (point == tiAudioLevelCheck::eInput)
        tAudioLevelCheck::tsAECInputHook(&block);
    else
        tAudioLevelCheck::tsDeviceOutputHook(&block);
    tAudioLevelCheck::tValues values;
    meter.get_values(point, values);
    if (values.empty()) return -1.f;
    if (clipped) *clipped = values.back().first;
    return values.back().second;
}

}  // namespace

TEST(AudioLevelCheck, MinusTwentyDbfsToneWithinOneDb) {
    // 20 dB below full scale is a tenth of it, 3276.7, so the meter should read about 10 percent:
    // 20 * log10(10 / 100) = -20.
    const double amplitude = 32767.0 * std::pow(10.0, -20.0 / 20.0);
    for (int format = 0; format < 2; ++format) {
        tOwner owner;
        tHooks hooks;
        tAudioLevelCheck meter(&owner, nullptr, hooks.Get());
        ASSERT_EQ(meter.start(nullptr, tiAudioLevelCheck::eInput), 0);
        std::vector<int16_t> s16;
        std::vector<float> sf;
        // 480 samples at 48000 Hz hold ten whole periods of the tone, and sample 12 falls exactly
        // on a crest, so the peak is not missed between samples.
        for (int i = 0; i < 480; ++i) {
            double x = amplitude * std::sin(2 * M_PI * 1000.0 * i / 48000.0);
            s16.push_back(static_cast<int16_t>(std::lround(x)));
            sf.push_back(static_cast<float>(x / 32767.0));
        }
        // The cast gives both branches a common type; a float pointer and a 16-bit pointer have
        // none.
        tAudioLevelBlock block{&meter, format == 1, 480, format ? static_cast<const void*>(sf.data()) : s16.data()};
        tAudioLevelCheck::tsAECInputHook(&block);
        tAudioLevelCheck::tValues values;
        meter.get_values(tiAudioLevelCheck::eInput, values);
        ASSERT_EQ(values.size(), 1u);
        double db = 20.0 * std::log10(values[0].second / 100.0);
        EXPECT_NEAR(db, -20.0, 1.0) << (format ? "float" : "16-bit");
        EXPECT_FALSE(values[0].first);
    }
}

TEST(AudioLevelCheck, PeakAndClipping) {
    tOwner owner;
    tHooks hooks;
    tAudioLevelCheck meter(&owner, nullptr, hooks.Get());
    ASSERT_EQ(meter.start(nullptr, tiAudioLevelCheck::eOutput), 0);
    auto out = tiAudioLevelCheck::eOutput;
    EXPECT_NEAR(Level(meter, out, {0, 16384, -100}), 16384 * 100.f / 32767, 1e-4);
    // Starts as true so that the first EXPECT_FALSE proves the meter reported false.
    bool clipped = true;
    Level(meter, out, {0});
    Level(meter, out, {32767}, &clipped);
    EXPECT_FALSE(clipped);  // the previous block ended at 0
    // The block before ended at 32767, and that carried sample counts together with this block's
    // own 32767, even with a 0 between them.
    Level(meter, out, {0, 32767}, &clipped);
    EXPECT_TRUE(clipped);
    Level(meter, out, {-32767, 0}, &clipped);
    EXPECT_TRUE(clipped);  // starts at full-scale magnitude after a full-scale end
    Level(meter, out, {-32767}, &clipped);
    EXPECT_FALSE(clipped);  // the previous block ended at 0
    // Replaces the carried -32767, which would otherwise set the next block's peak to 100 percent.
    Level(meter, out, {0});
    // The expected level, about 0.31 percent, comes from the sample 100: -32768 has no positive
    // 16-bit counterpart and does not count towards the peak.
    EXPECT_NEAR(Level(meter, out, {-32768, 100}), 100 * 100.f / 32767, 1e-4);
    // The last sample of a block carries into the next block's peak.
    Level(meter, out, {0, 0, 20000});
    EXPECT_NEAR(Level(meter, out, {10}), 20000 * 100.f / 32767, 1e-3);
}

TEST(AudioLevelCheck, NotifiesOncePerPendingListAndOnlyWhenRegistered) {
    tOwner owner;
    tHooks hooks;
    tAudioLevelCheck meter(&owner, nullptr, hooks.Get());
    int16_t s[4] = {1, 2, 3, 4};
    tAudioLevelBlock block{&meter, false, 4, s};
    tAudioLevelCheck::tsAECInputHook(&block);  // not registered: nothing
    EXPECT_TRUE(owner.calls.empty());
    ASSERT_EQ(meter.start(nullptr, tiAudioLevelCheck::eInput), 0);
    // Only the first block finds the list empty and notifies; the other four just add their
    // readings.
    for (int i = 0; i < 5; ++i) tAudioLevelCheck::tsAECInputHook(&block);
    EXPECT_EQ(owner.calls.size(), 1u);
    tAudioLevelCheck::tValues values;
    meter.get_values(tiAudioLevelCheck::eInput, values);
    EXPECT_EQ(values.size(), 5u);
    // The vector still holds five readings here, so this also shows that get_values clears its
    // output.
    meter.get_values(tiAudioLevelCheck::eInput, values);
    EXPECT_TRUE(values.empty());
    tAudioLevelCheck::tsAECInputHook(&block);
    EXPECT_EQ(owner.calls.size(), 2u);
    // Starting again does not attach twice; stop detaches; the destructor detaches the rest.
    EXPECT_EQ(meter.start(nullptr, tiAudioLevelCheck::eBoth), 0);
    EXPECT_EQ(meter.stop(nullptr, tiAudioLevelCheck::eInput), 0);
    // Input is point 4 and output is point 2. Asking for both attaches only point 2, as 4 is
    // attached already.
    std::vector<std::pair<unsigned, bool>> expected{{4, true}, {2, true}, {4, false}};
    EXPECT_EQ(hooks.log, expected);
    // Input was just detached, so start has to attach again; it answers 1, not the hook's own code
    // 12.
    hooks.fail = 12;
    EXPECT_EQ(meter.start(nullptr, tiAudioLevelCheck::eInput), 1);
}
