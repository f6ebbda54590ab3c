#pragma once

#include <zedivi/base/Object.h>
#include <zedivi/base/OwnerPtr.h>

#include <cstdint>

namespace rvn {

// Sharing by reference: ShallowClone returns the same object with one more
// owner, held through its primary interface. A class that cannot be shared
// returns an empty OwnerPtr. Always the second base, after the primary
// interface that carries Object.
template <class Primary>
class ShallowCloneable {
public:
    virtual OwnerPtr<Primary> ShallowClone() = 0;

protected:
    ~ShallowCloneable() = default;
};

// Completes an interface T (with Object and ShallowCloneable<T> among its
// bases) with a reference count that starts at 1, the creator's ownership.
// The count is a plain integer: sharing an object between threads needs the
// host's serialisation of ShallowClone and Release.
template <class T>
class ShallowCloneableImpl : public T {
public:
    void Release() override
    {
        if (--refCount == 0)
            delete this;
    }

    OwnerPtr<T> ShallowClone() override
    {
        ++refCount;
        return OwnerPtr<T>(this);
    }

protected:
    ShallowCloneableImpl() = default;
    ~ShallowCloneableImpl() override = default;

    // Named as the object model names it: heirs, the host's classes among
    // them, read it under this name, so the tree's member naming rule does
    // not apply.
    std::int32_t refCount = 1; // NOLINT(readability-identifier-naming)
};

} // namespace rvn
