// Automatic layout: the streams kept for the layout channel and the grid
// that places them.
#include <set>
#include <vector>

#include "engine/media/video/render/advanced_render.h"

namespace {

// Each sync reconciles the stream list with the layout word and the channel's current peers: it
// rebinds local streams, releases those no longer wanted and creates the missing ones. Placement
// is separate and touches no stream: it tries each column count, measures the picture area each
// grid would show and writes rectangles for the best. The sync reads shared state under short
// locks, queries the host for peers between them, then edits the list under the list lock.
enum : uint32_t { kKeepLocal = 0x8000, kMirrorLocal = 0x4000, kLocalBits = 0xC000 };
// A mask of two bits; either one set in an entry's flags keeps that participant out.
enum : uint16_t { kLeftOut = 0x8004 };

const double kRatios[] = {1.0, 11.0 / 9, 4.0 / 3, 22.0 / 15, 3.0 / 2, 5.0 / 3, 16.0 / 9, 2.0};
constexpr double kTolerance = 0.03;

// Snaps a ratio above 1; false when it stays.
bool SnapWide(double r, double* out) {
  if (r > 2) {
    if (r < 2 + kTolerance) return *out = 2, true;
    return false;
  }
  // Only the first interval holding r is tried. 1.79 lies between 16/9 and 2, within 0.03 of the
  // lower end, so it becomes 16/9; 1.85 is near neither end and stays.
  for (int k = 1; k < 8; ++k) {
    if (r > kRatios[k]) continue;
    const double lo = kRatios[k - 1], hi = kRatios[k];
    if (r < (lo + hi) / 2) {
      if (r < lo + kTolerance) return *out = lo, true;
    } else if (r >= hi - kTolerance) {
      return *out = hi, true;
    }
    return false;
  }
  return false;
}

// Lays the entries out in cols x rows cells; writes rectangles when given.
uint32_t GridLayout_Evaluate(uint32_t cols, uint32_t rows, uint32_t n, int32_t W, int32_t H, const tLayoutEntry* entries,
                  _HX_tRect* rects) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t c = int32_t(i % cols), r = int32_t(i / cols);
    // Multiplying before dividing makes neighbouring cells share an edge, so no pixels are lost:
    // width 100 in 3 columns gives edges 0, 33, 66, 100.
    int32_t x0 = W * c / int32_t(cols), x1 = W * (c + 1) / int32_t(cols);
    int32_t y0 = H * r / int32_t(rows), y1 = H * (r + 1) / int32_t(rows);
    const int32_t cw = x1 - x0, ch = y1 - y0;
    const double u = entries[i].height ? SnapAspectRatio(double(entries[i].width) / entries[i].height) : 1.0;
    uint32_t shown;
    // The picture is centred in its cell at its own ratio: 16:9 in a 640x720 cell becomes 640x360,
    // starting 180 down.
    if (cw > ch * u) {
      const int32_t v = int32_t(ch * u);
      x0 += (cw - v) / 2;
      x1 = x0 + v;
      shown = uint32_t(v) * uint32_t(ch);
    } else {
      const int32_t v = int32_t(cw / u);
      y0 += (ch - v) / 2;
      y1 = y0 + v;
      shown = uint32_t(cw) * uint32_t(v);
    }
    if (rects) rects[i] = {x0, y0, x1, y1};
    total += shown;
  }
  return total;
}

}  // namespace

double SnapAspectRatio(double r) {
  double s;
  if (r > 1) return SnapWide(r, &s) ? s : r;
  if (r == 1 || r <= 0) return r;
  // Tall ratios are snapped through their reciprocal, so 0.57 becomes 9/16.
  return SnapWide(1 / r, &s) ? 1 / s : r;
}

bool GridLayout(uint32_t count, uint32_t width, uint32_t height, const tLayoutEntry* entries, _HX_tRect* rects) {
  if (!count || !width || !height) return false;
  const int32_t W = int32_t(width), H = int32_t(height);
  uint32_t bestCols = count, bestRows = 1;
  int32_t best = 0;
  for (uint32_t cols = count; cols >= 1; --cols) {
    const uint32_t rows = (count + cols - 1) / cols;
    const int32_t area = int32_t(GridLayout_Evaluate(cols, rows, count, W, H, entries, nullptr));
    // A tie keeps the earlier grid, the one with more columns. Four 16:9 pictures in 1280x720
    // choose 2x2, which fills the whole area.
    if (area > best) best = area, bestCols = cols, bestRows = rows;
  }
  return int32_t(GridLayout_Evaluate(bestCols, bestRows, count, W, H, entries, rects)) > 0;
}

void tAdvancedRender::BindLocal(tRenderStream* s, tVideoSource* local) {
  tVideoSource* old = s->GetSource();
  if (old == local) return;
  if (old) old->RemoveSink(s, 1);
  if (local) local->AddSink(s, 1, true);
}

void tAdvancedRender::SyncLayoutStreams(bool* changed) {
  uint32_t layout;
  void* channel;
  {
    tAutoLock hold(m_listLock);
    layout = m_layout;
    channel = m_layoutChannel;
  }
  if (channel && m_host->GetChannelKind(channel) != kRenderChannelVideo) return;
  tVideoSource* local = channel ? m_host->GetChannelSource(channel, 0) : m_host->GetLocalSource();
  // Without a layout the list stays as it is; only the first stream with participant 0 follows the
  // local source.
  if (layout == 0) {
    tAutoLock hold(m_listLock);
    for (tRenderStream* s = m_head; s; s = s->m_next)
      if (s->m_params.participant == 0) {
        BindLocal(s, local);
        break;
      }
    return;
  }
  // With no channel this stays empty, so every remote stream is released below.
  std::set<uint64_t> shown;
  if (channel) {
    m_host->CollectPeerIds(channel, &shown);
    std::vector<uint32_t> excluded;
    {
      tAutoLock hold(m_stateLock);
      for (const tConfParticipantEntry& e : m_entries)
        if (e.flags & kLeftOut) excluded.push_back(e.ssrc);
    }
    for (uint32_t ssrc : excluded)
      if (uint64_t id = m_host->FindPeerBySSRC(channel, ssrc)) shown.erase(id);
  }
  tAutoLock hold(m_listLock);
  for (tRenderStream* s = m_head; s; s = s->m_next) {
    if (s->m_params.participant) {
      if (s->m_params.channel != channel || !shown.count(s->m_params.participant)) {
        s->SetReleased(true);
        *changed = true;
      }
      continue;
    }
    BindLocal(s, local);
    if (!(layout & kKeepLocal)) {
      s->SetReleased(true);
      *changed = true;
    }
  }
  // Remote streams are created only if a bit besides the two local ones is set: 0x8001 adds them,
  // 0x8000 alone does not.
  if (layout & ~kLocalBits) {
    for (uint64_t id : shown) {
      if (FindStream(channel, id)) continue;
      tRenderStreamParams params = {};
      params.channel = channel;
      params.participant = id;
      params.drawOrder = 1;
      if (tRenderStream* s = CreateStream(&params)) {
        Link(s, nullptr);
        *changed = true;
      }
    }
  }
  if ((layout & kKeepLocal) && !FindStream(channel, 0)) {
    tRenderStreamParams params = {};
    params.channel = channel;
    params.mirror = (layout & kMirrorLocal) ? 1 : 0;
    if (tRenderStream* s = CreateStream(&params)) {
      Link(s, m_head);
      *changed = true;
    }
  }
}
