/*
 * Keeps one registration with the registrar going: the constructor sends a REGISTER and arms
 * timers, and the engine hands matching responses to ProcessMessage. That sends again with
 * credentials on a 401 or 407, plans the renewal on a 200, or asks the engine to drop the dialog.
 * The engine must set grantedPeriod, publicIp and publicPort before ProcessMessage, which uses
 * them in the steps it starts. The end of the last live dialog is reported by the destructor, with
 * failed choosing the state, so code that gives up sets failed before it lets go.
 */
#include "engine/signalling/sip/dialogs/sip_register_dialog.h"

#include <cstdio>
#include <cstring>

#include "engine/signalling/sip/engine/sip_engine.h"
#include "engine/signalling/sip/message/sip_builder.h"
#include "engine/signalling/sip/message/sip_random.h"
#include "engine/transport/socket/socket_interface.h"

namespace Norvan {

tSipRegisterDialog::tSipRegisterDialog(tSipSignallingEngine* engine)
    : expires(engine->Config().registrar.reg_timeout), m_engine(engine) {
    m_localUri = engine->LocalUri();
    m_localTag = SipRandomPair();
    m_callId = SipRandomPair();
    if (!engine->Config().proxy.toString().empty()) m_routes.push_back("<sip:" + engine->Config().proxy.toString() + ";lr>");
    // Dialogs are counted rather than flagged: when the engine replaces one, the new dialog raises
    // the count to 2 before the old one lowers it to 1, so the destructor sends no end report in
    // between.
    ++engine->LiveRegisterDialogs();
    tiTaskManager* manager = engine->TaskManager();
    m_keepAliveTimer.reset(new tRegisterKeepAliveTask(this, manager));
    m_waitTimer.reset(new tRegisterWaitResponseTimeoutTask(this, manager));
    // After a failed send no timer is armed; failed is set and NewRegisterDialog drops the dialog.
    if (SendRegisterRequest()) {
        manager->AddTask(m_keepAliveTimer.get(), 10000, false);
        manager->AddTask(m_waitTimer.get(), 5000, false);
    }
}

tSipRegisterDialog::~tSipRegisterDialog() {
    // The tasks hold a pointer to this dialog, so they go before anything they could reach.
    m_retransmitTimer.reset();
    m_waitTimer.reset();
    m_periodTimer.reset();
    m_keepAliveTimer.reset();
    if (--m_engine->LiveRegisterDialogs() == 0)
        m_engine->SetRegStateAndNotify(failed ? ese_REG_FAIL : ese_REG_NONE, ere_NO_ERROR);
}

std::string tSipRegisterDialog::GetRegisterUri() const {
    const auto& r = m_engine->Config().registrar;
    const char* scheme = m_engine->GetActualSipPolicy() != SP_NO_SIPS ? "sips" : "sip";
    char text[300];
    // A domain of example.org with port 5070 under a SIPS policy gives sips:example.org:5070; port
    // 5060 is left out.
    if (r.port == 5060)
        std::snprintf(text, sizeof text, "%s:%s", scheme, r.domain);
    else
        std::snprintf(text, sizeof text, "%s:%s:%d", scheme, r.domain, int(r.port));
    return text;
}

// The result is at least 1, so a renewal is not due at once: 1 gives 1, 64 gives 32, 65 gives 33
// and 3600 gives 3568.
uint32_t tSipRegisterDialog::RefreshDelay(uint32_t granted) {
    // Renew ahead of expiry: half-way for short periods, else 32 s before.
    if (granted <= 64) return granted / 2 ? granted / 2 : 1;
    return granted - 32;
}

// Builds a fresh REGISTER with the next CSeq while Call-ID and From tag stay the same, so the
// registrar sees one sequence and ProcessMessage can tell answers to older requests. On false,
// failed is set.
bool tSipRegisterDialog::SendRegisterRequest() {
    ++m_cseq;
    tTransportChannelPtr channel = m_engine->Channel();
    if (!channel) {
        failed = true;
        return false;
    }
    const char* protocol = channel->GetProtocolName();
    bool stream = IsTcpOrTlsName(protocol);
    uint32_t localIp = channel->GetAddress()->Ip();
    if (!localIp) localIp = MatchLocalIp();
    uint16_t localPort = channel->GetAddress()->port;
    std::string requestUri = GetRegisterUri();
    const char* scheme = m_engine->GetActualSipPolicy() != SP_NO_SIPS ? "sips" : "sip";
    const tsSipSignallingConfiguration& config = m_engine->Config();

    tSipMessageBuilder b(m_engine->Log());
    b.BuildRequest(SR_REGISTER, requestUri.c_str(), stream ? "tcp" : "udp");
    b.AddFieldFormat(SF_TO, "<%s>", m_localUri.c_str());
    b.AddFieldFormat(SF_FROM, "<%s>;tag=%s", m_localUri.c_str(), m_localTag.c_str());
    b.AddField(SF_CALL_ID, m_callId.c_str());
    b.AddFieldFormat(SF_ALLOW, "%s, %s, %s, %s, %s, %s", "INVITE", "ACK", "CANCEL", "BYE", "OPTIONS", "INFO");
    // Empty until a challenge arrived, so the first REGISTER goes out without credentials.
    if (!m_challenge.nonce.empty()) {
        tSipString value;
        createAuthHeader(config.localUser.authName, config.localUser.authPassword, "REGISTER", requestUri.c_str(),
                         nullptr, m_challenge.realm.c_str(), m_challenge.nonce.c_str(), m_challenge.cnonce.c_str(),
                         m_challenge.nc.c_str(), m_challenge.opaque.c_str(), m_challenge.qop.c_str(), value);
        b.AddField(m_challenge.kind == SP_401 ? SF_AUTHORIZATION : SF_PROXY_AUTHORIZATION, value.c_str());
    }
    const char* via = std::string(protocol) == "Tcp" ? "TCP" : std::string(protocol) == "ssltcp" ? "TLS"
                      : std::string(protocol) == "Udp" ? "UDP" : "";
    b.AddFieldFormat(SF_VIA, "SIP/2.0/%s %s:%d;branch=z9hG4bK.%04x%04x;rport", via, SipIpText(localIp).c_str(),
                     int(localPort), SipRandom32() & 0x7FFFFFFFu, SipRandom32() & 0x7FFFFFFFu);
    for (const auto& route : m_routes) b.AddField(SF_ROUTE, route.c_str());
    // publicIp and publicPort are 0 until a response's Via reported them; from then on the Contact
    // names the address the peer saw.
    b.AddField(SF_CONTACT, SipContactValue(scheme, config, publicIp ? publicIp : localIp,
                                           publicPort ? publicPort : localPort, protocol)
                               .c_str());
    b.AddFieldFormat(SF_CSEQ, "%d %s", int(m_cseq), "REGISTER");
    b.AddFieldFormat(SF_EXPIRES, "%d", int(expires));
    b.AddField(SF_MAX_FORWARDS, "70");
    b.AddField(SF_USER_AGENT, kSipUserAgent);
    const tsSockAddress& to = m_engine->RegistrarAddress();
    if (!b.Finalize() || !channel->Send(to, b.Data(), b.Total())) {
        if (m_engine->Log())
            m_engine->Log()->Printf("tSipRegisterDialog::SendRegisterRequest(): ERROR - failed to send %d:%d",
                                    int(to.Ip()), int(to.port));
        failed = true;
        return false;
    }
    // Stop waits on this flag, so a 200 to an earlier REGISTER must not satisfy it.
    answered = false;
    // Kept byte for byte, because a copy must carry the same branch and CSeq to count as the same
    // request.
    m_lastRequest.assign(b.Data(), b.Total());
    m_retransmitTimer.reset();
    if (!stream) {
        m_retransmitTimer.reset(new tRegisterRetransmitTask(this, m_engine->TaskManager()));
        m_engine->TaskManager()->AddTask(m_retransmitTimer.get(), tRegisterRetransmitTask::kT1, false);
    }
    return true;
}

void tSipRegisterDialog::Retransmit() {
    if (tTransportChannelPtr channel = m_engine->Channel())
        channel->Send(m_engine->RegistrarAddress(), m_lastRequest.data(), m_lastRequest.size());
}

void tSipRegisterDialog::ProcessMessage(tSipMessageParser& message, uint32_t cseq) {
    auto& log = m_engine->Log();
    if (message.IsRequest()) {
        if (log) log->Printf("tSipRegisterDialog::ProcessMessage(): WARNING - unknown message");
        return;
    }
    if (cseq != m_cseq) return;
    m_retransmitTimer.reset();  // answered: no more copies
    int32_t response = message.GetResponse();
    tiTaskManager* manager = m_engine->TaskManager();
    // Leaves m_waitTimer running, as a final answer is still due.
    if (response == SP_100) return;
    if (response == SP_200) {
        answered = true;
        m_rechallenged = false;
        m_engine->SetRegStateAndNotify(ese_REG_OK, ere_NO_ERROR);
        m_waitTimer.reset();
        m_periodTimer.reset(new tRegisterPeriodTimeoutTask(this, manager));
        // A granted 3600 s plans the renewal after 3568000 ms; a period of 0 plans none.
        if (grantedPeriod) manager->AddTask(m_periodTimer.get(), RefreshDelay(grantedPeriod) * 1000u, false);
        if (tTransportChannelPtr channel = m_engine->Channel())
            if (auto* socket = static_cast<tiSocket*>(channel->GetTransportControl(kControlSocket)))
                socket->MakeVOIPService();
        return;
    }
    if (response == SP_401 || response == SP_407) {
        // A nonce already held means credentials were sent and refused. One more challenge is
        // accepted, since a nonce may have expired; a second in a row ends the dialog, and a 200
        // resets this.
        if (!m_challenge.nonce.empty()) {
            if (m_rechallenged) {
                if (log)
                    log->Printf("tSipRegisterDialog::ProcessMessage(): ERROR - nonce already exists: %s",
                                m_challenge.nonce.c_str());
                failed = true;
                // The caller in the engine holds its own shared pointer, so this object outlives
                // the drop until the call returns.
                m_engine->DropRegisterDialog();
                return;
            }
            m_rechallenged = true;
        }
        const int32_t nonceFields[2] = {SF_WWW_AUTHENTICATE, SF_PROXY_AUTHENTICATE};
        const int32_t otherFields[2] = {SF_PROXY_AUTHENTICATE, SF_WWW_AUTHENTICATE};
        if (!FillSipChallenge(message, response, nonceFields, otherFields, m_challenge)) {
            if (log)
                log->Printf(m_challenge.nonce.empty()
                                ? "tSipRegisterDialog::ProcessMessage(): ERROR - nonce parameter is not found"
                                : "tSipRegisterDialog::ProcessMessage(): ERROR - realm parameter is not found");
            failed = true;
            m_engine->DropRegisterDialog();
            return;
        }
        if (!SendRegisterRequest()) {
            m_engine->DropRegisterDialog();
            return;
        }
        m_waitTimer.reset(new tRegisterWaitResponseTimeoutTask(this, manager));
        m_keepAliveTimer.reset(new tRegisterKeepAliveTask(this, manager));
        manager->AddTask(m_waitTimer.get(), 5000, false);
        manager->AddTask(m_keepAliveTimer.get(), 10000, false);
        return;
    }
    if (log) log->Printf("tSipRegisterDialog::ProcessMessage(): WARNING - unknown message");
}

void tSipRegisterDialog::KeepAlive() {
    if (tTransportChannelPtr channel = m_engine->Channel()) channel->Send(m_engine->RegistrarAddress(), "\r\n\r\n", 4);
}

void tRegisterKeepAliveTask::OnTask() {
    m_dialog->KeepAlive();
    // Queues itself again, so the keep-alives go on until the dialog destroys this task.
    m_manager->AddTask(this, 10000, false);
}

}  // namespace Norvan
