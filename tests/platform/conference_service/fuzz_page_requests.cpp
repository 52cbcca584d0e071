// A request to the service's pages, as any local program may send it: the
// head, the form of its body and a whiteboard stroke.
#include <cstdint>

#include "platform/conference_service/service_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  confd::PageRequest request;
  if (confd::ParsePageRequest(bytes, &request)) confd::FormValue(request.query, "confid");
  confd::Stroke stroke;
  confd::ParseStroke(confd::ParseForm(bytes), &stroke);
  return 0;
}
