#pragma once

// Base of the layout renderers: a list of render streams, each a sink on
// one video source keeping its latest picture, laid out by the application
// or by the renderer itself and drawn at ticks between the four callbacks.

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/system/lock_object.h"
#include "engine/media/vcodec/colour/video_sink_converter.h"
#include "engine/media/video/render/render_host.h"

class tAdvancedRender;

// The render thread or view link of a derived renderer.
class tiRenderTimer {
 public:
  // Called by Close: stops the thread or unlinks the view and ends by
  // destroying the renderer.
  virtual void Stop() = 0;
  virtual void FrameNotify() = 0;
  virtual bool GetSize(uint32_t* width, uint32_t* height) = 0;
  virtual void Resize() = 0;
  virtual void Schedule(uint32_t delayMs) = 0;
  virtual ~tiRenderTimer() = default;
};

// How a render thread or a view drives its renderer.
class IRenderControl {
 public:
  virtual void Init(tiRenderTimer* timer) = 0;
  virtual void FrameNotify() = 0;
  virtual void Render(uint32_t width, uint32_t height) = 0;
  virtual void ReleaseStreamResources() = 0;
  virtual void Stop() = 0;
  virtual void Destroy() = 0;

 protected:
  virtual ~IRenderControl() = default;
};

class tRenderStream : public tiVideoSink {
 public:
  explicit tRenderStream(tAdvancedRender* render);

  int32_t AddRef() override { return m_refs.fetch_add(1) + 1; }
  int32_t Release() override;
  int32_t GetRefCount() override { return m_refs.load(); }
  void OnFrame(tFrameRef* frame) override;
  void OnSourceEnd() override;
  void SetSource(tVideoSource* source) override { m_source.store(source); }
  tVideoSource* GetSource() override { return m_source.load(); }
  tVideoSource* AsVideoSource() override { return nullptr; }

  virtual bool Init(const tRenderStreamParams* params);
  virtual void OnRelease() {}
  virtual bool Update(uint32_t now, bool* changed, bool* newFrame);
  virtual bool Draw(uint32_t now, _HX_tRect* source, _HX_tRect* destination, tFrameRef* picture) = 0;
  virtual void SetDestRect(const _HX_tRect& rect) { m_params.dest = rect; }
  virtual void SetMargins(const _HX_tRect& margins) { m_params.margins = margins; }
  virtual bool OnNewFrame(uint32_t, bool, bool, tFrameRef*) { return true; }
  virtual void OnHide(uint32_t, tFrameRef*) {}
  virtual void DetachSource();

  const tRenderStreamParams& Params() const { return m_params; }
  bool IsHidden() const { return m_hidden; }
  bool IsReleased();
  void SetReleased(bool released);

 protected:
  ~tRenderStream() override;
  // The picture format streams of this kind draw; null keeps the source's.
  void SetFormatCallback(tVideoSinkConverter::FormatCallback callback) { m_converter.SetFormatCallback(callback); }

 private:
  friend class tAdvancedRender;
  std::atomic<int32_t> m_refs{1};
  tAdvancedRender* m_render;
  std::atomic<tVideoSource*> m_source{nullptr};
  bool m_released = false;
  bool m_hidden = true;
  bool m_newFrame = false;
  tRenderStream* m_prev = nullptr;
  tRenderStream* m_next = nullptr;
  tRenderStreamParams m_params = {};
  _HX_tSize m_shownSize = {0, 0};
  _HX_tRect m_lastSource = {0, 0, 0, 0};
  _HX_tRect m_lastDest = {0, 0, 0, 0};
  tVideoSinkConverter m_converter;
  tCriticalSection m_lock;
  uint32_t m_lastFrameTime = 0;
  tFrameRef m_picture;
};

class tAdvancedRender : public IRenderControl {
 public:
  tAdvancedRender(tiRenderHost* host, const _HXVideoRender_Settings& settings);

  virtual bool GetParams(_HXVideoRender_Params* out);
  virtual bool SetParams(const _HXVideoRender_Params* params);
  virtual bool GetDeviceContext(void** out);
  virtual bool ReleaseDeviceContext() { return true; }
  virtual bool GetStreamsCount(uint32_t* count);
  virtual bool AddStream(const tRenderStreamParams* params);
  virtual bool RemoveStream(void* channel, uint64_t participant);
  virtual bool GetStreams(tRenderStreamParams* array, uint32_t* count);
  virtual bool SetStreams(uint32_t count, const tRenderStreamParams* array);
  virtual bool SetLayout(void* channel, uint32_t layout);
  virtual bool IsLayoutManagerEnabled(bool* out);
  virtual int ChannelNotify(void*) { return 0; }
  virtual bool Invalidate();
  virtual bool SetParticipants(void* channel, const tConfParticipantEntry* entries, uint32_t count);
  virtual bool SetStreamColor(uint64_t key, uint8_t red, uint8_t green, uint8_t blue);
  virtual bool CustomStreamFrame(uint64_t key, const _HX_tImage* image);
  virtual bool Close();
  virtual bool SetHandle(void* handle);
  virtual bool GetStreamsInfo(tRenderStreamInfo* entries, uint32_t* count);
  virtual bool SyncLayout();

  // IRenderControl
  void Init(tiRenderTimer* timer) override;
  void FrameNotify() override {}
  void ReleaseStreamResources() override;
  void Stop() override;

  virtual tRenderStream* CreateStream(const tRenderStreamParams* params) = 0;
  virtual void RemoveAllStreams();
  virtual bool IsRunning();
  virtual void SyncLayoutStreams(bool* changed);
  virtual void PrepareStreams(uint32_t now, bool changed);
  virtual void Draw(uint32_t now);
  virtual uint32_t CollectVisibleStreams(tRenderStream** array, uint32_t capacity);
  virtual void ResetStreamSizes();

  tiRenderHost* Host() const { return m_host; }
  tLog* Log() const { return m_log; }
  void* Handle() const { return m_handle.load(); }
  uint32_t RedrawInterval() const { return m_redrawInterval; }
  uint32_t FrameAge() const { return m_settings.frameAge; }
  // The redraw request every change ends with.
  void RequestRedraw(bool markDirty);
  bool UpdateVideoEngineUse();

 protected:
  ~tAdvancedRender() override;
  // The first steps of every tick: false when stopped or closed; else the
  // dirty flag is taken and the tick time stored.
  bool BeginTick(uint32_t now, bool* dirty);
  void SetDrawingSize(uint32_t width, uint32_t height) { m_drawWidth = width, m_drawHeight = height; }
  const _HXVideoRender_Settings& Settings() const { return m_settings; }
  const _HXVideoRender_Params& DrawParams() const { return m_params; }
  bool MarkInitialised();
  tiRenderTimer* Timer() const { return m_timer; }
  // A timer that links later (its Init runs then); Close goes through it.
  void SetTimer(tiRenderTimer* timer) { m_timer = timer; }
  // The next tick lays the streams out again.
  void MarkDirty();

 public:
  // Runs when the renderer is deleted (which may be after Close returned,
  // on the main thread): what it used until then can go.
  void SetOnDeleted(std::function<void()> deleted) { m_onDeleted = std::move(deleted); }

 protected:

 private:
  tRenderStream* FindStream(void* channel, uint64_t participant);
  tRenderStream* FindOrCreateStream(const tRenderStreamParams& params, tRenderStream* before);
  void Link(tRenderStream* stream, tRenderStream* before);
  void Unlink(tRenderStream* stream);
  // Under the list lock: false (logged in the scope) while not running or
  // under a layout.
  bool MayEdit(tLogCallRecord* scope);
  void BindLocal(tRenderStream* stream, tVideoSource* local);
  // The layout channel as read under the list lock; called without it.
  void ReportRenderSize(void* channel, uint32_t now, uint64_t participant, const _HX_tRect& source,
                        const _HX_tRect& destination);
  // A stream's source and destination rectangles: margins, the aspect kept
  // or not, mirrored.
  static void ComputeRects(const tRenderStreamParams& params, bool keepAspect, _HX_tRect* source, _HX_tRect* destination);
  // Keeps the rectangles drawn, logging each change.
  void StoreRects(tRenderStream* stream, const _HX_tRect& source, const _HX_tRect& destination);
  // The application's image as the stream's next picture.
  bool SetCustomFrame(tRenderStream* stream, const _HX_tImage* image);

  tiRenderHost* m_host;
  tLog* m_log;
  _HXVideoRender_Settings m_settings;
  std::atomic<void*> m_handle{nullptr};  // set after creation, read by every thread's logs
  uint32_t m_layout = 0;
  void* m_layoutChannel = nullptr;
  int32_t m_engineUse = 0;
  void* m_contextWord = nullptr;
  _HXVideoRender_Params m_params = {};
  tCriticalSection m_stateLock;
  // Which params a running draw calls back with: SetParams returns once no
  // draw calls the ones it replaced.
  struct tDrawGate {
    std::mutex lock;
    std::condition_variable done;
    uint64_t generation = 1;  // of m_params, under m_stateLock and lock
    uint64_t drawing = 0;     // the running draw's generation, 0 for none
    std::thread::id drawer;
  };
  const std::shared_ptr<tDrawGate> m_gate = std::make_shared<tDrawGate>();
  std::vector<tConfParticipantEntry> m_entries;
  uint32_t m_drawWidth = 0, m_drawHeight = 0;
  tCriticalSection m_listLock;
  tRenderStream* m_head = nullptr;
  tRenderStream* m_tail = nullptr;
  uint32_t m_count = 0;
  uint32_t m_redrawInterval = 500;
  tiRenderTimer* m_timer = nullptr;
  std::function<void()> m_onDeleted;
  bool m_scheduled = true, m_closed = false, m_stopped = false, m_initialised = false, m_dirty = true;
  uint32_t m_lastTick = 0;
};

// The placement of automatic layout: one destination per entry, in entry
// order; false when nothing can be shown.
struct tLayoutEntry {
  uint32_t participant, width, height, area, reserved;
};
bool GridLayout(uint32_t count, uint32_t width, uint32_t height, const tLayoutEntry* entries, _HX_tRect* rects);
double SnapAspectRatio(double ratio);
