/*
 * Sets glibc heap thresholds once per process and pre-faults large buffers for writing; both are
 * hints only.
 */
#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace kv::platform {

void TuneHeap() {
  static std::atomic<bool> done{false};
  // The atomic exchange lets only the first caller, on any thread, apply the settings.
  if (done.exchange(true)) return;
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // glibc's largest threshold
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

}  // namespace kv::platform

namespace kv::platform {

void PopulateForWriting(void* data, size_t n) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
  constexpr size_t kWorthIt = size_t(1) << 20;
  if (!data || n < kWorthIt) return;
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  // The start rounds up and the end rounds down, so only pages wholly inside the buffer are
  // advised.
  const uintptr_t begin = (uintptr_t(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (uintptr_t(data) + n) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace kv::platform
