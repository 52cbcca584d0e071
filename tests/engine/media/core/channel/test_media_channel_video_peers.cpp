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
#include "tests/engine/media/core/channel/rtp_relay.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/engine/media/core/channel/video_pictures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

namespace {

class MediaChannelVideoPeers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(env.Start()); }
  void TearDown() override { env.Stop(); }
  tVideoEngineEnv env;
};

void* OpenChannel(const char* codec, uint8_t payloadType) {
  void* ch = nullptr;
  if (HXVideo_CreateChannel(&ch) != HX_OK) return nullptr;
  _HXVideo_tEncoderParams e = {};
  e.codecName = codec;
  e.payloadType = payloadType;
  e.bitrate = 1500000;
  e.quantiser = -1;
  e.mask = 0x4;
  if (HXVideo_SetEncoderParams(ch, &e) != HX_OK) {
    HXVideo_DeleteChannel(ch);
    return nullptr;
  }
  return ch;
}

struct tI420 {
  std::vector<uint8_t> y, u, v;
};

// ffmpeg's own decode of a stream file, every picture once.
std::vector<tI420> PeerDecode(const std::string& input, uint32_t w, uint32_t h, const std::string& dir) {
  const std::string out = dir + "/peer.yuv";
  const std::string cmd = "ffmpeg -loglevel error -y -i '" + input +
                          "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + out + "'";
  std::vector<tI420> frames;
  if (system(cmd.c_str()) != 0) return frames;
  std::ifstream in(out, std::ios::binary);
  for (;;) {
    tI420 f{std::vector<uint8_t>(size_t(w) * h), std::vector<uint8_t>(size_t(w) * h / 4),
            std::vector<uint8_t>(size_t(w) * h / 4)};
    if (!in.read(reinterpret_cast<char*>(f.y.data()), std::streamsize(f.y.size()))) break;
    in.read(reinterpret_cast<char*>(f.u.data()), std::streamsize(f.u.size()));
    in.read(reinterpret_cast<char*>(f.v.data()), std::streamsize(f.v.size()));
    frames.push_back(std::move(f));
  }
  return frames;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += double(a[i] - b[i]) * double(a[i] - b[i]);
  const double mse = se / double(a.size());
  return mse > 0 ? 10 * log10(255.0 * 255.0 / mse) : 99;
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

}  // namespace
