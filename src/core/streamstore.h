#pragma once
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Writes bytes (a multiple of 8, dst 8-byte aligned) past the caches, for a
// list another core is about to read. Storing over lines another core has
// read costs this core a round trip per line to take them back (measured on
// a virtual machine: 0.8 ms instead of 0.23 ms for 6.9 MB); streamed stores
// skip that. The data is not in this core's cache afterwards, so only lists
// handed to another thread should go this way. Nothing written here is seen
// reliably by another thread before streamFence().
void streamStore(void *dst, const void *src, size_t bytes);

// Orders every streamed store before the stores after it (the release of a
// count another thread reads).
inline void streamFence()
{
#if defined(__x86_64__)
    _mm_sfence();
#endif
}
