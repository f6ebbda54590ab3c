#pragma once

namespace rvn {

// The owning pointer in which factories return objects and objects hold what
// they own. Destruction calls Release() on the held object. Copying and
// assignment hand ownership over: the target takes the pointer and the
// source is left empty, so ownership is never duplicated (sharing goes
// through ShallowClone). An empty OwnerPtr means "no object".
//
// Assignment from another owner always takes that owner's reference and
// releases the one held before, also when both refer to the same shared
// object: co-owners made by ShallowClone each hold a reference of their own,
// and keeping both in one holder would leak one of them.
template <class T>
class OwnerPtr {
public:
    OwnerPtr() noexcept = default;
    explicit OwnerPtr(T* p) noexcept : ptr_(p) {}

    // Ownership transfer, also from an lvalue (the source becomes empty).
    OwnerPtr(OwnerPtr& other) noexcept : ptr_(other.Detach()) {}
    OwnerPtr(OwnerPtr&& other) noexcept : ptr_(other.Detach()) {}
    template <class U>
    OwnerPtr(OwnerPtr<U>& other) noexcept : ptr_(other.Detach()) {}
    template <class U>
    OwnerPtr(OwnerPtr<U>&& other) noexcept : ptr_(other.Detach()) {}

    OwnerPtr& operator=(OwnerPtr& other) noexcept { return TakeFrom(other); }
    OwnerPtr& operator=(OwnerPtr&& other) noexcept { return TakeFrom(other); }
    template <class U>
    OwnerPtr& operator=(OwnerPtr<U>& other) noexcept { return TakeFrom(other); }
    template <class U>
    OwnerPtr& operator=(OwnerPtr<U>&& other) noexcept { return TakeFrom(other); }

    ~OwnerPtr()
    {
        if (ptr_)
            ptr_->Release();
    }

    T* Get() const noexcept { return ptr_; }
    T* operator->() const noexcept { return ptr_; }
    T& operator*() const noexcept { return *ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

    // Gives up ownership without releasing: returns the pointer and leaves
    // the holder empty.
    T* Detach() noexcept
    {
        T* p = ptr_;
        ptr_ = nullptr;
        return p;
    }

    // Holds p instead. The old object is released first when p differs from
    // it; replacing a pointer by itself releases nothing.
    void Reset(T* p = nullptr) noexcept
    {
        if (p == ptr_)
            return;
        T* old = ptr_;
        ptr_ = p;
        if (old)
            old->Release();
    }

private:
    template <class U>
    OwnerPtr& TakeFrom(OwnerPtr<U>& other) noexcept
    {
        if (static_cast<const void*>(&other) == static_cast<const void*>(this))
            return *this;
        T* old = ptr_;
        ptr_ = other.Detach();
        if (old)
            old->Release();
        return *this;
    }

    T* ptr_ = nullptr;
};

} // namespace rvn
