// Our RTP payloads as a peer receives them: ffmpeg reads an SDP file, takes
// the packets on a loopback port through its own RTP demuxer and decodes
// them. AMR in octet-aligned payloads of one frame (ffmpeg's depacketizer
// takes no other form, and of several frames decodes only the first) and
// Speex narrow-band with two frames a packet.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/voice/format/media_format.h"
#include "tests/engine/media/voice/codecs/codec_test_util.h"
#include "tests/engine/media/voice/codecs/speech_oracle.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

namespace {

using namespace voice_test;
using namespace speech_test;

using test_ports::FreePortPair;
using test_ports::PortTaken;

// ffmpeg decoding one SDP session into 16-bit PCM; stopped on every path.
class FfmpegRtpReceiver {
 public:
  // Decodes at most `seconds` of audio, written out packet by packet.
  FfmpegRtpReceiver(const std::string& sdp, const std::string& decoder, const std::string& out, uint32_t rate,
                    double seconds, const std::string& log) {
    pid_ = fork();
    if (pid_ == 0) {
      FILE* f = freopen(log.c_str(), "w", stderr);
      (void)f;
      const std::string ar = std::to_string(rate), t = std::to_string(seconds);
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-protocol_whitelist", "file,udp,rtp", "-c:a",
             decoder.c_str(), "-i", sdp.c_str(),
             "-t", t.c_str(), "-flush_packets", "1", "-f", "s16le", "-ac", "1", "-ar", ar.c_str(), "-y", out.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~FfmpegRtpReceiver() { Stop(); }
  bool Started() const { return pid_ > 0; }
  // Waits up to waitMs for ffmpeg to end by itself; true when it did. Then
  // it is stopped whatever it is doing.
  bool Wait(int waitMs) {
    if (pid_ <= 0) return false;
    for (int i = 0; i < waitMs / 25; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    Stop();
    return false;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);
    bool exited = false;
    for (int i = 0; i < 200 && !exited; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) exited = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!exited) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

struct Case {
  uint64_t type;
  uint32_t frames;  // per packet
  const char* rtpmap;
  const char* fmtp;
  uint32_t clock;
  const char* decoder;    // ffmpeg's
  double minCorrelation;  // ffmpeg's decoding against the input
};

TEST(CodecRtpOracle, FfmpegDecodesOurPayloadsThroughItsRtpDemuxer) {
  TempFolder folder("lc_voice_rtp_oracle");
  ASSERT_FALSE(folder.path().empty());
  const char text[] =
      "The quick brown fox jumps over the lazy dog. Please call me back at seven thirty, and bring the blue folder.";
  const std::string wav = folder.Path("speech.wav");
  ASSERT_EQ(RunCommand("espeak-ng -v en -s 150 -w " + wav + " \"" + std::string(text) + "\""), 0) << "espeak-ng";
  const Case cases[] = {
      {CT_AMR_NB, 1, "AMR/8000", "octet-align=1", 8000, "amrnb", 0.9},
      {CT_AMR_WB, 1, "AMR-WB/16000", "octet-align=1", 16000, "amrwb", 0.9},
      // ffmpeg's own Speex decoder takes one frame a packet without a
      // stream header; libspeex walks every frame of the packet's bits.
      {CT_SPEEX_NB, 2, "speex/8000", nullptr, 8000, "libspeex", 0.8},
  };
  for (const Case& c : cases) {
    Encoder enc = MakeEncoder(c.type);
    ASSERT_TRUE(enc);
    const char* name = enc->GetClass()->GetName();
    SCOPED_TRACE(name);
    const uint32_t rate = c.clock;
    const std::string raw = folder.Path("speech_" + std::to_string(rate) + ".raw");
    ASSERT_EQ(RunCommand("sox " + wav + " -D -r " + std::to_string(rate) +
                         " -c 1 -b 16 -e signed-integer -t raw " + raw + " gain -n -3 pad 0 6 trim 0 6"),
              0);
    const std::vector<int16_t> input = ReadPcm(raw);
    ASSERT_EQ(input.size(), size_t(rate) * 6);

    const uint16_t port = FreePortPair();
    ASSERT_NE(port, 0);
    std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=test\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                      std::to_string(port) + " RTP/AVP 96\r\na=rtpmap:96 " + c.rtpmap + "\r\n";
    if (c.fmtp) sdp += std::string("a=fmtp:96 ") + c.fmtp + "\r\n";
    const std::string sdpPath = folder.Path("session.sdp"), out = folder.Path("ffmpeg.raw"),
                      log = folder.Path("ffmpeg.log");
    ASSERT_TRUE(WriteFile(sdpPath, std::vector<uint8_t>(sdp.begin(), sdp.end())));
    unlink(out.c_str());

    // ffmpeg ends by itself after 5.5 of the 6 s sent.
    FfmpegRtpReceiver ffmpeg(sdpPath, c.decoder, out, rate, 5.5, log);
    ASSERT_TRUE(ffmpeg.Started());
    bool listening = false;
    for (int i = 0; i < 400 && !listening; ++i) {
      listening = PortTaken(port);
      if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(listening) << "ffmpeg did not open port " << port;

    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    const uint32_t packetPcm = enc->GetPcmSize(c.frames);
    const uint32_t step = packetPcm / 2;  // samples, which is the RTP clock here
    uint16_t seq = 4000;
    uint32_t ts = 123456;
    size_t sent = 0;
    for (size_t at = 0; at + step <= input.size(); at += step) {
      std::vector<uint8_t> payload(enc->GetPayloadSize(c.frames) + 16);
      const uint32_t len = enc->Encode(payload.data(), input.data() + at, packetPcm, c.frames);
      ASSERT_GT(len, 0u);
      std::vector<uint8_t> rtp = {0x80, uint8_t(96 | (sent == 0 ? 0x80 : 0)), uint8_t(seq >> 8), uint8_t(seq),
                                  uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts),
                                  0x0A, 0x0B, 0x0C, 0x0D};
      rtp.insert(rtp.end(), payload.begin(), payload.begin() + len);
      ASSERT_EQ(sendto(s, rtp.data(), rtp.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                ssize_t(rtp.size()));
      ++seq;
      ts += step;
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // gentle on a loaded machine
    }
    close(s);
    EXPECT_TRUE(ffmpeg.Wait(20000)) << "ffmpeg did not finish the session";
    const std::vector<int16_t> theirs = ReadPcm(out);
    std::string complaints;
    {
      FILE* f = fopen(log.c_str(), "r");
      char line[512];
      while (f && fgets(line, sizeof(line), f)) complaints += line;
      if (f) fclose(f);
    }
    // -t ends on a packet: up to one 40 ms packet short of 5.5 s.
    ASSERT_GE(theirs.size(), size_t(rate) * 546 / 100) << "ffmpeg decoded " << theirs.size() << " samples\n"
                                                    << complaints;
    const Quality q = Compare(input, theirs, rate, 0, int(rate / 10));
    std::printf("%-16s through ffmpeg's RTP demuxer: %zu packets, %zu samples, correlation %.4f, delay %d\n", name,
                sent, theirs.size(), q.correlation, q.lag);
    EXPECT_GE(q.correlation, c.minCorrelation) << complaints;
  }
}

}  // namespace
