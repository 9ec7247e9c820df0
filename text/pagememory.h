#pragma once

#include <cstddef>

// The system's memory calls the engine makes, in this file alone: large
// anonymous mappings and advice on how to fault them in.
namespace PageMemory {

constexpr size_t kPage = 4096;
constexpr size_t kHugePage = size_t(2) << 20;

constexpr size_t roundUp(size_t bytes, size_t to)
{
    return (bytes + to - 1) / to * to;
}

// `bytes` fresh zeroed bytes, a whole number of pages; `huge`:
// starting on a huge page's boundary, with huge pages asked for. Throws
// std::bad_alloc when the system has no room.
char *map(size_t bytes, bool huge);
// Gives back [data, data + bytes), whole pages of a mapping; false when the
// system refused.
bool unmap(char *data, size_t bytes);
// Faults in [data, data + bytes) now rather than a page at a time as it is
// written, where the system can.
void populate(char *data, size_t bytes);
// Asks for huge pages under [data, data + size), memory not yet touched:
// filling a large buffer then takes a fault per 2 MB rather than per 4 KB.
void preferHugePages(char *data, size_t size);

} // namespace PageMemory
