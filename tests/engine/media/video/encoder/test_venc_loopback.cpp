// A virtual camera through the video engine, the encoder stage and an RTP
// session over UDP to ffmpeg reading an SDP file: every picture ffmpeg
// decodes is compared with the pattern of the frame number it carries, the
// frame numbers rise, the RTP timestamps step by 90000 / 30, and ffprobe
// finds the key frames of the start and of a forced request only.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <math.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/voice_video_engine.h"
#include "engine/media/rtp/session/fake_engine_clock.h"
#include "engine/media/rtp/session/fake_rtp_end.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/rtp/transport/rtp_transport.h"
#include "engine/media/video/encoder/venc.h"
#include "engine/media/video/engine/video_engine.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/support/peer_process.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

namespace {

constexpr uint32_t kWidth = 352, kHeight = 288;

using test_ports::FreePortPair;
using test_ports::PortTaken;

class tVideoClockRates : public tiCodecInfoProvider {
 public:
  bool GetCodecInfo(uint64_t type, uint32_t* clockRate, uint32_t* secondRate, uint32_t* flags) override {
    *clockRate = *secondRate = (type >> 16) == 4 ? 90000 : 8000;
    *flags = 0;
    return true;
  }
};

struct tVideoEnd : tFakeRtpEnd {
  explicit tVideoEnd(tiEngineClock* c) : tFakeRtpEnd(c, 7, "V001") {}
  bool IsVideo() override { return true; }
};

// Keeps each frame's RTP timestamp on its way into the session.
class tStampedOutput : public tiVideoPacketOutput {
 public:
  explicit tStampedOutput(tRtpSession* s) : m_session(s) {}
  int QueuePacket(RTP_PacketDesc* d) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      stamps.insert(d->rtpTimestamp);
      ++packets;
      if (firstAt == 0) firstAt = Time_GetTickCount();
    }
    return m_session.QueuePacket(d);
  }
  std::mutex lock;
  std::set<uint64_t> stamps;
  uint32_t packets = 0;
  std::atomic<uint32_t> firstAt{0};

 private:
  tRtpSessionVideoOutput m_session;
};

double Psnr(const std::vector<uint8_t>& a, const uint8_t* b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  const double mse = sum / double(a.size());
  return mse == 0 ? 99 : 10 * log10(255.0 * 255.0 / mse);
}

struct tCodecCase {
  const char* name;
  uint32_t type;
  uint8_t payloadType;
  const char* sdp;  // the media lines after "m=video PORT RTP/AVP PT"
  const char* raw;  // ffmpeg's muxer of the elementary stream
};

class VEncLoopback : public ::testing::TestWithParam<tCodecCase> {
 protected:
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    tCameraFormat f;
    f.pixelFormat = kCameraPixelNV12, f.width = kWidth, f.height = kHeight, f.videoSupportedFrameRateRanges = {{5, 30}};
    cameras.AddCamera({"Front", {f}});
    CameraSystem_Set(&cameras);
    ASSERT_EQ(HX_OK, HX_SetLogPath(logs.path().c_str()));
  }
  void TearDown() override {
    HX_Exit();
    CameraSystem_Set(nullptr);
    VideoEngine_SetFactory(nullptr);
    AudioHardware_SetBackend(previous);
  }
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tVirtualCameraSystem cameras;
  TempFolder logs;
};

TEST_P(VEncLoopback, FfmpegDecodesThePatternWithTheKeyFramesAsked) {
  const tCodecCase& c = GetParam();
  TempFolder folder;
  const uint16_t port = FreePortPair();
  ASSERT_NE(port, 0);
  const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=test\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video " +
                          std::to_string(port) + " RTP/AVP " + std::to_string(c.payloadType) + "\r\n" + c.sdp;
  const std::string sdpPath = folder.path() + "/session.sdp", yuv = folder.path() + "/out.yuv",
                    copy = folder.path() + "/copy.es", log = folder.path() + "/ffmpeg.log";
  std::ofstream(sdpPath) << sdp;
  PeerProcess ffmpeg;
  PeerIo io;
  io.output = log;
  ASSERT_TRUE(ffmpeg.Start({"ffmpeg", "-nostdin", "-v", "error", "-protocol_whitelist", "file,udp,rtp", "-analyzeduration", "400000", "-i", sdpPath,
                            "-map", "0:v", "-c", "copy", "-f", c.raw, "-y", copy, "-map", "0:v", "-fps_mode",
                            "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-y", yuv},
                           io));
  bool listening = false;
  for (int i = 0; i < 400 && !listening; ++i) {
    listening = PortTaken(port);
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(listening) << "ffmpeg did not open port " << port;

  // The RTP session over UDP to ffmpeg's port.
  tFakeEngineClock clock{tFakeEngineClock::kTickCount};
  tVideoClockRates rates;
  tVideoEnd end(&clock);
  tRtpSession session{7, &clock, nullptr, &rates, nullptr};
  const tRtpPayloadItem item{c.type, c.payloadType, 90000};
  ASSERT_TRUE(session.SetPayloadMapping(&item, 1, &item, 1, 0));
  session.SetOwner(&end);
  ASSERT_TRUE(session.Open(false, true));
  tiRtpTransport* transport = tiRtpTransport::Create(RTP_TRANSPORT_UDP, &end);
  tRtpTransportParams tp{};
  tp.type = RTP_TRANSPORT_UDP;
  tp.remote_ip = "127.0.0.1";
  tp.local_ip = "127.0.0.1";
  tp.remote_rtp_port = port;
  tp.remote_rtcp_port = uint16_t(port + 1);
  tp.local_rtp_port = FreePortPair();
  ASSERT_EQ(transport->Open(tp, nullptr), 0);
  session.SetTransport(transport, 0, true, false, false, false, false);
  std::atomic<bool> running{true};
  std::thread sender([&] {
    while (running) {
      session.OnTimer();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  // The encoder stage as a channel sets it up.
  tElapsedTimer elapsed;
  tPictureQueue pool(&elapsed);
  tStampedOutput output(&session);
  tVEnc* venc = CreateVideoEncoder(&elapsed, nullptr, nullptr, nullptr, nullptr, &pool);
  venc->AddRef();
  tVEncParams p = {};
  p.mask = kVEnc_InputPin;
  p.output = &output;
  venc->SetParams(&p);
  p = {};
  p.mask = kVEnc_CodecType | kVEnc_EncoderParams;
  p.codecType = c.type;
  p.encoder.mask = kVEP_Size | kVEP_BitRate | kVEP_FrameRate;
  p.encoder.width = kWidth, p.encoder.height = kHeight;
  p.encoder.bitRate = 2000000;
  p.encoder.frameRateNum = 30000, p.encoder.frameRateDen = 1000;
  ASSERT_EQ(venc->SetParams(&p), kVEnc_CodecType | kVEnc_EncoderParams);
  std::thread encoder([&] {
    while (running) {
      Event_Wait(venc->GetFrameEvent(), 20);
      venc->Encode();
    }
  });

  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  ASSERT_NE(video, nullptr);
  ASSERT_EQ(video->GetVideoSource()->AddSink(venc, 1, false), 0);
  for (int i = 0; i < 500 && output.firstAt == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(output.firstAt.load(), 0u) << "no packet from the encoder";
  // 300 ms after the first key frame: a picture-loss request is dropped, a
  // forced one is served at the first picture a second after that key frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(venc->RequestIntra({1, 0}), 0u);
  EXPECT_FALSE(venc->IntraPending());
  EXPECT_EQ(venc->RequestIntra({1, 1}), 0u);
  EXPECT_TRUE(venc->IntraPending());
  std::this_thread::sleep_for(std::chrono::milliseconds(1700));
  video->GetVideoSource()->RemoveSink(venc, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  running = false;
  encoder.join();
  sender.join();
  session.SendRtcpBye();  // ffmpeg's end of stream
  session.SetTransport(nullptr, 0, true, false, false, false, false);
  tiRtpTransport::Destroy(transport);
  session.Close();
  // The BYE ends ffmpeg's input; an interrupt only when it did not.
  bool ended = false;
  for (int i = 0; i < 200 && !(ended = ffmpeg.Exited()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  if (!ended) {
    ffmpeg.Signal(SIGINT);
    for (int i = 0; i < 200 && !ffmpeg.Exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(ended) << "ffmpeg did not end at the BYE";
  ffmpeg.Stop();
  venc->Release();
  std::ifstream logFile(log);
  std::stringstream complaints;
  complaints << logFile.rdbuf();

  // RTP timestamps: steps of 3000 (30 frames/s) from the camera's capture
  // times, a paced-out picture at most.
  std::vector<uint64_t> stamps;
  {
    std::lock_guard<std::mutex> hold(output.lock);
    stamps.assign(output.stamps.begin(), output.stamps.end());
  }
  ASSERT_GE(stamps.size(), 40u);
  size_t single = 0;
  for (size_t i = 1; i < stamps.size(); ++i) {
    const int64_t step = int64_t(stamps[i] - stamps[i - 1]);
    const int64_t k = (step + 1500) / 3000;
    EXPECT_GE(k, 1) << "step " << step << " at " << i;
    EXPECT_LE(k, 2) << "step " << step << " at " << i;
    EXPECT_LE(llabs(step - k * 3000), 450) << "step " << step << " at " << i;
    single += k == 1;
  }
  EXPECT_GE(single * 10, (stamps.size() - 1) * 9);

  // Every decoded picture against the pattern of its frame number.
  std::ifstream in(yuv, std::ios::binary);
  const size_t frameBytes = kWidth * kHeight * 3 / 2;
  std::vector<uint8_t> picture(frameBytes);
  std::vector<uint32_t> numbers;
  double worst = 99;
  while (in.read(reinterpret_cast<char*>(picture.data()), std::streamsize(frameBytes))) {
    uint32_t camera = 0, number = 0;
    ASSERT_TRUE(CameraPattern_ReadCode(picture.data(), kWidth, kWidth, kHeight, &camera, &number))
        << "picture " << numbers.size() << " carries no code";
    tCameraPatternPicture want;
    CameraPattern_Draw(camera, number, kWidth, kHeight, &want);
    std::vector<uint8_t> all = want.y;
    all.insert(all.end(), want.u.begin(), want.u.end());
    all.insert(all.end(), want.v.begin(), want.v.end());
    const double psnr = Psnr(all, picture.data());
    worst = std::min(worst, psnr);
    EXPECT_GE(psnr, 35.0) << "frame " << number;
    if (!numbers.empty()) EXPECT_GT(number, numbers.back());
    numbers.push_back(number);
  }
  EXPECT_GE(numbers.size(), stamps.size() * 9 / 10) << complaints.str();
  // The camera numbers its frames on a 30/s schedule and stamps them when it
  // delivers them, late by as much as its thread was held up: the earliest
  // pictures of the first and of the last third show no drift from 3000 a
  // frame.
  if (numbers.size() == stamps.size() && numbers.size() >= 6) {
    const size_t third = numbers.size() / 3;
    int64_t early = INT64_MAX, late = INT64_MAX;
    for (size_t i = 0; i < numbers.size(); ++i) {
      const int64_t d = int64_t(stamps[i] - stamps[0]) - int64_t(numbers[i] - numbers[0]) * 3000;
      if (i < third) early = std::min(early, d);
      if (i >= numbers.size() - third) late = std::min(late, d);
    }
    EXPECT_LE(llabs(late - early), 10 * 90) << "drift over " << numbers.size() << " pictures";
  }
  // Each timestamp is the first one plus 3000 a camera frame, within the
  // camera thread's lateness.
  if (numbers.size() == stamps.size())
    for (size_t i = 1; i < stamps.size(); ++i)
      EXPECT_LE(llabs(int64_t(stamps[i] - stamps[0]) - int64_t(numbers[i] - numbers[0]) * 3000), 30 * 90)
          << "frame " << numbers[i];

  // Key frames in the stream ffmpeg kept: the first picture and the forced
  // one only.
  const std::string frames =
      ShellOutput("ffprobe -v error -show_frames -show_entries frame=key_frame -of csv=p=0 '" + copy + "'");
  std::vector<size_t> keys;
  size_t count = 0;
  std::istringstream lines(frames);
  for (std::string line; std::getline(lines, line);) {
    int key = 0;
    if (sscanf(line.c_str(), "%d", &key) != 1) continue;
    if (key) keys.push_back(count);
    ++count;
  }
  EXPECT_EQ(count, numbers.size());
  ASSERT_EQ(keys.size(), 2u) << frames;
  EXPECT_EQ(keys[0], 0u);
  ASSERT_LT(keys[1], numbers.size());
  ASSERT_GT(keys[1], 0u);
  // The forced key frame is the first picture whose frame time (RTP
  // timestamp / 90, in ms) is 1000 ms or more after the first key frame's.
  ASSERT_EQ(count, stamps.size());
  EXPECT_GE(stamps[keys[1]] / 90 - stamps[0] / 90, 1000u);
  EXPECT_LT(stamps[keys[1] - 1] / 90 - stamps[0] / 90, 1000u);
  const uint32_t after = numbers[keys[1]] - numbers[0];
  printf("%-8s %zu pictures, %zu frames, worst PSNR %.1f dB, forced key frame %u camera frames (%u ms) after the "
         "first\n", c.name, numbers.size(), stamps.size(), worst, after, uint32_t(stamps[keys[1]] / 90 - stamps[0] / 90));
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, VEncLoopback,
    ::testing::Values(tCodecCase{"H264", CT_VIDEO_N264, 96, "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n", "h264"},
                      tCodecCase{"VP8", CT_VIDEO_VP8, 96, "a=rtpmap:96 VP8/90000\r\n", "ivf"},
                      tCodecCase{"H263P", CT_VIDEO_N263, 96, "a=rtpmap:96 H263-1998/90000\r\n", "h263"},
                      tCodecCase{"H263", CT_VIDEO_N263_RFC2190, 34, "a=rtpmap:34 H263/90000\r\n", "h263"}),
    [](const ::testing::TestParamInfo<tCodecCase>& i) { return std::string(i.param.name); });

}  // namespace
