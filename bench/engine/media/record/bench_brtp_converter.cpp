// Converting a 60 s call recording (two parties of H.263 video and G.711
// sound) into AVI with H.263 and G.711 against decoding its packets and
// encoding the same pictures and sound directly: the same decoders, the
// same composition into the same cells, the same encoder and container.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/media/record/converter/brtp_converter.h"
#include "engine/media/record/converter/recording_encoder.h"
#include "engine/media/record/converter/video_mixer.h"
#include "engine/media/vcodec/colour/picture_scalers.h"
#include "engine/media/video/decoder/video_decoder_object.h"
#include "tests/engine/media/record/converter/recording_maker.h"

namespace {

constexpr int kFrames = 60 * 25;
constexpr uint32_t kWidth = 640, kHeight = 480;

struct tRecordings {
  std::string dir, audio, video;
  std::vector<recmaker::tRecord> audioRecords, videoRecords;
};

bool g_made = false;

const tRecordings& Recordings() {
  static tRecordings r = [] {
    g_made = true;
    tRecordings t;
    char pattern[] = "/tmp/bench_brtp_converter-XXXXXX";
    t.dir = mkdtemp(pattern) ? pattern : "/tmp";
    t.audio = t.dir + "/audio.brtp";
    t.video = t.dir + "/video.brtp";
    t.audioRecords = recmaker::AudioRecords(8, kFrames * 2);
    t.videoRecords = recmaker::VideoRecords(kVideoKindH263Plus, 40, 320, 240, kFrames);
    recmaker::WriteRecording(t.audio, t.audioRecords);
    recmaker::WriteRecording(t.video, t.videoRecords);
    return t;
  }();
  return r;
}

_HX_tBRTPConverterParams Params(const tRecordings& r, const std::string& out) {
  _HX_tBRTPConverterParams p = {};
  p.format = 2;
  p.output = strdup(out.c_str());
  p.audio = r.audio.c_str();
  p.video = r.video.c_str();
  p.audioCodec = "G.711-A";
  p.videoCodec = "H.263";
  p.width = kWidth;
  p.height = kHeight;
  p.frameRate = 25;
  p.videoBitRate = uint32_t(kWidth * kHeight * 25 * 0.15);
  p.keyPeriod = 5000;
  p.slotGap = 2;
  return p;
}

void BM_Converter(benchmark::State& state) {
  const tRecordings& r = Recordings();
  _HX_tBRTPConverterParams p = Params(r, r.dir + "/converted.avi");
  for (auto _ : state) {
    if (BrtpConverter_Execute(&p) != 0) state.SkipWithError("conversion failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_Converter)->Unit(benchmark::kMillisecond)->MinTime(2.0);

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// The same pictures and sound straight from the packets.
void BM_DecodeAndEncode(benchmark::State& state) {
  const tRecordings& r = Recordings();
  _HX_tBRTPConverterParams p = Params(r, r.dir + "/direct.avi");
  tiVideoCodecManager* codecs = CreateVideoCodecManager();
  const tiAudioDecoderClass* alaw = AudioCodec_GetDecoderClass(uint32_t(CT_G711_ALAW));
  for (auto _ : state) {
    int error = 0;
    tRecordingEncoder encoder(nullptr, nullptr, &error);
    if (encoder.Open(p) != 0) {
      state.SkipWithError("encoder failed");
      break;
    }
    std::map<uint32_t, tiVideoDecoder*> decoders;
    std::map<uint32_t, tiAudioDecoder*> sound;
    std::map<uint32_t, std::vector<uint8_t>> pictures;  // latest I420 of each party
    std::map<uint32_t, tPicture> shapes;
    const tMixerLayout layout = VideoMixer_Layout(2, kWidth, kHeight, 2, 4.0 / 3.0);
    size_t v = 0, a = 0;
    std::vector<int16_t> mix(160), pcm(160);
    for (int frame = 0; frame < kFrames; ++frame) {
      const uint32_t until = 1000 + uint32_t(frame) * 40 + 39;
      for (; v < r.videoRecords.size() && r.videoRecords[v].ms <= until; ++v) {
        const std::vector<uint8_t>& pk = r.videoRecords[v].packet;
        const uint32_t ssrc = Be32(pk.data() + 8);
        tiVideoDecoder*& d = decoders[ssrc];
        if (!d) codecs->CreateDecoder(uint32_t(CT_VIDEO_N263), nullptr, nullptr, &d);
        RTP_PacketDesc desc = {};
        desc.payload = const_cast<uint8_t*>(pk.data()) + 12;
        desc.payloadSize = uint32_t(pk.size() - 12);
        desc.sequenceNumber = uint16_t((pk[2] << 8) | pk[3]);
        desc.rtpTimestamp = Be32(pk.data() + 4);
        desc.marker = pk[1] >> 7;
        desc.codecType = CT_VIDEO_N263;
        tVideoDecoderFrame f = {};
        bool key = false;
        if (d && d->DecodeRTP(&desc) && d->RetrieveFrame(&f, &key)) {
          const tPicture& s = f.picture;
          std::vector<uint8_t>& keep = pictures[ssrc];
          keep.resize(size_t(s.width) * s.height * 3 / 2);
          tPicture& shape = shapes[ssrc];
          shape = s;
          shape.pitch[0] = s.width, shape.pitch[1] = shape.pitch[2] = s.width / 2;
          shape.plane[0] = keep.data();
          shape.plane[1] = keep.data() + size_t(s.width) * s.height;
          shape.plane[2] = shape.plane[1] + size_t(s.width / 2) * (s.height / 2);
          for (int k = 0; k < 3; ++k)
            for (uint32_t y = 0; y < (k ? s.height / 2 : s.height); ++y)
              memcpy(shape.plane[k] + y * shape.pitch[k], s.plane[k] + y * s.pitch[k], k ? s.width / 2 : s.width);
        }
      }
      for (; a < r.audioRecords.size() && r.audioRecords[a].ms <= until; a += 2) {
        std::fill(mix.begin(), mix.end(), 0);
        for (size_t k = a; k < a + 2 && k < r.audioRecords.size(); ++k) {
          const std::vector<uint8_t>& pk = r.audioRecords[k].packet;
          tiAudioDecoder*& d = sound[Be32(pk.data() + 8)];
          if (!d) d = alaw->Create();
          const uint32_t bytes = d->Decode(pcm.data(), 320, pk.data() + 12, uint32_t(pk.size() - 12), false);
          for (uint32_t i = 0; i < bytes / 2; ++i) mix[i] = int16_t(std::max(-32768, std::min(32767, mix[i] + pcm[i])));
        }
        encoder.PutSamples(mix.data(), 160);
      }
      uint8_t* y = encoder.FrameBuffer();
      memset(y, 0, kWidth * kHeight);
      memset(y + kWidth * kHeight, 127, kWidth * kHeight / 2);
      uint32_t slot = 0;
      for (auto& e : shapes) {
        tPicture dst = {};
        const uint32_t left = (2 + (kWidth - 2) * (slot % layout.columns) / layout.columns) & ~1u, top = 2;
        dst.width = layout.width, dst.height = layout.height;
        dst.pitch[0] = kWidth, dst.pitch[1] = dst.pitch[2] = kWidth / 2;
        dst.plane[0] = y + top * kWidth + left;
        dst.plane[1] = y + kWidth * kHeight + (top / 2) * (kWidth / 2) + left / 2;
        dst.plane[2] = dst.plane[1] + (kWidth / 2) * (kHeight / 2);
        ColorFormats_ScaleI420(&e.second, &dst, nullptr);
        ++slot;
      }
      encoder.PutVideoFrame(uint32_t(frame) * 40, 0.04);
    }
    encoder.Close();
    for (auto& d : decoders)
      if (d.second) d.second->Destroy();
    for (auto& d : sound) d.second->Release();
  }
  codecs->Destroy();
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_DecodeAndEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The recordings and the files converted from them go with the run.
void RemoveFiles() {
  if (!g_made) return;
  const tRecordings& r = Recordings();
  for (const char* name : {"/audio.brtp", "/video.brtp", "/converted.avi", "/direct.avi"}) unlink((r.dir + name).c_str());
  if (r.dir != "/tmp") rmdir(r.dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int code = RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
    const auto conv = rates.find("BM_Converter/min_time:2.000"), direct = rates.find("BM_DecodeAndEncode/min_time:2.000");
    if (conv == rates.end() || direct == rates.end() || conv->second <= 0) {
      for (auto& e : rates) printf("%s: %.1f\n", e.first.c_str(), e.second);
      return;
    }
    printf("converter: %.0f frames/s, decode and encode directly: %.0f frames/s, time ratio %.2f (target <= 1.30)\n",
           conv->second, direct->second, direct->second / conv->second);
  });
  RemoveFiles();
  return code;
}
