// Bytes read from the single-instance socket, as a later process (or any
// process of the user) may send them.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "client/app/local_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LocalServer* server = new LocalServer("/nonexistent/parlavodesk");
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
  const int zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  server->slotOnData(QString::fromUtf8(bytes));
  return 0;
}
