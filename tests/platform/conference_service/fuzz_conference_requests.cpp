// Requests from any signed-in user, as the service reads them.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/conference_service/conference_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = "/tmp/fuzz-confd-" + std::to_string(::getpid()) + ".json";
  static int n = 0;
  confd::ConferenceRecords records(file, "conference.localhost", [] { return QString::number(++n); });
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Each input twice: once as the creator of what it makes, once as another user.
  records.Handle("demo1@localhost/a", text);
  records.Handle("demo2@localhost", text);
  ::unlink(file.c_str());
  return 0;
}
