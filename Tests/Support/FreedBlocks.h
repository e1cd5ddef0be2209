#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace freedblocks {

// Whether blocks can be watched as they are freed: not where a sanitizer's allocator stands in
// front of the C library's.
bool available();

// While a Watch lives, every heap block this process gives back (by free, or by a realloc that
// moves it) is searched, just before it goes, for each needle; a block that still holds one is
// a copy left readable in freed memory. Searching at the free tells it whatever later reuses the
// block. One watch at a time; the needles should live in read-only memory.
class Watch {
  public:
    explicit Watch(std::vector<std::string_view> needles);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // How many freed blocks held needle `i`.
    std::size_t hits(std::size_t i) const;
};

// Every `width`-byte piece of `bytes` that starts on a multiple of `step`: a copy cut short or
// partly overwritten still holds some of them.
std::vector<std::string_view> pieces(std::string_view bytes, std::size_t width, std::size_t step);

}  // namespace freedblocks
