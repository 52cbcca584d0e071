#pragma once

// The engine's reports to the phone framework and the call manager: tasks
// added with delay 0 that run after the operation or signal that made them,
// owned by the engine so that SetNotify and Stop can drop them.

#include <functional>

#include "engine/base/task_manager.h"

namespace Norvan {

class NotifyTask : public tiTask {
public:
    NotifyTask(const char* name, void* owner, std::function<void()> run)
        : tiTask(name), m_owner(owner), m_run(std::move(run)) {}
    void OnTask() override { m_run(); }
    void* GetOwner() override { return m_owner; }

private:
    void* m_owner;
    std::function<void()> m_run;
};

}  // namespace Norvan
