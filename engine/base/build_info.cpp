#include "engine/base/build_info.h"

namespace Norvan {

const char* EngineVersion() { return "7.0.0"; }

}  // namespace Norvan
