#pragma once

// The object behind the exported call-manager interface: three task
// managers, the phone framework with its termination, the media side, both
// signalling engines, the transports of the current sign-in, the call
// table, the peers, the options and the log. Requests are queued and run
// one by one on "CM:signalling".

#include <atomic>
#include <ctime>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "components/call_manager/calls/call_media.h"
#include "components/call_manager/calls/call_table.h"
#include "components/call_manager/calls/media_notes.h"
#include "components/call_manager/calls/mixer.h"
#include "components/call_manager/calls/moderation.h"
#include "components/call_manager/core/call_manager_api.h"
#include "components/call_manager/presence/peers.h"
#include "engine/base/norvan_log.h"
#include "engine/base/task_manager.h"
#include "engine/signalling/phone/call_id_helper.h"
#include "engine/signalling/phone/phone_framework.h"
#include "engine/signalling/xmpp/engine/xmpp_signalling_configuration.h"
#include "engine/transport/route/route_manager.h"
#include "engine/transport/stun/stun_channel.h"
#include "engine/transport/transport.h"

namespace Norvan {
struct tsSipSignallingConfiguration;
}

namespace Tandemo {

// Custom data names with a meaning of their own: moderation data and a
// conference's hints to its parties.
constexpr const char cn_PARTY_MODERATION_ATTRIBUTES[] = "party-attributes";
constexpr const char cn_OPTIMIZATION_HINTS[] = "optimization_hints";

class tiChatStates;
class tChatStates;
class tiProfiles;
class tProfiles;

// Peer-id and URI conversions of one signalling type.
class tiSingallingTraits {
public:
    virtual ~tiSingallingTraits() = default;
    virtual std::string GetPeerIdFromURI(const std::string& uri) const = 0;
    virtual std::string GetURIFromPeerId(const std::string& peerId) const = 0;
    static const tiSingallingTraits& Get(uint32_t signType);
};

int ME_to_Result(int mediaError);
teLoggedOutReason GetLoggedOutReason(int32_t regError);
int32_t GetRegError(teLoggedOutReason reason);
bool ParsePeerIdWithAttribs(const std::string& text, std::string& peerId, Norvan::tiStrAttributes** attributes);
std::string GetParameter(const char* text, const char* name);
bool CheckTransportParam(const std::map<std::string, std::string>& map, const char* key);
bool isTrue(const char* text);
bool options_set(bool& target, const char* text);
bool options_set(unsigned& target, const char* text);

// Pending custom data per peer and name, merged until it is sent.
class tSendDataCache {
public:
    virtual ~tSendDataCache() = default;
    void put(const std::string& peer, const std::string& name, const char* data, size_t length);
    // One pass: the first entry of each peer up to the first peer emptied.
    void process(tCallManager* callManager);
    bool empty();

private:
    std::mutex lock_;
    std::map<std::string, std::map<std::string, std::vector<char>>> data_;
};

class tCallManager : public tiCallManager,
                     public Norvan::tiNotify,
                     public tiCallMediaEvents,
                     public Norvan::tiTransportNotify,
                     public Norvan::tiStunAllocator,
                     public Norvan::tiMediaControl,
                     public Norvan::tiChatRoomNotify,
                     public Norvan::tiMixHost,
                     public Norvan::tiVncServerNotify {
public:
    struct tMessage {
        uint32_t type;
        uint64_t a1, a2, a3, a4;
    };

    tCallManager(tiCallEvents* events, short maxCalls, const char* logPath);
    ~tCallManager() override;
    bool Init();
    // Chat states (chat/chat_states.cpp), made on first use.
    tiChatStates* ChatStates();
    // Profiles (chat/profiles.cpp), made on first use.
    tiProfiles* Profiles();

    // tiCallManager
    int Login(const tSignParams& params, const char* statusText) override;
    int Logout(const char* statusText, teLoggedOutReason reason) override;
    bool IsLoggedIn() override;
    int GetLoginName(char* buffer, unsigned long size) override;
    int GetDisplayName(char* buffer, unsigned long size) override;
    unsigned GetActiveCallsCount() override;
    int GetCallInfoByIndex(unsigned index, tCallInfo& out) override;
    int GetCallInfoById(unsigned id, tCallInfo& out) override;
    unsigned GetCallStatus(unsigned id) override;
    int Call(const char* peer, bool video) override;
    int Accept(unsigned id, bool video, bool hold) override;
    int Close(unsigned id) override;
    int CloseAll(bool flag) override;
    int Hold(unsigned id, bool hold) override;
    int Mute(unsigned id, bool mute) override;
    int GetSelfStatus(char* buffer, unsigned long size) override;
    int SetSelfStatus(const char* status) override;
    int GetPeerStatus(const char* peer, char* buffer, unsigned long size) override;
    int ShowLocalVideo(const tRenderInfo* info) override;
    int GetLocalVideo(tRenderInfo* out) override;
    int ShowRemoteVideo(unsigned id, const tRenderInfo* info) override;
    int GetRemoteVideo(unsigned id, tRenderInfo* out) override;
    int SendData(const char* peer, const char* name, const void* data, unsigned long length) override;
    int SendTextMessage(const char* peer, const char* text) override;
    int QueryStatistics(unsigned id, tOutgoingVoiceStatistics* outVoice, tIncomingVoiceStatistics* inVoice,
                        unsigned long* inVoiceCount, tOutgoingVideoStatistics* outVideo,
                        tIncomingVideoStatistics* inVideo, unsigned long* inVideoCount) override;
    int SetOption(const char* key, unsigned id, const char* value) override;
    int GetOption(const char* key, unsigned id, char* buffer, unsigned long size) override;
    const tsOptionInfo* GetOptionsInfo() override;
    int GetParticipant(unsigned id, unsigned partyId, tPartyInfo* out) override;
    int ListParticipants(unsigned id, unsigned* ids, unsigned long* count) override;
    const tsOptionInfo* GetModerationAttrInfo() override;
    int SendParticipantAttribute(unsigned id, unsigned partyId, const char* name, const char* value) override;
    int SendParticipantAttribute2(unsigned id, const char* json) override;
    int SetParticipantPriority(unsigned id, unsigned partyId, unsigned priority) override;
    int GetParticipantRect(unsigned id, unsigned partyId, tRect& out) override;
    int ShareWindow(unsigned id, void* window) override;
    int StopSharing(unsigned id) override;
    int ShowRemoteWindow(const char* peer, const tWndShared& offer) override;
    int HideRemoteWindow(const char* peer) override;
    int SetTransportEventsHandler(tiTransportEvents* sink) override;
    int SetServiceEventHandler(tiServiceEvents* sink) override;
    int SendDTMF(unsigned id, const char* digits, int value) override;
    int GetCpuId(const char** out) override;
    int EnterChatRoom(const char* room, int value) override;
    int LeaveChatRoom(const char* room) override;
    int SendChatMessage(const char* room, const char* text) override;
    int SetCryptCallbacks(const Norvan::tsCustomCryptSettings& settings) override;
    const char* GetHxmProductVersion() const override;
    int UpdateParticipantRender(unsigned id, unsigned partyId, tRenderInfoEx* info) override;
    int AddContact(const char* peer) override;
    int RemoveContact(const char* peer) override;
    int AnswerSubscription(const char* peer, bool allow) override;
    int SetSubscriptionAnswering(bool byCaller) override;
    // Queued as 31 (add), 32 (remove) or 33 (answer) for the signalling thread.
    int PostContactRequest(uint32_t type, const char* peer, bool allow);
    void OnContactRequest(uint32_t type, const char* peer, bool allow);

    // Norvan::tiNotify
    void OnEngineStateChanged(Norvan::tiSignallingEngine* engine, int32_t state, int32_t error) override;
    void OnCallStateChanged(Norvan::tiPhoneCall* call, int32_t state) override;
    void OnCallMediaStateChanged(Norvan::tiPhoneCall* call, Norvan::teMediaStreamType type, bool on) override;
    void OnUserStateChanged(Norvan::tiPhoneUser* user, int32_t state, const char* attributes,
                            Norvan::tiSignallingEngine* engine) override;
    void OnTextMessage(Norvan::tiPhoneUser* user, const char* nick, const char* timeStamp, const char* text,
                       Norvan::tiSignallingEngine* engine) override;

    // Outgoing packets of the media side.
    int OnMediaPacket(uint64_t handle, int packetType, const void* data, uint32_t length) override;
    int OnCallAttributes(uint64_t handle, const char* text) override;
    void OnVVENotification(const Norvan::tMessage* message) override;
    void OnAudioLevel(float level, bool flag) override;
    void OnFreezed(bool freeze) override;
    void OnFrameUpdate(uint64_t handle, const tRect* rect) override;
    void OnLayoutChanged(uint64_t handle, unsigned count, const Norvan::tiMediaEvents::tPartyRect* rects) override;
    void OnGetLayoutPosition(int count, Norvan::tiMediaEvents::tRect* rects, int width, int height) override;
    void OnRendererState(uint64_t handle, const tCallRenderInfo& mediaInfo, int error) override;
    void OnPreviewSizeChanged(int width, int height) override;
    void OnVisibleParticipants(const tVisibleParticipant* list, unsigned long count) override;
    void OnNewPartyStream(uint64_t handle, const char* peer, const char* name, uint32_t ssrc) override;
    void OnKeyframeRequest(uint64_t handle) override;
    void OnMediaBufferSize(int bytes) override;
    void OnCameraResolutionChanged(const void* data, int context);

    // Video views (queued requests 10, 11 and 30).
    void OnShowLocalVideo(const tRenderInfo* info);
    void OnShowRemoteVideo(unsigned callId, const tRenderInfo* info);
    void SetRendererOnCall(Norvan::tiPhoneCall* phoneCall, tRenderInfo& info);
    int OnUpdateParticipantRender(const tRenderInfoEx* infoEx);
    int AddParticipantRender(unsigned callId, unsigned party, const tRenderInfoEx* infoEx);
    int RemoveParticipantRender(unsigned callId, unsigned party, const tRenderInfoEx* infoEx);
    int RemoveParticipantRenders(unsigned callId, unsigned party);
    // The checks of a participant's view, then apply(stream) under the calls lock.
    template <typename Apply>
    int OnParticipantStream(unsigned callId, unsigned party, Apply apply);
    // The camera-off picture of a PNG file handed to the media side.
    void setCamOffImage(const char* path);
    // The layout flag of a call's view: the participant layout's first attribute.
    uint8_t LayoutFlag();

    // The conference's video mixer of a call (ssrc 0 stops it).
    void SetVideoMixerSSRC(unsigned callId, uint32_t ssrc, uint32_t bitrate, float threshold);
    int SetVideoMixer(unsigned callId, const char* text);
    int SetVideoOption(unsigned callId, const char* name, const char* value);
    // The call's video stream handle, which may name no stream (see
    // HasStream); false when there is no such call.
    bool VideoStreamOf(unsigned callId, uint64_t* video);

    // Norvan::tiMixHost
    Norvan::tMixParametersPtr FindMixer(unsigned callId) override;
    void DowngradeMixerBitrate(unsigned callId, unsigned kbps) override;
    Norvan::tiTaskManager* MixerTasks() override { return signallingTasks_; }
    uint64_t MixerNowMs() override;

    // Low-bit-rate logic over the streams of the active calls.
    void DoLowBitrateLogic(const Norvan::tVideoARSDecision& decision);
    void UpdateLowBitrateParameters(const std::string (&values)[kLowBitrateKeys]);
    void RestoreOptions();

    // Norvan::tiTransportNotify
    void OnPingTimeout() override;
    void OnTransportRoute(Norvan::tTransportChannelPtr channel, const char* route) override;
    void OnMediaTransportRoute(Norvan::tiMediaChannel* mediaChannel, const char* route) override;

    // Norvan::tiStunAllocator
    void AddStunServer(const Norvan::tsSockAddress& address) override;

    // Norvan::tiMediaControl
    int32_t CreateStreaming(Norvan::tiPhoneCall* call, Norvan::teMediaStreamType streamType, uint64_t* handle) override;
    int32_t StartStreaming(Norvan::teMediaStreamType streamType, const Norvan::tsMediaControlRtpMap* map,
                           uint64_t handle, uint32_t signallingCallId) override;
    int32_t SyncStreams(uint64_t videoHandle, uint64_t audioHandle) override;
    int32_t FinishStreaming(Norvan::teMediaStreamType streamType, uint64_t handle) override;
    int32_t SendMedia(Norvan::tiPhoneCall* call, const void* data, uint32_t length,
                      Norvan::teMediaStreamType streamType, bool control) override;

    // Norvan::tiChatRoomNotify
    void OnChatMessage(const char* room, const char* nick, const char* stamp, const char* sender,
                       const char* text) override;
    void OnChatModerationMessage(const char* room, const char* nick, const char* stamp, const char* sender,
                                 const char* name, const char* data) override;
    void OnChatRoomEvent(const char* room, const char* event) override;

    virtual void OnStreamCreated(tCallInfoEx* record);

    // Used by the send-data cache and the tasks.
    int OnSendData(const char* peer, const char* name, const void* data, unsigned long length);
    int DelayedSendData(const char* peer, const char* name, const void* data, unsigned long length);
    // Custom data to a peer's URI through the signalling engine (which takes
    // the bare address of an "xmpp:" URI); -3 without an engine.
    int SendCustomDataTo(const std::string& uri, const char* name, const void* data, uint64_t length);
    void ProcessMessage(const tMessage& message);
    void ProcessSendDataCache();
    void RaiseOptionChanged(unsigned id, const std::string& key, const std::string& value, int result);
    void NotifyLoggedOut(teLoggedOutReason reason);
    void UnmuteSpeakerAfterRestart();

    // Norvan::tiVncServerNotify
    void OnVncServerReady(Norvan::tiVncServer* server, const Norvan::tsSockAddress* address,
                          const Norvan::tsSockAddress* localAddresses, unsigned count) override;
    void OnVncServerClosed(Norvan::tiVncServer* server) override;

    // Window sharing and remote windows.
    void OnBeginShareWindow(unsigned id, void* window);
    int OnShareWindow(unsigned id, void* window);
    int OnStopSharing(unsigned id);
    // "party-active-presenter" from the conference server.
    void OnPresenterAnswer(const std::string& sender, const char* data);
    // As a conference focus: a party's "party-active-presenter" request, and
    // a call's sharing stream that starts or stops.
    void OnFocusPresenterRequest(const std::string& sender, const char* data);
    void OnFocusSharingStream(unsigned id, const std::string& peer, uint64_t stream, bool on);
    // Every other call's party told whether `presenter` shares.
    void TellFocusShare(const std::string& presenter, bool sharing, const std::string& only = std::string());
    void ShutdownVnc();
    // The invitation of the call's server to a party (its full name) that
    // joins the call.
    void SendVncInvitationTo(tCallInfoEx* call, const std::string& name);
    // A call that ends stops its share.
    void StopSharingOf(Norvan::tiPhoneCall* call);
    // False: the invitation waits in pendingInvitations.
    bool process_vnc_invitation(const char* sender, const char* data);
    void KeepVncInvitation(const std::string& sender, const char* data);
    // Runs the kept invitation of sender (null: the first kept) again; kept
    // once more when not taken.
    void RetryVncInvitation(const char* sender);
    bool AddOfflinePeer(const std::string& name);
    int OnShowRemoteWindow(const char* peer, const tWndShared* shared, bool begin);
    void OnHideRemoteWindow(const char* peer);
    // A window shared as video ("vcam.screensharing" with a call id).
    void OnBeginVideoShareWindow(unsigned id, const char* text);
    void OnVideoShareWindow(unsigned id, const char* text);
    void OnStopVideoShareWindow(unsigned id);
    int OnShowVideoSharing(unsigned id, const tWndShared* shared);
    // The video route of a show request: -1 when no call carries a video
    // share; the hide request's stop of the shown streams.
    int VideoSharingRoute(const char* peer, const tWndShared* shared);
    void HideVideoSharing(const char* peer);
    static std::string SharingPartyOf(const tCallInfoEx& call);
    void OnSharedWindowClosed(uint64_t handle) override;
    // SSRC announcements of the own video stream.
    int OnChannelSSRCUpdate(uint64_t handle, uint32_t ssrc) override;
    int OnP2P_CallUpdateSSRC(tCallInfoEx* call, uint32_t ssrc);
    // A party that leaves: its viewer released; true when there was one.
    bool ReleaseViewerOf(const char* name);
    bool updateVncClientScalingOptions(const char* text);
    bool updateVncClientPositionOptions(const char* text);
    void updateVncClientViewonlyOptions(unsigned id, bool viewOnly);
    void OnUpdateVncClientScalingOptions(const char* text);
    void OnUpdateVncClientScalingOptions(unsigned percent);
    void OnUpdateVncClientPositionOptions(float x, float y);
    void tPeerInfo_OnVncClientReady(teShareState state);
    void OnVncClientClosed(tPeerInfo* peer, Norvan::tiVncClient* client);

    // Log.
    Norvan::tNorvanLog* log() const { return cmLog.get(); }
    std::string GetLogDir();
    int CleanLog();
    int SetLogging(const char* filePath);
    std::string LogFolder();

    Norvan::tiTaskManager* signallingTasks() const { return signallingTasks_; }

    // Conference moderation: where a moderation text came from.
    enum EMASource { ema_Task = 0, ema_SipStream = 1, ema_CustomData = 2, ema_Presence = 3 };
    bool set_moder_attributes(Norvan::tiPhoneUser* user, const char* text, EMASource source);
    bool set_moder_attributes(unsigned callId, const char* text, EMASource source);
    void HandleOptimizationHints(Norvan::tiPhoneUser* user, const char* data);
    // Queues leaving a call's chat room; nothing once the manager is going.
    void LeaveCallRoom(const std::string& room);

private:
    class tQueue;
    class tWaitForServerTask;
    class tVideoWaitForServerTask;
    void RaiseSharingOption(unsigned id, const char* value, int result);
    // The party attribute document announcing a video share (or its end).
    std::string VideoSharingDocument(bool sharing);
    // Every peer's client with fn applied to a copy of its options.
    void ForEachVncClient(const std::function<void(Norvan::tsVncClientOptions&)>& fn);
    void RaiseSharing(teShareState state);
    // A call with this peer, or one where it is a party.
    bool InCallWith(const char* name);
    // Ends the presenter wait without sharing and without its timeout event.
    void CancelSharingWait();
    class tSendDataTask;
    friend class tQueue;
    friend class tChatStates;
    friend class tProfiles;

    void Post(uint32_t type, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0);
    void Teardown();
    // Runs fn on "CM:signalling" and waits; inline on that thread or when it
    // no longer runs.
    void RunOnSignalling(std::function<void()> fn);
    const tiSingallingTraits& Traits() const { return tiSingallingTraits::Get(signType_); }
    bool IsSignallingThread() const;

    // Sign-in.
    int OnLogin(const tSignParams* params, const char* statusText);
    int ConfigureSipSignalling(const tSignParams* params, Norvan::tsSipSignallingConfiguration& sip);
    void ConfigureXmppSignalling(const tSignParams* params, std::map<std::string, std::string>& options,
                                 Norvan::tsXmppSignallingConfiguration& xmpp);
    int StartSignallingEngine(const void* configuration);
    void SetOwnIdentity(const tSignParams* params, const char* statusText);
    void OnLogout(const char* statusText, teLoggedOutReason reason);
    void CreateTransport(const tSignParams& params);
    void DestroyTransport();
    bool ConsoleShowParam();
    void InitCodecs();
    Norvan::tiChatRoomControl* ChatRooms();
    Norvan::tiPrivateRoomControl* PrivateRooms();

    // Calls.
    void OnCall(const char* peer, Norvan::tiStrAttributes* attributes, bool video);
    void OnAccept(unsigned id, bool video, bool hold);
    int OnClose(unsigned id);
    // The close-all request: DeleteCalls.
    void OnCloseAll(bool silent) { DeleteCalls(silent); }
    void DeleteCalls(bool silent);
    void OnHold(unsigned id, bool hold);
    void OnMute(unsigned id, bool mute);
    void OnSendDTMF(unsigned id, const char* digits, int length);
    void FillCallAttributes(Norvan::tiStrAttributes* attributes);
    // outgoing: the call's offerer (DTLS server) rather than its answerer.
    void AddSecurityAtrtibutes(tCallInfoEx* record, Norvan::tiStrAttributes* attributes, bool outgoing);
    // The keys that gives an incoming call asking for them, as the options stand.
    void AnswerKeys(bool& sdes, bool& dtls);
    // Under the calls lock: the call whose phone call carries the media
    // channel, with the channel's media type (0 voice, 1 video, 3 sharing);
    // null and type 4 when no call has it.
    tCallInfoEx* DetectCallByMediaTransport(Norvan::tiMediaChannel* mediaChannel, int& type);
    int StreamOp(tCallInfoEx* record, Norvan::teMediaStreamType type, bool on, bool hold);
    int CallOp(Norvan::tiPhoneCall* call, bool on, bool hold);
    int HoldStream(tCallInfoEx* record, Norvan::teMediaStreamType streamType, bool on);
    int MuteStream(tCallInfoEx* record, Norvan::teMediaStreamType streamType, bool on);
    // Under the calls lock: the stream's hold or mute is queued and runs
    // once the lock is released (RunAfterCallsLock), since a video control
    // waits for the main thread, which may be waiting for that lock.
    void QueueStreamOp(tCallInfoEx* record, Norvan::teMediaStreamType type, bool on, bool hold);
    void AfterCallsLock(std::function<void()> call);
    void RunAfterCallsLock();
    int HoldCall(Norvan::tiPhoneCall* call, bool on);
    int MuteCall(Norvan::tiPhoneCall* call, bool on);
    uint32_t GetCallStatusOf(Norvan::tiPhoneCall* call);
    void OnIncomingCall(Norvan::tiPhoneCall* call, Norvan::tiPhoneUser* user);
    void OnOutgoingCall(Norvan::tiPhoneCall* call, Norvan::tiPhoneUser* user);
    void OnCallEstablished(Norvan::tiPhoneCall* call);
    void OnCallParamsChanged(Norvan::tiPhoneCall* call);
    void OnOutgoingCallFailed(Norvan::tiPhoneCall* call, int32_t reason);
    void OnIncomingCallFailed(Norvan::tiPhoneCall* call, int32_t reason);
    void OnTalkingCallFailed(Norvan::tiPhoneCall* call, int32_t reason);
    void OnCallTerminated(Norvan::tiPhoneCall* call);
    int InitInputSecurityParams(Norvan::teMediaStreamType type, const Norvan::tiStrAttributes* attributes,
                                tSecurityParameter* security);

    // Presence, data, text, rooms.
    void OnSetSelfStatus(const char* status);
    void ReadCustomData(Norvan::tiPhoneUser* user, const std::string& uri, const std::string& peerId,
                        EMASource source);
    void OnSendTextMessage(const char* peer, const char* text);
    int OnEnterChatRoom(const char* room, int option);
    int OnLeaveChatRoom(const char* room);
    int OnSendChatMessage(const char* room, const char* text);

    // Conference parties.
    bool AddParty(tCallInfoEx* call, const char* jid, const char* displayName, const tPartyAttrEx& attrEx,
                  bool& announce, std::vector<unsigned>& closing);
    bool UpdateParty(tCallInfoEx* call, tPartyInfoEx& party, const tPartyAttrEx& attrEx, CStringList& changes,
                     const char* displayName, std::vector<unsigned>& closing);
    void RemoveParty(tCallInfoEx* call, tPartyInfoEx& party);
    // Another party's video in the call's layout: registered under its
    // name while it may be seen, dropped otherwise.
    void ShowVParty(tCallInfoEx* call, const tPartyInfoEx& party);
    void ShowOnlyNamedStreams(tCallInfoEx* call);
    void DropVParty(tCallInfoEx* call, uint32_t ssrc);
    void EndVPartyStream(tCallInfoEx* call, uint32_t ssrc);
    bool check_ssrc(int mediaType, tCallInfoEx* call, uint32_t ssrc);
    void ApplyOwnRestrictions(tCallInfoEx* call, const tPartyAttr& attr);
    int SendPartyData(tCallInfoEx* call, const char* name, const void* data, unsigned long length);
    int OnSendParticipantAttribute(unsigned id, unsigned partyId, const char* name, const char* value);
    int OnSendParticipantAttribute2(unsigned id, const char* json);
    int OnSetParticipantPriority(unsigned id, unsigned partyId, unsigned priority);
    bool json_to_multistring(std::vector<char>& out, const char* json, unsigned callId);
    bool ReadModerationArray(Norvan::tiPhoneUser* user, const std::string& text, EMASource source,
                             std::vector<unsigned>& closing, std::vector<unsigned>& terminating, bool& ok);
    struct tsModerationEntry;
    bool ReadModerationControl(tCallInfoEx* call, cJSON* first, bool& announce, bool& keepJoins);
    void ReadModerationMembers(tCallInfoEx* call, cJSON* first, const std::string& own, tiCallEvents* e,
                               tsModerationEntry& entry, bool& terminate, std::vector<unsigned>& closing);
    bool ApplyModerationEntry(tCallInfoEx* call, tsModerationEntry& entry, const std::string& loginName,
                              bool& announce, bool& keepJoins, std::vector<unsigned>& closing, CStringList& changes);
    // retry: the probe's own retry task, which continues its loop.
    void ModerationProbe(Norvan::tiPhoneUser* user, const char* text, bool retry);
    // probe: the retry of a one-to-one probe (one loop per call).
    void PostModerationRetry(unsigned callId, const std::string& text, unsigned ms, bool probe = false);
    std::string OwnPeerId();
    std::string OwnDisplayName();
    bool IsOwnName(tCallInfoEx* call, const char* name);

    // Media notifications.
    void OnMediaTransportTimeout(const Norvan::tMessage& message);
    // A stream's DTLS-SRTP handshake failed: its call ends.
    void OnDtlsFailure(const Norvan::tMessage& message);
    std::vector<tCallStreams> ActiveCallStreams();

    // Options.
    void OnSetOption(const char* key, unsigned id, const char* value);
    int GetOwnOption(const std::string& key, unsigned id, std::string& value);
    void Confirm(unsigned id, const std::string& key, const std::string& value);
    void InitOptionsInfo();
    Norvan::tQoSParams QoS();

    tiCallEvents* Ev() const { return events_.load(); }

    std::atomic<tiCallEvents*> events_;
    std::atomic<tiTransportEvents*> transportEvents{nullptr};
    std::atomic<tiServiceEvents*> serviceEvents{nullptr};
    uint16_t maxCalls_;
    Norvan::tiCallIdHelper* callIdHelper;

    std::recursive_mutex callsLock;
    tCalls calls_;
    std::mutex afterCallsLockGuard_;
    std::vector<std::function<void()>> afterCallsLock_;

    tiCallMedia* mediaManager = nullptr;
    Norvan::tiPhoneFramework* phoneFramework = nullptr;
    Norvan::tiSignallingEngine* xmppEngine = nullptr;
    std::mutex chatExtrasLock_;
    std::shared_ptr<tChatStates> chatStates_;
    std::shared_ptr<tProfiles> profiles_;
    Norvan::tiSignallingEngine* sipEngine = nullptr;
    Norvan::tiSignallingEngine* Engine() const { return engine_.load(); }
    std::atomic<Norvan::tiSignallingEngine*> engine_{nullptr};
    std::atomic<uint32_t> signType_{0};
    std::atomic<uint32_t> regState_{2};

    kelvo::intrusive_ptr<Norvan::tNorvanLog> cmLog;
    kelvo::intrusive_ptr<Norvan::tNorvanLog> fileLog_;

    std::mutex selfLock;
    tPeerInfo self_;
    std::string ownUser_;
    std::string ownDisplayName_;

    std::mutex peersLock;
    tPeers peers_;

    Norvan::tsClientInfo clientInfo_;

    Norvan::tiTaskManager* signallingTasks_ = nullptr;
    Norvan::tiTaskManager* mediaTasks_ = nullptr;
    Norvan::tiTaskManager* vncTasks = nullptr;

    Norvan::tTransportPtr signallingTransport_, mediaTransport_, vncTransport_;
    Norvan::tTransportManagerPtr signallingManager_, mediaTransportManager, vncServerManager_, vncClientManager_;
    Norvan::tTransportFactoryPtr consoleFactory_;
    std::vector<Norvan::tTransportChannelPtr> signallingChannels;
    // Channels of every VNC server and client started.
    std::vector<Norvan::tTransportChannelPtr> vncChannels;
    // The presenter wait; "CM:signalling" only.
    // The presenter wait of a share (VNC or video): one at a time.
    Norvan::tiTask* sharingWaitTask = nullptr;
    // Invitations that wait for the sender's client to be hidden.
    std::mutex pendingLock_;
    std::map<std::string, std::string> pendingInvitations;
    std::string proxyUser_, proxyPassword_;

    std::recursive_mutex optionsLock;
    std::map<std::string, std::string> transportOptions;
    std::string vncBitrate_ = "low";
    bool vncViewOnly_ = true;
    std::string vncScaling_ = "100";
    std::string vncBackground_ = "255;255;255";
    std::string sipProxy_;
    uint16_t sipPort_ = 5060;
    uint32_t sipRegTimeout_ = 3600;
    std::string sipsPolicy_ = "no_sips";
    std::string sipInstance_;
    std::string logLevel_;
    bool logEnabled_ = false;
    std::string logFolder_;
    time_t cleanThreshold_ = 0;
    bool logVnc_ = false;
    Norvan::tsCustomCryptSettings crypt_;
    std::string camOffPicture_;
    bool qosEnable_ = false;
    unsigned qosVoice_ = 48, qosVideo_ = 40, qosRtcp_ = 48;
    std::string videoMixer_;
    unsigned nomediaTimeoutSeconds_ = 0;
    bool nomediaTimeout_ = false;
    bool lowBitrate_ = false;
    tLowBitrateOptions lowBitrateOptions_;
    bool notifyAboutVersion_ = false;
    // Signed in as a conference's focus: "party-attributes" requests from
    // the parties reach OnCustomData instead of steering this side's calls.
    std::atomic<bool> conferenceFocus_{false};
    // The focus's presenter (a bare jid), empty while nobody shares.
    std::mutex focusShareLock_;
    std::string focusPresenter_;
    // The participant layout of "renderer.jsonfmt_layout" (JsonLayout).
    void* jsonLayout_ = nullptr;

    std::vector<tsOptionInfo> optionsInfo;
    std::vector<std::string> optionStrings_;

    std::unique_ptr<tQueue> queue_;
    Norvan::tiTask* sendDataTask = nullptr;
    tSendDataCache sendDataCache;
    std::atomic<bool> audioStarted_{false};
    std::atomic<bool> closing_{false};
    // Subscription requests wait for AnswerSubscription.
    std::atomic<bool> subscriptionsByCaller_{false};

    std::vector<char> recvName_, recvData_;
    // Moderation text gathered from pieces until one ends with ']'.
    tModerationBuffers moderationBuffers_;
    // Calls with a probe retry pending; "CM:signalling" only.
    std::set<unsigned> probeRetries_;
};

}  // namespace Tandemo
