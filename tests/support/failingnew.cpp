/*
 * Replaces the global operator new and delete so that a test can make allocations fail from a
 * chosen one on: g_allocationsLeft counts down with each call, and at zero each call throws
 * std::bad_alloc.
 */
#include "failingnew.h"

#include <cstdlib>
#include <new>

long g_allocationsLeft = -1;

void *operator new(std::size_t size)
{
    if (g_allocationsLeft == 0)
        throw std::bad_alloc();
    if (g_allocationsLeft > 0)
        --g_allocationsLeft;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
