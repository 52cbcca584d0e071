// Media managers over a real engine with virtual audio devices: devices,
// voice streams driven as the call manager drives them, the level meter,
// the periodical task and the codec list options.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/engine/media/manager/engine/media_manager_fixture.h"

using namespace mmtest;

namespace {

// Waits until the 1 kHz tone in the speaker's latest half second is present
// (or gone), looking only at output played a second or more after the call
// (what was on its way before does not count); the window moves on with the
// device clock.
bool SpeakerToneBecomes(tVirtualAudioHardware& hw, AudioDeviceID spk, bool present, double* last) {
    const size_t start = hw.Recorded(spk).size() + 48000;
    return WaitFor(
        [&] {
            std::vector<float> out = hw.Recorded(spk);
            if (out.size() < start + 24000) return false;
            *last = audio_test::GoertzelAmplitude(out.data() + out.size() - 24000, 24000, 1000.0, 48000.0);
            // One direction alone has come out at 0.049 (of the 0.3 source);
            // silence stays below 0.01.
            return present ? *last > 0.03 : *last < 0.01;
        },
        30000);
}

}  // namespace

TEST_F(MediaManagerTest, FactoryChecksKindAndEvents) {
    tEvents& events = NewEvents();
    EXPECT_EQ(CreateNorvanMediaManager(signalling, media, 0, &events, nullptr), nullptr);
    EXPECT_EQ(CreateNorvanMediaManager(signalling, media, 2, &events, nullptr), nullptr);
    EXPECT_EQ(CreateNorvanMediaManager(signalling, media, 1, nullptr, nullptr), nullptr);
    tiMediaManager* mm = Create(&events);
    ASSERT_NE(mm, nullptr);
    tMediaCodec codec{};
    EXPECT_EQ(mm->GetCodec(-1, &codec), 2u);
    EXPECT_EQ(mm->GetCodec(0, nullptr), 2u);
    EXPECT_EQ(mm->GetCodec(1000, &codec), 2u);
    ASSERT_EQ(mm->GetCodec(0, &codec), 0u);
    EXPECT_EQ(codec.mediaType, 0);
}

TEST_F(MediaManagerTest, DevicesListSelectAdjustAndFollowChanges) {
    tEvents& events = NewEvents();
    tiMediaManager* mm = Create(&events);
    ASSERT_NE(mm, nullptr);
    EXPECT_EQ(Get(mm, "spk.current"), "Virtual Speaker");
    EXPECT_EQ(Get(mm, "mic.current"), "Virtual Mic");
    EXPECT_EQ(mm->SetOption(nullptr, "spk.vol", "20000"), 0u);
    EXPECT_EQ(Get(mm, "spk.vol"), "20000");
    EXPECT_EQ(mm->SetOption(nullptr, "spk.mute", "1"), 0u);
    EXPECT_EQ(Get(mm, "spk.mute"), "1");
    EXPECT_EQ(mm->SetOption(nullptr, "spk.mute", "0"), 0u);
    EXPECT_EQ(Get(mm, "spk.vol"), "65535");  // unmuting restores full volume
    // 70000 is stored as 4464 (16 bits); the audio thread's microphone gain
    // check lifts it to its lowest gain, 6553.
    EXPECT_EQ(mm->SetOption(nullptr, "mic.vol", "70000"), 4u);
    EXPECT_EQ(Get(mm, "mic.vol"), "6553");
    EXPECT_TRUE(WaitFor([&] { return events.HasNotification(1, 105); }));

    // A device that appears is listed, can be selected, and is reported.
    tVirtualAudioHardware::tDeviceSpec headset;
    headset.name = "Virtual Headset";
    headset.input = false;
    headset.channels = 2;
    AudioDeviceID id = hw.AddDevice(headset);
    ASSERT_TRUE(WaitFor([&] { return events.HasNotification(1, 101) && events.HasNotification(1, 102); }));
    char names[512];
    ASSERT_EQ(mm->GetOption(nullptr, "spk.names", names, sizeof names), 0u);
    std::vector<std::string> list;
    for (const char* p = names; *p; p += std::strlen(p) + 1) list.emplace_back(p);
    EXPECT_EQ(list, (std::vector<std::string>{"Virtual Speaker", "Virtual Headset"}));
    EXPECT_EQ(mm->SetOption(nullptr, "spk.current", "Virtual Headset"), 0u);
    EXPECT_EQ(Get(mm, "spk.current"), "Virtual Headset");
    EXPECT_NE(mm->SetOption(nullptr, "spk.current", "No Such Device"), 0u);
    EXPECT_EQ(Get(mm, "spk.current"), "Virtual Headset");

    // And when it vanishes the list follows.
    {
        std::lock_guard<std::mutex> hold(events.lock);
        events.notifications.clear();
    }
    hw.RemoveDevice(id);
    ASSERT_TRUE(WaitFor([&] { return events.HasNotification(1, 101); }));
    ASSERT_TRUE(WaitFor([&] {
        char n[512];
        return mm->GetOption(nullptr, "spk.names", n, sizeof n) == 0 && std::string(n) == "Virtual Speaker" &&
               n[std::strlen(n) + 1] == 0;
    }));
}

TEST_F(MediaManagerTest, StreamArgumentsAndFailures) {
    tEvents& events = NewEvents();
    tiMediaManager* mm = Create(&events);
    ASSERT_NE(mm, nullptr);
    void* h = nullptr;
    EXPECT_EQ(mm->CreateStreaming(eMediaVoice, nullptr), 2u);
    EXPECT_EQ(mm->CreateStreaming(static_cast<teMediaType>(3), &h), 2u);
    // Without a video engine no video channel can be made.
    EXPECT_EQ(mm->CreateStreaming(eMediaVideo, &h), 6u);
    EXPECT_EQ(mm->CreateStreaming(eMediaSharingVideo, &h), 6u);
    ASSERT_EQ(mm->CreateStreaming(eMediaVoice, &h), 0u);
    tSecurityParameter security{};
    tsMediaRtpItem none[] = {Item("NOPE", 120, 8000, 0), Item(nullptr, 0, 0, 0)};
    EXPECT_EQ(mm->StartStreaming(h, nullptr, &security), 2u);
    EXPECT_EQ(mm->StartStreaming(reinterpret_cast<void*>(0x1234), none, &security), 2u);
    EXPECT_EQ(mm->StartStreaming(h, none, &security), 1u);
    tsMediaRtpItem ars[] = {Item("norvan-ars", 124, 1000, 0), Item(nullptr, 0, 0, 0)};
    EXPECT_EQ(mm->StartStreaming(h, ars, &security), 1u);
    // A 30-byte input key with a 16-byte output key is refused.
    security.remoteKeyLength = 30;
    security.localKeyLength = 16;
    tsMediaRtpItem pcmu[] = {Item("norvan-ars", 124, 1000, 0), Item("PCMU", 0, 8000, 64000), Item(nullptr, 0, 0, 0)};
    EXPECT_EQ(mm->StartStreaming(h, pcmu, &security), 4u);
    EXPECT_EQ(mm->MuteStream(nullptr, true), 2u);
    EXPECT_EQ(mm->MuteStream(tiMediaManager::INVALID_MEDIA_CALL_ID, true), 2u);
    EXPECT_EQ(mm->MuteStream(reinterpret_cast<void*>(0x1234), true), 3u);
    EXPECT_EQ(mm->HoldStream(reinterpret_cast<void*>(0x1234), true), 3u);
    EXPECT_EQ(mm->PushMediaPacket(reinterpret_cast<void*>(0x1234), eMediaPacketRtp, "ab", 2), 2u);
    EXPECT_EQ(mm->ForceKeyFrame(h), 3u);
    // The voice FEC request of a stream, and of a handle that names none.
    EXPECT_EQ(mm->SetOption(h, "voice.fec.request", "2+1"), 0u);
    EXPECT_EQ(Get(mm, "voice.fec.request", h), "2+1");
    unsigned rc = 0;
    Get(mm, "voice.fec.request", reinterpret_cast<void*>(0x1234), &rc);
    EXPECT_EQ(rc, 3u);
    EXPECT_EQ(mm->SetOption(reinterpret_cast<void*>(0x1234), "voice.rtcp.status", "5"), 3u);
    EXPECT_EQ(Get(mm, "voice.rtcp.status"), "5");
    EXPECT_EQ(mm->FinishStreaming(tiMediaManager::INVALID_MEDIA_CALL_ID), 0u);
    EXPECT_EQ(mm->FinishStreaming(h), 0u);
    EXPECT_EQ(mm->MuteStream(h, true), 3u);
}

TEST_F(MediaManagerTest, CodecListOptionsAsJson) {
    tEvents& events = NewEvents();
    tiMediaManager* mm = Create(&events);
    ASSERT_NE(mm, nullptr);
    std::string full = Get(mm, "codecs.list.full");
    ASSERT_NE(full.find("\"name\":\"PCMU\""), std::string::npos);
    std::string current = Get(mm, "codecs.list.current");
    EXPECT_EQ(current, full);
    EXPECT_EQ(mm->SetOption(nullptr, "codecs.list.full", "[]"), 7u);
    const char* selection = "[{\"type\":\"voice\",\"name\":\"PCMA\"},{\"type\":\"voice\",\"name\":\"PCMU\"}]";
    ASSERT_EQ(mm->SetOption(nullptr, "codecs.list.current", selection), 0u);
    const std::string chosen =
        "[{\"type\":\"voice\",\"name\":\"PCMA\",\"samplerate\":8000,\"bitrate\":64000},  "
        "{\"type\":\"voice\",\"name\":\"PCMU\",\"samplerate\":8000,\"bitrate\":64000}]";
    EXPECT_EQ(Get(mm, "codecs.list.current"), chosen);
    for (const char* bad : {"[{\"type\":\"voice\"", "[]", "{}", "7", "[{\"type\":\"voice\",\"name\":\"NOPE\"}]"}) {
        EXPECT_EQ(mm->SetOption(nullptr, "codecs.list.current", bad), 2u) << bad;
        EXPECT_EQ(Get(mm, "codecs.list.current"), chosen) << bad;
    }
    // Moving a codec to the front.
    EXPECT_EQ(mm->SetOption(nullptr, "codec.name", "g.711 ulaw"), 0u);
    tMediaCodec codec{};
    ASSERT_EQ(mm->GetCodec(0, &codec), 0u);
    EXPECT_STREQ(codec.encodingName, "PCMU");
    // The written list reads back as the same list.
    ASSERT_EQ(mm->SetOption(nullptr, "codecs.list.current", full.c_str()), 0u);
    EXPECT_EQ(Get(mm, "codecs.list.current"), full);
}

TEST_F(MediaManagerTest, LevelMeterReportsMinusTwentyDbfsTone) {
    hw.SetSource(micId, tVirtualAudioHardware::Tone(1000, 0.1, 48000));  // -20 dBFS
    tEvents& events = NewEvents();
    tiMediaManager* mm = Create(&events);
    ASSERT_NE(mm, nullptr);
    // The microphone runs while a voice stream does.
    void* h = nullptr;
    ASSERT_EQ(mm->CreateStreaming(eMediaVoice, &h), 0u);
    tsMediaRtpItem map[] = {Item("PCMU", 0, 8000, 64000), Item(nullptr, 0, 0, 0)};
    tSecurityParameter security{};
    ASSERT_EQ(mm->StartStreaming(h, map, &security), 0u);
    tClock clock(hw);
    ASSERT_EQ(mm->SetOption(nullptr, "sound.level.enable", "1"), 0u);
    EXPECT_EQ(mm->SetOption(nullptr, "sound.level.enable", "1"), 0u);  // already on
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> hold(events.lock);
        return events.levels.size() >= 20;
    }));
    std::lock_guard<std::mutex> hold(events.lock);
    float level = events.levels.back().first;
    EXPECT_NEAR(20.0 * std::log10(level / 100.0), -20.0, 1.0) << level;
    EXPECT_FALSE(events.levels.back().second);
    events.levels.clear();
}

TEST_F(MediaManagerTest, PeriodicalTaskReportsEverySecond) {
    tEvents& events = NewEvents();
    tiMediaManager* mm = Create(&events);
    ASSERT_NE(mm, nullptr);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return events.bufferSizeEvents.load() >= 3; }));
    // Three runs: at once, then a second apart.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
}

TEST_F(MediaManagerTest, TwoManagersCarryAToneBothWays) {
    tVoicePair pair;
    ASSERT_NO_FATAL_FAILURE(VoicePair(&pair));
    tEvents& eventsA = *pair.eventsA;
    tEvents& eventsB = *pair.eventsB;
    tiMediaManager* a = pair.a;
    tiMediaManager* b = pair.b;
    void* ha = pair.ha;
    void* hb = pair.hb;
    std::atomic<int> rtpAB{0}, rtpBA{0};
    eventsA.SetOnPacket([&](void* h, teMediaPacketType t, const char* d, unsigned long n) {
        EXPECT_EQ(h, ha);
        if (t == eMediaPacketRtp) ++rtpAB;
        return static_cast<int>(b->PushMediaPacket(hb, t, d, n));
    });
    eventsB.SetOnPacket([&](void* h, teMediaPacketType t, const char* d, unsigned long n) {
        EXPECT_EQ(h, hb);
        if (t == eMediaPacketRtp) ++rtpBA;
        return static_cast<int>(a->PushMediaPacket(ha, t, d, n));
    });
    tDetach detachA{eventsA}, detachB{eventsB};
    tsMediaRtpItem map[] = {Item("PCMU", 0, 8000, 64000), Item("telephone-event", 101, 8000, 0), Item(nullptr, 0, 0, 0)};
    tSecurityParameter security{};
    for (int i = 0; i < 30; ++i) {
        security.remoteKey[i] = static_cast<uint8_t>(i + 1);
        security.localKey[i] = static_cast<uint8_t>(i + 1);
    }
    security.remoteKeyLength = security.localKeyLength = 30;
    ASSERT_EQ(a->StartStreaming(ha, map, &security), 0u);
    ASSERT_EQ(b->StartStreaming(hb, map, &security), 0u);
    char name[64];
    ASSERT_EQ(a->GetOption(ha, "codec.name", name, sizeof name), 0u);
    EXPECT_STREQ(name, "G.711 uLaw");
    tClock clock(hw);
    ASSERT_TRUE(WaitFor([&] { return rtpAB.load() > 50 && rtpBA.load() > 50; }));

    // Both ways at once, then each way alone (the other muted), then none.
    struct tStep {
        bool muteA, muteB;
        bool tone;
    } steps[] = {{false, false, true}, {true, false, true}, {false, true, true}, {true, true, false}};
    for (const tStep& s : steps) {
        SCOPED_TRACE(std::to_string(s.muteA) + std::to_string(s.muteB));
        ASSERT_EQ(a->MuteStream(ha, s.muteA), 0u);
        ASSERT_EQ(b->MuteStream(hb, s.muteB), 0u);
        double tone = 0;
        EXPECT_TRUE(SpeakerToneBecomes(hw, spkId, s.tone, &tone)) << tone;
    }
    ASSERT_EQ(a->MuteStream(ha, false), 0u);
    ASSERT_EQ(b->MuteStream(hb, false), 0u);
    // Ghost mode: A's RTP stops going out while B's still flows.
    ASSERT_EQ(a->SetOption(nullptr, "ghost-mode", "1"), 0u);
    ASSERT_TRUE(WaitFor([&] { return rtpBA.load() > 0; }));
    std::this_thread::yield();
    int ab = rtpAB.load(), ba = rtpBA.load();
    ASSERT_TRUE(WaitFor([&] { return rtpBA.load() > ba + 50; }));
    EXPECT_LE(rtpAB.load(), ab + 2);  // at most what was already queued
    ASSERT_EQ(a->SetOption(nullptr, "ghost-mode", "0"), 0u);
    ASSERT_TRUE(WaitFor([&] { return rtpAB.load() > ab + 50; }));
    EXPECT_EQ(a->PushDtmfString(ha, "12#", 100), 0u);  // 100 ms a digit
    EXPECT_EQ(a->PushDtmfString(ha, "x", 100), 1u);

    // The periodical task reports the media buffer from the streams' bit rates:
    // 64 kbit/s and more of G.711 over a 500 ms buffer.
    int before = eventsA.bufferSizeEvents.load();
    ASSERT_TRUE(WaitFor([&] { return eventsA.bufferSizeEvents.load() >= before + 2; }));
    EXPECT_GT(eventsA.lastBufferSize.load(), 3000);
    EXPECT_LT(eventsA.lastBufferSize.load(), 10000);

    tMediaStatistics stats[5];
    unsigned count = 5;
    EXPECT_EQ(a->GetStatistics(ha, eMediaVoice, eMediaStreamOutgoing, stats, count), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(stats[0].payloadType, 0u);
    ASSERT_NE(stats[0].codec, nullptr);
    EXPECT_STREQ(stats[0].codec, "G.711 uLaw");
    EXPECT_GT(stats[0].bitrate, 30u);  // kbit/s of G.711 at the engine's meter
    EXPECT_LT(stats[0].bitrate, 120u);
    EXPECT_EQ(stats[1].payloadType, 0u);
    EXPECT_EQ(stats[1].bitrate, 0u);
    count = 0;
    EXPECT_EQ(a->GetStatistics(ha, eMediaVoice, eMediaStreamIncoming, nullptr, count), 0u);
    EXPECT_EQ(count, 1u);
    count = 5;
    EXPECT_EQ(a->GetStatistics(ha, eMediaVoice, eMediaStreamIncoming, stats, count), 0u);
    ASSERT_EQ(count, 1u);
    ASSERT_NE(stats[0].codec, nullptr);
    EXPECT_STREQ(stats[0].codec, "G.711 uLaw");
    EXPECT_GT(stats[0].value2, 50u);  // packets received
    // A voice stream has no video participants.
    EXPECT_EQ(a->GetStatistics(ha, eMediaVideo, eMediaStreamIncoming, stats, count), 3u);
    // Held streams carry nothing; the sound comes back once both sides leave
    // hold.
    ASSERT_EQ(a->HoldStream(ha, true), 0u);
    ASSERT_EQ(b->HoldStream(hb, true), 0u);
    double tone = 0;
    EXPECT_TRUE(SpeakerToneBecomes(hw, spkId, false, &tone)) << tone;
    EXPECT_EQ(a->PushDtmfString(ha, "1", 100), 1u);  // not while held
    ASSERT_EQ(a->HoldStream(ha, false), 0u);
    ASSERT_EQ(b->HoldStream(hb, false), 0u);
    // Counted from the moment both have left hold (B's release takes up to
    // a 10 ms block of its own under AddressSanitizer).
    const size_t released = hw.Recorded(spkId).size();
    // Soon after the release a 10 ms block of speaker output holds the tone
    // at the level one direction alone gives (0.049, silence below 0.01).
    // This is the device's output: the first 60 ms packet (six 10 ms
    // microphone periods), the pull that starts it, the speaker ring and
    // period behind it and the concealment's delay: 100 ms on this path.
    double backMs = -1;
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::vector<float> out = hw.Recorded(spkId);
            for (size_t at = released; at + 480 <= out.size(); at += 480)
                if (audio_test::GoertzelAmplitude(out.data() + at, 480, 1000.0, 48000.0) > 0.03) {
                    backMs = double(at + 480 - released) / 48;
                    return true;
                }
            return false;
        },
        30000));
    RecordProperty("sound_back_ms", std::to_string(backMs));
    std::printf("sound back %.1f ms after both left hold\n", backMs);
    EXPECT_GE(backMs, 0);
    EXPECT_LE(backMs, 100.0);
    EXPECT_TRUE(SpeakerToneBecomes(hw, spkId, true, &tone)) << tone;
    EXPECT_EQ(a->FinishStreaming(ha), 0u);
    EXPECT_EQ(b->FinishStreaming(hb), 0u);
}

namespace {

// A G.711 stream at a dynamic type the answer gives it is heard, also at a
// type the built-in lists give another codec: 96 is Speex NB's, 99 Speex
// WB's, 104 the first H.264's, 107 VP8's, 110 AMR-WB's.
class VoicePayloadTypes : public MediaManagerTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(VoicePayloadTypes, ReceiverPlaysTheNegotiatedType) {
    const uint8_t pt = GetParam();
    tVoicePair pair;
    ASSERT_NO_FATAL_FAILURE(VoicePair(&pair));
    tEvents& eventsA = *pair.eventsA;
    tEvents& eventsB = *pair.eventsB;
    tiMediaManager* a = pair.a;
    tiMediaManager* b = pair.b;
    void* ha = pair.ha;
    void* hb = pair.hb;
    std::mutex lock;
    std::vector<uint8_t> sent;  // payload types A sent
    eventsA.SetOnPacket([&](void*, teMediaPacketType t, const char* d, unsigned long n) {
        if (t == eMediaPacketRtp && n >= 12) {
            std::lock_guard<std::mutex> hold(lock);
            const uint8_t type = static_cast<uint8_t>(d[1]) & 0x7F;
            if (std::find(sent.begin(), sent.end(), type) == sent.end()) sent.push_back(type);
        }
        return static_cast<int>(b->PushMediaPacket(hb, t, d, n));
    });
    eventsB.SetOnPacket([&](void*, teMediaPacketType t, const char* d, unsigned long n) {
        return static_cast<int>(a->PushMediaPacket(ha, t, d, n));
    });
    tDetach detachA{eventsA}, detachB{eventsB};
    tsMediaRtpItem map[] = {Item("PCMU", pt, 8000, 64000), Item(nullptr, 0, 0, 0)};
    tSecurityParameter none{};
    ASSERT_EQ(a->StartStreaming(ha, map, &none), 0u);
    ASSERT_EQ(b->StartStreaming(hb, map, &none), 0u);
    // B sends nothing: the tone at the speaker is A's, decoded by B.
    ASSERT_EQ(b->MuteStream(hb, true), 0u);
    tClock clock(hw);
    double tone = 0;
    EXPECT_TRUE(SpeakerToneBecomes(hw, spkId, true, &tone)) << tone;
    tMediaStatistics stats[5];
    unsigned count = 5;
    EXPECT_EQ(b->GetStatistics(hb, eMediaVoice, eMediaStreamIncoming, stats, count), 0u);
    EXPECT_EQ(a->FinishStreaming(ha), 0u);
    EXPECT_EQ(b->FinishStreaming(hb), 0u);
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(sent, std::vector<uint8_t>{pt});
    }
    ASSERT_GE(count, 1u);
    EXPECT_EQ(stats[0].payloadType, pt);
}

INSTANTIATE_TEST_SUITE_P(Types, VoicePayloadTypes, ::testing::Values(96, 99, 104, 107, 110, 127),
                         [](const ::testing::TestParamInfo<uint8_t>& i) { return std::to_string(i.param); });

}  // namespace
