// Damaged JSON text as the agent's files may hold it: what can be read of
// it, which must always be a sound object that serializes and reads back.
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/agent/json_salvage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QStringList problems;
  const QJsonObject root =
      salvageJson(QByteArray(reinterpret_cast<const char*>(data), int(size)), &problems);
  const QByteArray again = QJsonDocument(root).toJson(QJsonDocument::Compact);
  QJsonParseError error{};
  const QJsonDocument back = QJsonDocument::fromJson(again, &error);
  if (error.error != QJsonParseError::NoError || !back.isObject()) std::abort();
  if (problems.size() > 21) std::abort();
  return 0;
}
