// Large-page backing for the big decode buffers.
#pragma once

namespace kel {

// Starts this program again, once, with glibc's allocator asking for
// transparent huge pages on its large blocks, where the kernel grants them only
// on request. A full tile's channel, picture and decoder buffers otherwise take
// hundreds of thousands of page faults and as many TLB misses; measured, the
// conversion of a full tile runs about 6 % faster. Returns (and changes
// nothing) when the program already runs that way or the user set that tunable
// (GLIBC_TUNABLES=glibc.malloc.hugetlb=0 turns the restart off), when the
// kernel gives huge pages to every process or to none, or when the restart fails.
void RestartWithLargePages(char** argv);

}  // namespace kel
