#pragma once

// Shared objects made many times for every path (cross-section points, the removed points of the
// regression lines) come with their reference count from blocks kept by the thread instead of the
// heap: a path makes and ends scores of them, and the heap's own thread cache holds only a few
// blocks of a size before it consolidates its free lists. Kept blocks are poisoned for the address
// sanitizer, so that it still sees a use after the end.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace pooledshared {

// A block of at least size bytes, aligned as operator new aligns; GiveBlock takes it back with the
// same size.
void* TakeBlock(std::size_t size);
void GiveBlock(void* block, std::size_t size) noexcept;

template <class T>
struct Allocator {
    using value_type = T;

    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        if (n != 1)
            return std::allocator<T>().allocate(n);
        return static_cast<T*>(TakeBlock(sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n != 1)
            std::allocator<T>().deallocate(p, n);
        else
            GiveBlock(p, sizeof(T));
    }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept
    {
        return true;
    }
};

}  // namespace pooledshared

// std::make_shared from the thread's kept blocks.
template <class T, class... Args>
std::shared_ptr<T> MakePooledShared(Args&&... args)
{
    return std::allocate_shared<T>(pooledshared::Allocator<T>(), std::forward<Args>(args)...);
}
