#include "platform/own_stack.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace kv::platform {

namespace {

// What the fresh stack runs: set just before switching to it, one run at a time per thread.
thread_local void (*t_fn)(void*) = nullptr;
thread_local void* t_arg = nullptr;

void Entry() { t_fn(t_arg); }

// Switches to Entry on `stack` and returns once it has returned; false when the switch
// could not be made.
[[gnu::noinline]] bool RunEntryOn(char* stack, size_t size) {
  ucontext_t caller, callee;
  if (getcontext(&callee) != 0) return false;
  callee.uc_stack.ss_sp = stack;
  callee.uc_stack.ss_size = size;
  callee.uc_link = &caller;  // back to the swapcontext below when Entry returns
  makecontext(&callee, Entry, 0);
  return swapcontext(&caller, &callee) == 0;
}

}  // namespace

bool RunOnOwnStack(size_t bytes, void (*fn)(void*), void* arg) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  bytes = (bytes + page - 1) / page * page;
  // Reserved, not committed: a page costs something only once the code reaches it.
  void* base = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return false;
  if (mprotect(base, page, PROT_NONE) != 0) {
    munmap(base, bytes + page);
    return false;
  }
  t_fn = fn;
  t_arg = arg;
  const bool ran = RunEntryOn(static_cast<char*>(base) + page, bytes);
  munmap(base, bytes + page);
  return ran;
}

}  // namespace kv::platform
