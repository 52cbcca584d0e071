/*
 * Draws the pictures of many video sinks into one frame at the output frame rate and hands it to
 * the encoder. Process drives it: all registered sinks decode, and for each output frame that is
 * due the lists are updated, slots assigned, the frame composed and encoded. A sink sits in one
 * list by media type and state, moving from registered to candidate to active; its own mediaType
 * and state fields must match that list, as they are used to find it again. Open must come first,
 * since it supplies the encoder and the timing.
 */
#include "engine/media/record/converter/video_mixer.h"

#include <string.h>

#include "engine/media/record/converter/recording_encoder.h"
#include "engine/media/record/converter/stream_sinks.h"
#include "engine/media/vcodec/colour/picture_scalers.h"

// Tries every row count and keeps the grid whose cells hold the widest picture of aspect a. Four
// slots in 1280 x 720 with gap 8 and aspect 4:3 give widths of 310, about 464, 304 and 226 for one
// to four rows, so 2 x 2 cells of 628 x 348 win.
tMixerLayout VideoMixer_Layout(uint32_t s, uint32_t W, uint32_t H, uint32_t g, double a) {
  tMixerLayout best = {0, 0, 0, 0};
  if (!s) return best;
  uint32_t bestUsable = 0;
  bool any = false;
  for (uint32_t r = 1; r <= s; ++r) {
    const uint32_t c = (s + r - 1) / r;
    const uint32_t w = (W - g) / c - g, h = (H - g) / r - g;
    // When the gap is larger than a cell's share, the unsigned subtraction wraps to a huge value
    // and the grid is skipped.
    if (w > W || h > H) continue;
    const uint32_t we = w & ~1u, he = h & ~1u;
    uint32_t usable = uint32_t(double(he) * a);
    if (we < usable) usable = we;
    // On a tie the grid with fewer rows stays.
    if (!any || usable > bestUsable) {
      any = true;
      bestUsable = usable;
      best = {c, r, we, he};
    }
  }
  return best;
}

tVideoMixer::tVideoMixer(tReportLog* hub, tReportLogClient* parent) : m_log(hub, parent, "V.Mixer") {}

tVideoMixer::~tVideoMixer() { Close(); }

void tVideoMixer::Open(const _HX_tBRTPConverterParams& p, tRecordingEncoder* encoder) {
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 0, "%s", "Open()");
  m_params = p;
  m_encoder = encoder;
  m_generated = 0;
  m_min = p.slotsMin;
  m_max = p.slotsMax;
  // Rounded up to even, so 5 becomes 6, to suit the halved chroma planes.
  m_gap = (p.slotGap + 1) & ~1u;
  // A value outside the range, or NaN, falls back to 4:3.
  m_aspect = p.slotAspect > 0.01f && p.slotAspect < 100.0f ? double(p.slotAspect) : 4.0 / 3.0;
  m_keep = p.keepAspect != 0;
  m_log.Print(3, "Slots min: %u", m_min);
  m_log.Print(3, "Slots max: %u", m_max);
  m_log.Print(3, "Slots interval: %u", m_gap);
  m_log.Print(3, "Slots aspect: %f", m_aspect);
  m_log.Print(3, "Keep source aspect: %d", m_keep ? 1 : 0);
  // Zero makes the first Process call give a frame at once.
  m_next = 0;
  m_interval = 1.0 / double(p.frameRate);
  m_open = true;
}

void tVideoMixer::Register(tVideoJitterSink* in, uint32_t type) {
  in->slot = 0;
  in->mediaType = type & 1;
  // A sink that already has an undrawn picture skips the registered stage.
  in->state = in->frameReady ? kCandidate : kRegistered;
  ListOf(in->mediaType, in->state).push_back(in);
  if (in->state == kCandidate) m_log.Print(3, "<V.Mixer> Registered as candidate (type=%u)", in->mediaType);
  else m_log.Print(3, "<V.Mixer> Registered (type=%u)", in->mediaType);
}

void tVideoMixer::Unregister(tVideoJitterSink* in) {
  m_log.Print(3, "<V.Mixer> Unregister input: type=%u, state=%u", in->mediaType, in->state);
  ListOf(in->mediaType, in->state).remove(in);
}

void tVideoMixer::Close() {
  // A second call does nothing, so the destructor may follow an explicit Close.
  if (!m_open) return;
  LogCallScope scope;
  LogCallScope_Begin(&scope, &m_log, 0, "%s", "Close()");
  for (auto& type : m_lists)
    for (tList& l : type) {
      for (tVideoJitterSink* in : l) in->state = in->slot = 0;
      l.clear();
    }
  m_log.Print(0, "Generated frames: %u", m_generated);
  m_open = false;
}

// Registered sinks are decoded as well: that is how they get the first picture that lets Update
// promote them.
int tVideoMixer::DecodeInputs(uint32_t t) {
  for (auto& type : m_lists)
    for (tList& l : type)
      for (tVideoJitterSink* in : l) {
        bool ready = false;
        const int r = in->DecodeUntil(t, &ready);
        if (r) return r;
      }
  return kConvOk;
}

int tVideoMixer::Process(uint32_t t) {
  int r = DecodeInputs(t);
  if (r) return r;
  // m_next is the time in seconds to the next frame, and each call takes off 10 ms. At 25 frames a
  // second one call gives a frame and the next three give none while 0.03, 0.02 and 0.01 remain;
  // the one after is due again. The small tolerance absorbs rounding in these sums.
  while (m_next <= 1e-9) {
    const uint32_t frameTime = t + uint32_t(m_next * 1000.0);
    Update(t);
    UpdateSlots(t);
    Compose(frameTime);
    r = m_encoder->PutVideoFrame(frameTime, m_interval);
    if (r) return r;
    m_next += m_interval;
  }
  m_next -= 0.01;
  return kConvOk;
}

void tVideoMixer::Update(uint32_t t) {
  for (uint32_t type = 0; type < 2; ++type) {
    for (uint32_t state : {kCandidate, kActive}) {
      tList& l = ListOf(type, state);
      for (auto it = l.begin(); it != l.end();) {
        tVideoJitterSink* in = *it;
        // Ten seconds without a picture send a source back to registered. One with an undrawn
        // picture is not timed out.
        if (!in->frameReady && t - in->lastFrameTime > 10000) {
          m_log.Print(3, "<V.MMixer> Release source: type=%u, state=%u", type, in->state);
          it = l.erase(it);
          in->slot = 0;
          in->state = kRegistered;
          ListOf(type, kRegistered).push_back(in);
        } else {
          ++it;
        }
      }
    }
    tList& reg = ListOf(type, kRegistered);
    for (auto it = reg.begin(); it != reg.end();) {
      tVideoJitterSink* in = *it;
      if (in->frameReady) {
        m_log.Print(3, "<V.MMixer> Promote to candidate: type=%u", type);
        it = reg.erase(it);
        in->slot = 0;
        in->state = kCandidate;
        ListOf(type, kCandidate).push_back(in);
      } else {
        ++it;
      }
    }
  }
  // Type 1 takes the whole frame as soon as it has a candidate or an active source. Sources of
  // type 0 keep their lists meanwhile.
  const uint32_t type = (!ListOf(1, kCandidate).empty() || !ListOf(1, kActive).empty()) ? 1 : 0;
  if (type != m_type) m_log.Print(3, "<V.MMixer> Current media type changed: %u -> %u", m_type, type);
  m_type = type;
}

void tVideoMixer::SetActiveCount(uint32_t count) {
  tList& active = ListOf(m_type, kActive);
  tList& cand = ListOf(m_type, kCandidate);
  while (active.size() > count) {
    tVideoJitterSink* in = active.back();
    active.pop_back();
    m_log.Print(3, "<V.MMixer> Deactivate type[%u] from slot[%u]", m_type, in->slot);
    in->state = kCandidate;
    in->slot = 0;
    // Put at the front, so the order survives shrinking and growing: with A, B, C active and a
    // count of 1, C and then B go back, and B is the first to return.
    cand.push_front(in);
  }
  while (active.size() < count && !cand.empty()) {
    tVideoJitterSink* in = cand.front();
    cand.pop_front();
    in->slot = active.empty() ? 0 : active.back()->slot + 1;
    m_log.Print(3, "<V.MMixer> Activate candidate type[%u] on slot[%u]", m_type, in->slot);
    in->state = kActive;
    active.push_back(in);
  }
}

// Closes the gaps that removed sources leave: slots 0, 2, 3 become 0, 1, 2.
void tVideoMixer::RenumberSlots() {
  uint32_t k = 0;
  for (tVideoJitterSink* in : ListOf(m_type, kActive)) {
    if (in->slot != k) m_log.Print(3, "<V.Mixer> move slot from [%u] to [%u]", in->slot, k);
    in->slot = k++;
  }
}

void tVideoMixer::UpdateSlots(uint32_t t) {
  const uint32_t n = uint32_t(ListOf(m_type, kCandidate).size() + ListOf(m_type, kActive).size());
  // One source with a minimum of 4 still gets 4 cells. A maximum of 0 means no limit, and the
  // maximum wins over the minimum.
  uint32_t slots = n > m_min ? n : m_min;
  if (m_max && slots > m_max) slots = m_max;
  SetActiveCount(slots);
  RenumberSlots();
  if (slots == m_slots && (m_layout.columns || !slots)) return;
  // The camera layout does not shrink for 30 s; the shared screen's at once.
  if (slots < m_slots && m_type == 0 && t - m_slotsTime <= 30000) return;
  m_log.Print(3, "Slots count changed %u -> %u", m_slots, slots);
  m_slots = slots;
  // The 30 s run from the last change, up or down: after growing to 5 at 10000, a drop to 4 at
  // 20000 keeps five cells until 40000 has passed.
  m_slotsTime = t;
  const tMixerLayout l = VideoMixer_Layout(slots, m_encoder->Width(), m_encoder->Height(), m_gap, m_aspect);
  if (memcmp(&l, &m_layout, sizeof l) != 0)
    m_log.Print(3, "Change layout: count = (%u x %u); size = (%u x %u)", l.columns, l.rows, l.width, l.height);
  m_layout = l;
}

void tVideoMixer::Compose(uint32_t frameTime) {
  const uint32_t W = m_encoder->Width(), H = m_encoder->Height();
  uint8_t* y = m_encoder->FrameBuffer();
  memset(y, 0, size_t(W) * H);
  // Zero luma with chroma near the middle gives a black background. The chroma planes follow the
  // luma directly in the encoder's buffer.
  memset(y + size_t(W) * H, 127, size_t(W / 2) * (H / 2) * 2);
  _HX_tBRTPConverterPicture out = {};
  out.plane[0] = y;
  out.plane[1] = y + size_t(W) * H;
  out.plane[2] = out.plane[1] + size_t(W / 2) * (H / 2);
  out.pitch[0] = W;
  out.pitch[1] = out.pitch[2] = W / 2;
  out.width = W;
  out.height = H;
  out.frameTime = frameTime;
  tList& active = ListOf(m_type, kActive);
  if (m_params.externalLayout) {
    m_external.count = int32_t(active.size());
    // Cleared for each frame, so the built-in grid is used unless frameBegin marks its rectangles
    // valid this time.
    m_external.valid = 0;
  }
  if (m_params.frameBegin)
    m_params.frameBegin(m_params.context, m_params.externalLayout ? &m_external : nullptr, &out, m_type);
  const bool external = m_params.externalLayout && m_external.valid;
  const tMixerLayout& L = m_layout;
  if (external || (L.columns && L.rows && L.width && L.height)) {
    uint32_t k = 0;
    for (tVideoJitterSink* in : active) {
      const tPicture& src = in->Picture();
      int32_t left, top, width, height;
      if (external) {
        // The index wraps, so a 17th source takes the first rectangle again. Edges are cut to
        // even: 5 to 101 becomes 4 to 100.
        const _HX_tBRTPConverterRect& r = m_external.rects[k % 16];
        left = r.left & ~1;
        top = r.top & ~1;
        width = (r.right & ~1) - left;
        height = (r.bottom & ~1) - top;
      } else {
        const uint32_t p = in->slot, g = m_gap;
        // With two columns in 1280 x 720 and gap 8, slot 3 is column 1 of row 1, at left 644 and
        // top 364.
        left = int32_t(g + (W - g) * (p % L.columns) / L.columns);
        top = int32_t(g + (p / L.columns) * (H - g) / L.rows);
        width = int32_t(L.width);
        height = int32_t(L.height);
        if (m_keep && src.width && src.height) {
          const uint64_t iw = src.width, ih = src.height;
          // Compares the aspects by cross products. A 640 x 480 source in a 628 x 348 cell is the
          // narrower one: it becomes 464 wide and moves right by 82. Differences of up to 4 pixels
          // are left to stretch.
          if (uint64_t(height) * iw < uint64_t(width) * ih) {
            const int32_t sw = int32_t(uint64_t(height) * iw / ih) & ~1;
            if (sw + 4 < width) {
              left += (width - sw) / 2;
              width = sw;
            }
          } else {
            const int32_t sh = int32_t(uint64_t(width) * ih / iw) & ~1;
            if (sh + 4 < height) {
              top += (height - sh) / 2;
              height = sh;
            }
          }
        }
        // Centring can give an odd offset, while the chroma position needs an even one.
        left &= ~1;
        top &= ~1;
        width &= ~1;
        height &= ~1;
      }
      // A rectangle that leaves the frame is not drawn, since the scaler writes straight into the
      // encoder's buffer. The source still gets its perInput call.
      if (src.plane[0] && width > 0 && height > 0 && left >= 0 && top >= 0 && uint32_t(left + width) <= W &&
          uint32_t(top + height) <= H) {
        tPicture dst = {};
        dst.format = 0;
        dst.width = uint32_t(width);
        dst.height = uint32_t(height);
        dst.pitch[0] = W;
        dst.pitch[1] = dst.pitch[2] = W / 2;
        dst.plane[0] = out.plane[0] + size_t(top) * W + left;
        dst.plane[1] = out.plane[1] + size_t(top / 2) * (W / 2) + left / 2;
        dst.plane[2] = out.plane[2] + size_t(top / 2) * (W / 2) + left / 2;
        ColorFormats_ScaleI420(&src, &dst, nullptr);
      }
      if (m_params.perInput) {
        // A copy, so this source's time stamp does not reach frameEnd.
        _HX_tBRTPConverterPicture pic = out;
        pic.captureTs = in->LastBts();
        const _HX_tBRTPConverterRect rect = {left, top, left + width, top + height};
        m_params.perInput(m_params.context, &pic, in->Ssrc(), &rect, m_type);
      }
      in->frameReady = false;
      ++k;
    }
  }
  // The planes are the encoder's own buffer and Process encodes after this, so what the callback
  // draws ends up in the recording.
  if (m_params.frameEnd) m_params.frameEnd(m_params.context, &out, m_type);
  ++m_generated;
}
