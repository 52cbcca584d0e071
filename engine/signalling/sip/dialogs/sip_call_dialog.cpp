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
    if (!body) return b.Finalize();
    tsSipContent content;
    std::snprintf(content.type, sizeof content.type, "%s", type);
    content.data = body->data();
    content.length = body->size();
    return b.AddContent(content);
}

}  // namespace

tSipCallDialog::tSipCallDialog(tSipSignallingEngine* engine, const char* peerUri, const tsSockAddress& peer,
                               bool video, bool bfcp, bool sharing, const tiStrAttributes* attributes)
    : m_engine(engine), m_destination(peer) {
    m_callId = engine->NextCallId();
    m_wanted[1] = video;
    m_wanted[2] = bfcp;
    m_wanted[3] = sharing;
    const char* ice = attributes ? attributes->Get(ci_CS_USE_ICE) : nullptr;
    m_media.useIce = ice && std::strcmp(ice, "1") == 0;
    for (int t = 0; t < kSignMediaKinds; ++t) {
        const char* mask = t == 2 || !attributes ? nullptr : attributes->Get(ci_CS_RFC4585[t]);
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
    SetCallStateAndNotify(ece_OUTGOING_CALL);
}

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
    for (auto& mask : m_media.feedback) mask = 7u;
    m_media.ConvertAttributesToLocalSecurityParams(nullptr);
    SetCallStateAndNotify(ece_INCOMING_CALL);
}

tSipCallDialog::~tSipCallDialog() {
    m_retransmit.reset();
    m_answerRetransmit.reset();
    if (m_state == ece_ESTABLISHED && !m_byeReceived) SendRequest(SR_BYE, true, nullptr);
    if (m_state == ece_OUTGOING_CALL && m_inviteSent && !m_rejected) SendRequest(SR_CANCEL, false, nullptr);
    if (m_state == ece_INCOMING_CALL && m_inviteReceived && !m_cancelReceived)
        SendResponse(SP_603, m_servedCseq, "INVITE", nullptr);
    if (m_state == ece_PARAMS_CHANGED && m_inviteReceived && !m_cancelReceived && !m_answered) {
        SendResponse(SP_603, m_servedCseq, "INVITE", nullptr);
        if (!m_byeReceived) SendRequest(SR_BYE, true, nullptr);
    } else if (m_state == ece_PARAMS_CHANGED && !m_byeReceived && !m_rejected) {
        if (m_inviteSent) SendRequest(SR_CANCEL, false, nullptr);
        SendRequest(SR_BYE, true, nullptr);
    }
    WithdrawRemotePorts();
    m_engine->NotifyCallState(m_callId, m_declined ? ece_BUSY : ece_TERMINATED);
}

void tSipCallDialog::WithdrawRemotePorts() {
    for (auto& slot : m_media.slots) {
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

bool tSipCallDialog::Reinvite(bool video, bool bfcp, bool sharing) {
    if (m_state != ece_ESTABLISHED) return false;
    m_wanted[1] = video;
    m_wanted[2] = bfcp;
    m_wanted[3] = sharing;
    m_mediaBefore = m_media;
    ResetLocalMedia();
    m_inviteSent = m_inviteReceived = m_okReceived = false;
    m_state = ece_PARAMS_CHANGED;
    return true;
}

void tSipCallDialog::SetCallStateAndNotify(int32_t event) {
    if (event == m_state) return;
    if (event == ece_ESTABLISHED) m_inviteSent = m_okReceived = false;
    m_state = event;
    m_engine->NotifyCallState(m_callId, event);
}

tSipSdpNegotiator::tsContext tSipCallDialog::Context() const {
    tSipSdpNegotiator::tsContext c;
    c.localCodecs = m_engine->LocalCodecs();
    c.user = m_engine->Config().localUser.authName[0] ? m_engine->Config().localUser.authName : "-";
    tTransportChannelPtr channel = m_engine->Channel();
    c.localIp = channel && channel->GetAddress()->Ip() ? channel->GetAddress()->Ip() : MatchLocalIp();
    c.receiveBandwidth = m_engine->Config().receiveBandwidth;
    c.callId = m_callId;
    c.bfcpWanted = m_wanted[2];
    return c;
}

void tSipCallDialog::SetLocalMediaPorts(const tsSignMediaPort& port) {
    if (port.mediaType <= 3) m_media.localPorts[port.mediaType].push_back(port);
}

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
    if ((m_state == ece_OUTGOING_CALL || (reinvite && !m_inviteReceived)) && !m_inviteSent) SendInvite();
    if (m_state == ece_INCOMING_CALL || (reinvite && m_inviteReceived)) AnswerIfReady();
}

void tSipCallDialog::Accept(bool video, bool bfcp, bool sharing, const tiStrAttributes* attributes) {
    bool reinvite = m_state == ece_PARAMS_CHANGED && m_inviteReceived;
    if ((m_state != ece_INCOMING_CALL && !reinvite) || m_answered) return;
    m_acceptRequested = true;
    m_wanted[1] = video;
    m_wanted[2] = bfcp;
    m_wanted[3] = sharing;
    if (attributes) m_media.ConvertAttributesToLocalSecurityParams(attributes);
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
    if (!m_acceptRequested || m_answered || !m_inviteReceived) return;
    std::string sdp;
    if (!m_media.BuildLocalSdp(Context(), true, false, sdp)) {
        m_reason = "failed to build SDP answer";
        m_engine->RemoveDialogByCallId(m_callId);
        return;
    }
    m_answered = true;
    SendResponse(SP_200, m_servedCseq, "INVITE", &sdp, &m_lastAnswer);
    m_answerRetransmit.reset();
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
    tTransportChannelPtr channel = m_engine->Channel();
    if (!channel) return;
    const char* protocol = channel->GetProtocolName();
    bool stream = IsTcpOrTlsName(protocol);
    uint32_t localIp = channel->GetAddress()->Ip() ? channel->GetAddress()->Ip() : MatchLocalIp();
    tSipMessageBuilder b(m_engine->Log());
    b.BuildResponse(response, response == SP_603 ? m_reason.c_str() : nullptr);
    const std::vector<std::string>& via = std::strcmp(method, "INVITE") == 0 || std::strcmp(method, "CANCEL") == 0
                                              ? inviteVia
                                              : otherVia;
    for (const auto& v : via) {
        b.AddField(SF_VIA, v.c_str());
        if (std::strcmp(method, "CANCEL") == 0) break;
    }
    b.AddFieldFormat(SF_FROM, "<%s>;tag=%s", m_toUri.c_str(), remoteTag.c_str());
    b.AddFieldFormat(SF_TO, "<%s>;tag=%s", m_fromUri.c_str(), m_localTag.c_str());
    b.AddField(SF_CALL_ID, m_callIdText.c_str());
    b.AddFieldFormat(SF_CSEQ, "%d %s", int(cseq), method);
    if (response == SP_200) {
        b.AddFieldFormat(SF_ALLOW, "%s, %s, %s, %s, %s, %s", "INVITE", "ACK", "CANCEL", "BYE", "OPTIONS", "INFO");
        tSipRegisterDialog* reg = m_engine->RegisterDialog();
        uint32_t ip = reg && reg->publicIp ? reg->publicIp : localIp;
        uint16_t port = reg && reg->publicPort ? reg->publicPort : channel->GetAddress()->port;
        b.AddFieldFormat(SF_CONTACT, "<sip:%s@%s:%d%s>", m_engine->Config().localUser.authName, SipIpText(ip).c_str(),
                         int(port), stream ? ";transport=tcp" : "");
        if (std::strcmp(method, "INVITE") == 0) b.AddField(SF_USER_AGENT, kSipUserAgent);
    }
    for (const auto& route : routes) b.AddField(SF_RECORD_ROUTE, route.c_str());
    bool ok = FinishWithSdp(b, body);
    if (!ok || !channel->Send(responseTo, b.Data(), b.Total())) {
        if (m_engine->Log())
            m_engine->Log()->Printf("tSipCallDialog::SendResponse(): failed to send %d:%d", int(responseTo.Ip()),
                                    int(responseTo.port));
        return;
    }
    if (sent) sent->assign(b.Data(), b.Total());
}

void tSipCallDialog::SendInvite() {
    std::string sdp;
    if (!m_media.BuildLocalSdp(Context(), false, m_state == ece_PARAMS_CHANGED, sdp)) return;
    m_inviteSent = SendRequest(SR_INVITE, true, &sdp);
}

void tSipCallDialog::SendPictureFastUpdate() {
    static const std::string kDocument =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><media_control><vc_primitive><to_encoder><picture_fast_update>"
        "</picture_fast_update></to_encoder></vc_primitive></media_control>";
    SendRequest(SR_INFO, true, &kDocument, "application/media_control+xml");
}

void tSipCallDialog::EndForkedAnswer(const std::string& contact, const std::string& tag,
                                     const std::vector<std::string>& recordRoutes) {
    std::string target = requestTarget, remote = remoteTag, branch = m_branch;
    std::vector<std::string> routeSet = routes;
    tsSockAddress destination = m_destination;
    requestTarget = contact;
    remoteTag = tag;
    routes.assign(recordRoutes.rbegin(), recordRoutes.rend());
    tsSockAddress address;
    if (!m_engine->IsStreamChannel() && GetAddressFromUri(contact.c_str(), address)) m_destination = address;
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

void tSipCallDialog::Announce() {
    for (auto& slot : m_media.slots) {
        for (const auto& port : slot.remotePorts) {
            m_engine->NotifyRemoteMediaPorts(m_callId, &port, false);
            slot.announced.push_back(port);
        }
        slot.remotePorts.clear();
    }
}

bool tSipCallDialog::SendRequest(int32_t method, bool newBranch, const std::string* body, const char* type) {
    tTransportChannelPtr channel = m_engine->Channel();
    if (!channel) return false;
    if (method == SR_INVITE) {
        ++m_cseq;
        if (m_state != ece_PARAMS_CHANGED) remoteTag.clear();
    } else if (method == SR_BYE || method == SR_INFO) {
        ++m_cseq;
    }
    std::string target = requestTarget.empty() ? m_toUri : requestTarget.substr(0, requestTarget.find(','));
    // CANCEL and the ACK of a non-2xx answer (same branch) match the INVITE.
    bool likeInvite = method == SR_CANCEL || (method == SR_ACK && !newBranch);
    if (method == SR_INVITE) {
        m_inviteUri = target;
        m_inviteRoutes = routes;
    } else if (likeInvite && !m_inviteUri.empty()) {
        target = m_inviteUri;
    }
    const std::vector<std::string>& routeSet = likeInvite && !m_inviteUri.empty() ? m_inviteRoutes : routes;
    const char* protocol = channel->GetProtocolName();
    bool stream = IsTcpOrTlsName(protocol);
    uint32_t localIp = channel->GetAddress()->Ip() ? channel->GetAddress()->Ip() : MatchLocalIp();
    uint16_t localPort = channel->GetAddress()->port;
    if (newBranch) m_branch = "z9hG4bK." + SipRandomPair();
    const tsSipSignallingConfiguration& config = m_engine->Config();
    tSipMessageBuilder b(m_engine->Log());
    b.BuildRequest(method, target.c_str(), method == SR_CANCEL && stream ? "tcp" : nullptr);
    b.AddFieldFormat(SF_VIA, "SIP/2.0/%s %s:%d;branch=%s;rport",
                     std::strcmp(protocol, "Tcp") == 0 ? "TCP" : std::strcmp(protocol, "ssltcp") == 0 ? "TLS" : "UDP",
                     SipIpText(localIp).c_str(), int(localPort), m_branch.c_str());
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
        tSipRegisterDialog* reg = m_engine->RegisterDialog();
        uint32_t ip = reg && reg->publicIp ? reg->publicIp : localIp;
        uint16_t port = reg && reg->publicPort ? reg->publicPort : localPort;
        b.AddFieldFormat(SF_CONTACT, "<sip:%s@%s:%d%s>", config.localUser.authName, SipIpText(ip).c_str(), int(port),
                         stream ? ";transport=tcp" : "");
    }
    if (!m_challenge.nonce.empty() && method != SR_ACK && method != SR_CANCEL) {
        tSipString value;
        createAuthHeader(config.localUser.authName, config.localUser.authPassword, GetRequestName(method),
                         target.c_str(), nullptr, m_challenge.realm.c_str(), m_challenge.nonce.c_str(),
                         m_challenge.cnonce.c_str(), m_challenge.nc.c_str(), m_challenge.opaque.c_str(),
                         m_challenge.qop.c_str(), value);
        b.AddField(m_challenge.kind == SP_401 ? SF_AUTHORIZATION : SF_PROXY_AUTHORIZATION, value.c_str());
    }
    b.AddField(SF_MAX_FORWARDS, "70");
    b.AddField(SF_USER_AGENT, kSipUserAgent);
    bool ok = FinishWithSdp(b, body, type);
    if (method == SR_INVITE && !stream && ok) {
        m_lastInvite.assign(b.Data(), b.Total());
        m_retransmit.reset(new tInviteRetransmitTask(m_engine, m_callId));
        m_engine->TaskManager()->AddTask(m_retransmit.get(), tInviteRetransmitTask::kT1, false);
    }
    if (!ok || !channel->Send(m_destination, b.Data(), b.Total())) {
        if (m_engine->Log())
            m_engine->Log()->Printf("tSipCallDialog::SendRequest(): failed to send %d:%d", int(m_destination.Ip()),
                                    int(m_destination.port));
        return false;
    }
    if (method != SR_INVITE && method != SR_ACK && !stream)
        m_engine->TrackRequest(m_branch + " " + GetRequestName(method), b.Data(), b.Total(), m_destination);
    if (method == SR_CANCEL) m_engine->RememberCancelledInvite(m_callIdText, target, routeSet, m_destination);
    return true;
}

void tSipCallDialog::ProcessMessage(tSipMessageParser& message, uint32_t cseq, const std::string& method) {
    auto& log = m_engine->Log();
    if (message.IsRequest()) {
        if (message.GetRequest() == SR_ACK) {
            if (cseq == m_servedCseq) m_answerRetransmit.reset();  // our 200 arrived
        } else if (message.GetRequest() == SR_BYE) {
            if (log) log->Printf("tSipCallDialog::ProcessMessage(): OK - received BYE request");
            m_byeReceived = true;
            m_engine->AnswerRequest(SP_200, message, m_localTag);
            m_engine->RemoveDialogByCallId(m_callId);
        } else if (message.GetRequest() == SR_INFO) {
            m_engine->AnswerRequest(SP_200, message, m_localTag);
            if (message.GetContentCount() && std::strcmp(message.GetContent()->type, "application/media_control+xml") == 0)
                m_engine->NotifyCallState(m_callId, ece_KEYFRAME_REQUEST);
        } else if (m_state == ece_INCOMING_CALL && message.GetRequest() == SR_CANCEL) {
            if (log) log->Printf("tSipCallDialog::ProcessMessage(): OK - received CANCEL request");
            SendResponse(SP_487, m_servedCseq, "INVITE", nullptr);
            m_engine->AnswerRequest(SP_200, message, m_localTag);
            m_cancelReceived = true;
            m_engine->RemoveDialogByCallId(m_callId);
        } else if ((m_state == ece_ESTABLISHED || m_state == ece_PARAMS_CHANGED) &&
                   message.GetRequest() == SR_INVITE) {
            if (m_inviteReceived || (m_servedCseq && cseq <= m_servedCseq)) return;  // a copy
            if (m_state == ece_PARAMS_CHANGED) {
                m_engine->AnswerRequest(SP_491, message, m_localTag);  // ours is open
                return;
            }
            m_servedCseq = cseq;
            SendResponse(SP_100, cseq, "INVITE", nullptr);
            m_inviteReceived = true;
            m_acceptRequested = m_answered = false;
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
            WithdrawRemotePorts();
            Announce();
        }
        else if (m_state == ece_INCOMING_CALL && message.GetRequest() == SR_INVITE) {
            if (m_inviteReceived) return;  // a copy of the INVITE being served
            m_servedCseq = cseq;
            SendResponse(SP_100, cseq, "INVITE", nullptr);
            m_inviteReceived = true;
            const tsSipContent* body = message.GetContent();
            if (!message.GetContentCount() ||
                !m_media.ParseRemoteSdp(Context(), body->data, size_t(body->length), true)) {
                if (log) log->Printf("tSipCallDialog::ProcessMessage(): ERROR - failed to parse incomming INVITE request");
                m_reason = "failed to parse SDP content";
                m_engine->RemoveDialogByCallId(m_callId);
                return;
            }
            Announce();
            SendResponse(SP_180, cseq, "INVITE", nullptr);
        }
        return;
    }
    if (cseq == m_cseq && method == "INVITE") m_retransmit.reset();  // answered, provisionally or finally
    if (cseq != m_cseq || message.GetResponseClass() <= 0 || method != "INVITE") return;
    int32_t response = message.GetResponse();
    int code = message.GetResponseCode();
    if (code >= 200 && code < 300) {
        SendRequest(SR_ACK, true, nullptr);
        if (m_okReceived || m_state == ece_ESTABLISHED) return;
        m_okReceived = true;
        const tsSipContent* body = message.GetContent();
        if (!message.GetContentCount() ||
            !m_media.ParseRemoteSdp(Context(), body->data, size_t(body->length), false)) {
            if (log) log->Printf("tSipCallDialog::ProcessMessage(): ERROR - failed to parse SDP in incomming OK response");
            m_engine->RemoveDialogByCallId(m_callId);
            return;
        }
        if (m_state == ece_PARAMS_CHANGED) WithdrawRemotePorts();
        Announce();
        SetCallStateAndNotify(ece_ESTABLISHED);
        return;
    }
    if (response == SP_401 || response == SP_407) {
        SendRequest(SR_ACK, false, nullptr);
        if (!m_challenge.nonce.empty()) {
            if (log) log->Printf("tSipCallDialog::ProcessMessage(): already has a nonce");
            m_engine->RemoveDialogByCallId(m_callId);
            return;
        }
        const int32_t order[2] = {SF_PROXY_AUTHENTICATE, SF_WWW_AUTHENTICATE};
        if (!FillSipChallenge(message, response, order, order, m_challenge)) {
            if (log) log->Printf("tSipCallDialog::ProcessMessage(): realm parameter is not found");
            m_engine->RemoveDialogByCallId(m_callId);
            return;
        }
        SendInvite();
        return;
    }
    if (code == 300 || code == 301 || code == 302) {
        SendRequest(SR_ACK, false, nullptr);
        if (!redirectTarget.empty()) requestTarget = redirectTarget;
        redirectTarget.clear();
        m_challenge = tsSipChallenge();
        m_localTag = SipRandomPair();
        m_callIdText = SipRandomPair();
        SendInvite();
        return;
    }
    if (code >= 400 && m_state == ece_PARAMS_CHANGED && code != 481 && code != 408) {
        // A refused re-INVITE keeps the call as it was.
        SendRequest(SR_ACK, false, nullptr);
        m_media = m_mediaBefore;
        SetCallStateAndNotify(ece_ESTABLISHED);
        return;
    }
    if (code >= 400) {
        if (log)
            log->Printf("tSipCallDialog::ProcessMessage(): ERROR - received error response to our INVITE request, "
                        "group id = %d",
                        message.GetResponseClass());
        SendRequest(SR_ACK, false, nullptr);
        m_rejected = true;
        m_declined = code >= 600;
        m_engine->RemoveDialogByCallId(m_callId);
    }
}

}  // namespace Norvan
