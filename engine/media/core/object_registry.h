#pragma once

// Handle objects of the engine (sound players and recorders, renderers,
// cameras, play-video sources) and the registry that names them.

#include <stdint.h>

#include <atomic>

#include "engine/base/system/lock_object.h"

class tObjectRegistry;

class tRegisteredObject {
 public:
  explicit tRegisteredObject(uint64_t type) : m_type(type) {}
  virtual int32_t AddRef() { return m_refs.fetch_add(1) + 1; }
  virtual int32_t Release();
  virtual int32_t GetRefCount() { return m_refs.load(); }
  virtual ~tRegisteredObject() = default;
  // Releases what the object holds; runs once.
  virtual void OnClose() {}
  // The name the enumerations give; empty for objects without one.
  virtual const char* GetObjectName() const { return ""; }

  // Closes once: unregisters, OnClose, drops the registry's reference.
  // True when that destroyed the object.
  static bool Close(tRegisteredObject* object);

  uint64_t GetType() const { return m_type; }
  uint64_t GetHandle() const { return m_handle.load(std::memory_order_relaxed); }
  bool IsClosed() const { return CloseCount.load() != 0; }

  tRegisteredObject(const tRegisteredObject&) = delete;
  tRegisteredObject& operator=(const tRegisteredObject&) = delete;

 private:
  friend class tObjectRegistry;
  uint64_t m_type;
  std::atomic<int32_t> m_refs{0};
  std::atomic<int32_t> CloseCount{0};
  // Written under the registry's lock; read without it too (a log line on
  // another thread, Close's first look before it takes the lock).
  std::atomic<uint64_t> m_handle{0};
  std::atomic<tObjectRegistry*> m_owner{nullptr};
  tRegisteredObject* m_prev = nullptr;
  tRegisteredObject* m_next = nullptr;
};

// A counted reference; empty or holding one object.
class tObjectRef {
 public:
  tObjectRef() = default;
  ~tObjectRef() { Reset(nullptr); }
  void Reset(tRegisteredObject* object);  // takes a new reference
  tRegisteredObject* Get() const { return m_object; }
  template <class T>
  T* As() const { return static_cast<T*>(m_object); }
  explicit operator bool() const { return m_object != nullptr; }
  tObjectRef(const tObjectRef&) = delete;
  tObjectRef& operator=(const tObjectRef&) = delete;

 private:
  tRegisteredObject* m_object = nullptr;
};

class tObjectRegistry {
 public:
  tObjectRegistry() = default;
  ~tObjectRegistry() { ReleaseAll(); }

  // The object's handle; 0 for none or a closed object.
  uint64_t Add(tRegisteredObject* object);
  // mask 0: any type. Handle 0 finds nothing and leaves ref as it was.
  bool Find(uint64_t handle, tObjectRef* ref, uint64_t mask);
  bool Next(tObjectRef* ref, uint64_t mask);
  void ReleaseAll();
  uint64_t GetCount();
  // For tests: the next handle counts on from this one.
  void SetLastHandle(uint64_t handle);

  tObjectRegistry(const tObjectRegistry&) = delete;
  tObjectRegistry& operator=(const tObjectRegistry&) = delete;

 private:
  friend class tRegisteredObject;
  void Unlink(tRegisteredObject* object);  // under the lock

  tCriticalSection m_lock;
  uint64_t LastHandle = 0;
  uint64_t m_count = 0;
  tRegisteredObject* m_first = nullptr;
  tRegisteredObject* m_last = nullptr;
};
