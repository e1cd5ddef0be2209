#include "OmbrixCore/Foundation/WipingMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The size stands in front of the block, in room that keeps the block aligned for any type.
constexpr std::size_t front = alignof(std::max_align_t);
static_assert(front >= sizeof(std::size_t));

std::byte* start(void* block) {
    return static_cast<std::byte*>(block) - front;
}

std::size_t sizeOf(void* block) {
    std::size_t size = 0;
    std::memcpy(&size, start(block), sizeof size);
    return size;
}

}  // namespace

namespace WipingMemory {

void wipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) explicit_bzero(data, size);
}

void* allocate(std::size_t size) noexcept {
    if (size > SIZE_MAX - front) return nullptr;
    auto* raw = static_cast<std::byte*>(std::malloc(front + size));
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    return raw + front;
}

// Never in place: the old block is wiped and freed, whatever the C library would have done.
void* reallocate(void* block, std::size_t size) noexcept {
    if (block == nullptr) return allocate(size);
    void* grown = allocate(size);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, block, std::min(size, sizeOf(block)));
    release(block);
    return grown;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    wipe(block, sizeOf(block));
    std::free(start(block));
}

}  // namespace WipingMemory
