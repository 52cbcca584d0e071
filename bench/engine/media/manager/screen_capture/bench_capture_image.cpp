// Capturing a 1280 x 720 window under Xvfb with openbox (snapshot, window
// lookups, copy to blue-green-red, cursor, blanking check) against a bare
// MIT-SHM GetImage of the same rectangle on a connection of its own, with
// and without the pack; each alone, and the three in turn frame by frame.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/support/rate_reporter.h"
#include "engine/base/fake_task_manager.h"
#include "engine/media/manager/screen_capture/capture_image.h"
#include "tests/platform/coregraphics/x_session.h"

namespace {

constexpr uint16_t kWidth = 1280, kHeight = 720;

XSession* g_x = nullptr;
PatternWindow* g_window = nullptr;

struct tQuietNotify : PLV_SS::tiScreenCapturerNotify {
  void OnClose(PLV_SS::tHWnd) override {}
  void OnSize(PLV_SS::tHWnd, uint32_t, uint32_t) override {}
};

void BM_CaptureWindow(benchmark::State& state) {
  Norvan::FakeTaskManager tasks;
  tQuietNotify notify;
  PLV_SS::tHWnd window;
  window.value = g_window->id();
  window.kind = 0;
  auto capturer = PLV_SS::tiScreenCapturer::Create(&tasks, window, &notify, nullptr);
  if (!capturer) {
    state.SkipWithError("no capturer");
    return;
  }
  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3);
  _HX_tImage image = {};
  image.format = 3;
  image.size = {kWidth, kHeight};
  image.planes[0] = frame.data();
  image.pitches[0] = kWidth * 3;
  for (auto _ : state) {
    capturer->Capture(&image);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations());
}
// Medians of five runs: the X server is another process on a shared machine.
BENCHMARK(BM_CaptureWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A bare MIT-SHM GetImage of the window's rectangle on a connection of its
// own; with pack, the frame also delivered as blue, green, red.
class tBareGetImage {
public:
  tBareGetImage() : frame_(size_t(kWidth) * kHeight * 3) {
    c_ = xcb_connect(g_x->name().c_str(), nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    at_ = xcb_translate_coordinates_reply(
        c_, xcb_translate_coordinates(c_, g_window->id(), screen_->root, 0, 0), nullptr);
    const int id = shmget(IPC_PRIVATE, size_t(kWidth) * kHeight * 4, IPC_CREAT | 0600);
    address_ = shmat(id, nullptr, 0);
    seg_ = xcb_generate_id(c_);
    error_ = xcb_request_check(c_, xcb_shm_attach_checked(c_, seg_, id, 0));
    shmctl(id, IPC_RMID, nullptr);
  }
  ~tBareGetImage() {
    free(at_);
    free(error_);
    shmdt(address_);
    xcb_disconnect(c_);
  }
  bool Ok() const { return at_ && !error_; }
  void Read(bool pack) {
    free(xcb_shm_get_image_reply(
        c_,
        xcb_shm_get_image(c_, screen_->root, at_->dst_x, at_->dst_y, kWidth, kHeight, ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
        nullptr));
    if (pack)
      for (uint32_t y = 0; y < kHeight; ++y)
        cg::PackBgr(static_cast<const uint8_t*>(address_) + size_t(y) * kWidth * 4,
                    frame_.data() + size_t(y) * kWidth * 3, kWidth);
    benchmark::DoNotOptimize(address_);
    benchmark::DoNotOptimize(frame_.data());
  }

private:
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  xcb_translate_coordinates_reply_t* at_;
  void* address_;
  xcb_shm_seg_t seg_;
  xcb_generic_error_t* error_;
  std::vector<uint8_t> frame_;
};

void BM_BareShmGetImage(benchmark::State& state) {
  tBareGetImage bare;
  if (!bare.Ok()) {
    state.SkipWithError("no shared memory image");
    return;
  }
  for (auto _ : state) bare.Read(state.range(0) != 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareShmGetImage)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The three in turn, frame by frame, so the load of a shared machine falls
// on each alike; the medians of each kind's times are the figures.
double g_interleaved[3] = {0, 0, 0};
void BM_Interleaved(benchmark::State& state) {
  Norvan::FakeTaskManager tasks;
  tQuietNotify notify;
  PLV_SS::tHWnd window;
  window.value = g_window->id();
  window.kind = 0;
  auto capturer = PLV_SS::tiScreenCapturer::Create(&tasks, window, &notify, nullptr);
  // The packed reads get a segment of their own: reading the bare one's lines
  // would slow the server's next copy into it.
  tBareGetImage bare, packed;
  if (!capturer || !bare.Ok() || !packed.Ok()) {
    state.SkipWithError("no capturer or no shared memory image");
    return;
  }
  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3);
  _HX_tImage image = {};
  image.format = 3;
  image.size = {kWidth, kHeight};
  image.planes[0] = frame.data();
  image.pitches[0] = kWidth * 3;
  std::vector<double> times[3];
  for (auto _ : state)
    for (int kind = 0; kind < 3; ++kind) {
      const auto begin = std::chrono::steady_clock::now();
      if (kind == 0)
        capturer->Capture(&image);
      else if (kind == 1)
        bare.Read(false);
      else
        packed.Read(true);
      times[kind].push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
  benchmark::DoNotOptimize(frame.data());
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<double>& t = times[kind];
    std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
    g_interleaved[kind] = t[t.size() / 2];
  }
  state.counters["ours_ms"] = g_interleaved[0];
  state.counters["bare_ms"] = g_interleaved[1];
  state.counters["packed_ms"] = g_interleaved[2];
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Interleaved)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  XSession x;
  PatternWindow window;
  if (!x.Start(true, "1600x900x24") ||
      !window.Open(x.name(), "bench", "Bench", 20, 40, kWidth, kHeight)) {
    std::fprintf(stderr, "Xvfb and openbox are needed\n");
    return 1;
  }
  x.WaitViewable(window.id());
  x.Run("xdotool mousemove 1599 899");
  g_x = &x;
  g_window = &window;
  cg::SetWindowServer(cg::CreateXWindowServer(x.name().c_str()));
  int result = RunWithRates(argc, argv, [](std::map<std::string, double>& rates) {
    const double ours = rates["BM_CaptureWindow/repeats:5/real_time_median"],
                 bare = rates["BM_BareShmGetImage/0/repeats:5/real_time_median"],
                 packed = rates["BM_BareShmGetImage/1/repeats:5/real_time_median"];
    if (ours > 0 && bare > 0 && packed > 0)
      std::printf(
          "window capture 1280x720: %.1f frames/s ours; bare SHM GetImage %.1f frames/s (time "
          "ratio %.3f), "
          "with the pack to blue-green-red %.1f frames/s (time ratio %.3f)\n",
          ours, bare, bare / ours, packed, packed / ours);
    if (g_interleaved[0] > 0 && g_interleaved[1] > 0 && g_interleaved[2] > 0)
      std::printf(
          "interleaved, median per frame: ours %.3f ms; bare SHM GetImage %.3f ms (time ratio %.3f), "
          "with the pack %.3f ms (time ratio %.3f)\n",
          g_interleaved[0], g_interleaved[1], g_interleaved[0] / g_interleaved[1], g_interleaved[2],
          g_interleaved[0] / g_interleaved[2]);
  });
  cg::SetWindowServer(nullptr);
  return result;
}
