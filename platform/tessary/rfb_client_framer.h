#pragma once

// Finds where whole messages from a VNC viewer end, so that libvncserver,
// which reads a message at a time and waits for all of it, is handed only
// bytes it can read at once: a viewer that sends part of a message and
// stalls holds up nobody but itself.

#include <cstddef>
#include <cstdint>

namespace Norvan {

class tRfbClientFramer {
 public:
  // The viewer's bytes from where the last call stopped: how many of them
  // complete messages (from the start). The rest is to be given again with
  // what follows.
  size_t Take(const uint8_t* data, size_t length);

  // Bytes no longer cut into messages (a security type or a message of a
  // kind unknown here): from then on everything is whole.
  bool Passing() const { return state_ == kPass; }

 private:
  enum tState { kVersion, kSecurityType, kAuthResponse, kClientInit, kMessages, kPass };
  // The length of the message at data (0: more bytes are needed to know it).
  size_t MessageLength(const uint8_t* data, size_t length);

  tState state_ = kVersion;
};

}  // namespace Norvan
