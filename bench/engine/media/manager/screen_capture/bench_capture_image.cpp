// Capturing a 1280 x 720 window under Xvfb with openbox (snapshot, window
// lookups, copy to blue-green-red, cursor, blanking check) against a bare
// MIT-SHM GetImage of the same rectangle on a connection of its own.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cstdio>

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

void BM_BareShmGetImage(benchmark::State& state) {
  xcb_connection_t* c = xcb_connect(g_x->name().c_str(), nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, g_window->id(), screen->root, 0, 0), nullptr);
  const size_t bytes = size_t(kWidth) * kHeight * 4;
  int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  void* address = shmat(id, nullptr, 0);
  xcb_shm_seg_t seg = xcb_generate_id(c);
  xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, id, 0));
  shmctl(id, IPC_RMID, nullptr);
  if (!at || error) {
    state.SkipWithError("no shared memory image");
  } else {
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3);
    for (auto _ : state) {
      free(xcb_shm_get_image_reply(
          c,
          xcb_shm_get_image(c, screen->root, at->dst_x, at->dst_y, kWidth, kHeight, ~0u,
                            XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
          nullptr));
      // With pack: the same frame delivered, blue, green, red.
      if (state.range(0))
        for (uint32_t y = 0; y < kHeight; ++y)
          cg::PackBgr(static_cast<const uint8_t*>(address) + size_t(y) * kWidth * 4,
                      frame.data() + size_t(y) * kWidth * 3, kWidth);
      benchmark::DoNotOptimize(address);
      benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
  }
  free(at);
  free(error);
  shmdt(address);
  xcb_disconnect(c);
}
BENCHMARK(BM_BareShmGetImage)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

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
  });
  cg::SetWindowServer(nullptr);
  return result;
}
