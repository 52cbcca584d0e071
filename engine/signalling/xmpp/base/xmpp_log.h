#pragma once

// One formatted line on a shared log that may be absent.

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"

namespace xmpp {

void XmppLog(const kelvo::intrusive_ptr<Norvan::tNorvanLog>& log, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace xmpp
