#pragma once

// IPv4 address conversion and host-name look-up, as liblinkcore.so exports
// them. Addresses are unsigned integers in host byte order (first dotted
// number in the top byte).

#include "engine/base/export.h"

namespace Norvan {

// Dotted IPv4 text (shortened forms too) to an address; false for null,
// empty or malformed text.
LC_EXPORT bool StringToIP(const char* text, unsigned long& address);
// Dotted text of the address, cut to size and terminated; false only for a
// null buffer or size 0.
LC_EXPORT bool IpToString(char* buffer, unsigned long address, unsigned size);
// First IPv4 address of the host; blocks the calling thread.
LC_EXPORT bool ResolveHostName(const char* host, unsigned long& address);

}  // namespace Norvan
