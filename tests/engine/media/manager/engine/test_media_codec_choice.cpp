// The voice encoder a stream starts with, chosen from the answer's formats,
// and the packet length the answer's ptime and maxptime set: read from the
// RTP packets the stream sends.
#include <cstring>

#include "tests/engine/media/manager/engine/media_manager_fixture.h"

using namespace mmtest;

namespace {

// Filled by the packet callback while the test polls it, hence the lock. Each case has its own, so
// packets of an earlier stream cannot count.
struct tSent {
    std::mutex lock;
    std::vector<uint8_t> payloadTypes;
    std::vector<uint32_t> timestamps;
};

TEST_F(MediaManagerTest, TheFirstVoiceFormatOfTheAnswerCarriesTheVoiceAtItsPacketLength) {
    hw.SetSource(micId, tVirtualAudioHardware::Tone(1000, 0.3, 48000));
    const tsMediaRtpItem end = Item(nullptr, 0, 0, 0);
    struct {
        const char* what;
        std::vector<tsMediaRtpItem> answer;
        const char* codec;
        uint8_t payloadType;
        uint32_t packetMs;
    } cases[] = {
        // "m=audio ... RTP/AVP 101 0": telephone-event before the voice.
        {"telephone-event first",
         {Item("telephone-event", 101, 8000, 0), Item("PCMU", 0, 8000, 0)},
         "G.711 uLaw",
         0,
         60},
        {"our own formats first",
         {Item("norvan-ars", 124, 1000, 0), Item("norvan-fec", 125, 90000, 0), Item("telephone-event", 101, 8000, 0),
          Item("PCMA", 8, 8000, 0)},
         "G.711 ALaw",
         8,
         60},
        {"a=ptime:20", {Item("telephone-event", 101, 8000, 0, 20), Item("PCMU", 0, 8000, 0, 20)}, "G.711 uLaw", 0, 20},
        {"a=maxptime:40", {Item("PCMU", 0, 8000, 0, 0, 40)}, "G.711 uLaw", 0, 40},
        {"a=ptime:30 a=maxptime:20", {Item("PCMA", 8, 8000, 0, 30, 20)}, "G.711 ALaw", 8, 20},
    };
    tEvents& events = NewEvents();
    tiMediaManager* mm = Create(&events);
    ASSERT_NE(mm, nullptr);
    // Keeps the microphone delivering during all cases. As a local it stops before TearDown begins
    // to destroy the managers.
    tClock clock(hw);
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        void* h = nullptr;
        ASSERT_EQ(mm->CreateStreaming(eMediaVoice, &h), 0u);
        tSent sent;
        events.SetOnPacket([&](void*, teMediaPacketType t, const char* d, unsigned long n) {
            // The fixed RTP header has 12 bytes; a shorter packet has no complete header to read.
            if (t != eMediaPacketRtp || n < 12) return 0;
            std::lock_guard<std::mutex> hold(sent.lock);
            // The top bit of the second byte is the marker, not part of the type: 0x88 and 0x08
            // both mean payload type 8.
            sent.payloadTypes.push_back(uint8_t(d[1]) & 0x7F);
            const auto* b = reinterpret_cast<const uint8_t*>(d);
            // The timestamp is in bytes 4 to 7, most significant first.
            sent.timestamps.push_back(uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7]);
            return 0;
        });
        // Declared after sent, so that a failed ASSERT detaches the callback before the record it
        // writes to is destroyed.
        tDetach detach{events};
        std::vector<tsMediaRtpItem> map = c.answer;
        map.push_back(end);
        tSecurityParameter security{};
        ASSERT_EQ(mm->StartStreaming(h, map.data(), &security), 0u);
        char name[64];
        ASSERT_EQ(mm->GetOption(h, "codec.name", name, sizeof name), 0u);
        EXPECT_STREQ(name, c.codec);
        // Six packets give five steps, so one gap from silence does not decide the result.
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> hold(sent.lock);
            return sent.timestamps.size() >= 6;
        }));
        events.SetOnPacket(nullptr);
        {
            std::lock_guard<std::mutex> hold(sent.lock);
            // Widened because gtest prints a uint8_t as a character.
            for (uint8_t pt : sent.payloadTypes) EXPECT_EQ(unsigned(pt), unsigned(c.payloadType));
            // The timestamp steps by the packet's samples at 8 kHz; the
            // smallest step is one packet (a gap from silence is longer).
            uint32_t step = UINT32_MAX;
            // Unsigned subtraction gives the right step even when the timestamp wraps past 2^32
            // between two packets.
            for (size_t i = 1; i < sent.timestamps.size(); ++i)
                step = std::min(step, sent.timestamps[i] - sent.timestamps[i - 1]);
            // 8 samples per ms: 60 ms is 480, 40 ms is 320 and 20 ms is 160. The last case also
            // expects 160, because maxptime 20 overrides ptime 30.
            EXPECT_EQ(step, c.packetMs * 8);
        }
        EXPECT_EQ(mm->FinishStreaming(h), 0u);
    }
}

}  // namespace
