#include "engine/signalling/xmpp/engine/xmpp_signalling_engine.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "engine/signalling/xmpp/base/random.h"
#include "engine/signalling/xmpp/base/xmpp_log.h"
#include "engine/signalling/xmpp/engine/engine_tasks.h"
#include "engine/signalling/xmpp/stream/xmpp_socket.h"
#include "engine/signalling/xmpp/tasks/custom_data_tasks.h"
#include "engine/signalling/xmpp/tasks/disco_info_task.h"
#include "engine/signalling/xmpp/tasks/message_tasks.h"
#include "engine/signalling/xmpp/tasks/ping_task.h"
#include "engine/signalling/xmpp/tasks/presence_tasks.h"
#include "engine/signalling/xmpp/tasks/private_room_task.h"
#include "engine/signalling/xmpp/tasks/roster_fetch_task.h"
#include "engine/signalling/xmpp/tasks/version_task.h"
#include "engine/transport/socket/socket_interface.h"

namespace Norvan {

using xmpp::XmppEngine;
using xmpp::XmppLog;

class NorvanXmppWrapper::ResolveTask : public tiTask {
public:
    explicit ResolveTask(NorvanXmppWrapper* engine)
        : tiTask("AsyncResolveTask"), m_engine(engine), m_resolver(engine->m_tm, this) {}
    void Begin(const char* server) {
        unsigned long address = 0;
        if (StringToIP(server, address)) {
            m_engine->ContinueStartAfterResolve(address);
            return;
        }
        m_resolver.SetHostName(server);
        m_resolver.Start();
    }
    void OnTask() override { m_engine->ContinueStartAfterResolve(m_resolver.ResolvedAddress()); }
    void StopResolver() { m_resolver.Stop(); }

private:
    NorvanXmppWrapper* m_engine;
    AsyncResolver m_resolver;
};

tiSignallingEngine* CreateNorvanXmpp(tiCallIdHelper* ids, tiTaskManager* tm, kelvo::intrusive_ptr<tNorvanLog> log,
                                     tiStunAllocator* stun) {
    return new NorvanXmppWrapper(ids, tm, log, stun);
}

NorvanXmppWrapper::NorvanXmppWrapper(tiCallIdHelper* ids, tiTaskManager* tm, kelvo::intrusive_ptr<tNorvanLog> log,
                                     tiStunAllocator* stun)
    : m_tm(tm), m_log(log), m_stun(stun), m_ids(ids) {
    m_resolveTask.reset(new ResolveTask(this));
}

NorvanXmppWrapper::~NorvanXmppWrapper() {
    XmppLog(m_log, "XMPP: stopping xmpp %p", static_cast<void*>(this));
    Stop();
    m_resolveTask.reset();
    disconnect_all();
}

void NorvanXmppWrapper::Post(uint32_t id, xbase::MessageData* data) {
    if (m_thread)
        m_thread->Post(this, id, data);
    else
        delete data;
}

int32_t NorvanXmppWrapper::GetSignallingType(const char** type) {
    if (!type) return kSignBadArgument;
    *type = "xmpp";
    return kSignOk;
}

int32_t NorvanXmppWrapper::GetSignalingControl(int32_t id, void** control) {
    if (!control) return kSignBadArgument;
    *control = nullptr;
    if (id == kSignControlChatRoom) {
        *control = static_cast<tiChatRoomControl*>(this);
        return kSignOk;
    }
    if (id == kSignControlPrivateRoom) {
        *control = static_cast<tiPrivateRoomControl*>(this);
        return kSignOk;
    }
    if (id == kSignControlChatStates) {
        *control = static_cast<tiChatStateControl*>(this);
        return kSignOk;
    }
    if (id == kSignControlProfiles) {
        *control = static_cast<tiProfileControl*>(this);
        return kSignOk;
    }
    if (id == kSignControlSignInProblem) {
        *control = static_cast<tiSignInProblem*>(this);
        return kSignOk;
    }
    return kSignBadArgument;
}

int32_t NorvanXmppWrapper::SetNotify(tiSignNotify* notify) {
    m_tm->RemoveTasksByOwner(this);
    m_notify = notify;
    return kSignOk;
}

int32_t NorvanXmppWrapper::SetTransport(tTransportChannelPtr channel) {
    m_channel = channel;
    return kSignOk;
}

int32_t NorvanXmppWrapper::Start(const void* configuration) {
    if (m_regState == ese_REG_OK) return kSignWrongState;
    if (!configuration) return kSignBadArgument;
    XmppLog(m_log, "XMPP: starting enngine %p", static_cast<void*>(this));
    m_signInProblem.clear();
    m_config = *static_cast<const tsXmppSignallingConfiguration*>(configuration);
    // Texts end inside their arrays whatever the caller left there.
    for (char* text : {m_config.user, m_config.password, m_config.domain, m_config.displayName, m_config.server,
                       m_config.clientInfo.name, m_config.clientInfo.version, m_config.clientInfo.os})
        text[255] = 0;
    m_resolveTask->Begin(m_config.server);
    return kSignOk;
}

void NorvanXmppWrapper::ContinueStartAfterResolve(unsigned long address) {
    m_config.serverAddress = address;
    m_settings = xmpp::XmppClientSettings();
    m_settings.user = m_config.user;
    m_settings.host = m_config.domain;
    m_settings.pass = xbase::SecretText::FromPlain(m_config.password);
    m_settings.resource = "norvan";
    m_settings.use_tls = m_config.useTls;
    m_settings.server = tsSockAddress(static_cast<uint32_t>(address), m_config.port);
    m_settings.allow_plain = true;
    // The engine keeps its own login time-out (message 21).
    m_settings.login_timeout_ms = 0;
    m_thread.reset(new xbase::Thread(m_tm, m_log));
    m_pump.reset(new xmpp::XmppTaskPump(m_thread.get(), nullptr, m_log, m_thread.get()));
    m_pump->client()->SignalEngineState.connect(this, &NorvanXmppWrapper::OnStateChange);
    m_socket = new xmpp::XmppSocket(m_channel, true, m_log);
    m_pump->DoLogin(m_settings, m_socket);
    m_settings.pass.Clear();
    if (m_thread) m_thread->PostDelayed(kLoginTimeoutMs, this, MSG_LOGIN_TIMEOUT);
}

void NorvanXmppWrapper::OnStateChange(XmppEngine::State state) {
    int error = 0, sub = 0;
    if (client()) error = client()->GetError(&sub);
    void* self = this;
    switch (state) {
        case XmppEngine::STATE_NONE:
            XmppLog(m_log, "XMPP: STATE_NONE %p", self);
            m_regState = ese_REG_NONE;
            sendRegEvent(ese_REG_NONE, ere_NO_ERROR);
            break;
        case XmppEngine::STATE_START:
            XmppLog(m_log, "XMPP: STATE_START %p", self);
            break;
        case XmppEngine::STATE_OPENING:
            XmppLog(m_log, "XMPP: STATE_OPENING %p", self);
            m_regState = ese_REG_STARTING;
            sendRegEvent(ese_REG_STARTING, ere_NO_ERROR);
            break;
        case XmppEngine::STATE_OPEN:
            XmppLog(m_log, "XMPP: STATE_OPEN %p", self);
            InitPhone();
            InitPresence();
            if (m_channel) {
                if (auto* socket = static_cast<tiSocket*>(m_channel->GetTransportControl(kControlSocket)))
                    socket->MakeVOIPService();
            }
            m_regState = ese_REG_OK;
            sendRegEvent(ese_REG_OK, ere_NO_ERROR);
            break;
        case XmppEngine::STATE_CLOSED:
            XmppLog(m_log, "XMPP: STATE_CLOSED %p", self);
            if (error == 0) {
                m_regState = ese_REG_NONE;
                sendRegEvent(ese_REG_NONE, ere_NO_ERROR);
            } else {
                if (m_thread) m_thread->Clear(this, xbase::kAnyMessageId);
                sendEventError(error, sub);
            }
            break;
        default:
            XmppLog(m_log, "XMPP: Engine State (%d) %p", static_cast<int>(state), self);
            break;
    }
}

void NorvanXmppWrapper::sendEventError(int error, int subError) {
    int32_t reg = ere_REG_ERROR;
    void* self = this;
    const std::string certificate = m_socket ? m_socket->certificate_problem() : std::string();
    if (!certificate.empty()) m_signInProblem = "The server's certificate is not trusted: " + certificate;
    switch (error) {
        case 3: case 5: case 7: case 12:
            XmppLog(m_log, "XMPP: BAD_SETTINGS(%d) %p", error, self);
            reg = ere_BAD_SETTINGS;
            break;
        case 4: case 6:
            XmppLog(m_log, "XMPP: UNAUTHORIZED(%d) %p", error, self);
            reg = ere_UNAUTHORIZED;
            break;
        case 10:
            XmppLog(m_log, "XMPP: SOCKET_ERROR(%d) %p", error, self);
            reg = subError == 4 ? ere_SOCKET_ERROR : ere_CONNECTION_INTERRUPTED;
            break;
        case 11:
            XmppLog(m_log, "XMPP: NETWORK_TIMEOUT(%d) %p", error, self);
            reg = ere_NETWORK_TIMEOUT;
            break;
        case 2:
            if (subError == XmppEngine::kStreamConflict) {
                // Signed in from another place: reported apart from a lost
                // connection, since reconnecting would only end that session.
                XmppLog(m_log, "XMPP: CONFLICT(%d) %p", error, self);
                reg = ere_REG_ERROR;
                break;
            }
            XmppLog(m_log, "XMPP: CONNECTION_INTERRUPTED(%d) %p", error, self);
            reg = ere_CONNECTION_INTERRUPTED;
            break;
        case 1: case 8: case 9:
            XmppLog(m_log, "XMPP: CONNECTION_INTERRUPTED(%d) %p", error, self);
            reg = ere_CONNECTION_INTERRUPTED;
            break;
        default:
            XmppLog(m_log, "XMPP: REG ERROR(%d) %p", error, self);
            reg = ere_REG_ERROR;
            break;
    }
    m_regState = ese_REG_FAIL;
    sendRegEvent(ese_REG_FAIL, reg);
}

void NorvanXmppWrapper::sendRegEvent(int32_t state, int32_t error) {
    if (!m_notify) return;
    m_tm->AddTask(new NotifyTask("XmppRegNotifyTask", this, [this, state, error] {
                      if (m_notify) m_notify->OnRegNotify(this, state, error);
                  }),
                  0, true);
}

void NorvanXmppWrapper::InitPhone() {
    xmpp::XmppClient* c = client();
    if (!c) return;
    std::string jid = c->jid().Str();
    jingle::InitRandom(jid.data(), static_cast<int>(jid.size()));
    m_sessionManager.reset(new jingle::SessionManager(m_thread.get()));
    m_sessionManagerTask = new jingle::SessionManagerTask(c, m_sessionManager.get());
    m_sessionManager->SignalOutgoingMessage.connect(m_sessionManagerTask,
                                                    &jingle::SessionManagerTask::OnOutgoingMessage);
    m_sessionManagerTask->Start();
    m_phoneClient.reset(new jingle::PhoneSessionClient(m_thread.get(), m_codecs));
    m_phoneClient->SignalCallCreate.connect(this, &NorvanXmppWrapper::OnCallCreate);
    m_phoneClient->SignalCallDestroy.connect(this, &NorvanXmppWrapper::OnCallDestroy);
    m_phoneClient->SetAnswerKeys(m_config.answerKeys);
    m_phoneClient->Start(c->jid(), m_sessionManager.get());
}

void NorvanXmppWrapper::InitPresence() {
    xmpp::XmppClient* c = client();
    if (!c) return;
    (new xmpp::DiscoInfoOutTask(c))->Start();
    (new xmpp::PingAnswerTask(c))->Start();
    const tsClientInfo& info = m_config.clientInfo;
    if (info.name[0] && info.version[0] && info.os[0])
        (new xmpp::VersionTask(c, xmpp::tVersionInfo{info.name, info.version, info.os}))->Start();
    auto* custom = new xmpp::CustomDataInTask(c);
    custom->SignalCustomData.connect(this, &NorvanXmppWrapper::OnIncommingCustomData);
    custom->Start();
    m_roles = new xmpp::RoomRoleTask(c);
    m_roles->Start();
    m_privateRooms = new xmpp::PrivateRoomTask(c, [this](const xmpp::Jid& occupant) {
        return xmpp::PresenceOutTask::MakeDirected(occupant, RoomEntryStatus(), 0);
    });
    m_privateRooms->SignalEnter.connect(this, &NorvanXmppWrapper::OnPrivateRoomEnter);
    m_privateRooms->SignalRoomAvoided.connect(this, &NorvanXmppWrapper::OnPrivateRoomAvoided);
    m_privateRooms->SignalRoomRefused.connect(this, &NorvanXmppWrapper::OnPrivateRoomRefused);
    m_privateRooms->SignalRoomConfigured.connect(this, &NorvanXmppWrapper::OnPrivateRoomConfigured);
    m_privateRooms->Start();
    auto* messages = new xmpp::MessagePushTask(c);
    messages->SetRoomSenders(m_roles);
    m_messages = messages;
    messages->SignalTextMessage.connect(this, &NorvanXmppWrapper::OnTextMessage);
    messages->SignalModerationMessage.connect(this, &NorvanXmppWrapper::OnModerationMessage);
    messages->Start();
    StartChatStates(c);
    m_presencePush = new xmpp::PresencePushTask(c);
    m_presencePush->SignalStatusUpdate.connect(this, &NorvanXmppWrapper::OnStatusUpdate);
    m_presencePush->SignalSubscribeRequest.connect(this, &NorvanXmppWrapper::OnSubscribeRequest);
    m_presencePush->SignalSubscribeAccept.connect(this, &NorvanXmppWrapper::OnSubscribeAccept);
    m_presencePush->SignalSubscribeReject.connect(this, &NorvanXmppWrapper::OnSubscribeReject);
    m_presencePush->Start();
    // Roster pushes reach only sessions that asked for the roster.
    auto* pushes = new xmpp::RosterPushTask(c);
    pushes->SignalRosterItem.connect(this, &NorvanXmppWrapper::OnRosterItem);
    pushes->Start();
    (new xmpp::RosterPushAnswerTask(c))->Start();
    auto* roster = new xmpp::RosterFetchTask(c);
    roster->SignalRosterItem.connect(this, &NorvanXmppWrapper::OnRosterItem);
    roster->SignalRosterEnd.connect(this, &NorvanXmppWrapper::OnRosterEnd);
    roster->Start();
    StartXmppPing();
    SetLocalPresence(eus_ONLINE, nullptr);
}

void NorvanXmppWrapper::StartXmppPing() {
    xmpp::XmppClient* c = client();
    if (!c) return;
    uint32_t period = m_config.pingPeriod ? m_config.pingPeriod : kDefaultPingMs;
    auto* ping = new xmpp::PingTask(c, m_thread.get(), period, period);
    ping->SignalPingTimeout.connect(this, &NorvanXmppWrapper::OnPingTimeout);
    ping->Start();
}

void NorvanXmppWrapper::OnPingTimeout() {
    XmppLog(m_log, "XMPP: PING TIMEOUT, ese_REG_FAIL %p", static_cast<void*>(this));
    StartXmppPing();
    if (m_channel) {
        if (auto* notify = static_cast<tiTransportNotify*>(m_channel->GetTransportControl(kControlNotify)))
            notify->OnPingTimeout();
    }
}

void NorvanXmppWrapper::DeleteXmppObjects() {
    if (m_pump) {
        m_pump->DoDisconnect();
        m_pump.reset();
    }
    m_socket = nullptr;
    m_sessionManagerTask = nullptr;
    m_presencePush = nullptr;
    m_roles = nullptr;
    m_messages = nullptr;
    m_privateRooms = nullptr;
    // The sessions clear their messages from the thread, so they go first.
    m_phoneClient.reset();
    m_sessionManager.reset();
    m_thread.reset();
}

int32_t NorvanXmppWrapper::Stop() {
    XmppLog(m_log, "XMPP: stopping engine %p", static_cast<void*>(this));
    m_resolveTask->StopResolver();
    while (m_tm->RemoveTask(m_resolveTask.get()) == eTaskOk) {
    }
    m_tm->RemoveTasksByOwner(this);
    for (auto& call : m_calls) {
        if (call->session) call->session->Terminate();
    }
    // The terminate stanzas leave with the tasks the disconnect runs.
    m_calls.clear();
    m_contacts.clear();
    XmppLog(m_log, "XMPP: do disconnect");
    // The disconnect runs the stream's pending tasks; a Jingle stanza among
    // them must not file a call for a session that goes with the manager.
    m_stopping = true;
    DeleteXmppObjects();
    m_calls.clear();
    m_stopping = false;
    m_channel = nullptr;
    m_chatNotify = nullptr;
    if (m_regState != ese_REG_FAIL) {
        m_regState = ese_REG_NONE;
        sendRegEvent(ese_REG_NONE, ere_NO_ERROR);
    }
    XmppLog(m_log, "XMPP: engine %p stopped!", static_cast<void*>(this));
    return kSignOk;
}

int32_t NorvanXmppWrapper::GetLocalUri(char* buffer, uint64_t* length) {
    if (!buffer || !length || *length == 0) return kSignBadArgument;
    *length = static_cast<uint64_t>(
        std::snprintf(buffer, static_cast<size_t>(*length), "xmpp:%s@%s", m_config.user, m_config.domain));
    return kSignOk;
}

bool NorvanXmppWrapper::GetIce() { return true; }
int32_t NorvanXmppWrapper::AddLocalContact(const char*) { return kSignWrongState; }
int32_t NorvanXmppWrapper::RemoveLocalContact(const char*) { return kSignWrongState; }

void NorvanXmppWrapper::OnMessage(xbase::Message* message) {
    xbase::MessageData* data = message->data;
    message->data = nullptr;
    OnMessage(message->message_id, data);
}

}  // namespace Norvan
