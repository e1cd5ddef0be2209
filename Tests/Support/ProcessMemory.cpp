#include "Support/ProcessMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OmbrixCore/Foundation/WipingMemory.h"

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

std::size_t countOnThisThread(std::string_view needle) {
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
    std::vector<Region> parts;
    for (const Region& region : regions) {
        // The buffer may have joined a mapping beside it: only the rest of that one is read.
        if (region.start < own && own < region.end) parts.push_back({region.start, own});
        if (region.start < own + window && own + window < region.end)
            parts.push_back({own + window, region.end});
        if (region.end <= own || own + window <= region.start) parts.push_back(region);
    }
    for (const Region& region : parts) {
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
    // What memmem held of the memory read stays in no register that a later call could save.
    WipingMemory::wipeRegisters();
    return count;
}

// Searches on a thread of its own, started once, so that a search writes nothing on the stack of
// the thread that asks below the few hundred bytes that handing over the question takes: reading
// the memory map and the memory takes several kilobytes of stack, where a load or a save that has
// returned leaves what a search must find.
class Scanner {
  public:
    Scanner() {
        // A thread starts with a copy of its creator's vector registers and saves them on its own
        // stack at its first lazily bound call: whatever the caller's held would be counted there.
        WipingMemory::wipeRegisters();
        thread_ = std::thread([this] { serve(); });
    }

    std::size_t count(std::string_view needle) {
        // One question at a time, whichever thread asks.
        const std::lock_guard asking(asking_);
        std::unique_lock lock(mutex_);
        needle_ = needle;
        answered_ = false;
        changed_.notify_all();
        changed_.wait(lock, [this] { return answered_; });
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return count_;
    }

    // Once this process's first search has started it; a child made by fork has no thread of
    // its parent's, and starts its own. Never destroyed: nothing joins the thread at exit.
    static Scanner& ofThisProcess() {
        static std::mutex mutex;
        static Scanner* scanner = nullptr;
        static pid_t owner = 0;
        const std::lock_guard lock(mutex);
        if (scanner == nullptr || owner != getpid()) {
            scanner = new Scanner;
            owner = getpid();
        }
        return *scanner;
    }

  private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return needle_.has_value(); });
            try {
                count_ = countOnThisThread(*needle_);
            } catch (...) {
                error_ = std::current_exception();
            }
            needle_.reset();
            answered_ = true;
            changed_.notify_all();
        }
    }

    std::mutex asking_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string_view> needle_;
    bool answered_ = false;
    std::size_t count_ = 0;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace

std::size_t countInWritableMemory(std::string_view needle) {
    return Scanner::ofThisProcess().count(needle);
}

std::uint64_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
}

}  // namespace processmemory
