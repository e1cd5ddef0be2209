#include "Support/FreedBlocks.h"

#include <malloc.h>

#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#define OMBRIX_FREED_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBRIX_FREED_BLOCKS 0
#endif
#endif
#ifndef OMBRIX_FREED_BLOCKS
#define OMBRIX_FREED_BLOCKS 1
#endif

namespace freedblocks {
namespace {

constexpr std::size_t maxNeedles = 512;

struct Watched {
    std::array<std::string_view, maxNeedles> needles;
    std::size_t count = 0;
    std::array<std::atomic<std::size_t>, maxNeedles> hits{};
};

Watched watched;
std::atomic<bool> watching{false};

// The needles in the block at `p`: counted, or marked in `found`. Nothing is allocated here,
// which runs inside free.
void search(const void* p, std::array<bool, maxNeedles>* found) {
    const std::size_t size = malloc_usable_size(const_cast<void*>(p));
    for (std::size_t i = 0; i < watched.count; ++i) {
        const std::string_view needle = watched.needles[i];
        if (needle.size() > size || memmem(p, size, needle.data(), needle.size()) == nullptr) continue;
        if (found)
            (*found)[i] = true;
        else
            watched.hits[i].fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

bool available() {
    return OMBRIX_FREED_BLOCKS != 0;
}

Watch::Watch(std::vector<std::string_view> needles) {
    if (needles.size() > maxNeedles) throw std::invalid_argument("too many needles");
    watched.count = needles.size();
    for (std::size_t i = 0; i < needles.size(); ++i) {
        watched.needles[i] = needles[i];
        watched.hits[i] = 0;
    }
    watching.store(true);
}

Watch::~Watch() {
    watching.store(false);
}

std::size_t Watch::hits(std::size_t i) const {
    return watched.hits.at(i).load();
}

std::vector<std::string_view> pieces(std::string_view bytes, std::size_t width, std::size_t step) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at + width <= bytes.size(); at += step) out.push_back(bytes.substr(at, width));
    return out;
}

}  // namespace freedblocks

#if OMBRIX_FREED_BLOCKS
// Stand in front of the C library's free and realloc for the whole process (Qt's texts and
// std::string's blocks alike end there), searching a block before it goes.
extern "C" {
void __libc_free(void*);
void* __libc_realloc(void*, std::size_t);

void free(void* p) {
    if (p != nullptr && freedblocks::watching.load(std::memory_order_relaxed)) freedblocks::search(p, nullptr);
    __libc_free(p);
}

void* realloc(void* p, std::size_t size) {
    if (p == nullptr || !freedblocks::watching.load(std::memory_order_relaxed)) return __libc_realloc(p, size);
    // Counted only where the block moved, or went: left where it was, it still holds what it holds.
    std::array<bool, freedblocks::maxNeedles> found{};
    freedblocks::search(p, &found);
    void* moved = __libc_realloc(p, size);
    if (moved != p && (moved != nullptr || size == 0))
        for (std::size_t i = 0; i < freedblocks::watched.count; ++i)
            if (found[i]) freedblocks::watched.hits[i].fetch_add(1, std::memory_order_relaxed);
    return moved;
}
}
#endif
