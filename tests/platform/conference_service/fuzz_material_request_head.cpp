// The head of an HTTP request to the materials endpoint, as any local
// program may send it.
#include <cstdint>

#include "platform/conference_service/material_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  confd::RequestHead head;
  confd::ParseRequestHead(QByteArray(reinterpret_cast<const char*>(data), int(size)), &head);
  return 0;
}
