#pragma once

// A named task that runs one function; owned by the task manager it is
// added to, and removable by its owner.

#include <cstring>
#include <functional>
#include <string>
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

// Copies text into buffer, cut to fit and always ended by a zero byte.
inline void CopyOut(const std::string& text, char* buffer, unsigned long size) {
    if (!buffer || !size) return;
    size_t n = text.size() < size - 1 ? text.size() : size_t(size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

char* strDup(const char* text);
char* MemDup(const void* data, size_t length);

}  // namespace Tandemo
