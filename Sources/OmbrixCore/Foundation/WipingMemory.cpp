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

#if defined(__x86_64__)
// Read once before main: detecting the processor's registers later, behind a guard the dynamic
// linker resolves at its first call, could save the very registers that are to be wiped.
enum class VectorRegisters { sse, avx, avx512 };
const VectorRegisters vectorRegisters = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return VectorRegisters::avx512;
    return __builtin_cpu_supports("avx") ? VectorRegisters::avx : VectorRegisters::sse;
}();
#endif

}  // namespace

namespace WipingMemory {

void wipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) explicit_bzero(data, size);
}

void wipeRegisters() noexcept {
#if defined(__x86_64__)
    switch (vectorRegisters) {
        case VectorRegisters::avx512:
            // VZEROALL leaves the sixteen registers that only AVX-512 has.
            asm volatile(
                "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
                "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
                "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
                "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
                "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
                "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
                "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
                "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
                    : "memory");
            [[fallthrough]];
        case VectorRegisters::avx:
            asm volatile("vzeroall" ::
                             : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                               "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
            break;
        case VectorRegisters::sse:
            asm volatile(
                "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
                "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
                "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\t"
                "pxor %%xmm11, %%xmm11\n\tpxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\t"
                "pxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
                    : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                      "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
            break;
    }
#endif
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
