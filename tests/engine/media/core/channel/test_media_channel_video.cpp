// A video channel made through the C interface: started with a virtual
// camera and a codec by name and payload type, its RTP packets reach a UDP
// socket on loopback with that payload type and a marker on each frame's
// last packet; mute stops the packets and unmute brings them back; the
// audio channel it follows is kept until that channel goes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

namespace {

struct tRtp {
  uint8_t payloadType;
  bool marker;
  uint16_t sequence;
  uint32_t timestamp;
};

// A UDP socket on loopback that keeps the RTP packets it receives.
class tRtpSink {
 public:
  tRtpSink() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    timeval t{0, 20000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof(t));
  }
  ~tRtpSink() { close(fd); }
  // Every packet that arrives within ms.
  std::vector<tRtp> Take(int ms) {
    std::vector<tRtp> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t b[2048];
    while (std::chrono::steady_clock::now() < end) {
      const ssize_t n = recv(fd, b, sizeof(b), 0);
      if (n < 12 || (b[0] >> 6) != 2) continue;
      out.push_back({uint8_t(b[1] & 0x7f), (b[1] & 0x80) != 0, uint16_t(b[2] << 8 | b[3]),
                     uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7]});
    }
    return out;
  }
  int fd;
  uint16_t port = 0;
};

// Start parameters sending from a free local pair to the sink, no conference.
_HXVideo_tStartParams SendTo(const tRtpSink& sink) {
  _HXVideo_tStartParams s = {};
  s.common.transport = 1;
  s.common.remote.remoteAddress = "127.0.0.1";
  s.common.remotePorts.ports.rtp = sink.port;
  s.common.remotePorts.ports.rtcp = uint16_t(sink.port + 1);
  s.common.local.localAddress = "127.0.0.1";
  s.common.localRtpPort = test_ports::FreePortPair();
  s.common.localRtcpPort = uint16_t(s.common.localRtpPort + 1);
  s.common.noConference = 1;
  return s;
}

struct tCodecCase {
  const char* name;
  uint8_t payloadType;
};

class MediaChannelVideo : public ::testing::TestWithParam<tCodecCase> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(env.Start());
  }
  void TearDown() override {
    env.Stop();
  }
  tVideoEngineEnv env;
};

// Frames of the given payload type: each timestamp's packets in sequence,
// the marker on the last one only.
void ExpectFrames(const std::vector<tRtp>& packets, uint8_t payloadType, size_t minFrames) {
  std::map<uint32_t, std::vector<tRtp>> frames;
  for (const tRtp& p : packets) {
    EXPECT_EQ(payloadType, p.payloadType);
    frames[p.timestamp].push_back(p);
  }
  EXPECT_GE(frames.size(), minFrames);
  for (size_t i = 1; i < packets.size(); ++i) EXPECT_EQ(uint16_t(packets[i - 1].sequence + 1), packets[i].sequence);
  size_t complete = 0;
  for (const auto& [ts, list] : frames) {
    for (size_t i = 0; i + 1 < list.size(); ++i) EXPECT_FALSE(list[i].marker) << "timestamp " << ts;
    complete += list.back().marker;
  }
  EXPECT_GE(complete + 1, frames.size());  // the last frame may be cut by the window
}

TEST_P(MediaChannelVideo, SendsTheCameraAsRtpAndMuteStopsIt) {
  const tCodecCase& c = GetParam();
  void* channel = nullptr;
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&channel));
  tEngineChannelPort* port = hx::Current().engine->FindChannel(uint64_t(uintptr_t(channel)));
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(2u, port->GetKind());

  _HXVideo_tEncoderParams e = {};
  e.codecName = c.name;
  e.payloadType = c.payloadType;
  e.bitrate = 500000;
  e.quantiser = -1;
  e.mask = 0x4;
  ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(channel, &e));
  _HXVideo_tEncoderParams got = {};
  ASSERT_EQ(HX_OK, HXVideo_GetEncoderParams(channel, &got));
  EXPECT_STREQ(c.name, got.codecName);
  EXPECT_EQ(c.payloadType, got.payloadType);
  EXPECT_EQ(500000u, got.bitrate);

  // The audio channel to follow: given at start, forgotten with that channel.
  void* voice = nullptr;
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&voice));
  void* partner = nullptr;
  ASSERT_EQ(HX_OK, HXVideo_GetAudioSync(channel, &partner));
  EXPECT_EQ(nullptr, partner);

  // Quality profile 4 without option 0x100 on the H.264 name: its variant
  // #4 with that codec's own payload type; the rate stays.
  _HXVideo_tEncoderParams variant = e;
  variant.codecName = "NORVAN H.264";
  variant.VEQProfile = 4;
  variant.optionMask = 0x100;
  variant.mask = 0x1 | 0x20000;
  ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(channel, &variant));
  ASSERT_EQ(HX_OK, HXVideo_GetEncoderParams(channel, &got));
  EXPECT_STREQ("NORVAN H.264#4", got.codecName);
  EXPECT_EQ(63, got.payloadType);
  EXPECT_EQ(4, got.VEQProfile);
  EXPECT_EQ(500000u, got.bitrate);
  // An unknown name is refused and changes nothing.
  variant.codecName = "NORVAN H.999";
  EXPECT_EQ(HX_E_FAIL, HXVideo_SetEncoderParams(channel, &variant));
  ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(channel, &e));
  ASSERT_EQ(HX_OK, HXVideo_GetEncoderParams(channel, &got));
  EXPECT_STREQ(c.name, got.codecName);

  tRtpSink sink;
  _HXVideo_tStartParams s = SendTo(sink);
  s.syncAudioChannel = voice;
  s.retransmissionDelayMs = 100;
  s.retransmissionTimeMs = 1000;
  ASSERT_EQ(HX_OK, HXVideo_StartChannel(channel, &s));
  ExpectFrames(sink.Take(1000), c.payloadType, 10);
  EXPECT_EQ(HX_OK, HXVideo_SendKeyFrame(channel));
  ASSERT_EQ(HX_OK, HXVideo_GetAudioSync(channel, &partner));
  EXPECT_EQ(voice, partner);
  ASSERT_EQ(HX_OK, HXVoice_DeleteChannel(voice));
  ASSERT_EQ(HX_OK, HXVideo_GetAudioSync(channel, &partner));
  EXPECT_EQ(nullptr, partner);

  ASSERT_EQ(HX_OK, HXVideo_SetMute(channel, 1));
  sink.Take(100);  // packets on their way
  EXPECT_TRUE(sink.Take(500).empty()) << "muted channel sends";
  ASSERT_EQ(HX_OK, HXVideo_SetMute(channel, 0));
  ExpectFrames(sink.Take(1000), c.payloadType, 10);

  ASSERT_EQ(HX_OK, HXVideo_SetHold(channel, 1));
  sink.Take(100);
  EXPECT_TRUE(sink.Take(300).empty()) << "held channel sends";
  ASSERT_EQ(HX_OK, HXVideo_SetHold(channel, 0));
  ExpectFrames(sink.Take(700), c.payloadType, 5);

  // Media coming in is dropped while the channel sends on.
  {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(s.common.localRtpPort);
    for (uint16_t n = 0; n < 20; ++n) {
      uint8_t rtp[200] = {0x80, uint8_t(0x80 | c.payloadType), uint8_t(n >> 8), uint8_t(n), 0, 0, 0, 0, 1, 2, 3, 4,
                          0x65};
      sendto(sink.fd, rtp, sizeof(rtp), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
  }
  ExpectFrames(sink.Take(500), c.payloadType, 5);
  EXPECT_EQ(HX_OK, HXVideo_StopChannel(channel));
  sink.Take(100);
  EXPECT_TRUE(sink.Take(300).empty()) << "stopped channel sends";
  EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(channel));
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaChannelVideo,
                         ::testing::Values(tCodecCase{"NORVAN H.264", 96}, tCodecCase{"VP8", 97}),
                         [](const ::testing::TestParamInfo<tCodecCase>& i) {
                           return std::string(i.param.payloadType == 96 ? "H264" : "VP8");
                         });

// The H.264 key frames (IDR slices) among RTP payloads received.
size_t KeyFrames(const std::vector<std::vector<uint8_t>>& packets) {
  std::set<uint32_t> stamps;
  for (const auto& b : packets) {
    if (b.size() < 14) continue;
    size_t at = 12 + 4 * (b[0] & 0x0f);
    if ((b[0] & 0x10) && at + 4 <= b.size()) at += 4 + 4 * (size_t(b[at + 2]) << 8 | b[at + 3]);
    if (at + 2 > b.size()) continue;
    uint8_t type = b[at] & 0x1f;
    if (type == 28) type = (b[at + 1] & 0x80) ? (b[at + 1] & 0x1f) : 0;  // FU-A start
    if (type == 24) {                                                    // STAP-A
      for (size_t n = at + 1; n + 3 <= b.size(); n += 2 + (size_t(b[n]) << 8 | b[n + 1]))
        if ((b[n + 2] & 0x1f) == 5) type = 5;
    }
    if (type == 5)
      stamps.insert(uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7]);
  }
  return stamps.size();
}

// A capture change the engine tells its channels: a new format or size
// (0x10, 0x40) brings a key frame at once, with a key-frame interval far
// longer than the test; any other change none.
TEST(MediaChannelVideoCapture, ANewCaptureFormatOrSizeBringsAKeyFrame) {
  tVideoEngineEnv env;
  ASSERT_NO_FATAL_FAILURE(env.Start());
  void* channel = nullptr;
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&channel));
  _HXVideo_tEncoderParams e = {};
  e.codecName = "NORVAN H.264";
  e.payloadType = 96;
  e.bitrate = 500000;
  e.keyInterval = 60000;  // ms
  e.quantiser = -1;
  e.mask = 0x4 | 0x8;
  ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(channel, &e));
  tRtpSink sink;
  _HXVideo_tStartParams s = SendTo(sink);
  ASSERT_EQ(HX_OK, HXVideo_StartChannel(channel, &s));
  auto take = [&](int ms) {
    std::vector<std::vector<uint8_t>> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t b[2048];
    while (std::chrono::steady_clock::now() < end) {
      const ssize_t n = recv(sink.fd, b, sizeof(b), 0);
      if (n >= 12 && (b[0] >> 6) == 2) out.emplace_back(b, b + n);
    }
    return out;
  };
  ASSERT_LE(1u, KeyFrames(take(1500))) << "no first key frame";
  EXPECT_EQ(0u, KeyFrames(take(1000))) << "key frames without a change";
  struct Case {
    uint32_t flags;
    size_t keyFrames;
  } cases[] = {{0x10, 1}, {0x40, 1}, {0x01, 0}};
  for (const Case& c : cases) {
    hx::Current().engine->NotifyCaptureChanged(c.flags);
    EXPECT_EQ(c.keyFrames, KeyFrames(take(1000))) << "flags " << c.flags;
  }
  EXPECT_EQ(HX_OK, HXVideo_StopChannel(channel));
  EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(channel));
  env.Stop();
}

// The packet FEC group given with the encoder settings reads back as set;
// values out of range leave it as it was.
TEST_P(MediaChannelVideo, EncoderFecReadsBackAsSet) {
  const tCodecCase& c = GetParam();
  void* channel = nullptr;
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&channel));
  struct {
    _HX_tFECParams set, want;
  } cases[] = {
      {{4, 1, 0}, {4, 1, 0}}, {{4, 2, 1}, {4, 2, 1}}, {{15, 8, 0}, {15, 8, 0}},
      {{16, 1, 0}, {15, 8, 0}}, {{4, 9, 0}, {15, 8, 0}}, {{0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.set.media) + "+" + std::to_string(k.set.fec));
    _HXVideo_tEncoderParams e = {};
    e.codecName = c.name;
    e.payloadType = c.payloadType;
    e.bitrate = 500000;
    e.quantiser = -1;
    e.mask = 0x4;
    e.fec = k.set;
    ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(channel, &e));
    _HXVideo_tEncoderParams got = {};
    ASSERT_EQ(HX_OK, HXVideo_GetEncoderParams(channel, &got));
    EXPECT_EQ(k.want.media, got.fec.media);
    EXPECT_EQ(k.want.fec, got.fec.fec);
    EXPECT_EQ(k.want.interleaved, got.fec.interleaved);
  }
  // A started channel with FEC on reads it back too.
  _HXVideo_tEncoderParams e = {};
  e.codecName = c.name;
  e.payloadType = c.payloadType;
  e.quantiser = -1;
  e.fec = {4, 1, 0};
  ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(channel, &e));
  tRtpSink sink;
  _HXVideo_tStartParams s = SendTo(sink);
  ASSERT_EQ(HX_OK, HXVideo_StartChannel(channel, &s));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  _HXVideo_tEncoderParams got = {};
  ASSERT_EQ(HX_OK, HXVideo_GetEncoderParams(channel, &got));
  EXPECT_EQ(4, got.fec.media);
  EXPECT_EQ(1, got.fec.fec);
  EXPECT_EQ(HX_OK, HXVideo_StopChannel(channel));
  EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(channel));
}

}  // namespace
