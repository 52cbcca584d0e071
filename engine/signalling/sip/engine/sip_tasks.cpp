#include "engine/signalling/sip/engine/sip_tasks.h"

#include "engine/signalling/sip/dialogs/sip_register_dialog.h"
#include "engine/signalling/sip/engine/sip_engine.h"

namespace Norvan {

namespace {

// Replacing or dropping the register dialog destroys the timer that asks
// for it, so the work runs as a task of its own.
class tRegisterChangeTask : public tiTask {
public:
    tRegisterChangeTask(tSipSignallingEngine* engine, bool renew)
        : tiTask("tRegisterChangeTask"), m_engine(engine), m_renew(renew) {}
    void OnTask() override {
        if (m_renew)
            m_engine->NewRegisterDialog();
        else
            m_engine->DropRegisterDialog();
    }
    void* GetOwner() override { return m_engine; }

private:
    tSipSignallingEngine* m_engine;
    bool m_renew;
};

// Ends a call from a task, outside the dialog's own timers.
class tCallEndTask : public tiTask {
public:
    tCallEndTask(tSipSignallingEngine* engine, uint32_t callId)
        : tiTask("tCallEndTask"), m_engine(engine), m_callId(callId) {}
    void OnTask() override { m_engine->RemoveDialogByCallId(m_callId); }
    void* GetOwner() override { return m_engine; }

private:
    tSipSignallingEngine* m_engine;
    uint32_t m_callId;
};

// Holds a connection until it is closed; the task manager deletes it, also
// unrun when the engine goes, and the connection is closed then.
class tCloseLaterTask : public tiTask {
public:
    tCloseLaterTask(tSipSignallingEngine* engine, tTransportChannelPtr channel)
        : tiTask("tCloseLaterTask"), m_engine(engine), m_channel(std::move(channel)) {}
    ~tCloseLaterTask() override {
        if (m_channel) m_channel->Close();
    }
    void OnTask() override {
        m_channel->Close();
        m_channel = nullptr;
    }
    void* GetOwner() override { return m_engine; }

private:
    tSipSignallingEngine* m_engine;
    tTransportChannelPtr m_channel;
};

// A timed-out transaction ends its call with 408, from a task of its own:
// the ending destroys the timer that found it.
class tCallTimeoutTask : public tiTask {
public:
    tCallTimeoutTask(tSipSignallingEngine* engine, uint32_t callId)
        : tiTask("tCallTimeoutTask"), m_engine(engine), m_callId(callId) {}
    void OnTask() override { m_engine->CallTimedOut(m_callId); }
    void* GetOwner() override { return m_engine; }

private:
    tSipSignallingEngine* m_engine;
    uint32_t m_callId;
};

}  // namespace

void SipScheduleCallTimeout(tSipSignallingEngine* engine, uint32_t callId) {
    engine->TaskManager()->AddTask(new tCallTimeoutTask(engine, callId), 0, true);
}

void SipCloseLater(tSipSignallingEngine* engine, tTransportChannelPtr channel, unsigned delayMs) {
    if (!channel) return;
    tiTaskManager* manager = engine ? engine->TaskManager() : nullptr;
    if (!manager || manager->IsStopped()) {
        channel->Close();
        return;
    }
    manager->AddTask(new tCloseLaterTask(engine, std::move(channel)), delayMs, true);
}

void SipScheduleCallEnd(tSipSignallingEngine* engine, uint32_t callId, unsigned delayMs) {
    engine->TaskManager()->AddTask(new tCallEndTask(engine, callId), delayMs, true);
}

void tRegisterWaitResponseTimeoutTask::OnTask() {
    tSipSignallingEngine* engine = m_dialog->Engine();
    if (engine->TryNextSignRoute()) return;
    if (engine->Log()) engine->Log()->Printf("tRegisterWaitResponseTimeoutTask::OnTask(): ERROR - no more singalling routes");
    m_dialog->failed = true;
    m_manager->AddTask(new tRegisterChangeTask(engine, false), 0, true);
}

void tRegisterPeriodTimeoutTask::OnTask() {
    m_manager->AddTask(new tRegisterChangeTask(m_dialog->Engine(), true), 0, true);
}

void tRegisterRetransmitTask::OnTask() {
    m_dialog->Retransmit();
    interval = interval * 2 < kT2 ? interval * 2 : kT2;
    m_manager->AddTask(this, interval, false);
}

void SipRegNotifyTask::OnTask() {
    if (tiSignNotify* sink = m_engine->Sink()) sink->OnRegNotify(m_engine, m_state, m_error);
}

tInviteRetransmitTask::~tInviteRetransmitTask() {
    while (m_engine->TaskManager()->RemoveTask(this) == eTaskOk) {
    }
}

void tInviteRetransmitTask::OnTask() {
    // elapsed: time since the first send when this run is due.
    elapsed += interval;
    if (elapsed >= 64 * kT1) {
        // Timer B ends an unanswered INVITE itself; this is Timer H.
        if (m_answer) SipScheduleCallEnd(m_engine, m_callId, 0);
        return;
    }
    m_engine->RetransmitInvite(m_callId, m_answer);
    interval = m_answer && interval * 2 > kT2 ? kT2 : interval * 2;
    unsigned next = elapsed + interval > 64 * kT1 ? 64 * kT1 - elapsed : interval;
    if (next != interval) interval = next;
    m_engine->TaskManager()->AddTask(this, interval, false);
}

tInviteTimeoutTask::~tInviteTimeoutTask() {
    while (m_engine->TaskManager()->RemoveTask(this) == eTaskOk) {
    }
}

void tInviteTimeoutTask::OnTask() { SipScheduleCallTimeout(m_engine, m_callId); }

tRequestRetransmitTask::~tRequestRetransmitTask() {
    while (m_engine->TaskManager()->RemoveTask(this) == eTaskOk) {
    }
}

void tRequestRetransmitTask::OnTask() {
    // Timer F (our requests) and Timer H (our final answers to INVITEs): the
    // last run falls on 64 T1 after the first send.
    elapsed += interval;
    if (elapsed >= 64 * tInviteRetransmitTask::kT1) {
        done = true;
        if (callId) SipScheduleCallTimeout(m_engine, callId);
        return;
    }
    m_engine->SendAgain(to, data);
    interval = interval * 2 > tInviteRetransmitTask::kT2 ? tInviteRetransmitTask::kT2 : interval * 2;
    if (elapsed + interval > 64 * tInviteRetransmitTask::kT1) interval = 64 * tInviteRetransmitTask::kT1 - elapsed;
    m_engine->TaskManager()->AddTask(this, interval, false);
}

void SipCallNotifyTask::OnTask() {
    if (tiSignNotify* sink = m_engine->Sink()) sink->OnCallNotify(m_engine, m_event, m_callId);
}

void SipRemoteMediaPortsNotifyTask::OnTask() {
    tiSignNotify* sink = m_engine->Sink();
    if (!sink) return;
    if (m_remove)
        sink->OnRemoteMediaPortsRemove(m_engine, m_port.get(), m_callId);
    else
        sink->OnRemoteMediaPortsAdd(m_engine, m_port.get(), m_callId);
}

}  // namespace Norvan
