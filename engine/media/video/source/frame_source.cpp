/*
 * Keeps callbacks in a linked list and calls them in the order they were added, on the thread that
 * delivers the frame. The lock is held through a whole delivery, so an add or remove from another
 * thread waits until the last callback has returned.
 */
#include "engine/media/video/source/frame_source.h"

#include <new>

// Takes no lock, so no other thread may still be using the object.
tFrameSource::~tFrameSource() {
  for (tNode* n = m_head; n;) {
    tNode* next = n->next;
    delete n;
    n = next;
  }
}

bool tFrameSource::AddCallback(tCallback callback, void* context) {
  if (!callback) return false;
  tNode* n = new (std::nothrow) tNode{nullptr, nullptr, callback, context};
  if (!n) return false;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  n->prev = m_tail;
  if (m_tail)
    m_tail->next = n;
  else
    m_head = n;
  m_tail = n;
  return true;
}

bool tFrameSource::RemoveCallback(tCallback callback, void* context) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (tNode* n = m_head; n; n = n->next) {
    // Callback and context together identify an entry; of duplicates only the earliest goes, so
    // each add needs its own remove.
    if (n->callback != callback || n->context != context) continue;
    if (n->prev)
      n->prev->next = n->next;
    else
      m_head = n->next;
    if (n->next)
      n->next->prev = n->prev;
    else
      m_tail = n->prev;
    delete n;
    return true;
  }
  return false;
}

void tFrameSource::DeliverFrame(tFrameRecordHead* record) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_head || !record) return;
  record->sourceId = m_sourceId;
  for (tNode* n = m_head; n; n = n->next) {
    // All callbacks get the same record, so the context is valid only during the call.
    record->context = n->context;
    n->callback(record);
  }
}

bool tFrameSource::HasCallbacks() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_head && m_tail;
}
