// A video channel against senders that are not ours: the ffmpeg program's
// RTP streams decode as ffmpeg decodes them, and garbage datagrams into a
// running call are refused without harm to the stream.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "tests/engine/media/core/channel/rtp_relay.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/engine/media/core/channel/video_pictures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

namespace {

using MediaChannelVideoPeers = tVideoEngineTest;

void* OpenChannel(const char* codec, uint8_t payloadType) {
  void* ch = nullptr;
  if (HXVideo_CreateChannel(&ch) != HX_OK) return nullptr;
  const _HXVideo_tEncoderParams e = EncoderParams(codec, payloadType);
  if (HXVideo_SetEncoderParams(ch, &e) != HX_OK) {
    HXVideo_DeleteChannel(ch);
    return nullptr;
  }
  return ch;
}

// ffmpeg encodes a test picture, then sends the stream unchanged over RTP
// to the channel's port: every picture the channel shows matches ffmpeg's
// decode of the same stream, none missing.
TEST_F(MediaChannelVideoPeers, FfmpegStreamsDecodeAsFfmpegDecodesThem) {
  struct {
    const char* label;
    const char* codec;
    const char* encoder;
    const char* file;
  } cases[] = {
      {"H.264 (FU-A)", "NORVAN H.264", "-c:v libx264 -profile:v baseline -g 15 -pix_fmt yuv420p -b:v 1000k", "s.h264"},
      {"VP8", "VP8", "-c:v libvpx -g 15 -b:v 1000k -deadline realtime", "s.ivf"},
      {"H.263+", "NORVAN H.263+", "-c:v h263p -g 15 -q:v 3", "s.h263"},
  };
  constexpr uint32_t W = 352, H = 288, kFrames = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder dir;
    const std::string stream = dir.path() + "/" + c.file;
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=352x288:rate=30 -frames:v " +
                             std::to_string(kFrames) + " " + c.encoder + " '" + stream + "'";
    ASSERT_EQ(system(make.c_str()), 0) << make;
    const std::vector<tI420> oracle = PeerDecode(stream, W, H, dir.path());
    ASSERT_EQ(kFrames, oracle.size());

    void* ch = OpenChannel(c.codec, 96);
    ASSERT_NE(nullptr, ch);
    tKeptPictures got;
    ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch, 2, &tKeptPictures::Hook, &got));
    const uint16_t port = test_ports::FreePortPair(), peer = test_ports::FreePortPair();
    _HXVideo_tStartParams s = StartTo(port, peer);
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch, &s));
    ASSERT_EQ(HX_OK, HXVideo_SetMute(ch, 1));  // receive only
    const std::string send = "ffmpeg -loglevel error -re -i '" + stream + "' -c copy -f rtp 'rtp://127.0.0.1:" +
                             std::to_string(port) + "?localrtpport=" + std::to_string(peer) +
                             "&pkt_size=1200' > '" + dir.path() + "/sdp' 2>'" + dir.path() + "/send.err'";
    EXPECT_EQ(system(send.c_str()), 0) << send;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(ch, 2, &tKeptPictures::Hook, &got));
    EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch));
    EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch));
    const auto pictures = got.Take();
    ASSERT_EQ(oracle.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
      ASSERT_EQ(W, pictures[i].width);
      ASSERT_EQ(H, pictures[i].height);
      EXPECT_GE(Psnr(pictures[i].y, oracle[i].y), 40.0) << "picture " << i;
      EXPECT_GE(Psnr(pictures[i].u, oracle[i].u), 40.0) << "picture " << i;
    }
  }
}

// An RTP header: version 2, the marker, payload type, sequence number,
// timestamp and SSRC, then `payload` bytes of noise.
std::vector<uint8_t> Rtp(uint8_t first, bool marker, uint8_t pt, uint16_t seq, uint32_t ts, uint32_t ssrc,
                         size_t payload, std::mt19937* noise) {
  std::vector<uint8_t> b = {first, uint8_t((marker ? 0x80 : 0) | pt), uint8_t(seq >> 8), uint8_t(seq),
                            uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts),
                            uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
  for (size_t i = 0; i < payload; ++i) b.push_back(uint8_t((*noise)()));
  return b;
}

// The participant of `ch` that sends under `ssrc`, or 0.
uint64_t ParticipantBySsrc(void* ch, uint32_t ssrc) {
  uint64_t ids[16] = {};
  uint32_t n = 16;
  if (HXVideo_EnumParticipants(ch, &n, ids, 0) != HX_OK) return 0;
  for (uint32_t i = 0; i < n && i < 16; ++i) {
    _HX_tParticipantInfo info = {};
    info.mask = 0x1;
    if (HX_RTP_GetParticipantInfo(ch, ids[i], &info) == HX_OK && (info.mask & 0x1) && info.ssrc == ssrc) return ids[i];
  }
  return 0;
}

// The participant statistics record as the engine fills it.
tStatRecord ParticipantStatistics(void* ch, uint64_t participant) {
  tStatRecord r = {};
  EXPECT_EQ(HX_OK, HX_GetParticipantStatistics(ch, participant, reinterpret_cast<_HX_tParticipantStatistics*>(&r),
                                               nullptr));
  return r;
}

// While one channel sends its camera to the other, datagrams no sender
// should make reach the receiver from the sender's address: none stops the
// call, and after the next key frame every picture is the camera's again.
TEST_F(MediaChannelVideoPeers, GarbageIntoARunningCallIsRefusedAndTheNextKeyFrameDecodes) {
  void* ch[2] = {OpenChannel("NORVAN H.264", 96), OpenChannel("NORVAN H.264", 96)};
  ASSERT_NE(nullptr, ch[0]);
  ASSERT_NE(nullptr, ch[1]);
  const uint16_t ports[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  tRtpRelay relay(ports[0], ports[1]);
  ASSERT_TRUE(relay.Ready());
  tPictures got;
  ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch[1], 2, &tPictures::Hook, &got));
  for (int i = 0; i < 2; ++i) {
    _HXVideo_tStartParams s = StartTo(ports[i], relay.Port(i));
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
  }
  ASSERT_EQ(HX_OK, HXVideo_SetMute(ch[1], 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const std::vector<tRtpRelay::tRtp> sent = relay.Forwarded();
  ASSERT_FALSE(sent.empty());
  const tRtpRelay::tRtp last = sent.back();
  std::mt19937 noise(42);
  struct {
    const char* label;
    std::vector<uint8_t> bytes;
    int count;
  } cases[] = {
      {"truncated header", {0x80, 0x60, 0x00, 0x01, 0x00}, 5},
      {"version 0", Rtp(0x00, true, 96, 1, 0, 0x1234, 100, &noise), 5},
      {"CSRC count past the end", Rtp(0x8F, true, 96, 2, 0, 0x1234, 8, &noise), 5},
      {"extension past the end", Rtp(0x90, true, 96, 3, 0, 0x1234, 8, &noise), 5},
      {"padding past the end", Rtp(0xA0, true, 96, 4, 0, 0x1234, 8, &noise), 5},
      {"noise under a new source", Rtp(0x80, true, 96, 7, 1000, 0x5EED, 1200, &noise), 40},
      {"oversized datagram", Rtp(0x80, true, 96, 9, 2000, 0x5EED, 65000, &noise), 3},
      // The sender's own source: three far jumps, then noise where its next
      // packets belong.
      {"far jumps in the sender's source", Rtp(0x80, true, 96, uint16_t(last.seq + 20000), last.timestamp + 900000,
                                               last.ssrc, 1000, &noise), 6},
      {"noise in the sender's sequence", Rtp(0x80, false, 96, uint16_t(last.seq + 3), last.timestamp + 3000,
                                             last.ssrc, 1100, &noise), 8},
  };
  cases[4].bytes.back() = 0xFF;
  cases[3].bytes[14] = 0x40;  // extension length 0x40xx words
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (int k = 0; k < c.count; ++k) {
      std::vector<uint8_t> b = c.bytes;
      if (b.size() >= 12 && c.count > 5) {
        const uint16_t seq = uint16_t(b[2] << 8 | b[3]) + uint16_t(k);
        b[2] = uint8_t(seq >> 8), b[3] = uint8_t(seq);
        for (size_t i = 12; i < b.size() && i < 64; ++i) b[i] = uint8_t(noise());
      }
      relay.Inject(1, b);
    }
  }
  // A source of its own: six packets, then four of them again, each copy
  // refused by the receiver's buffer and counted for that participant.
  for (uint16_t k = 0; k < 10; ++k) {
    const uint16_t n = k < 6 ? k : uint16_t(k - 6);
    relay.Inject(1, Rtp(0x80, n % 2 == 1, 96, uint16_t(500 + n), 5000 + n / 2 * 3000, 0x0B16, 600, &noise));
  }
  // Every datagram is taken once the last source's copies are counted (a
  // loaded machine takes longer); then the pictures the noise spoilt show.
  uint64_t big = 0, refused = 0;
  const auto taken = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    big = ParticipantBySsrc(ch[1], 0x0B16);
    // The record is packed: its fields are copied out before being compared.
    refused = big ? uint64_t(ParticipantStatistics(ch[1], big).repaired.count) : 0;
  } while (refused < 4 && std::chrono::steady_clock::now() < taken);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t before = got.Take().size();
  ASSERT_NE(0u, big) << "the source of the oversized packets is not a participant";
  refused = ParticipantStatistics(ch[1], big).repaired.count;
  EXPECT_EQ(4u, refused) << "refused packets counted";
  const uint64_t sender = ParticipantBySsrc(ch[1], last.ssrc);
  ASSERT_NE(0u, sender);
  const tStatRecord clean = ParticipantStatistics(ch[1], sender);
  const uint64_t shownCount = clean.totalA;
  const uint32_t keyFrames = clean.countA;
  EXPECT_GT(shownCount, 0u) << "no shown picture counted";
  EXPECT_GT(keyFrames, 0u) << "no decoded key frame counted";
  ASSERT_EQ(HX_OK, HXVideo_SendKeyFrame(ch[0]));
  // Twenty pictures after the key frame's request; a loaded machine's camera
  // and coder take longer than the second they take alone.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.Take().size() < before + 20 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(ch[1], 2, &tPictures::Hook, &got));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch[i]));
    EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch[i]));
  }
  const std::vector<tShown> shown = got.Take();
  EXPECT_EQ(0u, got.unreadable);
  ASSERT_GE(shown.size(), before + 20);
  for (size_t k = before; k < shown.size(); ++k) EXPECT_GE(shown[k].psnr, 35.0) << "frame " << shown[k].frame;
}

}  // namespace
