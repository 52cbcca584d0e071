// The engine's render host under a conference: a receiving channel that
// three media managers send into, bound with show-all so that the engine's
// renderer lays the participants out itself, and the conference's
// participant list sent to the channel as the conference sends it. Entries
// flagged 0x0004 or 0x8000 leave their participant out of the layout; the
// others are placed by the grid of the automatic layout, each place showing
// a picture in the composited layer. Each participant's sender is asked by
// TMMBR, about its SSRC, for the rate its place's size needs.
#include <chrono>
#include <map>

#include "tests/engine/media/manager/video/render_fixture.h"
#include "tests/engine/media/rtp/confctl/conf_packets.h"
#include "engine/media/core/channel/channel_video.h"
#include "engine/media/rtp/confctl/conf_info.h"
#include "engine/media/video/render/advanced_render.h"

using namespace mmtest;

namespace {

std::vector<uint8_t> StreamListPacket(uint32_t ssrc, uint16_t counter,
                                      const std::vector<tConfSourceEntry3>& list) {
  const std::vector<uint8_t> items = conf_test::SourceListItem(list);
  const uint32_t now = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
  return conf_test::StatDatagram(
      ssrc, tConfControlRecord{items.data(), uint32_t(items.size()), now, counter, 0});
}

// The TMMBR entries (SSRC, bit rate) of one RTCP compound.
std::vector<std::pair<uint32_t, uint64_t>> TmmbrEntries(const uint8_t* p, size_t n) {
  std::vector<std::pair<uint32_t, uint64_t>> out;
  auto be32 = [](const uint8_t* q) { return uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3]; };
  while (n >= 4) {
    const size_t length = (size_t(p[2]) << 8 | p[3]) * 4 + 4;
    if ((p[0] >> 6) != 2 || length > n) break;
    if (p[1] == 205 && (p[0] & 0x1f) == 3)
      for (size_t at = 12; at + 8 <= length; at += 8) {
        const uint32_t word = be32(p + at + 4);
        out.push_back({be32(p + at), uint64_t((word >> 9) & 0x1ffff) << (word >> 26)});
      }
    p += length;
    n -= length;
  }
  return out;
}

// The grid of the automatic layout for n pictures of 320 x 240, sorted.
std::vector<tRect4> GridPlaces(unsigned n) {
  std::vector<tLayoutEntry> entries(n, tLayoutEntry{0, 320, 240, 320 * 240, 0});
  std::vector<_HX_tRect> rects(n);
  EXPECT_TRUE(GridLayout(n, kW, kH, entries.data(), rects.data()));
  std::vector<tRect4> out;
  for (const _HX_tRect& r : rects) out.push_back({r.left, r.top, r.right, r.bottom});
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

class RenderHostConference : public VideoRenderTest {};

TEST_F(RenderHostConference, ConferenceListLeavesFlaggedParticipantsOutOfTheAutomaticLayout) {
  ASSERT_NO_FATAL_FAILURE(Connect(3));
  ASSERT_EQ(b->SetOption(hb, "renderer.show_all", "1"), 0u);
  ASSERT_NO_FATAL_FAILURE(Bind(kW, kH, 1));
  const unsigned A = ssrcs[0], B = ssrcs[1], C = ssrcs[2], kNone = 0x0b0b0b0b;

  // The visible stream layers as rectangles, sorted.
  auto shown = [&] {
    layerHost.Repaint();
    std::vector<tRect4> out;
    for (const ca::tLayerRef& l : layerHost.Layer()->Sublayers()) {
      if (l->IsHidden() || !l->Contents()) continue;
      const ca::tRect f = l->Frame();
      if (f.width < 1 || f.height < 1) continue;
      out.push_back({int(f.x), int(f.y), int(f.x + f.width), int(f.y + f.height)});
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  // Each place shows a picture, not the background (red 16, blue 32),
  // and so does no pixel outside the places. Layer frames count y upward,
  // the picture's rows downward.
  auto pictured = [&](const std::vector<tRect4>& places) {
    const ca::tRGBAImage pic = layerHost.Picture();
    if (pic.width != kW || pic.height != kH) return false;
    auto background = [&](int x, int y) {
      const uint32_t p = pic.At(uint32_t(x), uint32_t(int(kH) - 1 - y));
      return (p >> 24) == 16 && ((p >> 16) & 0xff) == 0 && ((p >> 8) & 0xff) == 32;
    };
    for (const tRect4& r : places)
      for (int dx : {1, 2, 3})
        for (int dy : {1, 2, 3})
          if (background(r.left + (r.right - r.left) * dx / 4, r.top + (r.bottom - r.top) * dy / 4))
            return false;
    for (int x = 8; x < int(kW); x += 64)
      for (int y = 8; y < int(kH); y += 64) {
        bool inside = false;
        for (const tRect4& r : places)
          inside |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        if (!inside && !background(x, y)) return false;
      }
    return true;
  };

  const uint32_t kConference = 0x51a7c0de;
  uint16_t counter = 30000;
  struct tCase {
    const char* name;
    std::vector<tConfSourceEntry3> list;  // {in use, SSRC, second SSRC, activity, flags}
    unsigned count;
  };
  const tCase cases[] = {
      {"no list yet: every participant", {}, 3},
      {"none flagged", {{1, A, 0, 100, 0}, {1, B, 0, 100, 0}, {1, C, 0, 100, 0}}, 3},
      {"A ignored (0x0004)", {{1, A, 0, 100, 4}, {1, B, 0, 100, 0}, {1, C, 0, 100, 0}}, 2},
      {"B a second stream (0x8000)",
       {{1, A, 0, 100, 0}, {1, B, kNone, 100, 0x8000}, {1, C, 0, 100, 0}},
       2},
      {"A and C left out", {{1, A, 0, 100, 4}, {1, B, 0, 100, 0}, {1, C, kNone, 100, 0x8004}}, 1},
      {"flags cleared: all back", {{1, A, 0, 100, 0}, {1, B, 0, 100, 0}, {1, C, 0, 100, 0}}, 3},
  };
  for (const tCase& k : cases) {
    SCOPED_TRACE(k.name);
    auto sent = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const std::vector<tRect4> want = GridPlaces(k.count);
    std::vector<tRect4> got;
    // The list is unreliable, as the conference sends it: sent again until seen.
    const bool seen = WaitFor(
        [&] {
          if (!k.list.empty() &&
              std::chrono::steady_clock::now() - sent > std::chrono::milliseconds(300)) {
            const std::vector<uint8_t> p = StreamListPacket(kConference, counter, k.list);
            counter = uint16_t(counter + 100);
            b->PushMediaPacket(hb, eMediaPacketRtcp, reinterpret_cast<const char*>(p.data()),
                               p.size());
            sent = std::chrono::steady_clock::now();
          }
          got = shown();
          return got == want && pictured(got);
        },
        15000);
    EXPECT_TRUE(seen) << ::testing::PrintToString(got) << " wanted "
                      << ::testing::PrintToString(want);
  }
}

// Each place's drawn size reaches its sender as the rate it needs: three
// pictures in the grid, then the one left when two are left out, larger.
TEST_F(RenderHostConference, EachParticipantsSenderIsAskedForWhatItsPlaceNeeds) {
  std::mutex lock;
  std::map<uint32_t, uint64_t> asked;  // the latest TMMBR rate by SSRC
  eventsB.SetOnPacket([&](void*, teMediaPacketType t, const char* d, unsigned long n) {
    if (t != eMediaPacketRtcp) return 0;
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& e : TmmbrEntries(reinterpret_cast<const uint8_t*>(d), n)) asked[e.first] = e.second;
    return 0;
  });
  tDetach detach{eventsB};
  ASSERT_NO_FATAL_FAILURE(Connect(3));
  ASSERT_EQ(b->SetOption(hb, "renderer.show_all", "1"), 0u);
  ASSERT_NO_FATAL_FAILURE(Bind(kW, kH, 1));
  const unsigned A = ssrcs[0], B = ssrcs[1], C = ssrcs[2];

  // The drawn pictures' sizes, once every place shows one.
  auto sizes = [&] {
    layerHost.Repaint();
    std::vector<std::pair<int, int>> out;
    for (const ca::tLayerRef& l : layerHost.Layer()->Sublayers()) {
      if (l->IsHidden() || !l->Contents()) continue;
      const ca::tRect f = l->Frame();
      if (f.width >= 1 && f.height >= 1) out.push_back({int(f.width), int(f.height)});
    }
    return out;
  };
  // Every one of `who` asked for the rate of the pictures' one size, once
  // the grid's `count` places are drawn at their size: a layer left at its
  // old frame for a moment after the others were hidden does not count.
  auto askedFor = [&](const std::vector<unsigned>& who, unsigned count, std::string* seen) {
    const auto shown = sizes();
    const tRect4 place = GridPlaces(count)[0];
    const std::pair<int, int> size{place.right - place.left, place.bottom - place.top};
    *seen = "drawn:";
    for (const auto& s : shown) *seen += " " + std::to_string(s.first) + "x" + std::to_string(s.second);
    if (shown.size() != count) return false;
    for (const auto& s : shown)
      if (s != size) return false;
    const uint64_t want = ChannelVideo_ShownSizeRate(uint32_t(shown[0].first), uint32_t(shown[0].second), 0);
    std::lock_guard<std::mutex> hold(lock);
    *seen += "; wants " + std::to_string(want) + ":";
    bool all = true;
    for (unsigned ssrc : who) {
      const auto it = asked.find(ssrc);
      *seen += " " + (it == asked.end() ? std::string("none") : std::to_string(it->second));
      // The wire's mantissa keeps 17 bits.
      all &= it != asked.end() && it->second <= want && it->second * 1001 >= want * 1000;
    }
    return all;
  };
  std::string seen;
  EXPECT_TRUE(WaitFor([&] { return askedFor({A, B, C}, 3, &seen); }, 15000)) << seen;
  uint64_t small = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    small = asked[B];
  }

  // A and C left out (0x0004, 0x8004): B alone, drawn larger, asks for more.
  const uint32_t kConference = 0x51a7c0de;
  uint16_t counter = 30000;
  auto sent = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_TRUE(WaitFor(
      [&] {
        if (std::chrono::steady_clock::now() - sent > std::chrono::milliseconds(300)) {
          const std::vector<uint8_t> p =
              StreamListPacket(kConference, counter, {{1, A, 0, 100, 4}, {1, B, 0, 100, 0}, {1, C, 0x0b0b0b0b, 100, 0x8004}});
          counter = uint16_t(counter + 100);
          b->PushMediaPacket(hb, eMediaPacketRtcp, reinterpret_cast<const char*>(p.data()), p.size());
          sent = std::chrono::steady_clock::now();
        }
        return askedFor({B}, 1, &seen);
      },
      15000))
      << seen;
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_GT(asked[B], small);
}
