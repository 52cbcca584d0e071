/*
 * Draws several video streams into one output. Sources hand frames to each stream's converter and
 * ask for a redraw, which the timer turns into a tick. The tick's steps are BeginTick, then
 * PrepareStreams, which drops released streams, takes new pictures and lays them out, then Draw.
 * m_listLock guards the stream list and the streams' parameters, and m_stateLock the flags, draw
 * parameters and schedule. m_stateLock may be taken while m_listLock is held, so never take them
 * the other way round. The draw gate, locked innermost, tells SetParams and Close whether a draw
 * is running.
 */
#include "engine/media/video/render/advanced_render.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <set>

#include "engine/base/system/outside_locks.h"
#include "engine/media/core/hx_image.h"

namespace {

enum { kError = 1, kDetail = 3 };

void* P(uint64_t v) { return reinterpret_cast<void*>(uintptr_t(v)); }

int32_t Width(const _HX_tRect& r) { return r.right - r.left; }
int32_t Height(const _HX_tRect& r) { return r.bottom - r.top; }
// Compares raw bytes, so the rectangle type must stay free of padding.
bool SameRect(const _HX_tRect& a, const _HX_tRect& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Closes a log call scope when it ends.
class tScope {
 public:
  tScope(tLog* log, tLogCallRecord* record) : m_log(log), m_record(record) {}
  ~tScope() {
    // A null record means no call was opened, so there is none to end.
    if (m_record) m_log->CallEnd(m_record);
  }
  tLogCallRecord* get() const { return m_record; }

 private:
  tLog* m_log;
  tLogCallRecord* m_record;
};

// Margins are in source pixels. A positive one crops the source; a negative one moves the
// destination edge inwards by the scaled amount. With a 640 wide source on a 320 wide destination
// sx is 0.5: left = 16 starts the source at 16, left = -16 moves dst->left 8 to the right. Both
// rectangles must have positive sizes, as ComputeRects checks.
void ApplyMargins(const _HX_tRect& m, _HX_tRect* src, _HX_tRect* dst) {
  const double sx = double(Width(*dst)) / Width(*src), sy = double(Height(*dst)) / Height(*src);
  _HX_tRect s = *src, d = *dst;
  if (m.left >= 0) s.left += m.left; else d.left -= int32_t(m.left * sx);
  if (m.right >= 0) s.right -= m.right; else d.right += int32_t(m.right * sx);
  if (m.top >= 0) s.top += m.top; else d.top -= int32_t(m.top * sy);
  if (m.bottom >= 0) s.bottom -= m.bottom; else d.bottom += int32_t(m.bottom * sy);
  // Each axis of each rectangle is taken over only if something is left of it; margins that would
  // eat the whole width leave the old left and right.
  if (s.right > s.left) src->left = s.left, src->right = s.right;
  if (s.bottom > s.top) src->top = s.top, src->bottom = s.bottom;
  if (d.right > d.left) dst->left = d.left, dst->right = d.right;
  if (d.bottom > d.top) dst->top = d.top, dst->bottom = d.bottom;
}

// Shrinks the destination around its centre to the source's height to width ratio. A 640x480
// source (0.75) in a 400x400 destination (1.0) gives h = 300 and moves top down by 50; in 800x300
// it gives w = 400 and moves left by 200.
void KeepAspect(const _HX_tRect& src, _HX_tRect* dst) {
  const double sr = double(Height(src)) / Width(src), dr = double(Height(*dst)) / Width(*dst);
  if (dr > sr) {
    const int32_t h = int32_t(sr * Width(*dst));
    dst->top += (Height(*dst) - h) / 2;
    dst->bottom = dst->top + h;
  } else {
    const int32_t w = int32_t(Height(*dst) / sr);
    dst->left += (Width(*dst) - w) / 2;
    dst->right = dst->left + w;
  }
}

// The order matters only when lo is greater than hi: the bound applied last then wins.
void Clamp(int32_t* v, int32_t lo, int32_t hi, bool lowFirst) {
  if (lowFirst) {
    *v = std::max(*v, lo);
    *v = std::min(*v, hi);
  } else {
    *v = std::min(*v, hi);
    *v = std::max(*v, lo);
  }
}

// Source left and right are not swapped: a mirrored stream has left > right, and putting them in
// order would lose the mirroring.
void ClipRects(_HX_tRect* src, _HX_tRect* dst, const _HX_tRect& srcBounds, const _HX_tRect& dstBounds) {
  if (src->top > src->bottom) std::swap(src->top, src->bottom);
  if (dst->left > dst->right) std::swap(dst->left, dst->right);
  if (dst->top > dst->bottom) std::swap(dst->top, dst->bottom);
  for (auto pair : {std::make_pair(src, &srcBounds), std::make_pair(dst, &dstBounds)}) {
    _HX_tRect* r = pair.first;
    const _HX_tRect& b = *pair.second;
    Clamp(&r->left, b.left, b.right, true);
    Clamp(&r->top, b.top, b.bottom, true);
    Clamp(&r->right, b.left, b.right, false);
    Clamp(&r->bottom, b.top, b.bottom, false);
    // Rounds each edge down to an even number, so 101 becomes 100. It comes after the clamping, so
    // an odd bound is rounded too.
    for (int32_t* v : {&r->left, &r->top, &r->right, &r->bottom}) *v &= ~int32_t(1);
  }
}

}  // namespace

// ---------------------------------------------------------------- streams

tRenderStream::tRenderStream(tAdvancedRender* render)
    : m_render(render), m_converter(render->Host()->GetPicturePool()) {}

tRenderStream::~tRenderStream() = default;

// The last reference gives up the picture and the converter's frame, then deletes the stream. The
// count is returned from a local, since no member may be touched after that.
int32_t tRenderStream::Release() {
  const int32_t left = m_refs.fetch_sub(1) - 1;
  if (left == 0) {
    m_picture.Reset(nullptr);
    m_converter.ReleaseSink();
    m_render->Log()->Print(kDetail, "Render[%p].Stream[%p:%p]: release", m_render->Handle(), m_params.channel,
                           P(m_params.participant));
    delete this;
  }
  return left;
}

// The flag has a lock of its own because OnSourceEnd sets it without holding the renderer's list
// lock.
bool tRenderStream::IsReleased() {
  tAutoLock hold(m_lock);
  return m_released;
}

void tRenderStream::SetReleased(bool released) {
  tAutoLock hold(m_lock);
  m_released = released;
}

// Picks the source from the key: a participant with a channel needs a video channel, participant 0
// with a channel takes that channel's source 0, and no channel with participant 0 means the local
// video.
bool tRenderStream::Init(const tRenderStreamParams* params) {
  SetReleased(false);
  m_params = *params;
  // The size comes from the pictures, not from the caller. Zero makes the first picture count as a
  // size change, which brings the stream into the layout.
  m_params.frameSize = {0, 0};
  tiRenderHost* host = m_render->Host();
  tLog* log = m_render->Log();
  void* h = m_render->Handle();
  void* channel = m_params.channel;
  void* who = P(m_params.participant);
  tVideoSource* source = nullptr;
  if (m_params.participant && !channel) return true;  // fed by CustomStreamFrame only
  if (m_params.participant) {
    const uint32_t kind = host->GetChannelKind(channel);
    if (kind == kRenderChannelUnknown) {
      log->Print(kError, "Render[%p].Stream[%p:%p].Init: invalid channel", h, channel, who);
      return false;
    }
    if (kind != kRenderChannelVideo) {
      log->Print(kError, "Render[%p].Stream[%p:%p].Init: not video channel", h, channel, who);
      return false;
    }
    source = host->GetChannelSource(channel, m_params.participant);
  } else {
    source = channel ? host->GetChannelSource(channel, 0) : host->GetLocalSource();
  }
  if (!source) {
    log->Print(kError, "Render[%p].Stream[%p:%p].Init: can't get frame source", h, channel, who);
    return false;
  }
  if (source->AddSink(this, 1, true) != 0)
    log->Print(kError, "Render[%p].Stream[%p:%p].Init: can't register frame source callback", h, channel, who);
  else
    log->Print(kDetail, "Render[%p].Stream[%p:%p]: init", h, channel, who);
  return true;
}

// Kept by reference: a source never writes a frame it handed out again, and
// a lent one copies itself when a sink keeps it.
void tRenderStream::OnFrame(tFrameRef* frame) {
  // The frame is only parked in the converter here; the next Update turns it into the picture that
  // is drawn.
  if (!frame || !*frame) return;
  if (!m_converter.SetSink(*frame)) return;
  // A new frame alone does not mark the layout dirty; Update finds out itself whether the size
  // changed.
  m_render->RequestRedraw(false);
}

// Only marks the stream. Unlinking and detaching wait for PrepareStreams, so the list is not
// touched from inside the source's callback.
void tRenderStream::OnSourceEnd() {
  SetReleased(true);
  m_render->RequestRedraw(true);
}

void tRenderStream::DetachSource() {
  // Streams fed by CustomStreamFrame may have no source to leave.
  if (tVideoSource* s = m_source.load()) s->RemoveSink(this, 1);
}

// Takes a waiting frame, or hides a stream that has gone quiet. *changed is only ever set, never
// cleared, so the caller can gather it over all streams in one variable.
bool tRenderStream::Update(uint32_t now, bool* changed, bool* newFrame) {
  m_newFrame = m_converter.newFrame.load();
  *newFrame = m_newFrame;
  void* h = m_render->Handle();
  if (m_newFrame) {
    // On failure the size, the frame time and the hidden state stay as they were.
    if (!m_converter.PushFrame(&m_picture)) return false;
    const tPicture* pic = m_picture->GetPicture();
    bool sizeChanged = false;
    if (pic->width != m_params.frameSize.width || pic->height != m_params.frameSize.height) {
      m_params.frameSize = {pic->width, pic->height};
      *changed = sizeChanged = true;
    }
    // Starts the hiding age anew; Draw also reports the age of the picture from this time.
    m_lastFrameTime = now;
    if (m_hidden) {
      m_hidden = false;
      *changed = true;
      m_render->Log()->Print(kDetail, "Render[%p].Stream[%p:%p]: show stream", h, m_params.channel,
                             P(m_params.participant));
    }
    return OnNewFrame(now, *changed, sizeChanged, &m_picture);
  }
  // An age of 0 turns hiding off. The unsigned difference stays right when the millisecond clock
  // wraps: now = 5 and a last frame at 0xFFFFFFF0 give 21.
  const uint32_t age = m_render->FrameAge();
  // The local video and pushed pictures are never hidden by age.
  if (!m_hidden && m_params.channel && m_params.participant && age != 0 && uint32_t(now - m_lastFrameTime) > age) {
    m_hidden = true;
    *changed = true;
    // Called while the picture is still held; it is dropped only afterwards.
    OnHide(now, &m_picture);
    m_picture.Reset(nullptr);
    // A zero size keeps the stream out of the grid and makes the next frame a size change again.
    m_params.frameSize = {0, 0};
    m_render->Log()->Print(kDetail, "Render[%p].Stream[%p:%p]: hide stream", h, m_params.channel,
                           P(m_params.participant));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- renderer

tAdvancedRender::tAdvancedRender(tiRenderHost* host, const _HXVideoRender_Settings& settings)
    : m_host(host), m_log(host->GetLog()), m_settings(settings) {
  const float fr = settings.maxFrameRate;
  // Milliseconds between redraws, kept within 20 to 500: 30 fps gives 33, 100 fps gives 10 and is
  // raised to 20. Rates below 1, zero included, take 500 without dividing.
  m_redrawInterval = fr < 1.0f ? 500 : std::min(500u, std::max(20u, uint32_t(1000.0f / fr)));
  m_lastTick = host->GetClock()->GetElapsedMs();
  m_log->Print(kDetail, "Renderer[%p]: create with settings: min fr=%.1f, max fr=%.1f, frame age=%u, mode=0x%X, "
               "win handle=0x%X", static_cast<void*>(this), double(settings.minFrameRate),
               double(settings.maxFrameRate), settings.frameAge, settings.mode,
               unsigned(uintptr_t(settings.window)));
}

tAdvancedRender::~tAdvancedRender() {
  if (m_onDeleted) m_onDeleted();
}

bool tAdvancedRender::GetParams(_HXVideoRender_Params* out) {
  if (!out) return false;
  tAutoLock hold(m_stateLock);
  *out = m_params;
  return true;
}

// Besides storing the parameters, waits for a draw that still uses the old ones, so that their
// callbacks are no longer running once the wait is over.
bool tAdvancedRender::SetParams(const _HXVideoRender_Params* params) {
  if (!params) return false;
  // A reference of its own keeps the gate alive for the wait, even if the renderer goes away
  // meanwhile.
  const std::shared_ptr<tDrawGate> gate = m_gate;
  uint64_t set;
  bool running;
  {
    tAutoLock hold(m_stateLock);
    m_params = *params;
    std::lock_guard<std::mutex> g(gate->lock);
    // Raised under the same state lock as the copy of the parameters, so a generation number
    // stands for exactly one set of them in Draw.
    set = ++gate->generation;
    // A draw callback that sets them goes on with the old ones.
    running = gate->drawing && gate->drawer != std::this_thread::get_id();
  }
  // The draw may be in a callback that waits for the caller's lock.
  if (running)
    RunOutsideLocks([gate, set] {
      std::unique_lock<std::mutex> g(gate->lock);
      // drawing is 0 when idle, otherwise the generation the draw began with. If a draw began at 4
      // and this call made 5, the wait ends at 0 or at a later draw with 5 or more.
      gate->done.wait(g, [&] { return !gate->drawing || gate->drawing >= set; });
    });
  RequestRedraw(false);
  return true;
}

// Succeeds with a null context, so callers must look at the pointer as well as the result.
bool tAdvancedRender::GetDeviceContext(void** out) {
  if (!out) return false;
  *out = nullptr;
  return true;
}

// Streams marked as released still count until the next PrepareStreams unlinks them.
bool tAdvancedRender::GetStreamsCount(uint32_t* count) {
  if (!count) return false;
  tAutoLock hold(m_listLock);
  *count = m_count;
  return true;
}

// The caller holds m_listLock, which guards m_layout. While a layout is set, the layout decides
// the streams and edits from outside are refused.
bool tAdvancedRender::MayEdit(tLogCallRecord* scope) {
  if (!IsRunning()) return false;
  if (m_layout) {
    (void)scope;
    m_log->Print(kError, "Error. Custom layout not allowed");
    return false;
  }
  return true;
}

// Needs m_listLock. Released streams that are still linked are found too, which lets
// FindOrCreateStream take them back.
tRenderStream* tAdvancedRender::FindStream(void* channel, uint64_t participant) {
  for (tRenderStream* s = m_head; s; s = s->m_next)
    if (s->m_params.channel == channel && s->m_params.participant == participant) return s;
  return nullptr;
}

// Inserts in front of before, or at the tail when it is null. The stream must not be in the list
// already.
void tAdvancedRender::Link(tRenderStream* s, tRenderStream* before) {
  s->m_next = before;
  s->m_prev = before ? before->m_prev : m_tail;
  if (s->m_prev)
    s->m_prev->m_next = s;
  else
    m_head = s;
  if (before)
    before->m_prev = s;
  else
    m_tail = s;
  ++m_count;
}

void tAdvancedRender::Unlink(tRenderStream* s) {
  if (s->m_prev)
    s->m_prev->m_next = s->m_next;
  else
    m_head = s->m_next;
  if (s->m_next)
    s->m_next->m_prev = s->m_prev;
  else
    m_tail = s->m_prev;
  // The links are cleared, so a loop that unlinks must read m_next beforehand.
  s->m_prev = s->m_next = nullptr;
  --m_count;
}

// Reuses a stream with the same key, with its source and picture, and moves it in front of before;
// only an unknown key creates one. Needs m_listLock.
tRenderStream* tAdvancedRender::FindOrCreateStream(const tRenderStreamParams& params, tRenderStream* before) {
  if (tRenderStream* s = FindStream(params.channel, params.participant)) {
    if (s->IsReleased()) {
      s->SetReleased(false);
      m_log->Print(kDetail, "Render[%p].Stream[%p:%p]: unrelease", m_handle.load(), params.channel, P(params.participant));
    }
    // The frame size belongs to the picture already held, so it outlives the new parameters.
    const _HX_tSize frame = s->m_params.frameSize;
    s->m_params = params;
    s->m_params.frameSize = frame;
    // Already in place. s == before must not go on: linking a stream in front of itself would make
    // it its own neighbour and break the list.
    if (s == before || s->m_next == before) return s;
    Unlink(s);
    Link(s, before);
    return s;
  }
  tRenderStream* s = CreateStream(&params);
  if (s) Link(s, before);  // the creation's reference is the list's
  return s;
}

bool tAdvancedRender::AddStream(const tRenderStreamParams* params) {
  if (!params) {
    m_log->Print(kError, "Render[%p].Stream[?:?].Add fail (null params)", m_handle.load());
    return false;
  }
  tScope scope(m_log, m_log->CallBegin(kDetail, "Render[%p].Stream[%p:%p].Add", m_handle.load(), params->channel,
                                       P(params->participant)));
  bool ok;
  {
    tAutoLock hold(m_listLock);
    if (!MayEdit(scope.get())) return false;
    // A null position puts the stream at the tail, also when it was already in the list.
    ok = FindOrCreateStream(*params, nullptr) != nullptr;
  }
  RequestRedraw(true);
  return ok;
}

bool tAdvancedRender::RemoveStream(void* channel, uint64_t participant) {
  tScope scope(m_log, m_log->CallBegin(kDetail, "Render[%p].Stream[%p:%p].Remove", m_handle.load(), channel, P(participant)));
  {
    tAutoLock hold(m_listLock);
    if (!MayEdit(scope.get())) return false;
    tRenderStream* s = FindStream(channel, participant);
    if (!s) return false;
    // Only a mark: the tick unlinks and detaches the stream, and adding the same key before then
    // revives it.
    s->SetReleased(true);
  }
  RequestRedraw(true);
  return true;
}

// A null array asks for the number of entries to allow for. Otherwise *count is the room on entry
// and the number written on return, which can be lower because released streams are skipped.
bool tAdvancedRender::GetStreams(tRenderStreamParams* array, uint32_t* count) {
  if (!count) return false;
  tAutoLock hold(m_listLock);
  if (!array) {
    *count = m_count;
    return true;
  }
  // Zero means room for all, so the array must then hold m_count entries. With 5 streams, 3 gives
  // a room of 3, while 0 or 8 gives 5.
  const uint32_t room = *count == 0 || *count >= m_count ? m_count : *count;
  uint32_t n = 0;
  for (tRenderStream* s = m_head; s && n < room; s = s->m_next)
    if (!s->IsReleased()) array[n++] = s->m_params;
  *count = n;
  return true;
}

bool tAdvancedRender::GetStreamsInfo(tRenderStreamInfo* entries, uint32_t* count) {
  if (!count) return false;
  tAutoLock hold(m_listLock);
  if (!entries) {
    *count = m_count;
    return true;
  }
  const uint32_t room = *count == 0 || *count >= m_count ? m_count : *count;
  uint32_t n = 0;
  for (tRenderStream* s = m_head; s && n < room; s = s->m_next) {
    if (s->IsReleased()) continue;
    tRenderStreamInfo& e = entries[n++];
    e.channel = s->m_params.channel;
    e.participant = s->m_params.participant;
    // The size settled in the last draw, if there was one; before that, the destination
    // rectangle's size.
    if (s->m_shownSize.width && s->m_shownSize.height) {
      e.width = s->m_shownSize.width, e.height = s->m_shownSize.height;
    } else {
      e.width = uint32_t(Width(s->m_params.dest)), e.height = uint32_t(Height(s->m_params.dest));
    }
  }
  *count = n;
  return true;
}

// Makes the list follow the array in content and order, keeping streams that appear in both.
bool tAdvancedRender::SetStreams(uint32_t count, const tRenderStreamParams* array) {
  if (count > 0 && !array) return false;
  tScope scope(m_log, m_log->CallBegin(kDetail, "Render[%p].SetStreams", m_handle.load()));
  uint32_t failed = 0;
  {
    tAutoLock hold(m_listLock);
    if (!MayEdit(scope.get())) return false;
    // Everything before the cursor is already in its final order. With the list A B C and the
    // array C A, C moves in front of A and the cursor is A; A is in place and the cursor becomes
    // B; B is then left over and marked.
    tRenderStream* cursor = m_head;
    for (uint32_t i = 0; i < count; ++i) {
      m_log->Print(kDetail, "Stream[%p:%p].Add", array[i].channel, P(array[i].participant));
      if (tRenderStream* s = FindOrCreateStream(array[i], cursor))
        cursor = s->m_next;
      else
        ++failed;
    }
    for (tRenderStream* s = cursor; s; s = s->m_next) {
      m_log->Print(kDetail, "Stream[%p:%p].MarkForRelease", s->m_params.channel, P(s->m_params.participant));
      s->SetReleased(true);
    }
  }
  RequestRedraw(true);
  return failed == 0;
}

// SetLayout calls this with m_listLock held, so it relies on that lock being recursive.
void tAdvancedRender::ResetStreamSizes() {
  tAutoLock hold(m_listLock);
  for (tRenderStream* s = m_head; s; s = s->m_next) {
    s->m_params.requestedSize = {0, 0};
    s->m_shownSize = {0, 0};
  }
}

bool tAdvancedRender::SetLayout(void* channel, uint32_t layout) {
  tScope scope(m_log, m_log->CallBegin(kDetail, "Render[%p].SetLayout[%p], layout = %x", m_handle.load(), channel, layout));
  {
    tAutoLock hold(m_listLock);
    // Setting the same layout again causes no redraw.
    if (layout == m_layout && channel == m_layoutChannel) return true;
    m_layout = layout;
    m_layoutChannel = channel;
    // The layout assigns the rectangles from now on, so sizes from earlier callers are forgotten.
    if (layout) ResetStreamSizes();
  }
  RequestRedraw(true);
  return true;
}

bool tAdvancedRender::IsLayoutManagerEnabled(bool* out) {
  if (!out) return false;
  tAutoLock hold(m_listLock);
  *out = m_layout != 0;
  return true;
}

bool tAdvancedRender::Invalidate() {
  RequestRedraw(true);
  return true;
}

// Entries are kept only for the layout's channel, but a redraw is requested in either case.
bool tAdvancedRender::SetParticipants(void* channel, const tConfParticipantEntry* entries, uint32_t count) {
  void* layoutChannel;
  {
    tAutoLock hold(m_listLock);
    layoutChannel = m_layoutChannel;
  }
  if (channel == layoutChannel) {
    std::vector<tConfParticipantEntry> copy(entries, entries + (entries ? count : 0));
    // Declared after copy, so the lock is released before the old entries, swapped into copy, are
    // freed.
    tAutoLock hold(m_stateLock);
    m_entries.swap(copy);
  }
  RequestRedraw(true);
  return true;
}

// Pushes a picture into the stream with a null channel and this key, creating it on first use.
bool tAdvancedRender::CustomStreamFrame(uint64_t key, const _HX_tImage* image) {
  if (!image || !image->size.width || !image->size.height || !image->planes[0]) return false;
  tScope scope(m_log, m_log->CallBegin(kDetail, "Render[%p].CustomStreamFrame", m_handle.load()));
  bool created = false;
  {
    tAutoLock hold(m_listLock);
    if (!MayEdit(scope.get())) return false;
    tRenderStream* s = FindStream(nullptr, key);
    if (!s) {
      tRenderStreamParams params = {};
      params.participant = key;
      params.drawOrder = key ? 1 : 0;
      s = CreateStream(&params);
      if (!s) return false;
      // Key 0 goes to the head and the others to the tail. Its drawOrder of 0 is sorted behind
      // their 1, so it is drawn after them.
      Link(s, key ? nullptr : m_head);
      created = true;
      m_log->Print(kDetail, "Stream[%p:%p].Add (%p)", nullptr, P(key), static_cast<void*>(s));
    }
    if (!SetCustomFrame(s, image)) return false;
  }
  // Only a new stream needs a new layout; a changed picture size is noticed by Update.
  RequestRedraw(created);
  return true;
}

// Copies the image into a pool frame, so the caller may reuse its pixels on return.
bool tAdvancedRender::SetCustomFrame(tRenderStream* s, const _HX_tImage* image) {
  tPictureFormat format;
  tFrameRef frame;
  if (!ColorFormats_PictureFormatFromHXImage(image, &format) ||
      !m_host->GetPicturePool()->Obtain(format.format, format.width, format.height, image->timeMs, image->timestamp,
                                        &frame))
    return false;
  // Only a view of the caller's planes for the copy; it owns nothing.
  tPicture in = {};
  static_cast<tPictureFormat&>(in) = format;
  for (int i = 0; i < 3; ++i) in.plane[i] = image->planes[i];
  return ColorFormats_CopyPicture(frame->GetPicture(), &in) && s->m_converter.SetSink(frame);
}

// Fills a 4x4 picture, three bytes per pixel, so a row takes 12 bytes and the last pixel bytes 45
// to 47. The stack buffer is enough because SetCustomFrame copies it.
bool tAdvancedRender::SetStreamColor(uint64_t key, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t pixels[4 * 12];
  for (int i = 0; i < 16; ++i) pixels[3 * i] = red, pixels[3 * i + 1] = green, pixels[3 * i + 2] = blue;
  _HX_tImage image = {};
  image.format = 1;
  image.size = {4, 4};
  image.planes[0] = pixels;
  image.pitches[0] = 12;
  return CustomStreamFrame(key, &image);
}

bool tAdvancedRender::SetHandle(void* handle) {
  m_handle.store(handle);
  // Draw passes the address of this word to the callbacks as their context.
  m_contextWord = handle;
  return true;
}

bool tAdvancedRender::SyncLayout() {
  bool changed = false;
  SyncLayoutStreams(&changed);
  return changed;
}

// Until a timer is set, RequestRedraw can only remember the dirty mark, and Close destroys the
// renderer directly.
void tAdvancedRender::Init(tiRenderTimer* timer) {
  m_timer = timer;
  m_log->Print(kDetail, "Render[%p].Init: control=%p", m_handle.load(), static_cast<void*>(timer));
}

void tAdvancedRender::ReleaseStreamResources() {
  tAutoLock hold(m_listLock);
  for (tRenderStream* s = m_head; s; s = s->m_next) s->OnRelease();
}

// Refuses further edits, ticks and draws but, unlike Close, neither waits nor takes anything down.
void tAdvancedRender::Stop() {
  tAutoLock hold(m_stateLock);
  m_stopped = true;
}

bool tAdvancedRender::IsRunning() {
  tAutoLock hold(m_stateLock);
  return !m_stopped && !m_closed;
}

// No draw starts once closed; the wait for a running one (its callbacks
// may wait for the caller's lock) comes once the caller has given it back.
// Closed from its own draw callback, the renderer is taken down by a thread
// of its own once that draw is over.
bool tAdvancedRender::Close() {
  bool fromDraw;
  {
    tAutoLock hold(m_stateLock);
    if (m_closed) return false;
    // Set under the lock Draw holds when it enters the gate: a draw either sees the flag and
    // returns, or is already visible in the gate.
    m_closed = true;
    std::lock_guard<std::mutex> g(m_gate->lock);
    fromDraw = m_gate->drawing && m_gate->drawer == std::this_thread::get_id();
  }
  // With a timer the take-down is left to the timer's Stop; without one the renderer destroys
  // itself.
  auto down = [this] {
    if (m_timer)
      m_timer->Stop();
    else
      Destroy();
  };
  if (fromDraw) {
    try {
      std::thread(down).detach();
      return true;
    } catch (...) {
      m_log->Print(kError, "Render[%p]: closed from its draw callback and no thread to take it down", Handle());
      return true;
    }
  }
  RunOutsideLocks(down);
  return true;
}

// Takes the whole list away under the lock, then walks it unlocked, so sources are not called with
// m_listLock held.
void tAdvancedRender::RemoveAllStreams() {
  tRenderStream* head;
  {
    tAutoLock hold(m_listLock);
    head = m_head;
    m_head = m_tail = nullptr;
    m_count = 0;
  }
  while (head) {
    // Read first, because Release may delete the stream.
    tRenderStream* next = head->m_next;
    head->m_prev = head->m_next = nullptr;
    head->DetachSource();
    head->Release();
    head = next;
  }
  // With the list empty this stops the video engine if it was started for the renderer.
  UpdateVideoEngineUse();
}

// Joins requests so that ticks keep to the redraw interval.
void tAdvancedRender::RequestRedraw(bool markDirty) {
  const uint32_t now = m_host->GetClock()->GetElapsedMs();
  tAutoLock hold(m_stateLock);
  if (m_stopped || m_closed) return;
  if (markDirty) m_dirty = true;
  // The dirty mark stays set for the first tick once there is a timer.
  if (!m_timer) return;
  const uint32_t elapsed = now - m_lastTick;
  uint32_t delay = 0;
  // With an interval of 33 and 10 ms since the last tick, the first request schedules 23 ms and
  // later ones return, as one is pending. Once the interval has passed, the tick is scheduled with
  // no delay.
  if (!(m_redrawInterval < elapsed)) {
    if (m_scheduled) return;
    delay = m_redrawInterval - elapsed;
  }
  m_scheduled = true;
  m_timer->Schedule(delay);
}

bool tAdvancedRender::BeginTick(uint32_t now, bool* dirty) {
  tAutoLock hold(m_stateLock);
  if (m_stopped || m_closed) return false;
  // Cleared at the start of the tick, so a request made while it runs schedules another one and
  // its dirty mark is not lost.
  m_scheduled = false;
  *dirty = m_dirty;
  m_dirty = false;
  m_lastTick = now;
  return true;
}

void tAdvancedRender::MarkDirty() {
  tAutoLock hold(m_stateLock);
  m_dirty = true;
}

bool tAdvancedRender::MarkInitialised() {
  tAutoLock hold(m_stateLock);
  const bool first = !m_initialised;
  m_initialised = true;
  return first;
}

// Runs the engine while the list holds a stream with participant 0. m_engineUse is 0 for unused, 1
// for in use and -1 for a failed start.
bool tAdvancedRender::UpdateVideoEngineUse() {
  bool inUse = false;
  {
    tAutoLock hold(m_listLock);
    for (tRenderStream* s = m_head; s && !inUse; s = s->m_next) inUse = s->m_params.participant == 0;
  }
  bool start = false, stop = false;
  {
    tAutoLock hold(m_stateLock);
    if (inUse) {
      // A failed start is not tried again until no such stream is left, which sets the state back
      // to 0.
      if (m_engineUse == -1) return false;
      if (m_engineUse == 0) m_engineUse = 1, start = true;
    } else {
      // Stops only what was started: after a failed start the state is cleared without a stop.
      stop = m_engineUse == 1;
      m_engineUse = 0;
    }
  }
  if (start) {
    const int r = m_host->StartVideoEngine();
    if (r != 0) {
      {
        tAutoLock hold(m_stateLock);
        // The start ran unlocked, so the state may have gone back to 0 meanwhile; that must not be
        // overwritten.
        if (m_engineUse == 1) m_engineUse = -1;
      }
      m_log->Print(kError, "Renderer[%p]: video engine start failed, error=%d", static_cast<void*>(this), r);
      return false;
    }
    m_log->Print(kDetail, "Renderer[%p]: video engine started", static_cast<void*>(this));
  } else if (stop) {
    m_host->StopVideoEngine();
    m_log->Print(kDetail, "Renderer[%p]: video engine stopped", static_cast<void*>(this));
  }
  return true;
}

// The part of the tick before drawing: unlinks released streams, takes new frames and, if anything
// changed under a layout, assigns the grid's rectangles.
void tAdvancedRender::PrepareStreams(uint32_t now, bool changed) {
  SyncLayoutStreams(&changed);
  std::vector<tRenderStream*> released;
  {
    tAutoLock hold(m_listLock);
    std::vector<tLayoutEntry> entries(m_count + 1);
    uint32_t visible = 0;
    for (tRenderStream* s = m_head; s;) {
      // Saved first, since Unlink clears the stream's links.
      tRenderStream* next = s->m_next;
      if (s->IsReleased()) {
        Unlink(s);
        released.push_back(s);
      } else {
        bool newFrame = false;
        s->Update(now, &changed, &newFrame);
        if (!s->m_hidden) {
          const _HX_tSize f = s->m_params.frameSize;
          // A stream without a picture has area 0; visible does not move on, so the next stream
          // overwrites its entry.
          entries[visible] = {uint32_t(s->m_params.participant), f.width, f.height, f.width * f.height, 0};
          if (entries[visible].area) ++visible;
        }
      }
      s = next;
    }
    if (changed && m_layout) {
      std::vector<_HX_tRect> rects(visible + 1);
      if (GridLayout(visible, m_drawWidth, m_drawHeight, entries.data(), rects.data())) {
        // k advances under the same test that filled entries, so rects[k] goes to the stream of
        // entry k. The two tests must stay alike; all other streams get an empty rectangle.
        uint32_t k = 0;
        for (tRenderStream* s = m_head; s; s = s->m_next) {
          // Bit 14 of the layout mirrors participant 0: 0x4000 gives 1, 0x3FFF gives 0.
          if (s->m_params.participant == 0) s->m_params.mirror = (m_layout >> 14) & 1;
          const _HX_tSize f = s->m_params.frameSize;
          if (!s->m_hidden && f.width * f.height != 0 && k < visible)
            s->SetDestRect(rects[k++]);
          else
            s->SetDestRect({0, 0, 0, 0});
          s->SetMargins({0, 0, 0, 0});
        }
      }
    }
  }
  // Done after the list is unlocked, because detaching calls into the source. Release gives up the
  // list's reference and comes last.
  for (tRenderStream* s : released) {
    s->OnRelease();
    s->DetachSource();
    s->Release();
  }
}

// Needs m_listLock, and the pointers are good only while it is held.
uint32_t tAdvancedRender::CollectVisibleStreams(tRenderStream** array, uint32_t capacity) {
  uint32_t n = 0;
  for (tRenderStream* s = m_head; s && n < capacity; s = s->m_next)
    if (!s->m_hidden) array[n++] = s;
  // Highest drawOrder first, so the lowest is drawn last and lies on top. Equal orders may trade
  // places: 1a, 1b, 2 becomes 2, 1b, 1a.
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t best = i;
    for (uint32_t j = i + 1; j < n; ++j)
      if (array[j]->m_params.drawOrder > array[best]->m_params.drawOrder) best = j;
    std::swap(array[i], array[best]);
  }
  return n;
}

void tAdvancedRender::Draw(uint32_t now) {
  _HXVideoRender_Params params;
  tDrawGate* gate = m_gate.get();
  {
    tAutoLock hold(m_stateLock);
    if (m_stopped || m_closed) return;
    // A copy, so the callbacks run without m_stateLock and one set of them serves the whole draw.
    params = m_params;
    std::lock_guard<std::mutex> g(gate->lock);
    gate->drawing = gate->generation;
    gate->drawer = std::this_thread::get_id();
  }
  // Leaves the gate on every way out, after the afterDraw callback, and wakes those waiting in
  // SetParams.
  struct tDrawn {
    tDrawGate* gate;
    ~tDrawn() {
      {
        std::lock_guard<std::mutex> g(gate->lock);
        gate->drawing = 0;
      }
      gate->done.notify_all();
    }
  } drawn{gate};
  const _HX_tRect frame = {0, 0, int32_t(m_drawWidth), int32_t(m_drawHeight)};
  void* context = &m_contextWord;
  if (params.beforeDraw) params.beforeDraw(params.user, m_handle.load(), context, &frame);
  // Changed sizes go to the channel once the list is unlocked: the channel
  // gives its participants to the renderers under its conference lock, and
  // the size report takes that lock.
  struct tSizeReport {
    void* channel;
    uint64_t participant;
    _HX_tRect src, dst;
  };
  std::vector<tSizeReport> reports;
  {
    tAutoLock hold(m_listLock);
    std::vector<tRenderStream*> streams(m_count + 1);
    const uint32_t n = CollectVisibleStreams(streams.data(), m_count);
    for (uint32_t i = 0; i < n; ++i) {
      tRenderStream* s = streams[i];
      tRenderStreamParams& p = s->m_params;
      const uint32_t age = now - s->m_lastFrameTime;
      _HX_tRect src, dst;
      ComputeRects(p, m_settings.flag != 0, &src, &dst);
      _HX_tSize size = p.requestedSize;
      // The callback may change the rectangles and the size through its pointers, which is why
      // clipping comes after it. Under a layout it is not asked.
      if (m_layout == 0 && params.beforeDrawFrame)
        params.beforeDrawFrame(params.user, m_handle.load(), context, p.channel, p.participant, &frame, &dst, &src, &size,
                               age);
      s->m_shownSize = size;
      ClipRects(&src, &dst, {0, 0, int32_t(p.frameSize.width), int32_t(p.frameSize.height)}, frame);
      s->Draw(now, &src, &dst, &s->m_picture);
      // Must come before StoreRects overwrites the last rectangles. Only sizes count, so a stream
      // that merely moved is not reported; abs is needed because a mirrored source has a negative
      // width.
      if (abs(Width(src)) != abs(Width(s->m_lastSource)) || abs(Height(src)) != abs(Height(s->m_lastSource)) ||
          abs(Width(dst)) != abs(Width(s->m_lastDest)) || abs(Height(dst)) != abs(Height(s->m_lastDest)))
        reports.push_back({m_layoutChannel, p.participant, src, dst});
      StoreRects(s, src, dst);
      if (params.drawFrame) params.drawFrame(params.user, m_handle.load(), context, p.channel, p.participant, &frame, &dst, age);
    }
  }
  for (const tSizeReport& r : reports) ReportRenderSize(r.channel, now, r.participant, r.src, r.dst);
  if (params.afterDraw) params.afterDraw(params.user, m_handle.load(), context, &frame);
}

// Works out what part of the picture goes where, before the callback and the clipping.
void tAdvancedRender::ComputeRects(const tRenderStreamParams& p, bool keepAspect, _HX_tRect* source,
                                   _HX_tRect* destination) {
  _HX_tRect src = {0, 0, int32_t(p.frameSize.width), int32_t(p.frameSize.height)}, dst = p.dest;
  // Margins and aspect divide by these sizes, so empty rectangles pass through unchanged.
  if (Width(src) > 0 && Height(src) > 0 && Width(dst) > 0 && Height(dst) > 0) {
    if (p.margins.left || p.margins.top || p.margins.right || p.margins.bottom) ApplyMargins(p.margins, &src, &dst);
    if (keepAspect) KeepAspect(src, &dst);
  }
  // Last, since the steps above need positive widths. In a 640 wide picture, 16..600 becomes
  // 624..40; left > right is what marks the mirroring.
  if (p.mirror) {
    src.left = int32_t(p.frameSize.width) - src.left;
    src.right = int32_t(p.frameSize.width) - src.right;
  }
  *source = src, *destination = dst;
}

// Remembers the rectangles and logs only a change, position included, so steady drawing does not
// fill the log.
void tAdvancedRender::StoreRects(tRenderStream* s, const _HX_tRect& src, const _HX_tRect& dst) {
  const tRenderStreamParams& p = s->m_params;
  if (!SameRect(src, s->m_lastSource)) {
    s->m_lastSource = src;
    m_log->Print(kDetail, "Render[%p].Stream[%p:%p]: Set new source rect=(%d,%d,%d,%d)", m_handle.load(), p.channel,
                 P(p.participant), src.left, src.top, src.right, src.bottom);
  }
  if (!SameRect(dst, s->m_lastDest)) {
    s->m_lastDest = dst;
    m_log->Print(kDetail, "Render[%p].Stream[%p:%p]: Set new dest rect=(%d,%d,%d,%d)", m_handle.load(), p.channel,
                 P(p.participant), dst.left, dst.top, dst.right, dst.bottom);
  }
}

void tAdvancedRender::ReportRenderSize(void* channel, uint32_t now, uint64_t participant, const _HX_tRect& src,
                                       const _HX_tRect& dst) {
  // The channel is the layout's; without one there is nobody to tell.
  if (!channel) return;
  m_host->ReportRenderSize(channel, participant, {uint32_t(abs(Width(src))), uint32_t(abs(Height(src)))},
                           {uint32_t(abs(Width(dst))), uint32_t(abs(Height(dst)))}, now);
}
