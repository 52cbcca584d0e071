/*
 * Turns the host part of a SIP URI into an address when it is numeric, and otherwise into a host
 * name that a task resolves in the background. One tSipLookupTask serves several targets of the
 * same call, and its OnTask() hands the finished look-up to the engine.
 */
#include "engine/signalling/sip/engine/sip_lookup.h"

#include <cstdlib>
#include <strings.h>

#include "engine/signalling/sip/engine/sip_engine.h"

namespace Norvan {

bool SipUriAddress(const char* uri, tsSockAddress& out, std::string& name) {
    name.clear();
    if (!uri) return false;
    std::string text = SipUriHostPort(uri);
    // Whatever follows a closing bracket or the URI headers is cut first: "example.com:5070?x=1"
    // leaves "example.com:5070".
    text = text.substr(0, text.find_first_of(">?"));
    unsigned port = 5060;
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        char* end = nullptr;
        unsigned long value = std::strtoul(text.c_str() + colon + 1, &end, 10);
        // strtoul gives 0 for "host:" without digits, so an empty port is refused like 0, 65536 or
        // "50x".
        if (value == 0 || value > 65535 || (end && *end)) return false;
        port = unsigned(value);
        text.resize(colon);
    }
    if (text.empty()) return false;
    unsigned long ip = 0;
    if (StringToIP(text.c_str(), ip)) {
        out = tsSockAddress(uint32_t(ip), uint16_t(port));
        return true;
    }
    name = text;
    out = tsSockAddress(0, uint16_t(port));
    return false;
}

tSipLookupTask::tSipLookupTask(tSipSignallingEngine* engine, uint32_t callId, int32_t target, const std::string& host,
                               uint16_t port)
    : tiTask("tSipLookupTask"),
      callId(callId),
      targets{target},
      host(host),
      port(port),
      m_engine(engine),
      m_resolver(engine->TaskManager(), this) {}

void tSipLookupTask::AddTarget(int32_t target) {
    for (int32_t t : targets)
        if (t == target) return;
    targets.push_back(target);
}

bool tSipLookupTask::Start() {
    m_resolver.SetHostName(host.c_str());
    return m_resolver.Start();
}

void tSipLookupTask::OnTask() {
    // Marked before the engine is told, so a second run reports nothing.
    if (done) return;
    done = true;
    m_engine->OnLookupDone(*this);
}

}  // namespace Norvan
