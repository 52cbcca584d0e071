// The channels the engine makes: the media channel library's when it is
// linked, else the port itself, which carries nothing.

#include "engine/media/core/voice_video_engine.h"

#ifdef LC_HAVE_MEDIA_CHANNEL
tEngineChannelFactory EngineChannel_MediaFactory();
tEngineChannelFactory EngineChannel_DefaultFactory() { return EngineChannel_MediaFactory(); }
#else
tEngineChannelFactory EngineChannel_DefaultFactory() { return nullptr; }
#endif
