// The decoder object against a real sender: the ffmpeg program sends its own
// H.264 (FU-A), VP8 and H.263+ streams over RTP on loopback; our pictures
// match ffmpeg's own decode of the same streams.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/media/video/decoder/decoder_fixture.h"
#include "tests/engine/media/video/decoder/peer_decode.h"

namespace {

// Every RTP packet that reaches a loopback port until told to stop.
class tRtpReceiver {
 public:
  tRtpReceiver() {
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    // Asks for 4 MiB, so a burst of datagrams waits in the kernel while Run is busy copying an
    // earlier one.
    int size = 4 << 20;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, so the kernel picks a free port; getsockname then reads it
    // back, and the sender can be pointed at it.
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    // Started last, because Run uses m_fd at once.
    m_thread = std::thread([this] { Run(); });
  }
  ~tRtpReceiver() {
    Stop();
    close(m_fd);
  }
  // packets has no lock: read it only after this has joined the thread. The joinable test lets the
  // destructor call it again.
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  uint16_t port = 0;
  std::vector<tKeptPacket> packets;

 private:
  void Run() {
    std::vector<uint8_t> b(65536);
    int idle = 0;
    // After the stop, until the socket has been quiet for 200 ms.
    while (!m_stop || idle < 4) {
      pollfd p = {m_fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) {
        ++idle;
        continue;
      }
      idle = 0;
      const ssize_t n = recv(m_fd, b.data(), b.size(), 0);
      // Drops anything shorter than the fixed 12-byte RTP header or not of RTP version 2.
      if (n < 12 || (b[0] >> 6) != 2) continue;
      // The low four bits count the CSRC entries, 4 bytes each: two of them put the payload at
      // byte 20.
      size_t head = 12 + size_t(b[0] & 0x0f) * 4;
      if (b[0] & 0x10) {
        if (size_t(n) < head + 4) continue;
        // The extension's own 4-byte header ends in a length in 32-bit words: a length of 2 skips
        // 4 + 8 = 12 bytes.
        head += 4 + size_t(b[head + 2] << 8 | b[head + 3]) * 4;
      }
      size_t end = size_t(n);
      // With the padding bit set, the last byte says how many bytes to cut, itself included.
      if (b[0] & 0x20) end -= b[end - 1];
      if (head > end) continue;
      tKeptPacket k;
      k.sequence = uint16_t(b[2] << 8 | b[3]);
      const uint32_t ts = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
      // The signed difference keeps order on both sides of the first stamp: 3000 ticks later gives
      // 2^32 + 3000, 3000 earlier gives 2^32 - 3000.
      if (packets.empty()) m_firstTs = ts;
      // Extended from the first one, far from any wrap.
      k.timestamp = (uint64_t(1) << 32) + uint64_t(int64_t(int32_t(ts - m_firstTs)));
      k.marker = b[1] >> 7;
      k.payload.assign(b.begin() + long(head), b.begin() + long(end));
      packets.push_back(std::move(k));
    }
  }
  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  uint32_t m_firstTs = 0;
  std::thread m_thread;
};

TEST(NvVDecPeer, FfmpegRtpStreamsDecodeAsFfmpegDecodesThem) {
  struct {
    const char* name;
    uint32_t kind;
    const char* encoder;
    const char* file;
  } cases[] = {
      {"H.264", kVideoKindH264, "-c:v libx264 -profile:v baseline -g 12 -pix_fmt yuv420p -b:v 600k",
       "s.h264"},
      {"VP8", kVideoKindVP8, "-c:v libvpx -g 12 -b:v 600k -deadline realtime", "s.ivf"},
      {"H.263+", kVideoKindH263Plus, "-c:v h263p -g 12 -q:v 4", "s.h263"},
  };
  constexpr uint32_t W = 352, H = 288, kFrames = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string stream = dir.File(c.file);
    const std::string make =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=352x288:rate=30 -frames:v " +
        std::to_string(kFrames) + " " + c.encoder + " '" + stream + "'";
    ASSERT_EQ(system(make.c_str()), 0) << make;
    // Decoded from the file that is sent below with -c copy, so both decoders work from the same
    // coded pictures.
    std::vector<I420Frame> oracle = PeerDecode(stream, "", W, H, dir.path);
    ASSERT_EQ(oracle.size(), kFrames);

    tRtpReceiver rx;
    // -re sends at the stream's own pace, about a second for 30 pictures, and pkt_size keeps
    // packets small enough that larger pictures are split. system returns only when the sender has
    // finished.
    const std::string send = "ffmpeg -loglevel error -re -i '" + stream +
                             "' -c copy -f rtp 'rtp://127.0.0.1:" + std::to_string(rx.port) +
                             "?pkt_size=1200' > " + dir.File("sdp") + " 2>" + dir.File("send.err");
    ASSERT_EQ(system(send.c_str()), 0) << send;
    rx.Stop();
    ASSERT_GT(rx.packets.size(), kFrames);

    tiVideoDecoder* d = nullptr;
    ASSERT_TRUE(NvVDec_Create(&d, nullptr, nullptr, nullptr, c.kind));
    tDecoded got = DecodeWith(d, rx.packets);
    d->Destroy();
    ASSERT_EQ(got.pictures.size(), oracle.size());
    size_t i = 0;
    // Pictures are paired by position, so the count must match first; 40 dB leaves room for small
    // differences in sample values.
    for (const auto& [ts, picture] : got.pictures) {
      ASSERT_EQ(picture.w, W);
      EXPECT_GE(Psnr(picture, oracle[i]), 40.0) << "picture " << i;
      ++i;
    }
  }
}

}  // namespace
