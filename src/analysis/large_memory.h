#pragma once

// Where the analysis's large arrays come from: the heap, unless the program
// sets a source of its own. The front end sets memory on huge pages, so that
// an array of tens of MiB is faulted in a few large pages rather than
// thousands of small ones, for which threads that touch their parts at once
// wait on each other.

#include <cstddef>
#include <memory>
#include <new>

namespace nervakol {

struct LargeMemory {
    void* (*allocate)(std::size_t bytes);  // zero-filled memory, or null
    void (*release)(void* memory, std::size_t bytes);
};

// From this many bytes on, an array comes from the source set.
inline constexpr std::size_t largeMemoryFrom = std::size_t{2} << 20;

// Set once, before any analysis.
void setLargeMemory(const LargeMemory& source);

// `bytes` of memory, from the source set for a large array, else from the
// heap; throws std::bad_alloc when there is none.
void* allocateLarge(std::size_t bytes);
void releaseLarge(void* memory, std::size_t bytes) noexcept;

// An array of `count` trivial T from allocateLarge, not initialised.
template <class T>
class LargeArray {
public:
    LargeArray() = default;
    explicit LargeArray(std::size_t count)
        : memory_(static_cast<T*>(allocateLarge(count * sizeof(T))), Release{count * sizeof(T)}) {}
    T* get() const { return memory_.get(); }
    T& operator[](std::size_t k) const { return memory_.get()[k]; }

private:
    struct Release {
        std::size_t bytes = 0;
        void operator()(T* memory) const noexcept { releaseLarge(memory, bytes); }
    };
    std::unique_ptr<T[], Release> memory_;
};

}  // namespace nervakol
