#include "platform/agent/call_manager_port_private.h"

#include <vector>

namespace call_manager_port {

int CallManagerPort::setOption(const QString& key, const QString& value) {
  if (!manager_) return kStopped;
  return manager_->SetOption(key.toUtf8().constData(), 0, value.toUtf8().constData());
}

int CallManagerPort::getOption(const QString& key, QByteArray& value) {
  if (!manager_) return kStopped;
  // Name lists can be long: grow until the value fits.
  for (unsigned long size = 1024; size <= (1u << 20); size *= 4) {
    std::vector<char> buffer(size, 0);
    const int result = manager_->GetOption(key.toUtf8().constData(), 0, buffer.data(), size);
    if (result == Tandemo::CM_TOO_LONG) continue;
    if (result != 0) return result;
    // A text ends with a zero byte, a name list with two; the buffer is
    // zero-filled, so both end at the first pair of zero bytes.
    size_t n = 0;
    while (n + 1 < size && !(buffer[n] == 0 && buffer[n + 1] == 0)) ++n;
    value = QByteArray(buffer.data(), int(n));
    return 0;
  }
  return Tandemo::CM_TOO_LONG;
}

}  // namespace call_manager_port
