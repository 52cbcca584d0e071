#pragma once

// Keeps the user registered: REGISTER with digest answers, keep-alives,
// refresh before the granted period ends, and the end report when the last
// register dialog goes.

#include <memory>
#include <string>
#include <vector>

#include "engine/signalling/sip/auth/sip_digest.h"
#include "engine/signalling/sip/engine/sip_tasks.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

class tSipSignallingEngine;

class tSipRegisterDialog {
public:
    explicit tSipRegisterDialog(tSipSignallingEngine* engine);
    ~tSipRegisterDialog();

    bool SendRegisterRequest();
    void ProcessMessage(tSipMessageParser& message, uint32_t cseq);
    std::string GetRegisterUri() const;
    void KeepAlive();
    void Retransmit();
    // Seconds after a 200 at which the registration is renewed.
    static uint32_t RefreshDelay(uint32_t granted);

    const std::string& CallId() const { return m_callId; }
    tSipSignallingEngine* Engine() const { return m_engine; }
    bool answered = false;
    bool failed = false;
    uint32_t expires;
    uint32_t grantedPeriod = 0;
    uint32_t publicIp = 0;
    uint16_t publicPort = 0;

private:
    tSipSignallingEngine* m_engine;
    uint32_t m_cseq = 0;
    std::string m_localUri, m_localTag, m_callId;
    std::vector<std::string> m_routes;
    tsSipChallenge m_challenge;
    bool m_rechallenged = false;
    std::unique_ptr<tRegisterWaitResponseTimeoutTask> m_waitTimer;
    std::unique_ptr<tRegisterPeriodTimeoutTask> m_periodTimer;
    std::unique_ptr<tRegisterKeepAliveTask> m_keepAliveTimer;
    std::unique_ptr<tRegisterRetransmitTask> m_retransmitTimer;
    std::string m_lastRequest;
};

}  // namespace Norvan
