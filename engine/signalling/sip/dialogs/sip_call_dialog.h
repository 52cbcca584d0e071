#pragma once

// One outgoing SIP call: INVITE with the offer once the local ports are
// complete, digest answers, redirection, the answer read into the call's
// media, BYE and CANCEL at the end, and the call events for the engine.

#include <deque>
#include <string>
#include <vector>

#include <memory>

#include "engine/signalling/sip/auth/sip_digest.h"
#include "engine/signalling/sip/engine/sip_tasks.h"
#include "engine/signalling/sip/offer/sip_sdp_negotiator.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

class tSipSignallingEngine;

class tSipCallDialog {
public:
    tSipCallDialog(tSipSignallingEngine* engine, const char* peerUri, const tsSockAddress& peer, bool video, bool bfcp,
                   bool sharing, const tiStrAttributes* attributes);
    ~tSipCallDialog();

    void ProcessMessage(tSipMessageParser& message, uint32_t cseq, const std::string& method);
    void SetLocalMediaPorts(const tsSignMediaPort& port);
    void SetLocalMediaPortsComplete(uint32_t mediaType);
    void RetransmitInvite();

    uint32_t CallId() const { return m_callId; }
    const std::string& CallIdText() const { return m_callIdText; }
    const std::string& PeerUri() const { return m_toUri; }
    int32_t State() const { return m_state; }
    tSipSdpNegotiator& Media() { return m_media; }
    std::string requestTarget;
    std::string remoteTag;
    std::vector<std::string> routes;

private:
    bool SendRequest(int32_t method, bool newBranch, const std::string* body);
    void SetCallStateAndNotify(int32_t event);
    void SendInvite();
    void Announce();
    tSipSdpNegotiator::tsContext Context() const;

    tSipSignallingEngine* m_engine;
    uint32_t m_callId;
    std::string m_callIdText, m_localTag, m_branch;
    std::string m_fromUri, m_toUri;
    tsSockAddress m_destination;
    uint32_t m_cseq = 0;
    int32_t m_state = ece_TERMINATED;
    bool m_wanted[kSignMediaKinds] = {true, false, false, false};
    bool m_complete[kSignMediaKinds] = {};
    bool m_inviteSent = false, m_okReceived = false, m_byeReceived = false;
    bool m_rejected = false, m_declined = false;
    tsSipChallenge m_challenge;
    tSipSdpNegotiator m_media;
    std::string m_lastInvite;
    std::unique_ptr<tInviteRetransmitTask> m_retransmit;
};

}  // namespace Norvan
