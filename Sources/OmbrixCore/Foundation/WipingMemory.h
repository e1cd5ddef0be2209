#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Memory for decrypted data (a payload and everything made of it on its way to the model): every
// block is overwritten with zeros before it goes back to the allocator, however it goes (freed,
// outgrown, or given up when an exception unwinds), so that nothing of it stays in freed memory
// for the rest of the process.
namespace WipingMemory {

// Overwrites with zeros in a way the compiler may not remove.
void wipe(void* data, std::size_t size) noexcept;

// Zeroes the calling thread's vector registers. Plaintext left in them would be saved onto a
// stack by the next call the dynamic linker resolves, and taken over by the next thread started.
void wipeRegisters() noexcept;

// For C libraries that take allocation functions (expat, zlib): malloc, realloc and free whose
// blocks are wiped before they are freed. Each block carries its size in front of it.
void* allocate(std::size_t size) noexcept;
void* reallocate(void* block, std::size_t size) noexcept;
void release(void* block) noexcept;

// The allocator of the containers below: `Wipe` overwrites each block before it is freed.
template <class T, void (*Wipe)(void*, std::size_t) noexcept = wipe>
struct Allocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = Allocator<U, Wipe>;
    };
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U, Wipe>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* block, std::size_t n) noexcept {
        Wipe(block, n * sizeof(T));
        std::allocator<T>().deallocate(block, n);
    }
    friend bool operator==(const Allocator&, const Allocator&) noexcept { return true; }
};

}  // namespace WipingMemory

// Decrypted bytes and text, wiped whenever a block of them is let go.
using PlainBytes = std::vector<std::uint8_t, WipingMemory::Allocator<std::uint8_t>>;
using PlainString = std::basic_string<char, std::char_traits<char>, WipingMemory::Allocator<char>>;
