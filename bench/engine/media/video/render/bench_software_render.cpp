// The software renderer composing four 640x480 streams into 1280x720 (the
// 2x2 grid, 480x360 each) against libyuv filling the same background and
// scaling the same pictures into the same rectangles, in the same run;
// the ratio from alternating pairs of rounds.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <libyuv/scale.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/media/video/render/fake_render_host.h"
#include "engine/media/video/render/software_render.h"

namespace {

constexpr uint32_t W = 1280, H = 720, SW = 640, SH = 480;
void* const kChannel = reinterpret_cast<void*>(0x5000);

tFrameRef Picture(tPictureQueue* pool, int seed) {
  tFrameRef f;
  pool->Obtain(0, SW, SH, 0, 0, &f);
  tPicture* p = f->GetPicture();
  for (uint32_t y = 0; y < SH; ++y)
    for (uint32_t x = 0; x < SW; ++x) p->plane[0][y * p->pitch[0] + x] = uint8_t(x * 3 + y * seed);
  for (uint32_t y = 0; y < SH / 2; ++y)
    for (uint32_t x = 0; x < SW / 2; ++x) {
      p->plane[1][y * p->pitch[1] + x] = uint8_t(x + seed * 40);
      p->plane[2][y * p->pitch[2] + x] = uint8_t(y + seed * 20);
    }
  return f;
}

// Our renderer composing the four pictures.
struct tRenderSide {
  tFakeRenderHost host;
  std::vector<tFrameRef> frames;
  tSoftwareAdvancedRender* render = nullptr;
  uint32_t streams = 0;
  tRenderSide() {
    host.AddChannel(kChannel, {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    for (int i = 1; i <= 4; ++i) frames.push_back(Picture(&host.pool, i));
    _HXVideoRender_Settings s = {};
    s.width = W, s.height = H, s.frameAge = 10000, s.maxFrameRate = 0.01f, s.mode = 2, s.flag = 1;
    render = tSoftwareAdvancedRender::Create(&host, &s);  // its thread stays idle
    render->SetLayout(kChannel, 1);
    render->Render(W, H);  // makes the streams
    for (int i = 1; i <= 4; ++i) host.GetChannelSource(kChannel, uint64_t(i))->DeliverFrame(&frames[size_t(i - 1)]);
    render->Render(W, H);
    render->GetStreamsCount(&streams);
  }
  ~tRenderSide() { render->Close(); }
  void Step() { render->Render(W, H); }
};

// libyuv filling the same background and scaling into the same rectangles.
struct tLibyuvSide {
  tFakeRenderHost host;
  std::vector<tFrameRef> frames;
  tPicture* out = ColorFormats_CreatePicture(0, W, H, 4);
  tLibyuvSide() {
    for (int i = 1; i <= 4; ++i) frames.push_back(Picture(&host.pool, i));
  }
  ~tLibyuvSide() { ColorFormats_DestroyPicture(&out); }
  void Step() {
    static const int rects[4][2] = {{80, 0}, {720, 0}, {80, 360}, {720, 360}};
    memset(out->plane[0], 0, size_t(out->pitch[0]) * H);
    memset(out->plane[1], 128, size_t(out->pitch[1]) * (H / 2));
    memset(out->plane[2], 128, size_t(out->pitch[2]) * (H / 2));
    for (int i = 0; i < 4; ++i) {
      const tPicture* p = frames[size_t(i)]->GetPicture();
      const int x = rects[i][0], y = rects[i][1];
      libyuv::I420Scale(p->plane[0], int(p->pitch[0]), p->plane[1], int(p->pitch[1]), p->plane[2], int(p->pitch[2]),
                        int(SW), int(SH), out->plane[0] + size_t(y) * out->pitch[0] + x, int(out->pitch[0]),
                        out->plane[1] + size_t(y / 2) * out->pitch[1] + x / 2, int(out->pitch[1]),
                        out->plane[2] + size_t(y / 2) * out->pitch[2] + x / 2, int(out->pitch[2]), 480, 360,
                        libyuv::kFilterBilinear);
    }
    benchmark::ClobberMemory();
  }
};

void BM_SoftwareRender(benchmark::State& state) {
  tRenderSide side;
  if (side.streams != 4) state.SkipWithError("streams not laid out");
  for (auto _ : state) side.Step();
  state.SetItemsProcessed(state.iterations());
}

void BM_LibyuvSameRectangles(benchmark::State& state) {
  tLibyuvSide side;
  for (auto _ : state) side.Step();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SoftwareRender)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibyuvSameRectangles)->Unit(benchmark::kMicrosecond);

// Compositions per second of n steps.
template <typename Side>
double Rate(Side& side, int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) side.Step();
  return n / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The ratio as the median of 15 pairs of rounds in alternating order, after
// a warm-up of both: a single round of each, the renderer first, read 0.80
// on a cold machine where the rounds after gave 1.0.
double PairedRatio() {
  tRenderSide render;
  tLibyuvSide libyuv;
  Rate(render, 500);
  Rate(libyuv, 500);
  std::vector<double> ratios;
  for (int pair = 0; pair < 15; ++pair) {
    double a, b;
    if (pair % 2) {
      b = Rate(libyuv, 400);
      a = Rate(render, 400);
    } else {
      a = Rate(render, 400);
      b = Rate(libyuv, 400);
    }
    ratios.push_back(a / b);
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  return RunWithRates(argc, argv, [](const std::map<std::string, double>& rates) {
    auto rate = [&](const std::string& n) {
      for (auto& [k, v] : rates)
        if (k.rfind(n, 0) == 0) return v;
      return 0.0;
    };
    const double a = rate("BM_SoftwareRender"), b = rate("BM_LibyuvSameRectangles");
    if (a > 0 && b > 0)
      printf("four 640x480 streams into 1280x720: %.1f compositions/s, libyuv %.1f/s (one round each); ratio %.3f "
             "(median of 15 alternating pairs; target 0.90)\n",
             a, b, PairedRatio());
  });
}
