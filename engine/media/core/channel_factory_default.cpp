// The channels the engine makes when no media channel library is linked:
// the port itself, which carries nothing.

#include "engine/media/core/media_engine.h"

tEngineChannelFactory EngineChannel_DefaultFactory() { return nullptr; }
