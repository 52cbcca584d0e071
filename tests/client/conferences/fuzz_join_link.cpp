// Pasted join links through the link reader: a link it accepts names this
// domain and a non-empty identifier and password without "&"; a link written
// for the identifier and password it found reads back the same.

#include <cstdint>
#include <cstdlib>

#include "client/conferences/join/join_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString link = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  const QString domain = QStringLiteral("example.org");
  const join_link::Parsed parsed = join_link::read(link, domain);
  if (parsed.error == join_link::Error::OtherServer && parsed.host == domain) abort();
  if (parsed.error != join_link::Error::None) return 0;
  if (parsed.host != domain || parsed.id.isEmpty() || parsed.password.isEmpty()) abort();
  if (parsed.id.contains('&') || parsed.password.contains('&')) abort();
  // Read back only when neither value holds the link's own markers.
  for (const QString& value : {parsed.id, parsed.password})
    for (const char* marker : {"confid=", "confpass=", "/service/join/?", "http://", "https://"})
      if (value.contains(QLatin1String(marker))) return 0;
  const join_link::Parsed again = join_link::read(join_link::write(domain, parsed.id, parsed.password, "en"), domain);
  if (again.error != join_link::Error::None || again.id != parsed.id || again.password != parsed.password) abort();
  return 0;
}
