// SPDX-License-Identifier: MIT
#include "memory/heap_counter.h"

#include <cerrno>
#include <malloc.h>

// glibc's own entry points, under the names it exports for allocators that
// replace malloc; glibc's own calls of malloc and free come here too.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* block);
}

namespace {

// Single-threaded by construction: the measured apply runs on one thread.
std::size_t inUse = 0;
std::size_t peak = 0;

void* counted(void* block)
{
    if (block != nullptr) {
        inUse += malloc_usable_size(block);
        if (inUse > peak) {
            peak = inUse;
        }
    }
    return block;
}

void uncount(void* block)
{
    if (block != nullptr) {
        const std::size_t size = malloc_usable_size(block);
        inUse = size < inUse ? inUse - size : 0;
    }
}

}  // namespace

namespace heapcounter {

std::size_t bytesInUse()
{
    return inUse;
}

std::size_t peakBytes()
{
    return peak;
}

void resetPeak()
{
    peak = inUse;
}

}  // namespace heapcounter

extern "C" {

void* malloc(size_t size)
{
    return counted(__libc_malloc(size));
}

void* calloc(size_t count, size_t size)
{
    return counted(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size)
{
    uncount(block);
    void* moved = __libc_realloc(block, size);
    if (moved == nullptr && size != 0) {
        counted(block);  // the old block stays
        return nullptr;
    }
    return counted(moved);
}

void free(void* block)
{
    uncount(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void* valloc(size_t size)
{
    return counted(__libc_valloc(size));
}

void* pvalloc(size_t size)
{
    return counted(__libc_pvalloc(size));
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *result = counted(block);
    return 0;
}

}  // extern "C"
