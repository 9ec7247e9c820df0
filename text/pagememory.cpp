/*
 * Wraps the system's anonymous mapping calls: map takes private read-write pages and, for huge
 * requests, maps one extra huge page and trims both ends so the start lies on a huge-page
 * boundary. The other calls give back or advise on pages already mapped.
 */
#include "text/pagememory.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace PageMemory {

char *map(size_t bytes, bool huge)
{
    // Huge pages need a start on their own boundary: mapped wider, then trimmed.
    const size_t mapped = huge ? bytes + kHugePage : bytes;
    void *at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    auto *start = static_cast<char *>(at);
    if (huge) {
        auto *aligned = reinterpret_cast<char *>(roundUp(reinterpret_cast<uintptr_t>(start), kHugePage));
        if (aligned > start)
            ::munmap(start, size_t(aligned - start));
        // Example: with start 1 MB past a boundary, 1 MB is trimmed before, and after = bytes + 2
        // MB - 1 MB - bytes = 1 MB is trimmed past the end.
        const size_t after = mapped - size_t(aligned - start) - bytes;
        if (after > 0)
            ::munmap(aligned + bytes, after);
        start = aligned;
        preferHugePages(start, bytes);
    }
    return start;
}

bool unmap(char *data, size_t bytes)
{
    return ::munmap(data, bytes) == 0;
}

void populate([[maybe_unused]] char *data, [[maybe_unused]] size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    // Where the system cannot, the pages fault in as they are written.
    ::madvise(data, bytes, MADV_POPULATE_WRITE);
#endif
}

void preferHugePages(char *data, size_t size)
{
    const auto from = roundUp(reinterpret_cast<uintptr_t>(data), kHugePage);
    // From is rounded up and to rounded down, so only whole huge pages inside the range get the
    // advice, and none do when it holds no aligned one.
    const auto to = (reinterpret_cast<uintptr_t>(data) + size) / kHugePage * kHugePage;
    if (to > from)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

} // namespace PageMemory
