// Counts the heap allocations a thread makes while it asks for them to be counted: malloc
// and its kin, which operator new uses, are taken over for the whole process (the plug-in's
// module included) and passed on to glibc's own. Not in a sanitizer build, whose allocator
// is the sanitizer's.
#include "AllocationCount.h"

#include <atomic>
#include <cstddef>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
}

namespace
{
thread_local bool counting = false;
std::atomic<long> counted { 0 };

inline void note()
{
    if (counting)
        counted.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

extern "C"
{
void* malloc (size_t n)
{
    note();
    return __libc_malloc (n);
}
void* calloc (size_t n, size_t size)
{
    note();
    return __libc_calloc (n, size);
}
void* realloc (void* p, size_t n)
{
    note();
    return __libc_realloc (p, n);
}
void* memalign (size_t alignment, size_t n)
{
    note();
    return __libc_memalign (alignment, n);
}
void* aligned_alloc (size_t alignment, size_t n)
{
    note();
    return __libc_memalign (alignment, n);
}
int posix_memalign (void** out, size_t alignment, size_t n)
{
    note();
    *out = __libc_memalign (alignment, n);
    return *out != nullptr ? 0 : 12; // ENOMEM
}
}

namespace stress
{
bool allocationsCounted() { return true; }
void countAllocations (bool on) { counting = on; }
long allocations() { return counted.load(); }
} // namespace stress
