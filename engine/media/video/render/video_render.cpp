/*
 * Frames come in on the source's thread, are converted to a format the consumer takes, and are
 * handed to a second thread that calls the application back or draws through a window control.
 * Each Open makes a tRun with its own record, thread and stop flag, so an ending run works on its
 * own data while the next one starts. OnFrame fills the run's one pending slot and ThreadProc
 * empties it into Draw. CloseSink sets stop and, unless called on that thread, joins it before
 * CloseKind.
 */
#include "engine/media/video/render/video_render.h"

#include "engine/media/video/render/gl_render.h"

#include <new>

#include "engine/base/system/outside_locks.h"
#include "engine/base/system/system_layer.h"
#include "engine/media/core/hx_image.h"
#include "engine/media/vcodec/colour/picture_scalers.h"
#include "engine/media/video/render/gl_render.h"

namespace {

enum { kError = 1, kDetail = 3 };
// 0x12 is kWindowScale | kWindowCentre; the mask 0x1f covers the five flags below kWindowLayer.
// Open uses both when a record has no mask, which also discards the caller's flags.
enum : uint32_t { kDefaultFlags = 0x12, kDefaultMask = 0x1f };

struct tScope {
  tLog* log;
  tLogCallRecord* record;
  ~tScope() {
    if (record) log->CallEnd(record);
  }
};

uint32_t PlanePitch(int32_t format, uint32_t width, uint32_t plane) {
  return ColorFormats_GetPlanePitch(format, width, plane, 4);
}

}  // namespace

tVideoRender* tVideoRender::Create(tLog* log, tElapsedTimer* clock, tPictureQueue* pool,
                                   const _HXVideo_tRenderParams* params) {
  if (!params) return nullptr;
  if (params->kind == kCallback) return new (std::nothrow) tCallbackVideoRender(log, clock, pool);
  if (params->kind == kWindow) return new (std::nothrow) tWindowVideoRender(log, clock, pool);
  return nullptr;
}

tVideoRender::tVideoRender(uint32_t kind, tLog* log, tElapsedTimer* clock, tPictureQueue* pool)
    : m_log(log), m_pool(pool), m_kind(kind), m_clock(clock) {}

tVideoRender::~tVideoRender() = default;

// fetch_sub returns the count before the subtraction, so only one caller sees 0 and deletes. The
// thread of an open sink holds a reference too, so dropping the owner's does not end it: Close has
// to come first.
int32_t tVideoRender::Release() {
  const int32_t left = m_refs.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

bool tVideoRender::IsOpen() {
  tAutoLock hold(m_lock);
  return m_opened;
}

int tVideoRender::Open(const tVideoRenderOpen* record) {
  tScope scope{m_log, m_log->CallBegin(kDetail, "Render[%p].Open(type=%d; channel=%p; part=%u)",
                                       static_cast<void*>(this), record ? int(record->params.kind) : 0,
                                       record ? record->channel : nullptr, record ? record->participant : 0)};
  Close();
  if (!record || !record->source) return 3;
  auto run = std::make_shared<tRun>();
  tVideoRenderOpen& copy = run->record;
  copy = *record;
  if (!copy.params.flagsMask) copy.params.flags = kDefaultFlags, copy.params.flagsMask = kDefaultMask;
  // A kind that fails has left nothing in the run to undo. After this point each failure must call
  // LeaveKind and CloseKind.
  if (const int r = OpenKind(run.get())) return r;
  if (copy.source->AddSink(this, 1, false) != 0) {
    LeaveKind();
    CloseKind(run.get());
    return 1;
  }
  {
    // Opened before the thread runs so that the first frames count. The
    // thread holds a reference: a callback may outlive the owner's.
    tAutoLock hold(m_lock);
    run->previous = m_closed.lock();
    // Taken for the thread, which gives it back after ThreadProc; the catch below does so when no
    // thread could be started.
    AddRef();
    try {
      run->thread = std::thread([this, run] {
        ThreadProc(this, run.get());
        Release();
      });
      m_opened = true;
      m_record = copy;
      m_run = run;
      return 0;
    } catch (...) {
      Release();
    }
  }
  copy.source->RemoveSink(this, 1);
  LeaveKind();
  CloseKind(run.get());
  return 1;
}

void tVideoRender::Close() { CloseSink(true); }

// A source that ends walks its sink list, so the sink leaves the list at
// its next Close or Open instead.
void tVideoRender::CloseSink(bool detach) {
  tVideoSource* source = nullptr;
  std::shared_ptr<tRun> run;
  bool wasOpen;
  {
    // What the rest needs is taken out under the lock, so of two closers only one gets the run.
    tAutoLock hold(m_lock);
    wasOpen = m_opened;
    m_opened = false;
    run.swap(m_run);
    if (run) m_closed = run;
    if (wasOpen && detach) {
      source = m_record.source;
    } else if (wasOpen) {
      // Remembered for a later detaching call, which finds the sink no longer open and does
      // nothing but RemoveSink.
      m_undetached = m_record.source;
    } else if (detach) {
      source = m_undetached;
      m_undetached = nullptr;
    }
    m_format = kPictureNoFormat;
    m_width = m_height = 0;
  }
  if (!wasOpen) {
    if (source) source->RemoveSink(this, 1);
    return;
  }
  tScope scope{m_log, m_log->CallBegin(kDetail, "Render[%p].Close()", static_cast<void*>(this))};
  tFrameRef dropped;
  {
    std::lock_guard<std::mutex> hold(run->wakeLock);
    run->stop = true;
    dropped = run->pending;
    run->pending.Reset(nullptr);
  }
  run->wake.notify_all();
  if (source) source->RemoveSink(this, 1);
  LeaveKind();
  // finish may run after this function has returned, when the thread's own reference is gone; this
  // one keeps the sink alive through CloseKind.
  AddRef();
  auto finish = [this, run] {
    // A thread cannot join itself. When a callback closes its own sink, the detached loop sees
    // stop once the callback returns.
    if (run->thread.get_id() == std::this_thread::get_id())
      run->thread.detach();
    else if (run->thread.joinable())
      run->thread.join();
    CloseKind(run.get());
    Release();
  };
  // The application's callback may be waiting for the caller's lock; a
  // window's drawing calls nobody.
  if (m_kind == kCallback)
    RunOutsideLocks(finish);
  else
    finish();
}

int tVideoRender::GetParams(_HXVideo_tRenderParams* out) {
  tAutoLock hold(m_lock);
  *out = m_record.params;
  // Without a fixed width both sides come from the last frame, say 640 x 360, or are 0 when
  // closed. A height set alone is replaced too.
  if (!out->width) {
    out->width = m_width;
    out->height = m_height;
  }
  return 0;
}

bool tVideoRender::GetVideoSize(uint32_t* width, uint32_t* height) {
  tAutoLock hold(m_lock);
  const _HXVideo_tRenderParams& p = m_record.params;
  if (p.width && p.height && !(p.flags & p.flagsMask & kWindowScaleResize)) {
    *width = p.width, *height = p.height;
  } else {
    *width = *height = 0xffff;
  }
  return true;
}

// m_converter and m_converterSet are used here without a lock, so calls must not overlap. A frame
// that cannot be converted is dropped.
void tVideoRender::OnFrame(tFrameRef* frame) {
  if (!frame || !*frame || !IsOpen()) return;
  const tPicture* src = (*frame)->GetPicture();
  const int32_t f = ChooseFormat(src->format);
  tFrameRef picture;
  if (f == src->format) {
    picture = *frame;
  } else {
    if (!m_pool->Obtain(f, src->width, src->height, src->captureTime, src->timestamp, &picture)) return;
    const tImageConverter::Format& from = m_converter.SourceFormat();
    const tImageConverter::Format& to = m_converter.DestinationFormat();
    if (!m_converterSet || to.format != f || from.format != src->format || from.height != src->height ||
        from.width != src->width) {
      tPictureFormat out = {f, src->width, src->height, {PlanePitch(f, src->width, 0), PlanePitch(f, src->width, 1),
                                                         PlanePitch(f, src->width, 2)}};
      // Cleared first, so that after a failed Setup the next frame tries again even if the formats
      // match.
      m_converterSet = false;
      if (const int r = m_converter.Setup(src, &out, false, 5, true)) {
        m_log->Print(kError, "Render[%p]: Video converter init error=%d (f=%d -> %d; w=%u; h=%u)",
                     static_cast<void*>(this), r, src->format, f, src->width, src->height);
        return;
      }
      m_converterSet = true;
    }
    if (!m_converter.ConvertTo(src, picture->GetPicture())) return;
  }
  std::shared_ptr<tRun> run;
  {
    tAutoLock hold(m_lock);
    if (!m_run) return;
    run = m_run;
    const tPicture* p = picture->GetPicture();
    m_format = p->format, m_width = p->width, m_height = p->height;
  }
  {
    std::lock_guard<std::mutex> hold(run->wakeLock);
    // Close may come between the two locks; once it has emptied the slot, nothing may enter it
    // again.
    if (run->stop) return;
    // Replaces a frame still waiting: if three arrive during one Draw, only the third is drawn
    // next.
    run->pending = picture;
  }
  run->wake.notify_all();
}

// Touches nothing of the sink's owner: it may end after the owner is gone.
void tVideoRender::ThreadProc(tVideoRender* self, tRun* run) {
  Thread_SetNameFmt("HX:VR");
  // Moving previous out lets the older run go after the wait, so closed runs do not pile up in a
  // chain. Open has already closed that run, so its loop is due to end.
  if (std::shared_ptr<tRun> before = std::move(run->previous)) {
    std::unique_lock<std::mutex> hold(before->wakeLock);
    before->wake.wait(hold, [&] { return before->ended; });
  }
  // Marks the end on every return below. The flag is set under wakeLock so that a successor cannot
  // miss the wake-up between its check and its sleep.
  struct tEnd {
    tRun* run;
    ~tEnd() {
      {
        std::lock_guard<std::mutex> hold(run->wakeLock);
        run->ended = true;
      }
      run->wake.notify_all();
    }
  } end{run};
  for (;;) {
    tFrameRef frame;
    {
      std::unique_lock<std::mutex> hold(run->wakeLock);
      run->wake.wait(hold, [run] { return run->stop || run->pending; });
      if (run->stop) return;
      // Emptying the slot lets Draw run without wakeLock, so OnFrame can store the next frame
      // meanwhile.
      frame = run->pending;
      run->pending.Reset(nullptr);
    }
    if (frame->GetPicture()->width && frame->GetPicture()->height) self->Draw(*run, &frame);
  }
}

// ---------------------------------------------------------------- callback kind

void CallbackRenderCrop(uint32_t w, uint32_t h, uint32_t W, uint32_t H, uint32_t out[4]) {
  out[0] = 0, out[1] = 0, out[2] = w, out[3] = h;
  // Compares the aspects by cross-multiplying in 64 bits, without rounding or overflow. For 1280 x
  // 720 shown at 640 x 480, wH is 614400 and Wh is 460800: the source is too wide, so the width
  // becomes 460800 / 480 = 960 and x is 160.
  const uint64_t wH = uint64_t(w) * H, Wh = uint64_t(W) * h;
  if (wH < Wh) {
    // Adding 1 and clearing the low bit rounds odd up to even: 361 gives 362, 360 stays.
    out[3] = uint32_t((wH / W + 1) & ~uint64_t(1));
    if (out[3] > h) out[3] = h & ~1u;
    out[1] = (h - out[3]) / 2;
  } else if (Wh < wH) {
    out[2] = uint32_t((Wh / H + 1) & ~uint64_t(1));
    if (out[2] > w) out[2] = w & ~1u;
    out[0] = (w - out[2]) / 2;
  }
}

// The close callback runs when the last reference goes, not at each Close, with the values of the
// last successful Open. A sink never opened calls nothing.
tCallbackVideoRender::~tCallbackVideoRender() {
  if (m_record.params.closeCallback)
    m_record.params.closeCallback(m_record.params.target, m_record.channel, m_record.participant);
}

// Reads the run's record, not m_record, which a new Open may overwrite while this run's last
// callback is still going.
void tCallbackVideoRender::Draw(const tRun& run, tFrameRef* frame) {
  const _HXVideo_tRenderParams& p = run.record.params;
  void* channel = run.record.channel;
  const uint32_t participant = run.record.participant;
  if (!p.frameCallback) return;
  // Remains the choice when the pool has no picture to scale into: the callback then gets the
  // frame unscaled.
  tFrameRef shown = *frame;
  const tPicture* src = (*frame)->GetPicture();
  if (p.width && p.height && (p.width != src->width || p.height != src->height)) {
    tFrameRef scaled;
    if (m_pool->Obtain(src->format, p.width, p.height, src->captureTime, src->timestamp, &scaled)) {
      uint32_t crop[4];
      CallbackRenderCrop(src->width, src->height, p.width, p.height, crop);
      const uint32_t bpp = src->format == 8 ? 4 : 3;
      tPicture* dst = scaled->GetPicture();
      ColorFormats_tPackedView from = {crop[2], crop[3], bpp, src->pitch[0],
                                       src->plane[0] + size_t(crop[1]) * src->pitch[0] + size_t(crop[0]) * bpp};
      ColorFormats_tPackedView to = {dst->width, dst->height, bpp, dst->pitch[0], dst->plane[0]};
      ColorFormats_ScalePacked(&to, &from);
      shown = scaled;
    }
  }
  const tPicture* pic = shown->GetPicture();
  if (pic->format != 5 && pic->format != 8) return;
  _HX_tImage image;
  if (ColorFormats_PictureToHXImage(pic, &image)) p.frameCallback(p.target, &image, channel, participant);
}

// ---------------------------------------------------------------- window kind

int tWindowVideoRender::OpenKind(tRun* run) {
  const tVideoRenderOpen* record = &run->record;
  if (!record->params.target) return 3;
  tiWindowControl* control = nullptr;
  if (record->params.flags & kWindowLayer) {
    auto* renderer = new CARenderer(m_log, &record->params);
    control = tCocoaCAControl::Create(m_log, renderer, static_cast<ca::tLayer*>(record->params.target));
    // A linked control destroys its renderer itself; without a control that is left to this
    // function.
    if (!control) renderer->Destroy();
  } else if (ak::GLViewMaker()->Available()) {
    auto* renderer = new GLRenderer(m_log, &record->params);
    auto* gl = tCocoaGLControl::Create(m_log, renderer, uintptr_t(record->params.target));
    if (gl)
      gl->Prepare();
    else
      renderer->Destroy();
    control = gl;
  } else {
    m_log->Print(kError, "Render[%p]: no OpenGL view renderer in this process", static_cast<void*>(this));
  }
  if (!control) return 1;
  // The run keeps the control until its thread is done; m_control only tells GetVideoSize which
  // one is current.
  run->control = control;
  std::lock_guard<std::mutex> hold(m_controlLock);
  m_control = control;
  return 0;
}

void tWindowVideoRender::LeaveKind() {
  std::lock_guard<std::mutex> hold(m_controlLock);
  m_control = nullptr;
}

void tWindowVideoRender::CloseKind(tRun* run) {
  if (run->control) run->control->Unprepare();
  run->control = nullptr;
}

// Formats 5 to 8 and 12 reach the control unconverted; for the others OnFrame converts to the
// value returned here, such as 12 for 13.
int32_t tWindowVideoRender::ChooseFormat(int32_t f) {
  if (f >= 20) return 6;
  switch (f) {
    case 0: case 1: case 2: case 13: case 19: return 12;
    case 5: case 6: case 7: case 8: case 12: return f;
    default: return 6;
  }
}

void tWindowVideoRender::Draw(const tRun& run, tFrameRef* frame) {
  std::lock_guard<std::mutex> hold(m_controlLock);
  run.control->FrameNotify(frame);
}

bool tWindowVideoRender::GetVideoSize(uint32_t* width, uint32_t* height) {
  // GetParams takes m_lock inside this lock, so code that holds m_lock must not take
  // m_controlLock.
  std::lock_guard<std::mutex> hold(m_controlLock);
  if (!m_control) return false;
  _HXVideo_tRenderParams p;
  GetParams(&p);
  if (p.flags & p.flagsMask & kWindowScaleResize) {
    *width = *height = 0xffff;
    return true;
  }
  return m_control->GetSize(width, height);
}
