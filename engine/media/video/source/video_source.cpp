/*
 * Passes frames down from a source to its sinks, and user counts up from a sink to the source it
 * hangs on. AddSink raises the counts before it links the sink, while RemoveSink unlinks first and
 * lowers them afterwards. A registration holds two references, one on the sink and one on the
 * source, and RemoveSink gives both back. tCaptureSource turns count changes into calls to its
 * owner.
 */
#include "engine/media/video/source/video_source.h"

#include <new>

#include "engine/media/core/hx_image.h"
#include "engine/media/video/source/frame_source.h"

tVideoSource::~tVideoSource() {
  for (tNode* n = m_head; n;) {
    tNode* next = n->next;
    n->sink->Release();
    delete n;
    n = next;
  }
}

int32_t tVideoSource::Release() {
  // The result comes from the atomic subtraction itself, so just one caller sees zero; after the
  // delete only this local is read.
  const int32_t left = m_refs.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

int tVideoSource::AddSink(tiVideoSink* sink, int32_t users, bool force) {
  if (!sink) return 3;
  int32_t n = users;
  // A sink that is itself a source brings its own users along: users = 1 and 2 counted in the sink
  // make 3.
  if (tVideoSource* s = sink->AsVideoSource()) n += s->GetUsers();
  int r = 0;
  if (n != 0) {
    r = AddUsers(true, n, force);
    if (r != 0 && !force) return r;
  }
  sink->SetSource(this);
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (tNode* at = m_head; at; at = at->next)
    if (at->sink == sink) return r;
  tNode* node = new (std::nothrow) tNode{sink, m_tail, nullptr};
  if (!node) return 1;
  sink->AddRef();
  if (m_tail)
    m_tail->next = node;
  else
    m_head = node;
  m_tail = node;
  ++m_count;
  AddRef();
  return r;
}

void tVideoSource::RemoveSink(tiVideoSink* sink, int32_t users) {
  tNode* found = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (tNode* at = m_head; at && !found; at = at->next)
      if (at->sink == sink) found = at;
    if (!found) return;
    if (found->prev)
      found->prev->next = found->next;
    else
      m_head = found->next;
    if (found->next)
      found->next->prev = found->prev;
    else
      m_tail = found->prev;
    --m_count;
  }
  sink->SetSource(nullptr);
  int32_t n = users;
  if (tVideoSource* s = sink->AsVideoSource()) n += s->GetUsers();
  if (n != 0) AddUsers(false, n, true);
  sink->Release();
  delete found;
  // Stays last and outside the locked block, because it may delete this object and its mutex.
  Release();
}

int tVideoSource::AddUsersBase(bool add, int32_t count, bool force) {
  int r = 0;
  if (tVideoSource* up = m_upstream.load()) {
    r = up->AddUsers(add, count, force);
    // The upstream is asked first, so a refusal without force leaves the count here unchanged.
    if (r != 0 && !force) return r;
  }
  if (add)
    m_users.fetch_add(count);
  else
    m_users.fetch_sub(count);
  return r;
}

int tVideoSource::AddUsers(bool add, int32_t count, bool force) {
  return AddUsersBase(add, count, force);
}

void tVideoSource::DeliverFrame(tFrameRef* frame) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (tNode* at = m_head; at; at = at->next) at->sink->OnFrame(frame);
}

void tVideoSource::EndSource() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (tNode* at = m_head; at; at = at->next) at->sink->OnSourceEnd();
}

uint64_t tVideoSource::GetSinkCount() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_count;
}

int tCaptureSource::AddUsers(bool add, int32_t count, bool force) {
  const int32_t users = GetUsers();
  const int32_t d = add ? count : -count;
  int r = 0;
  // Each add that leaves a nonzero total asks the owner to activate, even if users were there
  // before. A remove switches off only when it brings a positive count to exactly zero: 2 less 1
  // keeps the device on, 2 less 2 stops it.
  if (add && users + d != 0) {
    r = m_owner ? m_owner->SetSourceActive(m_handle, true) : 0;
    if (r != 0 && !force) return r;
  } else if (!add && users > 0 && users + d == 0) {
    if (m_owner) m_owner->SetSourceActive(m_handle, false);
  }
  AddUsersBase(add, count, force);
  return r;
}

namespace {

// The application's capture callback record.
struct tCaptureCallbackRecord {
  tFrameRecordHead head;
  uint64_t camera;
  uint64_t zero;
  _HX_tImage image;
};

}  // namespace

void tCaptureSource::DeliverFrame(tFrameRef* frame) {
  // The picture is converted only when a callback is waiting for it; the sinks get the frame even
  // if the conversion fails.
  if (m_callbacks && frame && *frame && m_callbacks->HasCallbacks()) {
    tCaptureCallbackRecord record = {};
    record.camera = m_handle;
    if (ColorFormats_PictureToHXImage((*frame)->GetPicture(), &record.image))
      m_callbacks->DeliverFrame(&record.head);
  }
  tVideoSource::DeliverFrame(frame);
}
