#pragma once
#include <cstddef>

// Asks the system to back a large fresh allocation with huge pages where it
// can (Linux transparent huge pages in "madvise" mode). Filling a list of
// millions of events otherwise costs one page fault per 4 KiB, which on a
// virtual machine can take longer than all the work that fills it. Only the
// whole 2 MiB pages inside [p, p + bytes) are advised; small ranges, other
// systems and a refusal leave everything as it was.
void adviseHugePages(void *p, size_t bytes);
