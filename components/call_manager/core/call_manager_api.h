#pragma once

// The exported call manager: the operations the agent layer calls, the
// events it receives, and the records that cross between the two. Every
// operation returns the result of its immediate checks; the outcome of the
// queued work arrives as an event.

#include <cstdint>
#include <cstring>

#include "engine/base/export.h"
#include "engine/transport/crypt_settings.h"

namespace Norvan {
struct tMessage;
}

namespace Tandemo {

// Result codes.
enum : int {
    CM_OK = 0,
    CM_FAIL = 1,
    CM_TOO_LONG = 3,
    CM_INVALID_ARG = 4,
    CM_INVALID_SIGN_TYPE = 5,
    CM_NOT_SIGNED_IN = 6,
    CM_LOG_FOLDER = 7,
    CM_NOT_FOUND = 8,
    CM_LIMIT = 9,
    CM_MEDIA_FAIL = 11,
};

enum teSignType : uint32_t { est_NONE = 0, est_XMPP = 1, est_SIP = 2 };

enum teLoggedOutReason : int32_t {
    elr_NORMAL = 0,
    elr_UNAUTHORIZED = 1,
    elr_BAD_SETTINGS = 2,
    elr_CONNECTION_INTERRUPTED = 3,
    elr_NETWORK_TIMEOUT = 4,
    elr_SOCKET_ERROR = 5,
    elr_OTHER = 6,
};

struct tClientInfo {
    char client[128] = {};
    char version[128] = {};
    char os[128] = {};
    tClientInfo() = default;
    tClientInfo(const tClientInfo& other) { *this = other; }
    tClientInfo& operator=(const tClientInfo& other) {
        CopyText(client, other.client);
        CopyText(version, other.version);
        CopyText(os, other.os);
        return *this;
    }
    // Copies at most 127 characters and always ends with a zero byte.
    static void CopyText(char (&to)[128], const char* from) {
        if (to == from) return;
        size_t n = from ? strnlen(from, sizeof to - 1) : 0;
        if (n) std::memmove(to, from, n);
        to[n] = 0;
    }
};

struct tSignParams {
    uint32_t signType = 0;
    char user[128] = {};
    char displayName[128] = {};
    char password[128] = {};
    char domain[128] = {};
    uint16_t port = 0;
    tClientInfo client;
    bool useRegistrar = false;
    char reserved[128] = {};
    char proxyUser[128] = {};
    char proxyPassword[128] = {};
    tSignParams() = default;
    tSignParams(const tSignParams& other) { *this = other; }
    tSignParams& operator=(const tSignParams& other) {
        signType = other.signType;
        port = other.port;
        useRegistrar = other.useRegistrar;
        tClientInfo::CopyText(user, other.user);
        tClientInfo::CopyText(displayName, other.displayName);
        tClientInfo::CopyText(password, other.password);
        tClientInfo::CopyText(domain, other.domain);
        client = other.client;
        std::memcpy(reserved, other.reserved, sizeof reserved);
        tClientInfo::CopyText(proxyUser, other.proxyUser);
        tClientInfo::CopyText(proxyPassword, other.proxyPassword);
        return *this;
    }
};

// Call status values.
enum teCallStatus : uint32_t {
    ecst_NONE = 0,
    ecst_CALLING = 1,
    ecst_RINGING = 2,
    ecst_TALKING = 3,
    ecst_HELD = 4,
    ecst_MUTED = 5,
    ecst_CLOSING = 6,
};

class tCallInfo {
public:
    tCallInfo() = default;
    tCallInfo(const tCallInfo& other) { tCallInfo::operator=(other); }
    virtual ~tCallInfo() = default;
    virtual tCallInfo& operator=(const tCallInfo& other) {
        if (this == &other) return *this;
        id = other.id;
        tClientInfo::CopyText(peerId, other.peerId);
        tClientInfo::CopyText(displayName, other.displayName);
        status = other.status;
        audioState = other.audioState;
        videoState = other.videoState;
        video = other.video;
        videoAtStart = other.videoAtStart;
        return *this;
    }

    uint32_t id = 0;
    char peerId[128] = {};
    char displayName[128] = {};
    uint32_t status = 0;
    uint32_t audioState = 0;
    uint32_t videoState = 0;
    bool video = false;
    bool videoAtStart = false;
};

struct tRenderInfo {
    uint64_t window[2] = {0, 0};
    uint32_t color = 0xFF808080u;
    uint32_t type = 1;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct tRenderInfoEx {
    uint64_t window[2] = {0, 0};
    uint32_t color = 0xFF808080u;
    uint64_t value1 = 0;
    uint64_t value2 = 0;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
    uint32_t operation = 0;  // 0 or 1 add, 2 remove, 3 remove all
    uint32_t callId = 0;
    uint32_t partyId = 0;
};

struct tRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Ban level and the 13 moderation flags, in the moderation table's order.
struct tPartyAttr {
    uint32_t banned = 0;
    uint8_t speaker = 0;
    uint8_t visible = 0;
    uint8_t hidden = 0;
    uint8_t presenter = 0;
    uint8_t writer = 0;
    uint8_t reader = 0;
    uint8_t wantspeak = 0;
    uint8_t wantshare = 0;
    uint8_t owner = 0;
    uint8_t moderator = 0;
    uint8_t ra = 0;
    uint8_t visible_for_cascade = 0;
    uint8_t cascaded = 0;
};

struct tPartyInfo {
    uint32_t id = 0;
    char name[128] = {};
    char jid[128] = {};
    uint32_t present = 0;
    tPartyAttr attr;
    uint32_t priority = 0;
};

struct tWndShared {
    void* window = nullptr;
    uint32_t kind = 0;
};

enum teShareState : int32_t {
    eShareBegin = 0,
    eShareReady = 1,
    eShareFailed = 2,
    eShareStopping = 3,
    eShareStopped = 4,
    eShareRejected = 5,
    eShareTimeout = 6,
};

// One row of an option or attribute table; a null name ends the table.
struct tsOptionInfo {
    const char* name;
    const char* type;
    const char* help;
    int32_t group;
};

struct tOutgoingVoiceStatistics {
    const char* codec = nullptr;
    uint8_t payloadType = 0;
    uint32_t bitrate = 0;
};
struct tOutgoingVideoStatistics {
    const char* codec = nullptr;
    uint8_t payloadType = 0;
    uint32_t bitrate = 0;
};
struct tIncomingVoiceStatistics {
    const char* codec = nullptr;
    uint8_t payloadType = 0;
    uint32_t bitrate = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
    uint32_t value6 = 0;
};
struct tIncomingVideoStatistics {
    const char* codec = nullptr;
    uint8_t payloadType = 0;
    uint32_t bitrate = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
    uint32_t frameRate = 0;
    uint32_t value5 = 0;
};

// A visible participant: call id, party id and a third value.
struct tVisibleParticipant {
    uint32_t callId;
    uint32_t partyId;
    uint32_t value;
};

// Implemented by the agent layer; called from the call manager's threads.
class tiCallEvents {
public:
    virtual void OnLoggedIn() = 0;
    virtual void OnLoggedOut(teLoggedOutReason reason) = 0;
    virtual void OnCallCreated(unsigned id) = 0;
    virtual void OnCallIncoming(unsigned id) = 0;
    virtual void OnIncomingCallCancelled(unsigned id) = 0;
    // status: the final SIP status code that refused the call (404, 486,
    // 603 ...), 0 when none did.
    virtual void OnCallFailed(unsigned id, unsigned reason, int status) = 0;
    virtual void OnCallConnected(unsigned id) = 0;
    virtual void OnCallEnded(unsigned id) = 0;
    virtual void OnCustomData(const char* peer, const char* name, const void* data, unsigned long length) = 0;
    virtual void OnCustomDataAccepted(const char* peer) = 0;
    virtual void OnCallVideoState(unsigned id, bool on) = 0;
    virtual void OnPartyJoin(unsigned id, unsigned partyId) = 0;
    virtual void OnPartyLeave(unsigned id, unsigned partyId) = 0;
    virtual void OnMessageReceived(const char* sender, const char* timeStamp, const char* text) = 0;
    virtual void OnRemoteWindowReceived(const char* buffer) = 0;
    virtual void OnRemoteWindowClosed(const char* peer) = 0;
    virtual void OnSharingState(teShareState state) = 0;
    virtual void OnParticipantAttribute(unsigned id, unsigned partyId, const char* name, const char* value) = 0;
    virtual void OnParticipantAttributes(unsigned id, const char* summary) = 0;
    virtual void OnCallAudioState(unsigned id, bool on) = 0;
    virtual void OnFrameUpdate(unsigned id, const tRect* rect) = 0;
    virtual void OnLayoutChanged(unsigned id) = 0;
    virtual void OnEngineNotification(const Norvan::tMessage* message) = 0;
    virtual void OnPartiesListReady(unsigned id) = 0;
    virtual void OnAudioLevelChanged(bool flag, float level) = 0;
    virtual void OnOptionChanged(unsigned id, const char* key, const char* value, int result) = 0;
    virtual void OnHoldResult(unsigned id, bool hold, int result) = 0;
    virtual void OnMuteResult(unsigned id, bool mute, int result) = 0;
    virtual void OnSelfStatus(const char* status, bool failed) = 0;
    virtual void OnLocalVideoState(const tRenderInfo* info, int result) = 0;
    virtual void OnRemoteVideoState(unsigned id, const tRenderInfo* info, int result) = 0;
    virtual void OnTextMessageResult(const char* peer, const char* text, int result) = 0;
    virtual void OnDtmfResult(unsigned id, const char* digits, int result) = 0;
    virtual void OnPreviewSizeChanged(unsigned width, unsigned height) = 0;
    virtual void OnVisibleParticipants(const tVisibleParticipant* list, unsigned long count) = 0;
    virtual void OnMessageReceivedEx(const char* sender, const char* nick, const char* timeStamp,
                                     const char* text) = 0;
    virtual void OnAcceptResult(unsigned id, bool video, bool hold, int result) = 0;
    // A presence subscription event of a contact: "subscribe" (a request),
    // "subscribed" (ours was accepted) or "unsubscribe" (ours was refused).
    virtual void OnSubscription(const char*, const char*) {}
    // An entry of the server's contact list: its subscription ("none",
    // "to", "from", "both"; "remove" when it left the list) and whether our
    // request waits for the peer. OnRosterReceived follows the sign-in's
    // whole list.
    virtual void OnRosterItem(const char*, const char*, bool) {}
    virtual void OnRosterReceived() {}
    // Why the sign-in failed, in words for the user, when the engine knows
    // more than the reason OnLoggedOut then gives.
    virtual void OnSignInProblem(const char*) {}

protected:
    ~tiCallEvents() = default;
};

class tiTransportEvents {
public:
    virtual void OnSignallingRoute(const char* route) = 0;
    virtual void OnPingTimeout() = 0;
    virtual void OnVoiceRoute(unsigned id, const char* route, int rtt) = 0;
    virtual void OnVideoRoute(unsigned id, const char* route, int rtt) = 0;
    virtual void OnRemoteWindowRoute(const char* name, const char* route) = 0;

protected:
    ~tiTransportEvents() = default;
};

class tiServiceEvents {
public:
    virtual void OnServiceMessage(const char* text) = 0;

protected:
    ~tiServiceEvents() = default;
};

class tiCallManager {
public:
    virtual ~tiCallManager() = default;
    virtual int Login(const tSignParams& params, const char* statusText) = 0;
    virtual int Logout(const char* statusText, teLoggedOutReason reason) = 0;
    virtual bool IsLoggedIn() = 0;
    virtual int GetLoginName(char* buffer, unsigned long size) = 0;
    virtual int GetDisplayName(char* buffer, unsigned long size) = 0;
    virtual unsigned GetActiveCallsCount() = 0;
    virtual int GetCallInfoByIndex(unsigned index, tCallInfo& out) = 0;
    virtual int GetCallInfoById(unsigned id, tCallInfo& out) = 0;
    virtual unsigned GetCallStatus(unsigned id) = 0;
    virtual int Call(const char* peer, bool video) = 0;
    virtual int Accept(unsigned id, bool video, bool hold) = 0;
    virtual int Close(unsigned id) = 0;
    virtual int CloseAll(bool flag) = 0;
    virtual int Hold(unsigned id, bool hold) = 0;
    virtual int Mute(unsigned id, bool mute) = 0;
    virtual int GetSelfStatus(char* buffer, unsigned long size) = 0;
    virtual int SetSelfStatus(const char* status) = 0;
    virtual int GetPeerStatus(const char* peer, char* buffer, unsigned long size) = 0;
    virtual int ShowLocalVideo(const tRenderInfo* info) = 0;
    virtual int GetLocalVideo(tRenderInfo* out) = 0;
    virtual int ShowRemoteVideo(unsigned id, const tRenderInfo* info) = 0;
    virtual int GetRemoteVideo(unsigned id, tRenderInfo* out) = 0;
    virtual int SendData(const char* peer, const char* name, const void* data, unsigned long length) = 0;
    virtual int SendTextMessage(const char* peer, const char* text) = 0;
    virtual int QueryStatistics(unsigned id, tOutgoingVoiceStatistics* outVoice, tIncomingVoiceStatistics* inVoice,
                                unsigned long* inVoiceCount, tOutgoingVideoStatistics* outVideo,
                                tIncomingVideoStatistics* inVideo, unsigned long* inVideoCount) = 0;
    virtual int SetOption(const char* key, unsigned id, const char* value) = 0;
    virtual int GetOption(const char* key, unsigned id, char* buffer, unsigned long size) = 0;
    virtual const tsOptionInfo* GetOptionsInfo() = 0;
    virtual int GetParticipant(unsigned id, unsigned partyId, tPartyInfo* out) = 0;
    virtual int ListParticipants(unsigned id, unsigned* ids, unsigned long* count) = 0;
    virtual const tsOptionInfo* GetModerationAttrInfo() = 0;
    virtual int SendParticipantAttribute(unsigned id, unsigned partyId, const char* name, const char* value) = 0;
    virtual int SendParticipantAttribute2(unsigned id, const char* json) = 0;
    virtual int SetParticipantPriority(unsigned id, unsigned partyId, unsigned priority) = 0;
    virtual int GetParticipantRect(unsigned id, unsigned partyId, tRect& out) = 0;
    virtual int ShareWindow(unsigned id, void* window) = 0;
    virtual int StopSharing(unsigned id) = 0;
    virtual int ShowRemoteWindow(const char* peer, const tWndShared& offer) = 0;
    virtual int HideRemoteWindow(const char* peer) = 0;
    virtual int SetTransportEventsHandler(tiTransportEvents* sink) = 0;
    virtual int SetServiceEventHandler(tiServiceEvents* sink) = 0;
    virtual int SendDTMF(unsigned id, const char* digits, int value) = 0;
    virtual int GetCpuId(const char** out) = 0;
    virtual int EnterChatRoom(const char* room, int value) = 0;
    virtual int LeaveChatRoom(const char* room) = 0;
    virtual int SendChatMessage(const char* room, const char* text) = 0;
    virtual int SetCryptCallbacks(const Norvan::tsCustomCryptSettings& settings) = 0;
    virtual const char* GetHxmProductVersion() const = 0;
    virtual int UpdateParticipantRender(unsigned id, unsigned partyId, tRenderInfoEx* info) = 0;
    // Contacts on the server's list: adding asks for the peer's presence too.
    virtual int AddContact(const char* peer) = 0;
    virtual int RemoveContact(const char* peer) = 0;
    // Answers a subscription request. While answering is left to the caller
    // (SetSubscriptionAnswering(true)), requests reach OnSubscription and
    // wait for this; otherwise the call manager allows each one itself.
    virtual int AnswerSubscription(const char* peer, bool allow) = 0;
    virtual int SetSubscriptionAnswering(bool byCaller) = 0;
};

// The call manager, or null when its start failed. logPath names a file
// whose folder becomes the log folder (null or without a folder: a dated
// folder under $HOME/Desktop/parlavo.logs). Delete it through the interface.
LC_EXPORT tiCallManager* CreateNorvanCallManager(tiCallEvents* events, short maxCalls, const char* logPath);

}  // namespace Tandemo
