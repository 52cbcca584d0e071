/*
 * Text beyond 1023 characters is cut, and "%s" keeps percent signs in the finished line from being
 * read as a format.
 */
#include "engine/signalling/xmpp/base/xmpp_log.h"

#include <cstdarg>
#include <cstdio>

namespace xmpp {

void XmppLog(const kelvo::intrusive_ptr<Norvan::tNorvanLog>& log, const char* format, ...) {
  if (!log) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log->Printf("%s", line);
}

}  // namespace xmpp
