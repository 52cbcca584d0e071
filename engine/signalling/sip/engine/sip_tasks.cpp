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

}  // namespace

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
    elapsed += interval;
    if (elapsed >= 64 * kT1) {
        SipScheduleCallEnd(m_engine, m_callId, 0);
        return;
    }
    m_engine->RetransmitInvite(m_callId, m_answer);
    interval = m_answer && interval * 2 > kT2 ? kT2 : interval * 2;
    m_engine->TaskManager()->AddTask(this, interval, false);
}

tRequestRetransmitTask::~tRequestRetransmitTask() {
    while (m_engine->TaskManager()->RemoveTask(this) == eTaskOk) {
    }
}

void tRequestRetransmitTask::OnTask() {
    elapsed += interval;
    if (elapsed >= 64 * tInviteRetransmitTask::kT1) {
        done = true;
        return;
    }
    m_engine->SendAgain(to, data);
    interval = interval * 2 > tInviteRetransmitTask::kT2 ? tInviteRetransmitTask::kT2 : interval * 2;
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
