// Memory asked of the system ahead of its use.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

// Has the system put pages behind the whole pages of [p, p + n) at once, as if each were written: one
// call instead of a fault per page, which a virtual machine makes dear. Nothing happens where the
// system cannot do it; the pages then come by faults as usual.
void prefault(void* p, std::size_t n);

// Zeroed memory straight from the system, on huge pages when it is big enough for them: a big table
// probed at random then costs no page walk per probe and no pass that clears it. Null when the system
// has no memory left.
void* mapZeroed(std::size_t n);
void unmapZeroed(void* p, std::size_t n);

// A fixed number of zeroed values of a trivial type, in memory from mapZeroed.
template <typename T> class ZeroedArray
{
  public:
    ZeroedArray() = default;
    // Throws std::bad_alloc when there is no memory.
    explicit ZeroedArray(std::size_t n);
    ZeroedArray(ZeroedArray&& o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = nullptr, o.n_ = 0; }
    ZeroedArray& operator=(ZeroedArray&& o) noexcept
    {
        std::swap(p_, o.p_);
        std::swap(n_, o.n_);
        return *this;
    }
    ~ZeroedArray()
    {
        if (p_) unmapZeroed(p_, n_ * sizeof(T));
    }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    T* data() { return p_; }
    const T* data() const { return p_; }
    T& operator[](std::size_t i) { return p_[i]; }
    const T& operator[](std::size_t i) const { return p_[i]; }

  private:
    T* p_ = nullptr;
    std::size_t n_ = 0;
};

template <typename T> ZeroedArray<T>::ZeroedArray(std::size_t n)
{
    if (n == 0) return;
    p_ = static_cast<T*>(mapZeroed(n * sizeof(T)));
    if (!p_) throw std::bad_alloc();
    n_ = n;
}
