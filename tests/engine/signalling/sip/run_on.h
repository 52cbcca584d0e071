#pragma once

// Runs work on a task manager's thread and waits for it, as the call
// manager's requests reach the signalling engines.

#include <functional>
#include <future>

#include "engine/base/task_manager.h"

namespace sip_test {

class RunTask : public Norvan::tiTask {
public:
    explicit RunTask(std::function<void()> f) : tiTask("RunTask"), m_f(std::move(f)) {}
    void OnTask() override { m_f(); }

private:
    std::function<void()> m_f;
};

inline void RunOn(Norvan::tiTaskManager* manager, std::function<void()> f) {
    std::promise<void> done;
    manager->AddTask(new RunTask([&] {
                         f();
                         done.set_value();
                     }),
                     0, true);
    done.get_future().wait();
}

}  // namespace sip_test
