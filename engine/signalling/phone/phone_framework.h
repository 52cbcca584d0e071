#pragma once

// The phone framework as the call manager sees it: the framework with its
// terminations, remote users and calls, the call manager's sinks, and the
// media control through which calls run their streams.

#include <cstdint>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/signalling/phone/signalling_engine.h"

namespace Norvan {

class tiTaskManager;
class tiMediaTransportFactory;
class tiPhoneCall;
class tiPhoneUser;

enum teCallState : int32_t {
    ecs_INCOMING = 0,
    ecs_OUTGOING = 1,
    ecs_ESTABLISHED = 2,
    ecs_PARAMS_CHANGED = 3,
    ecs_TERMINATED = 4,
    ecs_BUSY = 5,
    ecs_CANCELLED = 6,
    ecs_REJECTED = 7,
    ecs_FAILED = 8,
    ecs_KEYFRAME_REQUEST = 9,
};

// Stream types use the media-kind numbers 0 to 3.
typedef int32_t teMediaStreamType;

constexpr uint64_t kNoStreamHandle = ~uint64_t(0);

// A codec as the call manager hands it over.
struct tMediaControlCodec {
    int32_t mediaType = 0;
    char name[32] = {};
    uint8_t payloadType = 0;
    int32_t clockRate = 0;
    int32_t bitRate = 0;
    int32_t profile = 0;
    int32_t level = 0;
    int32_t packetizationMode = 0;
};

// One entry of the RTP map given to StartStreaming; the map ends with an
// entry whose name is null.
struct tsMediaControlRtpMap {
    const char* name = nullptr;
    uint8_t payloadType = 0;
    int64_t clockRate = 0;
    int64_t bitRate = 0;
    int64_t bandwidth = 0;
    int32_t profile = 0;
    int32_t packetizationMode = 0;
    int32_t packetTime = 0;     // voice packet length in ms, 0: the media manager's own
    int32_t maxPacketTime = 0;  // longest voice packet in ms, 0: no limit
};
constexpr int kRtpMapEntries = 128;

// Implemented by the call manager: the media streams of calls.
class tiMediaControl {
public:
    virtual ~tiMediaControl() = default;
    virtual int32_t CreateStreaming(tiPhoneCall* call, teMediaStreamType type, uint64_t* handle) = 0;
    virtual int32_t StartStreaming(teMediaStreamType type, const tsMediaControlRtpMap* map, uint64_t handle,
                                   uint32_t callId) = 0;
    virtual int32_t SyncStreams(uint64_t videoHandle, uint64_t audioHandle) = 0;
    virtual int32_t FinishStreaming(teMediaStreamType type, uint64_t handle) = 0;
    // A packet received from the network for the call's stream.
    virtual int32_t SendMedia(tiPhoneCall* call, const void* data, uint32_t length, teMediaStreamType type,
                              bool control) = 0;
};

// Implemented by the call manager; called only from posted tasks.
class tiNotify {
public:
    virtual ~tiNotify() = default;
    virtual void OnEngineStateChanged(tiSignallingEngine* engine, int32_t state, int32_t error) = 0;
    virtual void OnCallStateChanged(tiPhoneCall* call, int32_t state) = 0;
    virtual void OnCallMediaStateChanged(tiPhoneCall* call, teMediaStreamType type, bool on) = 0;
    virtual void OnUserStateChanged(tiPhoneUser* user, int32_t state, const char* attributes,
                                    tiSignallingEngine* engine) = 0;
    virtual void OnTextMessage(tiPhoneUser* user, const char* nick, const char* timeStamp, const char* text,
                               tiSignallingEngine* engine) = 0;
};

class tiPhoneUser {
public:
    virtual ~tiPhoneUser() = default;
    virtual int32_t GetUri(char* buffer, uint64_t* length) = 0;
    virtual int32_t GetName(char* buffer, uint64_t* length) = 0;
    // The state is the result; the argument is not written.
    virtual int32_t GetState(int32_t* state) = 0;
};

class tiPhoneCall {
public:
    virtual ~tiPhoneCall() = default;
    virtual int32_t InitiateCall(bool video, bool bfcp, bool sharing, const tiStrAttributes* attributes,
                                 const tQoSParams* qos) = 0;
    virtual int32_t GetEngine(tiSignallingEngine** engine) = 0;
    virtual int32_t GetUser(tiPhoneUser** user) = 0;
    virtual int32_t GetCallState(int32_t* state) = 0;
    virtual int32_t GetStreamId(teMediaStreamType type, uint64_t* handle) = 0;
    virtual int32_t GetCallType(bool* video) = 0;
    virtual int32_t Terminate() = 0;
    virtual int32_t Accept(bool video, bool bfcp, bool sharing, const tiStrAttributes* attributes,
                           const tQoSParams* qos) = 0;
    virtual int32_t Reinvite(bool video, bool bfcp, bool sharing, const tQoSParams* qos) = 0;
    virtual int32_t Freeze(bool frozen) = 0;
    virtual int32_t SendDTMF(const char* digits, uint32_t duration) = 0;
    virtual int32_t GetRtt(teMediaStreamType type) = 0;
    virtual int32_t GetChannelType(const void* channel) = 0;
    virtual int32_t SendMedia(const void* data, uint32_t length, teMediaStreamType type, bool control) = 0;
    virtual uint32_t GetCallId() = 0;
    // The peer's final status code that failed this outgoing call, 0 when none did.
    virtual int32_t GetFailureStatus() { return 0; }
};

class tiPhoneTermination {
public:
    virtual ~tiPhoneTermination() = default;
    virtual int32_t AddSignallingEngine(tiSignallingEngine* engine, tiMediaTransportFactory* factory) = 0;
    virtual int32_t RemoveSignallingEngine(tiSignallingEngine* engine) = 0;
    virtual int32_t ListSignallingEngines(tiSignallingEngine** engines, uint32_t* count) = 0;
    virtual int32_t GetMediaControl(tiMediaControl** control) = 0;
    virtual int32_t AppendCodec(const tMediaControlCodec* codec) = 0;
    virtual int32_t ClearCodecsList() = 0;
    virtual int32_t InitiateCall(const char* uri, tiPhoneCall** call, bool video, bool bfcp, bool sharing,
                                 const tiStrAttributes* attributes, const tQoSParams* qos) = 0;
    virtual int32_t ListCalls(tiPhoneCall** calls, uint32_t* count) = 0;
};

class tiPhoneFramework {
public:
    virtual ~tiPhoneFramework() = default;
    virtual int32_t CreateTermination(tiMediaControl* control) = 0;
    virtual int32_t DestroyTermination(uint32_t index) = 0;
    virtual int32_t GetTerminationsCount(uint32_t* count) = 0;
    virtual int32_t GetTermination(uint32_t index, tiPhoneTermination** termination) = 0;
};

// A new framework, or null without a sink.
tiPhoneFramework* CreateSPF(tiTaskManager* signalling, tiTaskManager* media, tiNotify* notify,
                            kelvo::intrusive_ptr<tNorvanLog> log);

}  // namespace Norvan
