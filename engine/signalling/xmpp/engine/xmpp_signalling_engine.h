#pragma once

// The signalling engine of XMPP accounts: signs in over the call manager's
// channel, keeps the stream alive, carries calls over Jingle sessions, and
// turns presence, contacts, texts, custom data and chat rooms into reports
// for the phone framework. Everything runs on the signalling task manager.

#include <atomic>
#include <deque>
#include <map>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/net/host_resolver.h"
#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/signalling/phone/call_id_helper.h"
#include "engine/signalling/phone/signalling_engine.h"
#include "engine/signalling/phone/str_attributes.h"
#include "engine/signalling/xmpp/engine/xmpp_chat_states.h"
#include "engine/signalling/xmpp/engine/xmpp_profiles.h"
#include "engine/signalling/xmpp/engine/xmpp_signalling_configuration.h"
#include "engine/signalling/xmpp/jingle/phone_session_client.h"
#include "engine/signalling/xmpp/jingle/session_manager.h"
#include "engine/signalling/xmpp/jingle/session_manager_task.h"
#include "engine/signalling/xmpp/stream/xmpp_client_settings.h"
#include "engine/signalling/xmpp/stream/xmpp_pump.h"
#include "engine/signalling/xmpp/tasks/custom_data_tasks.h"
#include "engine/signalling/xmpp/tasks/presence_status.h"
#include "engine/signalling/xmpp/tasks/roster_fetch_task.h"

namespace xmpp {
struct VCard;
class PresencePushTask;
class RoomRoleTask;
class MessagePushTask;
class PrivateRoomTask;
class XmppSocket;
}  // namespace xmpp

namespace Norvan {

class tiStunAllocator;

// User states beside the four common ones (online, busy, idle, offline):
// XMPP tells away from extended away (idle) and offers free for chat.
constexpr int32_t kUserAway = 12;
constexpr int32_t kUserChatty = 13;

struct CustomData {
    std::string type;
    std::string data;  // Base64
};

// The last show and status text of one of a contact's resources.
struct ResourcePresence {
    int32_t show = xmpp::Status::SHOW_OFFLINE;
    std::string text;
};

struct ContactItem {
    // Available resources by name (the empty name for a bare presence).
    std::map<std::string, ResourcePresence> resources;
    std::string rosterName, rosterGroup, presenceText, clientName, clientVersion, clientOs;
    xmpp::Jid jid;
    int32_t show = xmpp::Status::SHOW_OFFLINE;
    // The server's roster entry: its subscription ("none", "to", "from",
    // "both", "remove"), empty while the roster has not named the peer.
    std::string rosterSubscription;
    bool rosterAsking = false;
    bool refused = false;
    bool acceptanceReported = false;
    std::deque<CustomData> customData;
};

struct SessionItem {
    uint32_t callId = 0;
    jingle::Session* session = nullptr;
    xmpp::Jid remoteJid;
    std::unique_ptr<tStrAttributes> attributes;
    std::vector<tsSignMediaPort> remotePorts[4];
};

struct CallPorts {
    uint32_t callId = 0;
    std::vector<tsSignMediaPort> ports[4];
    bool media[4] = {false, false, false, false};
};

class NorvanXmppWrapper : public tiSignallingEngine,
                          public sigs::has_slots,
                          public xbase::MessageHandler,
                          public tiChatRoomControl,
                          public tiPrivateRoomControl,
                          public tiChatStateControl,
                          public tiProfileControl,
                          public tiSignInProblem {
public:
    enum {
        MSG_INITIATE = 0,
        MSG_ACCEPT = 2,
        MSG_REJECT = 3,
        MSG_TERMINATE = 4,
        MSG_UPDATE_CONTACT = 5,
        MSG_ADD_CONTACT = 6,
        MSG_REMOVE_CONTACT = 7,
        MSG_AUTHORIZE = 10,
        MSG_REFUSE = 11,
        MSG_PRESENCE = 12,
        MSG_TEXT = 13,
        MSG_CALL_STATE = 15,
        MSG_REINVITE = 16,
        MSG_CUSTOM_DATA = 17,
        MSG_LOCAL_PORTS = 18,
        MSG_LOCAL_PORTS_COMPLETE = 19,
        MSG_REMOTE_PORTS = 20,
        MSG_LOGIN_TIMEOUT = 21,
        MSG_ENTER_CHAT = 22,
        MSG_LEAVE_CHAT = 23,
        MSG_CHAT_TEXT = 24,
        MSG_CHAT_MODERATION = 25,
        MSG_CHAT_STATE = 26,
        MSG_PROFILE_GET = 27,
        MSG_PROFILE_SET = 28,
    };
    static constexpr uint32_t kLoginTimeoutMs = 10000;
    static constexpr uint32_t kDefaultPingMs = 10000;

    NorvanXmppWrapper(tiCallIdHelper* ids, tiTaskManager* tm, kelvo::intrusive_ptr<tNorvanLog> log,
                      tiStunAllocator* stun);
    ~NorvanXmppWrapper() override;

    // tiSignallingEngine
    int32_t GetSignallingType(const char** type) override;
    int32_t GetSignalingControl(int32_t id, void** control) override;
    int32_t SetNotify(tiSignNotify* notify) override;
    int32_t SetTransport(tTransportChannelPtr channel) override;
    int32_t Start(const void* configuration) override;
    int32_t Stop() override;
    int32_t InitiateCall(const char* uri, uint32_t* callId, bool video, bool bfcp, bool sharing,
                         const tiStrAttributes* attributes) override;
    int32_t ReinviteCall(uint32_t callId, bool video, bool bfcp, bool sharing) override;
    int32_t TerminateCall(uint32_t callId) override;
    int32_t AcceptIncomingCall(uint32_t callId, bool video, bool bfcp, bool sharing,
                               const tiStrAttributes* attributes) override;
    int32_t RejectIncomingCall(uint32_t callId, const char* reason) override;
    int32_t SetLocalMediaPorts(uint32_t callId, const tsSignMediaPort* port) override;
    int32_t SetLocalMediaPortsComplete(uint32_t callId, uint32_t mediaType) override;
    int32_t AddCodecs(const tsSignCodecDescription* codecs, uint32_t count, bool clear) override;
    int32_t GetCodecs(uint32_t callId, tsSignCodecDescription* codecs, uint32_t* count, int32_t group,
                      uint32_t mediaType) override;
    int32_t GetLocalUri(char* buffer, uint64_t* length) override;
    int32_t GetRemoteInfo(uint32_t callId, char* uri, uint64_t* uriLength, char* name, uint64_t* nameLength,
                          char* contact, uint64_t* contactLength) override;
    int32_t SetMyPresence(int32_t state, const char* status) override;
    int32_t AddContact(const char* uri) override;
    int32_t RemoveContact(const char* uri) override;
    int32_t AuthorizeContact(const char* uri, bool allow) override;
    int32_t SetContactInfo(const char* uri, const char* name, const char* group) override;
    int32_t GetContactInfo(const char* uri, const char* key, char* buffer, uint64_t* length) override;
    int32_t UpdateContactInfo(const char* uri) override;
    int32_t SendTextMessage(const char* uri, const char* text) override;
    int32_t SendCustomData(const char* uri, const char* type, const void* data, uint64_t length) override;
    int32_t RecvCustomData(const char* uri, char* nameBuffer, uint64_t* nameLength,
                           void* dataBuffer, uint64_t* dataLength) override;
    int32_t GetCallAttributes(uint32_t callId, tiStrAttributes* attributes) override;
    int32_t SendPictureFastUpdate(uint32_t callId) override;
    int32_t EnableCrypto(uint32_t callId, const tsCryptoParameter* crypto) override;
    bool IsInitiator(uint32_t callId) override;
    int32_t GetCallIdByUri(const char* uri, uint32_t* callId) override;
    int32_t CreateSession(const char* uri) override;
    virtual bool GetIce();
    virtual int32_t AddLocalContact(const char* uri);
    virtual int32_t RemoveLocalContact(const char* uri);

    // tiChatRoomControl
    int32_t EnterChatRoom(tiChatRoomNotify* notify, const char* room, int32_t history) override;
    int32_t LeaveChatRoom(const char* room) override;
    int32_t SendChatMessage(const char* room, const char* text) override;
    int32_t SendChatModerationMessage(const char* room, const char* name, const char* data) override;
    // tiPrivateRoomControl
    int32_t EnterPrivateChatRoom(tiChatRoomNotify* notify, const char* room) override;

    // tiChatStateControl (xmpp_engine_chat_states.cpp)
    int32_t SetChatStateNotify(tiChatStateNotify* notify) override;
    int32_t SendChatState(const char* uri, int32_t state) override;
    // tiProfileControl (xmpp_engine_profiles.cpp)
    int32_t SetProfileNotify(tiProfileNotify* notify) override;
    int32_t RequestProfile(const char* uri, uint32_t request) override;
    int32_t StoreProfile(const tsProfile& profile, uint32_t request) override;

    void OnMessage(xbase::Message* message) override;
    void OnMessage(uint32_t id, xbase::MessageData* data);

    // Used by the engine's notification tasks.
    tiSignNotify* notify() const { return m_notify; }
    tiChatRoomNotify* chatNotify() const { return m_chatNotify; }
    SessionItem* FindCall(uint32_t callId);
    int32_t regState() const { return m_regState; }
    const tsXmppSignallingConfiguration& configuration() const { return m_config; }

    // Called by the resolve task.
    void ContinueStartAfterResolve(unsigned long address);

private:
    class ResolveTask;

    // Slots
    void OnStateChange(xmpp::XmppEngine::State state);
    void OnPingTimeout();
    void OnCallCreate(jingle::Session* session);
    void OnCallDestroy(jingle::Session* session);
    void OnSessionState(jingle::Session* session, jingle::Session::State state);
    void OnIncommingCandidates(jingle::Session* session, const tsSignMediaPort* audio, const tsSignMediaPort* video,
                               const tsSignMediaPort* bfcp, const tsSignMediaPort* sharing);
    void OnStatusUpdate(const xmpp::Status& status);
    void OnSubscribeRequest(const xmpp::Jid& jid);
    void OnSubscribeAccept(const xmpp::Jid& jid);
    void OnSubscribeReject(const xmpp::Jid& jid);
    void OnRosterItem(const xmpp::RosterItem& item);
    std::string SignInProblem() const override { return m_signInProblem; }
    void OnRosterEnd();
    void OnTextMessage(const xmpp::Jid& from, const char* nick, const char* stamp, const char* body,
                       const char* type);
    void OnModerationMessage(const xmpp::Jid& from, const char* nick, const char* stamp, const char* name,
                             const char* data, const char* type);
    // The real bare address of the group message being reported, empty when
    // the room gave none.
    std::string RoomSender() const;
    void OnIncommingCustomData(const xmpp::CustomDataSend& item);
    void OnCustomDataAccepted(const xmpp::Jid& jid);
    // The entry presence to a room (room@service/nick).
    void SendRoomEntry(const xmpp::Jid& room, int32_t history);
    xmpp::Status RoomEntryStatus();
    void OnPrivateRoomEnter(const xmpp::Jid& occupant);
    void OnPrivateRoomAvoided(const xmpp::Jid& room);
    void OnPrivateRoomConfigured(const xmpp::Jid& room);
    void OnPrivateRoomRefused(const xmpp::Jid& room);
    void StartChatStates(xmpp::XmppClient* c);
    void OnChatState(const xmpp::Jid& from, int state);
    void SendChatStateNow(xmpp::XmppClient* c, xbase::MessageData* data);
    void HandleProfileMessage(uint32_t id, xmpp::XmppClient* c, xbase::MessageData* data);
    void OnProfileAnswer(uint32_t request, const xmpp::Jid& jid, const xmpp::VCard& card, bool ok);
    void OnProfileStoredAnswer(uint32_t request, bool ok);

    void HandleCallMessage(uint32_t id, xbase::MessageData* data);
    void HandleContactMessage(uint32_t id, xbase::MessageData* data);
    void InitPhone();
    void InitPresence();
    void StartXmppPing();
    int32_t SetLocalPresence(int32_t state, const char* text);
    void sendRegEvent(int32_t state, int32_t error);
    void sendEventError(int error, int subError);
    void sendCallEvent(int32_t event, uint32_t callId);
    void sendUserEvent(int32_t state, const xmpp::Jid& jid);
    void AddMediaPortsTask(uint32_t callId, const CallPorts& ports, bool remove);
    void Post(uint32_t id, xbase::MessageData* data);

    ContactItem* FindContact(const xmpp::Jid& bare);
    ContactItem* EnsureContact(const xmpp::Jid& jid, int32_t show, bool subscriptionEvent = false);
    SessionItem* FindCallBySession(jingle::Session* session);
    SessionItem* FindCallByBareJid(const xmpp::Jid& jid);
    SessionItem* NewCall(const xmpp::Jid& jid);
    xmpp::XmppClient* client() const { return m_pump ? m_pump->client() : nullptr; }
    bool registered() const { return m_regState == ese_REG_OK; }
    std::string RoomJid(const char* room) const;
    void DeleteXmppObjects();

    tiTaskManager* m_tm;
    kelvo::intrusive_ptr<tNorvanLog> m_log;
    tiSignNotify* m_notify = nullptr;
    int32_t m_regState = ese_REG_NONE;
    uint32_t m_codecVersion = 0;
    tiStunAllocator* m_stun;
    tTransportChannelPtr m_channel;
    tsXmppSignallingConfiguration m_config;
    xmpp::XmppClientSettings m_settings;
    jingle::Codecs m_codecs[4];
    std::list<std::unique_ptr<ContactItem>> m_contacts;
    std::list<std::unique_ptr<SessionItem>> m_calls;
    // Set while Stop tears the stream down: stanzas it flushes make no calls.
    bool m_stopping = false;
    xmpp::XmppSocket* m_socket = nullptr;
    std::string m_signInProblem;
    std::unique_ptr<xbase::Thread> m_thread;
    std::unique_ptr<xmpp::XmppTaskPump> m_pump;
    std::unique_ptr<jingle::SessionManager> m_sessionManager;
    jingle::SessionManagerTask* m_sessionManagerTask = nullptr;
    std::unique_ptr<jingle::PhoneSessionClient> m_phoneClient;
    xmpp::PresencePushTask* m_presencePush = nullptr;
    xmpp::RoomRoleTask* m_roles = nullptr;
    xmpp::MessagePushTask* m_messages = nullptr;
    xmpp::PrivateRoomTask* m_privateRooms = nullptr;
    tiChatRoomNotify* m_chatNotify = nullptr;
    // Set on the task manager's thread, read on the XMPP thread too.
    std::atomic<tiChatStateNotify*> m_chatStateNotify{nullptr};
    std::atomic<tiProfileNotify*> m_profileNotify{nullptr};
    std::unique_ptr<ResolveTask> m_resolveTask;
    tsCryptoParameter m_crypto[4];
    tiCallIdHelper* m_ids;
};

tiSignallingEngine* CreateNorvanXmpp(tiCallIdHelper* ids, tiTaskManager* tm, kelvo::intrusive_ptr<tNorvanLog> log,
                                     tiStunAllocator* stun);

}  // namespace Norvan
