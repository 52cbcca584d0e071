// Profiles: the agent's requests queued to the signalling thread, and the
// XMPP engine's answers passed on.

#include "components/call_manager/chat/profiles.h"

#include <atomic>
#include <string>
#include <vector>

#include "components/call_manager/core/call_manager.h"
#include "components/call_manager/core/cm_tasks.h"
#include "engine/signalling/xmpp/engine/xmpp_profiles.h"

namespace Tandemo {

// Asks the XMPP engine for profile cards, stores the user's own, and passes the answers to the
// agent's handler. Queue numbers each request and returns that number at once, while the engine
// call runs later on the signalling thread. The engine answers through OnProfile and
// OnProfileStored with the same number; a refused engine call is answered through those same
// methods.
class tProfiles : public tiProfiles, public Norvan::tiProfileNotify {
public:
    explicit tProfiles(tCallManager* manager) : manager_(manager) {
        manager_->RunOnSignalling([this] {
            if (Norvan::tiProfileControl* c = Control(manager_->xmppEngine)) c->SetProfileNotify(this);
        });
    }

    void SetEventsHandler(tiProfileEvents* events) override { events_ = events; }

    unsigned RequestProfile(const char* peer) override {
        // A null peer becomes the empty string, which stands for the user's own card. The copy is
        // needed because the work runs after this call has returned.
        std::string who = peer ? peer : "";
        return Queue("tProfiles::RequestProfile", [who](Norvan::tiProfileControl* c, unsigned request) {
            return c->RequestProfile(who.c_str(), request);
        });
    }

    unsigned StoreProfile(const tProfileCard& card) override {
        // A photo of exactly the limit passes. A size without photo data is refused like an
        // oversized photo, with 0.
        if (card.photoSize > CM_MAX_PROFILE_PHOTO || (card.photoSize && !card.photo)) return 0;
        Norvan::tsProfile profile;
        // Fields without a path or with an empty value are left out; if a path occurs twice, the
        // later value replaces the earlier.
        for (unsigned long i = 0; card.fields && i < card.count; ++i)
            if (card.fields[i].path && card.fields[i].value && *card.fields[i].value)
                profile.fields[card.fields[i].path] = card.fields[i].value;
        if (card.photoSize) profile.photo.assign(static_cast<const char*>(card.photo), card.photoSize);
        if (card.photoType) profile.photoType = card.photoType;
        // profile is captured by value, so the texts and photo of the caller's card may go as soon
        // as this returns.
        return Queue("tProfiles::StoreProfile", [profile](Norvan::tiProfileControl* c, unsigned request) {
            return c->StoreProfile(profile, request);
        });
    }

    // Norvan::tiProfileNotify, on the signalling thread.
    void OnProfile(uint32_t request, const char* jid, const Norvan::tsProfile* profile) override {
        tiProfileEvents* e = events_.load();
        if (!e) return;
        if (!profile) {
            e->OnProfile(request, jid, nullptr);
            return;
        }
        std::vector<tProfileField> fields;
        // The reference matters: the pointers must lead into the profile's own strings, not into a
        // copy that ends with each turn of the loop. The card is therefore valid during the
        // handler's call and no longer.
        for (const auto& f : profile->fields) fields.push_back({f.first.c_str(), f.second.c_str()});
        tProfileCard card;
        card.fields = fields.data();
        card.count = fields.size();
        card.photo = profile->photo.data();
        card.photoSize = profile->photo.size();
        card.photoType = profile->photoType.c_str();
        e->OnProfile(request, jid, &card);
    }
    void OnProfileStored(uint32_t request, bool ok) override {
        if (tiProfileEvents* e = events_.load()) e->OnProfileStored(request, ok);
    }

private:
    using Work = std::function<int32_t(Norvan::tiProfileControl*, unsigned)>;

    // The request's number at once; a request the engine refuses is answered
    // as one the server refused.
    unsigned Queue(const char* name, Work work) {
        // 0 is the failure answer here, so it may not serve as a request number.
        if (!manager_->IsLoggedIn() || manager_->signType_ != est_XMPP) return 0;
        Norvan::tiTaskManager* tasks = manager_->signallingTasks_;
        if (!tasks) return 0;
        unsigned request = ++next_;
        // The counter wraps after 4294967295 to 0, which is skipped by taking the next number, 1.
        if (!request) request = ++next_;
        tCallManager* manager = manager_;
        // name is captured as a bare pointer and read when the task runs, so it must be a string
        // literal or live as long.
        auto* task = new tFunctionTask(name, [this, manager, work, request, name] {
            Norvan::tiSignallingEngine* engine = manager->Engine();
            Norvan::tiProfileControl* c = engine == manager->xmppEngine ? Control(engine) : nullptr;
            int32_t r = c ? work(c, request) : -1;
            if (r == 0) return;
            manager->cmLog->Printf("CM: %s fail: %d", name, int(r));
            // The text of name decides which answer is sent: changing the literal in StoreProfile
            // without this one would report a failed store as a refused card.
            if (std::string(name) == "tProfiles::StoreProfile")
                OnProfileStored(request, false);
            else
                OnProfile(request, "", nullptr);
        });
        // The task runs on another thread, so the answer can reach the handler before the caller
        // has received this number.
        return tasks->AddTask(task, 0, true) == 0 ? request : 0;
    }

    static Norvan::tiProfileControl* Control(Norvan::tiSignallingEngine* engine) {
        void* control = nullptr;
        if (!engine || engine->GetSignalingControl(Norvan::kSignControlProfiles, &control) != 0) return nullptr;
        return static_cast<Norvan::tiProfileControl*>(control);
    }

    tCallManager* manager_;
    std::atomic<tiProfileEvents*> events_{nullptr};
    std::atomic<unsigned> next_{0};
};

tiProfiles* tCallManager::Profiles() {
    std::lock_guard<std::mutex> guard(chatExtrasLock_);
    if (!profiles_) profiles_ = std::make_shared<tProfiles>(this);
    return profiles_.get();
}

tiProfiles* ProfilesOf(tiCallManager* manager) {
    auto* cm = dynamic_cast<tCallManager*>(manager);
    return cm ? cm->Profiles() : nullptr;
}

}  // namespace Tandemo
