#pragma once
// Blocks of a MiB or more (the file records, the windows over the damaged file). A fresh
// block costs a page fault for each page first touched, and on a virtual machine those
// faults are most of what zeroing a new record or filling a new window costs. So a block
// is aligned to 2 MiB and offered to the kernel for transparent huge pages, and the last
// block released is kept for the next request of its size: the engine releases a record or
// a window and soon asks for the next one (the damaged file's own profile, the survey's
// window, the writer's record). Smaller requests go to malloc. Contents are uninitialised.

#include <cstddef>

// nullptr when the memory is not to be had.
void* allocateLarge(std::size_t bytes) noexcept;
// `bytes` as given to allocateLarge.
void releaseLarge(void* block, std::size_t bytes) noexcept;
