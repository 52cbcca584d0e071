#pragma once

// Waitable events of the signalling side's system layer, as liblinkcore.so
// exports them. Results: non-zero for success, 0 for failure; waits answer
// 0 on time-out, 1 for a signalled object, 65 for an object destroyed while
// waited for and -1 on failure.

#include "engine/base/export.h"

namespace KDL_NorvanSystem {
class t_xsynch_object;
}

// A waitable object: an event or a thread.
typedef KDL_NorvanSystem::t_xsynch_object* KDL_HANDLE;

enum : int {
    KDL_WAIT_TIMEOUT = 0,
    KDL_WAIT_OBJECT_0 = 1,
    KDL_WAIT_ABANDONED_0 = 65,
    KDL_WAIT_FAILED = -1,
    KDL_MAX_WAIT_OBJECTS = 64,
};
// Time-out that never ends.
constexpr unsigned KDL_INFINITE = 0xFFFFFFFFu;

// C linkage: the exported functions go out under these very names.
extern "C" {

LC_EXPORT KDL_HANDLE KDL_Event_Create(int manual_reset, int initial_state);
LC_EXPORT int KDL_Event_Destroy(KDL_HANDLE event);
LC_EXPORT int KDL_Event_Set(KDL_HANDLE event);
// Time-out in ms: 0 tests only, KDL_INFINITE (-1) waits without limit.
LC_EXPORT int KDL_Event_Wait(KDL_HANDLE object, unsigned timeout_ms);

}  // extern "C"
