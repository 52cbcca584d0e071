/*
 * Compares protocol names; a null never matches, even another null.
 */
#include "engine/transport/route/transport_log.h"

#include <strings.h>

namespace Norvan {

bool SameProtocol(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

}  // namespace Norvan
