/*
 * Keeps counted objects on a linked list and names each by a nonzero handle. The list holds one
 * reference to each object, taken in Add and dropped by Close or ReleaseAll after the object is
 * unlinked. Links, handle and owner change under m_lock. CloseCount admits one caller to OnClose,
 * be it Close or the last Release.
 */
#include "engine/media/core/object_registry.h"

int32_t tRegisteredObject::Release() {
  int32_t left = m_refs.fetch_sub(1) - 1;
  if (left == 0) {
    // An object that was never closed gets its OnClose here, while virtual calls still reach the
    // derived class.
    if (CloseCount.fetch_add(1) == 0) OnClose();
    delete this;
  }
  return left;
}

bool tRegisteredObject::Close(tRegisteredObject* object) {
  if (!object || object->CloseCount.fetch_add(1) != 0) return false;
  bool registered = false;
  if (tObjectRegistry* owner = object->m_owner) {
    tAutoLock hold(owner->m_lock);
    if (object->m_owner == owner) {
      owner->Unlink(object);
      registered = true;
    }
  }
  object->OnClose();
  if (registered) return object->Release() == 0;
  return false;
}

void tObjectRef::Reset(tRegisteredObject* object) {
  // The new reference comes before the old one goes, so resetting to the object already held
  // cannot destroy it.
  if (object) object->AddRef();
  tRegisteredObject* old = m_object;
  m_object = object;
  if (old) old->Release();
}

void tObjectRegistry::Unlink(tRegisteredObject* object) {
  if (object->m_prev)
    object->m_prev->m_next = object->m_next;
  else
    m_first = object->m_next;
  if (object->m_next)
    object->m_next->m_prev = object->m_prev;
  else
    m_last = object->m_prev;
  object->m_prev = object->m_next = nullptr;
  object->m_owner = nullptr;
  object->m_handle = 0;
  --m_count;
}

uint64_t tObjectRegistry::Add(tRegisteredObject* object) {
  if (!object) return 0;
  tAutoLock hold(m_lock);
  if (object->CloseCount.load() != 0) return 0;
  if (object->m_owner) return object->m_handle;
  uint64_t candidate = LastHandle;
  for (;;) {
    // Handle 0 means none, so counting wraps from the highest value to 1; handles still in use are
    // passed over.
    if (++candidate == 0) candidate = 1;
    bool taken = false;
    for (tRegisteredObject* o = m_first; o; o = o->m_next)
      if (o->m_handle == candidate) {
        taken = true;
        break;
      }
    if (!taken) break;
  }
  LastHandle = candidate;
  object->m_prev = m_last;
  object->m_next = nullptr;
  if (m_last)
    m_last->m_next = object;
  else
    m_first = object;
  m_last = object;
  object->m_handle = candidate;
  object->m_owner = this;
  ++m_count;
  object->AddRef();
  return candidate;
}

bool tObjectRegistry::Find(uint64_t handle, tObjectRef* ref, uint64_t mask) {
  if (!ref || handle == 0) return false;
  // Done before the lock, as it may destroy the old object.
  ref->Reset(nullptr);
  tAutoLock hold(m_lock);
  for (tRegisteredObject* o = m_first; o; o = o->m_next) {
    if (o->m_handle != handle) continue;
    if (mask && !(o->m_type & mask)) return false;
    ref->Reset(o);
    return true;
  }
  return false;
}

bool tObjectRegistry::Next(tObjectRef* ref, uint64_t mask) {
  if (!ref) return false;
  tRegisteredObject* found = nullptr;
  {
    tAutoLock hold(m_lock);
    tRegisteredObject* at = ref->Get();
    // An object that has left the registry has no place to go on from, so the walk starts over.
    at = (at && at->m_owner == this) ? at->m_next : m_first;
    for (; at; at = at->m_next)
      if (!mask || (at->m_type & mask)) {
        found = at;
        break;
      }
    // Holds the object between leaving the lock and ref taking its own reference.
    if (found) found->AddRef();
  }
  ref->Reset(found);
  if (found) found->Release();
  return found != nullptr;
}

void tObjectRegistry::ReleaseAll() {
  for (;;) {
    tRegisteredObject* object;
    {
      tAutoLock hold(m_lock);
      object = m_last;
      if (!object) return;
      Unlink(object);
    }
    // Outside the lock, since the last reference runs OnClose and the destructor.
    object->Release();
  }
}

uint64_t tObjectRegistry::GetCount() {
  tAutoLock hold(m_lock);
  return m_count;
}

void tObjectRegistry::SetLastHandle(uint64_t handle) {
  tAutoLock hold(m_lock);
  LastHandle = handle;
}
