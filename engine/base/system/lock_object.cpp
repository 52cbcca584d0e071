/*
 * Each method forwards to the system layer's critical section, whose recursive mutex lets the
 * owning thread lock again if it unlocks equally often.
 */
#include "engine/base/system/lock_object.h"

tCriticalSection::tCriticalSection() : m_handle(CriticalSection_Create()) {}

tCriticalSection::~tCriticalSection() { CriticalSection_Destroy(m_handle); }

int tCriticalSection::Lock() { return CriticalSection_Lock(m_handle); }

int tCriticalSection::TryLock() { return CriticalSection_TryLock(m_handle); }

int tCriticalSection::Unlock() { return CriticalSection_Unlock(m_handle); }
