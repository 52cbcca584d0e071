#pragma once

// One SIP call. Outgoing: INVITE with the offer once the local ports are
// complete, digest answers, redirection, the answer read into the call's
// media. Incoming: 100 and 180 for the INVITE, 200 with the answer once
// accepted and the ports are complete, 487 on CANCEL, 603 when refused.
// Both: BYE, CANCEL at the end, and the call events for the engine.

#include <deque>
#include <string>
#include <vector>

#include <memory>

#include "engine/signalling/sip/auth/sip_digest.h"
#include "engine/signalling/sip/engine/sip_lookup.h"
#include "engine/signalling/sip/engine/sip_tasks.h"
#include "engine/signalling/sip/offer/sip_sdp_negotiator.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

class tSipSignallingEngine;

class tSipCallDialog : public tiTransportClient {
public:
    tSipCallDialog(tSipSignallingEngine* engine, const char* peerUri, const tsSockAddress& peer, bool video, bool bfcp,
                   bool sharing, const tiStrAttributes* attributes);
    // An incoming call for a new INVITE; the INVITE itself follows through
    // ProcessMessage.
    tSipCallDialog(tSipSignallingEngine* engine, const std::string& callIdText, const std::string& peerUri,
                   const std::string& peerTag, const std::string& localUri, const tsSockAddress& peer);
    ~tSipCallDialog();

    // The call's own connection to the peer (TCP or TLS without registrar).
    void OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                         unsigned long length) override;
    void OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address, teConnState state) override;
    const tTransportChannelPtr& OwnChannel() const { return m_own; }
    // The peer's connection to our listening port, for a call that came in on it.
    const tsSockAddress& PeerTcpAddress() const { return m_peerTcp; }
    void SetPeerTcpAddress(const tsSockAddress& address) { m_peerTcp = address; }

    void ProcessMessage(tSipMessageParser& message, uint32_t cseq, const std::string& method);
    void SetLocalMediaPorts(const tsSignMediaPort& port);
    void SetLocalMediaPortsComplete(uint32_t mediaType);
    // Our INVITE again, or (answer) our 200 to the peer's INVITE.
    void RetransmitInvite(bool answer);
    void Accept(bool video, bool bfcp, bool sharing, const tiStrAttributes* attributes);
    // Our INVITE got its 2xx: the dialog (and its remote tag) is fixed.
    bool Confirmed() const { return m_okReceived || m_state == ece_ESTABLISHED || m_okCseq != 0; }
    // A 2xx from another fork of our INVITE (another To tag): acknowledged
    // and ended with BYE, sent to its own Contact; this dialog is unchanged.
    void EndForkedAnswer(const std::string& contact, const std::string& tag,
                         const std::vector<std::string>& recordRoutes);
    // A new offer from this side once the new local ports are complete.
    bool Reinvite(bool video, bool bfcp, bool sharing);
    void SetDestination(const tsSockAddress& address) { m_destination = address; }
    // An address the engine read or looked up (teSipLookupTarget); empty
    // ones are ignored, except for a 305's proxy, which then ends the call.
    void SetLookedUpAddress(int32_t target, const tsSockAddress& address);
    void Reject(const char* reason) { m_reason = reason ? reason : ""; }
    // A transaction of the call timed out: it ends with 408.
    void TimedOut();
    // The final status code that failed our INVITE (404, 486, 6xx ...), 0 when none did.
    int FinalStatus() const { return m_finalStatus; }
    static constexpr int kMaxRedirects = 5;
    // Dropped before its call id was given out: reports nothing.
    void Discard() { m_discarded = true; }
    // Our hang-up of an answered call whose ACK has not come yet: the BYE
    // waits for the ACK (a peer may not take a BYE before it). False when
    // the call can end at once.
    bool HangUpOnAck();
    // INFO asking the peer for a video key frame.
    void SendPictureFastUpdate();

    uint32_t CallId() const { return m_callId; }
    const std::string& CallIdText() const { return m_callIdText; }
    const std::string& PeerUri() const { return m_toUri; }
    const std::string& LocalTag() const { return m_localTag; }
    // True for the top-Via branch of one of our latest requests: an answer
    // with another branch is not ours.
    bool SentBranch(const std::string& branch) const {
        for (const auto& b : m_sentBranches)
            if (b == branch) return true;
        return false;
    }
    bool IsInitiator() const { return m_initiator; }
    // CSeq of the INVITE being served, to tell a copy of it from a new one.
    uint32_t ServedCseq() const { return m_servedCseq; }
    // A copy of the INVITE being served: our last provisional answer to it
    // again (RFC 3261 17.2.1); nothing once it is answered with 2xx.
    void AnswerInviteCopy(uint32_t cseq);
    int32_t State() const { return m_state; }
    tSipSdpNegotiator& Media() { return m_media; }
    std::string requestTarget;
    std::string redirectTarget;  // Contact of a 3xx answer to our INVITE
    std::string peerName;  // the display name of the peer's URI
    std::string remoteTag;
    std::vector<std::string> routes;
    // Via headers of the latest INVITE and of the latest other request.
    std::vector<std::string> inviteVia, otherVia;
    // Where answers to the peer's requests go.
    tsSockAddress responseTo;
    // Facts of the peer's latest messages: its Contact's address, expires and
    // transport parameter, and the sent-by of the top Via.
    tsSockAddress peerSignalling, viaAddress;
    uint32_t grantedPeriod = 0;
    std::string contactTransport;
    // Our address as the peer saw it (received and rport of our Via); 0 when unknown.
    uint32_t publicIp = 0;
    uint16_t publicPort = 0;

private:
    // heldBack: a CANCEL is built and kept by the engine, not sent.
    bool SendRequest(int32_t method, bool newBranch, const std::string* body,
                     const char* type = "application/sdp", std::string* heldBack = nullptr);
    void SendCancel();
    void SetCallStateAndNotify(int32_t event);
    void SendInvite();
    void NotifyAboutRemotePorts();
    void SendResponse(int32_t response, uint32_t cseq, const char* method, const std::string* body,
                      std::string* sent = nullptr);
    // 1 when every wanted kind has ports, 0 while one is not complete, -1
    // (reason set) when a complete kind has none.
    int PortsReady();
    void AnswerIfReady();
    // Ends our call on a final status that failed its INVITE (already acknowledged).
    void Fail(int code);
    // The next INVITE after a followed redirection: new tags and Call-ID.
    void Redirect(int code);
    bool m_awaitingProxy = false;  // a 305's proxy is being looked up
    void ResetLocalMedia();
    void RemoveRemotePorts();
    tSipSdpNegotiator::tsContext Context() const;
    // The channel the call's messages go on.
    tTransportChannelPtr Channel() const;
    std::string Contact(tiTransportChannel* channel, const std::string& toUri) const;
    void StartTls();
    // Request-URI and route set of our latest INVITE: its CANCEL and the ACK
    // of a non-2xx answer carry the same.
    std::string m_inviteUri;
    std::vector<std::string> m_inviteRoutes;

    tSipSignallingEngine* m_engine;
    tTransportChannelPtr m_own;
    bool m_ownTlsStarted = false;
    tsSockAddress m_peerTcp;
    // Our INVITE's answer added media lines; one new offer follows.
    bool m_followUpSent = false;
    bool m_discarded = false;
    uint32_t m_callId;
    std::string m_callIdText, m_localTag, m_branch;
    std::deque<std::string> m_sentBranches;  // newest last, at most kMaxSentBranches
    static constexpr size_t kMaxSentBranches = 16;
    std::string m_fromUri, m_toUri;
    tsSockAddress m_destination;
    uint32_t m_cseq = 0;
    int32_t m_state = ece_TERMINATED;
    bool m_wanted[kSignMediaKinds] = {true, false, false, false};
    bool m_complete[kSignMediaKinds] = {};
    bool m_inviteSent = false, m_okReceived = false, m_byeReceived = false;
    // CSeq of our latest INVITE that had its 2xx, 0 while none: a copy of
    // that 2xx is only acknowledged, in whatever state the call is.
    uint32_t m_okCseq = 0;
    bool m_rejected = false, m_declined = false;
    bool m_initiator = true, m_inviteReceived = false, m_cancelReceived = false;
    bool m_acceptRequested = false, m_answered = false;
    bool m_ackAwaited = false, m_hangUpOnAck = false;
    uint32_t m_servedCseq = 0;
    std::string m_reason;
    // One answered challenge per kind (401, 407) and realm; the same one
    // again means our credentials were refused.
    std::vector<tsSipChallenge> m_challenges;
    // Our latest INVITE had its final answer: nothing is left to cancel.
    bool m_finalReceived = false;
    int m_redirects = 0;
    int m_finalStatus = 0;  // status code of the answer that ended our INVITE, 0 while none
    tSipSdpNegotiator m_media;
    tSipSdpNegotiator m_mediaBefore;  // kept while a re-INVITE of this side is open
    std::string m_lastInvite;
    std::unique_ptr<tInviteRetransmitTask> m_retransmit;
    std::unique_ptr<tInviteTimeoutTask> m_inviteTimeout;
    bool m_provisionalReceived = false;  // a 1xx to our latest INVITE came
    std::string m_lastAnswer;  // our 200 to the peer's INVITE, until its ACK
    std::string m_lastProvisional;  // our latest 1xx to the INVITE being served
    // The peer's CANCEL, in whatever state the call is.
    void HandleCancel(tSipMessageParser& message, uint32_t cseq);
    std::unique_ptr<tInviteRetransmitTask> m_answerRetransmit;
};

}  // namespace Norvan
