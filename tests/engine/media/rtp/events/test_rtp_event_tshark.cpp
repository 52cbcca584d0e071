// Telephone events we send, packed as RTP and decoded by tshark.
#include <gtest/gtest.h>

#include "engine/media/rtp/events/rtp_event.h"
#include "engine/media/rtp/packet/rtp_packet.h"
#include "tests/engine/media/rtp/rtp_test_session.h"
#include "tests/engine/media/rtp/tshark_util.h"

using namespace tsharktest;

namespace {

// Turns each event payload into a packed RTP packet and adds it to the capture. The pointers ch
// and pcap are borrowed and must be set before the first Process call, because SendEventPayload
// uses both.
struct Packer : tiRtpEventSenderOwner {
    RTP_Channel* ch = nullptr;
    PcapWriter* pcap = nullptr;
    uint16_t seq = 100;
    void OnEventState(int, void*) override {}
    void OnEventSent(uint32_t, const uint8_t*, uint32_t, void*) override {}
    void SendEventPayload(uint32_t ts, const uint8_t* p, uint32_t n, bool marker, bool, void*) override {
        uint8_t buf[64] = {};
        RTP_PacketDesc d{};
        d.header = buf;
        // The payload starts 12 bytes into buf, which keeps room in front of it for the RTP header
        // and leaves 52 bytes for the event itself.
        d.payload = buf + 12;
        std::memcpy(d.payload, p, n);
        d.payloadSize = n;
        d.source = ch;
        d.codecType = CT_DTMF;
        d.sequenceNumber = seq++;
        d.mediaTimestamp = ts;
        d.marker = marker ? 1 : 0;
        // A failed ASSERT returns from this method only. The packet is then left out of the
        // capture, and the line count in the test catches it.
        ASSERT_EQ(RTP_MultiSessionPack(ch, &d, 1000, false), RTP_OK);
        pcap->Add(kRtpPort, d.header, d.packetSize);
    }
};

TEST(RtpEventTshark, DecodesTheDigitsWeSent) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_EQ(std::system("command -v tshark >/dev/null 2>&1"), 0) << "tshark is required for this test";
    RtpTestSession t;
    // Packer sets only the codec type, so this entry is what ties CT_DTMF to the payload type 101
    // expected in the capture.
    t.map[101] = {CT_DTMF, 8000, 8000, 0};
    RTP_Channel* ch = t.AddChannel(0x51515151, "me@parlavo");
    ASSERT_NE(ch, nullptr);
    PcapWriter pcap;
    Packer packer;
    packer.ch = ch;
    packer.pcap = &pcap;
    tRtpEventSender s(&packer);
    for (uint32_t d : {5u, 0u, 10u, 11u}) s.Push(d, 480, 12);  // "50*#"
    uint32_t ts = 8000;
    while (s.Process(ts, 160, nullptr)) ts += 160;

    std::string file = dir.path + "/events.pcap";
    ASSERT_TRUE(pcap.Write(file));
    int status = 0;
    // The preference makes tshark decode payload type 101 as telephone events, matching the map
    // entry above.
    auto lines = Tshark(dir.path, file,
                        {"rtp.p_type", "rtpevent.event_id", "rtpevent.end_of_event", "rtpevent.volume",
                         "rtpevent.duration", "rtp.marker"},
                        &status, "-o rtpevent.event_payload_type_value:101");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(lines.size(), 4u * 6);  // three growing payloads and three ends per digit
    std::vector<std::string> ends;
    for (size_t i = 0; i < lines.size(); ++i) {
        auto f = Split(lines[i], '|');
        ASSERT_EQ(f.size(), 6u) << lines[i];
        EXPECT_EQ(f[0], "101");
        EXPECT_EQ(f[3], "12");
        bool end = f[2] == "1" || f[2] == "True";
        EXPECT_EQ(end, i % 6 >= 3) << lines[i];
        EXPECT_EQ(f[4], std::to_string(end ? 480 : 160 * (i % 6 + 1))) << lines[i];
        EXPECT_EQ(f[5] == "1" || f[5] == "True", i % 6 == 0) << lines[i];
        if (i % 6 == 3) ends.push_back(f[1]);
    }
    EXPECT_EQ(ends, (std::vector<std::string>{"5", "0", "10", "11"}));
}

}  // namespace
