// Chat states: the agent's requests queued to the signalling thread, and the
// XMPP engine's reports passed on.

#include "components/call_manager/chat/chat_states.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"
#include "engine/signalling/xmpp/engine/xmpp_chat_states.h"

namespace Tandemo {

// Carries chat states both ways between the agent and the XMPP engine. The constructor registers
// the object with the engine on the signalling thread; from then on incoming states go to the
// handler held in events_. Outgoing states are checked on the caller's thread, then queued. Room
// messages come in through PassRoomMessage, whose result tells the call manager whether a handler
// took them. The call manager owns the one instance and makes it under chatExtrasLock_.
class tChatStates : public tiChatStates, public Norvan::tiChatStateNotify {
public:
    explicit tChatStates(tCallManager* manager) : manager_(manager) {
        // The engine lives from the manager's start to its end: it reports
        // to this object for all that time.
        manager_->RunOnSignalling([this] {
            if (Norvan::tiChatStateControl* c = Control(manager_->xmppEngine)) c->SetChatStateNotify(this);
        });
    }
    ~tChatStates() = default;

    void SetEventsHandler(tiChatStateEvents* events) override { events_ = events; }

    int SendChatState(const char* peer, int state) override {
        // The limits are inclusive: 1 to 5 pass, while 0 and 6 are refused before anything is
        // queued.
        if (!peer || !*peer || state < CM_CHAT_ACTIVE || state > CM_CHAT_GONE) return CM_INVALID_ARG;
        if (!manager_->IsLoggedIn() || manager_->signType_ != est_XMPP) return CM_NOT_SIGNED_IN;
        Norvan::tiTaskManager* tasks = manager_->signallingTasks_;
        if (!tasks) return CM_FAIL;
        std::string to = peer;
        tCallManager* manager = manager_;
        auto* task = new tFunctionTask("tChatStates::SendChatState", [manager, to, state] {
            Norvan::tiSignallingEngine* engine = manager->Engine();
            // The sign-in may have changed since the task was queued, so the engine is compared
            // again before use.
            if (!engine || engine != manager->xmppEngine) return;
            if (Norvan::tiChatStateControl* c = Control(engine)) {
                int r = c->SendChatState(to.c_str(), state);
                if (r != 0) manager->cmLog->Printf("CM: SendChatState(%s, %d) fail: %d", to.c_str(), state, r);
            }
        });
        // CM_OK means queued; a refusal by the engine shows up in the log and not in this result.
        return tasks->AddTask(task, 0, true) == 0 ? CM_OK : CM_FAIL;
    }

    // Norvan::tiChatStateNotify, on the signalling thread.
    void OnChatState(const char* from, int32_t state) override {
        if (tiChatStateEvents* e = events_.load()) e->OnChatState(from, int(state));
    }

    bool OnRoomMessage(const char* room, const char* sender, const char* stamp, const char* text) {
        // Loaded once, so that the test, the call and the result all speak of the same handler.
        tiChatStateEvents* e = events_.load();
        if (e) e->OnRoomMessage(room, sender, stamp, text);
        return e != nullptr;
    }

    // Looks without creating: null until ChatStates has been called once. The shared pointer is
    // copied under the lock and keeps the object alive for the caller.
    static std::shared_ptr<tChatStates> Of(tCallManager* manager) {
        std::lock_guard<std::mutex> guard(manager->chatExtrasLock_);
        return manager->chatStates_;
    }

private:
    static Norvan::tiChatStateControl* Control(Norvan::tiSignallingEngine* engine) {
        void* control = nullptr;
        if (!engine || engine->GetSignalingControl(Norvan::kSignControlChatStates, &control) != 0) return nullptr;
        return static_cast<Norvan::tiChatStateControl*>(control);
    }

    tCallManager* manager_;
    std::atomic<tiChatStateEvents*> events_{nullptr};
};

tiChatStates* tCallManager::ChatStates() {
    std::lock_guard<std::mutex> guard(chatExtrasLock_);
    if (!chatStates_) chatStates_ = std::make_shared<tChatStates>(this);
    return chatStates_.get();
}

bool PassRoomMessage(tCallManager* manager, const char* room, const char* sender, const char* stamp, const char* text) {
    std::shared_ptr<tChatStates> states = tChatStates::Of(manager);
    // False, with no object or no handler, sends the message on to the ordinary text events.
    return states && states->OnRoomMessage(room, sender, stamp, text);
}

tiChatStates* ChatStatesOf(tiCallManager* manager) {
    auto* cm = dynamic_cast<tCallManager*>(manager);
    return cm ? cm->ChatStates() : nullptr;
}

}  // namespace Tandemo
