// The software layout renderer on a test host: background colours, the
// automatic layout of a channel's peers, stream pixels against libyuv's
// scaler, custom streams, stale streams, and Close.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <libyuv/scale.h>

#include "engine/media/vcodec/colour/picture.h"
#include "engine/media/video/receive/lent_frame.h"
#include "engine/media/video/render/fake_render_host.h"
#include "engine/media/video/render/software_render.h"
#include "tests/engine/media/video/log_lines.h"

namespace {

using namespace std::chrono_literals;

// Drives the renderer through a fake host and checks what its draw callbacks, stream lists and log
// lines show. A feeder thread hands ready pictures to the host's sources, the renderer composes
// them on its own schedule, and a recorder stores destinations, draw order and, on request, a copy
// of the composition. Because drawing runs apart from the test thread, tests poll with a time
// limit instead of expecting a result at once. Recorder data is read under its lock or after
// Close, and a renderer must be closed before the recorder or any locals its callbacks use go
// away.
void* const kChannel = reinterpret_cast<void*>(0x5000);

_HXVideoRender_Settings Settings(uint32_t w, uint32_t h, float maxFrameRate = 30, uint32_t keep = 1,
                                 uint32_t frameAge = 10000) {
  _HXVideoRender_Settings s = {};
  s.width = w, s.height = h, s.frameAge = frameAge, s.minFrameRate = 0.1f, s.maxFrameRate = maxFrameRate;
  // The flag carries the keep-aspect choice: 1 fits the whole picture into its destination, 0
  // fills the destination and cuts the picture.
  s.mode = 2, s.flag = keep;
  return s;
}

// A smooth picture with a few soft edges, different per seed.
tFrameRef Picture(tPictureQueue* pool, uint32_t w, uint32_t h, int seed) {
  tFrameRef f;
  // If the pool gives nothing, the empty reference goes back to the caller, so a test that depends
  // on the picture has to check it.
  if (!pool->Obtain(0, w, h, 0, 0, &f)) return f;
  tPicture* p = f->GetPicture();
  // The values stay clear of 0 and 255 (luma 38 to 218, chroma 68 to 188), so nothing clips. They
  // depend on position and seed alone: two calls with the same size and seed give equal pixels in
  // separate buffers.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      p->plane[0][y * p->pitch[0] + x] =
          uint8_t(128 + 90 * sin((x + 7 * seed) / 23.0) * cos((y + 3 * seed) / 31.0));
  // Chroma planes are half size rounded up, so an odd width or height still gets its last column
  // or row.
  for (uint32_t y = 0; y < (h + 1) / 2; ++y)
    for (uint32_t x = 0; x < (w + 1) / 2; ++x) {
      p->plane[1][y * p->pitch[1] + x] = uint8_t(128 + 60 * sin((x + seed * 11) / 17.0));
      p->plane[2][y * p->pitch[2] + x] = uint8_t(128 + 60 * cos((y + seed * 5) / 13.0));
    }
  return f;
}

// What the callbacks saw; a copy of the composition taken in OnAfterDraw.
struct tRecorder {
  std::mutex lock;
  std::atomic<int> afterDraws{0}, beforeDraws{0}, frames{0};
  // A test sets this once Close has returned; from then on each callback that starts adds to
  // afterClose, which has to stay 0.
  std::atomic<bool> closed{false};
  std::atomic<int> afterClose{0};
  // The last destination drawn for each participant. Entries are not removed when a stream goes,
  // so finding one proves that it was drawn at some time, not that it still is.
  std::map<uint64_t, _HX_tRect> dests;
  // drawOrder grows while a composition is being drawn; lastOrder is the finished list of the
  // previous complete one, and is what tests compare.
  std::vector<uint64_t> drawOrder, lastOrder;
  std::vector<uint8_t> y, u, v;
  // Sizes, pitches and times of the copied composition. Its plane pointers still point at the
  // renderer's memory, so pixels are to be read from y, u and v.
  _HX_tImage image = {};
  tSoftwareAdvancedRender* render = nullptr;
  bool copyPicture = false;

  static void BeforeDraw(void* user, void*, void*, const _HX_tRect*) {
    auto* r = static_cast<tRecorder*>(user);
    if (r->closed) ++r->afterClose;
    ++r->beforeDraws;
    std::lock_guard<std::mutex> hold(r->lock);
    // Starts a new list for this composition; without it the order would run on from one draw to
    // the next.
    r->drawOrder.clear();
  }
  static void DrawFrame(void* user, void*, void*, void*, uint64_t participant, const _HX_tRect*,
                        const _HX_tRect* dest, uint32_t) {
    auto* r = static_cast<tRecorder*>(user);
    if (r->closed) ++r->afterClose;
    ++r->frames;
    std::lock_guard<std::mutex> hold(r->lock);
    r->dests[participant] = *dest;
    r->drawOrder.push_back(participant);
  }
  static void AfterDraw(void* user, void*, void*, const _HX_tRect*) {
    auto* r = static_cast<tRecorder*>(user);
    if (r->closed) ++r->afterClose;
    std::lock_guard<std::mutex> hold(r->lock);
    r->lastOrder = r->drawOrder;
    // The copy needs both the flag and the renderer pointer, so a test with its own recorder must
    // set render before it calls SetParams.
    if (r->copyPicture && r->render) {
      void* context = nullptr;
      r->render->GetDeviceContext(&context);
      r->image = *static_cast<_HX_tImage*>(context);
      const _HX_tImage& im = r->image;
      const uint32_t ch = im.size.height / 2;
      // Whole rows are copied with their padding, so a pixel is at row * pitch + column, not row *
      // width + column.
      r->y.assign(im.planes[0], im.planes[0] + size_t(im.pitches[0]) * im.size.height);
      r->u.assign(im.planes[1], im.planes[1] + size_t(im.pitches[1]) * ch);
      r->v.assign(im.planes[2], im.planes[2] + size_t(im.pitches[2]) * ch);
    }
    // Counted last, with the lock still held: a test that sees the number rise and then takes the
    // lock finds the order and the copy complete.
    ++r->afterDraws;
  }

  _HXVideoRender_Params Params(_HX_tColor background = {0, 0, 0}) {
    _HXVideoRender_Params p = {};
    p.background = background;
    // The callbacks get this recorder as a bare pointer, so it has to outlive the renderer's last
    // draw.
    p.user = this;
    p.beforeDraw = BeforeDraw;
    p.afterDraw = AfterDraw;
    p.drawFrame = DrawFrame;
    return p;
  }
  // Leaves the output untouched when the participant has not been drawn, so callers test the
  // result before they look at the rectangle.
  bool Dest(uint64_t participant, _HX_tRect* out) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = dests.find(participant);
    if (it == dests.end()) return false;
    *out = it->second;
    return true;
  }
};

// Polls every 5 ms. The condition is tested before the clock, so one that comes true during the
// last sleep still counts. It runs on the calling thread and has to take any lock its data needs.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Delivers a picture to each source every 15 ms while it runs.
class tFeeder {
 public:
  // Sources and frames are paired by index, so there must be at least as many frames as sources.
  // The thread starts in the body, when every member it reads has been initialised.
  tFeeder(std::vector<tVideoSource*> sources, std::vector<tFrameRef> frames)
      : m_sources(std::move(sources)), m_frames(std::move(frames)) {
    m_thread = std::thread([this] {
      while (!m_stop) {
        // Pausing stops deliveries but not the thread; a round already under way is finished
        // first.
        if (!m_paused)
          for (size_t i = 0; i < m_sources.size(); ++i) m_sources[i]->DeliverFrame(&m_frames[i]);
        std::this_thread::sleep_for(15ms);
      }
    });
  }
  ~tFeeder() {
    m_stop = true;
    // The thread uses the vectors and flags of this object, so it must have ended before they are
    // destroyed.
    m_thread.join();
  }
  void Pause(bool paused) { m_paused = paused; }

 private:
  std::vector<tVideoSource*> m_sources;
  std::vector<tFrameRef> m_frames;
  std::atomic<bool> m_stop{false}, m_paused{false};
  std::thread m_thread;
};

bool Same(const _HX_tRect& a, const _HX_tRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Holds the log, the host, a shared recorder and the current renderer. Members are destroyed in
// reverse order, so the log outlives the host that points to it. A test that closes its renderer
// sets render to null, which keeps TearDown from closing it again.
class SoftwareRender : public ::testing::Test {
 protected:
  void SetUp() override { host.log = &log; }
  void TearDown() override {
    if (render) render->Close();
  }
  // Replaces the stored pointer without closing the renderer before it, so loops close theirs
  // first. Returns null when creation fails, and the recorder is then left as it was.
  tSoftwareAdvancedRender* Make(const _HXVideoRender_Settings& s) {
    render = tSoftwareAdvancedRender::Create(&host, &s);
    if (render) {
      render->SetHandle(reinterpret_cast<void*>(0x77));
      recorder.render = render;
    }
    return render;
  }

  tLogLines log;
  tFakeRenderHost host;
  tRecorder recorder;
  tSoftwareAdvancedRender* render = nullptr;
};

TEST_F(SoftwareRender, BackgroundColoursInExactYuv) {
  const struct {
    _HX_tColor rgb;
    // Full-range values. For red, Y = 0.299 * 255 = 76, U = 128 - 0.169 * 255 = 85, and V = 128 +
    // 127.5 is capped at 255. Limited range would give 16 and 235 for black and white.
    uint8_t y, u, v;
  } cases[] = {{{0, 0, 0}, 0, 128, 128}, {{255, 255, 255}, 255, 128, 128}, {{255, 0, 0}, 76, 85, 255}};
  for (auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.rgb.red) << "," << int(c.rgb.green) << "," << int(c.rgb.blue));
    tRecorder r;
    ASSERT_TRUE(Make(Settings(320, 180)));
    r.render = render;
    r.copyPicture = true;
    _HXVideoRender_Params p = r.Params(c.rgb);
    ASSERT_TRUE(render->SetParams(&p));
    ASSERT_TRUE(WaitFor([&] { return r.afterDraws >= 2; }));
    // Closed inside the loop because the recorder is local to it. With the draws over, its copy
    // can be read without the lock.
    render->Close();
    render = nullptr;
    ASSERT_EQ(r.image.size.width, 320u);
    ASSERT_EQ(r.image.size.height, 180u);
    // Both times describe the same moment: 90 ticks for each millisecond, a 90 kHz clock.
    EXPECT_EQ(r.image.timestamp, r.image.timeMs * 90);
    for (uint8_t b : r.y) ASSERT_EQ(b, c.y);
    for (uint8_t b : r.u) ASSERT_EQ(b, c.u);
    for (uint8_t b : r.v) ASSERT_EQ(b, c.v);
  }
}

TEST_F(SoftwareRender, TwoPeersSideBySideAndALeftOutPeerGoes) {
  host.AddChannel(kChannel, {{11, 1111}, {12, 1212}});
  tFeeder feed({host.GetChannelSource(kChannel, 11), host.GetChannelSource(kChannel, 12)},
               {Picture(&host.pool, 640, 480, 1), Picture(&host.pool, 640, 480, 2)});
  ASSERT_TRUE(Make(Settings(1280, 720)));
  _HXVideoRender_Params p = recorder.Params();
  render->SetParams(&p);
  ASSERT_TRUE(render->SetLayout(kChannel, 1));
  _HX_tRect a, b;
  // Each peer gets a 640 x 720 half. A 640 x 480 picture fits its full width, leaving 720 - 480 =
  // 240 rows, so it runs from 120 to 600.
  ASSERT_TRUE(WaitFor([&] { return recorder.Dest(11, &a) && recorder.Dest(12, &b) && Same(a, {0, 120, 640, 600}) &&
                                   Same(b, {640, 120, 1280, 600}); }))
      << a.left << "," << a.top << "," << a.right << "," << a.bottom;
  // The peer's entry leaves it out: the other takes the whole area.
  const tConfParticipantEntry entries[] = {{12, 1212, 0x0004}};
  render->SetParticipants(kChannel, entries, 1);
  // Alone in 1280 x 720 the picture is limited by height: 720 * 640 / 480 = 960 columns, with
  // (1280 - 960) / 2 = 160 free on each side.
  ASSERT_TRUE(WaitFor([&] { return recorder.Dest(11, &a) && Same(a, {160, 0, 1120, 720}); }));
  uint32_t count = 0;
  ASSERT_TRUE(WaitFor([&] { return render->GetStreamsCount(&count) && count == 1; }));
  const tConfParticipantEntry back[] = {{12, 1212, 0}};
  render->SetParticipants(kChannel, back, 1);
  ASSERT_TRUE(WaitFor([&] { return recorder.Dest(11, &a) && Same(a, {0, 120, 640, 600}); }));
  // Custom edits are refused under a layout.
  tRenderStreamParams s = {};
  EXPECT_FALSE(render->AddStream(&s));
  EXPECT_EQ(log.Count("Error. Custom layout not allowed"), 1);
}

// A channel hands its participants to the renderers under its conference
// lock, and a drawn size's report takes that lock: a report waiting on it
// must not hold the renderer's list, or the two wait on each other.
TEST_F(SoftwareRender, ASizeReportWaitingOnTheChannelLeavesTheParticipantListFree) {
  std::mutex conference;
  std::atomic<bool> waiting{false};
  // Stands in for the channel's lock: the report signals that it has arrived, then blocks for as
  // long as the test holds the mutex.
  host.beforeReport = [&] {
    waiting = true;
    std::lock_guard<std::mutex> hold(conference);
  };
  host.AddChannel(kChannel, {{11, 1111}, {12, 1212}});
  tFeeder feed({host.GetChannelSource(kChannel, 11), host.GetChannelSource(kChannel, 12)},
               {Picture(&host.pool, 640, 480, 1), Picture(&host.pool, 640, 480, 2)});
  // Taken before the renderer exists, so that even the first report finds it locked.
  std::unique_lock<std::mutex> held(conference);
  ASSERT_TRUE(Make(Settings(1280, 720)));
  _HXVideoRender_Params p = recorder.Params();
  render->SetParams(&p);
  ASSERT_TRUE(render->SetLayout(kChannel, 1));
  // The first draws of the two places report their sizes and wait.
  ASSERT_TRUE(WaitFor([&] { return waiting.load(); }));
  const tConfParticipantEntry entries[] = {{12, 1212, 0x0004}};
  std::atomic<bool> given{false};
  // SetParticipants runs on its own thread so that a deadlock shows as a timeout here instead of
  // hanging the test.
  std::thread channel([&] {
    render->SetParticipants(kChannel, entries, 1);
    given = true;
  });
  // An EXPECT, because returning here would skip the unlock and the join, and destroying a
  // joinable thread ends the program.
  EXPECT_TRUE(WaitFor([&] { return given.load(); }));
  held.unlock();
  channel.join();
  // The reports go on once the lock is free, and the list is obeyed.
  _HX_tRect a;
  EXPECT_TRUE(WaitFor([&] { return recorder.Dest(11, &a) && Same(a, {160, 0, 1120, 720}); }));
  // Closed here and not in TearDown: the report hook refers to the mutex and flag of this
  // function, which are gone by then.
  render->Close();
  render = nullptr;
  std::lock_guard<std::mutex> hold(host.lock);
  EXPECT_FALSE(host.sizes.empty());
}

// Peak signal-to-noise ratio in dB of two planes, each with its own pitch. Equal planes would
// divide by zero and return 99. The limit of 40 dB used below means a mean squared error of about
// 6.5, or some 2.5 levels per pixel.
double Psnr(const uint8_t* a, uint32_t pa, const uint8_t* b, uint32_t pb, uint32_t w, uint32_t h) {
  double sum = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const double d = double(a[y * pa + x]) - b[y * pb + x];
      sum += d * d;
    }
  const double mse = sum / (double(w) * h);
  return mse == 0 ? 99 : 10 * log10(255.0 * 255.0 / mse);
}

TEST_F(SoftwareRender, StreamPixelsMatchLibyuvScaling) {
  host.AddChannel(kChannel, {{1, 101}, {2, 102}, {3, 103}, {4, 104}});
  std::vector<tFrameRef> frames;
  std::vector<tVideoSource*> sources;
  for (int i = 1; i <= 4; ++i) {
    frames.push_back(Picture(&host.pool, 640, 480, i));
    sources.push_back(host.GetChannelSource(kChannel, uint64_t(i)));
  }
  tFeeder feed(sources, frames);
  ASSERT_TRUE(Make(Settings(1280, 720)));
  recorder.copyPicture = true;
  _HXVideoRender_Params p = recorder.Params();
  render->SetParams(&p);
  render->SetLayout(kChannel, 1);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(recorder.lock);
    return recorder.lastOrder.size() == 4;
  }));
  // Waits for a composition later than the one that first had all four streams.
  const int seen = recorder.afterDraws;
  ASSERT_TRUE(WaitFor([&] { return recorder.afterDraws > seen; }));
  // Held through the comparison, since each new draw overwrites the copy and would otherwise
  // change it midway.
  std::lock_guard<std::mutex> hold(recorder.lock);
  const _HX_tImage& im = recorder.image;
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    const _HX_tRect d = recorder.dests[uint64_t(i)];
    const uint32_t w = uint32_t(d.right - d.left), h = uint32_t(d.bottom - d.top);
    // Four peers make a 2 x 2 grid of 640 x 360 cells, and 640 x 480 scaled to 360 rows is 480
    // wide.
    ASSERT_EQ(w, 480u);
    ASSERT_EQ(h, 360u);
    const tPicture* src = frames[size_t(i - 1)]->GetPicture();
    std::vector<uint8_t> ry(w * h), ru(w * h / 4), rv(w * h / 4);
    ASSERT_EQ(libyuv::I420Scale(src->plane[0], int(src->pitch[0]), src->plane[1], int(src->pitch[1]), src->plane[2],
                                int(src->pitch[2]), 640, 480, ry.data(), int(w), ru.data(), int(w / 2), rv.data(),
                                int(w / 2), int(w), int(h), libyuv::kFilterBilinear),
              0);
    const uint8_t* y = recorder.y.data() + size_t(d.top) * im.pitches[0] + d.left;
    // Chroma has half the resolution, so the destination's corner is halved too.
    const uint8_t* u = recorder.u.data() + size_t(d.top / 2) * im.pitches[1] + d.left / 2;
    const uint8_t* v = recorder.v.data() + size_t(d.top / 2) * im.pitches[2] + d.left / 2;
    const double py = Psnr(y, im.pitches[0], ry.data(), w, w, h);
    const double pu = Psnr(u, im.pitches[1], ru.data(), w / 2, w / 2, h / 2);
    const double pv = Psnr(v, im.pitches[2], rv.data(), w / 2, w / 2, h / 2);
    printf("stream %d against libyuv: Y %.1f dB, U %.1f dB, V %.1f dB\n", i, py, pu, pv);
    EXPECT_GE(py, 40.0);
    EXPECT_GE(pu, 40.0);
    EXPECT_GE(pv, 40.0);
  }
  // Outside the four cells the background shows.
  EXPECT_EQ(recorder.y[size_t(10) * im.pitches[0] + 20], 0);
  EXPECT_EQ(recorder.y[size_t(700) * im.pitches[0] + 1270], 0);
}

// A stream keeps a decoder's lent picture as it was lent: what the decoder
// writes into its buffer next never shows.
TEST_F(SoftwareRender, LentPictureShowsAsLentAfterTheDecoderWritesItsBuffer) {
  host.AddChannel(kChannel, {{1, 101}});
  tVideoSource* source = host.GetChannelSource(kChannel, 1);
  ASSERT_TRUE(Make(Settings(640, 480)));
  recorder.copyPicture = true;
  _HXVideoRender_Params p = recorder.Params();
  render->SetParams(&p);
  render->SetLayout(kChannel, 1);
  // The picture is delivered just once, so the renderer must already be registered with the source
  // or it would miss it.
  ASSERT_TRUE(WaitFor([&] { return source->GetSinkCount() == 1; }));
  const tFrameRef lentPixels = Picture(&host.pool, 640, 480, 1), next = Picture(&host.pool, 640, 480, 5);
  // A second picture from the same seed keeps the original pixels, because lentPixels itself is
  // overwritten below.
  const tFrameRef expected = Picture(&host.pool, 640, 480, 1);
  ASSERT_TRUE(lentPixels && next && expected);
  tFrameRef lent;
  lent.Reset(new tLentFrame(&host.pool));
  static_cast<tLentFrame*>(lent.get())->Lend(*lentPixels->GetPicture());
  source->DeliverFrame(&lent);
  // The loan ends before the buffer changes, as with a decoder that takes its picture back and
  // reuses it. A stream that still pointed at the buffer would show seed 5.
  static_cast<tLentFrame*>(lent.get())->Return();
  ASSERT_TRUE(ColorFormats_CopyPicture(lentPixels->GetPicture(), next->GetPicture()));
  _HX_tRect d;
  ASSERT_TRUE(WaitFor([&] { return recorder.Dest(1, &d); }));
  const int seen = recorder.afterDraws;
  ASSERT_TRUE(WaitFor([&] { return recorder.afterDraws > seen; }));
  std::lock_guard<std::mutex> hold(recorder.lock);
  const _HX_tImage& im = recorder.image;
  // The output has the picture's own size, so it is drawn 1:1 and can be compared without a scaled
  // reference.
  ASSERT_EQ(d.right - d.left, 640);
  ASSERT_EQ(d.bottom - d.top, 480);
  const tPicture* e = expected->GetPicture();
  EXPECT_GE(Psnr(recorder.y.data(), im.pitches[0], e->plane[0], e->pitch[0], 640, 480), 40.0);
  EXPECT_GE(Psnr(recorder.u.data(), im.pitches[1], e->plane[1], e->pitch[1], 320, 240), 40.0);
  EXPECT_GE(Psnr(recorder.v.data(), im.pitches[2], e->plane[2], e->pitch[2], 320, 240), 40.0);
}

// Without keep aspect a 640 x 480 picture in a 320 x 320 destination shows
// its central 480 x 480 square; mirroring is not drawn by this renderer.
TEST_F(SoftwareRender, SquareDestinationShowsTheCentralSquareUnmirrored) {
  tFrameRef frame = Picture(&host.pool, 640, 480, 5);
  tFeeder feed({host.GetLocalSource()}, {frame});
  ASSERT_TRUE(Make(Settings(1280, 720, 30, 0)));
  recorder.copyPicture = true;
  _HXVideoRender_Params p = recorder.Params();
  render->SetParams(&p);
  tRenderStreamParams local = {};
  local.dest = {100, 60, 420, 380};
  local.mirror = 1;
  ASSERT_TRUE(render->AddStream(&local));
  _HX_tRect d;
  ASSERT_TRUE(WaitFor([&] { return recorder.Dest(0, &d); }));
  const int seen = recorder.afterDraws;
  ASSERT_TRUE(WaitFor([&] { return recorder.afterDraws > seen; }));
  std::lock_guard<std::mutex> hold(recorder.lock);
  ASSERT_TRUE(Same(recorder.dests[0], {100, 60, 420, 380}));
  const tPicture* src = frame->GetPicture();
  std::vector<uint8_t> ry(320 * 320), ru(160 * 160), rv(160 * 160);
  // The reference starts (640 - 480) / 2 = 80 luma columns in, 40 in chroma, and is not mirrored.
  // A renderer that obeyed local.mirror would fail the comparison.
  ASSERT_EQ(libyuv::I420Scale(src->plane[0] + 80, int(src->pitch[0]), src->plane[1] + 40, int(src->pitch[1]),
                              src->plane[2] + 40, int(src->pitch[2]), 480, 480, ry.data(), 320, ru.data(), 160,
                              rv.data(), 160, 320, 320, libyuv::kFilterBilinear),
            0);
  const _HX_tImage& im = recorder.image;
  EXPECT_GE(Psnr(recorder.y.data() + 60 * im.pitches[0] + 100, im.pitches[0], ry.data(), 320, 320, 320), 40.0);
  EXPECT_GE(Psnr(recorder.u.data() + 30 * im.pitches[1] + 50, im.pitches[1], ru.data(), 160, 160, 160), 40.0);
  EXPECT_GE(Psnr(recorder.v.data() + 30 * im.pitches[2] + 50, im.pitches[2], rv.data(), 160, 160, 160), 40.0);
}

TEST_F(SoftwareRender, CustomStreamsPlacementAndOrder) {
  tFeeder feed({host.GetLocalSource()}, {Picture(&host.pool, 640, 480, 3)});
  ASSERT_TRUE(Make(Settings(1280, 720)));
  _HXVideoRender_Params p = recorder.Params();
  render->SetParams(&p);
  tRenderStreamParams local = {};
  local.dest = {0, 0, 320, 320};
  ASSERT_TRUE(render->AddStream(&local));
  _HX_tRect d;
  // Keep aspect: 640 x 480 in 320 x 320 and in 640 x 240.
  ASSERT_TRUE(WaitFor([&] { return recorder.Dest(0, &d) && Same(d, {0, 40, 320, 280}); }));
  local.dest = {0, 0, 640, 240};
  ASSERT_TRUE(render->SetStreams(1, &local));
  ASSERT_TRUE(WaitFor([&] { return recorder.Dest(0, &d) && Same(d, {160, 0, 480, 240}); }));
  // Replacing the list with one that still has the local stream moves it without starting the
  // local video again.
  EXPECT_EQ(host.starts, 1);
  // A pushed picture with key 5 gets draw order 1: drawn before the local one.
  uint8_t rgb[4 * 4 * 3] = {};
  _HX_tImage image = {};
  image.format = 1;
  image.size = {4, 4};
  image.planes[0] = rgb;
  image.pitches[0] = 12;
  ASSERT_TRUE(render->CustomStreamFrame(5, &image));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(recorder.lock);
    // The higher draw order comes first, so key 5 lies beneath the local stream, whose order is 0.
    return recorder.lastOrder == std::vector<uint64_t>{5, 0};
  }));
  tRenderStreamParams listed[2];
  // Goes in as the room in the array and comes back as the number of streams.
  uint32_t n = 2;
  ASSERT_TRUE(render->GetStreams(listed, &n));
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(listed[0].participant, 0u);
  EXPECT_EQ(listed[1].participant, 5u);
  EXPECT_EQ(listed[1].drawOrder, 1u);
  // The size of the source picture, not of the 320 x 240 area it is drawn in.
  EXPECT_EQ(listed[0].frameSize.width, 640u);
  // An empty list releases every stream at the next tick, and the local
  // video is no longer used.
  ASSERT_TRUE(render->SetStreams(0, nullptr));
  ASSERT_TRUE(WaitFor([&] { return render->GetStreamsCount(&n) && n == 0; }));
  ASSERT_TRUE(WaitFor([&] { return host.stops == 1; }));
}

TEST_F(SoftwareRender, StaleStreamIsHiddenAndShownAgain) {
  host.AddChannel(kChannel, {{7, 700}});
  tFeeder feed({host.GetChannelSource(kChannel, 7), host.GetChannelSource(kChannel, 0)},
               {Picture(&host.pool, 640, 480, 1), Picture(&host.pool, 640, 480, 2)});
  // A frame age of 150 ms makes streams stale soon after the feeder pauses, yet leaves room for
  // ten of its 15 ms rounds.
  ASSERT_TRUE(Make(Settings(1280, 720, 30, 1, 150)));
  render->SetLayout(kChannel, 0x8001);
  ASSERT_TRUE(WaitFor([&] { return log.Count("show stream") == 2; }));
  feed.Pause(true);
  ASSERT_TRUE(WaitFor([&] { return log.Count("hide stream") == 1; }));
  // Longer than the frame age, so a repeated hide or a late one for the local stream would show up
  // in the count.
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(log.Count("hide stream"), 1);  // once, and never the local one
  feed.Pause(false);
  // Two lines from the start plus one for the peer; the local stream was not hidden and so is not
  // announced again.
  ASSERT_TRUE(WaitFor([&] { return log.Count("show stream") == 3; }));
}

TEST_F(SoftwareRender, NoCallbackAfterClose) {
  host.AddChannel(kChannel, {{1, 1}});
  tFeeder feed({host.GetChannelSource(kChannel, 1)}, {Picture(&host.pool, 640, 480, 1)});
  for (int round = 0; round < 3; ++round) {
    tRecorder r;
    ASSERT_TRUE(Make(Settings(640, 360, 60)));
    r.render = render;
    _HXVideoRender_Params p = r.Params();
    render->SetParams(&p);
    render->SetLayout(kChannel, 1);
    ASSERT_TRUE(WaitFor([&] { return r.frames >= 2; }));
    // Close has to wait for a draw in progress: the flag is set right after it returns, and the
    // recorder dies at the end of the round.
    EXPECT_TRUE(render->Close());
    render = nullptr;
    r.closed = true;
    const int seen = r.afterDraws;
    // About three periods of 33 ms, enough for a timer left running to draw again.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.afterDraws, seen);
    EXPECT_EQ(r.afterClose, 0);
  }
  // After three rounds no closed renderer may still be registered with the source.
  EXPECT_EQ(host.GetChannelSource(kChannel, 1)->GetSinkCount(), 0u);
}

TEST_F(SoftwareRender, CreationAndPacing) {
  _HXVideoRender_Settings s = Settings(0, 720);
  // A zero width is refused with a null result and a log line.
  EXPECT_EQ(tSoftwareAdvancedRender::Create(&host, &s), nullptr);
  EXPECT_EQ(log.Count("Can't allocate tSoftwareAdvancedRender"), 1);
  // The period is 1000 / rate, but 33 for rates 60 and 0. The redraw interval is kept within 20 to
  // 500 ms: 1000 / 60 = 16 is raised to 20, 2000 is cut to 500, and rate 0 takes the upper end.
  const struct {
    float rate;
    float period;
    uint32_t redraw;
  } cases[] = {{30, 1000.0f / 30, 33}, {60, 33, 20}, {10, 100, 100}, {0.5f, 2000, 500}, {0, 33, 500}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(Make(Settings(64, 48, c.rate)));
    EXPECT_FLOAT_EQ(render->Thread()->PeriodMs(), c.period);
    EXPECT_EQ(render->RedrawInterval(), c.redraw);
    render->Close();
    render = nullptr;
  }
}

}  // namespace
