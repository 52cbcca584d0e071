/*
 * Keeps a list of terminations that callers address by index. CreateTermination hands each new one
 * the framework's two task managers, sink and log together with the caller's media control, and
 * the framework deletes it again. Every access to the list holds m_lock.
 */
#include <vector>

#include "engine/base/system/kdl_system.h"
#include "engine/signalling/phone/phone_framework.h"
#include "engine/signalling/phone/phone_termination.h"

namespace Norvan {

class tPhoneFramework : public tiPhoneFramework {
public:
    tPhoneFramework(tiTaskManager* signalling, tiTaskManager* media, tiNotify* notify,
                    kelvo::intrusive_ptr<tNorvanLog> log)
        : m_signalling(signalling), m_media(media), m_notify(notify), m_log(std::move(log)),
          m_lock(KDL_CriticalSection_Create()) {}
    ~tPhoneFramework() override {
        KDL_CriticalSection_Lock(m_lock);
        for (tPhoneTermination* t : m_terminations) delete t;
        m_terminations.clear();
        KDL_CriticalSection_Unlock(m_lock);
        KDL_CriticalSection_Destroy(m_lock);
    }

    int32_t CreateTermination(tiMediaControl* control) override {
        if (!control) return kSignBadArgument;
        // Terminations post their reports to the signalling manager without a null test, so none
        // is made without it; a null media manager is accepted.
        if (!m_signalling) return kSignWrongState;
        Locked hold(m_lock);
        m_terminations.push_back(new tPhoneTermination(this, m_signalling, m_media, control, m_notify, m_log));
        return kSignOk;
    }
    int32_t DestroyTermination(uint32_t index) override {
        Locked hold(m_lock);
        if (index >= m_terminations.size()) return kSignBadArgument;
        delete m_terminations[index];
        // Later terminations move down: after index 0 of three is destroyed, the former 1 and 2
        // answer to 0 and 1.
        m_terminations.erase(m_terminations.begin() + index);
        return kSignOk;
    }
    int32_t GetTerminationsCount(uint32_t* count) override {
        Locked hold(m_lock);
        if (!count) return kSignBadArgument;
        *count = uint32_t(m_terminations.size());
        return kSignOk;
    }
    // The caller gets a borrowed pointer, valid until DestroyTermination or the framework's
    // destructor deletes the object; the lock covers only the lookup.
    int32_t GetTermination(uint32_t index, tiPhoneTermination** termination) override {
        Locked hold(m_lock);
        if (!termination || index >= m_terminations.size()) return kSignBadArgument;
        *termination = m_terminations[index];
        return kSignOk;
    }

private:
    // Scope guard, so that the early returns release the lock too.
    struct Locked {
        explicit Locked(KDL_CRITICAL_SECTION l) : lock(l) { KDL_CriticalSection_Lock(lock); }
        ~Locked() { KDL_CriticalSection_Unlock(lock); }
        KDL_CRITICAL_SECTION lock;
    };

    tiTaskManager* m_signalling;
    tiTaskManager* m_media;
    tiNotify* m_notify;
    kelvo::intrusive_ptr<tNorvanLog> m_log;
    KDL_CRITICAL_SECTION m_lock;
    std::vector<tPhoneTermination*> m_terminations;
};

tiPhoneFramework* CreateSPF(tiTaskManager* signalling, tiTaskManager* media, tiNotify* notify,
                            kelvo::intrusive_ptr<tNorvanLog> log) {
    // The notification tasks call the sink without testing it.
    if (!notify) return nullptr;
    return new tPhoneFramework(signalling, media, notify, std::move(log));
}

}  // namespace Norvan
