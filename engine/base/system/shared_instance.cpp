#include "engine/base/system/shared_instance.h"

#include <pthread.h>
#include <sched.h>

#include <new>

namespace {

volatile int32_t g_spin = 0;
int32_t g_mutexUsers = 0;  // shared objects that currently need the mutex
pthread_mutex_t* g_initMutex = nullptr;

void AcquireSpin() {
  unsigned tries = 0;
  for (;;) {
    if (__atomic_fetch_add(&g_spin, 1, __ATOMIC_ACQUIRE) == 0) return;
    __atomic_fetch_sub(&g_spin, 1, __ATOMIC_RELAXED);
    if (++tries % 64 == 0) sched_yield();
  }
}

void ReleaseSpin() {
  if (__atomic_fetch_sub(&g_spin, 1, __ATOMIC_RELEASE) != 1) sched_yield();
}

// Called owning the spin flag by the first user of an object.
void LockInitMutexForNewObject() {
  if (g_mutexUsers++ == 0) {
    g_initMutex = new pthread_mutex_t;
    pthread_mutex_init(g_initMutex, nullptr);
  }
  pthread_mutex_lock(g_initMutex);
}

}  // namespace

int SharedInstance_AddRef(volatile int32_t* counter) {
  if (!counter) return 0;
  AcquireSpin();
  if (__atomic_fetch_add(counter, 1, __ATOMIC_SEQ_CST) != 0) {
    ReleaseSpin();
    return 0;
  }
  LockInitMutexForNewObject();
  return 1;  // still owning the spin flag until SharedInstance_Unlock
}

int SharedInstance_Release(volatile int32_t* counter) {
  if (!counter) return 0;
  AcquireSpin();
  if (__atomic_fetch_sub(counter, 1, __ATOMIC_SEQ_CST) != 1) {
    ReleaseSpin();
    return 0;
  }
  pthread_mutex_lock(g_initMutex);  // exists: this object still counts
  return 1;
}

void SharedInstance_Unlock(volatile int32_t* counter) {
  pthread_mutex_unlock(g_initMutex);
  if (counter && __atomic_load_n(counter, __ATOMIC_SEQ_CST) == 0 && --g_mutexUsers == 0) {
    pthread_mutex_destroy(g_initMutex);
    delete g_initMutex;
    g_initMutex = nullptr;
  }
  ReleaseSpin();
}
