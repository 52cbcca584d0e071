#pragma once

// Timed work of the register dialog and the engine's reports to its sink.

#include <atomic>
#include <memory>
#include <string>

#include "engine/base/task_manager.h"
#include "engine/signalling/phone/signalling_engine.h"
#include "engine/transport/transport_channel.h"

namespace Norvan {

class tSipSignallingEngine;
class tSipRegisterDialog;

// Register timers: not owned by the task manager; destroying one removes
// every scheduled run of it.
class tRegisterTimerTask : public tiTask {
public:
    tRegisterTimerTask(const char* name, tSipRegisterDialog* dialog, tiTaskManager* manager)
        : tiTask(name), m_dialog(dialog), m_manager(manager) {}
    ~tRegisterTimerTask() override {
        while (m_manager->RemoveTask(this) == eTaskOk) {
        }
    }

protected:
    tSipRegisterDialog* m_dialog;
    tiTaskManager* m_manager;
};

class tRegisterKeepAliveTask : public tRegisterTimerTask {
public:
    tRegisterKeepAliveTask(tSipRegisterDialog* d, tiTaskManager* m)
        : tRegisterTimerTask("tRegisterKeepAliveTask", d, m) {}
    void OnTask() override;
};

class tRegisterWaitResponseTimeoutTask : public tRegisterTimerTask {
public:
    tRegisterWaitResponseTimeoutTask(tSipRegisterDialog* d, tiTaskManager* m)
        : tRegisterTimerTask("tRegisterWaitResponseTimeoutTask", d, m) {}
    void OnTask() override;
};

class tRegisterPeriodTimeoutTask : public tRegisterTimerTask {
public:
    tRegisterPeriodTimeoutTask(tSipRegisterDialog* d, tiTaskManager* m)
        : tRegisterTimerTask("tRegisterPeriodTimeoutTask", d, m) {}
    void OnTask() override;
};

// Over UDP, sends the last REGISTER again at T1, 2 T1, ... capped at T2
// until an answer with its CSeq arrives.
class tRegisterRetransmitTask : public tRegisterTimerTask {
public:
    static constexpr unsigned kT1 = 500;
    static constexpr unsigned kT2 = 4000;
    tRegisterRetransmitTask(tSipRegisterDialog* d, tiTaskManager* m)
        : tRegisterTimerTask("tRegisterRetransmitTask", d, m) {}
    void OnTask() override;
    unsigned interval = kT1;
};

// Closes a connection after delayMs (at once without a task manager).
constexpr unsigned kOwnConnectionLingerMs = 2000;
void SipCloseLater(tSipSignallingEngine* engine, tTransportChannelPtr channel, unsigned delayMs);

// Ends the call after delayMs (0: at the next turn of the task manager).
void SipScheduleCallEnd(tSipSignallingEngine* engine, uint32_t callId, unsigned delayMs);
// Ends the call with 408 at the next turn of the task manager.
void SipScheduleCallTimeout(tSipSignallingEngine* engine, uint32_t callId);

// Over UDP, sends the call's INVITE again at T1, 2 T1, 4 T1 ... until any
// answer arrives (Timer A; Timer B ends the call), or (answer set) our 200
// to the peer's INVITE at T1, 2 T1 ... capped at T2 until its ACK arrives;
// 64 T1 after the 200 first left the call ends (Timer H).
class tInviteRetransmitTask : public tiTask {
public:
    static constexpr unsigned kT1 = 500;
    static constexpr unsigned kT2 = 4000;
    tInviteRetransmitTask(tSipSignallingEngine* engine, uint32_t callId, bool answer = false)
        : tiTask("tInviteRetransmitTask"), m_engine(engine), m_callId(callId), m_answer(answer) {}
    ~tInviteRetransmitTask() override;
    void OnTask() override;
    unsigned interval = kT1;
    unsigned elapsed = 0;

private:
    tSipSignallingEngine* m_engine;
    uint32_t m_callId;
    bool m_answer;
};

// Over UDP, sends one of our requests other than INVITE and ACK again at
// T1, 2 T1 ... capped at T2 (T2 from a provisional answer on) until a final
// answer arrives; 64 T1 after the first send it gives up (done, Timer F).
class tRequestRetransmitTask : public tiTask {
public:
    tRequestRetransmitTask(tSipSignallingEngine* engine, std::string key, std::string data, const tsSockAddress& to)
        : tiTask("tRequestRetransmitTask"), key(std::move(key)), data(std::move(data)), to(to), m_engine(engine) {}
    ~tRequestRetransmitTask() override;
    void OnTask() override;
    const std::string key;
    const std::string data;
    const tsSockAddress to;
    unsigned interval = tInviteRetransmitTask::kT1;
    unsigned elapsed = 0;
    std::atomic<bool> done{false};
    // The call a request within it belongs to: its timeout ends the call.
    uint32_t callId = 0;

private:
    tSipSignallingEngine* m_engine;
};

// Timer B (RFC 3261 17.1.1.2): 64 T1 after our INVITE left, still without
// any answer, the call ends with 408. Over UDP and streams alike.
class tInviteTimeoutTask : public tiTask {
public:
    static constexpr unsigned kTimeoutMs = 64 * tInviteRetransmitTask::kT1;
    tInviteTimeoutTask(tSipSignallingEngine* engine, uint32_t callId)
        : tiTask("tInviteTimeoutTask"), m_engine(engine), m_callId(callId) {}
    ~tInviteTimeoutTask() override;
    void OnTask() override;

private:
    tSipSignallingEngine* m_engine;
    uint32_t m_callId;
};

// The one-shot timer that the engine's stop waits on.
class tTimerTask : public tiTask {
public:
    explicit tTimerTask(tiTaskManager* manager) : tiTask("tTimerTask"), m_manager(manager) {}
    ~tTimerTask() override { m_manager->RemoveTask(this); }
    void OnTask() override { fired = true; }
    bool fired = false;

private:
    tiTaskManager* m_manager;
};

class SipRegNotifyTask : public tiTask {
public:
    SipRegNotifyTask(tSipSignallingEngine* engine, int32_t state, int32_t error)
        : tiTask("SipRegNotifyTask"), m_engine(engine), m_state(state), m_error(error) {}
    void OnTask() override;
    void* GetOwner() override { return m_engine; }

private:
    tSipSignallingEngine* m_engine;
    int32_t m_state, m_error;
};

class SipCallNotifyTask : public tiTask {
public:
    SipCallNotifyTask(tSipSignallingEngine* engine, int32_t event, uint32_t callId)
        : tiTask("SipCallNotifyTask"), m_engine(engine), m_event(event), m_callId(callId) {}
    void OnTask() override;
    void* GetOwner() override { return m_engine; }

private:
    tSipSignallingEngine* m_engine;
    int32_t m_event;
    uint32_t m_callId;
};

class SipRemoteMediaPortsNotifyTask : public tiTask {
public:
    SipRemoteMediaPortsNotifyTask(tSipSignallingEngine* engine, uint32_t callId, const tsSignMediaPort* port,
                                  bool remove)
        : tiTask("SipRemoteMediaPortsNotifyTask"), m_engine(engine), m_callId(callId), m_remove(remove) {
        if (port) m_port.reset(new tsSignMediaPort(*port));
    }
    void OnTask() override;
    void* GetOwner() override { return m_engine; }

private:
    tSipSignallingEngine* m_engine;
    uint32_t m_callId;
    std::unique_ptr<tsSignMediaPort> m_port;
    bool m_remove;
};

}  // namespace Norvan
