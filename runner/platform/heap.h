#pragma once

#include <cstddef>

namespace kv::platform {

// Tunes the C library's heap for a game: freed memory stays in the heap instead of going
// back to the system at once, and blocks up to 32 MiB come from the heap rather than from
// fresh mappings. Loading (hundreds of large blocks inflated on several threads) and
// drawing (vertex and pixel buffers every frame) otherwise spend their time mapping,
// faulting in and unmapping pages. Once per process; later calls do nothing.
void TuneHeap();

}  // namespace kv::platform

namespace kv::platform {

// Makes the pages of [data, data + n) present and writable in one request (where the
// system offers it), so that filling a large new buffer does not fault page by page.
// Only a hint: nothing changes when the request is refused.
void PopulateForWriting(void* data, size_t n);

}  // namespace kv::platform
