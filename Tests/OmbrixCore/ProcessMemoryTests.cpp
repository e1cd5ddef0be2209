// The search the residue tests rely on: it must see what a call that has returned left on the
// stack of the thread that asks, below that thread's frame, where the residue of a load or a save
// lies once it has returned.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Support/ProcessMemory.h"

namespace {

// Writes `text` on this thread's stack `depth` bytes below `frame`, in the room of this call, which
// is gone once it returns: as a function that held a secret in a local buffer leaves it. False
// when that place lies outside the room.
__attribute__((noinline)) bool leaveBelow(const void* frame, std::size_t depth, std::string_view text) {
    char room[16384];
    const auto at = reinterpret_cast<std::uintptr_t>(frame) - depth;
    const auto start = reinterpret_cast<std::uintptr_t>(room);
    if (at < start || at + text.size() > start + sizeof room) return false;
    volatile char* place = room + (at - start);
    for (std::size_t i = 0; i < text.size(); ++i) place[i] = text[i];
    // The room is read after this call; the compiler may not leave the writes out.
    asm volatile("" : : "r"(room) : "memory");
    return true;
}

}  // namespace

TEST(ProcessMemory, FindsWhatAReturnedCallLeftOnTheStackBelowTheCallersFrame) {
    // String literals, so that the only writable copy is the one left on the stack; one for each
    // depth, so that no row counts what another left.
    const struct {
        std::size_t depth;
        std::string_view text;
    } cases[] = {
        {1024, "yigin-altinda-kalan-iz-1k-4d81c0"},
        {3072, "yigin-altinda-kalan-iz-3k-9e27b5"},
        {4608, "yigin-altinda-kalan-iz-4k-71d3e8"},
        {6144, "yigin-altinda-kalan-iz-6k-0c4fa3"},
    };
    // A first search may set up what the search needs.
    EXPECT_EQ(processmemory::countInWritableMemory(cases[0].text), 0u);
    const void* frame = __builtin_frame_address(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        ASSERT_TRUE(leaveBelow(frame, c.depth, c.text));
        EXPECT_EQ(processmemory::countInWritableMemory(c.text), 1u);
    }
}
