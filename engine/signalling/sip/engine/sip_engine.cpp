/*
 * Runs SIP signalling over one current channel. Start picks a route through TryNextSignRoute,
 * OnTransportConnect turns channel states into registration, and OnTransportRead cuts the received
 * bytes into messages for HandleMessage. Responses go on to a call dialog, a cancelled INVITE or
 * the register dialog, requests to HandleRequest. State reports leave as tasks of the task
 * manager, not as direct calls. Calls sit in m_calls as shared pointers, so a local copy keeps a
 * dialog alive while it is removed. m_readChannel, m_lastSender and m_unknownMethod describe the
 * message in hand and must be set before the helpers that read them.
 */
#include "engine/signalling/sip/engine/sip_engine.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/base/net/host_resolver.h"
#include "engine/signalling/sip/dialogs/sip_call_dialog.h"
#include "engine/signalling/sip/dialogs/sip_register_dialog.h"
#include "engine/signalling/sip/message/sip_builder.h"
#include "engine/signalling/sip/message/sip_parser.h"
#include "engine/signalling/sip/message/sip_random.h"
#include "engine/signalling/phone/sign_log.h"

namespace Norvan {

const char* const kSipUserAgent = "NORVAN Sip Client v1.1.8";
// Must name the same methods that RefuseUnservedMethod lets through, since this text is what peers
// are told in the Allow field.
const char* const tSipSignallingEngine::kAllow = "INVITE, ACK, CANCEL, BYE, OPTIONS, INFO";

namespace {

// Receive-buffer key of one byte stream: the channel and the peer connection.
std::string StreamKey(const tiTransportChannel* channel, const tsSockAddress& peer) {
    char key[96];
    // The blank after the pointer is part of the format: RemoveDialogByCallId cuts the key there
    // to find every stream of one channel.
    std::snprintf(key, sizeof key, "%p %llx:%u", static_cast<const void*>(channel),
                  static_cast<unsigned long long>(peer.address), unsigned(peer.port));
    return key;
}

}  // namespace

// A host of at most one character counts as no proxy and gives an empty text, which callers test
// for. Ports 0 and 5060 are left out, so proxy.example with 5070 gives proxy.example:5070 and with
// 5060 just proxy.example.
std::string tsSipProxy::toString() const {
    if (host.size() <= 1) return std::string();
    if (port == 0 || port == 5060) return host;
    return host + ":" + std::to_string(port);
}

// Decides between byte stream and datagram handling: buffering on receipt, repeated sending and
// remembered answers all hang on it. Case is ignored and a null name counts as no stream.
bool IsTcpOrTlsName(const char* protocol) {
    return protocol && (strcasecmp(protocol, "Tcp") == 0 || strcasecmp(protocol, "ssltcp") == 0);
}

// Stands in when a channel is bound to no particular address and reports 0. It takes the first
// address of the list, and gives 0 when the list is empty.
uint32_t MatchLocalIp() {
    std::vector<unsigned long> ips;
    FillIpsList(ips);
    return ips.empty() ? 0 : uint32_t(ips[0]);
}

std::string SipUriHostPort(const char* uri) {
    if (!uri) return std::string();
    std::string text = uri;
    size_t at = text.find('@');
    if (at != std::string::npos)
        text = text.substr(at + 1);
    else if (strncasecmp(text.c_str(), "sips:", 5) == 0)
        text = text.substr(5);
    else if (strncasecmp(text.c_str(), "sip:", 4) == 0)
        text = text.substr(4);
    return text.substr(0, text.find(';'));
}

// Writes out only on success, so a caller's old address survives a failure. The numeric form is
// tried first, and a name look-up is made only when that fails.
bool GetAddressFromUri(const char* uri, tsSockAddress& out) {
    if (!uri) return false;
    std::string text = SipUriHostPort(uri);
    unsigned port = 5060;
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        port = unsigned(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
        text.resize(colon);
        // Checked before the narrowing to 16 bits, where 65541 would turn into port 5.
        if (port == 0 || port > 65535) return false;
    }
    unsigned long ip = 0;
    if (!StringToIP(text.c_str(), ip) && !ResolveHostName(text.c_str(), ip)) return false;
    out = tsSockAddress(uint32_t(ip), uint16_t(port));
    return true;
}

// Gives the Via for requests the engine sends without a register dialog. The empty rport parameter
// asks the peer to report the port it saw, which is read back from the response's Via.
std::string SipViaValue(tiTransportChannel* channel, const std::string& branch) {
    const char* protocol = channel->GetProtocolName();
    uint32_t localIp = channel->GetAddress()->Ip() ? channel->GetAddress()->Ip() : MatchLocalIp();
    char value[512];
    std::snprintf(value, sizeof value, "SIP/2.0/%s %s:%d;branch=%s;rport",
                  std::strcmp(protocol, "Tcp") == 0      ? "TCP"
                  : std::strcmp(protocol, "ssltcp") == 0 ? "TLS"
                                                         : "UDP",
                  SipIpText(localIp).c_str(), int(channel->GetAddress()->port), branch.c_str());
    return value;
}

std::string SipContactValue(const char* scheme, const tsSipSignallingConfiguration& config, uint32_t ip, uint16_t port,
                            const char* protocol) {
    // Requests of the dialog come back on the transport named here.
    const char* transport = !protocol                             ? ""
                            : strcasecmp(protocol, "Tcp") == 0    ? ";transport=tcp"
                            : strcasecmp(protocol, "ssltcp") == 0 ? ";transport=tls"
                                                                  : "";
    char value[1024];
    // A UUID in text form has 36 characters; an id of another length is left out of the Contact
    // instead of being sent malformed.
    if (std::strlen(config.instanceId) == 36)
        std::snprintf(value, sizeof value, "<%s:%s@%s:%d%s>;+sip.instance=\"<urn:uuid:%s>\"", scheme,
                      config.localUser.authName, SipIpText(ip).c_str(), int(port), transport, config.instanceId);
    else
        std::snprintf(value, sizeof value, "<%s:%s@%s:%d%s>", scheme, config.localUser.authName, SipIpText(ip).c_str(),
                      int(port), transport);
    return value;
}

tSipSignallingEngine::tSipSignallingEngine(tiCallIdHelper* ids, tiTaskManager* manager,
                                           kelvo::intrusive_ptr<tNorvanLog> log)
    : m_manager(manager), m_log(std::move(log)), m_transactions(this, manager), m_ids(ids) {}

// Stop comes first because it still needs the manager and the channel to unregister. The tasks
// owned by this engine are removed last, as they would otherwise run with a pointer to a destroyed
// object.
tSipSignallingEngine::~tSipSignallingEngine() {
    Stop();
    m_register.reset();
    if (m_manager) m_manager->RemoveTasksByOwner(this);
}

void tSipSignallingEngine::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    SignLogV(m_log, format, args);
    va_end(args);
}

int32_t tSipSignallingEngine::GetSignallingType(const char** type) {
    if (!type) return kSignBadArgument;
    *type = "sip";
    return kSignOk;
}

// The pointer is converted to tiDtmfControl before it becomes void, because a base class may lie
// at another address than the engine. The caller must cast it back to that same type.
int32_t tSipSignallingEngine::GetSignalingControl(int32_t id, void** control) {
    if (!control) return kSignBadArgument;
    if (id != kSignControlDtmf) return kSignWrongState;
    *control = static_cast<tiDtmfControl*>(this);
    return kSignOk;
}

int32_t tSipSignallingEngine::SetNotify(tiSignNotify* notify) {
    m_notify = notify;
    return kSignOk;
}

// Only stores where the routes come from. Start refuses to run without it, and TryNextSignRoute
// clones channels from it and clears it when the routes are used up.
int32_t tSipSignallingEngine::SetTransport(tTransportChannelPtr channel) {
    if (!channel) return kSignBadArgument;
    m_transport = channel;
    return kSignOk;
}

// The configured policy counts only on a TLS channel. On UDP or plain TCP, or before there is a
// channel, the answer is SP_NO_SIPS, so the same settings give sip: on one route and sips: on the
// next.
int32_t tSipSignallingEngine::GetActualSipPolicy() const {
    if (m_channel && strcasecmp(m_channel->GetProtocolName(), "ssltcp") == 0) return m_config.sipsPolicy;
    return SP_NO_SIPS;
}

std::string tSipSignallingEngine::LocalUri() const {
    return std::string(GetActualSipPolicy() != SP_NO_SIPS ? "sips" : "sip") + ":" + m_config.localUser.authName +
           "@" + m_config.localUser.authDomain;
}

// Cuts the text to fit but reports the full size, so the caller can see that something is missing.
// A 20-character URI with a length of 8 gives 7 characters and the terminator, and the length
// comes back as 20. A length of 0 just asks for the size, though buffer must still not be null.
int32_t tSipSignallingEngine::GetLocalUri(char* buffer, uint64_t* length) {
    if (!buffer || !length) return kSignBadArgument;
    std::string uri = LocalUri();
    if (*length) {
        size_t n = std::min<size_t>(uri.size(), size_t(*length - 1));
        std::memcpy(buffer, uri.data(), n);
        buffer[n] = '\0';
    }
    *length = uri.size();
    return kSignOk;
}

int32_t tSipSignallingEngine::AddCodecs(const tsSignCodecDescription* codecs, uint32_t count, bool clear) {
    AddCodecsToLists(m_codecs, codecs, count, clear);
    return kSignOk;
}

std::shared_ptr<tSipCallDialog> tSipSignallingEngine::GetDialogByCallId(uint32_t callId) const {
    for (const auto& d : m_calls)
        if (d->CallId() == callId) return d;
    return nullptr;
}

int32_t tSipSignallingEngine::GetCodecs(uint32_t callId, tsSignCodecDescription* codecs, uint32_t* count,
                                        int32_t group, uint32_t mediaType) {
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId);
    if (!dialog) {
        Printf("tSipSignallingEngine::GetCodecs(): failed to find dialog %d", int(callId));
        return kSignBadArgument;
    }
    if (!count) return kSignBadArgument;
    // An out-of-range media type reads this empty list instead of indexing past the per-kind
    // arrays. ecg_NEGOTIATED reads what the peer offered in this call; any other group reads the
    // engine's own list.
    static const std::vector<tsSignCodecDescription> kNone;
    const std::vector<tsSignCodecDescription>& list =
        mediaType >= uint32_t(kSignMediaKinds) ? kNone
        : group == ecg_NEGOTIATED              ? dialog->Media().remoteCodecs[mediaType]
                                               : m_codecs[mediaType];
    return CopyCodecsOut(list, codecs, count);
}

int32_t tSipSignallingEngine::GetRemoteInfo(uint32_t callId, char* uri, uint64_t* uriLength, char* name,
                                            uint64_t* nameLength, char* contact, uint64_t* contactLength) {
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId);
    if (!dialog) {
        Printf("tSipSignallingEngine::GetRemoteInfo(): can't find call dialog by call id %d", int(callId));
        return kSignBadArgument;
    }
    // Copies all or nothing: a text of 9 characters needs a length of 10 for the terminator, else
    // the buffer and length stay as they were. A null buffer or length means the caller does not
    // want that value.
    auto copy = [](const std::string& text, char* buffer, uint64_t* length) {
        if (!buffer || !length) return kSignOk;
        if (text.size() >= *length) return kSignBufferTooSmall;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        *length = text.size();
        return kSignOk;
    };
    int32_t r = copy(dialog->PeerUri(), uri, uriLength);
    int32_t n = copy(dialog->peerName, name, nameLength);
    int32_t c = copy(dialog->requestTarget, contact, contactLength);
    // All three copies are tried before this, so one short buffer does not keep the others from
    // being filled; the first error in argument order is returned.
    return r != kSignOk ? r : n != kSignOk ? n : c;
}

int32_t tSipSignallingEngine::GetCallAttributes(uint32_t callId, tiStrAttributes* attributes) {
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId);
    if (!dialog) {
        Printf("tSipSignallingEngine::GetCallAttributes(): can't find call dialog by call id");
        return kSignBadArgument;
    }
    if (!attributes) return kSignBadArgument;
    const tSipSdpNegotiator& media = dialog->Media();
    static const int kTypes[] = {0, 1, 3};
    for (int t : kTypes) {
        const tSecurityParameters& keys = media.security[t];
        attributes->Set(ci_CS_CRYPTO[t], keys.remoteSdes.empty() ? nullptr : keys.remoteSdes.c_str());
        attributes->Set(ci_CS_FINGERPRINT[t], keys.remoteFingerprint.empty() ? nullptr : keys.remoteFingerprint.c_str());
        // The local DTLS role is meaningful only against a peer that sent a fingerprint, so both
        // attributes depend on the same test.
        attributes->Set(kSipDtlsSetupAttributes[t], keys.remoteFingerprint.empty() ? nullptr : media.LocalDtlsSetup(t));
    }
    for (int t : kTypes) {
        attributes->Set(ci_CS_RFC4585[t], std::to_string(media.feedback[t]).c_str());
        attributes->Set(ci_CS_RTCP_MIX[t], media.rtcpMux[t] ? "1" : "0");
    }
    attributes->Set(ci_CS_ICE, media.useIce ? "1" : "0");
    attributes->Set(ci_CS_SESSION_BW, std::to_string(media.remoteSessionBandwidth).c_str());
    return kSignOk;
}

int32_t tSipSignallingEngine::SendPictureFastUpdate(uint32_t callId) {
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId);
    if (!dialog) {
        Printf("tSipSignallingEngine::SendPictureFastUpdate(): can't find call dialog by call id");
        return kSignBadArgument;
    }
    dialog->SendPictureFastUpdate();
    return kSignOk;
}

// Everything that can refuse the call runs before the dialog enters m_calls, and callId is written
// last. A failed attempt therefore leaves no call in the list and no id with the caller.
int32_t tSipSignallingEngine::InitiateCall(const char* uri, uint32_t* callId, bool video, bool bfcp, bool sharing,
                                           const tiStrAttributes* attributes) {
    if (!uri || !callId) return kSignBadArgument;
    if (!m_channel) return kSignWrongState;
    for (const auto& d : m_calls) {
        // The comparison is by exact text, so one call per URI spelling is allowed at a time.
        if (d->PeerUri() == uri) {
            Printf("tSipSignallingEngine::InitiateCall(): call dialog with %s is already in progress", uri);
            return kSignWrongState;
        }
    }
    tsSockAddress peer;
    std::string proxy = m_config.proxy.toString();
    // With a proxy set, the proxy's address is resolved and the callee's is not, so a callee name
    // that only the proxy can resolve still works.
    if (!GetAddressFromUri(proxy.empty() ? uri : proxy.c_str(), peer)) {
        Printf("tSipSignallingEngine::InitiateCall(): failed to resolve peer address %s", uri);
        return kSignBadArgument;
    }
    bool sips = std::strstr(uri, "sips:") != nullptr;
    // This check and the next refuse a URI that contradicts the policy in force. SP_ALWAYS_SIPS
    // takes no sip: URI, SP_NO_SIPS takes no sips: one, and any other policy takes both.
    if (GetActualSipPolicy() == SP_ALWAYS_SIPS && !sips) {
        Printf("tSipSignallingEngine::InitiateCall(): Configuration error : outgoing uri is SIP URI while local SIPS "
               "Policy is SP_ALWAYS_SIPS and protocol used is TLS. Losing security. Outgoing call is canceled");
        return kSignBadArgument;
    }
    if (GetActualSipPolicy() == SP_NO_SIPS && sips) {
        Printf("tSipSignallingEngine::InitiateCall(): Configuration error : outgoing uri is SIPS URI while local SIPS "
               "Policy is SP_NO_SIPS or protocol used is not TLS. Outgoing call is canceled");
        return kSignBadArgument;
    }
    auto dialog = std::make_shared<tSipCallDialog>(this, uri, peer, video, bfcp, sharing, attributes);
    // A TCP route without registrar needs the call's own connection.
    if (IsStreamChannel() && !m_config.registrar.use && !dialog->OwnChannel()) {
        dialog->Discard();
        return kSignBadArgument;
    }
    m_calls.push_back(dialog);
    *callId = dialog->CallId();
    return kSignOk;
}

int32_t tSipSignallingEngine::SetLocalMediaPorts(uint32_t callId, const tsSignMediaPort* port) {
    // A missing port or a media type above 3 is ignored and still reported as success.
    if (!port || port->mediaType > 3) return kSignOk;
    if (callId == kNoCallId) {
        Printf("tSipSignallingEngine::SetLocalMediaPorts(): WARNING - INVALID_CALL_ID, set local ports for all calls");
        for (auto& d : m_calls) d->SetLocalMediaPorts(*port);
        return kSignOk;
    }
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId);
    if (!dialog) {
        Printf("tSipSignallingEngine::SetLocalMediaPorts(): can't find call dialog by call id");
        return kSignBadArgument;
    }
    dialog->SetLocalMediaPorts(*port);
    return kSignOk;
}

int32_t tSipSignallingEngine::SetLocalMediaPortsComplete(uint32_t callId, uint32_t mediaType) {
    if (callId == kNoCallId) {
        Printf("tSipSignallingEngine::SetLocalMediaPortsComplete(): WARNING - INVALID_CALL_ID, set local ports "
               "completed for all calls");
        // Works on a copy of the list, so a call that leaves m_calls along the way does not upset
        // the loop; the copied shared pointers keep each dialog alive until the end.
        auto calls = m_calls;
        for (auto& d : calls) d->SetLocalMediaPortsComplete(mediaType);
        return kSignOk;
    }
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId);
    if (!dialog) {
        Printf("tSipSignallingEngine::SetLocalMediaPortsComplete(): can't find call dialog by call id");
        return kSignBadArgument;
    }
    dialog->SetLocalMediaPortsComplete(mediaType);
    return kSignOk;
}

void tSipSignallingEngine::NotifyCallState(uint32_t callId, int32_t event) {
    // Reported through the task queue, so the application does not get control in the middle of
    // message handling. The last argument is true for tasks made with a plain new, and false for
    // those held by a unique_ptr or on the stack; keep to that split.
    if (m_manager) m_manager->AddTask(new SipCallNotifyTask(this, event, callId), 0, true);
}

void tSipSignallingEngine::NotifyRemoteMediaPorts(uint32_t callId, const tsSignMediaPort* port, bool remove) {
    if (m_manager) m_manager->AddTask(new SipRemoteMediaPortsNotifyTask(this, callId, port, remove), 0, true);
}

// When HangUpOnAck returns true the dialog stays in m_calls and the call still reports success, so
// the id may remain valid for a while after this returns. Otherwise the dialog is removed at once.
int32_t tSipSignallingEngine::TerminateCall(uint32_t callId) {
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId);
    if (!dialog) return kSignBadArgument;
    if (dialog->HangUpOnAck()) return kSignOk;
    return RemoveDialogByCallId(callId) ? kSignOk : kSignBadArgument;
}

// Searches from the newest entry, so if an id was used twice the later failure is found. The list
// outlives the dialogs, which lets a caller ask after the call is gone; 0 means nothing is
// remembered.
int32_t tSipSignallingEngine::GetCallFailureStatus(uint32_t callId) const {
    for (auto it = m_failureStatuses.rbegin(); it != m_failureStatuses.rend(); ++it)
        if (it->first == callId) return it->second;
    return 0;
}

// Tries an INVITE's offer in a throwaway negotiator before a dialog exists. Null means no fault
// was found, which includes a missing body, an SDP that does not parse and a configuration without
// an answerKeys callback. OfferFault and AnswerKeysFault must hand out text that outlives probe.
const char* tSipSignallingEngine::UnkeyableOffer(tSipMessageParser& message) const {
    if (!message.GetContentCount()) return nullptr;
    const tsSipContent* body = message.GetContent();
    tSipSdpNegotiator probe;
    tSipSdpNegotiator::tsContext context;
    context.localCodecs = m_codecs;
    context.bfcpWanted = true;
    if (!probe.ParseRemoteSdp(context, body->data, size_t(body->length), true)) return nullptr;
    if (const char* fault = probe.OfferFault()) return fault;
    if (!m_config.answerKeys) return nullptr;
    bool sdes = false, dtls = false;
    m_config.answerKeys(sdes, dtls);
    return probe.AnswerKeysFault(sdes, dtls);
}

// An unknown call or media type counts as sending. Otherwise the peer's direction decides: when it
// is SEND_ONLY or INACTIVE the peer takes no media, so the answer is false.
bool tSipSignallingEngine::IsSendingMedia(uint32_t callId, uint32_t mediaType) const {
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId);
    if (!dialog || mediaType >= kSignMediaKinds) return true;
    int32_t theirs = dialog->Media().remoteDirection[mediaType];
    return theirs != tSipSdpNegotiator::SEND_ONLY && theirs != tSipSdpNegotiator::INACTIVE;
}

// Takes the dialog out of the list first and reads it afterwards through the local pointer, so a
// caller that came from the dialog itself can finish its work. False means no call had that id.
bool tSipSignallingEngine::RemoveDialogByCallId(uint32_t callId) {
    for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
        if ((*it)->CallId() != callId) continue;
        std::shared_ptr<tSipCallDialog> keep = *it;  // destroyed when the last holder lets go
        m_calls.erase(it);
        if (keep->FinalStatus()) {
            // The oldest status makes room, which keeps the list at no more than
            // kMaxFailureStatuses entries.
            if (m_failureStatuses.size() >= kMaxFailureStatuses) m_failureStatuses.pop_front();
            m_failureStatuses.emplace_back(callId, keep->FinalStatus());
            Printf("tSipSignallingEngine::RemoveDialogByCallId(): call %u failed with status %d", unsigned(callId),
                   int(keep->FinalStatus()));
        }
        if (keep->OwnChannel()) {
            // Bytes left of its connection must not prefix a later one's.
            std::string prefix = StreamKey(keep->OwnChannel().get(), tsSockAddress());
            // Keeps the blank in the prefix. A key such as 0x7f10 a000005:5060 is cut to the
            // pointer and the blank, which matches every peer of that channel but not a channel at
            // 0x7f100.
            prefix.resize(prefix.find(' ') + 1);
            for (auto b = m_receiveBuffers.begin(); b != m_receiveBuffers.end();)
                b = b->first.compare(0, prefix.size(), prefix) == 0 ? m_receiveBuffers.erase(b) : std::next(b);
        }
        return true;
    }
    return false;
}

std::shared_ptr<tSipCallDialog> tSipSignallingEngine::GetDialogByTcpRemoteSignPort(const tsSockAddress& address) const {
    for (const auto& d : m_calls) {
        const tsSockAddress& peer = d->PeerTcpAddress();
        // A dialog without a TCP peer has an empty address and is passed over, so it cannot be
        // matched by an empty address from the caller.
        if (!peer.IsEmpty() && peer.address == address.address && peer.port == address.port) return d;
    }
    return nullptr;
}

bool tSipSignallingEngine::RemoveDialogTcpRemoteSignPort(const tsSockAddress& address) {
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByTcpRemoteSignPort(address);
    if (!dialog) return false;
    Printf("tSipSignallingEngine::OnTransportConnect(): peer connection of call %u closed", unsigned(dialog->CallId()));
    return RemoveDialogByCallId(dialog->CallId());
}

// Gives a call's target an address, at once when the URI yields one, or later through a look-up
// task when it yields just a name. True covers both, so the address may not be set yet when this
// returns; OnLookupDone delivers it.
bool tSipSignallingEngine::SetCallAddress(uint32_t callId, const std::string& uri, int32_t target) {
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId);
    if (!dialog) return false;
    tsSockAddress address;
    std::string name;
    if (SipUriAddress(uri.c_str(), address, name)) {
        dialog->SetLookedUpAddress(target, address);
        return true;
    }
    // A stopped task manager would never hear back from a look-up.
    if (name.empty() || !m_manager || m_manager->IsStopped()) return false;
    // Finished ones are freed here, never inside their own report.
    m_lookups.erase(std::remove_if(m_lookups.begin(), m_lookups.end(),
                                   [](const std::unique_ptr<tSipLookupTask>& l) { return l->done; }),
                    m_lookups.end());
    // A look-up already under way for the same call, host and port takes the extra target along. A
    // Contact and a Via that name the same host thus cost one look-up, not two.
    for (const auto& l : m_lookups) {
        if (l->callId != callId || l->host != name || l->port != address.port) continue;
        l->AddTarget(target);
        return true;
    }
    // Host names come from received messages, so the number of look-ups at one time is bounded.
    if (m_lookups.size() >= kMaxLookups) {
        Printf("tSipSignallingEngine::OnTransportRead(): too many host look-ups, %s not looked up", name.c_str());
        return false;
    }
    // The task is stored before it starts, since the list owns it while it runs; if the start
    // fails, the same entry is taken off the end again.
    m_lookups.emplace_back(new tSipLookupTask(this, callId, target, name, address.port));
    if (!m_lookups.back()->Start()) {
        Printf("tSipSignallingEngine::OnTransportRead(): failed to start the look-up of %s", name.c_str());
        m_lookups.pop_back();
        return false;
    }
    Printf("tSipSignallingEngine::OnTransportRead(): looking up %s for call %u", name.c_str(), unsigned(callId));
    return true;
}

// Finds the dialog by its id, because the call may have been removed while the look-up ran. The
// task itself stays in m_lookups until the next look-up request clears finished ones or Stop
// empties the list.
void tSipSignallingEngine::OnLookupDone(tSipLookupTask& lookup) {
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(lookup.callId);
    uint32_t ip = lookup.Address();
    if (!ip) Printf("tSipSignallingEngine::OnTransportRead(): failed to resolve %s", lookup.host.c_str());
    if (!dialog) return;  // the call ended meanwhile
    if (ip)
        Printf("tSipSignallingEngine::OnTransportRead(): resolved %s to %s", lookup.host.c_str(),
               SipIpText(ip).c_str());
    // An empty address still ends a call that waits for its 305's proxy.
    for (int32_t target : lookup.targets)
        dialog->SetLookedUpAddress(target, ip ? tsSockAddress(ip, lookup.port) : tsSockAddress());
}

// Finished tasks linger in m_lookups, so its size alone would count too many.
size_t tSipSignallingEngine::LookupsUnderWay() const {
    return size_t(std::count_if(m_lookups.begin(), m_lookups.end(),
                                [](const std::unique_ptr<tSipLookupTask>& l) { return !l->done; }));
}

void tSipSignallingEngine::RetransmitInvite(uint32_t callId, bool answer) {
    if (std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId)) dialog->RetransmitInvite(answer);
}

bool tSipSignallingEngine::IsStreamChannel() const {
    return m_channel && IsTcpOrTlsName(m_channel->GetProtocolName());
}

void tSipSignallingEngine::SendAgain(const tsSockAddress& to, const std::string& data) {
    if (m_channel) m_channel->Send(to, data.data(), data.size());
}

void tSipSignallingEngine::TrackRequest(const std::string& key, const char* data, size_t length,
                                        const tsSockAddress& to, uint32_t callId) {
    // A stream delivers reliably, so copies are needed on datagrams only, and without a task
    // manager there are no timers to send them.
    if (!m_manager || IsStreamChannel()) return;
    m_transactions.TrackRequest(key, data, length, to, callId);
}

void tSipSignallingEngine::CallTimedOut(uint32_t callId) {
    if (std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId)) {
        Printf("tSipSignallingEngine::CallTimedOut(): call %u: no answer in time", unsigned(callId));
        dialog->TimedOut();
    }
}

// Repeats the stored answer to a request that was sent again, so that a second copy of a BYE or
// INFO does not act on the call twice. False means the request is new and must be handled.
bool tSipSignallingEngine::AnswerCopy(const std::string& key) {
    const tSipTransactions::tsSentAnswer* sent = m_transactions.FindAnswer(key);
    if (!sent) return false;
    Printf("tSipSignallingEngine::OnTransportRead(): copy of an answered request, answer sent again");
    SendAgain(sent->to, sent->data);
    return true;
}

// Answers a request and, on datagrams, stores the sent bytes under the transaction key for
// AnswerCopy. It sends to m_lastSender, which the caller must have set for this request. Success
// answers such as the 200 to OPTIONS go this way too.
void tSipSignallingEngine::AnswerRequest(int32_t response, tSipMessageParser& request, const std::string& localTag,
                                         bool allow) {
    tSipString tag, callId, method;
    int cseq = -1;
    // SendFailResponse appends the tag it is given, so localTag is passed only for a request whose
    // To has none; otherwise the answer would carry two tags.
    std::string sent = SendFailResponse(response, m_lastSender, request, nullptr,
                                        request.ReadString(SF_TO, "tag", &tag) ? "" : localTag, allow);
    if (sent.empty() || IsStreamChannel() || !request.ParseField(SF_CALL_ID, "%s", &callId) ||
        !request.ParseField(SF_CSEQ, "%d %s", &cseq, &method))
        return;
    while (!callId.empty() && (callId.back() == ' ' || callId.back() == '\t')) callId.pop_back();
    std::string key = tSipTransactions::TransactionKey(request, callId, cseq, method);
    if (key.empty()) return;
    m_transactions.RememberAnswer(key, sent, m_lastSender);
}

void tSipSignallingEngine::RememberInviteAnswer(const std::string& callId, const std::string& peerTag, uint32_t cseq,
                                                const std::string& data, const tsSockAddress& to) {
    if (data.empty()) return;
    // The last argument is false on a stream, where copies have no use, and without a task
    // manager, where there is no timer to send them.
    m_transactions.RememberInviteAnswer(callId, peerTag, cseq, data, to, m_manager && !IsStreamChannel());
}

// Separates a method the parser does not know, answered 501, from one it knows but this engine
// does not serve, answered 405. True means the answer is out and the caller must stop. Both
// answers carry the Allow list.
bool tSipSignallingEngine::RefuseUnservedMethod(tSipMessageParser& message, const tsSockAddress& sender,
                                                const std::string& localTag) {
    int32_t kind = message.GetRequest();
    bool served = !m_unknownMethod && (kind == SR_INVITE || kind == SR_ACK || kind == SR_BYE || kind == SR_CANCEL ||
                                       kind == SR_OPTIONS || kind == SR_INFO);
    if (served) return false;
    tSipString method;
    int cseq = 0;
    message.ParseField(SF_CSEQ, "%d %s", &cseq, &method);
    Printf("tSipSignallingEngine::OnTransportRead(): %s is not served, answered %d", method.c_str(),
           m_unknownMethod ? 501 : 405);
    m_lastSender = sender;
    AnswerRequest(m_unknownMethod ? SP_501 : SP_405, message, localTag, true);
    return true;
}

// Reports changes only: the 200 to a renewal sets ese_REG_OK again and returns here without a
// notification. The state is stored at once, while the listener hears of it later from the queue.
void tSipSignallingEngine::SetRegStateAndNotify(int32_t state, int32_t error) {
    if (state == m_regState) return;
    m_regState = state;
    if (m_notify && m_manager) m_manager->AddTask(new SipRegNotifyTask(this, state, error), 0, true);
}

// Success means that a route was bound or a connection attempt begun, not that the user is
// registered; that comes later through SetRegStateAndNotify. The configuration must point to a
// tsSipSignallingConfiguration, which is copied here.
int32_t tSipSignallingEngine::Start(const void* configuration) {
    if (m_regState == ese_REG_STARTING || m_regState == ese_REG_OK) return kSignWrongState;
    if (!configuration || !m_transport) return kSignBadArgument;
    m_config = *static_cast<const tsSipSignallingConfiguration*>(configuration);
    if (m_config.sipPort == 0) m_config.sipPort = 5060;
    if (m_config.registrar.use) {
        // With a registrar, an empty domain takes the registrar's. Without one it stays empty
        // until OnTransportConnect fills in the local address. The copy has the size of the
        // source, so authDomain must be at least as large.
        if (!m_config.localUser.authDomain[0])
            std::memcpy(m_config.localUser.authDomain, m_config.registrar.domain, sizeof m_config.registrar.domain);
        unsigned long ip = 0;
        if (!StringToIP(m_config.registrar.domain, ip) && !ResolveHostName(m_config.registrar.domain, ip)) {
            Printf("tSipSignallingEngine::Start(): ERROR - failed to resolve registrar domain");
            SetRegStateAndNotify(ese_REG_FAIL, ere_REG_ERROR);
            return kSignBadArgument;
        }
        m_registrar = tsSockAddress(uint32_t(ip), m_config.registrar.port);
    }
    return TryNextSignRoute() ? kSignOk : kSignFailed;
}

// Each round clones the current route and moves m_transport on, so the next call continues with
// the route after it. With UDP and then TCP, a failed UDP bind goes straight on to TCP; by then
// m_transport is null, and a further call returns false while the TCP clone stays in use.
bool tSipSignallingEngine::TryNextSignRoute() {
    for (;;) {
        if (!m_transport) {
            Printf("tSipSignallingEngine::TryNextSignRoute(): no more routes");
            return false;
        }
        // The old channel is detached first, so its late events no longer reach this engine.
        if (m_channel) m_channel->SetClient(nullptr);
        m_channel = m_transport->Clone();
        if (!m_transport->TryNextRoute()) m_transport = nullptr;
        if (!m_channel) continue;
        m_channel->SetClient(this);
        // TLS progress and half-received messages belong to the channel that was just replaced.
        m_tlsStarted = false;
        m_receiveBuffers.clear();
        const char* protocol = m_channel->GetProtocolName();
        Printf("tSipSignallingEngine::TryNextSignRoute(): try next route %s", protocol);
        if (strcasecmp(protocol, "Udp") == 0) {
            if (m_channel->Bind(m_config.sipPort)) return true;
            Printf("tSipSignallingEngine::TryNextSignRoute(): [UDP] failed to bind port %d", int(m_config.sipPort));
            continue;
        }
        if (IsTcpOrTlsName(protocol)) {
            // With a registrar the stream goes out to it; without one the engine listens for peers
            // on its own port.
            if (m_config.registrar.use) {
                if (m_channel->Connect(m_registrar)) return true;
                Printf("tSipSignallingEngine::TryNextSignRoute(): [TCP] failed to connect to %x:%d",
                       m_registrar.Ip(), int(m_registrar.port));
                continue;
            }
            if (m_channel->Bind(m_config.sipPort)) return true;
            Printf("tSipSignallingEngine::TryNextSignRoute(): [TCP] failed to bind port %d", int(m_config.sipPort));
            continue;
        }
        return false;
    }
}

void tSipSignallingEngine::NewRegisterDialog() {
    // Built before the old dialog is released, so the count of live dialogs does not pass through
    // 0 and the old one ends without a report.
    auto fresh = std::make_shared<tSipRegisterDialog>(this);
    m_register = fresh;
    // The local pointer still holds the failed dialog, so its destructor, which reports
    // ese_REG_FAIL when it is the last one, runs as this function returns.
    if (fresh->failed) m_register.reset();
}

void tSipSignallingEngine::DropRegisterDialog() { m_register.reset(); }

void tSipSignallingEngine::OnTransportConnect(tTransportChannelPtr channel, const tsSockAddress* address,
                                              teConnState state) {
    // Events of a replaced channel or of a call's own connection do not change the registration.
    if (channel.get() != m_channel.get() || !m_channel) return;
    const char* protocol = m_channel->GetProtocolName();
    Printf("tSipSignallingEngine::OnTransportConnect(): protocol %s, state %u", protocol, unsigned(state));
    bool udp = strcasecmp(protocol, "Udp") == 0;
    bool tls = strcasecmp(protocol, "ssltcp") == 0;
    bool registrar = m_config.registrar.use;
    if (state == CS_BOUND || state == CS_CONNECTED) {
        if (!m_config.localUser.authDomain[0]) {
            uint32_t ip = m_channel->GetAddress()->Ip();
            if (!ip) ip = MatchLocalIp();
            // The address is held with its first octet on top: 0x0A000005 becomes 10.0.0.5. This
            // has to happen before a dialog is made, as LocalUri takes its domain from here.
            std::snprintf(m_config.localUser.authDomain, sizeof m_config.localUser.authDomain, "%u.%u.%u.%u",
                          ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
        }
    }
    if (state == CS_BOUND) {
        // On UDP a bound port is enough to register. Without a registrar a bound port already
        // counts as ready and is reported as ese_REG_OK. A bound stream with a registrar does
        // nothing yet, since it waits for CS_CONNECTED.
        if (udp && registrar)
            NewRegisterDialog();
        else if (udp || !registrar)
            SetRegStateAndNotify(ese_REG_OK, ere_NO_ERROR);
        return;
    }
    if (state == CS_CONNECTED) {
        if (!registrar) return;
        // TLS passes here twice. The first CS_CONNECTED is the plain connection and starts the
        // handshake; the next one finds m_tlsStarted set and goes on to register, so no REGISTER
        // leaves unencrypted.
        if (tls && !m_tlsStarted) {
            auto* control = static_cast<tiTlsChannelControl*>(m_channel->GetTransportControl(kControlTls));
            Printf("tSipSignallingEngine::StartTls(): socket start tls");
            if (control && control->StartSSL(m_config.registrar.domain, true)) {
                m_tlsStarted = true;
            } else {
                Printf("tSipSignallingEngine::OnTransportConnect(): ERROR - StartTls() failed to connect to %s",
                       m_config.registrar.domain);
                SetRegStateAndNotify(ese_REG_FAIL, ere_REG_ERROR);
            }
            return;
        }
        NewRegisterDialog();
        return;
    }
    if (state != CS_CLOSED) return;
    if (!udp && !registrar && address && !address->IsEmpty()) {
        // A peer's connection to our listening port closed: its call ends.
        m_receiveBuffers.erase(StreamKey(m_channel.get(), *address));
        // Just one peer's connection is gone, so the listening channel and the other calls stay.
        RemoveDialogTcpRemoteSignPort(*address);
        return;
    }
    if (tls) m_tlsStarted = false;
    if (registrar) {
        // Another route is tried only while no registration state was reached. After that a lost
        // connection is an error to report, not a reason to switch routes.
        bool registered = m_regState != ese_REG_NONE;
        if (!registered && TryNextSignRoute()) return;
        // The texts differ in one blank, as they always have.
        if (registered)
            Printf(udp ? "tSipSignallingEngine::OnTransportConnect(): ERROR - UDP - disconnected from registrar"
                       : "tSipSignallingEngine::OnTransportConnect(): ERROR - TCP- disconnected from registrar");
        else
            Printf("tSipSignallingEngine::OnTransportConnect(): ERROR - %s - no more singalling routes",
                   udp ? "UDP" : "TCP");
        // With a dialog at hand, setting failed and letting go makes its destructor report
        // ese_REG_FAIL; the direct report is for the case that no dialog was ever made or it is
        // already gone.
        if (m_register) {
            m_register->failed = true;
            m_register.reset();
        } else {
            SetRegStateAndNotify(ese_REG_FAIL, ere_REG_ERROR);
        }
        return;
    }
    if (!TryNextSignRoute()) {
        Printf("tSipSignallingEngine::OnTransportConnect(): ERROR - no more singalling routes");
        SetRegStateAndNotify(ese_REG_FAIL, ere_REG_ERROR);
    }
}

// Accepts data from the current channel and from the calls' own channels, and drops the rest. A
// datagram is one message; on a stream, bytes are gathered per peer until a whole message is
// there, and the remainder is kept for the next read.
void tSipSignallingEngine::OnTransportRead(tTransportChannelPtr channel, const tsSockAddress* from, const void* data,
                                           unsigned long length) {
    if (!m_channel || !channel || !data) return;
    bool own = channel.get() == m_channel.get();
    for (size_t i = 0; !own && i < m_calls.size(); ++i) own = m_calls[i]->OwnChannel().get() == channel.get();
    if (!own) return;
    tTransportChannelPtr keep = channel;
    // Puts back the previous channel on every way out. Reads can nest, for instance when Stop runs
    // the task loop from within a handler, and SendFailResponse uses m_readChannel to answer on
    // the connection the request came by.
    struct tsReading {
        tTransportChannelPtr& slot;
        tTransportChannelPtr before;
        ~tsReading() { slot = before; }
    } reading{m_readChannel, m_readChannel};
    m_readChannel = channel;
    const char* bytes = static_cast<const char*>(data);
    if (!IsTcpOrTlsName(channel->GetProtocolName())) {
        tSipMessageParser message(m_log);
        size_t start = 0;
        while (start < length && (bytes[start] == '\r' || bytes[start] == '\n')) ++start;
        // A packet of nothing but line ends is a keep-alive and leaves no bytes to parse.
        if (start < length && ReadIncoming(message, bytes + start, length - start, from))
            HandleMessage(message, from);
        m_unknownMethod = false;
        return;
    }
    // Each peer connection is its own byte stream.
    std::string key = StreamKey(channel.get(), from ? *from : tsSockAddress());
    std::string buffer;
    auto found = m_receiveBuffers.find(key);
    if (found != m_receiveBuffers.end()) {
        // The bytes are taken out of the map while they are worked on, because handling a message
        // may end a call or stop the engine, and both erase entries of m_receiveBuffers.
        buffer.swap(found->second);
        m_receiveBuffers.erase(found);
    }
    // The part kept from earlier reads has already left the map, so old and new bytes go together
    // and the stream starts over with the next read.
    if (buffer.size() + length > kMaxReceiveBuffer) {
        Printf("tSipSignallingEngine::OnTransportRead(): ERROR - receive buffer full, data dropped");
        return;
    }
    buffer.append(bytes, length);
    // Every whole message in the buffer, one after another.
    for (;;) {
        size_t start = 0;
        while (start < buffer.size() && (buffer[start] == '\r' || buffer[start] == '\n')) ++start;
        buffer.erase(0, start);
        // The header ends at an empty line, CR LF or LF alone.
        size_t headerEnd = buffer.find("\r\n\r\n"), headerLength = headerEnd + 4;
        const size_t lfEnd = buffer.find("\n\n");
        // The earlier of the two endings wins, so a header closed by bare LFs is not joined with
        // the CR LF header of the message behind it.
        if (lfEnd != std::string::npos && (headerEnd == std::string::npos || lfEnd + 2 < headerLength)) {
            headerEnd = lfEnd;
            headerLength = lfEnd + 2;
        }
        if (headerEnd == std::string::npos) break;
        tSipMessageParser header(m_log);
        // This first parse covers the header alone and serves to learn the body length. The checks
        // and any error answer come with the second parse, in ReadIncoming, once the message is
        // complete.
        if (!ParseIncoming(header, buffer.data(), headerLength)) {
            Printf("tSipSignallingEngine::OnTransportRead() - ERROR - failed to parse message");
            buffer.erase(0, headerLength);  // skip a broken message
            continue;
        }
        uint64_t bodyLength = header.GetContent()->length;
        // A body longer than the buffer could never arrive whole. The test also comes before the
        // length is added to headerLength, so the sum cannot wrap.
        if (bodyLength > kMaxReceiveBuffer) {
            buffer.clear();
            break;
        }
        // The rest has not arrived yet; what is here goes back into the map after the loop.
        if (buffer.size() < headerLength + bodyLength) break;
        std::string one = buffer.substr(0, size_t(headerLength + bodyLength));
        buffer.erase(0, one.size());
        tSipMessageParser message(m_log);
        if (ReadIncoming(message, one.data(), one.size(), from)) HandleMessage(message, from);
        m_unknownMethod = false;
        // Stop has emptied the buffers by now, and returning here keeps the remaining bytes of the
        // old connection from being stored again.
        if (!m_channel) return;  // stopped meanwhile
    }
    if (!buffer.empty()) m_receiveBuffers[key].swap(buffer);
}

namespace {

// The URI inside the angle brackets of a name-addr, else the text up to ';'.
std::string AddressUri(const std::string& value) {
    size_t lt = value.find('<');
    // Parameters inside the brackets belong to the URI and stay: "Bob" <sip:bob@host;lr>;tag=1
    // gives sip:bob@host;lr. Without a closing bracket the count runs past the end, and substr
    // takes the rest of the text.
    if (lt != std::string::npos) return value.substr(lt + 1, value.find('>', lt) - lt - 1);
    // Without brackets the parameters belong to the header field, so sip:bob@host;tag=1 gives
    // sip:bob@host.
    std::string uri = value.substr(0, value.find(';'));
    while (!uri.empty() && (uri.back() == ' ' || uri.back() == '\t')) uri.pop_back();
    return uri;
}

// The display name before the angle brackets of a name-addr, unquoted.
std::string DisplayName(const std::string& value) {
    size_t lt = value.find('<');
    if (lt == std::string::npos) return std::string();
    std::string name = value.substr(0, lt);
    size_t a = name.find_first_not_of(" \t");
    size_t b = name.find_last_not_of(" \t");
    if (a == std::string::npos) return std::string();
    name = name.substr(a, b - a + 1);
    // The size test keeps a lone quote mark from being taken as both the opening and the closing
    // one.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    return name;
}

// Every value of a header, split at commas outside angle brackets.
std::vector<std::string> FieldValues(tSipMessageParser& message, int32_t type) {
    std::vector<std::string> out;
    for (int i = 0; i < message.GetFieldCount(); ++i) {
        if (message.GetFieldType(i) != type) continue;
        const auto& f = message.GetField(i);
        std::string value(f.value, size_t(f.length));
        int depth = 0;
        std::string one;
        // The added comma flushes the last value. <sip:a;lr>, <sip:b,c> gives two values, since
        // the second comma lies at depth 1. Values from repeated header lines join one list in
        // message order, which the route sets depend on.
        for (char c : value + ",") {
            if (c == '<') ++depth;
            if (c == '>') --depth;
            if (c == ',' && depth <= 0) {
                size_t a = one.find_first_not_of(" \t\r\n");
                size_t b = one.find_last_not_of(" \t\r\n");
                // An entry of blanks only is skipped, so an empty header adds nothing.
                if (a != std::string::npos) out.push_back(one.substr(a, b - a + 1));
                one.clear();
            } else {
                one += c;
            }
        }
    }
    return out;
}

// The transport parameter of a Record-Route or Contact value, empty when none.
std::string TransportParameter(const std::string& value) {
    size_t at = value.find(";transport=");
    if (at == std::string::npos) return std::string();
    // Steps over the 11 characters of the parameter name and its equals sign:
    // <sip:h;transport=tcp;lr> gives tcp.
    at += 11;
    size_t end = value.find_first_of(";>", at);
    return value.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

// Compares the user part with case and the host without, and ignores scheme, port and parameters.
// <sip:Bob@host:5070> matches sips:Bob@HOST, while sip:bob@host does not. False also covers a null
// argument, another scheme and a URI without a user part.
bool SipUserPartsMatch(const char* toUri, const char* localUri) {
    auto strip = [](std::string uri, std::string& user, std::string& host) {
        size_t lt = uri.find('<');
        if (lt != std::string::npos) uri = uri.substr(lt + 1);
        if (strncasecmp(uri.c_str(), "sips:", 5) == 0)
            uri = uri.substr(5);
        else if (strncasecmp(uri.c_str(), "sip:", 4) == 0)
            uri = uri.substr(4);
        else
            return false;
        size_t at = uri.find('@');
        if (at == std::string::npos) return false;
        user = uri.substr(0, at);
        host = uri.substr(at + 1);
        host = host.substr(0, host.find_first_of(";:>?"));
        return true;
    };
    std::string toUser, toHost, localUser, localHost;
    if (!toUri || !localUri || !strip(toUri, toUser, toHost) || !strip(localUri, localUser, localHost)) return false;
    return toUser == localUser && strcasecmp(toHost.c_str(), localHost.c_str()) == 0;
}

// Builds an answer from the request alone, so it works without a dialog. It returns the exact
// bytes sent, for callers that store them, or an empty text when nothing went out. A given toTag
// is appended to To as it is, so pass one only for a request whose To has no tag.
std::string tSipSignallingEngine::SendFailResponse(int32_t response, const tsSockAddress& to,
                                                   tSipMessageParser& request, const char* extra,
                                                   const std::string& toTag, bool allow) {
    // The answer goes back on the connection the request came by, which may be a call's own;
    // outside a read the current channel is used.
    tTransportChannelPtr channel = m_readChannel ? m_readChannel : m_channel;
    if (!channel) return std::string();
    tSipMessageBuilder b(m_log);
    b.BuildResponse(response, nullptr);
    // Outside a dialog the answer still names this side with a tag of its own.
    tSipString requestToTag;
    std::string tag = toTag;
    // A tag is made up only when neither the caller nor the request has one. If the request's To
    // already carries a tag, tag stays empty and To is copied as it came.
    if (tag.empty() && (!request.ReadString(SF_TO, "tag", &requestToTag) || requestToTag.empty()))
        tag = SipRandomPair();
    for (int32_t field : {SF_TO, SF_FROM, SF_CALL_ID, SF_CSEQ, SF_ALLOW}) {
        if (field == SF_ALLOW && allow) {
            b.AddField(SF_ALLOW, kAllow);
            continue;
        }
        if (!request.FindField(field)) continue;
        std::string value = request.FieldText(field);
        if (field == SF_TO && !tag.empty()) value += ";tag=" + tag;
        b.AddField(field, value.c_str());
    }
    for (int32_t field : {SF_VIA, SF_RECORD_ROUTE}) {
        // Each Via is repeated in its original order, because proxies pass the answer back along
        // that list.
        for (int i = 0; i < request.GetFieldCount(); ++i) {
            if (request.GetFieldType(i) != field) continue;
            const auto& f = request.GetField(i);
            std::string value(f.value, size_t(f.length));
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
            b.AddField(field, value.c_str());
        }
    }
    if (extra && *extra) b.AddField(SF_WARNING, extra);
    if (!b.Finalize() || !channel->Send(to, b.Data(), b.Total())) {
        Printf("tSipSignallingEngine::SendFailResponse(): failed to send %d:%d", int(m_registrar.Ip()),
               int(m_registrar.port));
        return std::string();
    }
    std::string sent(b.Data(), b.Total());
    tSipString callId, fromTag, method;
    int cseq = -1;
    // A final refusal of an INVITE is stored, since the peer must acknowledge it and may send the
    // INVITE again in the meantime. The range test on response comes before it is used as an
    // index.
    if (request.GetRequest() == SR_INVITE && !m_unknownMethod && response >= 0 && response < SP_COUNT &&
        strSipResponses[response].code >= 300 && request.ParseField(SF_CALL_ID, "%s", &callId) &&
        request.ReadString(SF_FROM, "tag", &fromTag) && request.ParseField(SF_CSEQ, "%d %s", &cseq, &method)) {
        // Sent again until the ACK, like a dialog's refusal.
        while (!callId.empty() && (callId.back() == ' ' || callId.back() == '\t')) callId.pop_back();
        tSipString epid;
        std::string peerTag = fromTag.c_str();
        // Must join epid to the tag exactly as HandleMessage does, or the later ACK would not find
        // this entry: tag a1 with epid b2 is stored as a1;epid=b2.
        if (request.ReadString(SF_FROM, "epid", &epid) && !epid.empty())
            peerTag += ";epid=" + std::string(epid.c_str());
        RememberInviteAnswer(callId.c_str(), peerTag, uint32_t(cseq), sent, to);
    }
    return sent;
}

// Clears m_unknownMethod before parsing, so a broken message does not inherit the flag from the
// one before. It is set for a request that parsed well but has a method the parser has no number
// for.
bool tSipSignallingEngine::ParseIncoming(tSipMessageParser& message, const char* data, size_t length) {
    m_unknownMethod = false;
    if (!message.Parse(data, length)) return false;
    m_unknownMethod = message.IsRequest() && message.GetRequest() == SR_NONE;
    return true;
}

// True means the message passed both the parse and Check, and HandleMessage may have it. On false
// it is finished with here, answered where that is possible.
bool tSipSignallingEngine::ReadIncoming(tSipMessageParser& message, const char* data, size_t length,
                                        const tsSockAddress* from) {
    // Stands for a message that does not parse; Check replaces it with a code of its own for one
    // that parses but breaks a rule.
    int32_t answer = SP_400;
    if (ParseIncoming(message, data, length)) {
        answer = message.Check();
        if (answer == SP_NONE) return true;
    }
    Printf("tSipSignallingEngine::OnTransportRead() - ERROR - failed to parse message: %s",
           message.GetError().c_str());
    // A request we could read enough of to answer gets its 400 (or 505);
    // ACKs and responses are dropped.
    if (message.IsRequest() && message.GetRequest() != SR_ACK && message.FindField(SF_VIA) &&
        message.FindField(SF_CALL_ID) && message.FindField(SF_CSEQ) && message.FindField(SF_FROM) &&
        message.FindField(SF_TO)) {
        tsSockAddress sender = from ? *from : tsSockAddress();
        SendFailResponse(answer, sender, message, nullptr);
    }
    m_unknownMethod = false;
    return false;
}

// Checks the basic fields, then splits the ways. A request must be addressed to this user and fit
// the SIPS policy before HandleRequest sees it. A response is offered to the call dialogs first,
// then to the cancelled INVITEs, and last to the register dialog.
void tSipSignallingEngine::HandleMessage(tSipMessageParser& message, const tsSockAddress* from) {
    tsSockAddress sender = from ? *from : tsSockAddress();
    bool request = message.IsRequest();
    tSipString callId, fromTag, toTag, method, toValue, fromValue;
    int cseq = -1;
    // Facts every message must carry; a request without one gets 400.
    const char* fault = nullptr;
    if (!message.ParseField(SF_CALL_ID, "%s", &callId))
        fault = "tSipSignallingEngine::OnTransportRead(): can't parse [Call-ID] field";
    else if (!message.ReadString(SF_FROM, "tag", &fromTag))
        fault = "tSipSignallingEngine::OnTransportRead(): can't read [From] tag";
    else if (!message.ParseField(SF_CSEQ, "%d %s", &cseq, &method))
        fault = "tSipSignallingEngine::OnTransportRead(): can't parse cseq field";
    else if (!message.ParseField(SF_TO, "%s", &toValue))
        fault = "tSipSignallingEngine::OnTransportRead(): can't parse [To] field";
    else if (!message.ParseField(SF_FROM, "%s", &fromValue))
        fault = "tSipSignallingEngine::OnTransportRead(): can't parse [From] field";
    if (fault) {
        Printf("%s", fault);
        if (request) SendFailResponse(SP_400, sender, message, nullptr);
        return;
    }
    while (!callId.empty() && (callId.back() == ' ' || callId.back() == '\t')) callId.pop_back();
    tSipString epid;
    if (message.ReadString(SF_FROM, "epid", &epid) && !epid.empty()) {
        // From here on the tag includes the epid, and dialogs and stored answers compare this
        // joined text. A tag of a1 with an epid of b2 becomes a1;epid=b2.
        fromTag += ";epid=" + epid;
        Printf("tSipSignallingEngine::OnTransportRead(): update from tag by epid=%s", epid.c_str());
    }
    message.ReadString(SF_TO, "tag", &toTag);
    if (request) {
        int32_t kind = message.GetRequest();
        // Copies are caught before any other check, so they get the first answer again. INVITE has
        // its own store, searched in HandleRequest, and an ACK has no answer to repeat.
        if (kind != SR_INVITE && kind != SR_ACK && AnswerCopy(tSipTransactions::TransactionKey(message, callId, cseq, method)))
            return;
        // The whole user part and the domain must be ours; an ACK is never answered.
        if (kind == SR_ACK && !SipUserPartsMatch(toValue.c_str(), LocalUri().c_str())) {
            // Such an ACK can belong to the 404 sent below for an INVITE to somebody else, which
            // SendFailResponse stored, so the entry is told about it.
            m_transactions.AckInviteAnswer(callId, fromTag, uint32_t(cseq));
            return;
        }
        if (!SipUserPartsMatch(toValue.c_str(), LocalUri().c_str())) {
            Printf("tSipSignallingEngine::OnTransportRead(): requested uri not found");
            SendFailResponse(SP_404, sender, message, nullptr);
            return;
        }
        bool sipsTo = toValue.find("sips:") != std::string::npos;
        // The To scheme must fit the policy both ways; the two refusals differ in the Warning
        // text, so the caller can tell which scheme is wanted.
        if (GetActualSipPolicy() == SP_ALWAYS_SIPS && !sipsTo) {
            Printf("tSipSignallingEngine::OnTransportRead(): incoming uri is SIP URI while local SIPS Policy is "
                   "SP_ALWAYS_SIPS. Losing security. Incoming Call is abandoned");
            SendFailResponse(SP_480, sender, message, "381 \"SIPS Required\"");
            return;
        }
        if (sipsTo && GetActualSipPolicy() == SP_NO_SIPS) {
            Printf("tSipSignallingEngine::OnTransportRead(): Channel protocol: %s", m_channel->GetProtocolName());
            Printf("tSipSignallingEngine::OnTransportRead(): incoming uri is SIPS URI while local SIPS Policy is "
                   "SP_NO_SIPS. Incoming Call is abandoned");
            SendFailResponse(SP_480, sender, message, "380 \"SIPS Not Allowed\"");
            return;
        }
        HandleRequest(message, sender, callId, fromTag, toTag, cseq, method, toValue, fromValue);
        return;
    }
    // Done before any dialog is looked for, so an answered request is no longer repeated even if
    // its call is already gone.
    m_transactions.EndTrackedRequest(message, method);
    tSipString branch;
    message.ReadString(SF_VIA, "branch", &branch);
    if (std::shared_ptr<tSipCallDialog> hold = GetDialogByCallTag(callId)) {
        // Ours only with our From tag and the branch of a request we sent.
        if (fromTag != hold->LocalTag() || !hold->SentBranch(branch)) {
            Printf("tSipSignallingEngine::OnTransportRead(): response of call %u with another tag or branch ignored",
                   unsigned(hold->CallId()));
            return;
        }
        // Once the peer's tag is known, a response without one cannot be placed in the dialog.
        if (!hold->remoteTag.empty() && toTag.empty()) {
            Printf("tSipSignallingEngine::OnTransportRead(): to tag is empty");
            return;
        }
        int answerCode = message.GetResponseCode();
        // With two phones answering as tags a and b, the first 2xx sets remoteTag to a. The one
        // from b lands here and its leg is ended by EndForkedAnswer, while a repeated 2xx from a
        // carries the known tag and goes on to the dialog.
        if (method == "INVITE" && answerCode >= 200 && answerCode < 300 && !toTag.empty() && hold->IsInitiator()) {
            if (hold->Confirmed() && hold->remoteTag != toTag) {
                // Another fork answered too: only the first 2xx makes the call.
                std::vector<std::string> contacts = FieldValues(message, SF_CONTACT);
                std::string forkContact = contacts.empty() ? std::string() : AddressUri(contacts[0]);
                if (!forkContact.empty())
                    hold->EndForkedAnswer(forkContact, toTag, FieldValues(message, SF_RECORD_ROUTE));
                return;
            }
            // The 2xx's tag names the dialog, whatever tag a fork's 1xx gave.
            if (!hold->Confirmed()) hold->remoteTag = toTag;
        }
        if (hold->remoteTag.empty() && !toTag.empty()) hold->remoteTag = toTag;
        tSipString contact;
        tSipString* skip = nullptr;
        if (method == "INVITE" && (message.ParseField(SF_CONTACT, "%s<%s>", skip, &contact) ||
                                   message.ParseField(SF_CONTACT, "<%s>", &contact))) {
            // A redirection's Contact is where the next INVITE goes; its ACK
            // keeps the Request-URI of the INVITE it answers.
            int code = message.GetResponseCode();
            if (code >= 300 && code < 400)
                hold->redirectTarget = contact;
            else if (code < 300)
                hold->requestTarget = contact;
        }
        StoreMessageFacts(message, *hold, false);
        std::vector<std::string> recordRoutes = FieldValues(message, SF_RECORD_ROUTE);
        WarnRecordRouteTransport(recordRoutes, true);
        if (method == "INVITE" && message.GetResponseClass() == 1 && !recordRoutes.empty() &&
            hold->State() == ece_OUTGOING_CALL)
            hold->routes.assign(recordRoutes.rbegin(), recordRoutes.rend());
        hold->ProcessMessage(message, uint32_t(cseq), method);
        return;
    }
    if (method == "INVITE" && message.GetResponseClass() == 0) SendHeldCancel(callId);
    if (AckCancelledInvite(message, callId, cseq, method)) return;
    // A local reference, because ProcessMessage may make the engine drop m_register while the
    // dialog's method is still running.
    std::shared_ptr<tSipRegisterDialog> dialog = m_register;
    if (!dialog || callId != dialog->CallId()) return;
    tSipString value;
    if (message.ReadString(SF_VIA, "received", &value)) {
        unsigned long ip = 0;
        if (StringToIP(value.c_str(), ip)) {
            dialog->publicIp = uint32_t(ip);
            // Only a default for a Via that names an address but no port; an rport is read next
            // and overwrites it, so the order matters.
            dialog->publicPort = 5060;
        }
    }
    if (message.ReadString(SF_VIA, "rport", &value) && std::strtoul(value.c_str(), nullptr, 10) > 0)
        dialog->publicPort = uint16_t(std::strtoul(value.c_str(), nullptr, 10));
    if (message.GetResponse() == SP_200) {
        // Set before ProcessMessage, which plans the renewal from it. It is cleared first so that
        // a 200 without an expires value does not reuse the previous period.
        dialog->grantedPeriod = 0;
        if (message.ReadString(SF_CONTACT, "expires", &value))
            dialog->grantedPeriod = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
    }
    dialog->ProcessMessage(message, uint32_t(cseq));
}

void tSipSignallingEngine::RememberCancelledInvite(const std::string& callId, const std::string& requestUri,
                                                   const std::vector<std::string>& routes,
                                                   const tsSockAddress& to, const std::string& heldCancel,
                                                   const std::string& heldCancelKey) {
    m_transactions.RememberCancelledInvite(callId, requestUri, routes, to, heldCancel, heldCancelKey);
}

// Sends a CANCEL that was kept back with its cancelled INVITE. Swapping the text out empties the
// stored copy, so further responses to the same INVITE do not send it again.
void tSipSignallingEngine::SendHeldCancel(const std::string& callId) {
    tSipTransactions::tsCancelledInvite* cancelled = m_transactions.FindCancelledInvite(callId);
    if (!cancelled || cancelled->heldCancel.empty() || !m_channel) return;
    std::string data;
    data.swap(cancelled->heldCancel);
    tsSockAddress to = cancelled->to;
    std::string key = cancelled->heldCancelKey;
    // Tracked ahead of the send, so a send that fails has to take the entry out again.
    TrackRequest(key, data.data(), data.size(), to);
    if (!m_channel->Send(to, data.data(), data.size())) ForgetRequest(key);
}

// Handles final answers to an INVITE whose dialog is already gone. True means the response
// belonged to one, even if nothing could be sent, and HandleMessage then stops. False lets the
// register dialog have a look.
bool tSipSignallingEngine::AckCancelledInvite(tSipMessageParser& message, const std::string& callId, int cseq,
                                              const std::string& method) {
    int code = message.GetResponseCode();
    if (method != "INVITE" || code < 200 || !m_channel) return false;
    tSipTransactions::tsCancelledInvite* cancelled = m_transactions.FindCancelledInvite(callId);
    if (!cancelled) return false;
    tSipTransactions::tsCancelledInvite& c = *cancelled;
    std::vector<std::string> via = FieldValues(message, SF_VIA);
    std::vector<std::string> from = FieldValues(message, SF_FROM);
    std::vector<std::string> to = FieldValues(message, SF_TO);
    if (via.empty() || from.empty() || to.empty()) return true;
    // A 2xx crossed the CANCEL: the peer believes the call stands, so it needs a BYE as well as an
    // ACK.
    if (code < 300) {
        EndCrossedAnswer(c, message, from[0], to[0], cseq);
        return true;
    }
    tSipMessageBuilder b(m_log);
    // The ACK to a refusal belongs to the INVITE's own transaction. It therefore repeats the
    // Request-URI, routes, CSeq number and top Via with its branch, and goes to the address the
    // INVITE went to.
    b.BuildRequest(SR_ACK, c.requestUri.c_str(), nullptr);
    b.AddField(SF_VIA, via[0].c_str());
    for (const auto& route : c.routes) b.AddField(SF_ROUTE, route.c_str());
    b.AddField(SF_FROM, from[0].c_str());
    b.AddField(SF_TO, to[0].c_str());
    b.AddField(SF_CALL_ID, callId.c_str());
    b.AddFieldFormat(SF_CSEQ, "%d ACK", cseq);
    b.AddField(SF_MAX_FORWARDS, "70");
    b.AddField(SF_USER_AGENT, kSipUserAgent);
    if (b.Finalize()) m_channel->Send(c.to, b.Data(), b.Total());
    return true;
}

// Ends a call that the peer accepted although it was being cancelled. It acts as the caller of a
// dialog it no longer has, taking tags, target and routes from the 2xx itself. The caller must
// have checked that m_channel is set.
void tSipSignallingEngine::EndCrossedAnswer(tSipTransactions::tsCancelledInvite& cancelled,
                                            tSipMessageParser& message, const std::string& from,
                                            const std::string& to, int cseq) {
    tSipString toTag;
    if (!message.ReadString(SF_TO, "tag", &toTag) || toTag.empty()) return;
    std::vector<std::string> contacts = FieldValues(message, SF_CONTACT);
    std::string contact = contacts.empty() ? std::string() : AddressUri(contacts[0]);
    // Without a Contact the INVITE's own Request-URI is the best target left.
    std::string target = contact.empty() ? cancelled.requestUri : contact;
    std::vector<std::string> recordRoutes = FieldValues(message, SF_RECORD_ROUTE);
    std::vector<std::string> routes(recordRoutes.rbegin(), recordRoutes.rend());
    tsSockAddress destination = cancelled.to;
    tsSockAddress address;
    std::string name;
    // A named Contact is not looked up for this: the INVITE's way serves.
    if (routes.empty() && !IsStreamChannel() && !contact.empty() && SipUriAddress(contact.c_str(), address, name))
        destination = address;
    auto send = [&](int32_t method, int number, std::string& branch) {
        // The ACK of a 2xx and the BYE are transactions of their own, so each gets a new branch.
        branch = "z9hG4bK." + SipRandomPair();
        tSipMessageBuilder b(m_log);
        b.BuildRequest(method, target.c_str(), nullptr);
        b.AddField(SF_VIA, SipViaValue(m_channel.get(), branch).c_str());
        for (const auto& route : routes) b.AddField(SF_ROUTE, route.c_str());
        b.AddField(SF_FROM, from.c_str());
        b.AddField(SF_TO, to.c_str());
        b.AddField(SF_CALL_ID, cancelled.callId.c_str());
        b.AddFieldFormat(SF_CSEQ, "%d %s", number, GetRequestName(method));
        b.AddField(SF_MAX_FORWARDS, "70");
        b.AddField(SF_USER_AGENT, kSipUserAgent);
        bool built = b.Finalize();
        std::string key = branch + " " + GetRequestName(method);
        // Only the BYE is tracked for sending again, because an ACK gets no response that could
        // end the repeats.
        if (built && method == SR_BYE) TrackRequest(key, b.Data(), b.Total(), destination);
        if (!built || !m_channel->Send(destination, b.Data(), b.Total())) {
            if (built && method == SR_BYE) ForgetRequest(key);
            Printf("tSipSignallingEngine::OnTransportRead(): failed to send %s for a 2xx after CANCEL",
                   GetRequestName(method));
        }
    };
    std::string branch;
    // The ACK repeats the INVITE's number and the BYE takes the next: for an INVITE with CSeq 20
    // they are 20 and 21.
    send(SR_ACK, cseq, branch);
    if (cancelled.byeSent) return;  // a copy of the 2xx: acknowledged again
    Printf("tSipSignallingEngine::OnTransportRead(): 2xx to a cancelled INVITE, ended with BYE");
    cancelled.byeSent = true;
    send(SR_BYE, cseq + 1, branch);
}

// Notes where the peer can be reached, how long its Contact holds and, from responses, how it sees
// this side. A message without a Contact or a Via leaves the values that would come from it
// untouched.
void tSipSignallingEngine::StoreMessageFacts(tSipMessageParser& message, tSipCallDialog& dialog, bool request) {
    std::vector<std::string> contacts = FieldValues(message, SF_CONTACT);
    std::string contact = contacts.empty() ? std::string() : AddressUri(contacts[0]);
    if (!contact.empty() && SetCallAddress(dialog.CallId(), contact, slt_PEER_SIGNALLING)) {
        tSipString expires;
        // Replaced with each accepted Contact, so a Contact without expires sets the period back
        // to 0.
        dialog.grantedPeriod = message.ReadString(SF_CONTACT, "expires", &expires)
                                   ? uint32_t(std::strtoul(expires.c_str(), nullptr, 10))
                                   : 0;
        dialog.contactTransport = TransportParameter(contacts[0]);
        if (!dialog.contactTransport.empty())
            Printf("tSipSignallingEngine::OnTransportRead(): transportParameterInContact == %s",
                   dialog.contactTransport.c_str());
    }
    std::vector<std::string> via = FieldValues(message, SF_VIA);
    if (via.empty()) return;
    // The sent-by of the top Via: "SIP/2.0/UDP host:port;..."
    std::string sentBy = via[0].substr(0, via[0].find(';'));
    size_t blank = sentBy.find_first_of(" \t");
    const size_t host = blank == std::string::npos ? blank : sentBy.find_first_not_of(" \t", blank);
    if (host != std::string::npos) {
        sentBy = sentBy.substr(host);
        while (!sentBy.empty() && (sentBy.back() == ' ' || sentBy.back() == '\t')) sentBy.pop_back();
        if (sentBy.find(':') != std::string::npos) SetCallAddress(dialog.CallId(), sentBy, slt_VIA);
    }
    // received and rport name our own address as the peer saw it, so only
    // our Via at the top of a response can carry them.
    if (request) return;
    tSipString value;
    unsigned long ip = 0;
    if (message.ReadString(SF_VIA, "received", &value) && StringToIP(value.c_str(), ip)) {
        dialog.publicIp = uint32_t(ip);
        dialog.publicPort = 5060;
    }
    if (message.ReadString(SF_VIA, "rport", &value)) {
        unsigned long port = std::strtoul(value.c_str(), nullptr, 10);
        // Checked before the narrowing, so an rport out of range leaves the earlier port in place.
        if (port > 0 && port <= 65535) dialog.publicPort = uint16_t(port);
    }
}

// Only logs; signalling stays on the current channel. A request is looked at just when it has a
// single Record-Route, a response with any number of them, by its first value.
void tSipSignallingEngine::WarnRecordRouteTransport(const std::vector<std::string>& routes, bool response) {
    if (routes.empty() || !m_channel || (!response && routes.size() != 1)) return;
    std::string transport = TransportParameter(routes.front());
    const char* protocol = m_channel->GetProtocolName();
    if (transport.empty() || strcasecmp(transport.c_str(), protocol) == 0) return;
    Printf("tSipSignallingEngine::OnTransportRead(): Warning: top-line Record-Route protocol (%s) differs from the "
           "current one (%s). Dynamic protocol change is unsupported; continue using %s",
           transport.c_str(), protocol, protocol);
}

// Matches the Call-ID alone, which does not prove that a response belongs to the call;
// HandleMessage checks the From tag and branch afterwards.
std::shared_ptr<tSipCallDialog> tSipSignallingEngine::GetDialogByCallTag(const std::string& callId) const {
    return FirstCallDialog([&](const tSipCallDialog& d) { return d.CallIdText() == callId; });
}

bool tSipSignallingEngine::FindDialogByTags(const tSipCallDialog& dialog, const std::string& callId,
                                            const std::string& localTag, const std::string& remoteTag) {
    return FindDialogByLocalTags(dialog, callId, localTag) && dialog.remoteTag == remoteTag;
}

bool tSipSignallingEngine::FindDialogByLocalTags(const tSipCallDialog& dialog, const std::string& callId,
                                                 const std::string& localTag) {
    return dialog.CallIdText() == callId && dialog.LocalTag() == localTag;
}

// Leaves out our own tag, which a CANCEL or a copied first INVITE cannot carry because the peer
// had not seen it when it sent the INVITE.
bool tSipSignallingEngine::FindDialogByRemoteTags(const tSipCallDialog& dialog, const std::string& callId,
                                                  const std::string& remoteTag) {
    return dialog.CallIdText() == callId && dialog.remoteTag == remoteTag;
}

// Places a checked request with a dialog and passes it on. Stored INVITE answers are tried first,
// then the dialog is found or, for a new INVITE, created; what remains without a dialog is
// answered here. For the others the dialog's addresses and Via lists are brought up to date before
// ProcessMessage, which may answer with them.
void tSipSignallingEngine::HandleRequest(tSipMessageParser& message, const tsSockAddress& sender,
                                         const std::string& callId, const std::string& fromTag,
                                         const std::string& toTag, int cseq, const std::string& method,
                                         const std::string& toValue, const std::string& fromValue) {
    int32_t kind = m_unknownMethod ? SR_NONE : message.GetRequest();
    std::shared_ptr<tSipCallDialog> dialog;
    bool existed = true;
    if (kind == SR_ACK && m_transactions.AckInviteAnswer(callId, fromTag, uint32_t(cseq))) {
        // The ACK of our final refusal: nothing else to do once the call is gone.
        if (!GetDialogByRemoteTag(callId, fromTag)) return;
    }
    if (kind == SR_INVITE || kind == SR_CANCEL) {
        if (const tSipTransactions::tsInviteAnswer* answer =
                m_transactions.FindInviteAnswer(callId, fromTag, uint32_t(cseq))) {
            if (kind == SR_INVITE) {
                // A copy of an INVITE we refused (a late one after its CANCEL too).
                Printf("tSipSignallingEngine::OnTransportRead(): copy of an answered INVITE, answer sent again");
                SendAgain(answer->to, answer->data);
            } else {
                // The INVITE had its final answer: the CANCEL changes nothing.
                m_lastSender = sender;
                AnswerRequest(SP_200, message, std::string());
            }
            return;
        }
    }
    if (kind == SR_CANCEL) {
        // A CANCEL repeats the To of its INVITE, usually without our tag, so the peer's tag has to
        // do.
        dialog = GetDialogByRemoteTag(callId, fromTag);
    } else if (kind == SR_INVITE) {
        // An INVITE inside a call must match both tags. Just one without a To tag can open a new
        // call; one with an unknown To tag falls through to the 481 below.
        dialog = GetDialogByTags(callId, toTag, fromTag);
        if (!dialog && toTag.empty()) {
            if (std::shared_ptr<tSipCallDialog> seen = GetDialogByRemoteTag(callId, fromTag)) {
                // A copy of the INVITE being served gets our last answer to
                // it again; another one is a loop.
                if (!seen->IsInitiator() && seen->ServedCseq() == uint32_t(cseq)) {
                    seen->AnswerInviteCopy(uint32_t(cseq));
                    return;
                }
                SendFailResponse(SipResponseForCode(482), sender, message, nullptr);
                return;
            }
            if (const char* fault = UnkeyableOffer(message)) {
                // Refused before it rings: no answer the user could give would do.
                Printf("tSipSignallingEngine::OnTransportRead(): 488 Not Acceptable Here: %s", fault);
                m_lastSender = sender;
                SendFailResponse(SP_488, sender, message, nullptr);
                return;
            }
            dialog = std::make_shared<tSipCallDialog>(this, callId, AddressUri(fromValue), fromTag,
                                                      AddressUri(toValue), sender);
            dialog->peerName = DisplayName(fromValue);
            // Ties the call to the peer's connection, so that OnTransportConnect can find and end
            // it when that connection closes.
            if (IsStreamChannel()) dialog->SetPeerTcpAddress(sender);
            m_calls.push_back(dialog);
            existed = false;
        }
    } else {
        dialog = GetDialogByTags(callId, toTag, fromTag);
    }
    if (!dialog) {
        // An ACK must never be answered, not even with an error, so it is dropped before the
        // answers below.
        if (kind == SR_ACK) return;
        if (kind == SR_OPTIONS) {
            SendFailResponse(SP_200, sender, message, "SIP Ping probably", std::string(), true);
            return;
        }
        if (m_unknownMethod) {
            RefuseUnservedMethod(message, sender, std::string());
            return;
        }
        Printf("tSipSignallingEngine::OnTransportRead(): dialog not found callId=%s, fromTag=%s", callId.c_str(),
               fromTag.c_str());
        SendFailResponse(SP_481, sender, message, nullptr);
        return;
    }
    if (kind != SR_CANCEL) {
        std::vector<std::string> via = FieldValues(message, SF_VIA);
        // The INVITE's Via list is kept apart because its final answer may be sent much later,
        // with other requests handled in between. A CANCEL touches neither the lists nor
        // responseTo, which the answer to the INVITE still relies on.
        if (!via.empty()) (kind == SR_INVITE ? dialog->inviteVia : dialog->otherVia) = via;
        dialog->responseTo = sender;
    }
    std::vector<std::string> contacts = FieldValues(message, SF_CONTACT);
    std::string contact = contacts.empty() ? std::string() : AddressUri(contacts[0]);
    // A new call has no target yet and takes the first Contact. After that only an INVITE within
    // the call may move it, so the Contact of an INFO or BYE changes nothing.
    if (!contact.empty() && (dialog->requestTarget.empty() || (kind == SR_INVITE && existed))) {
        dialog->requestTarget = contact;
        // Over TCP or TLS the call keeps the connection it came on.
        if (!dialog->IsInitiator() && !IsStreamChannel()) SetCallAddress(dialog->CallId(), contact, slt_DESTINATION);
    }
    StoreMessageFacts(message, *dialog, true);
    std::vector<std::string> recordRoutes = FieldValues(message, SF_RECORD_ROUTE);
    WarnRecordRouteTransport(recordRoutes, false);
    // The called side uses the Record-Route list in the order received, unlike the caller, who
    // turns it round.
    if (!recordRoutes.empty() && !dialog->IsInitiator()) dialog->routes = recordRoutes;
    m_lastSender = sender;
    if (kind == SR_OPTIONS) {
        // An OPTIONS within a call is answered by the engine and does not reach the dialog, so it
        // cannot change the call's state.
        AnswerRequest(SP_200, message, dialog->LocalTag(), true);
        return;
    }
    if (RefuseUnservedMethod(message, sender, dialog->LocalTag())) return;
    dialog->ProcessMessage(message, uint32_t(cseq), method);
}

int32_t tSipSignallingEngine::AcceptIncomingCall(uint32_t callId, bool video, bool bfcp, bool sharing,
                                                 const tiStrAttributes* attributes) {
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId);
    if (!dialog) {
        Printf("tSipSignallingEngine::AcceptIncomingCal(): can't find call dialog by call id %d", int(callId));
        return kSignBadArgument;
    }
    // Accepting fits a call that is still ringing and one whose parameters the peer has changed;
    // in any other state there is no open offer to answer.
    if (dialog->State() != ece_INCOMING_CALL && dialog->State() != ece_PARAMS_CHANGED) return kSignWrongState;
    dialog->Accept(video, bfcp, sharing, attributes);
    return kSignOk;
}

int32_t tSipSignallingEngine::ReinviteCall(uint32_t callId, bool video, bool bfcp, bool sharing) {
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId);
    if (!dialog) {
        Printf("tSipSignallingEngine::ReinviteCall(): can't find call dialog by call id");
        return kSignBadArgument;
    }
    return dialog->Reinvite(video, bfcp, sharing) ? kSignOk : kSignWrongState;
}

int32_t tSipSignallingEngine::RejectIncomingCall(uint32_t callId, const char* reason) {
    std::shared_ptr<tSipCallDialog> dialog = GetDialogByCallId(callId);
    if (!dialog) {
        Printf("tSipSignallingEngine::RejectIncomingCall(): can't find call dialog by call id");
        return kSignBadArgument;
    }
    if (dialog->IsInitiator()) return kSignBadArgument;
    if (dialog->State() != ece_INCOMING_CALL) return kSignWrongState;
    // Comes before the removal, as the dialog has to send its refusal while it is still known; the
    // local pointer then keeps it alive until this returns.
    dialog->Reject(reason);
    RemoveDialogByCallId(callId);
    return kSignOk;
}

// Ends calls, look-ups and stored answers, then unregisters and waits briefly for the reply, and
// closes the channel last, as the unregistering needs it. It can be called again or without a
// Start, since each step copes with what is already gone.
int32_t tSipSignallingEngine::Stop() {
    m_calls.clear();
    m_lookups.clear();
    m_transactions.ClearAnswers();
    if (m_register && m_channel) {
        // An expires of 0 asks the registrar to remove the binding. The value stays in the dialog,
        // so a REGISTER sent again after a challenge asks for the same.
        m_register->expires = 0;
        m_register->SendRegisterRequest();
        tTimerTask timer(m_manager);
        m_manager->AddTask(&timer, 5000, false);
        // Runs the task loop here in steps of at most 50 ms, so that the reply can be handled
        // while this waits. It ends with the 200, after 5 s, when the manager stops, or when the
        // dialog is dropped after an error.
        while (!m_manager->IsStopped() && !timer.fired && m_register && !m_register->answered)
            m_manager->DoThreadLoopOneStep(std::min(m_manager->TimeToNextTaskInMilliseconds(), 50u));
        m_register.reset();
    }
    m_register.reset();
    m_tlsStarted = false;
    m_transactions.ClearRequests();
    m_receiveBuffers.clear();
    if (m_channel) {
        // Detached before Close, so the closing is not taken for a lost connection, which would
        // make OnTransportConnect try the next route.
        m_channel->SetClient(nullptr);
        m_channel->Close();
        m_channel = nullptr;
    }
    // Set directly, without a notification, as the failure was reported already.
    // OnTransportConnect tries further routes only from ese_REG_NONE, so a leftover failure would
    // disable that after the next Start.
    if (m_regState == ese_REG_FAIL) m_regState = ese_REG_NONE;
    return kSignOk;
}

tSipSignallingEngine* CreateNorvanSip(tiCallIdHelper* ids, tiTaskManager* manager,
                                      kelvo::intrusive_ptr<tNorvanLog> log) {
    return new tSipSignallingEngine(ids, manager, std::move(log));
}

}  // namespace Norvan
