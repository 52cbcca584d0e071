#pragma once

// The interface every signalling engine offers the phone framework, and the
// sink through which it reports. Reports are always posted as tasks, never
// made from inside an operation.

#include <cstdint>
#include <cstring>

#include "engine/signalling/phone/str_attributes.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

// Result codes of signalling and phone-framework operations.
enum : int32_t {
    kSignOk = 0,
    kSignBufferTooSmall = -1,
    kSignBadArgument = -2,
    kSignWrongState = -3,
    kSignFailed = -5,
};

constexpr uint32_t kNoCallId = 0xFFFFFFFFu;

enum teCallEvent : int32_t {
    ece_INCOMING_CALL = 0,
    ece_OUTGOING_CALL = 1,
    ece_ESTABLISHED = 2,
    ece_PARAMS_CHANGED = 3,
    ece_BUSY = 4,
    ece_TERMINATED = 5,
    ece_KEYFRAME_REQUEST = 6,
};

enum teRegState : int32_t {
    ese_REG_STARTING = 0,
    ese_REG_OK = 1,
    ese_REG_NONE = 2,
    ese_REG_FAIL = 3,
    ese_P2P_MODE = 4,
};

// "Reg starting", "Reg ok", ...; "Reg unknown" for other values.
const char* RegStateLogName(int32_t state);

enum teRegError : int32_t {
    ere_NO_ERROR = 0,
    ere_REG_ERROR = 1,
    ere_UNAUTHORIZED = 2,
    ere_BAD_SETTINGS = 3,
    ere_CONNECTION_INTERRUPTED = 4,
    ere_NETWORK_TIMEOUT = 5,
    ere_SOCKET_ERROR = 6,
};

enum teUserState : int32_t {
    eus_ONLINE = 0,
    eus_BUSY = 1,
    eus_IDLE = 2,
    eus_OFFLINE = 3,
    eus_AUTH_REQUEST = 4,
    eus_AUTH_ACCEPTED = 5,
    eus_AUTH_REJECTED = 6,
    eus_INFO_UPDATED = 7,
    eus_INCOMMING_DATA = 8,
    eus_DATA_DELIVERED = 9,
    eus_PRESENCE_DATA = 11,
};

// Media kinds share the transport's numbering; 4 is "none".
constexpr teSignMediaType esm_AUDIO = SMT_AUDIO;
constexpr teSignMediaType esm_VIDEO = SMT_VIDEO;
constexpr teSignMediaType esm_BFCP = SMT_BFCP;
constexpr teSignMediaType esm_SHARING = SMT_SHARING;
constexpr teSignMediaType esm_NONE = teSignMediaType(4);
constexpr int kSignMediaKinds = 4;

enum teSignCodecsGroup : int32_t {
    ecg_LOCAL = 0,
    ecg_NEGOTIATED = 1,
};

struct tsSignCodecDescription {
    enum { kTextSize = 256 };

    int32_t mediaType = 0;
    char name[kTextSize] = {};
    uint8_t payloadType = 255;
    int64_t clockRate = 0;
    int64_t bitRate = 0;
    int64_t width = 0;
    int64_t height = 0;
    int64_t bandwidth = 0;
    float frameRate = 0;
    int64_t profile = 0;
    int64_t profileConstraints = 0;
    int64_t level = 0;
    int64_t packetizationMode = 0;
    char fmtp[kTextSize] = {};
    int32_t reserved = 0;
    // Voice: the packet length the peer's answer asks for (a=ptime) and the
    // longest it takes (a=maxptime), in milliseconds; 0 when not given.
    int32_t packetTime = 0;
    int32_t maxPacketTime = 0;

    bool operator==(const tsSignCodecDescription& o) const {
        return mediaType == o.mediaType && std::strncmp(name, o.name, kTextSize) == 0 &&
               payloadType == o.payloadType && clockRate == o.clockRate && bitRate == o.bitRate &&
               width == o.width && height == o.height && bandwidth == o.bandwidth && frameRate == o.frameRate &&
               profile == o.profile && profileConstraints == o.profileConstraints && level == o.level &&
               packetizationMode == o.packetizationMode && std::strncmp(fmtp, o.fmtp, kTextSize) == 0 &&
               reserved == o.reserved && packetTime == o.packetTime && maxPacketTime == o.maxPacketTime;
    }
    bool operator!=(const tsSignCodecDescription& o) const { return !(*this == o); }
};

constexpr int32_t kSignControlDtmf = 0x64746D66;      // "dtmf"
constexpr int32_t kSignControlChatRoom = 0x6368726D;  // "chrm"

// Custom data with the lines ("name=value") describing a call.
constexpr const char cn_SIGN_CALL_ATTRIBUTES[] = "call-attributes";
// The contact information key of a contact's presence text.
constexpr const char ci_PRESENCE_TEXT[] = "PRESENCE_TEXT";

// AddCodecs on per-media lists: clear empties all first; descriptions of a
// media type above 3 and ones already listed are left out.
template <typename List>
void AddCodecsToLists(List (&lists)[kSignMediaKinds], const tsSignCodecDescription* codecs, uint32_t count,
                      bool clear) {
    if (clear)
        for (auto& list : lists) list.clear();
    for (uint32_t i = 0; codecs && i < count; ++i) {
        if (codecs[i].mediaType < 0 || codecs[i].mediaType >= kSignMediaKinds) continue;
        auto& list = lists[codecs[i].mediaType];
        bool known = false;
        for (const auto& c : list) known = known || c == codecs[i];
        if (!known) list.push_back(codecs[i]);
    }
}

// GetCodecs on one list: count 0 asks for the size; else at most count copied.
template <typename List>
int32_t CopyCodecsOut(const List& list, tsSignCodecDescription* codecs, uint32_t* count) {
    if (!count) return kSignBadArgument;
    if (*count == 0) {
        *count = uint32_t(list.size());
        return kSignOk;
    }
    if (!codecs) return kSignBadArgument;
    uint32_t n = *count < uint32_t(list.size()) ? *count : uint32_t(list.size());
    for (uint32_t i = 0; i < n; ++i) codecs[i] = list[i];
    *count = n;
    return kSignOk;
}

struct tsCryptoParameter;
class tiSignNotify;

class tiSignallingEngine {
public:
    virtual ~tiSignallingEngine() = default;
    virtual int32_t GetSignallingType(const char** type) = 0;
    virtual int32_t GetSignalingControl(int32_t id, void** control) = 0;
    virtual int32_t SetNotify(tiSignNotify* notify) = 0;
    virtual int32_t SetTransport(tTransportChannelPtr channel) = 0;
    virtual int32_t Start(const void* configuration) = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t InitiateCall(const char* uri, uint32_t* callId, bool video, bool bfcp, bool sharing,
                                 const tiStrAttributes* attributes) = 0;
    virtual int32_t ReinviteCall(uint32_t callId, bool video, bool bfcp, bool sharing) = 0;
    virtual int32_t TerminateCall(uint32_t callId) = 0;
    virtual int32_t AcceptIncomingCall(uint32_t callId, bool video, bool bfcp, bool sharing,
                                       const tiStrAttributes* attributes) = 0;
    virtual int32_t RejectIncomingCall(uint32_t callId, const char* reason) = 0;
    virtual int32_t SetLocalMediaPorts(uint32_t callId, const tsSignMediaPort* port) = 0;
    virtual int32_t SetLocalMediaPortsComplete(uint32_t callId, uint32_t mediaType) = 0;
    virtual int32_t AddCodecs(const tsSignCodecDescription* codecs, uint32_t count, bool clear) = 0;
    virtual int32_t GetCodecs(uint32_t callId, tsSignCodecDescription* codecs, uint32_t* count, int32_t group,
                              uint32_t mediaType) = 0;
    virtual int32_t GetLocalUri(char* buffer, uint64_t* length) = 0;
    virtual int32_t GetRemoteInfo(uint32_t callId, char* uri, uint64_t* uriLength, char* name, uint64_t* nameLength,
                                  char* contact, uint64_t* contactLength) = 0;
    virtual int32_t SetMyPresence(int32_t state, const char* status) = 0;
    virtual int32_t AddContact(const char* uri) = 0;
    virtual int32_t RemoveContact(const char* uri) = 0;
    virtual int32_t AuthorizeContact(const char* uri, bool allow) = 0;
    virtual int32_t SetContactInfo(const char* uri, const char* name, const char* group) = 0;
    virtual int32_t GetContactInfo(const char* uri, const char* key, char* buffer, uint64_t* length) = 0;
    virtual int32_t UpdateContactInfo(const char* uri) = 0;
    virtual int32_t SendTextMessage(const char* uri, const char* text) = 0;
    virtual int32_t SendCustomData(const char* uri, const char* type, const void* data, uint64_t length) = 0;
    virtual int32_t RecvCustomData(const char* uri, char* nameBuffer, uint64_t* nameLength, void* dataBuffer,
                                   uint64_t* dataLength) = 0;
    virtual int32_t GetCallAttributes(uint32_t callId, tiStrAttributes* attributes) = 0;
    // The peer's final status code that failed an outgoing call (404, 486,
    // 603 ...), kept after the call ended; 0 when none did or it is unknown.
    virtual int32_t GetCallFailureStatus(uint32_t callId) const {
        (void)callId;
        return 0;
    }
    // Whether this side may send RTP of the media type in the call: false
    // while the peer's last description holds it (it sends only, or
    // nothing). RTCP goes on either way.
    virtual bool IsSendingMedia(uint32_t callId, uint32_t mediaType) const {
        (void)callId;
        (void)mediaType;
        return true;
    }
    virtual int32_t SendPictureFastUpdate(uint32_t callId) = 0;
    virtual int32_t EnableCrypto(uint32_t callId, const tsCryptoParameter* crypto) = 0;
    virtual bool IsInitiator(uint32_t callId) = 0;
    virtual int32_t GetCallIdByUri(const char* uri, uint32_t* callId) = 0;
    virtual int32_t CreateSession(const char* uri) = 0;
};

class tiDtmfControl {
public:
    virtual int32_t SendDtmf(uint32_t callId, const char* digits, uint32_t durationMs) = 0;

protected:
    ~tiDtmfControl() = default;
};

class tiSignNotify {
public:
    virtual ~tiSignNotify() = default;
    virtual void OnCallNotify(tiSignallingEngine* engine, int32_t event, uint32_t callId) = 0;
    virtual void OnRegNotify(tiSignallingEngine* engine, int32_t state, int32_t error) = 0;
    virtual void OnUserNotify(tiSignallingEngine* engine, int32_t state, const char* uri,
                              const char* attributes) = 0;
    virtual void OnTextMessage(tiSignallingEngine* engine, const char* nick, const char* timeStamp,
                               const char* text, const char* senderUri) = 0;
    virtual void OnRemoteMediaPortsAdd(tiSignallingEngine* engine, const tsSignMediaPort* port,
                                       uint32_t callId) = 0;
    virtual void OnRemoteMediaPortsRemove(tiSignallingEngine* engine, const tsSignMediaPort* port,
                                          uint32_t callId) = 0;
};

}  // namespace Norvan
