#pragma once

// A termination: the engines joined to the call manager, their remote users
// and calls. Every report to the call manager is a posted task.

#include <vector>

#include "engine/base/task_manager.h"
#include "engine/signalling/phone/phone_framework.h"
#include "engine/transport/media/media_channel.h"

namespace Norvan {

class tPhoneCall;
class tPhoneUser;
class tPhoneFramework;

class tPhoneTermination : public tiPhoneTermination, public tiSignNotify {
public:
    struct tsEngine {
        tiSignallingEngine* engine;
        kelvo::intrusive_ptr<tiMediaTransportFactory> factory;
    };

    tPhoneTermination(tPhoneFramework* framework, tiTaskManager* signalling, tiTaskManager* media,
                      tiMediaControl* control, tiNotify* notify, kelvo::intrusive_ptr<tNorvanLog> log);
    ~tPhoneTermination() override;

    int32_t AddSignallingEngine(tiSignallingEngine* engine, tiMediaTransportFactory* factory) override;
    int32_t RemoveSignallingEngine(tiSignallingEngine* engine) override;
    int32_t ListSignallingEngines(tiSignallingEngine** engines, uint32_t* count) override;
    int32_t GetMediaControl(tiMediaControl** control) override;
    int32_t AppendCodec(const tMediaControlCodec* codec) override;
    int32_t ClearCodecsList() override;
    int32_t InitiateCall(const char* uri, tiPhoneCall** call, bool video, bool bfcp, bool sharing,
                         const tiStrAttributes* attributes, const tQoSParams* qos) override;
    int32_t ListCalls(tiPhoneCall** calls, uint32_t* count) override;

    void OnCallNotify(tiSignallingEngine* engine, int32_t event, uint32_t callId) override;
    void OnRegNotify(tiSignallingEngine* engine, int32_t state, int32_t error) override;
    void OnUserNotify(tiSignallingEngine* engine, int32_t state, const char* uri, const char* attributes) override;
    void OnTextMessage(tiSignallingEngine* engine, const char* nick, const char* timeStamp, const char* text,
                       const char* senderUri) override;
    void OnRemoteMediaPortsAdd(tiSignallingEngine* engine, const tsSignMediaPort* port, uint32_t callId) override;
    void OnRemoteMediaPortsRemove(tiSignallingEngine* engine, const tsSignMediaPort* port, uint32_t callId) override;

    // Reports of calls and users, posted as tasks.
    void CallNotify(tiPhoneCall* call, int32_t state);
    void MediaNotify(tiPhoneCall* call, teMediaStreamType type, bool on);
    void UserNotify(tiPhoneUser* user, int32_t state, tiSignallingEngine* engine, const char* attributes);

    // False for a call that was destroyed after a failed start.
    bool HasCall(const tiPhoneCall* call) const;
    tiTaskManager* SignallingManager() const { return m_signalling; }
    tiNotify* Sink() const { return m_notify; }
    // The first user identical to uri, else a new one made from it.
    tPhoneUser* UserForUri(const char* uri, tiSignallingEngine* engine, bool addScheme);

private:
    void Post(tiTask* task);
    tPhoneUser* FindUser(const char* uri) const;
    tPhoneCall* FindCall(tiSignallingEngine* engine, uint32_t callId) const;
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Ordered lists without limit; removal moves later entries down.
    std::vector<tsEngine> m_engines;
    std::vector<tPhoneCall*> m_calls;
    std::vector<tPhoneUser*> m_users;
    tiTaskManager* m_signalling;
    tiTaskManager* m_media;
    tiMediaControl* m_control;
    tiNotify* m_notify;
    kelvo::intrusive_ptr<tNorvanLog> m_log;
    tPhoneFramework* m_framework;
};

}  // namespace Norvan
