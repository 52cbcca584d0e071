// Message lengths of what a viewer sends, from the version greeting on.

#include "platform/tessary/rfb_client_framer.h"

namespace Norvan {

namespace {

const size_t kVersionLength = 12;  // "RFB 003.008\n"
const size_t kVncAuthResponse = 16;
const uint8_t kSecurityVncAuth = 2;
const uint32_t kTextChatMax = 4096;  // larger lengths are commands without text

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A fixed header with a count or length at some offset: header + item * count.
size_t Counted(const uint8_t* data, size_t length, size_t header, size_t at, size_t width,
               size_t item) {
  if (length < header) return 0;
  uint64_t count = width == 1 ? data[at] : width == 2 ? Be16(data + at) : Be32(data + at);
  return size_t(header + item * count);
}

}  // namespace

size_t tRfbClientFramer::MessageLength(const uint8_t* data, size_t length) {
  switch (data[0]) {
    case 0:  // SetPixelFormat
      return 20;
    case 1:  // FixColourMapEntries
      return Counted(data, length, 6, 4, 2, 6);
    case 2:  // SetEncodings
      return Counted(data, length, 4, 2, 2, 4);
    case 3:  // FramebufferUpdateRequest
      return 10;
    case 4:  // KeyEvent
      return 8;
    case 5:  // PointerEvent
      return 6;
    case 6: {  // ClientCutText; a negative length is the extended clipboard's
      if (length < 8) return 0;
      const int32_t text = int32_t(Be32(data + 4));
      return size_t(8 + (text < 0 ? -int64_t(text) : int64_t(text)));
    }
    case 7:  // FileTransfer
      return Counted(data, length, 12, 8, 4, 1);
    case 8:   // SetScale
    case 9:   // SetServerInput
    case 15:  // PalmVNC SetScaleFactor
    case 250:  // xvp
      return 4;
    case 10:  // SetSingleWindow
      return 6;
    case 11: {  // TextChat
      if (length < 8) return 0;
      const uint32_t text = Be32(data + 4);
      return text > kTextChatMax ? 8 : 8 + size_t(text);
    }
    case 150:  // EnableContinuousUpdates
      return 10;
    case 248:  // Fence
      return Counted(data, length, 9, 8, 1, 1);
    case 251:  // SetDesktopSize
      return Counted(data, length, 8, 6, 1, 16);
    case 255:  // QEMU: only the extended key event is known
      if (length < 2) return 0;
      if (data[1] == 0) return 12;
      state_ = kPass;
      return 0;
    default:
      state_ = kPass;
      return 0;
  }
}

size_t tRfbClientFramer::Take(const uint8_t* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const uint8_t* p = data + done;
    const size_t left = length - done;
    size_t need = 0;
    switch (state_) {
      case kVersion:
        need = kVersionLength;
        if (left >= need) {
          // 3.3 and older: the server names the security type, the viewer
          // answers the challenge; newer ones choose the type first.
          const int minor = (p[8] - '0') * 100 + (p[9] - '0') * 10 + (p[10] - '0');
          state_ = minor >= 7 ? kSecurityType : kAuthResponse;
        }
        break;
      case kSecurityType:
        need = 1;
        // Other types are refused by the server or lead where lengths are unknown here.
        if (left >= need) state_ = p[0] == kSecurityVncAuth ? kAuthResponse : kPass;
        break;
      case kAuthResponse:
        need = kVncAuthResponse;
        if (left >= need) state_ = kClientInit;
        break;
      case kClientInit:
        need = 1;
        if (left >= need) state_ = kMessages;
        break;
      case kMessages:
        need = MessageLength(p, left);
        break;
      case kPass:
        return length;
    }
    if (state_ == kPass && need == 0) return length;
    if (need == 0 || need > left) break;
    done += need;
  }
  return done;
}

}  // namespace Norvan
