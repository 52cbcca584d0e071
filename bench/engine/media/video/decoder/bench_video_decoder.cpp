// 720p H.264 through the library decoder object against bare libavcodec on
// the same RTP payloads with the same libavcodec settings, the two taking
// turns in rounds (paired_rounds.h): the object follows frame boundaries and
// hands on pictures; the baseline unpacks the payloads to access units
// itself and decodes them.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "bench/engine/media/video/decoder/paired_rounds.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/video/decoder/nv_vdec.h"

namespace {

using namespace h264bench;

constexpr uint32_t kRoundFrames = 2 * kFrames;
constexpr int kRounds = 60;

// The packets of each frame, renumbered so that the stream runs on without a
// break when it starts over.
class tObjectSide {
 public:
  tObjectSide() { NvVDec_Create(&m_decoder, nullptr, nullptr, nullptr, kVideoKindH264); }
  ~tObjectSide() {
    if (m_decoder) m_decoder->Destroy();
  }
  tObjectSide(const tObjectSide&) = delete;
  tObjectSide& operator=(const tObjectSide&) = delete;

  bool Round(uint32_t frames, tRound* out) {
    if (!m_decoder) return false;
    uint32_t pictures = 0;
    Clock::time_point first, last;
    const double cpu0 = ProcessCpuSeconds();
    for (uint32_t f = 0; f < frames; ++f) {
      for (;;) {
        const tPayload& p = m_stream[m_at];
        m_buffer = p.bytes;
        RTP_PacketDesc d;
        memset(&d, 0, sizeof d);
        d.payload = m_buffer.data();
        d.payloadSize = uint32_t(m_buffer.size());
        d.sequenceNumber = uint16_t(p.sequence + m_loop * m_stream.size());
        d.rtpTimestamp = p.timestamp + uint64_t(m_loop) * 90000;
        d.marker = p.marker;
        m_decoder->DecodeRTP(&d);
        tVideoDecoderFrame picture;
        bool key;
        while (m_decoder->RetrieveFrame(&picture, &key)) {
          last = Clock::now();
          if (++pictures == 1) first = last;
        }
        if (++m_at == m_stream.size()) m_at = 0, ++m_loop;
        if (p.marker) break;
      }
    }
    return pictures == frames && out->Set(pictures, first, last, ProcessCpuSeconds() - cpu0);
  }

 private:
  tiVideoDecoder* m_decoder = nullptr;
  const std::vector<tPayload>& m_stream = Stream();
  size_t m_at = 0;
  uint32_t m_loop = 0;
  std::vector<uint8_t> m_buffer;
};

tPairedRounds g_rounds;

void BM_DecoderObjectAgainstBareH264(benchmark::State& state) {
  tObjectSide object;
  tBareSide bare;
  g_rounds.Run(state, kRoundFrames, object, bare);
}
BENCHMARK(BM_DecoderObjectAgainstBareH264)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  PinToOneCpu();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  g_rounds.Print("the decoder object");
  benchmark::Shutdown();
  return 0;
}
