// Calls over Jingle sessions.

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/signalling/xmpp/base/xmpp_log.h"
#include "engine/signalling/xmpp/engine/engine_tasks.h"
#include "engine/signalling/xmpp/engine/xmpp_engine_messages.h"
#include "engine/signalling/xmpp/engine/xmpp_signalling_engine.h"
#include "engine/signalling/xmpp/engine/xmpp_uri.h"

namespace Norvan {

using xmpp::XmppLog;

namespace {
// Indexed by media type: 0 audio, 1 video, 2 BFCP, 3 sharing. The null entry marks BFCP as having
// no such attribute, and MSG_ACCEPT skips it.
const char* const kFingerprintKeys[4] = {"cs-audio-fingerprint", "cs-video-fingerprint", nullptr,
                                         "cs-sharing-fingerprint"};
// Same indexes as above. The null here is never reached, because the fingerprint key for that
// media type is tested first.
const char* const kCryptoKeys[4] = {"cs-audio-crypto", "cs-video-crypto", nullptr, "cs-sharing-crypto"};
}  // namespace

// The result belongs to m_calls and is good only until OnCallDestroy erases it, so queued work
// carries the id and looks the call up again.
SessionItem* NorvanXmppWrapper::FindCall(uint32_t callId) {
    for (auto& c : m_calls)
        if (c->callId == callId) return c.get();
    return nullptr;
}

// A call has no session until MSG_INITIATE or OnSessionState gives it one, so a null argument
// would match such a call.
SessionItem* NorvanXmppWrapper::FindCallBySession(jingle::Session* session) {
    for (auto& c : m_calls)
        if (c->session == session) return c.get();
    return nullptr;
}

// The resource part is ignored, so one contact's devices all match the same call. The first match
// in m_calls wins.
SessionItem* NorvanXmppWrapper::FindCallByBareJid(const xmpp::Jid& jid) {
    for (auto& c : m_calls)
        if (c->remoteJid.BareEquals(jid)) return c.get();
    return nullptr;
}

// Each item has its own allocation, so the returned pointer stays good when m_calls grows. The
// session is filled in later by whoever creates or receives it.
SessionItem* NorvanXmppWrapper::NewCall(const xmpp::Jid& jid) {
    auto item = std::make_unique<SessionItem>();
    item->callId = m_ids ? m_ids->GetNextCallId() : 0;
    item->remoteJid = jid;
    m_calls.push_back(std::move(item));
    return m_calls.back().get();
}

void NorvanXmppWrapper::sendCallEvent(int32_t event, uint32_t callId) {
    if (!m_notify) return;
    // The listener is tested again when the task runs, since it may have been cleared after the
    // task was queued.
    m_tm->AddTask(new NotifyTask("XmppCallNotifyTask", this, [this, event, callId] {
                      if (m_notify) m_notify->OnCallNotify(this, event, callId);
                  }),
                  0, true);
}

// The ports are captured by value and the call by id, because the task runs after the caller has
// returned and the call may be gone by then. Adding reports the ports and stores them in the call.
// Removing ignores the ports argument and works from what was stored.
void NorvanXmppWrapper::AddMediaPortsTask(uint32_t callId, const CallPorts& ports, bool remove) {
    m_tm->AddTask(new NotifyTask("XmppMediaPortsNotifyTask", this, [this, callId, ports, remove] {
                      SessionItem* call = FindCall(callId);
                      if (!remove) {
                          if (m_notify)
                              for (int m = 0; m < 4; ++m)
                                  if (ports.media[m])
                                      for (const auto& p : ports.ports[m])
                                          if (p.rtp.address != 0) m_notify->OnRemoteMediaPortsAdd(this, &p, callId);
                          if (call)
                              for (int m = 0; m < 4; ++m) call->remotePorts[m] = ports.ports[m];
                          return;
                      }
                      // The stored lists went with the call, so there is nothing left to take
                      // back.
                      if (!call) return;
                      if (m_notify)
                          for (int m = 0; m < 4; ++m)
                              for (const auto& p : call->remotePorts[m])
                                  m_notify->OnRemoteMediaPortsRemove(this, &p, callId);
                      // Emptying the lists makes a second removal report nothing.
                      for (auto& list : call->remotePorts) list.clear();
                  }),
                  0, true);
}

// Finds or creates the call and hands back its id at once. The session is made later, when
// MSG_INITIATE is handled, so a good result means only that the request was passed on.
int32_t NorvanXmppWrapper::InitiateCall(const char* uri, uint32_t* callId, bool video, bool bfcp, bool sharing,
                                        const tiStrAttributes* attributes) {
    if (!uri || !callId) return kSignBadArgument;
    if (!registered()) return kSignWrongState;
    xmpp::Jid jid(StripXmppPrefix(uri));
    EnsureContact(jid, xmpp::Status::SHOW_OFFLINE);
    SessionItem* call = FindCallByBareJid(jid);
    // A call already held for the same bare address is used again, with its id, even if
    // CreateSession made it.
    if (!call) call = NewCall(jid);
    // The copy lets the caller free its object after this returns. With null, attributes from an
    // earlier request stay in place.
    if (attributes) {
        call->attributes.reset(new tStrAttributes());
        call->attributes->Copy(*attributes);
    }
    CallPorts ports;
    ports.callId = call->callId;
    // Same order as the media types, with audio always on. A video call without BFCP or sharing
    // gives {true, true, false, false}.
    bool flags[4] = {true, video, bfcp, sharing};
    std::copy(flags, flags + 4, ports.media);
    *callId = call->callId;
    OnMessage(MSG_INITIATE, Payload(ports));
    return kSignOk;
}

int32_t NorvanXmppWrapper::AcceptIncomingCall(uint32_t callId, bool video, bool bfcp, bool sharing,
                                              const tiStrAttributes* attributes) {
    if (!registered()) return kSignWrongState;
    SessionItem* call = FindCall(callId);
    // A call without a session has nothing to answer, as when CreateSession added it and no
    // session has been made.
    if (!call || !call->session) return kSignBadArgument;
    if (attributes) {
        call->attributes.reset(new tStrAttributes());
        call->attributes->Copy(*attributes);
    }
    CallPorts ports;
    ports.callId = callId;
    bool flags[4] = {true, video, bfcp, sharing};
    std::copy(flags, flags + 4, ports.media);
    OnMessage(MSG_ACCEPT, Payload(ports));
    return kSignOk;
}

int32_t NorvanXmppWrapper::RejectIncomingCall(uint32_t callId, const char*) {
    if (!registered()) return kSignWrongState;
    SessionItem* call = FindCall(callId);
    if (!call || !call->session) return kSignBadArgument;
    // Only the id travels, and HandleCallMessage looks the call up again and does nothing if it
    // has gone.
    OnMessage(MSG_REJECT, Payload(callId));
    return kSignOk;
}

int32_t NorvanXmppWrapper::TerminateCall(uint32_t callId) {
    if (!registered()) return kSignWrongState;
    // A call just made by InitiateCall is refused here until MSG_INITIATE has given it a session.
    SessionItem* call = FindCall(callId);
    if (!call || !call->session) return kSignBadArgument;
    OnMessage(MSG_TERMINATE, Payload(callId));
    return kSignOk;
}

// The result is kSignOk whatever happens later. The handler ignores the request if the call or its
// session is missing, or if no AddCodecs call has come since the session last took its codecs.
int32_t NorvanXmppWrapper::ReinviteCall(uint32_t callId, bool video, bool bfcp, bool sharing) {
    CallPorts ports;
    ports.callId = callId;
    bool flags[4] = {true, video, bfcp, sharing};
    std::copy(flags, flags + 4, ports.media);
    OnMessage(MSG_REINVITE, Payload(ports));
    return kSignOk;
}

int32_t NorvanXmppWrapper::SetLocalMediaPorts(uint32_t callId, const tsSignMediaPort* port) {
    if (!registered()) return kSignWrongState;
    if (!port) return kSignBadArgument;
    if (port->mediaType > 3) return kSignBadArgument;
    CallPorts ports;
    ports.callId = callId;
    // One port is sent per message, and only the entry for its own media type is filled and
    // flagged.
    ports.ports[port->mediaType].push_back(*port);
    ports.media[port->mediaType] = true;
    OnMessage(MSG_LOCAL_PORTS, Payload(ports));
    return kSignOk;
}

int32_t NorvanXmppWrapper::SetLocalMediaPortsComplete(uint32_t callId, uint32_t mediaType) {
    if (!registered()) return kSignWrongState;
    OnMessage(MSG_LOCAL_PORTS_COMPLETE, Payload(CallMedia{callId, mediaType}));
    return kSignOk;
}

// Extends the engine's own codec lists, one per media type, which serve all calls. With clear set
// and null codecs it just empties them.
int32_t NorvanXmppWrapper::AddCodecs(const tsSignCodecDescription* codecs, uint32_t count, bool clear) {
    if (clear)
        for (auto& list : m_codecs) list.clear();
    for (uint32_t i = 0; codecs && i < count; ++i) {
        const tsSignCodecDescription& c = codecs[i];
        // No list holds other media types.
        if (c.mediaType < 0 || c.mediaType > 3) continue;
        auto& list = m_codecs[c.mediaType];
        bool known = false;
        // Equal entries are added once, so repeating the same list without clear changes nothing
        // but the version.
        for (const auto& have : list) known = known || have == c;
        if (!known) list.push_back(c);
    }
    // This is what lets a later ReinviteCall through. A session that recorded version 3 is offered
    // again once this reaches 4.
    ++m_codecVersion;
    return kSignOk;
}

// count is both input and output. A caller can pass 0 to learn how many codecs there are, then
// call again with an array of that size.
int32_t NorvanXmppWrapper::GetCodecs(uint32_t callId, tsSignCodecDescription* codecs, uint32_t* count,
                                     int32_t group, uint32_t mediaType) {
    if (!count) return kSignBadArgument;
    SessionItem* call = FindCall(callId);
    if (!call) return kSignBadArgument;
    if (!call->session || mediaType > 3) return kSignWrongState;
    const jingle::Codecs* list = &m_codecs[mediaType];
    if (group == ecg_NEGOTIATED) {
        // The cast gives null both when there is no remote description yet and when it is of
        // another kind, so one test covers both.
        auto* remote = dynamic_cast<const jingle::CallSessionDescription*>(call->session->remote_description());
        if (!remote) return kSignWrongState;
        list = &remote->codecs[mediaType];
    }
    // An empty list is an error, so a good result means at least one codec.
    if (list->empty()) return kSignWrongState;
    uint32_t available = static_cast<uint32_t>(list->size());
    if (*count == 0) {
        *count = available;
        return kSignOk;
    }
    if (!codecs) return kSignBadArgument;
    // With 5 codecs available, a count of 3 copies 3 and stays 3, while a count of 8 copies 5 and
    // becomes 5.
    uint32_t n = std::min(*count, available);
    for (uint32_t i = 0; i < n; ++i) codecs[i] = (*list)[i];
    if (*count > available) *count = available;
    return kSignOk;
}

int32_t NorvanXmppWrapper::GetRemoteInfo(uint32_t callId, char* uri, uint64_t* uriLength, char* name,
                                         uint64_t* nameLength, char*, uint64_t*) {
    if (!registered()) return kSignWrongState;
    SessionItem* call = FindCall(callId);
    if (!call) return kSignBadArgument;
    if (uri && uriLength)
        *uriLength = static_cast<uint64_t>(std::snprintf(uri, static_cast<size_t>(*uriLength), "xmpp:%s",
                                                         call->remoteJid.BareJid().Str().c_str()));
    if (name && nameLength) {
        const std::string& node = call->remoteJid.Node();
        // The test is >= because the terminator needs room too: a node of 5 characters takes a
        // buffer of 6. The uri may already have been written when this fails.
        if (node.size() >= *nameLength) return kSignBufferTooSmall;
        std::memcpy(name, node.c_str(), node.size() + 1);
        *nameLength = node.size();
    }
    return kSignOk;
}

int32_t NorvanXmppWrapper::GetCallIdByUri(const char* uri, uint32_t* callId) {
    if (!uri || !callId) return kSignBadArgument;
    if (!registered()) return kSignWrongState;
    // The text is tried as given first, then without its prefix, so both forms of an address find
    // the call.
    for (const std::string& text : {std::string(uri), StripXmppPrefix(uri)}) {
        SessionItem* call = FindCallByBareJid(xmpp::Jid(text));
        if (call) {
            *callId = call->callId;
            return kSignOk;
        }
    }
    return kSignBadArgument;
}

// Adds only the call entry, with no signalling session. A later InitiateCall to the same address
// finds it, and MSG_INITIATE then creates the session.
int32_t NorvanXmppWrapper::CreateSession(const char* uri) {
    if (!uri) return kSignBadArgument;
    NewCall(xmpp::Jid(StripXmppPrefix(uri)));
    return kSignOk;
}

int32_t NorvanXmppWrapper::GetCallAttributes(uint32_t callId, tiStrAttributes* attributes) {
    if (!attributes) return kSignBadArgument;
    if (!registered()) return kSignWrongState;
    SessionItem* call = FindCall(callId);
    if (!call) return kSignBadArgument;
    if (!call->session) return kSignWrongState;
    return call->session->GetCallAttributes(attributes) ? kSignOk : kSignWrongState;
}

int32_t NorvanXmppWrapper::SendPictureFastUpdate(uint32_t) { return kSignOk; }

// The values are kept once for the engine, not per call, and go out when a call is accepted.
// crypto must point to four entries in media type order. Null leaves the stored values as they
// are.
int32_t NorvanXmppWrapper::EnableCrypto(uint32_t, const tsCryptoParameter* crypto) {
    if (!crypto) return kSignOk;
    for (int m = 0; m < 4; ++m) {
        // snprintf cuts a value that is too long and still terminates it.
        std::snprintf(m_crypto[m].crypto, sizeof m_crypto[m].crypto, "%s", crypto[m].crypto);
        std::snprintf(m_crypto[m].fingerprint, sizeof m_crypto[m].fingerprint, "%s", crypto[m].fingerprint);
    }
    return kSignOk;
}

// False also stands for an unknown call or one without a session, so it doesn't prove that the
// other side started the call.
bool NorvanXmppWrapper::IsInitiator(uint32_t callId) {
    SessionItem* call = FindCall(callId);
    if (!call || !call->session) {
        XmppLog(m_log, "XMPP: IsInitiator() can't find contact for CallId %u", callId);
        return false;
    }
    return call->session->initiator();
}

// Connects a session to the two handlers below. An incoming session has no call entry at this
// point; OnSessionState adds one at the first state it reports.
void NorvanXmppWrapper::OnCallCreate(jingle::Session* session) {
    session->SignalState.connect(this, &NorvanXmppWrapper::OnSessionState);
    session->SignalRemoteCandidates.connect(this, &NorvanXmppWrapper::OnIncommingCandidates);
}

// Erasing the entry keeps m_calls from holding a pointer to a session that is going away. The id
// is saved first, because the event is sent after the entry is gone.
void NorvanXmppWrapper::OnCallDestroy(jingle::Session* session) {
    bool removed = false;
    uint32_t id = 0;
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        if ((*it)->session == session) {
            id = (*it)->callId;
            removed = true;
            it = m_calls.erase(it);
        } else {
            ++it;
        }
    }
    if (removed) sendCallEvent(ece_TERMINATED, id);
}

// Turns session states into call events. They go through MSG_CALL_STATE and then a notify task, so
// the listener is not called from inside the session's signal.
void NorvanXmppWrapper::OnSessionState(jingle::Session* session, jingle::Session::State state) {
    // While stopping, a late state must not create a call or queue an event.
    if (m_stopping) return;
    SessionItem* call = FindCallBySession(session);
    // No entry means the session was not started through InitiateCall, so it is an incoming one
    // and gets a new id here.
    if (!call) {
        call = NewCall(xmpp::Jid(session->remote_name()));
        call->session = session;
    }
    EnsureContact(call->remoteJid, xmpp::Status::SHOW_NONE);
    void* s = session;
    // Stays -1 for states that have no event, and the test at the end then sends nothing.
    int32_t event = -1;
    switch (state) {
        case jingle::Session::STATE_SENTINITIATE:
            XmppLog(m_log, "XMPP: SENTINITIATE %p", s);
            event = ece_OUTGOING_CALL;
            break;
        case jingle::Session::STATE_RECEIVEDINITIATE:
            XmppLog(m_log, "XMPP: RECEIVEDINITIATE %p", s);
            event = ece_INCOMING_CALL;
            break;
        case jingle::Session::STATE_RECEIVEDREJECT:
            XmppLog(m_log, "XMPP: RECEIVEDREJECT %p", s);
            // The other side's refusal is reported as busy, not as terminated, so the listener can
            // tell the two apart.
            event = ece_BUSY;
            break;
        case jingle::Session::STATE_SENTTERMINATE:
            XmppLog(m_log, "XMPP: SENTTERMINATE %p", s);
            event = ece_TERMINATED;
            break;
        case jingle::Session::STATE_RECEIVEDTERMINATE:
            XmppLog(m_log, "XMPP: RECEIVEDTERMINATE %p", s);
            event = ece_TERMINATED;
            break;
        case jingle::Session::STATE_INPROGRESS:
            XmppLog(m_log, "XMPP: INPROGRESS %p", s);
            event = ece_ESTABLISHED;
            break;
        default:
            XmppLog(m_log, "XMPP: session state (%d) %p", static_cast<int>(state), s);
            break;
    }
    // The id is copied into the message, so the call may be erased before it is handled.
    if (event >= 0) OnMessage(MSG_CALL_STATE, Payload(CallState{call->callId, event, call->remoteJid}));
}

void NorvanXmppWrapper::OnIncommingCandidates(jingle::Session* session, const tsSignMediaPort* audio,
                                              const tsSignMediaPort* video, const tsSignMediaPort* bfcp,
                                              const tsSignMediaPort* sharing) {
    SessionItem* call = FindCallBySession(session);
    if (!call) {
        XmppLog(m_log, "XMPP: NorvanXmppWrapper::OnIncommingCandidates(): failed to find session item: remote_name=%s",
                session->remote_name().c_str());
        return;
    }
    if (!m_notify || call->callId == kNoCallId) return;
    CallPorts ports;
    ports.callId = call->callId;
    // The arguments are put in media type order so that the index fits ports and media. A null
    // pointer leaves its flag false, and that media type is then not reported as added.
    const tsSignMediaPort* given[4] = {audio, video, bfcp, sharing};
    for (int m = 0; m < 4; ++m) {
        if (!given[m]) continue;
        ports.ports[m].push_back(*given[m]);
        ports.media[m] = true;
    }
    OnMessage(MSG_REMOTE_PORTS, Payload(ports));
}

// Second half of the requests above. Each case looks the call up by id and gives up quietly if it
// is gone, since the public method has already returned its result.
void NorvanXmppWrapper::HandleCallMessage(uint32_t id, xbase::MessageData* data) {
    switch (id) {
        case MSG_INITIATE: {
            const CallPorts& p = PayloadOf<CallPorts>(data);
            SessionItem* call = FindCall(p.callId);
            if (!call || !m_phoneClient) return;
            // A second InitiateCall for the same contact keeps the session it has.
            if (!call->session) {
                jingle::Session* session = m_phoneClient->CreateSession();
                if (!session) return;
                call->session = session;
            }
            // Recorded so that MSG_REINVITE can tell whether the codec lists have changed since
            // this offer.
            call->session->codec_version = static_cast<int>(m_codecVersion);
            std::copy(p.media, p.media + 4, call->session->media_flags);
            std::string target = call->remoteJid.Node() + "@" + call->remoteJid.Domain() + "/norvan";
            call->session->Initiate(target, call->attributes.get(),
                                    m_phoneClient->CreateOfferSessionDescription(call->session->media_flags),
                                    m_config.callSetupTimeout);
            break;
        }
        case MSG_ACCEPT: {
            const CallPorts& p = PayloadOf<CallPorts>(data);
            SessionItem* call = FindCall(p.callId);
            if (!call || !call->session || !m_phoneClient) return;
            call->session->codec_version = static_cast<int>(m_codecVersion);
            std::copy(p.media, p.media + 4, call->session->media_flags);
            // The caller may have passed no attributes, but the keys below need a place to go.
            if (!call->attributes) call->attributes.reset(new tStrAttributes());
            for (int m = 0; m < 4; ++m) {
                if (!kFingerprintKeys[m]) continue;
                // Empty values are left out, so the attributes carry only keys that were set
                // through EnableCrypto.
                if (m_crypto[m].fingerprint[0]) call->attributes->Set(kFingerprintKeys[m], m_crypto[m].fingerprint);
                if (m_crypto[m].crypto[0]) call->attributes->Set(kCryptoKeys[m], m_crypto[m].crypto);
            }
            // The answer is built from the other side's offer and the media flags stored just
            // above, so those must be copied first.
            call->session->Accept(m_phoneClient->CreateAcceptSessionDescriptionFromRemote(
                                      call->session->remote_description(), call->session->media_flags),
                                  call->attributes.get());
            break;
        }
        case MSG_REJECT:
        case MSG_TERMINATE: {
            uint32_t callId = PayloadOf<uint32_t>(data);
            SessionItem* call = FindCall(callId);
            if (!call) return;
            // Queued before the session is ended, and so ahead of the event that ending it brings.
            AddMediaPortsTask(callId, CallPorts(), true);
            if (call->session) {
                if (id == MSG_REJECT)
                    call->session->Reject();
                else
                    call->session->Terminate();
            }
            break;
        }
        case MSG_CALL_STATE: {
            const CallState& s = PayloadOf<CallState>(data);
            sendCallEvent(s.event, s.callId);
            break;
        }
        case MSG_REINVITE: {
            const CallPorts& p = PayloadOf<CallPorts>(data);
            SessionItem* call = FindCall(p.callId);
            if (!call || !call->session || !m_phoneClient) return;
            // Nothing new to offer: the session already has the current lists. Changed media flags
            // alone don't get past this test.
            if (call->session->codec_version >= static_cast<int>(m_codecVersion)) return;
            call->session->codec_version = static_cast<int>(m_codecVersion);
            std::copy(p.media, p.media + 4, call->session->media_flags);
            call->session->Modify(nullptr, m_phoneClient->CreateOfferSessionDescription(call->session->media_flags));
            break;
        }
        case MSG_LOCAL_PORTS: {
            const CallPorts& p = PayloadOf<CallPorts>(data);
            SessionItem* call = FindCall(p.callId);
            if (call && call->session) {
                jingle::Session::Ports lists[4];
                // Only the media type given to SetLocalMediaPorts has an entry, and the other
                // lists stay empty.
                for (int m = 0; m < 4; ++m) lists[m] = p.ports[m];
                call->session->SendCandidates(lists);
            }
            break;
        }
        case MSG_LOCAL_PORTS_COMPLETE: {
            const CallMedia& m = PayloadOf<CallMedia>(data);
            SessionItem* call = FindCall(m.callId);
            if (call && call->session) call->session->SendCandidatesComplete(m.media);
            break;
        }
        case MSG_REMOTE_PORTS: {
            const CallPorts& p = PayloadOf<CallPorts>(data);
            // The listener is reached through one more task, which also stores the ports in the
            // call for a later removal.
            AddMediaPortsTask(p.callId, p, false);
            break;
        }
        default:
            break;
    }
}

}  // namespace Norvan
