/*
 * Gets zero-filled private memory straight from the kernel, on a huge page's boundary from 2 MiB
 * upwards, and can ask for pages to be present before first use. No size is stored, so unmapZeroed
 * needs the one given to mapZeroed.
 */
#include "sys/memory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

void prefault(void* p, std::size_t n)
{
#ifdef MADV_POPULATE_WRITE
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Rounds inwards, so that only pages wholly inside the range are asked for: with 4096-byte
    // pages, p = 5000 and n = 10000 give 8192 to 12288, one page.
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
}

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

} // namespace

void* mapZeroed(std::size_t n)
{
    if (n < HUGE_PAGE) {
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // Mapped with a huge page's room to spare, the ends cut off so that the rest starts at a huge page's
    // boundary.
    const std::size_t len = n + HUGE_PAGE;
    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    // For n = 3 MiB, 5 MiB are mapped; if they start at 7 MiB, begin is 8 MiB and tail 11 MiB, and
    // 1 MiB is cut off at either end.
    const std::uintptr_t begin = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (begin > start) munmap(p, begin - start);
    const std::uintptr_t end = start + len;
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t tail = (begin + n + page - 1) & ~(page - 1);
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    madvise(reinterpret_cast<void*>(begin), n, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(begin);
}

void unmapZeroed(void* p, std::size_t n)
{
    munmap(p, n);
}
