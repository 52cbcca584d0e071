#pragma once

// The tests' quiet conference-control listener: the engine's, whose users
// override what they look at (at least SendControlPacket).

#include "engine/media/rtp/confctl/quiet_conf_notify.h"

namespace conf_test {

using ::tQuietConfNotify;

}  // namespace conf_test
