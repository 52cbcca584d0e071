// Writing a 10-minute H.263 + AMR-NB MP4 from pre-encoded frames against
// writing the same frame bytes to a file one write per frame.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/media/record/media_container.h"
#include "engine/media/record/mp4_container.h"

namespace {

constexpr int kSeconds = 600, kFps = 10, kAmrPerFrame = 5;

struct tFrames {
  std::vector<std::vector<uint8_t>> pictures, amr;
};

// Picture sizes as an H.263 encoder at 10 frames/s gives them (a key
// frame every 30), AMR-NB 12.2 frames of 32 bytes.
const tFrames& Frames() {
  static tFrames f = [] {
    tFrames t;
    uint32_t seed = 12345;
    for (int i = 0; i < kSeconds * kFps; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const size_t size = (i % 30 == 0 ? 9000 : 1200) + (seed >> 20) % 800;
      t.pictures.emplace_back(size, uint8_t(seed >> 8));
    }
    for (int i = 0; i < kSeconds * 50; ++i) {
      std::vector<uint8_t> a(32, uint8_t(i));
      a[0] = 7 << 3 | 4;
      t.amr.push_back(a);
    }
    return t;
  }();
  return f;
}

std::string OutPath(const char* name) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/lc_bench_" + std::to_string(getpid()) + "_" + name;
}

tContainerSettings Settings() {
  tContainerSettings s = {};
  s.videoCodec = kContainerVideoH263;
  s.audioCodec = kContainerAudioAmrNb;
  s.frameRate = kFps * 10000;
  s.frameRateBase = 10000;
  s.width = 352;
  s.height = 288;
  s.channels = 1;
  s.keyFrameInterval = 30;
  return s;
}

void BM_Mp4Writer(benchmark::State& state) {
  const tFrames& f = Frames();
  const std::string path = OutPath("mp4.3gp");
  for (auto _ : state) {
    tFileOutputStream* stream = tFileOutputStream::Create(path.c_str());
    if (!stream) {
      state.SkipWithError("no output file");
      return;
    }
    tMp4Container mp4;
    if (mp4.Init(stream, Settings()) != 0) {
      state.SkipWithError("Init failed");
      delete stream;
      return;
    }
    for (size_t i = 0; i < f.pictures.size(); ++i) {
      mp4.PutVideoFrame(f.pictures[i].data(), uint32_t(f.pictures[i].size()), 0.1, i % 30 == 0);
      for (int k = 0; k < kAmrPerFrame; ++k) {
        const std::vector<uint8_t>& a = f.amr[i * kAmrPerFrame + k];
        mp4.PutAudioFrame(a.data(), uint32_t(a.size()), 0.02);
      }
    }
    mp4.Close();
    delete stream;
  }
  unlink(path.c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.pictures.size() + f.amr.size()));
}
BENCHMARK(BM_Mp4Writer)->Unit(benchmark::kMillisecond);

void BM_OneWritePerFrame(benchmark::State& state) {
  const tFrames& f = Frames();
  const std::string path = OutPath("raw.bin");
  for (auto _ : state) {
    tFileOutputStream* stream = tFileOutputStream::Create(path.c_str());
    if (!stream) {
      state.SkipWithError("no output file");
      return;
    }
    uint32_t written = 0;
    for (size_t i = 0; i < f.pictures.size(); ++i) {
      stream->Write(f.pictures[i].data(), uint32_t(f.pictures[i].size()), &written);
      for (int k = 0; k < kAmrPerFrame; ++k) {
        const std::vector<uint8_t>& a = f.amr[i * kAmrPerFrame + k];
        stream->Write(a.data(), uint32_t(a.size()), &written);
      }
    }
    delete stream;
  }
  unlink(path.c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.pictures.size() + f.amr.size()));
}
BENCHMARK(BM_OneWritePerFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
    const auto mp4 = rates.find("BM_Mp4Writer"), raw = rates.find("BM_OneWritePerFrame");
    if (mp4 == rates.end() || raw == rates.end() || mp4->second <= 0) return;
    printf("MP4 writer: %.0f frames/s, one write per frame: %.0f frames/s, time ratio %.2f (target <= 1.30)\n",
           mp4->second, raw->second, raw->second / mp4->second);
  });
}
