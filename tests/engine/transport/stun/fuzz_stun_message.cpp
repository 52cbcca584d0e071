// Reads arbitrary bytes as a STUN message. A message that reads must write
// back to the bytes it came from (up to its declared length), read again to
// the same, and answer the integrity and fingerprint checks without fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/transport/stun/stun_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Norvan::Stun;
    ByteBuffer in(data, size);
    StunMessage m;
    if (!m.Read(&in)) return 0;
    ByteBuffer out;
    m.Write(&out);
    size_t declared = 20u + m.Length();
    if (out.Length() != declared || declared > size || std::memcmp(out.Data(), data, declared) != 0) std::abort();
    StunMessage again;
    ByteBuffer copy(out.Data(), out.Length());
    if (!again.Read(&copy) || again.Attributes().size() != m.Attributes().size()) std::abort();
    (void)m.ValidateMessageIntegrity("key", 3);
    (void)m.ValidateFingerprint();
    if (const StunAddressAttribute* a = m.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS)) (void)a->Port();
    if (const StunErrorCodeAttribute* e = m.GetErrorCode()) (void)e->Code();
    return 0;
}
