#pragma once

namespace Norvan {

// The engine's version text, used in log folder names and banners.
const char* EngineVersion();

}  // namespace Norvan
