#pragma once

// Host names from the peer's messages (Contact, top Via, a 305's proxy),
// looked up on a thread of their own so that the signalling thread never
// waits for a name server; numeric hosts need none.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/net/host_resolver.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

class tSipSignallingEngine;

// Which address of a call the look-up fills in.
enum teSipLookupTarget : int32_t {
    slt_PEER_SIGNALLING = 0,  // the Contact's address
    slt_VIA = 1,              // the sent-by of the top Via
    slt_DESTINATION = 2,      // where the call's requests go
    slt_USE_PROXY = 3,        // the proxy a 305 names: the INVITE goes there next
};

// The host and port of a SIP URI or a Via sent-by ("host[:port]", 5060 when
// none). Numeric: the address at once (true, name empty). A name: false
// with the name and port set. A bad port or no host: false, name empty.
bool SipUriAddress(const char* uri, tsSockAddress& out, std::string& name);

class tSipLookupTask : public tiTask {
public:
    tSipLookupTask(tSipSignallingEngine* engine, uint32_t callId, int32_t target, const std::string& host,
                   uint16_t port);
    void AddTarget(int32_t target);
    // Starts the look-up; false when its thread could not start.
    bool Start();
    void OnTask() override;
    void* GetOwner() override { return m_engine; }

    const uint32_t callId;
    std::vector<int32_t> targets;  // one look-up serves each address of the call with that host
    const std::string host;
    const uint16_t port;
    bool done = false;  // reported (or abandoned): only waits to be freed
    // The address found, 0 when the name is not known.
    uint32_t Address() const { return uint32_t(m_resolver.ResolvedAddress()); }

private:
    tSipSignallingEngine* m_engine;
    AsyncResolver m_resolver;
};

}  // namespace Norvan
