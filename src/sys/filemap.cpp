#include "sys/filemap.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <span>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The live maps, as the SIGBUS handler sees them. A slot is free while its begin is 0; its end is
// written before its begin, so that the handler never sees a begin without its end.
struct Region
{
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> lost{false};
};
constexpr int SLOTS = 64;
Region regions[SLOTS];
std::mutex slotsTaken;
struct sigaction previous;
bool installed = false;

std::uintptr_t pageSize()
{
    static const std::uintptr_t size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Only async-signal-safe calls: atomics, mmap, sigaction, raise. (pageSize() is known by now.)
void onBusError(int, siginfo_t* info, void*)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    // Only a fault the kernel raised has an address; a signal sent by a program has none.
    for (Region& r : info->si_code > 0 ? regions : std::span<Region>()) {
        const std::uintptr_t begin = r.begin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= r.end.load(std::memory_order_relaxed)) continue;
        // From the failing page to the end of the map: the file ends before all of it now.
        const std::uintptr_t page = at & ~(pageSize() - 1);
        void* p = mmap(reinterpret_cast<void*>(page), r.end.load(std::memory_order_relaxed) - page, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (p == MAP_FAILED) break;
        r.lost.store(true, std::memory_order_relaxed);
        return;
    }
    // Not ours (or beyond repair): under the action that was there before, a fault happens again as
    // the handler returns, a sent signal is sent again.
    sigaction(SIGBUS, &previous, nullptr);
    if (info->si_code <= 0) raise(SIGBUS);
}

int takeSlot(std::uintptr_t begin, std::uintptr_t end)
{
    std::lock_guard<std::mutex> lock(slotsTaken);
    if (!installed) {
        struct sigaction sa = {};
        sa.sa_sigaction = onBusError;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        if (sigaction(SIGBUS, &sa, &previous) != 0) return -1;
        installed = true;
    }
    for (int i = 0; i < SLOTS; ++i) {
        Region& r = regions[i];
        if (r.begin.load(std::memory_order_relaxed) != 0) continue;
        r.lost.store(false, std::memory_order_relaxed);
        r.end.store(end, std::memory_order_relaxed);
        r.begin.store(begin, std::memory_order_release);
        return i;
    }
    return -1;
}

} // namespace

std::shared_ptr<FileMap> FileMap::map(int fd, std::size_t size)
{
    if (size == 0) return nullptr;
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const int slot = takeSlot(begin, (begin + size + pageSize() - 1) & ~(pageSize() - 1));
    if (slot < 0) {
        munmap(p, size);
        return nullptr;
    }
    // Read front to back, and then again where the matches lie: ask for all of it at once.
    madvise(p, size, MADV_WILLNEED);
    return std::shared_ptr<FileMap>(new FileMap(static_cast<const char*>(p), size, slot));
}

std::shared_ptr<FileMap> FileMap::mapWhole(int fd, std::size_t minimum)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) < minimum)
        return nullptr;
    return map(fd, static_cast<std::size_t>(st.st_size));
}

FileMap::~FileMap()
{
    {
        std::lock_guard<std::mutex> lock(slotsTaken);
        regions[slot_].begin.store(0, std::memory_order_release);
    }
    munmap(const_cast<char*>(data_), size_);
}

bool FileMap::lost() const
{
    return regions[slot_].lost.load(std::memory_order_relaxed);
}
