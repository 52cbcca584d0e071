#pragma once

// Reference counting for the transport's counted interfaces: the last
// Release deletes the object.

#include <atomic>

namespace Norvan {

// The count itself. A reference taken back from a raw pointer after the
// count reached zero (a guard made inside a callback that was already
// running) never deletes the object a second time, and TryAddRefCount lets a
// caller holding only a raw pointer take a reference while the object lives.
class tCountedObject {
public:
    void AddRefCount() { mRefs.fetch_add(1, std::memory_order_relaxed); }
    // True when a reference was taken; false once the last one has gone.
    bool TryAddRefCount() {
        int n = mRefs.load(std::memory_order_acquire);
        while (n > 0 && n < kDying / 2)
            if (mRefs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
        return false;
    }
    void ReleaseCount() {
        if (mRefs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        int zero = 0;
        if (mRefs.compare_exchange_strong(zero, kDying, std::memory_order_acq_rel)) DeleteCounted();
    }
    // 0 once the object is being destroyed.
    int RefCount() const {
        int n = mRefs.load(std::memory_order_acquire);
        return n >= kDying / 2 ? 0 : n;
    }

protected:
    tCountedObject() = default;
    tCountedObject(const tCountedObject&) {}
    tCountedObject& operator=(const tCountedObject&) = delete;
    virtual ~tCountedObject() = default;
    virtual void DeleteCounted() = 0;

private:
    static constexpr int kDying = 1 << 30;
    std::atomic<int> mRefs{0};
};

template <class Interface>
class tRefCounted : public Interface, public tCountedObject {
public:
    void AddRef() override { AddRefCount(); }
    void Release() override { ReleaseCount(); }

protected:
    tRefCounted() = default;
    tRefCounted(const tRefCounted& other) : Interface(), tCountedObject(other) {}

private:
    void DeleteCounted() override { delete this; }
};

}  // namespace Norvan
