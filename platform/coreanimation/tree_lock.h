#pragma once

// The lock every layer of the process shares (inside the layer code only).

#include <mutex>

namespace ca {

std::recursive_mutex& TreeLock();

}  // namespace ca
