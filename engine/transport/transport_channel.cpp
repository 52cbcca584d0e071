/*
 * Defines the shared empty address; the header's extern gives this const external linkage.
 */
#include "engine/transport/transport_channel.h"

namespace Norvan {

const tsSockAddress dummyAddress;

}  // namespace Norvan
