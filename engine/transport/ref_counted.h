#pragma once

// AddRef/Release for the transport's counted interfaces: the last Release
// deletes the object.

#include "engine/base/kelvo.h"

namespace Norvan {

template <class Interface>
class tRefCounted : public Interface {
public:
    void AddRef() override { mRefs.add_ref(); }
    void Release() override {
        if (mRefs.release() == 0) delete this;
    }

protected:
    tRefCounted() = default;
    tRefCounted(const tRefCounted&) : Interface() {}
    int RefCount() const { return mRefs.get(); }

private:
    kelvo::ref_count mRefs{0};
};

}  // namespace Norvan
