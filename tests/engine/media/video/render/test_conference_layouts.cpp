// The four layouts of the conference Layout menu on a receiving channel
// that four media managers send camera video into, each sender's RTP also
// arriving under a second SSRC (an engine holds five channels of a kind):
// with 1, 2, 3, 4 and 8 participants each layout reports the places its
// algorithm gives, and the composited window shows a picture inside every
// place and the background everywhere else.
#include "platform/agent/conference_layouts.h"
#include "tests/engine/media/manager/video/render_fixture.h"

using namespace mmtest;

namespace {

// The places of n participants by the layout's algorithm, y downward.
std::vector<tRect4> Expected(const ConferenceLayout& l, unsigned n, uint32_t W, uint32_t H) {
  std::vector<_HXVideoRender_tStreamParams> records(n);
  std::memset(records.data(), 0, n * sizeof records[0]);
  const _HX_tSize size{W, H};
  if (std::string(l.type) == "1")
    Renderer::UpdateLayout1(n, records.data(), size, 0.5625f);
  else if (std::string(l.grid) == "1")
    Renderer::UpdateGrid(n, records.data(), size, 0.5625f);
  else
    Renderer::UpdateLayout(n, records.data(), size, 0.5625f);
  std::vector<tRect4> out;
  for (auto& r : records)
    out.push_back({r.dest.left, int(H) - r.dest.bottom, r.dest.right, int(H) - r.dest.top});
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

class ConferenceLayouts : public VideoRenderTest {
 protected:
  // Four senders, each seen as two participants.
  void ConnectEight() {
    ASSERT_NO_FATAL_FAILURE(Connect(4));
    for (tEvents* e : senderEvents)
      e->SetOnPacket([this](void*, teMediaPacketType t, const char* d, unsigned long len) {
        const int r = static_cast<int>(b->PushMediaPacket(hb, t, d, len));
        if (t == eMediaPacketRtp && len >= 12) {
          std::vector<char> copy(d, d + len);
          copy[8] = char(copy[8] ^ 0x5a);
          b->PushMediaPacket(hb, t, copy.data(), copy.size());
        }
        return r;
      });
    // The copies begin after the first key frame: one every second.
    for (tiMediaManager* s : senders)
      ASSERT_EQ(s->SetOption(nullptr, "video.keyperiod", "1000"), 0u);
    ASSERT_TRUE(WaitFor([&] { return ReceivedSsrcs().size() == 8; }, 15000))
        << ReceivedSsrcs().size();
    ssrcs = ReceivedSsrcs();
  }
};

TEST_F(ConferenceLayouts, EachLayoutPlacesThePicturesByItsRules) {
  ASSERT_NO_FATAL_FAILURE(ConnectEight());
  // Background red 16, blue 32 (the fixture's window colour).
  auto background = [](uint32_t p) {
    return (p >> 24) == 16 && ((p >> 16) & 0xff) == 0 && ((p >> 8) & 0xff) == 32;
  };
  uint64_t second = 1;
  for (const ConferenceLayout& l : kConferenceLayouts) {
    ASSERT_EQ(b->SetOption(nullptr, "view.grid", l.grid), 0u);
    ASSERT_EQ(b->SetOption(nullptr, "renderer.layout_type", l.type), 0u);
    ASSERT_EQ(b->SetOption(nullptr, "video.speaker-selector", l.selector), 0u);
    for (unsigned n : {1u, 2u, 3u, 4u, 8u}) {
      SCOPED_TRACE(std::string(l.name) + ", " + std::to_string(n) + " participants");
      ASSERT_NO_FATAL_FAILURE(Parties(n));
      ASSERT_NO_FATAL_FAILURE(Bind(kW, kH, second++));
      tRenderEvents::tLayout got;
      ASSERT_TRUE(LayoutOf(n, &got));
      std::vector<unsigned> s = got.ssrcs;
      std::sort(s.begin(), s.end());
      EXPECT_EQ(s, std::vector<unsigned>(ssrcs.begin(), ssrcs.begin() + n));
      std::vector<tRect4> rects = got.rects;
      std::sort(rects.begin(), rects.end());
      ASSERT_EQ(rects, Expected(l, n, kW, kH));
      // A picture at the middle of every place (the picture is fitted
      // into its place, so its middle is always covered), nothing
      // outside the places.
      std::string why;
      const bool drawn = WaitFor(
          [&] {
            const ca::tRGBAImage pic = Grab();
            if (pic.width != kW || pic.height != kH) return why = "no picture", false;
            for (const tRect4& r : rects)
              if (background(
                      pic.At(uint32_t(r.left + r.right) / 2, uint32_t(r.top + r.bottom) / 2)))
                return why = "empty place " + ::testing::PrintToString(r), false;
            for (uint32_t y = 4; y < kH; y += 32)
              for (uint32_t x = 4; x < kW; x += 32) {
                bool inside = false;
                for (const tRect4& r : rects)
                  inside |=
                      int(x) >= r.left && int(x) < r.right && int(y) >= r.top && int(y) < r.bottom;
                if (!inside && !background(pic.At(x, y)))
                  return why = "drawn outside the places at " + std::to_string(x) + "," +
                               std::to_string(y),
                         false;
              }
            return true;
          },
          15000);
      EXPECT_TRUE(drawn) << why;
    }
  }
}
