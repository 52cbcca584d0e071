#pragma once

// A named task that runs one function; owned by the task manager it is
// added to, and removable by its owner.

#include <functional>
#include <utility>

#include "engine/base/task_manager.h"

namespace Tandemo {

class tFunctionTask : public Norvan::tiTask {
public:
    tFunctionTask(const char* name, std::function<void()> fn, void* owner = nullptr)
        : tiTask(name), fn_(std::move(fn)), owner_(owner) {}
    void OnTask() override { fn_(); }
    void* GetOwner() override { return owner_; }

private:
    std::function<void()> fn_;
    void* owner_;
};

char* StrDup(const char* text);
char* MemDup(const void* data, size_t length);

}  // namespace Tandemo
