/*
 * Runs one SIP call as a state machine driven by the user's operations, the peer's messages,
 * connection events and timers. The first offer and the answers wait until the local ports of the
 * wanted media kinds are complete. Most endings only record why and ask the engine to remove the
 * dialog; the destructor then sends the BYE, CANCEL or 603 that the state still calls for and
 * reports the end. So after RemoveDialogByCallId the dialog may be gone and no member may be
 * touched. m_mediaBefore holds the media to go back to when a re-INVITE fails.
 */
#include "engine/signalling/sip/dialogs/sip_call_dialog.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/signalling/sip/dialogs/sip_register_dialog.h"
#include "engine/signalling/sip/engine/sip_engine.h"
#include "engine/signalling/sip/message/sip_builder.h"
#include "engine/signalling/sip/message/sip_random.h"

namespace Norvan {

namespace {

// Ends the message with a body (SDP unless another type is given), or
// without one when there is none.
bool FinishWithSdp(tSipMessageBuilder& b, const std::string* body, const char* type = "application/sdp") {
    // A null body means no content at all, while an empty string would still be added as content
    // of length 0.
    if (!body) return b.Finalize();
    tsSipContent content;
    std::snprintf(content.type, sizeof content.type, "%s", type);
    content.data = body->data();
    content.length = body->size();
    return b.AddContent(content);
}

}  // namespace

// Outgoing call. Over a shared channel it is reported as outgoing at once; with a connection of
// its own the report waits for OnTransportConnect. In both cases the INVITE leaves only after the
// local ports are complete.
tSipCallDialog::tSipCallDialog(tSipSignallingEngine* engine, const char* peerUri, const tsSockAddress& peer,
                               bool video, bool bfcp, bool sharing, const tiStrAttributes* attributes)
    : m_engine(engine), m_destination(peer) {
    m_callId = engine->NextCallId();
    m_wanted[1] = video;
    m_wanted[2] = bfcp;
    m_wanted[3] = sharing;
    const char* ice = attributes ? attributes->Get(ci_CS_ICE) : nullptr;
    // Only the exact text "1" turns ICE on. It is settled before the loop because RTCP
    // multiplexing falls back to it.
    m_media.useIce = ice && std::strcmp(ice, "1") == 0;
    for (int t = 0; t < kSignMediaKinds; ++t) {
        const char* mask = t == 2 || !attributes ? nullptr : attributes->Get(ci_CS_RFC4585[t]);
        // The mask is decimal text: "3" gives 3, text without a number gives 0, and no attribute
        // gives 7. BFCP (2) has no such attributes and takes the defaults.
        m_media.feedback[t] = mask ? uint32_t(std::strtoul(mask, nullptr, 10)) : 7u;
        const char* mux = t == 2 || !attributes ? nullptr : attributes->Get(ci_CS_RTCP_MIX[t]);
        m_media.rtcpMux[t] = mux ? std::strcmp(mux, "1") == 0 : m_media.useIce;
    }
    m_media.ConvertAttributesToLocalSecurityParams(attributes);
    if (!engine->Config().proxy.toString().empty()) {
        std::string host = peerUri;
        host = host.substr(host.find('@') == std::string::npos ? 0 : host.find('@') + 1);
        if (strncasecmp(host.c_str(), engine->Config().proxy.host.c_str(), engine->Config().proxy.host.size()) != 0)
            routes.push_back("<sip:" + engine->Config().proxy.host + ";lr>");
    }
    m_fromUri = engine->LocalUri();
    m_toUri = peerUri;
    m_localTag = SipRandomPair();
    m_callIdText = SipRandomPair();
    // Takes over the public address held by the registration; Contact() prefers it to the local
    // one.
    if (tSipRegisterDialog* reg = engine->RegisterDialog()) {
        publicIp = reg->publicIp;
        publicPort = reg->publicPort;
    }
    tTransportChannelPtr channel = engine->Channel();
    if (channel && IsTcpOrTlsName(channel->GetProtocolName()) && !engine->Config().registrar.use) {
        // No registrar connection to share: the call connects to the peer itself.
        m_own = channel->Clone();
        // The client is set before Connect so that no event of the new connection is missed.
        if (m_own) m_own->SetClient(this);
        if (m_own && !m_own->Connect(m_destination)) {
            if (engine->Log())
                engine->Log()->Printf("tSipCallDialog::tSipCallDialog(): [TCP] failed to connect to %d:%d",
                                      int(m_destination.Ip()), int(m_destination.port));
            m_own->SetClient(nullptr);
            m_own = nullptr;
        }
        return;  // outgoing once connected
    }
    SetCallStateAndNotify(ece_OUTGOING_CALL);
}

// Incoming call. m_fromUri is our side and m_toUri the peer's in both directions of call, which is
// why SendResponse writes them swapped. The INVITE itself is handled afterwards by ProcessMessage,
// which expects the state set here.
tSipCallDialog::tSipCallDialog(tSipSignallingEngine* engine, const std::string& callIdText, const std::string& peerUri,
                               const std::string& peerTag, const std::string& localUri, const tsSockAddress& peer)
    : m_engine(engine), m_destination(peer) {
    m_callId = engine->NextCallId();
    m_initiator = false;
    remoteTag = peerTag;
    responseTo = peer;
    m_fromUri = localUri;
    m_toUri = peerUri;
    m_localTag = SipRandomPair();
    m_callIdText = callIdText;
    if (tSipRegisterDialog* reg = engine->RegisterDialog()) {
        publicIp = reg->publicIp;
        publicPort = reg->publicPort;
    }
    for (auto& mask : m_media.feedback) mask = 7u;
    m_media.ConvertAttributesToLocalSecurityParams(nullptr);
    SetCallStateAndNotify(ece_INCOMING_CALL);
}

tSipCallDialog::~tSipCallDialog() {
    // The timer tasks go first, so that none of them acts for a dialog that is being taken down.
    m_retransmit.reset();
    m_inviteTimeout.reset();
    m_answerRetransmit.reset();
    if (m_state == ece_ESTABLISHED && !m_byeReceived) SendRequest(SR_BYE, true, nullptr);
    // A CANCEL only for an INVITE still without its final answer.
    bool cancellable = m_inviteSent && !m_rejected && !m_finalReceived;
    if (m_state == ece_OUTGOING_CALL && cancellable) SendCancel();
    // An incoming call that was not answered is declined. Paths that sent another final answer
    // clear m_inviteReceived or set m_cancelReceived, which keeps a second one from going out
    // here.
    if (m_state == ece_INCOMING_CALL && m_inviteReceived && !m_cancelReceived)
        SendResponse(SP_603, m_servedCseq, "INVITE", nullptr);
    // While the peer's re-INVITE is open, it needs its own final answer before the BYE: the 603
    // refuses only the change and would leave the call standing.
    if (m_state == ece_PARAMS_CHANGED && m_inviteReceived && !m_cancelReceived && !m_answered) {
        SendResponse(SP_603, m_servedCseq, "INVITE", nullptr);
        if (!m_byeReceived) SendRequest(SR_BYE, true, nullptr);
    } else if (m_state == ece_PARAMS_CHANGED && !m_byeReceived && !m_rejected) {
        // CANCEL must go before BYE, as it reuses the branch and CSeq of the INVITE and the BYE
        // replaces both.
        if (cancellable) SendCancel();
        SendRequest(SR_BYE, true, nullptr);
    }
    if (m_own) {
        // From here on the channel must not call back into this dialog, though it stays open a
        // while longer.
        m_own->SetClient(nullptr);
        // The peer's answer to what went last (a BYE, a CANCEL) is still on
        // its way: closing now would meet it with a reset.
        SipCloseLater(m_engine, m_own, kOwnConnectionLingerMs);
        m_own = nullptr;
    }
    RemoveRemotePorts();
    // A discarded dialog ends without a report. A final status of 600 or above is reported as
    // busy, other endings as terminated.
    if (!m_discarded) m_engine->NotifyCallState(m_callId, m_declined ? ece_BUSY : ece_TERMINATED);
}

void tSipCallDialog::SendCancel() {
    if (m_provisionalReceived) {
        SendRequest(SR_CANCEL, false, nullptr);
        return;
    }
    // No CANCEL before a provisional answer: it waits for one, and an
    // INVITE that never gets one ends without it.
    std::string held;
    // The string is only a marker that makes SendRequest hand the finished message to the engine
    // instead of sending it; nothing is written into it.
    SendRequest(SR_CANCEL, false, nullptr, "application/sdp", &held);
}

void tSipCallDialog::TimedOut() {
    // A timeout is recorded as if the peer had answered 408, so no CANCEL follows. m_rejected is
    // set only for a first INVITE: a timed-out re-INVITE belongs to a standing call, which the
    // destructor must still end with a BYE.
    m_finalStatus = 408;
    m_finalReceived = true;
    m_rejected = m_state == ece_OUTGOING_CALL;
    m_engine->RemoveDialogByCallId(m_callId);
}

// True means the hang-up is put off until the ACK of our 200 arrives, since the called side may
// not send BYE before it; ProcessMessage then removes the dialog. False tells the caller that
// there is nothing to wait for. Asking again while waiting returns true and schedules nothing
// more.
bool tSipCallDialog::HangUpOnAck() {
    if (m_state != ece_ESTABLISHED || !m_ackAwaited || m_byeReceived) return false;
    if (!m_hangUpOnAck) {
        m_hangUpOnAck = true;
        // Over UDP the 200's own resending ends the call when no ACK comes;
        // on a stream the call ends after the same 64 T1.
        if (!m_answerRetransmit) SipScheduleCallEnd(m_engine, m_callId, 64 * tInviteRetransmitTask::kT1);
    }
    return true;
}

tTransportChannelPtr tSipCallDialog::Channel() const { return m_own ? m_own : m_engine->Channel(); }

void tSipCallDialog::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                     unsigned long length) {
    // Data of the call's own connection takes the engine's normal path, which passes messages on
    // to dialogs; data of another channel is ignored.
    if (m_own && channel.get() == m_own.get()) m_engine->OnTransportRead(channel, from, data, length);
}

void tSipCallDialog::StartTls() {
    // The certificate must name the host we connected to: the proxy when one
    // is set, else the host of the peer's URI.
    const std::string& proxy = m_engine->Config().proxy.host;
    std::string host = proxy.size() > 1 ? proxy : SipUriHostPort(m_toUri.c_str());
    // Cuts off a port, so "example.org:5061" is checked as "example.org".
    host = host.substr(0, host.find_first_of(":>?"));
    auto* control = static_cast<tiTlsChannelControl*>(m_own->GetTransportControl(kControlTls));
    if (m_engine->Log()) m_engine->Log()->Printf("tSipCallDialog::OnTransportConnect(): socket start tls");
    // Not restartable: a reconnect reports the clear connection first and
    // starts TLS here again.
    if (control && control->StartSSL(host.c_str(), false)) {
        // Makes the next CS_CONNECTED, reported when TLS is up, go on to the call instead of
        // starting TLS once more.
        m_ownTlsStarted = true;
        return;
    }
    if (m_engine->Log())
        m_engine->Log()->Printf("tSipCallDialog::OnTransportConnect(): ERROR - StartTls() failed to connect to %s",
                                host.c_str());
    m_engine->RemoveDialogByCallId(m_callId);
}

// Only the caller's own connection matters here. A TLS connection reports connected twice: the
// first starts TLS, the second starts the call.
void tSipCallDialog::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress*, teConnState state) {
    if (!m_own || channel.get() != m_own.get() || !m_initiator) return;
    bool tls = strcasecmp(m_own->GetProtocolName(), "ssltcp") == 0;
    auto& log = m_engine->Log();
    if (state == CS_CONNECTED) {
        if (tls && !m_ownTlsStarted) {
            StartTls();  // connected again once TLS is up
            return;
        }
        // ece_TERMINATED stands for a call not yet begun. In a later state this is a reconnect,
        // and the call must not be started again.
        if (m_state != ece_TERMINATED) return;
        // The state must be outgoing before the INVITE. SetLocalMediaPortsComplete sends nothing
        // in the earlier state, so ports completed by then have to be picked up here.
        SetCallStateAndNotify(ece_OUTGOING_CALL);
        // Ports given before the connection was up.
        if (!m_inviteSent && PortsReady() > 0) SendInvite();
        return;
    }
    if (state != CS_CLOSED) return;
    m_ownTlsStarted = false;
    // Tries the next route and waits for its connection events; only when no route is left or the
    // attempt fails at once does the call end.
    if (m_own->TryNextRoute()) {
        if (m_own->Connect(m_destination)) return;
        char text[64];
        if (log)
            log->Printf("tSipCallDialog::OnTransportConnect(): TCP ERROR -  failed to connect to %s",
                        m_destination.toString(text, sizeof text));
    } else if (log) {
        log->Printf("tSipCallDialog::OnTransportConnect(): TCP ERROR - no more routes (TCP channel is closed)");
    }
    m_own->SetClient(nullptr);
    m_own = nullptr;
    m_engine->RemoveDialogByCallId(m_callId);  // last: this dialog may be gone
}

std::string tSipCallDialog::Contact(tiTransportChannel* channel, const std::string& toUri) const {
    int32_t policy = m_engine->GetActualSipPolicy();
    const char* scheme =
        policy == SP_ALWAYS_SIPS || (policy == SP_BEST_EFFORT_SIPS && toUri.find("sips:") != std::string::npos)
            ? "sips"
            : "sip";
    // A channel bound to no particular address reports 0, which a peer could not reach, so the
    // matching local address stands in.
    uint32_t localIp = channel->GetAddress()->Ip() ? channel->GetAddress()->Ip() : MatchLocalIp();
    return SipContactValue(scheme, m_engine->Config(), publicIp ? publicIp : localIp,
                           publicPort ? publicPort : channel->GetAddress()->port, channel->GetProtocolName());
}

void tSipCallDialog::RemoveRemotePorts() {
    for (auto& slot : m_media.slots) {
        // Withdraws just the ports that were announced, and empties the list so that a second call
        // reports nothing twice.
        for (const auto& port : slot.announced) m_engine->NotifyRemoteMediaPorts(m_callId, &port, true);
        slot.announced.clear();
    }
}

void tSipCallDialog::ResetLocalMedia() {
    for (int t = 0; t < kSignMediaKinds; ++t) {
        m_media.localPorts[t].clear();
        m_complete[t] = false;
    }
}

// Only prepares the re-INVITE: it goes out from SetLocalMediaPortsComplete once new ports for the
// wanted kinds are in. The state changes without a report, because the change was asked for on
// this side.
bool tSipCallDialog::Reinvite(bool video, bool bfcp, bool sharing) {
    if (m_state != ece_ESTABLISHED) return false;
    m_wanted[1] = video;
    m_wanted[2] = bfcp;
    m_wanted[3] = sharing;
    // Saved before ResetLocalMedia empties the port lists, so a refusal can bring the old ports
    // back.
    m_mediaBefore = m_media;
    ResetLocalMedia();
    m_inviteSent = m_inviteReceived = m_okReceived = false;
    m_state = ece_PARAMS_CHANGED;
    return true;
}

void tSipCallDialog::SetCallStateAndNotify(int32_t event) {
    // Setting the present state again reports nothing. Reaching ece_ESTABLISHED also clears the
    // flags of the finished INVITE, without which the next one would be taken for already sent.
    if (event == m_state) return;
    if (event == ece_ESTABLISHED) m_inviteSent = m_okReceived = false;
    m_state = event;
    m_engine->NotifyCallState(m_callId, event);
}

tSipSdpNegotiator::tsContext tSipCallDialog::Context() const {
    tSipSdpNegotiator::tsContext c;
    c.localCodecs = m_engine->LocalCodecs();
    // "-" is what SDP puts in its origin line when there is no user name.
    c.user = m_engine->Config().localUser.authName[0] ? m_engine->Config().localUser.authName : "-";
    tTransportChannelPtr channel = m_engine->Channel();
    c.localIp = channel && channel->GetAddress()->Ip() ? channel->GetAddress()->Ip() : MatchLocalIp();
    c.receiveBandwidth = m_engine->Config().receiveBandwidth;
    c.callId = m_callId;
    c.bfcpWanted = m_wanted[2];
    c.spoofFrom = m_engine->Config().media_spoofing.from;
    c.spoofTo = m_engine->Config().media_spoofing.to;
    c.log = m_engine->Log();
    return c;
}

void tSipCallDialog::SetLocalMediaPorts(const tsSignMediaPort& port) {
    // Media types above 3 are dropped, since the per-kind arrays have four entries.
    if (port.mediaType <= 3) m_media.localPorts[port.mediaType].push_back(port);
}

// Returns 1 when the wanted kinds are complete and have ports, 0 while one is still open, and -1,
// with m_reason set, when one was completed without a port. With voice and video wanted and only
// voice complete the result is 0; if video is then completed with an empty list it is -1. Kinds
// not wanted are skipped.
int tSipCallDialog::PortsReady() {
    static const char* const kMissing[kSignMediaKinds] = {
        "ERROR - voice media ports were not set", "ERROR - video media ports were not set",
        "ERROR - BFCP media ports were not set", "ERROR - document sharing ports were not set"};
    for (int t = 0; t < kSignMediaKinds; ++t) {
        if (!m_wanted[t]) continue;
        if (!m_complete[t]) return 0;
        if (m_media.localPorts[t].empty()) {
            m_reason = kMissing[t];
            return -1;
        }
    }
    return 1;
}

void tSipCallDialog::SetLocalMediaPortsComplete(uint32_t mediaType) {
    if (mediaType > 3) return;
    m_complete[mediaType] = true;
    int ready = PortsReady();
    if (ready < 0) {
        if (m_engine->Log()) m_engine->Log()->Printf("tSipCallDialog::SetLocalMediaPortsComplete(): %s", m_reason.c_str());
        m_engine->RemoveDialogByCallId(m_callId);
        return;
    }
    if (ready == 0) return;
    bool reinvite = m_state == ece_PARAMS_CHANGED;
    // In ece_PARAMS_CHANGED, m_inviteReceived tells whose re-INVITE is open: ours is sent from
    // here, the peer's is answered below. m_inviteSent keeps a later completion of another kind
    // from sending the INVITE twice. An incoming call also needs Accept before its answer leaves.
    if ((m_state == ece_OUTGOING_CALL || (reinvite && !m_inviteReceived)) && !m_inviteSent) SendInvite();
    if (m_state == ece_INCOMING_CALL || (reinvite && m_inviteReceived)) AnswerIfReady();
}

void tSipCallDialog::Accept(bool video, bool bfcp, bool sharing, const tiStrAttributes* attributes) {
    bool reinvite = m_state == ece_PARAMS_CHANGED && m_inviteReceived;
    // Works for a ringing call and for a re-INVITE from the peer, and ignores a second acceptance
    // once the answer is out.
    if ((m_state != ece_INCOMING_CALL && !reinvite) || m_answered) return;
    m_acceptRequested = true;
    m_wanted[1] = video;
    m_wanted[2] = bfcp;
    m_wanted[3] = sharing;
    if (attributes) m_media.ConvertAttributesToLocalSecurityParams(attributes);
    // Ports may come before or after the acceptance. If voice is not complete yet,
    // SetLocalMediaPortsComplete sends the answer later, as m_acceptRequested is now set.
    if (!m_complete[0]) return;
    int ready = PortsReady();
    if (ready < 0) {
        if (m_engine->Log()) m_engine->Log()->Printf("tSipCallDialog::AcceptIncomingCall(): %s", m_reason.c_str());
        m_engine->RemoveDialogByCallId(m_callId);
        return;
    }
    if (ready > 0) AnswerIfReady();
}

void tSipCallDialog::AnswerIfReady() {
    // Acceptance and ports come in either order and both paths end here; the answer goes out once,
    // when the later of them arrives.
    if (!m_acceptRequested || m_answered || !m_inviteReceived) return;
    std::string sdp;
    bool built = m_media.BuildLocalSdp(Context(), true, false, sdp);
    if (built && m_media.notAcceptable) {
        if (m_engine->Log())
            m_engine->Log()->Printf("tSipCallDialog::AnswerIfReady(): 488 Not Acceptable Here: %s",
                                    m_media.failureReason.c_str());
        SendResponse(SP_488, m_servedCseq, "INVITE", nullptr);
        // The 488 was the final answer. Without this reset the destructor would send a 603 for the
        // same INVITE.
        m_inviteReceived = false;
        if (m_state == ece_PARAMS_CHANGED) {
            // The call goes on as it was.
            m_media = m_mediaBefore;
            m_answered = true;
            SetCallStateAndNotify(ece_ESTABLISHED);
            return;
        }
        m_reason = "488 Not Acceptable Here: " + m_media.failureReason;
        m_engine->RemoveDialogByCallId(m_callId);
        return;
    }
    if (!built) {
        m_reason = "failed to build SDP answer";
        m_engine->RemoveDialogByCallId(m_callId);
        return;
    }
    m_answered = true;
    // Set before sending, since the ACK may arrive quickly and clears it; HangUpOnAck relies on
    // it.
    m_ackAwaited = true;
    SendResponse(SP_200, m_servedCseq, "INVITE", &sdp, &m_lastAnswer);
    m_answerRetransmit.reset();
    // Over UDP the 200 can get lost, so it is repeated until ProcessMessage sees the ACK.
    // m_lastAnswer is empty when sending failed, and then there is nothing to repeat.
    if (!m_lastAnswer.empty() && !m_engine->IsStreamChannel()) {
        m_answerRetransmit.reset(new tInviteRetransmitTask(m_engine, m_callId, true));
        m_engine->TaskManager()->AddTask(m_answerRetransmit.get(), tInviteRetransmitTask::kT1, false);
    }
    m_inviteReceived = false;
    SetCallStateAndNotify(ece_ESTABLISHED);
}

void tSipCallDialog::SendResponse(int32_t response, uint32_t cseq, const char* method, const std::string* body,
                                  std::string* sent) {
    if (sent) sent->clear();
    tTransportChannelPtr channel = Channel();
    // The answer leaves through Channel(), but the Contact is built from the engine's channel when
    // there is one, as a new connection would come in there.
    tTransportChannelPtr local = m_engine->Channel() ? m_engine->Channel() : channel;
    if (!channel) return;
    tSipMessageBuilder b(m_engine->Log());
    b.BuildResponse(response, response == SP_603 ? m_reason.c_str() : nullptr);
    // A response must carry the Via lines of its own request. Those of the INVITE are kept apart
    // because its answer may go out long after other requests have arrived.
    const std::vector<std::string>& via = std::strcmp(method, "INVITE") == 0 || std::strcmp(method, "CANCEL") == 0
                                              ? inviteVia
                                              : otherVia;
    for (const auto& v : via) {
        b.AddField(SF_VIA, v.c_str());
        if (std::strcmp(method, "CANCEL") == 0) break;
    }
    // From and To are those of the request, where the peer is the sender, hence the swap.
    b.AddFieldFormat(SF_FROM, "<%s>;tag=%s", m_toUri.c_str(), remoteTag.c_str());
    b.AddFieldFormat(SF_TO, "<%s>;tag=%s", m_fromUri.c_str(), m_localTag.c_str());
    b.AddField(SF_CALL_ID, m_callIdText.c_str());
    b.AddFieldFormat(SF_CSEQ, "%d %s", int(cseq), method);
    if (response == SP_200) {
        b.AddFieldFormat(SF_ALLOW, "%s, %s, %s, %s, %s, %s", "INVITE", "ACK", "CANCEL", "BYE", "OPTIONS", "INFO");
        b.AddField(SF_CONTACT, Contact(local.get(), m_initiator ? m_toUri : m_fromUri).c_str());
        if (std::strcmp(method, "INVITE") == 0) b.AddField(SF_USER_AGENT, kSipUserAgent);
    }
    for (const auto& route : routes) b.AddField(SF_RECORD_ROUTE, route.c_str());
    bool ok = FinishWithSdp(b, body);
    // The first known address wins: where the request came from, then the one of its Via, then the
    // peer's signalling address.
    const tsSockAddress& to = !responseTo.IsEmpty() ? responseTo : !viaAddress.IsEmpty() ? viaAddress : peerSignalling;
    if (!ok || !channel->Send(to, b.Data(), b.Total())) {
        if (m_engine->Log())
            m_engine->Log()->Printf("tSipCallDialog::SendResponse(): failed to send %d:%d", int(to.Ip()), int(to.port));
        return;
    }
    if (sent) sent->assign(b.Data(), b.Total());
    if (std::strcmp(method, "INVITE") != 0 || response < 0 || response >= SP_COUNT) return;
    int code = strSipResponses[response].code;
    // Answers to an INVITE are kept for its copies. A provisional one stays here for
    // AnswerInviteCopy; one of 300 and above goes to the engine, because the dialog is often
    // removed right after it. A 200 is kept by the caller through sent.
    if (code < 200)
        m_lastProvisional.assign(b.Data(), b.Total());
    else if (code >= 300)
        m_engine->RememberInviteAnswer(m_callIdText, remoteTag, cseq, std::string(b.Data(), b.Total()), to);
}

void tSipCallDialog::AnswerInviteCopy(uint32_t cseq) {
    // Only the INVITE still being served gets its provisional answer again; an older CSeq or an
    // answered INVITE is left alone.
    if (cseq != m_servedCseq || m_answered || m_lastProvisional.empty()) return;
    if (m_engine->Log())
        m_engine->Log()->Printf("tSipCallDialog::ProcessMessage(): copy of the INVITE, provisional answer sent again");
    const tsSockAddress& to = !responseTo.IsEmpty() ? responseTo : !viaAddress.IsEmpty() ? viaAddress : peerSignalling;
    tTransportChannelPtr channel = Channel();
    if (channel) channel->Send(to, m_lastProvisional.data(), m_lastProvisional.size());
}

void tSipCallDialog::HandleCancel(tSipMessageParser& message, uint32_t cseq) {
    auto& log = m_engine->Log();
    // A CANCEL has an effect only on the INVITE being served, matched by CSeq, and only before its
    // final answer.
    bool pending = m_inviteReceived && !m_answered && cseq == m_servedCseq;
    if (m_state == ece_INCOMING_CALL && pending) {
        if (log) log->Printf("tSipCallDialog::ProcessMessage(): OK - received CANCEL request");
        SendResponse(SP_487, m_servedCseq, "INVITE", nullptr);
        m_engine->AnswerRequest(SP_200, message, m_localTag);
        // Tells the destructor that the INVITE has had its final answer, the 487, so it sends no
        // 603.
        m_cancelReceived = true;
        m_engine->RemoveDialogByCallId(m_callId);
        return;
    }
    if (m_state == ece_PARAMS_CHANGED && pending) {
        // The peer withdraws its re-INVITE: the call goes on as it was.
        if (log) log->Printf("tSipCallDialog::ProcessMessage(): OK - received CANCEL of a re-INVITE");
        SendResponse(SP_487, m_servedCseq, "INVITE", nullptr);
        m_engine->AnswerRequest(SP_200, message, m_localTag);
        // Must come before m_media is restored, as it withdraws the ports of the cancelled offer
        // found in the current slots.
        RemoveRemotePorts();
        m_media = m_mediaBefore;
        // The saved slots still list the old ports as announced, though they were withdrawn when
        // the re-INVITE came. Moving them back to remotePorts makes NotifyAboutRemotePorts
        // announce them again.
        for (auto& slot : m_media.slots) {
            slot.remotePorts.insert(slot.remotePorts.end(), slot.announced.begin(), slot.announced.end());
            slot.announced.clear();
        }
        NotifyAboutRemotePorts();
        m_inviteReceived = false;
        m_answered = true;
        SetCallStateAndNotify(ece_ESTABLISHED);
        return;
    }
    // An INVITE already answered finally is not changed by it; a CANCEL
    // for no INVITE of ours to serve matches no transaction.
    bool answered = m_servedCseq && cseq == m_servedCseq;
    if (log)
        log->Printf("tSipCallDialog::ProcessMessage(): CANCEL in state %d answered %d", int(m_state),
                    answered ? 200 : 481);
    // The CANCEL gets its own answer: 200 when its INVITE was one we served, even if that is
    // already answered, else 481.
    m_engine->AnswerRequest(answered ? SP_200 : SP_481, message, m_localTag);
}

// Used for the first INVITE and for repeats after a challenge, a redirection or a differing
// answer. If no SDP can be built nothing is sent. Each INVITE starts without a final answer, so it
// can be cancelled again.
void tSipCallDialog::SendInvite() {
    std::string sdp;
    if (!m_media.BuildLocalSdp(Context(), false, m_state == ece_PARAMS_CHANGED, sdp)) return;
    m_finalReceived = false;
    m_inviteSent = SendRequest(SR_INVITE, true, &sdp);
}

void tSipCallDialog::SendPictureFastUpdate() {
    static const std::string kDocument =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><media_control><vc_primitive><to_encoder><picture_fast_update>"
        "</picture_fast_update></to_encoder></vc_primitive></media_control>";
    // Asks the peer for a keyframe; ProcessMessage turns the same content type from the peer into
    // ece_KEYFRAME_REQUEST.
    SendRequest(SR_INFO, true, &kDocument, "application/media_control+xml");
}

void tSipCallDialog::EndForkedAnswer(const std::string& contact, const std::string& tag,
                                     const std::vector<std::string>& recordRoutes) {
    // Another branch of a forked INVITE has also answered. SendRequest takes its target, tag,
    // routes and address from members, so they are lent to that answer for two messages and put
    // back for the real call.
    std::string target = requestTarget, remote = remoteTag, branch = m_branch;
    std::vector<std::string> routeSet = routes;
    tsSockAddress destination = m_destination;
    requestTarget = contact;
    remoteTag = tag;
    // The caller's route set is the Record-Route list in reverse: p2, p1 becomes p1, p2.
    routes.assign(recordRoutes.rbegin(), recordRoutes.rend());
    tsSockAddress address;
    std::string name;
    // A named Contact is not looked up for this: the call's way serves.
    if (!m_engine->IsStreamChannel() && SipUriAddress(contact.c_str(), address, name)) m_destination = address;
    // The ACK must go first, since it needs the CSeq of the INVITE and the BYE raises m_cseq.
    SendRequest(SR_ACK, true, nullptr);
    SendRequest(SR_BYE, true, nullptr);
    requestTarget = target;
    remoteTag = remote;
    m_branch = branch;
    routes = routeSet;
    m_destination = destination;
}

void tSipCallDialog::RetransmitInvite(bool answer) {
    if (answer)
        m_engine->SendAgain(responseTo, m_lastAnswer);
    else
        m_engine->SendAgain(m_destination, m_lastInvite);
}

void tSipCallDialog::NotifyAboutRemotePorts() {
    for (auto& slot : m_media.slots) {
        // Announced ports move to the announced list, so a repeated call reports nothing twice and
        // RemoveRemotePorts knows what to withdraw.
        for (const auto& port : slot.remotePorts) {
            m_engine->NotifyRemoteMediaPorts(m_callId, &port, false);
            slot.announced.push_back(port);
        }
        slot.remotePorts.clear();
    }
}

// Builds and sends a request of this call. INVITE, BYE and INFO take a new CSeq, ACK and CANCEL
// keep the one of the INVITE: after an INVITE with 5 its ACK or CANCEL carries 5 and the following
// BYE 6. newBranch starts a new transaction; CANCEL and the ACK of a failure pass false to stay in
// the one of the INVITE.
bool tSipCallDialog::SendRequest(int32_t method, bool newBranch, const std::string* body, const char* type,
                                 std::string* heldBack) {
    tTransportChannelPtr channel = Channel();
    tTransportChannelPtr local = m_engine->Channel() ? m_engine->Channel() : channel;
    if (!channel) return false;
    if (method == SR_INVITE) {
        ++m_cseq;
        // Outside an established call an INVITE starts a new dialog, so a tag left by an earlier
        // answer, such as a 401, must not go into it.
        if (m_state != ece_PARAMS_CHANGED) remoteTag.clear();
    } else if (method == SR_BYE || method == SR_INFO) {
        ++m_cseq;
    }
    // Of several Contacts only the first, up to the comma, is used.
    std::string target = requestTarget.empty() ? m_toUri : requestTarget.substr(0, requestTarget.find(','));
    if (method != SR_CANCEL && !contactTransport.empty() && target.find(";transport") == std::string::npos)
        target += ";transport=" + contactTransport;
    // CANCEL and the ACK of a non-2xx answer (same branch) match the INVITE.
    bool likeInvite = method == SR_CANCEL || (method == SR_ACK && !newBranch);
    // Answers can change the target and the routes. CANCEL and the ACK of a failure must repeat
    // those of the INVITE, so they are kept as sent.
    if (method == SR_INVITE) {
        m_inviteUri = target;
        m_inviteRoutes = routes;
    } else if (likeInvite && !m_inviteUri.empty()) {
        target = m_inviteUri;
    }
    const std::vector<std::string>& routeSet = likeInvite && !m_inviteUri.empty() ? m_inviteRoutes : routes;
    bool stream = IsTcpOrTlsName(channel->GetProtocolName());
    if (newBranch) {
        // The prefix is the fixed mark of RFC 3261 branches. The list of sent branches is bounded
        // and drops the oldest first.
        m_branch = "z9hG4bK." + SipRandomPair();
        if (m_sentBranches.size() >= kMaxSentBranches) m_sentBranches.pop_front();
        m_sentBranches.push_back(m_branch);
    }
    const tsSipSignallingConfiguration& config = m_engine->Config();
    tSipMessageBuilder b(m_engine->Log());
    b.BuildRequest(method, target.c_str(), method == SR_CANCEL && stream ? "tcp" : nullptr);
    b.AddField(SF_VIA, SipViaValue(local.get(), m_branch).c_str());
    for (const auto& route : routeSet) b.AddField(SF_ROUTE, route.c_str());
    b.AddFieldFormat(SF_FROM, "<%s>;tag=%s", m_fromUri.c_str(), m_localTag.c_str());
    if (!remoteTag.empty() && method != SR_CANCEL)
        b.AddFieldFormat(SF_TO, "<%s>;tag=%s", m_toUri.c_str(), remoteTag.c_str());
    else
        b.AddFieldFormat(SF_TO, "<%s>", m_toUri.c_str());
    b.AddField(SF_CALL_ID, m_callIdText.c_str());
    b.AddFieldFormat(SF_CSEQ, "%d %s", int(m_cseq), GetRequestName(method));
    if (method == SR_INVITE) {
        b.AddFieldFormat(SF_ALLOW, "%s, %s, %s, %s, %s, %s", "INVITE", "ACK", "CANCEL", "BYE", "OPTIONS", "INFO");
        b.AddField(SF_CONTACT, Contact(local.get(), m_toUri).c_str());
    }
    // Each stored challenge gets its own header, so a call challenged by a proxy and by the peer
    // carries both. ACK and CANCEL go without: they cannot be challenged and sent anew.
    for (const tsSipChallenge& challenge : m_challenges) {
        if (challenge.nonce.empty() || method == SR_ACK || method == SR_CANCEL) continue;
        tSipString value;
        createAuthHeader(config.localUser.authName, config.localUser.authPassword, GetRequestName(method),
                         target.c_str(), nullptr, challenge.realm.c_str(), challenge.nonce.c_str(),
                         challenge.cnonce.c_str(), challenge.nc.c_str(), challenge.opaque.c_str(),
                         challenge.qop.c_str(), value);
        b.AddField(challenge.kind == SP_401 ? SF_AUTHORIZATION : SF_PROXY_AUTHORIZATION, value.c_str());
    }
    b.AddField(SF_MAX_FORWARDS, "70");
    b.AddField(SF_USER_AGENT, kSipUserAgent);
    bool ok = FinishWithSdp(b, body, type);
    const tsSockAddress& to = m_destination.IsEmpty() ? peerSignalling : m_destination;
    // Nothing is sent here; the engine keeps the finished CANCEL under its branch and method.
    if (heldBack) {
        if (!ok) return false;
        m_engine->RememberCancelledInvite(m_callIdText, target, routeSet, to, std::string(b.Data(), b.Total()),
                                          m_branch + " " + GetRequestName(method));
        return true;
    }
    // The timers start before the INVITE leaves. Resending is needed only off a stream, the
    // timeout in both cases. A provisional answer to an earlier INVITE does not count for this
    // one.
    if (method == SR_INVITE && ok) {
        m_provisionalReceived = false;
        if (!stream) {
            m_lastInvite.assign(b.Data(), b.Total());
            m_retransmit.reset(new tInviteRetransmitTask(m_engine, m_callId));
            m_engine->TaskManager()->AddTask(m_retransmit.get(), tInviteRetransmitTask::kT1, false);
        }
        m_inviteTimeout.reset(new tInviteTimeoutTask(m_engine, m_callId));
        m_engine->TaskManager()->AddTask(m_inviteTimeout.get(), tInviteTimeoutTask::kTimeoutMs, false);
    }
    // Tracked before it leaves: its answer may come before the send returns.
    std::string trackKey;
    // Over UDP the other requests are resent by the engine until answered. INVITE has its own
    // timers, and ACK gets no answer.
    if (ok && method != SR_INVITE && method != SR_ACK && !stream) {
        trackKey = m_branch + " " + GetRequestName(method);
        // A request within the call that times out ends it (RFC 3261 12.2.1.2).
        m_engine->TrackRequest(trackKey, b.Data(), b.Total(), to, method == SR_INFO ? m_callId : 0);
    }
    if (!ok || !channel->Send(to, b.Data(), b.Total())) {
        // A request that did not leave must not be resent or time out later.
        if (!trackKey.empty()) m_engine->ForgetRequest(trackKey);
        if (m_engine->Log())
            m_engine->Log()->Printf("tSipCallDialog::SendRequest(): failed to send %d:%d", int(to.Ip()), int(to.port));
        return false;
    }
    // CANCEL goes out while the dialog is being destroyed, so the engine keeps what belongs to the
    // cancelled INVITE.
    if (method == SR_CANCEL) m_engine->RememberCancelledInvite(m_callIdText, target, routeSet, to);
    return true;
}

// Requests are handled first and return; what follows deals with answers to the latest INVITE.
// Several branches end by removing the dialog and must do nothing after it.
void tSipCallDialog::ProcessMessage(tSipMessageParser& message, uint32_t cseq, const std::string& method) {
    auto& log = m_engine->Log();
    if (message.IsRequest()) {
        if (message.GetRequest() == SR_ACK) {
            // Only the ACK of the INVITE we answered stops the repeating of the 200. A hang-up
            // that waited for it is carried out now.
            if (cseq == m_servedCseq) {
                m_answerRetransmit.reset();  // our 200 arrived
                m_ackAwaited = false;
                if (m_hangUpOnAck) m_engine->RemoveDialogByCallId(m_callId);
            }
        } else if (message.GetRequest() == SR_BYE) {
            if (log) log->Printf("tSipCallDialog::ProcessMessage(): OK - received BYE request");
            // Set before the removal, so the destructor does not answer the peer's BYE with one of
            // ours. The 200 must also go out while the dialog still exists.
            m_byeReceived = true;
            m_engine->AnswerRequest(SP_200, message, m_localTag);
            m_engine->RemoveDialogByCallId(m_callId);
        } else if (message.GetRequest() == SR_INFO) {
            // An INFO is answered with 200 whatever it holds; the keyframe request is recognised
            // by content type alone.
            m_engine->AnswerRequest(SP_200, message, m_localTag);
            if (message.GetContentCount() && std::strcmp(message.GetContent()->type, "application/media_control+xml") == 0)
                m_engine->NotifyCallState(m_callId, ece_KEYFRAME_REQUEST);
        } else if (message.GetRequest() == SR_CANCEL) {
            HandleCancel(message, cseq);
        } else if ((m_state == ece_ESTABLISHED || m_state == ece_PARAMS_CHANGED) && message.GetRequest() == SR_INVITE) {
            // CSeq must rise for a new offer: after 7 was served, another 7 is a copy and 8 is a
            // change.
            if (m_inviteReceived || (m_servedCseq && cseq <= m_servedCseq)) {
                AnswerInviteCopy(cseq);  // a copy
                return;
            }
            if (m_state == ece_PARAMS_CHANGED) {
                m_engine->AnswerRequest(SP_491, message, m_localTag);  // ours is open
                return;
            }
            // Noted before the offer is checked, so that copies of an INVITE refused with 488 are
            // recognised too.
            m_servedCseq = cseq;
            const tsSipContent* offer = message.GetContent();
            if (message.GetContentCount()) {
                // A new offer may not take protected media into the clear.
                tSipSdpNegotiator probe = m_media;
                // The check runs on a copy, so a refused offer leaves the call's media untouched.
                // An offer that cannot be parsed passes here and ends the call further down.
                if (probe.ParseRemoteSdp(Context(), offer->data, size_t(offer->length), true) &&
                    probe.RemovesProtection(m_media)) {
                    if (log)
                        log->Printf(
                            "tSipCallDialog::ProcessMessage(): 488 Not Acceptable Here: the re-INVITE "
                            "would remove SRTP from the call");
                    SendResponse(SP_488, cseq, "INVITE", nullptr);
                    return;
                }
            }
            SendResponse(SP_100, cseq, "INVITE", nullptr);
            m_inviteReceived = true;
            m_acceptRequested = m_answered = false;
            // Saved before the local ports are cleared and the offer is parsed into m_media;
            // HandleCancel and a 488 go back to this.
            m_mediaBefore = m_media;
            ResetLocalMedia();
            SetCallStateAndNotify(ece_PARAMS_CHANGED);
            const tsSipContent* body = message.GetContent();
            if (!message.GetContentCount() ||
                !m_media.ParseRemoteSdp(Context(), body->data, size_t(body->length), true)) {
                if (log)
                    log->Printf("tSipCallDialog::ProcessMessage(): ERROR - failed to parse SDP in incomming in-dialog "
                                "INVITE request");
                m_reason = "failed to parse SDP content";
                m_engine->RemoveDialogByCallId(m_callId);
                return;
            }
            // The old ports are withdrawn before those of the new offer are announced, so the
            // receiver does not hold both.
            RemoveRemotePorts();
            NotifyAboutRemotePorts();
        } else if (m_state == ece_INCOMING_CALL && message.GetRequest() == SR_INVITE) {
            if (m_inviteReceived) return;  // a copy of the INVITE being served
            m_servedCseq = cseq;
            SendResponse(SP_100, cseq, "INVITE", nullptr);
            // Set before parsing: when the offer is unusable, the destructor sees an open INVITE
            // and sends the 603 with m_reason.
            m_inviteReceived = true;
            const tsSipContent* body = message.GetContent();
            if (!message.GetContentCount() ||
                !m_media.ParseRemoteSdp(Context(), body->data, size_t(body->length), true)) {
                if (log) log->Printf("tSipCallDialog::ProcessMessage(): ERROR - failed to parse incomming INVITE request");
                m_reason = "failed to parse SDP content";
                m_engine->RemoveDialogByCallId(m_callId);
                return;
            }
            NotifyAboutRemotePorts();
            // Ringing is signalled only after the offer has proved readable.
            SendResponse(SP_180, cseq, "INVITE", nullptr);
        }
        return;
    }
    if (cseq == m_cseq && method == "INVITE") {
        // Answered, provisionally or finally: Timers A and B end.
        m_retransmit.reset();
        m_inviteTimeout.reset();
        // A provisional answer is what allows a CANCEL to be sent directly.
        if (message.GetResponseClass() == 0) m_provisionalReceived = true;
    }
    // Only a final answer to the latest INVITE goes further. Answers to BYE, INFO or CANCEL, and
    // those to an earlier INVITE, stop here.
    if (cseq != m_cseq || message.GetResponseClass() <= 0 || method != "INVITE") return;
    int32_t response = message.GetResponse();
    int code = message.GetResponseCode();
    m_finalReceived = true;
    if (code >= 200 && code < 300) {
        // Every 2xx is acknowledged, copies included, since the peer repeats it until an ACK
        // arrives. This ACK is a transaction of its own and takes a new branch.
        SendRequest(SR_ACK, true, nullptr);
        // A copy (its ACK was lost) may come while the peer's re-INVITE is open.
        if (m_okReceived || m_state == ece_ESTABLISHED || cseq == m_okCseq) return;
        m_okReceived = true;
        m_okCseq = cseq;
        // The number of media lines we offered; parsing the answer may change it.
        size_t slotsBefore = m_media.slots.size();
        const tsSipContent* body = message.GetContent();
        if (!message.GetContentCount() ||
            !m_media.ParseRemoteSdp(Context(), body->data, size_t(body->length), false)) {
            if (log) log->Printf("tSipCallDialog::ProcessMessage(): ERROR - failed to parse SDP in incomming OK response");
            m_engine->RemoveDialogByCallId(m_callId);
            return;
        }
        std::string downgrade;
        if (m_media.AnswerDowngrades(downgrade)) {
            // Acknowledged above; the call ends rather than run in clear.
            if (log) log->Printf("tSipCallDialog::ProcessMessage(): ERROR - %s, ending the call", downgrade.c_str());
            m_reason = downgrade;
            // Set without a report, only to make the destructor send a BYE: the peer has already
            // accepted the call.
            m_state = ece_ESTABLISHED;
            m_engine->RemoveDialogByCallId(m_callId);
            return;
        }
        if (m_media.slots.size() != slotsBefore && !m_followUpSent) {
            // The answer has other media lines than our offer: a new offer
            // covers them (once, so two sides that disagree do not loop).
            m_followUpSent = true;
            // The follow-up offer brings a new answer, so the ports of this one are not announced.
            // The state must change before SendInvite, which otherwise would drop the peer's tag
            // and open a new dialog.
            for (auto& slot : m_media.slots) slot.remotePorts.clear();
            m_mediaBefore = m_media;
            m_state = ece_PARAMS_CHANGED;
            m_okReceived = false;
            SendInvite();
            return;
        }
        // After a re-INVITE the earlier ports are still announced and go first; a first answer has
        // none to withdraw.
        if (m_state == ece_PARAMS_CHANGED) RemoveRemotePorts();
        NotifyAboutRemotePorts();
        SetCallStateAndNotify(ece_ESTABLISHED);
        return;
    }
    if (response == SP_401 || response == SP_407) {
        // The ACK of a failure belongs to the INVITE's transaction and must leave before
        // SendInvite changes branch and CSeq.
        SendRequest(SR_ACK, false, nullptr);
        tsSipChallenge challenge;
        const int32_t order[2] = {SF_PROXY_AUTHENTICATE, SF_WWW_AUTHENTICATE};
        if (!FillSipChallenge(message, response, order, order, challenge)) {
            if (log) log->Printf("tSipCallDialog::ProcessMessage(): realm parameter is not found");
            Fail(code);
            return;
        }
        challenge.kind = response;
        // Kind and realm together identify a challenge. A 407 from a proxy followed by a 401 from
        // the peer is answered in turn, while a second 407 for the same realm ends the attempt,
        // which also stops an endless exchange.
        for (const tsSipChallenge& answered : m_challenges) {
            if (answered.kind != challenge.kind || answered.realm != challenge.realm) continue;
            // The same challenge again: the credentials were refused.
            if (log) log->Printf("tSipCallDialog::ProcessMessage(): already has a nonce");
            Fail(code);
            return;
        }
        m_challenges.push_back(challenge);
        SendInvite();
        return;
    }
    if (code >= 300 && code < 400) {
        SendRequest(SR_ACK, false, nullptr);
        bool follow = code == 300 || code == 301 || code == 302 || code == 305;
        // Without a target to go to, or with another 3xx code, the redirection counts as a
        // failure.
        if (!follow || redirectTarget.empty()) {
            if (log) log->Printf("tSipCallDialog::ProcessMessage(): ERROR - redirection %d not followed", code);
            Fail(code);
            return;
        }
        // Counts over the whole call, so two hosts redirecting to each other come to an end; the
        // redirection that reaches kMaxRedirects is still followed.
        if (++m_redirects > kMaxRedirects) {
            if (log) log->Printf("tSipCallDialog::ProcessMessage(): ERROR - more than %d redirections", kMaxRedirects);
            Fail(code);
            return;
        }
        if (code == 305) {
            // Use Proxy: the same request through the proxy the Contact
            // names, once its address is known (a name is looked up first).
            m_awaitingProxy = true;
            // The flag is raised before this call, as SetLookedUpAddress ignores a proxy address
            // while it is down and the address may be known at once. On failure it is lowered
            // again and the call ends.
            if (!m_engine->SetCallAddress(m_callId, redirectTarget, slt_USE_PROXY)) {
                m_awaitingProxy = false;
                if (log) log->Printf("tSipCallDialog::ProcessMessage(): ERROR - proxy of a 305 not found");
                Fail(code);
            }
            return;
        }
        // 301 moves the target for good, 300 and 302 for this call: either
        // way the next INVITE asks for the Contact.
        requestTarget = redirectTarget;
        Redirect(code);
        return;
    }
    // 481 and 408 are left out because they mean that the peer no longer has the call or cannot be
    // reached, so they end it below.
    if (code >= 400 && m_state == ece_PARAMS_CHANGED && code != 481 && code != 408) {
        // A refused re-INVITE keeps the call as it was.
        SendRequest(SR_ACK, false, nullptr);
        m_media = m_mediaBefore;
        NotifyAboutRemotePorts();  // ports of an answer that is kept and not yet announced
        SetCallStateAndNotify(ece_ESTABLISHED);
        return;
    }
    if (code >= 400) {
        if (log)
            log->Printf("tSipCallDialog::ProcessMessage(): ERROR - received error response to our INVITE request, "
                        "group id = %d",
                        message.GetResponseClass());
        if (code == 480 && log) {
            // The Warning of a 480 says why a SIPS call was refused.
            tSipString warning = message.FieldText(SF_WARNING);
            std::string w = warning.c_str();
            const char* why = w.find("381") != std::string::npos   ? " : 381 \"SIPS Required\""
                              : w.find("380") != std::string::npos ? " : 380 \"SIPS Not Allowed\""
                                                                   : "";
            log->Printf("tSipCallDialog::ProcessMessage(): ERROR - 480 TEMPORARILY_NOT_AVAILABLE%s", why);
        }
        SendRequest(SR_ACK, false, nullptr);
        Fail(code);
    }
}

// Tag, Call-ID and challenges are renewed, so the next INVITE is a fresh call to the new target.
// m_callId stays, so the phone keeps its handle. The redirect target is used up here, and a
// further redirection must bring its own.
void tSipCallDialog::Redirect(int code) {
    if (auto& log = m_engine->Log())
        log->Printf("tSipCallDialog::ProcessMessage(): redirection %d to %s", code, redirectTarget.c_str());
    redirectTarget.clear();
    m_challenges.clear();
    m_localTag = SipRandomPair();
    m_callIdText = SipRandomPair();
    SendInvite();
}

void tSipCallDialog::SetLookedUpAddress(int32_t target, const tsSockAddress& address) {
    if (target == slt_USE_PROXY) {
        // A proxy address counts only while a 305 is waiting for it.
        if (!m_awaitingProxy) return;
        m_awaitingProxy = false;
        if (address.IsEmpty()) {
            if (auto& log = m_engine->Log())
                log->Printf("tSipCallDialog::ProcessMessage(): ERROR - proxy of a 305 not found");
            Fail(305);
            return;
        }
        m_destination = address;
        Redirect(305);
        return;
    }
    // A failed lookup leaves the address in use unchanged; only for the proxy of a 305 does it end
    // the call.
    if (address.IsEmpty()) return;
    if (target == slt_PEER_SIGNALLING)
        peerSignalling = address;
    else if (target == slt_VIA)
        viaAddress = address;
    else if (target == slt_DESTINATION)
        m_destination = address;
}

void tSipCallDialog::Fail(int code) {
    // m_rejected tells the destructor that the peer has refused, so neither CANCEL nor BYE
    // follows. The status decides the report: 603 ends as ece_BUSY, 486 as ece_TERMINATED.
    m_finalStatus = code;
    m_rejected = true;
    m_declined = code >= 600;
    m_engine->RemoveDialogByCallId(m_callId);
}

}  // namespace Norvan
