#include "engine/media/core/channel/media_channel.h"
