#pragma once
// The clock the service's conference records go by, in ms since the epoch.
// Empty keeps the records' own (the system's); whatever sets it does so
// while the application starts, before the records are made.

#include <cstdint>
#include <functional>

namespace confd {

std::function<int64_t()>& RecordsClock();

}  // namespace confd
