#include "ProcessMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace processmemory {

namespace {

struct Region {
    std::uintptr_t start;
    std::uintptr_t end;
};

// The writable mappings, read before anything is scanned.
std::vector<Region> writableRegions() {
    std::vector<Region> regions;
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) throw std::runtime_error("/proc/self/maps cannot be read");
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0;
        unsigned long end = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) != 3) continue;
        // The kernel's own pages ([vvar], [vsyscall]) are not the process's data.
        if (perms[1] != 'w' || std::strstr(line, "[v") != nullptr) continue;
        regions.push_back({start, end});
    }
    std::fclose(maps);
    return regions;
}

}  // namespace

std::size_t countInWritableMemory(std::string_view needle) {
    constexpr std::size_t window = std::size_t{1} << 20;
    // The scan reads through a buffer of its own mapping, left out of the scan and wiped after.
    void* mapped = mmap(nullptr, window, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error("no room to scan memory");
    auto* buffer = static_cast<char*>(mapped);
    const auto own = reinterpret_cast<std::uintptr_t>(buffer);
    const std::vector<Region> regions = writableRegions();
    const int mem = open("/proc/self/mem", O_RDONLY);
    if (mem < 0) {
        munmap(mapped, window);
        throw std::runtime_error("/proc/self/mem cannot be read");
    }
    std::size_t count = 0;
    for (const Region& region : regions) {
        if (region.start == own) continue;
        // Windows overlapping by one byte less than the needle: one across an edge is found in
        // the next window, and none twice.
        for (std::uintptr_t at = region.start; at + needle.size() <= region.end;) {
            const std::size_t want = std::min<std::uintptr_t>(window, region.end - at);
            const ssize_t got = pread(mem, buffer, want, static_cast<off_t>(at));
            // Pages that cannot be read (a guard page) hold nothing.
            if (got < static_cast<ssize_t>(needle.size())) break;
            const auto size = static_cast<std::size_t>(got);
            for (const char* from = buffer;;) {
                const void* hit = memmem(from, size - static_cast<std::size_t>(from - buffer), needle.data(),
                                         needle.size());
                if (hit == nullptr) break;
                ++count;
                from = static_cast<const char*>(hit) + 1;
            }
            if (at + size >= region.end) break;
            at += size - (needle.size() - 1);
        }
    }
    close(mem);
    explicit_bzero(buffer, window);
    munmap(mapped, window);
    return count;
}

std::uint64_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
}

}  // namespace processmemory
