#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace processmemory {

// How many times `needle` stands in this process's writable memory: every heap, every thread's
// stack, freed blocks and the pages of ended threads included, as anyone who can read the
// process's memory would find it. The stack of the calling thread is read as the call found it,
// below the caller's frame too, where a call that has returned left what it held: the search runs
// on a thread of its own. The needle itself should live in read-only memory (a string literal), or
// it counts itself.
std::size_t countInWritableMemory(std::string_view needle);

// The bytes of address space the process has mapped.
std::uint64_t addressSpaceInUse();

}  // namespace processmemory
