// The allocation functions that expat and zlib are given for decrypted data: a block's bytes are
// wiped before the block goes back to the C library, however it goes (released, or left behind by
// reallocate), and sizes the C library cannot serve are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "AllocationProbe.h"
#include "OmbrixCore/Foundation/WipingMemory.h"

namespace {

// Stands in a block for decrypted text; no other block of the test holds it.
constexpr std::string_view marker = "cozulmus-metnin-yerine-duran-isaret-3f9a1c";

// The marker over `size` bytes, again and again (the last copy cut short).
void fill(void* block, std::size_t size) {
    auto* bytes = static_cast<char*>(block);
    for (std::size_t at = 0; at < size; at += marker.size())
        std::memcpy(bytes + at, marker.data(), std::min(marker.size(), size - at));
}

// The first `size` bytes are what fill() wrote.
bool filled(const void* block, std::size_t size) {
    const auto* bytes = static_cast<const char*>(block);
    for (std::size_t at = 0; at < size; at += marker.size()) {
        if (std::memcmp(bytes + at, marker.data(), std::min(marker.size(), size - at)) != 0) return false;
    }
    return true;
}

// The probe watches free() only where it replaces the C allocator, which a sanitizer keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool probeSeesFree = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool probeSeesFree = false;
#else
constexpr bool probeSeesFree = true;
#endif
#else
constexpr bool probeSeesFree = true;
#endif

}  // namespace

// The probe looks into each block as free() receives it, before the C library writes its own
// pointers into the block's first bytes.
TEST(WipingMemory, NoBlockGoesBackToTheCLibraryHoldingWhatItHeld) {
    if (!probeSeesFree) GTEST_SKIP() << "free() belongs to the sanitizer here: no block can be seen freed";
    {
        // The probe sees a block freed unwiped: otherwise the cases below would pass unwatched.
        const allocationprobe::FreedBlocksHolding unwiped(marker);
        void* plain = std::malloc(4096);
        ASSERT_NE(plain, nullptr);
        fill(plain, 4096);
        asm volatile("" : : "r"(plain) : "memory");
        std::free(plain);
        ASSERT_EQ(unwiped.count(), 1) << "the probe does not see free()";
    }
    const struct {
        const char* note;
        std::size_t size;
        // Zero: released; otherwise the size it is reallocated to.
        std::size_t reallocatedTo;
    } cases[] = {
        {"released", 4096, 0},
        {"grown", 4096, 65536},
        {"grown from nothing", 0, 4096},
        {"shrunk", 65536, 4096},
        {"reallocated to its own size", 4096, 4096},
    };
    for (const auto& c : cases) {
        void* block = WipingMemory::allocate(c.size);
        ASSERT_NE(block, nullptr) << c.note;
        fill(block, c.size);
        void* moved = nullptr;
        {
            const allocationprobe::FreedBlocksHolding unwiped(marker);
            if (c.reallocatedTo == 0) {
                WipingMemory::release(block);
            } else {
                moved = WipingMemory::reallocate(block, c.reallocatedTo);
            }
            EXPECT_EQ(unwiped.count(), 0) << c.note;
        }
        if (c.reallocatedTo == 0) continue;
        ASSERT_NE(moved, nullptr) << c.note;
        // What the old block held moved with it, as far as the new one reaches.
        EXPECT_TRUE(filled(moved, std::min(c.size, c.reallocatedTo))) << c.note;
        fill(moved, c.reallocatedTo);
        WipingMemory::release(moved);
    }
}

// A size that, with the room for the size in front of the block, no longer fits in a size_t is
// refused, never wrapped round to a small block; a refused reallocation leaves the block as it
// was, as realloc() does.
TEST(WipingMemory, SizesPastWhatCanBeAddressedAreRefused) {
    // The room in front of a block: a multiple of any type's alignment that holds a size_t.
    constexpr std::size_t front = alignof(std::max_align_t);
    const struct {
        const char* note;
        std::size_t size;
    } cases[] = {
        {"the largest size", SIZE_MAX},
        {"the smallest size that overflows with the room in front", SIZE_MAX - front + 1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(WipingMemory::allocate(c.size), nullptr) << c.note;
        void* block = WipingMemory::allocate(64);
        ASSERT_NE(block, nullptr) << c.note;
        fill(block, 64);
        EXPECT_EQ(WipingMemory::reallocate(block, c.size), nullptr) << c.note;
        EXPECT_TRUE(filled(block, 64)) << c.note << ": the block is left as it was";
        WipingMemory::release(block);
    }
    // What a C library passes when it has nothing to free.
    WipingMemory::release(nullptr);
    void* fresh = WipingMemory::reallocate(nullptr, 64);
    ASSERT_NE(fresh, nullptr);
    fill(fresh, 64);
    WipingMemory::release(fresh);
}
