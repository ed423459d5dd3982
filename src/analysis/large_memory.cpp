/*
 * Sends big requests to a settable source and the rest to the heap.
 */
#include "analysis/large_memory.h"

namespace nervakol {
namespace {

LargeMemory source{nullptr, nullptr};

}  // namespace

void setLargeMemory(const LargeMemory& memory) { source = memory; }

void* allocateLarge(std::size_t bytes) {
    if (bytes >= largeMemoryFrom && source.allocate != nullptr) {
        if (void* memory = source.allocate(bytes)) {
            return memory;
        }
        // There is no falling back to the heap: releaseLarge goes by size alone and would hand
        // such a block to source.release.
        throw std::bad_alloc();
    }
    return ::operator new(bytes == 0 ? 1 : bytes);
}

void releaseLarge(void* memory, std::size_t bytes) noexcept {
    if (memory == nullptr) {
        return;
    }
    if (bytes >= largeMemoryFrom && source.release != nullptr) {
        source.release(memory, bytes);
    } else {
        ::operator delete(memory);
    }
}

}  // namespace nervakol
